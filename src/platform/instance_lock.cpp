#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>

#include <QDir>
#include <QFile>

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

bool StartupCleanup(const QString& programFolder) {
  static std::unique_ptr<TInstanceLock> viewer, editor;
  if (!viewer) viewer = std::make_unique<TInstanceLock>(QStringLiteral("LEAFTURN_MUTEX"));
  if (!viewer->Alone()) return false;
  if (!editor) editor = std::make_unique<TInstanceLock>(QStringLiteral("QUILLBIND_MUTEX"));
  if (!editor->Alone()) return false;

  QDir dir(programFolder);
  if (programFolder.isEmpty() || !dir.exists()) return true;
  const QStringList names = dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
  for (const QString& name : names) {
    if (name.startsWith(QLatin1Char('.')) || name == QLatin1String("Default") || !IsNumberName(name))
      continue;
    QDir sub(dir.filePath(name));
    for (const QString& file : sub.entryList(QDir::Files | QDir::Hidden | QDir::System))
      sub.remove(file);
    dir.rmdir(name);
  }
  return true;
}

}  // namespace vel
