/*
 * Formats sizes and times for the properties dialogs, and reads and writes DOS-style attributes.
 * Read-only maps to the owner's write bit; hidden, system and archive are kept as hexadecimal text
 * in the user.DOSATTRIB extended attribute. WriteFileAttributes first reads through
 * ReadFileAttributes. It touches the extended attribute only when hidden, system or archive
 * differ, and it changes the mode last.
 */
#include "services/file_properties.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include <QFile>
#include <QLocale>

#include "gfx/error.h"

namespace vel {

namespace {

QLocale SizeLocale() {
  QLocale locale;
  // The C locale writes no thousands separators; sizes read better with them.
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  // DefaultNumberOptions clears OmitGroupSeparator, so separators are written even for a locale
  // that would omit them.
  locale.setNumberOptions(QLocale::DefaultNumberOptions);
  return locale;
}

constexpr const char* kDosAttrib = "user.DOSATTRIB";
constexpr uint32_t kExtendedBits = faHidden | faSystem | faArchive;

[[noreturn]] void Fail(const QString& path, int error) {
  throw EVelloriaError(QStringLiteral("Unable to change the attributes of \"%1\": %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(error)))
                           .toStdString());
}

}  // namespace

// The limits are inclusive: 1024 stays "1,024 Bytes", 3072 gives "3,072 Bytes (3 KB)", 1048576
// gives "1,048,576 Bytes (1,024 KB)" and 3145728 ends in "(3.00 MB)".
QString FormatFileSize(int64_t n) {
  if (n == 0) return QStringLiteral("None");
  const QLocale loc = SizeLocale();
  QString s = loc.toString(qlonglong(n)) + QStringLiteral(" Bytes");
  if (n <= 1024) return s;
  if (n <= 1048576) return s + QStringLiteral(" (") + loc.toString(double(n) / 1024, 'f', 0) + QStringLiteral(" KB)");
  if (n <= 1073741824)
    return s + QStringLiteral(" (") + loc.toString(double(n) / 1048576, 'f', 2) + QStringLiteral(" MB)");
  return s + QStringLiteral(" (") + loc.toString(double(n) / 1073741824, 'f', 2) + QStringLiteral(" GB)");
}

QString FormatPropertiesTime(const QDateTime& time) {
  if (!time.isValid()) return {};
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  return english.toString(time, QStringLiteral("dddd, MMMM dd, yyyy")) + QLatin1Char(' ') +
         english.toString(time, QStringLiteral("hh:mm:ss AP"));
}

TFileAttributes ReadFileAttributes(const QString& path) {
  const QByteArray p = QFile::encodeName(path);
  struct stat st {};
  if (::stat(p.constData(), &st) != 0)
    throw EVelloriaError(QStringLiteral("Unable to read \"%1\": %2")
                             .arg(path, QString::fromLocal8Bit(std::strerror(errno)))
                             .toStdString());
  TFileAttributes a;
  if (!(st.st_mode & S_IWUSR)) a.Bits |= faReadOnly;
  char value[256] = {};
  // One byte less than the buffer, so value[n] below can always take the terminating zero.
  const ssize_t n = ::getxattr(p.constData(), kDosAttrib, value, sizeof value - 1);
  if (n >= 0) {
    a.ExtendedSupported = true;
    // Samba's value begins with the attributes as text, "0x" and hexadecimal digits.
    value[n] = 0;
    if (n > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X'))
      a.Bits |= uint32_t(std::strtoul(value + 2, nullptr, 16)) & ~uint32_t(faReadOnly);
  } else {
    // ENODATA means the file system keeps such attributes but this file has none; any other error
    // is taken as no support.
    a.ExtendedSupported = errno == ENODATA;
  }
  return a;
}

void WriteFileAttributes(const QString& path, uint32_t bits) {
  const QByteArray p = QFile::encodeName(path);
  struct stat st {};
  if (::stat(p.constData(), &st) != 0) Fail(path, errno);
  const mode_t mode = st.st_mode & 07777;
  const mode_t wanted = (bits & faReadOnly) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  const TFileAttributes now = ReadFileAttributes(path);
  if ((now.Bits & kExtendedBits) != (bits & kExtendedBits)) {
    if (!now.ExtendedSupported) Fail(path, ENOTSUP);
    // Keep whatever other bits the value held (directory, offline ...).
    uint32_t kept = 0;
    char value[256] = {};
    const ssize_t n = ::getxattr(p.constData(), kDosAttrib, value, sizeof value - 1);
    if (n > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X'))
      kept = uint32_t(std::strtoul(value + 2, nullptr, 16)) & ~(kExtendedBits | faReadOnly);
    // Take a stored "0x30" (archive plus a bit 0x10) and bits asking for hidden only: kept is 0x10
    // and the new text is "0x12".
    const QByteArray text = "0x" + QByteArray::number(kept | (bits & kExtendedBits), 16);
    // User attributes need the write bit: lend it for the change when the file lacks it.
    const bool lend = !(mode & S_IWUSR);
    if (lend && ::chmod(p.constData(), mode | S_IWUSR) != 0) Fail(path, errno);
    const int r = ::setxattr(p.constData(), kDosAttrib, text.constData(), size_t(text.size()) + 1, 0);
    // Saved before the restoring chmod, which could overwrite errno.
    const int e = errno;
    if (lend) ::chmod(p.constData(), mode);
    if (r != 0) Fail(path, e);
  }
  // Skipped when the mode already matches; all other permission bits come from mode unchanged.
  if (wanted != mode && ::chmod(p.constData(), wanted) != 0) Fail(path, errno);
}

}  // namespace vel
