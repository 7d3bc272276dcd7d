/*
 * Draws one-pixel antialiased lines. WuLine steps one whole pixel at a time along the major axis
 * and splits each step's colour between the two pixels straddling the ideal line. LineFS and
 * LineFSP differ only in where each step's colour comes from, and each notifies dst once after the
 * line.
 */
#include "gfx/lines.h"

#include <algorithm>
#include <cmath>

namespace vel {

namespace {

template <class ColorFn>
void WuLine(TBitmap32& dst, double x1, double y1, double x2, double y2, bool drawLast,
            ColorFn nextColor) {
  if (dst.Empty()) return;
  for (const double v : {x1, y1, x2, y2})
    if (!std::isfinite(v) || std::fabs(v) > 1e7) return;
  const bool steep = std::fabs(y2 - y1) > std::fabs(x2 - x1);
  // Work with a = major axis, b = minor axis.
  const double a1 = steep ? y1 : x1, b1 = steep ? x1 : y1;
  const double a2 = steep ? y2 : x2, b2 = steep ? x2 : y2;
  const int majorSize = steep ? dst.Height() : dst.Width();
  const double grad = a2 == a1 ? 0.0 : (b2 - b1) / (a2 - a1);
  const long as = std::lround(a1), ae = std::lround(a2);
  const long step = ae >= as ? 1 : -1;
  // Example: x1 = 0.4, x2 = 3.6 gives as 0, ae 4 and count 4, so columns 0 to 3, with column 4
  // only under drawLast. With the ends reversed the steps go 4, 3, 2, 1.
  const long count = (ae - as) * step + (drawLast ? 1 : 0);
  for (long i = 0; i < count; ++i) {
    const long a = as + i * step;
    const TColor32 c = nextColor();
    if (a < 0 || a >= majorSize) continue;  // the pattern still advances off the bitmap
    const double b = b1 + grad * (double(a) - a1);
    const double bf = std::floor(b);
    const int bi = int(bf);
    // Example: b = 5.25 gives bi 5, w1 64 and w0 191, which serve as the master alpha of the two
    // blends; a zero weight skips its pixel.
    const unsigned w1 = unsigned(std::lround((b - bf) * 255.0));
    const unsigned w0 = 255 - w1;
    if (steep) {
      if (w0) dst.BlendPixelS(bi, int(a), c, w0);
      if (w1) dst.BlendPixelS(bi + 1, int(a), c, w1);
    } else {
      if (w0) dst.BlendPixelS(int(a), bi, c, w0);
      if (w1) dst.BlendPixelS(int(a), bi + 1, c, w1);
    }
  }
}

}  // namespace

void LineFS(TBitmap32& dst, double x1, double y1, double x2, double y2, TColor32 color,
            bool drawLast) {
  WuLine(dst, x1, y1, x2, y2, drawLast, [color] { return color; });
  dst.Changed();
}

void LineFSP(TBitmap32& dst, double x1, double y1, double x2, double y2, TStipple& stipple,
             bool drawLast) {
  WuLine(dst, x1, y1, x2, y2, drawLast, [&stipple] { return stipple.Next(); });
  dst.Changed();
}

}  // namespace vel
