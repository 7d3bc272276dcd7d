#include <gtest/gtest.h>

#include <cmath>

#include "gfx/affine.h"

using namespace vel;

namespace {

// The layer placement: centre the content, rotate, move to the page position.
TAffineTransformation Placement(int w, int h, double angle, double px, double py) {
  TAffineTransformation t;
  t.Translate(-w / 2.0, -h / 2.0);
  t.Rotate(0, 0, angle);
  t.Translate(px, py);
  t.SrcRect = TRect{0, 0, w, h};
  return t;
}

// Two drawings onto the same page must match pixel for pixel; the number of pixels they
// changed (-1 at the first mismatch, which is reported).
int SameDrawing(const TBitmap32& got, const TBitmap32& want, const TBitmap32& page, int which) {
  int changed = 0;
  for (int i = 0; i < page.Width() * page.Height(); ++i) {
    if (got.Bits()[i] != want.Bits()[i]) {
      ADD_FAILURE() << "case " << which << " at " << i % page.Width() << "," << i / page.Width();
      return -1;
    }
    changed += got.Bits()[i] != page.Bits()[i];
  }
  return changed;
}

}  // namespace

TEST(TAffineTransformation, ComposesInOrderAndRotatesCounterClockwiseOnScreen) {
  const TAffineTransformation t = Placement(200, 100, 90, 250, 300);
  // Content (200, 50), the middle of the right edge, goes up on screen.
  const TFloatPoint p = t.Transform(200, 50);
  EXPECT_NEAR(p.x, 250, 1e-9);
  EXPECT_NEAR(p.y, 200, 1e-9);
  EXPECT_EQ(t.GetTransformedBounds(), (TRect{200, 200, 300, 400}));

  // A small positive angle moves content (1, 0) from the centre towards negative y.
  const TAffineTransformation s = Placement(2, 2, 5, 0, 0);
  EXPECT_LT(s.Transform(2, 1).y, 0.0);

  TAffineTransformation k;
  k.Scale(2, 3);
  k.Translate(10, 20);
  const TFloatPoint q = k.Transform(1, 1);
  EXPECT_DOUBLE_EQ(q.x, 12);
  EXPECT_DOUBLE_EQ(q.y, 23);
  k.Clear();
  EXPECT_DOUBLE_EQ(k.Transform(7, 8).x, 7);

  TAffineTransformation r;
  r.Rotate(10, 10, 180);
  const TFloatPoint c = r.Transform(12, 10);
  EXPECT_NEAR(c.x, 8, 1e-9);
  EXPECT_NEAR(c.y, 10, 1e-9);
}

TEST(TAffineTransformation, ReverseMappingRoundsToWholePixels) {
  const TAffineTransformation t = Placement(200, 100, 90, 250, 300);
  EXPECT_EQ(t.ReverseTransform(TPoint{250, 210}), (TPoint{190, 50}));
  EXPECT_EQ(t.ReverseTransform(TPoint{300, 400}), (TPoint{0, 100}));
  // Odd size: content = page - 247.5; halves round up, unaffected by the matrix's noise.
  const TAffineTransformation odd = Placement(5, 5, 0, 250, 250);
  EXPECT_EQ(odd.ReverseTransform(TPoint{248, 249}), (TPoint{1, 2}));
  const TAffineTransformation odd90 = Placement(5, 5, 90, 250, 250);
  const TPoint back = odd90.ReverseTransform(TPoint{250, 250});
  EXPECT_EQ(back, (TPoint{3, 3}));
  TAffineTransformation degenerate;
  degenerate.Scale(0, 0);
  const TPoint far = degenerate.ReverseTransform(TPoint{1, 1});
  EXPECT_TRUE(std::abs(far.x) > 1000000);
}

