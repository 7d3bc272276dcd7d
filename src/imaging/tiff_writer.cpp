/*
 * Writes a picture as a little-endian TIFF file. The file is an 8-byte header, a fixed 32-byte
 * block of values the directory points at, the RGB rows as one strip, then a 15-entry directory.
 * Writing runs in that order, and the directory's offset is patched into byte 4 last, so the
 * device must be able to seek. SaveTiff wraps the writer in a QSaveFile, so a failed write leaves
 * any file at the path as it was and reports the path.
 */
#include "imaging/tiff_writer.h"

#include <cerrno>

#include <QSaveFile>

#include "gfx/error.h"
#include "platform/file_errors.h"

namespace vel {

namespace {

// Writes the low byte first, matching the "II" byte order in the header.
void Put16(QByteArray& b, uint32_t v) {
  b.append(char(v & 0xFF));
  b.append(char((v >> 8) & 0xFF));
}
void Put32(QByteArray& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Writes one 12-byte directory entry. A SHORT value in the 4-byte value field lands in its first
// two bytes, where TIFF reads it.
void Entry(QByteArray& b, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  Put16(b, tag);
  Put16(b, type);
  Put32(b, count);
  Put32(b, value);
}

constexpr uint16_t kShort = 3, kLong = 4, kRational = 5, kAscii = 2;

// errno is cleared so that the value read after a failed or short write belongs to this write. A
// file device gets it turned into a message; other devices report their own error string.
void Write(QIODevice& device, const QByteArray& b) {
  errno = 0;
  if (device.write(b) == b.size()) return;
  const int error = errno;
  const auto* file = qobject_cast<const QFileDevice*>(&device);
  throw EVelloriaError(QStringLiteral("Unable to write the TIFF file: %1")
                           .arg(file ? WriteFailureText(*file, error) : device.errorString())
                           .toStdString());
}

}  // namespace

void WriteTiff(QIODevice& device, const TBitmap32& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  // Width and height go into SHORT entries.
  if (w > 65535 || h > 65535)
    throw EVelloriaError(QStringLiteral("A picture of %1 x %2 pixels cannot be saved as TIFF: "
                                        "the largest side this writer allows is 65535 pixels.")
                             .arg(w)
                             .arg(h)
                             .toStdString());
  const uint64_t pixelBytes = uint64_t(w) * uint64_t(h) * 3;
  // The file holds 226 bytes besides the pixels: the 40-byte head and the 186-byte directory (2 +
  // 15 * 12 + 4). Every offset must fit in 32 bits.
  if (pixelBytes + 226 > 0xFFFFFFFFull)
    throw EVelloriaError("The picture is too large for a TIFF file (4 GB).");

  QByteArray head;
  head.append("II");
  Put16(head, 42);
  Put32(head, 8);  // replaced by the directory's offset once the pixels are written
  // From byte 8 come two rationals of 877/10 (87.7) for X and Y resolution at 8 and 16, three
  // bits-per-sample shorts at 24, and the ten software bytes at 30. The block ends at 40, where
  // the pixels start.
  Put32(head, 877);
  Put32(head, 10);
  Put32(head, 877);
  Put32(head, 10);
  Put16(head, 8);
  Put16(head, 8);
  Put16(head, 8);
  head.append(kTiffSoftware, 10);
  Write(device, head);

  QByteArray row;
  row.resize(qsizetype(w) * 3);
  for (int y = 0; y < h; ++y) {
    const TColor32* s = bitmap.ScanLine(y);
    char* d = row.data();
    for (int x = 0; x < w; ++x) {
      *d++ = char((s[x] >> 16) & 0xFF);
      *d++ = char((s[x] >> 8) & 0xFF);
      *d++ = char(s[x] & 0xFF);
    }
    Write(device, row);
  }

  const uint32_t ifd = uint32_t(40 + pixelBytes);
  QByteArray dir;
  // The 15 entries are in rising tag order, as TIFF requires. Compression 1 means none,
  // photometric 2 means RGB, and one strip holds all h rows.
  Put16(dir, 15);
  Entry(dir, 254, kLong, 1, 0);
  Entry(dir, 256, kShort, 1, uint32_t(w));
  Entry(dir, 257, kShort, 1, uint32_t(h));
  Entry(dir, 258, kShort, 3, 24);
  Entry(dir, 259, kShort, 1, 1);
  Entry(dir, 262, kShort, 1, 2);
  Entry(dir, 273, kLong, 1, 40);
  Entry(dir, 277, kShort, 1, 3);
  Entry(dir, 278, kLong, 1, uint32_t(h));
  Entry(dir, 279, kLong, 1, uint32_t(pixelBytes));
  Entry(dir, 282, kRational, 1, 8);
  Entry(dir, 283, kRational, 1, 16);
  Entry(dir, 284, kShort, 1, 1);
  Entry(dir, 296, kShort, 1, 2);
  Entry(dir, 305, kAscii, 10, 30);
  // No further directory follows.
  Put32(dir, 0);
  Write(device, dir);

  QByteArray offset;
  Put32(offset, ifd);
  // The placeholder written at byte 4 is overwritten here.
  if (!device.seek(4)) throw EVelloriaError("Unable to write the TIFF file: cannot seek.");
  Write(device, offset);
}

void SaveTiff(const QString& path, const TBitmap32& bitmap) {
  QSaveFile file(path);
  const auto fail = [&](const QString& why) {
    throw EVelloriaError(QStringLiteral("Unable to write \"%1\": %2").arg(path, why).toStdString());
  };
  if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
  try {
    WriteTiff(file, bitmap);
  } catch (const EVelloriaError& e) {
    // The temporary is dropped so path is not replaced, and the message is raised again with the
    // file's name.
    file.cancelWriting();
    fail(QString::fromStdString(e.what()));
  }
  // A failed flush of the last buffered bytes is not told by commit().
  errno = 0;
  // errno is cleared so that a flush or commit failure is described by its own error.
  if (!file.flush() || !file.commit()) fail(WriteFailureText(file, errno));
}

}  // namespace vel
