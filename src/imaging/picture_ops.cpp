/*
 * Converts pictures between 32-bit pixels and a packed 24-bit blue-green-red bitmap, and runs the
 * flip, mirror, grayscale and negative operations on either form. The 24-bit routines take a
 * source and a target that may be one bitmap; the order in which they walk the pixels then turns a
 * flip into a mirror. The 32-bit QuickOperation reads the source and writes a separate result, in
 * bands of rows spread over the cores, and the in-place overload wraps it with a temporary. The
 * last part maps export format numbers to a save dialog's extension and filter, and to the writer
 * for each format.
 */
#include "imaging/picture_ops.h"

#include <algorithm>
#include <cstring>

#include "gfx/parallel.h"

namespace vel {

// Each 32-bit pixel holds blue in its low byte, then green and red. Those three bytes are copied
// in that order, and the top byte, alpha, is dropped.
TBitmap24 ToBitmap24(const TBitmap32& picture) {
  TBitmap24 w;
  w.Width = picture.Width();
  w.Height = picture.Height();
  w.Bits.resize(size_t(w.Width) * size_t(w.Height) * 3);
  for (int y = 0; y < w.Height; ++y) {
    const TColor32* s = picture.ScanLine(y);
    uint8_t* d = w.Row(y);
    for (int x = 0; x < w.Width; ++x, d += 3) {
      d[0] = uint8_t(s[x]);
      d[1] = uint8_t(s[x] >> 8);
      d[2] = uint8_t(s[x] >> 16);
    }
  }
  return w;
}

// The picture is resized only when its size differs, so a picture of the right size keeps its
// storage. Every pixel is then rewritten with alpha 255.
void FromBitmap24(const TBitmap24& w, TBitmap32& picture) {
  if (picture.Width() != w.Width || picture.Height() != w.Height) picture.SetSize(w.Width, w.Height);
  for (int y = 0; y < w.Height; ++y) {
    const uint8_t* s = w.Row(y);
    TColor32* d = picture.ScanLine(y);
    for (int x = 0; x < w.Width; ++x, s += 3)
      d[x] = 0xFF000000u | TColor32(s[2]) << 16 | TColor32(s[1]) << 8 | s[0];
  }
}

// Sizes t like s, but leaves it alone when both are the same bitmap so its pixels stay readable.
// Assumes s.Bits holds Width * Height * 3 bytes.
void PrepareTarget(const TBitmap24& s, TBitmap24& t) {
  if (&s == &t) return;
  t.Width = s.Width;
  t.Height = s.Height;
  t.Bits.resize(s.Bits.size());
}

void FlipHorizontal(const TBitmap24& s, TBitmap24& t) {
  PrepareTarget(s, t);
  const int w = s.Width;
  for (int row = s.Height - 1; row >= 0; --row) {
    const uint8_t* src = s.Row(row);
    uint8_t* dst = t.Row(row);
    // Reads may see pixels this row already wrote (s and t the same): that is the mirror.
    for (int c = 0; c < w; ++c) {
      const uint8_t* p = src + size_t(w - 1 - c) * 3;
      uint8_t* q = dst + size_t(c) * 3;
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
    }
  }
}

// Rows go from the bottom up. With s and t the same bitmap, the bottom half is written first from
// the still unchanged top rows, so it takes their mirror, and the top rows then read back their
// own values. memmove copes with the middle row of an odd height being copied onto itself.
void FlipVertical(const TBitmap24& s, TBitmap24& t) {
  PrepareTarget(s, t);
  const size_t rowBytes = size_t(s.Width) * 3;
  for (int r = s.Height - 1; r >= 0; --r)
    std::memmove(t.Row(r), s.Row(s.Height - 1 - r), rowBytes);
}

void Grayscale(const TBitmap24& s, TBitmap24& t) {
  PrepareTarget(s, t);
  const size_t n = size_t(s.Width) * size_t(s.Height);
  const uint8_t* p = s.Bits.data();
  uint8_t* q = t.Bits.data();
  for (size_t i = 0; i < n; ++i, p += 3, q += 3) {
    // Lightness is the mean of the largest and smallest channel: (200, 100, 50) gives (200 + 50) /
    // 2 = 125.
    const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
    const uint8_t gray = uint8_t((hi + lo) / 2);
    q[0] = q[1] = q[2] = gray;
  }
}

void Solarize(const TBitmap24& s, TBitmap24& t, int threshold) {
  PrepareTarget(s, t);
  const size_t n = s.Bits.size();
  const uint8_t* p = s.Bits.data();
  uint8_t* q = t.Bits.data();
  // Each byte at or above threshold is inverted. With 128, a byte of 200 becomes 55 and a byte of
  // 100 stays. A threshold of 0 inverts every byte, and one above 255 changes none.
  for (size_t i = 0; i < n; ++i) q[i] = p[i] >= threshold ? uint8_t(255 - p[i]) : p[i];
}

void Negative(const TBitmap24& s, TBitmap24& t) { Solarize(s, t, 0); }

const char* QuickOperationName(int kind) {
  switch (kind) {
    case qoFlipHorizontal: return "Flip Horizontal";
    case qoFlipVertical: return "Flip Vertical";
    case qoMirrorHorizontal: return "Mirror Horizontal";
    case qoMirrorVertical: return "Mirror Vertical";
    case qoGrayscale: return "Grayscale";
    case qoNegative: return "Negative";
    default: return "";
  }
}

void QuickOperation(TBitmap32& picture, int kind) {
  // Other kinds leave picture untouched, alpha included.
  if (kind < qoFlipHorizontal || kind > qoNegative) return;
  TBitmap32 result;
  // The overload below reads source while writing result, so it needs a separate bitmap; the
  // pixels are swapped back afterwards.
  QuickOperation(picture, result, kind);
  picture.SwapPixels(result);
}

void QuickOperation(const TBitmap32& source, TBitmap32& result, int kind) {
  // An unknown kind yields an unchanged copy.
  if (kind < qoFlipHorizontal || kind > qoNegative) {
    result = source;
    return;
  }
  const int w = source.Width(), h = source.Height();
  result.SetSizeForOverwrite(w, h);  // every row is written below
  if (w == 0 || h == 0) return;
  constexpr TColor32 kOpaque = 0xFF000000u;
  // Rows in bands, a band a piece of work.
  const int bandRows = std::max(16, h / (4 * CoreCount()));
  const int bands = (h + bandRows - 1) / bandRows;
  // Bands write disjoint rows of result and only read source, so they need no locking.
  ParallelFor(bands, [&](int band) {
    const int first = band * bandRows, last = std::min(h, first + bandRows);
    for (int y = first; y < last; ++y) {
      TColor32* d = result.ScanLine(y);
      switch (kind) {
        case qoFlipHorizontal: {
          const TColor32* s = source.ScanLine(y);
          for (int x = 0; x < w; ++x) d[x] = s[w - 1 - x] | kOpaque;
          break;
        }
        case qoMirrorHorizontal: {
          // The left half takes the mirror of the right; the right half stays.
          const TColor32* s = source.ScanLine(y);
          for (int x = 0; x < w; ++x) d[x] = s[std::max(x, w - 1 - x)] | kOpaque;
          break;
        }
        case qoFlipVertical:
        case qoMirrorVertical: {
          // Mirror: the top half takes the mirror of the bottom; the bottom stays.
          const int from = kind == qoFlipVertical ? h - 1 - y : std::min(y, h - 1 - y);
          const TColor32* s = source.ScanLine(from);
          for (int x = 0; x < w; ++x) d[x] = s[x] | kOpaque;
          break;
        }
        case qoGrayscale: {
          const TColor32* s = source.ScanLine(y);
          for (int x = 0; x < w; ++x) {
            // This uses the same lightness as Grayscale above; the source alpha is ignored.
            const int b = int(s[x] & 0xFF), g = int(s[x] >> 8 & 0xFF), r = int(s[x] >> 16 & 0xFF);
            const TColor32 gray = TColor32((std::max({r, g, b}) + std::min({r, g, b})) / 2);
            d[x] = kOpaque | gray << 16 | gray << 8 | gray;
          }
          break;
        }
        case qoNegative: {
          const TColor32* s = source.ScanLine(y);
          // Inverts red, green and blue and forces alpha, so 0x80102030 becomes 0xFFEFDFCF.
          for (int x = 0; x < w; ++x) d[x] = kOpaque | (~s[x] & 0x00FFFFFFu);
          break;
        }
      }
    }
  });
}

}  // namespace vel

#include "imaging/export_writers.h"
#include "imaging/tiff_writer.h"

namespace vel {

// The filter is a description and a pattern split by '|'. For other formats both strings are left
// as they were.
bool ExportFormatDialog(int format, QString& defaultExt, QString& pipeFilter) {
  switch (format) {
    case efBmp: defaultExt = "bmp"; pipeFilter = "Bitmap Images (*.bmp)|*.bmp"; return true;
    case efJpeg: defaultExt = "jpg"; pipeFilter = "JPEG Images (*.jpg)|*.jpg"; return true;
    case efGif: defaultExt = "gif"; pipeFilter = "GIF Images (*.gif)|*.gif"; return true;
    case efTiff: defaultExt = "tif"; pipeFilter = "TIFF Images (*.tif)|*.tif"; return true;
    default: return false;
  }
}

// An unknown format writes nothing and raises nothing.
void WritePictureExport(const TBitmap32& picture, const QString& path, int format) {
  switch (format) {
    case efBmp: SaveBmp(picture, path, 32); break;
    case efJpeg: SaveJpeg(picture, path, 90); break;
    case efGif: SaveGif(picture, path); break;
    case efTiff: SaveTiff(path, picture); break;
    default: break;
  }
}

}  // namespace vel
