#pragma once
// Pictures for the web album's tests.
#include "gfx/bitmap32.h"

namespace vel::test {

// A photo of w x h whose colours run in both directions (seed shifts them), so that a
// shift, a turn or a mirror changes it.
TBitmap32 GradientPhoto(int w, int h, int seed);

}  // namespace vel::test