TEST(Transform, CopiesUnrotatedContentByTheBlendRule) {
  TBitmap32 src(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) src.SetPixel(x, y, Color32(uint8_t(x * 60), uint8_t(y * 100), 7));
  src.MasterAlpha = 255;
  TBitmap32 dst(10, 10, 0xFF102030);
  TAffineTransformation t;
  t.Translate(3, 5);
  t.SrcRect = src.BoundsRect();
  Transform(dst, src, t);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 3 && x < 7 && y >= 5 && y < 8;
      const TColor32 want = inside ? BlendPixel(0xFF102030, src.Pixel(x - 3, y - 5), 255) : 0xFF102030;
      EXPECT_EQ(dst.Pixel(x, y), want) << x << "," << y;
    }
}

TEST(Transform, QuarterTurnMapsWholePixelsAndHonoursOpacity) {
  // 90 degrees about whole-pixel positions: every dst pixel receives exactly one source
  // pixel, blended with the master alpha.
  TBitmap32 src(6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) src.SetPixel(x, y, Color32(uint8_t(40 * x), uint8_t(60 * y), 200, 0xFF));
  src.MasterAlpha = 128;
  TBitmap32 dst(20, 20, 0xFF000000);
  const TAffineTransformation t = Placement(6, 4, 90, 10, 10);
  Transform(dst, src, t);
  int painted = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const TFloatPoint u = t.ReverseTransformF(x, y);
      const int ux = int(std::lround(u.x)), uy = int(std::lround(u.y));
      const bool inside = ux >= 0 && ux < 6 && uy >= 0 && uy < 4;
      const TColor32 want = inside ? BlendPixel(0xFF000000, src.Pixel(ux, uy), 128) : 0xFF000000;
      EXPECT_EQ(dst.Pixel(x, y), want) << x << "," << y;
      painted += inside;
    }
  EXPECT_EQ(painted, 24);
}

TEST(Transform, InterpolatesBetweenNeighbours) {
  // Half a pixel off: the average of two neighbours (weights 128/256 each).
  TBitmap32 src(2, 1);
  src.SetPixel(0, 0, 0xFF000000);
  src.SetPixel(1, 0, 0xFFC8C8C8);
  TBitmap32 dst(3, 1, 0);
  TAffineTransformation t;
  t.Translate(0.5, 0);
  t.SrcRect = src.BoundsRect();
  Transform(dst, src, t);
  EXPECT_EQ(dst.Pixel(0, 0), 0u);  // maps to -0.5: outside
  EXPECT_EQ(dst.Pixel(1, 0), BlendPixel(0, 0xFF646464, 255));
}

TEST(Transform, HalfPixelOffsetAveragesEveryPixelExactly) {
  // Random colours and alpha over a random page, half a pixel off on both axes: every
  // pixel inside is the average of its four neighbours by the integer steps, blended by
  // the rule (whichever of the faster paths draws it).
  unsigned state = 99;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  TBitmap32 src(9, 6);
  for (int i = 0; i < 9 * 6; ++i) src.Bits()[i] = next();
  src.MasterAlpha = 200;
  TBitmap32 dst(12, 9);
  for (int i = 0; i < 12 * 9; ++i) dst.Bits()[i] = next();
  const TBitmap32 before = dst;
  TAffineTransformation t;
  t.Translate(0.5, 0.5);
  t.SrcRect = src.BoundsRect();
  Transform(dst, src, t);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x) {
      TColor32 want = before.Pixel(x, y);
      if (x >= 1 && x <= 9 && y >= 1 && y <= 6) {
        const int x0 = x - 1, y0 = y - 1, x1 = std::min(x0 + 1, 8), y1 = std::min(y0 + 1, 5);
        TColor32 mean = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          auto c = [&](int ax, int ay) { return (src.Pixel(ax, ay) >> shift) & 0xFF; };
          const unsigned top = (c(x0, y0) * 128 + c(x1, y0) * 128) >> 8;
          const unsigned bottom = (c(x0, y1) * 128 + c(x1, y1) * 128) >> 8;
          mean |= TColor32((top * 128 + bottom * 128) >> 8) << shift;
        }
        want = BlendPixel(want, mean, 200);
      }
      ASSERT_EQ(dst.Pixel(x, y), want) << x << "," << y;
    }
}

