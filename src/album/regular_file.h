#pragma once
// Reading and writing album files safely: only regular files are read (a FIFO never
// blocks, a device is never read), every read is bounded by the bytes it actually got, and
// failures say what happened in words a person understands.
#include <sys/types.h>

#include <QByteArray>
#include <QString>

namespace vel {

// Whether path is a regular file. With followLinks a symbolic link to a regular file
// counts; without, a link is never one.
bool IsRegularFile(const QString& path, bool followLinks = true);

// Opens path for reading when it is a regular file: O_NONBLOCK while opening, so a FIFO put
// in its place never blocks, then checked on the open descriptor. Returns the descriptor,
// or -1 with errno set (EINVAL for a file that is not regular).
int OpenRegularFile(const QString& path, bool followLinks = true);

// The whole of a regular file of at most maxBytes. Throws EVelloriaError naming the file
// when it is no regular file, cannot be read or holds more than maxBytes.
QByteArray ReadRegularFile(const QString& path, qint64 maxBytes);

// errno as a message, in the system's words (a full disk says "No space left on device").
QString FileErrorText(int error);

// Copies the regular file from into a new file to (mode as given, less the umask), which
// must not exist. Reads no more than from held when it was opened. Throws EVelloriaError;
// a partly written target is removed.
void CopyRegularFile(const QString& from, const QString& to, mode_t mode);

// Writes count bytes to fd, retrying short writes; false with errno set on failure.
bool WriteAll(int fd, const char* data, qint64 count);

}  // namespace vel
