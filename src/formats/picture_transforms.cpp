// Orientation, alpha over white and the area-average shrink.
#include "formats/picture_transforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vel {

// Every multi-byte read goes through u16 and u32 in the byte order named by the TIFF block's "II"
// or "MM" mark; the first check ensures the byte order mark, the 42 marker and the first directory
// offset all lie inside the payload.
int ExifOrientation(const uint8_t* data, size_t size) {
  if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
  const uint8_t* t = data + 6;
  const size_t n = size - 6;
  bool little;
  if (t[0] == 'I' && t[1] == 'I') little = true;
  else if (t[0] == 'M' && t[1] == 'M') little = false;
  else return 1;
  auto u16 = [&](size_t at) -> uint32_t {
    return little ? uint32_t(t[at] | t[at + 1] << 8) : uint32_t(t[at] << 8 | t[at + 1]);
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  if (u16(2) != 42) return 1;
  const uint32_t ifd = u32(4);
  // The first directory must leave room for its 2-byte entry count; the count itself is then only
  // trusted entry by entry.
  if (ifd > n || n - ifd < 2) return 1;
  const uint32_t count = u16(ifd);
  for (uint32_t i = 0; i < count; ++i) {
    // Each directory entry is 12 bytes: tag, type, count, then the value or its offset, which is
    // why the value is read at at + 8.
    const size_t at = size_t(ifd) + 2 + size_t(i) * 12;
    if (at + 12 > n) return 1;
    if (u16(at) != 0x0112) continue;
    if (u16(at + 2) != 3) return 1;  // SHORT, held in the entry itself
    const uint32_t v = u16(at + 8);
    return v >= 1 && v <= 8 ? int(v) : 1;
  }
  return 1;
}

void ApplyOrientation(TBitmap32& picture, int orientation) {
  const int w = picture.Width(), h = picture.Height();
  if (orientation < 2 || orientation > 8 || w <= 0 || h <= 0) return;
  // Orientation 2 mirrors rows, 4 reverses row order, and 3 does both, which is the half turn.
  if (orientation <= 4) {
    if (orientation != 4)  // 2 and 3 mirror every row
      for (int y = 0; y < h; ++y) std::reverse(picture.ScanLine(y), picture.ScanLine(y) + w);
    if (orientation != 2)  // 3 and 4 turn the row order round
      for (int y = 0; y < h / 2; ++y)
        std::swap_ranges(picture.ScanLine(y), picture.ScanLine(y) + w, picture.ScanLine(h - 1 - y));
    picture.Changed();
    return;
  }
  // 5..8: the upright picture is h x w; upright (x, y) comes from stored (sx, sy).
  TBitmap32 turned(h, w);
  for (int y = 0; y < w; ++y) {
    TColor32* out = turned.ScanLine(y);
    for (int x = 0; x < h; ++x) {
      int sx, sy;
      switch (orientation) {
        case 5: sx = y, sy = x; break;                    // transpose
        case 6: sx = y, sy = h - 1 - x; break;            // quarter turn clockwise
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;    // transverse
        default: sx = w - 1 - y, sy = x; break;           // 8: quarter turn anticlockwise
      }
      out[x] = picture.Pixel(sx, sy);
    }
  }
  // Assigning turned replaces the whole bitmap, so the drawing settings are carried over first to
  // keep them unchanged.
  turned.DrawMode = picture.DrawMode;
  turned.MasterAlpha = picture.MasterAlpha;
  turned.StretchFilter = picture.StretchFilter;
  turned.OuterColor = picture.OuterColor;
  picture = std::move(turned);
  picture.Changed();
}

int64_t DecodePeakBytes(const QString& format, QSize full, QSize need) {
  if (full.isEmpty()) return 0;
  const QSize size = ScaledPictureSize(full, need);
  const int64_t result = int64_t(size.width()) * size.height() * 4;
  if (format == QLatin1String("JPEG")) {
    // DCT scaling decodes at n/8 of the full size; the smallest n whose size covers the target
    // wins. Full 4000 x 3000 needing 500 x 375 gives n = 1, 500 x 375, so 750000 bytes.
    for (int n = 1; n <= 8; ++n) {
      const int64_t w = (int64_t(full.width()) * n + 7) / 8, h = (int64_t(full.height()) * n + 7) / 8;
      if (w >= size.width() && h >= size.height()) return w * h * 4;
    }
  }
  // Other formats may hold the full decode and the shrunk copy at once.
  return int64_t(full.width()) * full.height() * 4 + result;
}

QSize ScaledPictureSize(QSize full, QSize need) {
  const int fw = full.width(), fh = full.height();
  const int nw = std::max(need.width(), 0), nh = std::max(need.height(), 0);
  if (fw <= 0 || fh <= 0 || (nw == 0 && nh == 0) || nw >= fw || nh >= fh) return full;
  // The scale that meets the larger demand; exact integer rounding up keeps both demands.
  const double s = std::max(double(nw) / fw, double(nh) / fh);
  // The tiny subtraction keeps an exact product such as 4000 x 0.25 from rounding up to 1001; the
  // next two lines then guarantee each demand is still met. Need 1000 x 0 of 4000 x 3000 gives
  // 1000 x 750.
  int w = std::clamp(int(std::ceil(fw * s - 1e-9)), 1, fw);
  int h = std::clamp(int(std::ceil(fh * s - 1e-9)), 1, fh);
  w = std::min(std::max(w, nw), fw);
  h = std::min(std::max(h, nh), fh);
  return QSize(w, h);
}

TBoxShrinker::TBoxShrinker(int sourceWidth, int sourceHeight, int width, int height,
                           TBitmap32& target)
    : sw_(sourceWidth), sh_(sourceHeight), w_(std::clamp(width, 1, sourceWidth)),
      h_(std::clamp(height, 1, sourceHeight)), target_(target) {
  target_.SetSize(w_, h_);
  column_.resize(size_t(sw_));
  colCount_.assign(size_t(w_), 0);
  for (int x = 0; x < sw_; ++x) {
    // Source column x falls in target column x * w / sw: 5 columns into 2 give 0, 0, 0, 1, 1, so
    // colCount_ is {3, 2}.
    column_[size_t(x)] = int(int64_t(x) * w_ / sw_);
    ++colCount_[size_t(column_[size_t(x)])];
  }
  sum_.assign(size_t(w_) * 3, 0);
}

void TBoxShrinker::AddRow(const TColor32* row) {
  if (y_ >= sh_) return;
  // Rows are grouped the same way; a change of target row writes out the finished box before this
  // row adds to the next.
  const int out = int(int64_t(y_) * h_ / sh_);
  if (out != outRow_) Flush();
  outRow_ = out;
  for (int x = 0; x < sw_; ++x) {
    const TColor32 c = row[x];
    uint64_t* s = &sum_[size_t(column_[size_t(x)]) * 3];
    s[0] += c & 0xFF;
    s[1] += c >> 8 & 0xFF;
    s[2] += c >> 16 & 0xFF;
  }
  ++rowsInBox_;
  // The last source row has no following row to trigger the write, so it flushes here; rows after
  // sh_ are ignored.
  if (++y_ == sh_) Flush();
}

void TBoxShrinker::AddBgrRow(const uint8_t* row) {
  bgr_.resize(size_t(sw_));
  for (int x = 0; x < sw_; ++x)
    bgr_[size_t(x)] = TColor32(row[3 * x]) | TColor32(row[3 * x + 1]) << 8 | TColor32(row[3 * x + 2]) << 16;
  AddRow(bgr_.data());
}

void TBoxShrinker::Flush() {
  if (rowsInBox_ == 0) return;
  TColor32* out = target_.ScanLine(outRow_);
  for (int x = 0; x < w_; ++x) {
    // The box area is columns times rows; adding n / 2 rounds each channel mean to the nearest
    // value.
    const uint64_t n = uint64_t(colCount_[size_t(x)]) * uint64_t(rowsInBox_);
    const uint64_t* s = &sum_[size_t(x) * 3];
    out[x] = n == 0 ? 0
                    : TColor32((s[0] + n / 2) / n) | TColor32((s[1] + n / 2) / n) << 8 |
                          TColor32((s[2] + n / 2) / n) << 16;
  }
  std::fill(sum_.begin(), sum_.end(), 0);
  rowsInBox_ = 0;
}

TBitmap32 ShrinkPicture(const TBitmap32& source, int width, int height) {
  TBitmap32 out;
  // An empty source gives an empty bitmap without sizing a shrinker.
  if (source.Width() <= 0 || source.Height() <= 0) return out;
  TBoxShrinker shrink(source.Width(), source.Height(), width, height, out);
  for (int y = 0; y < source.Height(); ++y) shrink.AddRow(source.ScanLine(y));
  return out;
}

}  // namespace vel
