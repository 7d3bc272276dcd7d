/*
 * Tests the projective transformation that maps a source rectangle onto four destination corners,
 * and Transform, which draws a bitmap through it with nearest sampling. A test picture stores each
 * pixel's own coordinates, so any drawn pixel tells which source pixel it came from. The tests
 * check corners and round trips both ways, exact identity and doubled copies, coverage of a
 * perspective quadrilateral, clipping to the target and to an extra rectangle, failures that throw
 * EVelloriaError while leaving the target untouched, and random quadrilaterals that must stay
 * inside their transformed bounds.
 */
#include "gfx/projective.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "gfx/error.h"

namespace vel {
namespace {

// Each pixel holds its own coordinates, so a sampled pixel tells where it came from.
TBitmap32 CoordBitmap(int w, int h) {
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, 0xFF000000u | TColor32(x << 12) | TColor32(y));
  return b;
}
int SrcX(TColor32 c) { return int((c >> 12) & 0xFFF); }
int SrcY(TColor32 c) { return int(c & 0xFFF); }

TProjectiveTransformation Quad(const TRect& src, double x0, double y0, double x1, double y1,
                               double x2, double y2, double x3, double y3) {
  TProjectiveTransformation t;
  // The source rectangle is set before the destination corners.
  t.SetSrcRect(src);
  // Corners follow the source's top-left, top-right, bottom-right and bottom-left, as the corner
  // test checks.
  t.SetDestination(x0, y0, x1, y1, x2, y2, x3, y3);
  return t;
}

TEST(ProjectiveTransformation, CornersMapBothWays) {
  // A trapezoid like a turning sheet: free edge taller than the spine edge.
  auto t = Quad(Rect(0, 0, 500, 600), 100, 20, 400, 50, 400, 650, 100, 700);
  const TFloatPoint src[4] = {{0, 0}, {500, 0}, {500, 600}, {0, 600}};
  const TFloatPoint dst[4] = {{100, 20}, {400, 50}, {400, 650}, {100, 700}};
  for (int i = 0; i < 4; ++i) {
    const TFloatPoint f = t.Transform(src[i]);
    EXPECT_NEAR(f.x, dst[i].x, 1e-6) << i;
    EXPECT_NEAR(f.y, dst[i].y, 1e-6) << i;
    const TFloatPoint r = t.ReverseTransform(dst[i]);
    EXPECT_NEAR(r.x, src[i].x, 1e-6) << i;
    EXPECT_NEAR(r.y, src[i].y, 1e-6) << i;
  }
  // An interior point with fractional coordinates must also survive the forward and reverse
  // mapping.
  const TFloatPoint p = t.ReverseTransform(t.Transform({123.5, 321.25}));
  EXPECT_NEAR(p.x, 123.5, 1e-6);
  EXPECT_NEAR(p.y, 321.25, 1e-6);
  // The bounds are the box around the four corners: x 100..400 and y 20..700.
  EXPECT_EQ(t.GetTransformedBounds(), Rect(100, 20, 400, 700));
}

TEST(ProjectiveTransformation, IdentityAndScaledCopiesSampleNearest) {
  const TBitmap32 src = CoordBitmap(8, 6);
  TBitmap32 same(8, 6, 0xFF123456);
  // Corners at the picture's own edges make every destination centre map back into the same source
  // pixel.
  auto id = Quad(src.BoundsRect(), 0, 0, 8, 0, 8, 6, 0, 6);
  Transform(same, src, id);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(same.Pixel(x, y), src.Pixel(x, y)) << x << "," << y;

  // Twice the size, placed at (3, 2): every source pixel becomes a 2 x 2 block.
  TBitmap32 big(30, 20, 0xFF123456);
  // A 16 x 12 quad at (3, 2): target x maps to source (x - 3) / 2, so target 4 and 5 both show
  // source column 0 and 1.
  auto twice = Quad(src.BoundsRect(), 3, 2, 19, 2, 19, 14, 3, 14);
  Transform(big, src, twice);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool inside = x >= 3 && x < 19 && y >= 2 && y < 14;
      if (!inside) {
        // Pixels outside the quad keep the fill colour, so nothing is drawn beyond its edges.
        ASSERT_EQ(big.Pixel(x, y), 0xFF123456u) << x << "," << y;
      } else {
        ASSERT_EQ(SrcX(big.Pixel(x, y)), (x - 3) / 2) << x << "," << y;
        ASSERT_EQ(SrcY(big.Pixel(x, y)), (y - 2) / 2) << x << "," << y;
      }
    }
}

TEST(ProjectiveTransformation, PerspectiveBlitStaysInsideTheQuadrilateral) {
  const TBitmap32 src = CoordBitmap(50, 60);
  TBitmap32 dst(120, 120, 0);
  // Left edge 100 high, right edge 60 high: the sheet of a turn before the middle frame.
  auto t = Quad(src.BoundsRect(), 10, 5, 110, 25, 110, 85, 10, 105);
  Transform(dst, src, t);
  int covered = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 120; ++x) {
      const TColor32 c = dst.Pixel(x, y);
      const double fx = x + 0.5, fy = y + 0.5;
      const double topEdge = 5 + (fx - 10) * 0.2, bottomEdge = 105 - (fx - 10) * 0.2;
      // A pixel centre strictly inside must be drawn, one more than a pixel outside must not; the
      // band between may go either way.
      const bool inside = fx > 10 && fx < 110 && fy > topEdge && fy < bottomEdge;
      const bool near = fx > 9 && fx < 111 && fy > topEdge - 1 && fy < bottomEdge + 1;
      if (c != 0) ++covered;
      if (inside) {
        ASSERT_NE(c, 0u) << x << "," << y;
      }
      if (!near) {
        ASSERT_EQ(c, 0u) << x << "," << y;
      }
      if (c != 0) {
        // The sample is the reverse-mapped centre, truncated (off by one at most where the
        // centre falls on a source pixel's edge).
        const TFloatPoint s = t.ReverseTransform({fx, fy});
        ASSERT_LE(std::abs(SrcX(c) - int(std::floor(s.x))), 1) << x << "," << y;
        ASSERT_LE(std::abs(SrcY(c) - int(std::floor(s.y))), 1) << x << "," << y;
      }
    }
  // The trapezoid covers (100 + 60) / 2 * 100 = 8000 pixels, so 7000 leaves room for the edge
  // band.
  EXPECT_GT(covered, 7000);
  // The far left column shows the source's left column, the right one its right column.
  EXPECT_EQ(SrcX(dst.Pixel(10, 55)), 0);
  EXPECT_EQ(SrcX(dst.Pixel(109, 55)), 49);
}

