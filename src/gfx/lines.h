#pragma once
// One-pixel antialiased lines between float points (Wu's method: two pixels across the
// line per step along its major axis, weighted by the distance to the ideal line), plain or
// stippled with a colour pattern that advances one entry per step.
#include <vector>

#include "gfx/bitmap32.h"

namespace vel {

struct TStipple {
  std::vector<TColor32> Pattern;
  size_t Counter = 0;  // index of the next entry; runs on from line to line
  TColor32 Next() {
    if (Pattern.empty()) return 0;
    const TColor32 c = Pattern[Counter % Pattern.size()];
    ++Counter;
    return c;
  }
};

// Draws from (x1, y1) to (x2, y2) in `color`, blended by the blend rule (the colour's alpha
// weighted by the pixel's coverage). The end point is drawn only when `drawLast` is set, so
// that joined lines do not blend their shared corners twice.
void LineFS(TBitmap32& dst, double x1, double y1, double x2, double y2, TColor32 color,
            bool drawLast = false);
// The same with the colour of each step taken from `stipple`.
void LineFSP(TBitmap32& dst, double x1, double y1, double x2, double y2, TStipple& stipple,
             bool drawLast = false);

}  // namespace vel
