#include "platform/instance_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/app_data.h"

namespace vel {

namespace {

QString LockFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists()) return runtime;
  try {
    return AppDataSubfolder(QStringLiteral("Velloria"));
  } catch (const std::exception&) {
    return QDir::tempPath();
  }
}

}  // namespace

TInstanceLock::TInstanceLock(const QString& name) {
  FFileName = QDir(LockFolder()).filePath(name);
  FFd = ::open(QFile::encodeName(FFileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (FFd < 0) return;
  // An exclusive lock succeeds only when no other process holds the file; it then becomes
  // the shared lock every running copy keeps.
  FAlone = ::flock(FFd, LOCK_EX | LOCK_NB) == 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (::flock(FFd, LOCK_SH | LOCK_NB) == 0) break;
    ::usleep(10000);  // another copy is between its exclusive test and its shared lock
  }
}

TInstanceLock::~TInstanceLock() {
  if (FFd >= 0) ::close(FFd);
}

bool IsNumberName(const QString& name) {
  bool ok = false;
  if (name.startsWith(QLatin1Char('$'))) {
    const QString digits = name.mid(1);
    if (digits.isEmpty() || digits.size() > 16) return false;
    digits.toULongLong(&ok, 16);
    return ok;
  }
  QString digits = name;
  if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) digits.remove(0, 1);
  if (digits.isEmpty()) return false;
  for (QChar c : digits)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  name.toLongLong(&ok, 10);
  return ok;
}

namespace {

// Whether the marker names a process that still runs, other than this one: such a folder
// may belong to albumtool, which holds no program lock, or to a copy in another session.
// This process runs the clean-up before it makes any folder, so its own id is a leftover.
bool MakerRuns(const QString& marker) {
  QFile file(marker);
  if (!file.open(QIODevice::ReadOnly)) return true;
  bool ok = false;
  const qint64 pid = file.read(32).trimmed().toLongLong(&ok);
  if (!ok || pid <= 0) return false;
  if (pid == qint64(::getpid())) return false;
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

namespace {

// Whether process pid runs (one of another user's included); this process counts as
// running, since its own files are in use.
bool ProcessRuns(qint64 pid) {
  if (pid <= 0) return false;
  if (pid == qint64(::getpid())) return true;
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool AllDigits(QStringView text) {
  if (text.isEmpty()) return false;
  for (QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

}  // namespace

int RemoveStaleTempFiles(const QString& dataFolder) {
  if (dataFolder.isEmpty()) return 0;
  QDir dir(dataFolder);
  int removed = 0;
  const QString tag = QLatin1String(kTempFileTag);
  for (const QFileInfo& entry :
       dir.entryInfoList({QStringLiteral("*") + tag + u'*'}, QDir::Files | QDir::System)) {
    // "STAMP.PID.velloria-temp.EXT": digits, a dot, digits, the tag.
    const QString name = entry.fileName();
    const qsizetype at = name.indexOf(tag);
    const QStringView head = QStringView(name).left(at);
    const qsizetype dot = head.indexOf(u'.');
    if (dot <= 0 || !AllDigits(head.left(dot)) || !AllDigits(head.mid(dot + 1))) continue;
    if (ProcessRuns(head.mid(dot + 1).toLongLong())) continue;
    if (dir.remove(name)) ++removed;
  }
  return removed;
}

int RemoveStaleSnapshots(const QString& snapshotsFolder, bool looseFiles) {
  if (snapshotsFolder.isEmpty()) return 0;
  QDir dir(snapshotsFolder);
  if (!dir.exists()) return 0;
  int removed = 0;
  for (const QFileInfo& entry :
       dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
    // "PID-STAMP"
    const QString name = entry.fileName();
    const qsizetype dash = name.indexOf(u'-');
    if (dash <= 0 || !AllDigits(QStringView(name).left(dash)) ||
        !AllDigits(QStringView(name).mid(dash + 1)))
      continue;
    if (ProcessRuns(name.left(dash).toLongLong())) continue;
    QDir folder(entry.filePath());
    for (const QString& file : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
      folder.remove(file);
    if (dir.rmdir(name)) ++removed;
  }
  if (looseFiles)
    for (const QString& name : dir.entryList({QStringLiteral("*.u")}, QDir::Files))
      if (dir.remove(name)) ++removed;
  return removed;
}

int RemoveStaleWorkFolders(const QString& dataFolder) {
  if (dataFolder.isEmpty()) return 0;
  QDir dir(dataFolder);
  if (!dir.exists()) return 0;
  int removed = 0;
  const QFileInfoList entries =
      dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
  for (const QFileInfo& entry : entries) {
    const QString name = entry.fileName();
    if (name.startsWith(QLatin1Char('.')) || name == QLatin1String("Default") || !IsNumberName(name))
      continue;
    const QFileInfo marker(WorkFolderMarker(entry.filePath()));
    if (!marker.isFile() || marker.isSymLink() || MakerRuns(marker.filePath())) continue;
    // Only the files directly inside, as closing an album does (a link is removed, never
    // followed); a folder that still holds anything then stays.
    QDir folder(entry.filePath());
    for (const QString& file : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
      folder.remove(file);
    if (dir.rmdir(name)) {
      QFile::remove(marker.filePath());
      ++removed;
    }
  }
  return removed;
}

bool StartupCleanup() {
  static std::unique_ptr<TInstanceLock> viewer, editor;
  const QString data = AppDataFolder();
  const QString snapshots =
      data.isEmpty() ? QString() : data + u'/' + QLatin1String(kSnapshotsSubfolder);
  // Files that name their maker are safe to judge while other copies run.
  if (!data.isEmpty()) {
    RemoveStaleSnapshots(snapshots, false);
    RemoveStaleTempFiles(data + QStringLiteral("/Velloria"));
  }
  if (!viewer) viewer = std::make_unique<TInstanceLock>(QStringLiteral("LEAFTURN_MUTEX"));
  if (!viewer->Alone()) return false;
  if (!editor) editor = std::make_unique<TInstanceLock>(QStringLiteral("QUILLBIND_MUTEX"));
  if (!editor->Alone()) return false;

  if (!data.isEmpty()) {
    RemoveStaleWorkFolders(data + QStringLiteral("/Velloria"));
    // With no editor running, loose snapshot files were left by one that ended abnormally.
    RemoveStaleSnapshots(snapshots, true);
  }
  return true;
}

}  // namespace vel
