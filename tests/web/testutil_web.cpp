/*
 * Builds an opaque test photo whose red follows x, green y and blue x + y, each wrapping at 256,
 * with seed offsetting red and green.
 */
#include "testutil_web.h"

namespace vel::test {

TBitmap32 GradientPhoto(int w, int h, int seed) {
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, 0xFF000000u | TColor32((x * 3 + seed * 40) & 255) << 16 |
                           TColor32((y * 2 + seed * 10) & 255) << 8 | TColor32((x + y) & 255));
  return b;
}

}  // namespace vel::test
