/*
 * Checks the 32-bit bitmap: the per-channel blend rule, sizing and bounds-checked pixel access,
 * drawing at an offset or into a stretched rectangle with clipping, the nearest and bilinear
 * filters, and conversion to and from QImage. Expected colours are worked out by hand from the
 * blend rule and the filter weights. Each test builds its own bitmaps, sets the properties it
 * needs (DrawMode, MasterAlpha, StretchFilter, OuterColor) and then calls DrawTo.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "gfx/bitmap32.h"

using namespace vel;

TEST(BlendPixel, FollowsTheRuleChannelByChannel) {
  // Each case gives destination, source, master alpha and the exact blended result; channels move
  // by whole steps, truncated as the worked numbers show.
  struct Case {
    TColor32 d, s;
    unsigned master;
    TColor32 expected;
  };
  const Case cases[] = {
      // a = 255 * 255 / 256 = 254; channel 0 -> 255: 0 + 255 * 254 / 256 = 253
      {0x00000000, 0xFFFFFFFF, 255, 0xFDFDFDFD},
      // alpha 0 in the source leaves the destination alone
      {0x12345678, 0x00FFFFFF, 255, 0x12345678},
      // master alpha 0 leaves the destination alone
      {0x12345678, 0xFFFFFFFF, 0, 0x12345678},
      // a = 128 * 200 / 256 = 100; colour 200 -> 100: 200 - 10000 / 256 = 161 (truncated);
      // alpha 200 -> 128: 200 - 7200 / 256 = 172
      {0xC8C8C8C8, 0x80646464, 200, 0xACA1A1A1},
      // a = 1 * 255 / 256 = 0: stays
      {0xFF000000, 0x01FFFFFF, 255, 0xFF000000},
  };
  // The hex output names the failing case, since all cases share one loop.
  for (const auto& c : cases)
    EXPECT_EQ(BlendPixel(c.d, c.s, c.master), c.expected) << std::hex << c.d << " " << c.s;
}

TEST(TBitmap32, SizeClearAndCheckedAccess) {
  TBitmap32 b(3, 2, 0xFF102030);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Pixel(2, 1), 0xFF102030u);
  // PixelS returns OuterColor for any coordinate outside the bitmap instead of reading memory.
  b.OuterColor = 0x11223344;
  EXPECT_EQ(b.PixelS(-1, 0), 0x11223344u);
  // SetPixelS drops writes outside the bitmap, so the later size checks still hold.
  b.SetPixelS(5, 5, 0);  // ignored
  // A negative width makes the bitmap empty and also zeroes the height, although 7 was asked for.
  b.SetSize(-4, 7);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Height(), 0);
}

TEST(TBitmap32, DrawAtOffsetClipsOnEverySide) {
  TBitmap32 src(4, 4, 0xFFFF0000);
  TBitmap32 dst(5, 5, 0xFF000000);
  // The source lands at x -2..1 and y 3..6; only source columns 2..3 and rows 0..1 fall inside,
  // giving a 2 x 2 block at x 0..1, y 3..4.
  src.DrawTo(dst, -2, 3);
  int red = 0;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) red += dst.Pixel(x, y) == 0xFFFF0000;
  // Without DrawMode set the red arrives exactly as 0xFFFF0000, whereas a blend at master 255
  // would leave 253 in the red channel.
  EXPECT_EQ(red, 2 * 2);
  EXPECT_EQ(dst.Pixel(1, 4), 0xFFFF0000u);
  EXPECT_EQ(dst.Pixel(2, 4), 0xFF000000u);
}

TEST(TBitmap32, BlendModeUsesMasterAlpha) {
  TBitmap32 src(1, 1, 0xFFFFFFFF);
  src.DrawMode = TDrawMode::dmBlend;
  src.MasterAlpha = 128;
  TBitmap32 dst(1, 1, 0xFF000000);
  src.DrawTo(dst, 0, 0);
  // a = 255 * 128 / 256 = 127; colour 0 + 255 * 127 / 256 = 126; alpha 255 stays 255
  EXPECT_EQ(dst.Pixel(0, 0), 0xFF7E7E7Eu);
}

TEST(TBitmap32, NearestStretchPartlyOutsideTarget) {
  // 2 x 2 checker stretched to 4 x 4 at (-2, -2): only its lower right quarter shows.
  TBitmap32 src(2, 2);
  src.SetPixel(0, 0, 1);
  src.SetPixel(1, 0, 2);
  src.SetPixel(0, 1, 3);
  src.SetPixel(1, 1, 4);
  TBitmap32 dst(3, 3, 9);
  // Rect takes left, top, right, bottom: a 4 x 4 area, so each source pixel becomes a 2 x 2 block
  // and target (0, 0) and (1, 1) both fall in the block of source (1, 1); target (2, 2) lies
  // beyond the right edge 2 and keeps 9.
  src.DrawTo(dst, Rect(-2, -2, 2, 2));
  EXPECT_EQ(dst.Pixel(0, 0), 4u);
  EXPECT_EQ(dst.Pixel(1, 1), 4u);
  EXPECT_EQ(dst.Pixel(2, 2), 9u);
}

TEST(TBitmap32, BilinearStretchInterpolatesBetweenCentres) {
  TBitmap32 src(2, 1);
  src.SetPixel(0, 0, 0xFF000000);
  src.SetPixel(1, 0, 0xFFFFFFFF);
  src.StretchFilter = TStretchFilter::sfLinear;
  TBitmap32 dst(4, 1);
  src.DrawTo(dst, Rect(0, 0, 4, 1));
  // Destination centres map to source x = -0.25 (clamped), 0.25, 0.75, 1.25 (clamped).
  EXPECT_EQ(dst.Pixel(0, 0), 0xFF000000u);
  // Source x 0.25 weights white by 64/256, so 255 becomes 0x40; 0.75 gives 191, that is 0xBF.
  EXPECT_EQ(dst.Pixel(1, 0), 0xFF404040u);
  EXPECT_EQ(dst.Pixel(2, 0), 0xFFBFBFBFu);
  EXPECT_EQ(dst.Pixel(3, 0), 0xFFFFFFFFu);
}

// The weights of every destination pixel, worked out in full precision and rounded as the
// interpolation must: a faster routine has to give exactly these values.
TEST(TBitmap32, BilinearStretchRoundsEveryChannelExactly) {
  TBitmap32 src(7, 5);
  unsigned state = 12345;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      // A linear congruential step fills every channel, alpha included, with spread-out values.
      state = state * 1664525u + 1013904223u;
      src.SetPixel(x, y, state);
    }
  src.StretchFilter = TStretchFilter::sfLinear;
  // Opaque mode stores the interpolated value as is, so no blending step hides a rounding
  // difference.
  src.DrawMode = TDrawMode::dmOpaque;
  auto weight = [](int d, int dsize, int ssize, int& i0, int& i1) {
    // Destination pixel centres map to source pixel centres and are clamped to the picture: for d
    // = 0, dsize 13, ssize 7 the raw value 0.5 * 7 / 13 - 0.5 = -0.23 clamps to 0, weight 0.
    double f = std::clamp((d + 0.5) * ssize / dsize - 0.5, 0.0, double(ssize - 1));
    i0 = int(f);
    // The last column pairs with itself, so a clamped coordinate never reads past the edge.
    i1 = std::min(i0 + 1, ssize - 1);
    return unsigned(std::lround((f - i0) * 256.0));
  };
  // The sizes cover enlarging, shrinking, the same size and enlarging one axis while shrinking the
  // other.
  for (const auto& [w, h] : {std::pair{13, 11}, {3, 2}, {7, 5}, {20, 3}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    TBitmap32 dst(w, h);
    src.DrawTo(dst, Rect(0, 0, w, h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int x0, x1, y0, y1;
        const unsigned wx = weight(x, w, 7, x0, x1), wy = weight(y, h, 5, y0, y1);
        TColor32 expected = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          auto c = [&](int sx, int sy) { return (src.Pixel(sx, sy) >> shift) & 0xFF; };
          const unsigned top = c(x0, y0) * (256 - wx) + c(x1, y0) * wx;
          const unsigned bottom = c(x0, y1) * (256 - wx) + c(x1, y1) * wx;
          // Two weights of at most 256 scale the sum by 65536; adding 32768 before the shift by 16
          // rounds to nearest.
          expected |= TColor32((top * (256 - wy) + bottom * wy + 32768) >> 16) << shift;
        }
        ASSERT_EQ(dst.Pixel(x, y), expected) << x << ", " << y;
      }
  }
}

TEST(TBitmap32, QImageRoundTripKeepsChannels) {
  TBitmap32 b(2, 1);
  b.SetPixel(0, 0, 0x80102030);
  b.SetPixel(1, 0, 0xFFA0B0C0);
  QImage img = b.ToQImage();
  // The alpha of 0x80 comes back unchanged, so the colour channels are not premultiplied in the
  // QImage.
  EXPECT_EQ(img.pixel(0, 0), 0x80102030u);
  TBitmap32 c;
  c.FromQImage(img);
  EXPECT_EQ(c.Pixel(1, 0), 0xFFA0B0C0u);
}
