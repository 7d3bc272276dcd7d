/*
 * Checks the album's picture placement helpers against traced numbers: fit, cover and centre
 * rectangles, automatic item placement in a page grid and its text form, drawing a picture into a
 * target by alignment mode, and shrinking bitmaps within limits. Rounding is pinned case by case:
 * ties to even in FitRect, halves dropped toward zero when centring. Numbered makes pictures whose
 * pixels decode back to their source coordinates, so the tiling, cropping and shrinking checks can
 * name exactly which source pixel landed where.
 */
#include "album/placement.h"

#include <gtest/gtest.h>

using namespace vel;

namespace {

// A picture whose every pixel tells where it came from.
TBitmap32 Numbered(int w, int h) {
  TBitmap32 b(w, h);
  // Puts x in bits 12 and up and y in the low 12 bits under opaque alpha, so for sides under 4096
  // the expressions (p >> 12) & 0xFFF and p & 0xFFF recover column and row.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, 0xFF000000u | TColor32(x) << 12 | TColor32(y));
  return b;
}

TEST(Placement, FitCoverCenterRect) {
  // The fitted rectangle is placed at the origin, not at the target's corner: 800 x 600 into 440 x
  // 540 is limited by width, 440 / 800 = 0.55, giving 440 x 330.
  EXPECT_EQ(FitRect(Rect(0, 0, 800, 600), Rect(30, 30, 470, 570)), Rect(0, 0, 440, 330));
  EXPECT_EQ(FitRect(Rect(0, 0, 600, 800), Rect(0, 0, 500, 600)), Rect(0, 0, 450, 600));
  // Small pictures are enlarged too: 50 x 60 grows to the full 500 x 600.
  EXPECT_EQ(FitRect(Rect(0, 0, 50, 60), Rect(0, 0, 500, 600)), Rect(0, 0, 500, 600));
  // 440 / (1000/7) = 3.08 -> 3; a * 600 ties are rounded to even.
  EXPECT_EQ(FitRect(Rect(0, 0, 1000, 7), Rect(0, 0, 440, 540)), Rect(0, 0, 440, 3));
  EXPECT_EQ(FitRect(Rect(0, 0, 1, 4), Rect(0, 0, 500, 10)), Rect(0, 0, 2, 10));   // 2.5 -> 2
  EXPECT_EQ(FitRect(Rect(0, 0, 3, 4), Rect(0, 0, 500, 10)), Rect(0, 0, 8, 10));   // 7.5 -> 8

  // The 300 x 200 result overhangs slightly in both directions instead of being the exact
  // threefold 900 x 600.
  EXPECT_EQ(CoverRect(Rect(0, 0, 300, 200), Rect(0, 0, 500, 600)), Rect(0, 0, 905, 603));
  // Matching aspect ratios land exactly on the target, from below (factor 2) or above (factor
  // 0.5).
  EXPECT_EQ(CoverRect(Rect(0, 0, 250, 300), Rect(0, 0, 500, 600)), Rect(0, 0, 500, 600));
  EXPECT_EQ(CoverRect(Rect(0, 0, 1000, 1200), Rect(0, 0, 500, 600)), Rect(0, 0, 500, 600));
  // Taller than the target: the width is grown until it covers. The summed factor falls
  // just short of 2.50, so 2.51 is the first to cover.
  EXPECT_EQ(CoverRect(Rect(0, 0, 200, 600), Rect(0, 0, 500, 600)), Rect(0, 0, 502, 1506));
  // Degenerate input ends instead of looping: sizeless pictures and slivers.
  EXPECT_EQ(CoverRect(Rect(0, 0, 0, 0), Rect(0, 0, 500, 600)), Rect(0, 0, 500, 600));
  // For the 5000 x 1 sliver only the covering height is checked.
  const TRect sliver = CoverRect(Rect(0, 0, 5000, 1), Rect(0, 0, 500, 600));
  EXPECT_GE(sliver.Height(), 600);
  EXPECT_EQ(CoverRect(Rect(0, 0, 30, 20), Rect(0, 0, 0, 0)), Rect(0, 0, 0, 0));

  // Size is kept and middles aligned: (500 - 905) / 2 = -202.5 and (600 - 603) / 2 = -1.5 become
  // -202 and -1.
  EXPECT_EQ(CenterRect(Rect(0, 0, 905, 603), Rect(0, 0, 500, 600)), Rect(-202, -1, 703, 602));
  // The picture's own offset (7, 7) is ignored and the target's added: 10 + (201 - 100) / 2 = 60,
  // 20 + (101 - 50) / 2 = 45.
  EXPECT_EQ(CenterRect(Rect(7, 7, 107, 57), Rect(10, 20, 211, 121)), Rect(60, 45, 160, 95));
  EXPECT_EQ(CenterRect(Rect(0, 0, 3, 3), Rect(0, 0, 0, 0)), Rect(-1, -1, 2, 2));
}

TEST(Placement, AutoPlaceRect) {
  // Expected values come from fitting the picture into its cell of a 440 x 540 area at (30, 30),
  // centring it there and shrinking it by 10 per side; 800 x 600 fits as 440 x 330 at (30, 135),
  // giving (40, 145, 460, 455). Cells are 220 x 180 for Six, 440 x 270 for Two, 220 x 270 for
  // Four, 220 x 135 for Eight; the index wraps by the layout's count.
  struct Case {
    int i;
    TPageLayout layout;
    int w, h;
    TRect expected;
  } cases[] = {
      {0, TPageLayout::One, 800, 600, Rect(40, 145, 460, 455)},
      {5, TPageLayout::Custom, 800, 600, Rect(40, 145, 460, 455)},
      {0, TPageLayout::Six, 1000, 750, Rect(40, 47, 240, 192)},
      {7, TPageLayout::Six, 220, 180, Rect(260, 40, 460, 200)},   // r = 1: column 1, row 0
      {5, TPageLayout::Six, 220, 180, Rect(260, 400, 460, 560)},  // column 1, row 2
      {1, TPageLayout::Two, 440, 270, Rect(40, 310, 460, 560)},   // below the first
      {3, TPageLayout::Two, 440, 270, Rect(40, 310, 460, 560)},
      {1, TPageLayout::Four, 220, 270, Rect(260, 40, 460, 290)},  // right of the first
      {2, TPageLayout::Four, 220, 270, Rect(40, 310, 240, 560)},
      {7, TPageLayout::Eight, 220, 135, Rect(260, 445, 460, 560)},
      {8, TPageLayout::Eight, 220, 135, Rect(40, 40, 240, 155)},
      {0, TPageLayout::One, 300, 600, Rect(125, 40, 375, 560)},  // fit 270 x 540
  };
  for (const auto& c : cases) {
    const TRect r = AutoPlaceRect(c.i, c.layout, c.w, c.h);
    EXPECT_EQ(r, c.expected) << c.i << " " << int(c.layout) << ": " << r.left << "," << r.top
                             << "," << r.right << "," << r.bottom;
  }
  // A sliver or an empty picture still gets a positive size.
  const TRect thin = AutoPlaceRect(0, TPageLayout::Eight, 1, 1000);
  EXPECT_GE(thin.Width(), 1);
  const TRect empty = AutoPlaceRect(0, TPageLayout::One, 0, 0);
  // With no size the whole area is used, less 10 per side.
  EXPECT_EQ(empty, Rect(40, 40, 460, 560));
}

TEST(Placement, AutoPlacementString) {
  // The text starts with centre and size: (40 + 460) / 2 = 250, (145 + 455) / 2 = 300, then 420
  // and 310, before trailing fields equal in both cases.
  EXPECT_EQ(AutoPlacementString(AutoPlaceRect(0, TPageLayout::One, 800, 600)),
            "250^**^300,420,310,TRUE,0,255,,TRUE,FALSE,0,");
  // The centre y (47 + 192) / 2 = 119.5 is written as 119.
  EXPECT_EQ(AutoPlacementString(Rect(40, 47, 240, 192)),
            "140^**^119,200,145,TRUE,0,255,,TRUE,FALSE,0,");
}

TEST(Placement, PlacePictureEmptyFillsWithColour) {
  // For each of the first four alignment values, an empty picture must turn every pre-filled pixel
  // into the fill colour.
  for (int p = 0; p < 4; ++p) {
    TBitmap32 target(7, 5, 0x11111111);
    PlacePicture(target, TBitmap32(), TPictureAlign(p), 0xFF336699);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) ASSERT_EQ(target.Pixel(x, y), 0xFF336699u) << p;
  }
}