TEST(Transform, UnturnedMatricesDrawWhatTheGeneralPathDraws) {
  // Unturned matrices take a faster path; it must give the general path's pixels exactly:
  // near-identity scales as print pages use, shrinking, enlarging, mirrored, clipped, odd
  // widths, a source of one column or row, and several master alphas.
  unsigned state = 7;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  struct Case {
    int sw, sh;
    double sx, sy, px, py;
    unsigned master;
  } const cases[] = {{31, 20, 1.0, 1.0, 3, 4, 255},          {31, 20, 0.99968, 1.00021, 2.37, 5.81, 255},
                     {30, 21, 1.0, 1.0, 2.5, 3.25, 200},      {40, 33, 0.5, 0.45, 1.3, 0.7, 255},
                     {9, 7, 2.3, 3.1, 0.2, 1.9, 128},         {25, 18, -1.0, 1.0, 30.4, 2, 255},
                     {25, 18, 1.0, -1.0, 3, 24.6, 90},        {50, 40, 1.03, 0.97, -9.6, -7.2, 255},
                     {1, 13, 4.0, 1.0, 5.5, 2, 255},          {17, 1, 1.0, 5.0, 1.5, 3.5, 255},
                     {33, 27, 1.0, 1.0, 0, 0, 30}};
  for (const auto& k : cases) {
    TBitmap32 src(k.sw, k.sh);
    for (int i = 0; i < k.sw * k.sh; ++i) {
      src.Bits()[i] = next();
      if (i % 7 == 0) src.Bits()[i] &= 0x00FFFFFF;  // some fully transparent pixels
    }
    src.MasterAlpha = k.master;
    TBitmap32 page(41, 35);
    for (int i = 0; i < 41 * 35; ++i) page.Bits()[i] = next();
    TAffineTransformation t;
    t.Scale(k.sx, k.sy);
    t.Translate(k.px, k.py);
    t.SrcRect = src.BoundsRect();
    TBitmap32 fast = page, general = page;
    Transform(fast, src, t);
    TransformGeneral(general, src, t);
    EXPECT_GT(SameDrawing(fast, general, page, int(&k - cases)), 0) << "case " << (&k - cases);
  }
}

TEST(TransformStretched, DrawsWhatTheMadeContentDraws) {
  // The content a layer renders (its picture stretched by the nearest pixel, the outer ring
  // transparent, the layer's opacity) drawn through its transformation: made and drawn,
  // and drawn straight from the picture, must give the same pixels. Content larger,
  // smaller and as large as the picture, print-like near-identity scales, clipped, turned.
  unsigned state = 11;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  struct Case {
    int pw, ph, cw, ch;
    double angle, sx, sy, px, py;
    unsigned master;
  } const cases[] = {{40, 30, 34, 26, 0, 1.0, 1.0, 20.3, 17.6, 255},
                     {40, 30, 40, 30, 0, 1.0, 1.0, 20, 17, 200},
                     {17, 13, 29, 23, 0, 1.0, 1.0, 19.5, 16.5, 255},
                     {40, 30, 34, 26, 0, 1.0 / 3.125 * 3.1249, 0.99991, 21.2, 18.4, 255},
                     {40, 30, 21, 15, 0, 34 / 21.0, 26 / 15.0, 20.7, 17.1, 128},
                     {40, 30, 34, 26, 0, 1.0, 1.0, -3.4, 30.2, 255},
                     {40, 30, 34, 26, 30, 1.0, 1.0, 20.0, 17.0, 255}};
  for (const auto& k : cases) {
    TBitmap32 picture(k.pw, k.ph);
    for (int i = 0; i < k.pw * k.ph; ++i) picture.Bits()[i] = next() | 0xFF000000u;
    TAffineTransformation t;
    t.Translate(-k.cw / 2.0, -k.ch / 2.0);
    t.Rotate(0, 0, k.angle);
    t.Scale(k.sx, k.sy);
    t.Translate(k.px, k.py);
    t.SrcRect = TRect{0, 0, k.cw, k.ch};
    TBitmap32 page(41, 35);
    for (int i = 0; i < 41 * 35; ++i) page.Bits()[i] = next();
    TBitmap32 content(k.cw, k.ch);
    picture.DrawTo(content, content.BoundsRect());
    ClearEdgeAlpha(content);
    content.MasterAlpha = k.master;
    TBitmap32 made = page, straight = page;
    Transform(made, content, t);
    TransformStretched(straight, picture, k.cw, k.ch, k.master, t);
    EXPECT_GT(SameDrawing(straight, made, page, int(&k - cases)), 100) << "case " << (&k - cases);
  }
}

