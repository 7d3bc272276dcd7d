#pragma once
// TBitmap32: the 32-bit picture every picture, layer and page is kept in. Pixels are
// uint32_t with A R G B from the most to the least significant byte, the memory layout of
// QImage::Format_ARGB32, so a bitmap can be shown without conversion.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QImage>

#include "gfx/types.h"

namespace vel {

enum class TDrawMode { dmOpaque, dmBlend };

// Leaves new pixels as they come from the allocator: a bitmap about to be written all over
// does not pay for clearing first.
template <class T>
struct TUninitializedAllocator : std::allocator<T> {
  using std::allocator<T>::allocator;
  template <class U>
  struct rebind {
    using other = TUninitializedAllocator<U>;
  };
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
enum class TStretchFilter { sfNearest, sfLinear };

// The blend rule of the whole program: a := S.alpha * masterAlpha / 256; when a is 0 the
// destination stays, otherwise every channel (alpha included) becomes D + (S - D) * a / 256.
inline TColor32 BlendPixel(TColor32 d, TColor32 s, unsigned masterAlpha) {
  const int a = int(AlphaOf(s) * masterAlpha / 256);
  if (a == 0) return d;
  TColor32 out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int dc = int((d >> shift) & 0xFF), sc = int((s >> shift) & 0xFF);
    out |= TColor32(dc + (sc - dc) * a / 256) << shift;
  }
  return out;
}

class TBitmap32 {
 public:
  TBitmap32() = default;
  TBitmap32(int width, int height, TColor32 fill = 0);
  TBitmap32(const TBitmap32& other);
  TBitmap32& operator=(const TBitmap32& other);
  TBitmap32(TBitmap32&& other) noexcept;
  TBitmap32& operator=(TBitmap32&& other) noexcept;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  TRect BoundsRect() const { return TRect{0, 0, width_, height_}; }

  // New size; every pixel becomes fill. A negative size counts as 0.
  void SetSize(int width, int height, TColor32 fill = 0);
  // New size with the pixels left undefined, for a caller that writes every one of them
  // before anything reads them.
  void SetSizeForOverwrite(int width, int height);
  // Takes over another bitmap's pixels and properties (the Assign of the toolkit).
  void Assign(const TBitmap32& other) { *this = other; }
  // Takes other's size and pixels; the drawing properties stay as they are.
  void CopyPixelsOf(const TBitmap32& other);
  // Exchanges size and pixels with other; the drawing properties stay with each bitmap.
  void SwapPixels(TBitmap32& other) noexcept {
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    pixels_.swap(other.pixels_);
  }
  void Clear(TColor32 color);
  void Clear() { Clear(0); }
  // Sets the alpha byte of every pixel, colour kept.
  void SetAlpha(uint8_t alpha);

  TColor32* Bits() { return pixels_.data(); }
  const TColor32* Bits() const { return pixels_.data(); }
  TColor32* ScanLine(int y) { return pixels_.data() + size_t(y) * size_t(width_); }
  const TColor32* ScanLine(int y) const { return pixels_.data() + size_t(y) * size_t(width_); }

  TColor32 Pixel(int x, int y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }
  void SetPixel(int x, int y, TColor32 c) { pixels_[size_t(y) * size_t(width_) + size_t(x)] = c; }
  // Checked forms: outside the bitmap, PixelS gives OuterColor and SetPixelS does nothing.
  TColor32 PixelS(int x, int y) const;
  void SetPixelS(int x, int y, TColor32 c);
  // Blends c onto the pixel by the blend rule (master alpha 255 unless given); checked.
  void BlendPixelS(int x, int y, TColor32 c, unsigned masterAlpha = 255);

  TDrawMode DrawMode = TDrawMode::dmOpaque;
  unsigned MasterAlpha = 255;
  TStretchFilter StretchFilter = TStretchFilter::sfNearest;
  TColor32 OuterColor = 0;
  std::function<void()> OnChange;
  void Changed() {
    if (OnChange) OnChange();
  }

  // Draws this bitmap onto dst with its top left at (x, y), clipped, by this bitmap's
  // DrawMode and MasterAlpha.
  void DrawTo(TBitmap32& dst, int x, int y) const;
  // Draws the whole of this bitmap stretched into dstRect of dst (clipped; the rectangle
  // may lie partly outside dst) by this bitmap's StretchFilter, DrawMode and MasterAlpha.
  void DrawTo(TBitmap32& dst, const TRect& dstRect) const;
  // Draws the part srcRect of this bitmap stretched into dstRect.
  void DrawTo(TBitmap32& dst, const TRect& dstRect, const TRect& srcRect) const;

  // A QImage that shares this bitmap's pixels (valid while the bitmap lives unchanged).
  QImage ToQImageShared() const;
  // A deep copy as a QImage of Format_ARGB32.
  QImage ToQImage() const;
  // Converts any QImage into this bitmap (pixels as ARGB32, not premultiplied).
  void FromQImage(const QImage& image);

 private:
  // Sets the size (a negative side counts as 0, an empty side empties both); the number of
  // pixels.
  size_t TakeSize(int width, int height);
  int width_ = 0, height_ = 0;
  std::vector<TColor32, TUninitializedAllocator<TColor32>> pixels_;
};

}  // namespace vel
