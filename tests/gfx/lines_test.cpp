#include <gtest/gtest.h>

#include <cstdlib>

#include "gfx/lines.h"

using namespace vel;

TEST(LineFS, OnePixelWideAndSplitBetweenRowsOffTheGrid) {
  TBitmap32 b(10, 5, 0xFF000000);
  LineFS(b, 1, 1, 8, 1, 0xFFFFFFFF);
  for (int x = 0; x < 10; ++x) {
    const bool on = x >= 1 && x < 8;  // the end point is not drawn
    EXPECT_EQ(b.Pixel(x, 1), on ? BlendPixel(0xFF000000, 0xFFFFFFFF, 255) : 0xFF000000) << x;
    EXPECT_EQ(b.Pixel(x, 0), 0xFF000000u);
    EXPECT_EQ(b.Pixel(x, 2), 0xFF000000u);
  }
  // Halfway between rows 2 and 3: both get part of the colour, nothing else is touched.
  TBitmap32 c(10, 6, 0xFF000000);
  LineFS(c, 0, 2.5, 9, 2.5, 0xFFFFFFFF, true);
  for (int x = 0; x < 10; ++x) {
    EXPECT_GT(RedOf(c.Pixel(x, 2)), 100);
    EXPECT_LT(RedOf(c.Pixel(x, 2)), 160);
    EXPECT_LE(std::abs(RedOf(c.Pixel(x, 2)) - RedOf(c.Pixel(x, 3))), 1);
    EXPECT_EQ(c.Pixel(x, 1), 0xFF000000u);
    EXPECT_EQ(c.Pixel(x, 4), 0xFF000000u);
  }
  // Steep lines step along y; a line far outside draws nothing and does not hang.
  TBitmap32 d(5, 10, 0);
  LineFS(d, 2, 0, 2, 9, 0xFFFF0000, true);
  for (int y = 0; y < 10; ++y) EXPECT_NE(d.Pixel(2, y), 0u) << y;
  LineFS(d, -1e9, -1e9, 1e9, 1e9, 0xFFFF0000);
  LineFS(d, NAN, 0, 1, 1, 0xFFFF0000);
}

TEST(LineFSP, PatternAdvancesOnePerPixelAndRunsOnAcrossLines) {
  TStipple s;
  s.Pattern = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000};
  TBitmap32 b(20, 3, 0xFF808080);
  LineFSP(b, 0, 1, 8, 1, s);    // 8 pixels: entries 0..7
  LineFSP(b, 8, 1, 16, 1, s);   // runs on: entries 8..15
  const TColor32 white = BlendPixel(0xFF808080, 0xFFFFFFFF, 255);
  const TColor32 black = BlendPixel(0xFF808080, 0xFF000000, 255);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(b.Pixel(x, 1), x % 6 < 4 ? white : black) << x;
  EXPECT_EQ(s.Counter, 16u);
}
