#pragma once
// What every picture reader shares: the pixel-limit check, errors that name the file, and
// a base that hands a fully decoded buffer to the reader callbacks row by row.
#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>

#include "gfx/error.h"
#include "formats/picture_formats.h"

namespace vel {

// Throws "Picture too large: FILE is W x H pixels; the limit is MW x MH pixels." when the
// size is above PictureLimit(), and "Cannot read FILE: the picture has no pixels (W x H)."
// for a zero or negative size. Call it before allocating anything of the picture's size.
void CheckPictureSize(const QString& path, int width, int height);

// Throws EVelloriaError("Cannot read FILE: WHAT").
[[noreturn]] void ThrowPictureError(const QString& path, const QString& what);

// Reads the whole file; throws (naming the file) when it cannot be opened or read, or is
// larger than any picture within the limit could be.
QByteArray ReadPictureFileBytes(const QString& path);

// Up to maxBytes from the start of the file (for header reads); throws like
// ReadPictureFileBytes.
QByteArray ReadPictureFilePrefix(const QString& path, qint64 maxBytes);

// Memory layouts of a decoded buffer handed to TBufferedPictureReader::EmitBuffer.
enum class TPixelLayout {
  BGR24,   // B G R bytes
  RGB24,   // R G B bytes
  BGRA32,  // B G R A bytes (a uint32_t ARGB on little-endian, QImage::Format_ARGB32)
  RGBA32,  // R G B A bytes
  Gray8,   // one gray byte
};

// A reader that decodes the whole picture itself (a library returning a buffer) and then
// passes it on through the callbacks. Subclasses implement Decode() as:
//   read header -> EmitSize(w, h) (checks the limit, calls SizeKnown)
//   -> decode into a buffer -> EmitBuffer(...) or EmitRow(...) per row.
class TBufferedPictureReader : public TPictureReader {
 public:
  // Public so that subclasses may inherit it and still be built with std::make_unique.
  explicit TBufferedPictureReader(QString path) : TPictureReader(std::move(path)) {}

 protected:

  // Checks the size (CheckPictureSize) and calls SizeKnown once.
  void EmitSize(int width, int height);
  // Converts every row of the buffer to 24-bit B G R and calls RowDecoded top to bottom
  // with the percent done. The buffer must be width x height of the given layout; stride
  // is the byte distance from one row to the next (negative for bottom-up buffers, then
  // pixels points at the top row).
  void EmitBuffer(const uint8_t* pixels, int width, int height, std::ptrdiff_t stride,
                  TPixelLayout layout);
  // One row already in 24-bit B G R, width() pixels wide.
  void EmitRow(const uint8_t* bgrRow, int rowNumber);

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> row_;
};

// Percent done after row y of height rows (0..100).
inline int RowPercent(int y, int height) {
  return height <= 0 ? 100 : int((int64_t(y) + 1) * 100 / height);
}

// Readers for the rarer formats of the extension table (everything but JPEG, PNG, TIFF,
// GIF and the Windows bitmaps). ext is the lower-cased extension without the dot.
// Returns null when no reader can take the extension.
std::unique_ptr<TPictureReader> MakeRareReader(const QString& path, const QString& ext);
// The format name of such a reader ("TGA", "PSD" ...).
QString RareFormatName(const QString& ext);

}  // namespace vel
