#pragma once
// What the properties dialogs show, without widgets: the size text and the DOS-style
// attributes of a file on Linux (read-only is the owner's write bit; hidden, system and
// archive live in the Samba-compatible "user.DOSATTRIB" extended attribute).
#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QString>

namespace vel {

// "None"; "1,536 Bytes"; "3,072 Bytes (3 KB)"; "3,145,728 Bytes (3.00 MB)"; ... (GB).
QString FormatFileSize(int64_t bytes);

// The date and time form of the file properties: "dddd, mmmm dd, yyyy hh:nn:ss AM/PM".
QString FormatPropertiesTime(const QDateTime& time);

enum TFileAttribute : uint32_t {
  faReadOnly = 1,
  faHidden = 2,
  faSystem = 4,
  faArchive = 32,
};

struct TFileAttributes {
  uint32_t Bits = 0;
  // Whether the file system keeps the extended attribute (else hidden, system and archive
  // cannot be changed).
  bool ExtendedSupported = false;
};

// Throws EVelloriaError when the file cannot be read.
TFileAttributes ReadFileAttributes(const QString& path);
// Sets read-only, hidden, system and archive from bits, keeping the other bits the file
// has. Throws EVelloriaError with a message for a person (a read-only medium ...).
void WriteFileAttributes(const QString& path, uint32_t bits);

}  // namespace vel