TEST(Placement, PlacePictureTile) {
  const TBitmap32 pic = Numbered(200, 200);
  TBitmap32 target(500, 600, 0x11111111);
  PlacePicture(target, pic, TPictureAlign::Tile, 0xFFFF0000);
  // Strides 7 and 9 sample many offsets within the 200-pixel tiles without checking all 300000
  // pixels.
  for (int y = 0; y < 600; y += 7)
    for (int x = 0; x < 500; x += 9)
      ASSERT_EQ(target.Pixel(x, y), pic.Pixel(x % 200, y % 200)) << x << "," << y;
  // The last tile is cut off: (499, 599) comes from (99, 199).
  EXPECT_EQ(target.Pixel(499, 599), pic.Pixel(99, 199));
}

TEST(Placement, PlacePictureCenter) {
  // Larger than the target: cut on all sides.
  const TBitmap32 big = Numbered(600, 700);
  TBitmap32 target(500, 600);
  PlacePicture(target, big, TPictureAlign::Center, 0xFFFF0000);
  // 600 x 700 centred on 500 x 600 starts 50 columns and 50 rows in.
  EXPECT_EQ(target.Pixel(0, 0), big.Pixel(50, 50));
  EXPECT_EQ(target.Pixel(499, 599), big.Pixel(549, 649));

  // Smaller: colour around, pixels copied unblended (alpha kept) whatever the picture's
  // own draw settings.
  TBitmap32 small(3, 2, 0x40ABCDEF);
  small.DrawMode = TDrawMode::dmBlend;
  small.MasterAlpha = 100;
  TBitmap32 t2(8, 6, 0xFF000000);
  PlacePicture(t2, small, TPictureAlign::Center, 0xFF00FF00);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      // A 3 x 2 picture in 8 x 6 starts at ((8 - 3) / 2, (6 - 2) / 2) = (2, 2), the 2.5 cut to 2.
      const bool inside = x >= 2 && x < 5 && y >= 2 && y < 4;
      EXPECT_EQ(t2.Pixel(x, y), inside ? 0x40ABCDEFu : 0xFF00FF00u) << x << "," << y;
    }
}

