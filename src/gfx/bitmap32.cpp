/*
 * Implements TBitmap32: sizing, copying and moving its pixel store, checked single-pixel access,
 * the offset and stretched draws onto another bitmap, and conversion to and from QImage. width_,
 * height_ and pixels_ are kept in step through TakeSize, so pixels_ holds width_ * height_ values
 * row after row. Copies and moves carry DrawMode, MasterAlpha, StretchFilter and OuterColor but
 * never OnChange. A draw reads its own properties, writes dst rows by copying or by BlendPixel,
 * and calls dst.Changed() once when it wrote anything; the stretched draw samples by nearest pixel
 * or bilinearly through Lerp4.
 */
#include "gfx/bitmap32.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vel {

TBitmap32::TBitmap32(int width, int height, TColor32 fill) {
  SetSize(width, height, fill);
}

// OnChange is not copied, so the new bitmap starts with no listener.
TBitmap32::TBitmap32(const TBitmap32& other)
    : DrawMode(other.DrawMode),
      MasterAlpha(other.MasterAlpha),
      StretchFilter(other.StretchFilter),
      OuterColor(other.OuterColor) {
  CopyPixelsOf(other);
}

void TBitmap32::CopyPixelsOf(const TBitmap32& other) {
  // Copied as bytes: the allocator's element-wise construction would not be.
  SetSizeForOverwrite(other.width_, other.height_);
  // data() of an empty vector may be null, so memcpy is skipped when there are no pixels.
  if (!Empty()) std::memcpy(pixels_.data(), other.pixels_.data(), pixels_.size() * sizeof(TColor32));
}

TBitmap32& TBitmap32::operator=(const TBitmap32& other) {
  // OnChange belongs to the owner of this bitmap and is kept.
  if (this != &other) {
    DrawMode = other.DrawMode;
    MasterAlpha = other.MasterAlpha;
    StretchFilter = other.StretchFilter;
    OuterColor = other.OuterColor;
    CopyPixelsOf(other);
  }
  return *this;
}

// OnChange is not moved; the new bitmap starts without a listener.
TBitmap32::TBitmap32(TBitmap32&& other) noexcept
    : DrawMode(other.DrawMode),
      MasterAlpha(other.MasterAlpha),
      StretchFilter(other.StretchFilter),
      OuterColor(other.OuterColor),
      width_(other.width_),
      height_(other.height_),
      pixels_(std::move(other.pixels_)) {
  // The source is left a valid empty bitmap: a moved-from vector is only in an unspecified state,
  // so it is cleared to match the zeroed sizes.
  other.width_ = other.height_ = 0;
  other.pixels_.clear();
}

TBitmap32& TBitmap32::operator=(TBitmap32&& other) noexcept {
  if (this != &other) {
    DrawMode = other.DrawMode;
    MasterAlpha = other.MasterAlpha;
    StretchFilter = other.StretchFilter;
    OuterColor = other.OuterColor;
    width_ = other.width_;
    height_ = other.height_;
    pixels_ = std::move(other.pixels_);
    other.width_ = other.height_ = 0;
    other.pixels_.clear();
  }
  return *this;
}

// Example: (-3, 10) gives 0 x 0 and 0 pixels, (4, 0) also 0 x 0, and (4, 3) gives 4 x 3 and 12.
// The product is taken in size_t so that large sides do not overflow int.
size_t TBitmap32::TakeSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == 0 || height == 0) width = height = 0;
  width_ = width;
  height_ = height;
  return size_t(width) * size_t(height);
}

void TBitmap32::SetSize(int width, int height, TColor32 fill) {
  pixels_.assign(TakeSize(width, height), fill);
}

void TBitmap32::SetSizeForOverwrite(int width, int height) {
  const size_t count = TakeSize(width, height);
  // A bitmap of another size holds nothing worth moving into the new one.
  if (pixels_.size() != count) pixels_.clear();
  // resize with no value goes through the allocator's one-argument construct, which
  // default-initializes, so new pixels stay unwritten; at an unchanged size the old pixels simply
  // remain.
  pixels_.resize(count);
}

void TBitmap32::Clear(TColor32 color) { std::fill(pixels_.begin(), pixels_.end(), color); }

void TBitmap32::SetAlpha(uint8_t alpha) {
  const TColor32 a = TColor32(alpha) << 24;
  for (auto& p : pixels_) p = (p & 0x00FFFFFF) | a;
}

TColor32 TBitmap32::PixelS(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return OuterColor;
  return Pixel(x, y);
}

void TBitmap32::SetPixelS(int x, int y, TColor32 c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  SetPixel(x, y, c);
}

