#pragma once
// The quick picture operations: flip, mirror, grayscale and negative of a picture at its
// own size. They work on a 24-bit working bitmap (blue, green, red; rows from the top) and
// the routines walk the pixels in a fixed order, which is what makes the mirror commands:
// a routine run with one bitmap as both source and target reflects half of it.
#include <cstdint>
#include <vector>

#include <QString>

#include "gfx/bitmap32.h"

namespace vel {

struct TBitmap24 {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Bits;  // 3 bytes a pixel, rows not padded
  uint8_t* Row(int y) { return Bits.data() + size_t(y) * size_t(Width) * 3; }
  const uint8_t* Row(int y) const { return Bits.data() + size_t(y) * size_t(Width) * 3; }
};

// The picture without its alpha, and back (every pixel opaque).
TBitmap24 ToBitmap24(const TBitmap32& picture);
void FromBitmap24(const TBitmap24& w, TBitmap32& picture);

// The pixel routines; s and t may be the same bitmap.
void PrepareTarget(const TBitmap24& s, TBitmap24& t);
void FlipHorizontal(const TBitmap24& s, TBitmap24& t);
void FlipVertical(const TBitmap24& s, TBitmap24& t);
void Grayscale(const TBitmap24& s, TBitmap24& t);
void Solarize(const TBitmap24& s, TBitmap24& t, int threshold);
void Negative(const TBitmap24& s, TBitmap24& t);

// Kinds of the quick operations (menu tags 302 to 307 less 302).
enum TQuickOperation : int {
  qoFlipHorizontal = 0,
  qoFlipVertical = 1,
  qoMirrorHorizontal = 2,
  qoMirrorVertical = 3,
  qoGrayscale = 4,
  qoNegative = 5,
};

// The undo step name of an operation ("Flip Horizontal" ...), empty for other kinds.
const char* QuickOperationName(int kind);
// Runs an operation on picture (alpha becomes 255 everywhere; the size stays).
void QuickOperation(TBitmap32& picture, int kind);
// The same, leaving source as it is: result receives the changed picture. Works on the
// 32-bit pixels directly, in one pass spread over every core, with the very result of the
// 24-bit routines above.
void QuickOperation(const TBitmap32& source, TBitmap32& result, int kind);

}  // namespace vel

namespace vel {

// Export formats (menu tags 308 to 311 less 308).
enum TExportFormat : int { efBmp = 0, efJpeg = 1, efGif = 2, efTiff = 3 };

// The save dialog's default extension ("bmp") and filter ("Bitmap Images (*.bmp)|*.bmp")
// of a format; false for other numbers.
bool ExportFormatDialog(int format, QString& defaultExt, QString& pipeFilter);
// Writes picture at its own size: BMP of 32 bits, JPEG of quality 90, GIF87a with the
// popularity palette, or TIFF. The file is complete or not there (written beside it and
// renamed); failures throw EVelloriaError naming the file.
void WritePictureExport(const TBitmap32& picture, const QString& path, int format);

}  // namespace vel
