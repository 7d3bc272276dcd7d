/*
 * Opens, reads and copies files through POSIX calls, accepting only descriptors whose fstat shows
 * a regular file. OpenRegularFile is the gate that both ReadRegularFile and CopyRegularFile pass
 * through, and its EINVAL result is what they turn into the "not a regular file" message. Reads
 * loop on EINTR, writes go through WriteAll, and FileErrorText turns errno values into text. TFd
 * closes its descriptor when it leaves scope, so each throw releases what was opened.
 */
#include "album/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QFile>

#include "gfx/error.h"

namespace vel {

namespace {

std::string Str(const QString& s) { return s.toStdString(); }

struct TFd {
  int fd = -1;
  // Owns one descriptor; code that closes it by hand sets fd to -1 so that the destructor does not
  // close it a second time.
  ~TFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool IsRegularFile(const QString& path, bool followLinks) {
  struct stat st {};
  const QByteArray name = QFile::encodeName(path);
  const int r = followLinks ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st);
  return r == 0 && S_ISREG(st.st_mode);
}

int OpenRegularFile(const QString& path, bool followLinks) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW);
  const int fd = ::open(QFile::encodeName(path).constData(), flags);
  if (fd < 0) return -1;
  struct stat st {};
  // The type is checked on the open descriptor rather than the path, so the file that is read is
  // the file that was checked.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  // Regular files ignore O_NONBLOCK; cleared all the same, for plain reads.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

QByteArray ReadRegularFile(const QString& path, qint64 maxBytes) {
  TFd in{OpenRegularFile(path)};
  if (in.fd < 0) {
    if (errno == EINVAL)
      throw EVelloriaError("Unable to read " + Str(path) + ": it is not a regular file");
    throw EVelloriaError("Unable to read " + Str(path) + ": " + Str(FileErrorText(errno)));
  }
  QByteArray data;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw EVelloriaError("Unable to read " + Str(path) + ": " + Str(FileErrorText(errno)));
    if (n == 0) break;
    // The limit is tested before appending: with maxBytes 10, a 10-byte file passes, and an
    // 11-byte file throws after its first read of 11 bytes.
    if (data.size() + n > maxBytes)
      throw EVelloriaError("Unable to read " + Str(path) + ": the file is too large");
    data.append(buffer, n);
  }
  return data;
}

QString FileErrorText(int error) {
  switch (error) {
    case ENAMETOOLONG:
      return QStringLiteral("The file name is too long for the file system");
    default:
      return QString::fromLocal8Bit(std::strerror(error));
  }
}

bool WriteAll(int fd, const char* data, qint64 count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, size_t(count));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A zero-byte write makes no progress, so it is reported as a full disk instead of being
    // retried forever.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    count -= n;
  }
  return true;
}

void CopyRegularFile(const QString& from, const QString& to, mode_t mode) {
  TFd in{OpenRegularFile(from)};
  if (in.fd < 0)
    throw EVelloriaError("Unable to read " + Str(from) + ": " +
                         Str(errno == EINVAL ? QStringLiteral("it is not a regular file")
                                             : FileErrorText(errno)));
  struct stat st {};
  ::fstat(in.fd, &st);
  const QByteArray target = QFile::encodeName(to);
  TFd out{::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)};
  if (out.fd < 0)
    throw EVelloriaError("Unable to create " + Str(to) + ": " + Str(FileErrorText(errno)));
  auto fail = [&](const std::string& what, int error) {
    ::close(out.fd);
    out.fd = -1;
    ::unlink(target.constData());
    throw EVelloriaError(what + ": " + Str(FileErrorText(error)));
  };
  char buffer[64 * 1024];
  qint64 left = st.st_size;
  while (left > 0) {
    const ssize_t n = ::read(in.fd, buffer, size_t(std::min<qint64>(left, sizeof buffer)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("Unable to read " + Str(from), errno);
    if (n == 0) break;
    if (!WriteAll(out.fd, buffer, n)) fail("Unable to write " + Str(to), errno);
    left -= n;
  }
  // EINVAL from fsync means the descriptor does not support syncing, not that data was lost, so it
  // is not treated as a failure.
  if (::fsync(out.fd) != 0 && errno != EINVAL) fail("Unable to write " + Str(to), errno);
  const int closed = ::close(out.fd);
  out.fd = -1;
  // errno is saved first because unlink may overwrite it.
  if (closed != 0) {
    const int error = errno;
    ::unlink(target.constData());
    throw EVelloriaError("Unable to write " + Str(to) + ": " + Str(FileErrorText(error)));
  }
}

}  // namespace vel