// No Changed() here: the line drawers blend many pixels this way and notify once after the whole
// line.
void TBitmap32::BlendPixelS(int x, int y, TColor32 c, unsigned masterAlpha) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  TColor32& d = pixels_[size_t(y) * size_t(width_) + size_t(x)];
  d = BlendPixel(d, c, masterAlpha);
}

void TBitmap32::DrawTo(TBitmap32& dst, int x, int y) const {
  // Example: this 10 x 10 bitmap at (-3, 2) on an 8 x 8 dst gives target {0, 2, 7, 8}, each row
  // taking 7 pixels from source column 3 onward. Opaque mode copies alpha too; blending uses
  // MasterAlpha.
  const TRect target = IntersectRect(TRect{x, y, x + width_, y + height_}, dst.BoundsRect());
  if (target.IsEmpty()) return;
  const bool opaque = DrawMode == TDrawMode::dmOpaque;
  for (int ty = target.top; ty < target.bottom; ++ty) {
    const TColor32* s = ScanLine(ty - y) + (target.left - x);
    TColor32* d = dst.ScanLine(ty) + target.left;
    const int n = target.Width();
    if (opaque) {
      std::memcpy(d, s, size_t(n) * sizeof(TColor32));
    } else {
      for (int i = 0; i < n; ++i) d[i] = BlendPixel(d[i], s[i], MasterAlpha);
    }
  }
  dst.Changed();
}

void TBitmap32::DrawTo(TBitmap32& dst, const TRect& dstRect) const {
  DrawTo(dst, dstRect, BoundsRect());
}

namespace {

// Rounded bilinear mix per channel, with weights in 256ths. Example: a = 0, b = 255, wx = 128, wy
// = 0 gives top = 32640 and v = (32640 * 256 + 32768) >> 16 = 128.
inline TColor32 Lerp4(TColor32 c00, TColor32 c10, TColor32 c01, TColor32 c11, unsigned wx,
                      unsigned wy) {
  // wx, wy in 0..256: weight of the right column and of the lower row.
#if defined(__SSE2__)
  // The four channels at once in single floats, which hold every product and sum below
  // (all under 2^24) exactly: the same result as the integer steps after the #else.
  const __m128i zero = _mm_setzero_si128();
  auto channels = [&](TColor32 c) {
    return _mm_cvtepi32_ps(
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(c)), zero), zero));
  };
  const __m128 left = _mm_set1_ps(float(256 - wx)), right = _mm_set1_ps(float(wx));
  const __m128 top = _mm_add_ps(_mm_mul_ps(channels(c00), left), _mm_mul_ps(channels(c10), right));
  const __m128 bottom =
      _mm_add_ps(_mm_mul_ps(channels(c01), left), _mm_mul_ps(channels(c11), right));
  const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(top, _mm_set1_ps(float(256 - wy))),
                                           _mm_mul_ps(bottom, _mm_set1_ps(float(wy)))),
                                _mm_set1_ps(32768.0f));
  // Scaling by 1/65536 is exact, and truncating a non-negative value equals the >> 16 of the
  // integer form.
  const __m128i v = _mm_cvttps_epi32(_mm_mul_ps(sum, _mm_set1_ps(1.0f / 65536.0f)));
  // The values are at most 255, so neither pack saturates; the lane order keeps each channel in
  // its byte.
  return TColor32(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, zero), zero)));
#else
  TColor32 out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const unsigned a = (c00 >> shift) & 0xFF, b = (c10 >> shift) & 0xFF;
    const unsigned c = (c01 >> shift) & 0xFF, d = (c11 >> shift) & 0xFF;
    const unsigned top = a * (256 - wx) + b * wx;
    const unsigned bottom = c * (256 - wx) + d * wx;
    const unsigned v = (top * (256 - wy) + bottom * wy + 32768) >> 16;
    out |= TColor32(v) << shift;
  }
  return out;
#endif
}

}  // namespace