TEST(Placement, PlacePictureNotifiesOnce) {
  TBitmap32 target(50, 40);
  int changes = 0;
  target.OnChange = [&] { ++changes; };
  // Tiling a 1 x 1 picture over 50 x 40 writes 2000 pixels, yet the handler must fire once.
  PlacePicture(target, TBitmap32(1, 1, 0xFF010203), TPictureAlign::Tile, 0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(target.Pixel(49, 39), 0xFF010203u);
  ShrinkToFit(target, 10, 10);
  EXPECT_EQ(changes, 2);
  ASSERT_TRUE(target.OnChange);  // the owner's notification stays
}

TEST(Placement, PlacePictureStretchAndBestFitCoverTarget) {
  // A uniform picture makes any sampling give the same colour, so this only checks that both modes
  // reach every pixel.
  for (TPictureAlign p : {TPictureAlign::Stretch, TPictureAlign::BestFit}) {
    TBitmap32 pic(30, 20, 0x80204060);
    TBitmap32 target(50, 60, 0x11111111);
    PlacePicture(target, pic, p, 0xFFFF0000);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 50; ++x) ASSERT_EQ(target.Pixel(x, y), 0x80204060u) << x << "," << y;
  }
  // BestFit keeps the aspect ratio: a 300 x 200 picture split into left red and right blue
  // halves overhangs a 500 x 600 target, its middle at x = 250.
  TBitmap32 halves(300, 200, 0xFFFF0000);
  for (int y = 0; y < 200; ++y)
    for (int x = 150; x < 300; ++x) halves.SetPixel(x, y, 0xFF0000FF);
  TBitmap32 target(500, 600);
  // Covering needs a factor of 3, so the picture overhangs about 200 per side with its seam near x
  // = 250; x = 240 and 262 stay clear of how seam pixels are sampled.
  PlacePicture(target, halves, TPictureAlign::BestFit, 0);
  EXPECT_EQ(target.Pixel(0, 300), 0xFFFF0000u);
  EXPECT_EQ(target.Pixel(240, 0), 0xFFFF0000u);
  EXPECT_EQ(target.Pixel(262, 599), 0xFF0000FFu);
  EXPECT_EQ(target.Pixel(499, 300), 0xFF0000FFu);
}

