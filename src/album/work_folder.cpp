#include "album/work_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "gfx/error.h"
#include "platform/app_data.h"

namespace vel {

QString NewTimeStamp() {
  const QDateTime now = QDateTime::currentDateTime();
  return now.toString("yyyyMMddhhmmss") + QString::number(now.time().msec());
}

QString NewWorkFolderName() { return AppDataSubfolder("Velloria") + "/" + NewTimeStamp(); }

// Time-stamp names collide within one millisecond (and "1" + "23" reads like "12" + "3"), so
// creation is exclusive and a taken name waits for the next millisecond.
template <typename MakeFn>
static QString CreateUnique(const QString& what, const QString& suffix, MakeFn make) {
  const QString base = AppDataSubfolder("Velloria") + "/";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const QString path = base + NewTimeStamp() + suffix;
    if (make(QFile::encodeName(path))) return path;
    if (errno != EEXIST)
      throw EVelloriaError("Unable to create " + what.toStdString() + " " + path.toStdString() +
                           ": " + std::strerror(errno));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  throw EVelloriaError("Unable to create " + what.toStdString() + " in " + base.toStdString());
}

QString CreateNewWorkFolder() {
  const QString folder = CreateUnique("work folder", QString(), [](const QByteArray& p) {
    return ::mkdir(p.constData(), 0700) == 0;
  });
  // Without its marker a folder left by a crash is never cleaned up at start-up, which
  // costs disk space only: the album can still be opened.
  WriteWorkFolderMarker(folder);
  return folder;
}

QString CreateNewTempFile(const QString& suffix) {
  // The maker's id in the name lets the start-up clean-up remove the file of a killed run.
  const QString tagged =
      QStringLiteral(".%1").arg(qint64(::getpid())) + QLatin1String(kTempFileTag) + suffix;
  return CreateUnique("temporary file", tagged, [](const QByteArray& p) {
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  });
}

void DeleteFolderFiles(const QString& folder) {
  if (folder.isEmpty()) return;
  const QDir dir(folder);
  const QFileInfoList entries =
      dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    // A link is removed itself, never followed.
    if (entry.isSymLink() || !entry.isDir()) QFile::remove(entry.filePath());
  }
}

void CloseWorkFolder(const QString& folder) {
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
  DeleteFolderFiles(folder);
  if (QDir().rmdir(folder)) QFile::remove(WorkFolderMarker(folder));
}

}  // namespace vel
