/*
 * Finds the user's data folder from XDG_DATA_HOME or HOME, makes subfolders under it, and names
 * and writes the marker file that sits beside a work folder. AppDataSubfolder takes its base from
 * AppDataFolder and has MakePrivatePath create each missing part one at a time. WorkFolderMarker
 * gives the path that WriteWorkFolderMarker fills with this process's id.
 */
#include "platform/app_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>

#include "gfx/error.h"

namespace vel {

QString AppDataFolder() {
  const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative XDG path is invalid and must be ignored.
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
  const QString home = qEnvironmentVariable("HOME");
  // With no HOME there is no fallback; AppDataSubfolder turns this empty result into an error.
  if (home.isEmpty()) return QString();
  return QDir::cleanPath(home + "/.local/share");
}

// mkdir -p where each folder made here is 0700: the tree holds decrypted album pictures.
static void MakePrivatePath(const QString& path) {
  // An absolute path splits with an empty first part ("/a/b" gives "", "a", "b"), which starts
  // current at "/".
  const QStringList parts = QDir::cleanPath(path).split('/');
  QString current;
  for (int i = 0; i < parts.size(); ++i) {
    if (i == 0 && parts[i].isEmpty()) {
      current = "/";
      continue;
    }
    if (parts[i].isEmpty()) continue;
    // Keeps "/" from becoming "//a" on the first real part.
    current = (current.isEmpty() || current.endsWith('/')) ? current + parts[i]
                                                           : current + '/' + parts[i];
    const QByteArray native = QFile::encodeName(current);
    // Folders that already exist are accepted and keep their own mode; only folders made here get
    // 0700.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
      throw EVelloriaError("Unable to create folder " + current.toStdString() + ": " +
                           std::strerror(errno));
  }
  struct stat st {};
  // mkdir also reports EEXIST when a plain file has the name, so the final path is checked to be a
  // folder.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw EVelloriaError("Unable to create folder " + path.toStdString() +
                         ": a file of that name is in the way");
}

QString AppDataSubfolder(const QString& name) {
  QString base = AppDataFolder();
  if (base.isEmpty())
    throw EVelloriaError("Unable to find the application-data folder: HOME is not set");
  if (!base.endsWith('/')) base += '/';
  const QString folder = base + name;
  MakePrivatePath(folder);
  return folder;
}

QString WorkFolderMarker(const QString& folder) {
  QString path = QDir::cleanPath(folder);
  // cleanPath drops a trailing slash, so the marker sits beside the folder: "/d/123/" gives
  // "/d/123.work".
  return path + QStringLiteral(".work");
}

bool WriteWorkFolderMarker(const QString& folder) {
  const QByteArray path = QFile::encodeName(WorkFolderMarker(folder));
  // O_NOFOLLOW makes the open fail when the marker path is a symbolic link; O_TRUNC drops any
  // earlier id.
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n';
  const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
  // A short write or a failed close both give false.
  return ::close(fd) == 0 && written;
}

}  // namespace vel