TEST(Placement, ShrinkToFit) {
  struct Case {
    // Fields are source size, limits and expected size. Only shrinking happens, aspect kept: 600 x
    // 1200 gives 300 x 600; 801 x 10 gives 10 * 800 / 801 = 9.99, cut to 9; a zero or negative
    // limit changes nothing.
    int w, h, maxW, maxH, ew, eh;
  } cases[] = {
      {1000, 750, 800, 600, 800, 600}, {640, 480, 800, 600, 640, 480},
      {600, 1200, 800, 600, 300, 600}, {1600, 600, 800, 600, 800, 300},
      {801, 10, 800, 600, 800, 9},     {5000, 1, 800, 600, 800, 1},  // kept non-empty
      {1000, 750, 0, 600, 1000, 750},  {1000, 750, 800, -1, 1000, 750},
  };
  for (const auto& c : cases) {
    TBitmap32 b(c.w, c.h, 0x20FFFFFF);
    ShrinkToFit(b, c.maxW, c.maxH);
    EXPECT_EQ(b.Width(), c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(b.Height(), c.eh) << c.w << "x" << c.h;
  }
  // Shrinking drops rows and columns and makes the result opaque.
  TBitmap32 b = Numbered(40, 20);
  b.SetAlpha(0);
  // 40 x 20 into 20 x 20 halves both sides; alpha 0 beforehand shows the shrink makes the result
  // opaque.
  ShrinkToFit(b, 20, 20);
  ASSERT_EQ(b.Width(), 20);
  ASSERT_EQ(b.Height(), 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      const TColor32 p = b.Pixel(x, y);
      EXPECT_EQ(AlphaOf(p), 255);
      const int sx = int((p >> 12) & 0xFFF), sy = int(p & 0xFFF);
      // Each output pixel must decode to one of the two source columns and rows it stands for.
      EXPECT_TRUE(sx == 2 * x || sx == 2 * x + 1) << x;
      EXPECT_TRUE(sy == 2 * y || sy == 2 * y + 1) << y;
    }
}

TEST(Placement, ShrinkCopy24) {
  TBitmap32 pic(100, 50, 0x10203040);
  TBitmap32 copy(3, 3, 0xFFFFFFFF);
  ShrinkCopy24(pic, copy, 0, 40);
  EXPECT_EQ(copy.Width(), 3);  // untouched
  // 100 x 50 within 40 x 40 becomes 40 x 20 with alpha forced to 0xFF; the source keeps its size
  // and alpha.
  ShrinkCopy24(pic, copy, 40, 40);
  EXPECT_EQ(copy.Width(), 40);
  EXPECT_EQ(copy.Height(), 20);
  EXPECT_EQ(copy.Pixel(10, 10), 0xFF203040u);
  EXPECT_EQ(pic.Width(), 100);
  EXPECT_EQ(pic.Pixel(0, 0), 0x10203040u);
  ShrinkCopy24(pic, copy, 400, 400);  // fits: an opaque copy of the same size
  EXPECT_EQ(copy.Width(), 100);
  EXPECT_EQ(copy.Pixel(99, 49), 0xFF203040u);
}

}  // namespace