void TBitmap32::DrawTo(TBitmap32& dst, const TRect& dstRect, const TRect& srcRectIn) const {
  const TRect srcRect = IntersectRect(srcRectIn, BoundsRect());
  if (srcRect.IsEmpty() || dstRect.IsEmpty()) return;
  const TRect clip = IntersectRect(dstRect, dst.BoundsRect());
  if (clip.IsEmpty()) return;
  const int dw = dstRect.Width(), dh = dstRect.Height();
  const int sw = srcRect.Width(), sh = srcRect.Height();
  // Only an equal-size draw of the whole bitmap takes the offset path. An equal-size part falls
  // through, and there both filters copy 1:1: nearest maps dx to dx, and bilinear gets weight 0.
  if (dw == sw && dh == sh) {
    // Unscaled: a plain offset draw of the source part.
    if (srcRect == BoundsRect()) {
      DrawTo(dst, dstRect.left, dstRect.top);
      return;
    }
  }
  const bool opaque = DrawMode == TDrawMode::dmOpaque;
  const int n = clip.Width();
  std::vector<int> xs(size_t(n) * 2);
  if (StretchFilter == TStretchFilter::sfNearest) {
    for (int i = 0; i < n; ++i) {
      // Floor mapping in 64 bits so that dx * sw cannot overflow. Example: dw = 4, sw = 2 maps dx
      // 0..3 to source columns 0, 0, 1, 1. Sampling is relative to dstRect, not clip, so clipping
      // never shifts it.
      const int64_t dx = clip.left + i - dstRect.left;
      xs[size_t(i)] = srcRect.left + int((dx * sw) / dw);
    }
    for (int ty = clip.top; ty < clip.bottom; ++ty) {
      const int64_t dy = ty - dstRect.top;
      const TColor32* s = ScanLine(srcRect.top + int((dy * sh) / dh));
      TColor32* d = dst.ScanLine(ty) + clip.left;
      if (opaque) {
        for (int i = 0; i < n; ++i) d[i] = s[xs[size_t(i)]];
      } else {
        for (int i = 0; i < n; ++i) d[i] = BlendPixel(d[i], s[xs[size_t(i)]], MasterAlpha);
      }
    }
  } else {
    // Bilinear: pixel centres map onto pixel centres; samples at the edges are clamped.
    auto coord = [](int dpos, int dsize, int ssize, int& i0, int& i1, unsigned& w) {
      // Example with ssize 2, dsize 4: dpos 0 gives f = -0.25, clamped to 0, weight 0; dpos 1
      // gives 0.25, so i0 0, i1 1, w 64; dpos 3 gives 1.25, clamped to 1, and i1 is also 1. w may
      // round up to 256, which Lerp4 accepts.
      double f = (dpos + 0.5) * double(ssize) / double(dsize) - 0.5;
      if (f < 0) f = 0;
      const double maxf = ssize - 1;
      if (f > maxf) f = maxf;
      i0 = int(f);
      i1 = std::min(i0 + 1, ssize - 1);
      w = unsigned(std::lround((f - i0) * 256.0));
    };
    std::vector<unsigned> wxs(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      int a, b;
      unsigned w;
      coord(clip.left + i - dstRect.left, dw, sw, a, b, w);
      xs[size_t(2 * i)] = srcRect.left + a;
      xs[size_t(2 * i + 1)] = srcRect.left + b;
      wxs[size_t(i)] = w;
    }
    for (int ty = clip.top; ty < clip.bottom; ++ty) {
      int y0, y1;
      unsigned wy;
      coord(ty - dstRect.top, dh, sh, y0, y1, wy);
      const TColor32* r0 = ScanLine(srcRect.top + y0);
      const TColor32* r1 = ScanLine(srcRect.top + y1);
      TColor32* d = dst.ScanLine(ty) + clip.left;
      for (int i = 0; i < n; ++i) {
        const int x0 = xs[size_t(2 * i)], x1 = xs[size_t(2 * i + 1)];
        const TColor32 c = Lerp4(r0[x0], r0[x1], r1[x0], r1[x1], wxs[size_t(i)], wy);
        d[i] = opaque ? c : BlendPixel(d[i], c, MasterAlpha);
      }
    }
  }
  dst.Changed();
}

QImage TBitmap32::ToQImageShared() const {
  if (Empty()) return QImage();
  return QImage(reinterpret_cast<const uchar*>(pixels_.data()), width_, height_,
                width_ * int(sizeof(TColor32)), QImage::Format_ARGB32);
}

QImage TBitmap32::ToQImage() const { return ToQImageShared().copy(); }

void TBitmap32::FromQImage(const QImage& image) {
  if (image.isNull()) {
    SetSize(0, 0);
    Changed();
    return;
  }
  const QImage img = image.format() == QImage::Format_ARGB32
                         ? image
                         : image.convertToFormat(QImage::Format_ARGB32);
  SetSize(img.width(), img.height());
  // Copied line by line because a QImage's bytesPerLine may exceed width * 4.
  for (int y = 0; y < height_; ++y)
    std::memcpy(ScanLine(y), img.constScanLine(y), size_t(width_) * sizeof(TColor32));
  Changed();
}

}  // namespace vel