TEST(Transform, DegenerateMatrixDrawsNothingAndHugeOnesStayInBounds) {
  TBitmap32 src(4, 4, 0xFFFFFFFF);
  TBitmap32 dst(8, 8, 0xFF000000);
  TAffineTransformation t;
  t.Scale(0, 1);
  t.SrcRect = src.BoundsRect();
  Transform(dst, src, t);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(dst.Bits()[i], 0xFF000000u);
  // Scaled far beyond the target: one source pixel covers all of it.
  TAffineTransformation big;
  big.Scale(1e12, 1e12);
  big.SrcRect = src.BoundsRect();
  Transform(dst, src, big);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(dst.Bits()[i], BlendPixel(0xFF000000, 0xFFFFFFFF, 255));
}

TEST(Transform, AgreesWithAFloatingPointReferenceAtManyPlacements) {
  // Source with a transparent outer ring (as layers paint it), so whether a pixel right at
  // the outline counts as inside changes nothing visible.
  TBitmap32 src(23, 17);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) {
      const bool ring = x == 0 || y == 0 || x == 22 || y == 16;
      src.SetPixel(x, y, Color32(uint8_t(x * 11), uint8_t(y * 15), uint8_t(x * y), ring ? 0 : uint8_t(150 + x)));
    }
  src.MasterAlpha = 180;
  struct Case {
    double angle, sx, sy, px, py;
  } const cases[] = {{0, 1, 1, 20.5, 20}, {90, 1, 1, 20, 20},   {180, 1, 1, 20, 21}, {270, 1, 1, 19, 20},
                     {33, 1, 1, 20, 20},  {-71, 1.7, 0.6, 22, 18}, {12, -1, 1, 20, 20}, {200, 0.3, 0.3, 3, 37}};
  for (const auto& k : cases) {
    TAffineTransformation t;
    t.Translate(-11.5, -8.5);
    t.Rotate(0, 0, k.angle);
    t.Scale(k.sx, k.sy);
    t.Translate(k.px, k.py);
    t.SrcRect = src.BoundsRect();
    TBitmap32 dst(40, 40, 0xFF204060);
    Transform(dst, src, t);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const TFloatPoint u = t.ReverseTransformF(x, y);
        TColor32 want = 0xFF204060;
        if (u.x >= 0 && u.x < 23 && u.y >= 0 && u.y < 17) {
          const int x0 = int(u.x), y0 = int(u.y), x1 = std::min(x0 + 1, 22), y1 = std::min(y0 + 1, 16);
          const double fx = u.x - x0, fy = u.y - y0;
          int ch[4];
          for (int c = 0; c < 4; ++c) {
            const auto at = [&](int ax, int ay) { return double((src.Pixel(ax, ay) >> (8 * c)) & 0xFF); };
            ch[c] = int(std::lround((at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                                    (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy));
          }
          want = BlendPixel(0xFF204060, Color32(uint8_t(ch[2]), uint8_t(ch[1]), uint8_t(ch[0]), uint8_t(ch[3])), 180);
        }
        const TColor32 got = dst.Pixel(x, y);
        for (int c = 0; c < 4; ++c)
          ASSERT_NEAR(int((got >> (8 * c)) & 0xFF), int((want >> (8 * c)) & 0xFF), 3)
              << "angle " << k.angle << " at " << x << "," << y;
      }
  }
}