TEST(ProjectiveTransformation, ClipsToTargetAndClipRectangle) {
  const TBitmap32 src = CoordBitmap(20, 20);
  TBitmap32 dst(10, 10, 0);
  // Mostly outside, above and left of the target.
  auto t = Quad(src.BoundsRect(), -30, -40, 5, -35, 5, 5, -30, 8);
  Transform(dst, src, t);
  EXPECT_NE(dst.Pixel(0, 0), 0u);
  EXPECT_EQ(dst.Pixel(9, 9), 0u);

  TBitmap32 part(10, 10, 0);
  auto full = Quad(src.BoundsRect(), 0, 0, 10, 0, 10, 10, 0, 10);
  // The extra rectangle limits writes to x 2..4 and y 3..6 although the quad covers the whole
  // target.
  Transform(part, src, full, Rect(2, 3, 5, 7));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(part.Pixel(x, y) != 0, x >= 2 && x < 5 && y >= 3 && y < 7) << x << "," << y;
}

TEST(ProjectiveTransformation, FailuresThrowAndLeaveTargetAlone) {
  const TBitmap32 src = CoordBitmap(4, 4);
  struct Case {
    const char* name;
    TRect srcRect;
    double q[8];
    bool emptySource;
  } cases[] = {
      {"zero-width quad", Rect(0, 0, 4, 4), {5, 0, 5, 0, 5, 9, 5, 9}, false},
      {"collinear corners", Rect(0, 0, 4, 4), {0, 0, 5, 5, 10, 10, 2, 2}, false},
      {"empty source rect", Rect(0, 0, 0, 4), {0, 0, 5, 0, 5, 5, 0, 5}, false},
      {"source rect outside picture", Rect(2, 2, 9, 9), {0, 0, 5, 0, 5, 5, 0, 5}, false},
      {"empty picture", Rect(0, 0, 4, 4), {0, 0, 5, 0, 5, 5, 0, 5}, true},
  };
  for (const Case& c : cases) {
    TBitmap32 dst(10, 10, 0xFF00FF00);
    auto t = Quad(c.srcRect, c.q[0], c.q[1], c.q[2], c.q[3], c.q[4], c.q[5], c.q[6], c.q[7]);
    const TBitmap32 empty;
    // The last case swaps in an empty bitmap as source with an otherwise valid mapping.
    EXPECT_THROW(Transform(dst, c.emptySource ? empty : src, t), EVelloriaError) << c.name;
    // All 100 pixels of the 10 x 10 target must still hold the green fill after the throw.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(dst.Bits()[i], 0xFF00FF00u) << c.name;
  }
}

// Random quadrilaterals of every shape (concave, crossed, degenerate, far outside) either
// throw or draw only inside their bounds.
TEST(ProjectiveTransformation, RandomQuadrilateralsStayInsideTheirBounds) {
  const TBitmap32 src = CoordBitmap(37, 23);
  uint32_t seed = 12345;
  auto next = [&seed](int lo, int hi) {
    seed = seed * 1664525u + 1013904223u;
    // Returns a value in lo..hi inclusive, taken from bits 8 and up of the state.
    return lo + int((seed >> 8) % uint32_t(hi - lo + 1));
  };
  for (int round = 0; round < 3000; ++round) {
    TBitmap32 dst(64, 48, 0);
    // Every third round spreads corners over up to 5000 pixels, far beyond the 64 x 48 target; the
    // rest stay near it.
    const int range = round % 3 == 0 ? 5000 : 90;
    double q[8];
    for (double& v : q) v = next(-range / 3, range) + (round % 2 ? 0.0 : next(0, 99) / 100.0);
    // Setting x1 to x0 and x2 to x3 gives vertical top and bottom edges, often collapsing the
    // shape.
    if (round % 7 == 0) q[2] = q[0], q[4] = q[6];  // degenerate edges now and then
    // The source rectangle is random but always within the 37 x 23 picture.
    TProjectiveTransformation t = Quad(Rect(next(0, 5), next(0, 5), next(20, 37), next(12, 23)),
                                       q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]);
    try {
      Transform(dst, src, t);
    } catch (const EVelloriaError&) {
      // A throw is an accepted outcome for a bad shape; only drawn results are checked.
      continue;
    }
    const TRect b = t.GetTransformedBounds();
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        if (dst.Pixel(x, y) != 0) {
          // One pixel of slack is allowed left of and above the bounds, while right and bottom are
          // inclusive.
          ASSERT_TRUE(x >= b.left - 1 && x <= b.right && y >= b.top - 1 && y <= b.bottom)
              << "round " << round << " pixel " << x << "," << y;
        }
  }
}

}  // namespace
}  // namespace vel
