// The book's geometry, frame table and the pixels of composed frames, stacks and shadows.
// Expected values come from the book's formulas written out here.
#include <cmath>


#include <gtest/gtest.h>

#include "viewer/book_fixture.h"

namespace vel {
namespace {

using test::TBook;

struct TExpected {
  int cx, top, pw, ph, mid, last;
  TFlipFrame frames[21];
};

TExpected ExpectedGeometry(int W, int H, int speed) {
  TExpected g{};
  const double x = 50000.0 / 37500.0;
  int fw, fh;
  if (x > double(W) / double(H)) {
    fw = W;
    fh = int(std::nearbyint(W / x));
  } else {
    fw = int(std::nearbyint(x * H));
    fh = H;
  }
  g.pw = fw / 2;
  g.ph = int(std::nearbyint(fh / 1.25));
  g.cx = W / 2;
  g.top = int(std::nearbyint(g.ph * 0.125));
  g.mid = speed;
  g.last = 2 * speed;
  const int dx = g.pw / g.mid, up = g.ph / (5 * g.mid), down = g.ph / (4 * g.last);
  const int e = g.pw > 300 ? 2 : 1;
  const int cx = g.cx, top = g.top, pw = g.pw, ph = g.ph, mid = g.mid, last = g.last;
  for (int i = 0; i <= last; ++i) {
    TFlipFrame& f = g.frames[i];
    if (i == 0)
      f = {cx - pw, cx, cx, cx - pw, top, top, top + ph, top + ph};
    else if (i < mid)
      f = {cx - dx * (mid - i), cx, cx, cx - dx * (mid - i), top - up * i, top, top + ph,
           top + ph + down * i};
    else if (i == mid)
      f = {cx - e, cx + e, cx + e, cx - e, top - up * mid, top - up * mid, top + ph + down * mid,
           top + ph + down * mid};
    else if (i < last)
      f = {cx, cx + dx * (i - mid), cx + dx * (i - mid), cx, top, top - up * (last - i),
           top + ph + down * (last - i), top + ph};
    else
      f = {cx, cx + pw, cx + pw, cx, top, top, top + ph, top + ph};
  }
  return g;
}

void ExpectFrame(const TFlipFrame& got, const TFlipFrame& want, const std::string& where) {
  EXPECT_EQ(got.X0, want.X0) << where;
  EXPECT_EQ(got.X1, want.X1) << where;
  EXPECT_EQ(got.X2, want.X2) << where;
  EXPECT_EQ(got.X3, want.X3) << where;
  EXPECT_EQ(got.Y0, want.Y0) << where;
  EXPECT_EQ(got.Y1, want.Y1) << where;
  EXPECT_EQ(got.Y2, want.Y2) << where;
  EXPECT_EQ(got.Y3, want.Y3) << where;
}

TEST(FlipGeometry, FrameTableFollowsTheFormulas) {
  struct Size {
    int w, h;
  } sizes[] = {{500, 400}, {1000, 600}, {640, 480}, {300, 700}, {1921, 1080}};
  for (const Size s : sizes)
    for (int speed : {1, 5, 10}) {
      TBook b(s.w, s.h);
      b.Book->SetSpeed(speed);
      const TExpected e = ExpectedGeometry(s.w, s.h, speed);
      const TFlipGeometry& g = b.Book->Geometry();
      const std::string where = std::to_string(s.w) + "x" + std::to_string(s.h) + " speed " +
                                std::to_string(speed);
      EXPECT_EQ(g.cx, e.cx) << where;
      EXPECT_EQ(g.top, e.top) << where;
      EXPECT_EQ(g.pw, e.pw) << where;
      EXPECT_EQ(g.ph, e.ph) << where;
      EXPECT_EQ(g.last, 2 * speed) << where;
      for (int i = 0; i <= e.last; ++i)
        ExpectFrame(b.Book->Frame(i), e.frames[i], where + " frame " + std::to_string(i));
    }
}

TEST(FlipGeometry, HandWorkedValues) {
  // 500 x 400 is wider than 4:3: fitted 500 x 375, pw 250, ph 300, top 37.5 -> 38 (ties to
  // even); dx 50, up 12, down 7; pw <= 300 gives an edge-on strip 2 pixels wide.
  TBook narrow(500, 400);
  const TFlipGeometry& g = narrow.Book->Geometry();
  EXPECT_EQ(g.pw, 250);
  EXPECT_EQ(g.ph, 300);
  EXPECT_EQ(g.top, 38);
  EXPECT_EQ(g.cx, 250);
  ExpectFrame(narrow.Book->Frame(3), {150, 250, 250, 150, 2, 38, 338, 359}, "frame 3");
  ExpectFrame(narrow.Book->Frame(5), {249, 251, 251, 249, -22, -22, 373, 373}, "frame 5");
  ExpectFrame(narrow.Book->Frame(7), {250, 350, 350, 250, 38, 2, 359, 338}, "frame 7");
  // A window taller than 4:3 keeps the book at the top.
  TBook tall(400, 900);
  EXPECT_EQ(tall.Book->Geometry().pw, 200);
  EXPECT_EQ(tall.Book->Geometry().ph, 240);
  EXPECT_EQ(tall.Book->Geometry().top, 30);
  // Speed outside 1..10 is refused.
  tall.Book->SetSpeed(0);
  EXPECT_EQ(tall.Book->Speed(), 5);
  tall.Book->SetSpeed(11);
  EXPECT_EQ(tall.Book->Speed(), 5);
}

// Pixels of frames 0, mid and last of a forward turn from spread 1, at a small (pw <= 300)
// and a large (pw > 300) window: outline corners black, the right page inside, background
// above the book.
TEST(FlipFrames, ComposedFramesMatchTheTable) {
  struct Size {
    int w, h;
  } sizes[] = {{500, 400}, {1000, 600}};
  for (const Size s : sizes) {
    TBook b(s.w, s.h);
    b.Build(4);
    b.Book->NextPage();
    ASSERT_EQ(b.Book->CurrentSpread(), 1);
    const TExpected e = ExpectedGeometry(s.w, s.h, 5);
    const TBitmap32& buf = b.Book->BackBuffer();
    auto at = [&buf](int x, int y) { return buf.PixelS(x, y); };
    const std::string where = std::to_string(s.w) + "x" + std::to_string(s.h);
    const int ey = e.top + e.ph / 2;

    // Frame 0: the sheet's back (album page 1, index 3) lies flat on the left.
    b.Book->ComposeForwardFrame(0);
    const TFlipFrame& f0 = e.frames[0];
    for (auto [x, y] : {std::pair{f0.X0, f0.Y0}, {f0.X1, f0.Y1}, {f0.X2, f0.Y2}, {f0.X3, f0.Y3}})
      EXPECT_EQ(at(x, y), clBlack32) << where << " frame 0 corner " << x << "," << y;
    EXPECT_EQ(at(f0.X0 + 1, f0.Y0 + 1), test::AlbumPageColour(1)) << where;
    EXPECT_EQ(at((f0.X0 + f0.X1) / 2, ey), test::AlbumPageColour(1)) << where;
    EXPECT_EQ(at((f0.X0 + f0.X1) / 2, f0.Y0 - 2), test::kBackground) << where;
    // The page revealed on the right (album page 2, index 4).
    EXPECT_EQ(at(e.cx + e.pw / 2, ey), test::AlbumPageColour(2)) << where;

    // Middle frame: an edge-on strip of the left-page paper, 2e wide, over both pages.
    b.Book->ComposeForwardFrame(e.mid);
    const TFlipFrame& fm = e.frames[e.mid];
    for (auto [x, y] : {std::pair{fm.X0, fm.Y0}, {fm.X1, fm.Y1}, {fm.X2, fm.Y2}, {fm.X3, fm.Y3}})
      if (x >= 0 && y >= 0 && x < s.w && y < s.h) {
        EXPECT_EQ(at(x, y), clBlack32) << where << " mid corner " << x << "," << y;
      }
    EXPECT_EQ(at(e.cx, ey), test::kPaper) << where;
    EXPECT_EQ(at(fm.X0, ey), clBlack32) << where;
    EXPECT_EQ(at(fm.X1, ey), clBlack32) << where;
    EXPECT_EQ(at(fm.X1 + 1, ey), test::AlbumPageColour(2)) << where;
    EXPECT_EQ(at(e.cx - e.pw / 2, ey), test::kPaper) << where;  // page 1 on the left
    if (fm.Y2 + 1 < s.h) {
      EXPECT_NE(at(e.cx, fm.Y2 + 1), test::kPaper) << where;
    }

    // Last frame: the sheet's front (album page 0, index 2) lies flat on the right.
    b.Book->ComposeForwardFrame(e.last);
    const TFlipFrame& fl = e.frames[e.last];
    for (auto [x, y] : {std::pair{fl.X0, fl.Y0}, {fl.X1, fl.Y1}, {fl.X2, fl.Y2}, {fl.X3, fl.Y3}})
      if (x < s.w) {  // at 500 wide the right edge falls just outside the window
        EXPECT_EQ(at(x, y), clBlack32) << where << " last corner " << x << "," << y;
      }
    EXPECT_EQ(at(fl.X1 - 1, fl.Y1 + 1), test::AlbumPageColour(0)) << where;
    EXPECT_EQ(at((fl.X0 + fl.X1) / 2, ey), test::AlbumPageColour(0)) << where;
    EXPECT_EQ(at((fl.X0 + fl.X1) / 2, fl.Y0 - 2), test::kBackground) << where;
  }
}

TColor32 Shaded(TColor32 c, int amount) {
  auto ch = [amount](int v) { return uint8_t(std::clamp(v + amount, 0, 255)); };
  return Color32(ch(RedOf(c)), ch(GreenOf(c)), ch(BlueOf(c)), AlphaOf(c));
}

// The closed book from the front (right stack, shadows right and below) and from the back
// (left stack, the background restored and shaded right of the spine).
TEST(FlipFrames, StacksAndShadows) {
  TBook b(1000, 600);  // pw 400: edge step 3
  b.Build(4);          // 8 pages, 4 spreads
  const TExpected e = ExpectedGeometry(1000, 600, 5);
  const int sx = 3, cx = e.cx, top = e.top, pw = e.pw, ph = e.ph, ey = top + ph / 2;
  const TBitmap32& buf = b.Book->BackBuffer();
  const TColor32 bg = test::kBackground;

  // Spread 0: three sheets under the front cover, drawn as a dark block with a gray first
  // edge.
  const int R = 3;
  EXPECT_EQ(buf.Pixel(cx + pw / 2, ey), test::kFrontCover);
  EXPECT_EQ(buf.Pixel(cx - pw / 2, ey), bg);
  EXPECT_EQ(buf.Pixel(cx + pw + 1, ey), clBlack32);
  EXPECT_EQ(buf.Pixel(cx + pw + sx - 1, ey), 0xFF969696u);
  EXPECT_EQ(buf.Pixel(cx + pw + R * sx, ey), clBlack32);
  EXPECT_EQ(buf.Pixel(cx + pw + 5, top + 1), bg);  // edges recede 3 pixels at the top
  // Shadow right of the stack: -50 at its left column, fading to the right.
  EXPECT_EQ(buf.Pixel(cx + pw + R * sx + 1, ey), Shaded(bg, -50));
  EXPECT_EQ(buf.Pixel(cx + pw + R * sx + 25, ey), bg);
  // Shadow below, top to bottom, mask A: the band's left end slants.
  const int by = top + ph + 1;
  EXPECT_EQ(buf.Pixel(cx + 10, by), Shaded(bg, -50));
  EXPECT_EQ(buf.Pixel(cx + 20, by + 12), Shaded(bg, -25));
  EXPECT_EQ(buf.Pixel(cx + 5, by + 12), bg);  // left of the slant
  EXPECT_EQ(buf.Pixel(cx - 10, by), bg);      // no left side
  // Under the stack's receding bottom: a constant -50.
  EXPECT_EQ(buf.Pixel(cx + pw + 5, top + ph - 1), Shaded(bg, -50));

  // The last spread: the back cover on the left, three sheets as light paper edges.
  b.Book->LastPage();
  ASSERT_EQ(b.Book->CurrentSpread(), 4);
  const int L = 3;
  EXPECT_EQ(buf.Pixel(cx - pw / 2, ey), test::kBackCover);
  EXPECT_EQ(buf.Pixel(cx - pw - 1, ey), 0xFFC8C8C8u);
  EXPECT_EQ(buf.Pixel(cx - pw - sx, ey), 0xFF3F3F3Fu);
  EXPECT_EQ(buf.Pixel(cx - pw - L * sx, ey), clBlack32);
  EXPECT_EQ(buf.Pixel(cx - pw - L * sx - 1, ey), bg);
  // Right of the spine the background is restored and shaded left to right with mask B.
  EXPECT_EQ(buf.Pixel(cx + 1, top + 30), Shaded(bg, -50));
  EXPECT_EQ(buf.Pixel(cx + 13, top + 30), Shaded(bg, -25));
  EXPECT_EQ(buf.Pixel(cx + 13, top + 5), bg);  // above the slanted top end
  EXPECT_EQ(buf.Pixel(cx + pw / 2, ey), bg);
  // Shadow below from the left stack's edge to 25 right of the spine.
  EXPECT_EQ(buf.Pixel(cx - pw, top + ph + 1), Shaded(bg, -50));
}

TEST(FlipFrames, ShadeRampsAndMasks) {
  // Vertical ramp -50 .. 0 over 6 rows: -50, -40, -30, -20, -10, 0.
  TBitmap32 p(4, 6, 0x80646464);
  Shade(p, Rect(0, 0, 3, 5), true, -50, 0, TShadeMask::None);
  for (int y = 0; y < 6; ++y) EXPECT_EQ(p.Pixel(2, y), Shaded(0x80646464, -50 + 10 * y)) << y;
  // A single column shades by `from` (no division by zero); outside the picture is skipped.
  TBitmap32 q(3, 3, 0xFF101010);
  Shade(q, Rect(1, -5, 1, 10), false, 30, -30, TShadeMask::None);
  EXPECT_EQ(q.Pixel(1, 1), 0xFF2E2E2Eu);
  EXPECT_EQ(q.Pixel(0, 1), 0xFF101010u);
  // Masks on a 5 x 5 square: A keeps x - L >= y - T and R - x >= B - y; B the mirror.
  for (TShadeMask m : {TShadeMask::A, TShadeMask::B}) {
    TBitmap32 s(5, 5, 0xFF808080);
    Shade(s, Rect(0, 0, 4, 4), true, -16, -16, m);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x) {
        const bool keep = m == TShadeMask::A ? (x >= y && 4 - x >= 4 - y) : (y >= x && 4 - y >= 4 - x);
        EXPECT_EQ(s.Pixel(x, y) == 0xFF707070u, keep) << int(m) << " " << x << "," << y;
      }
  }
}

// On a screen of two device pixels per point the buffers, the geometry and the pointer work
// in device pixels, and the window shows the buffer unscaled. The checks run in a child
// process of this program started with the scale factor set.
TEST(FlipHiDpi, BuffersAreRenderedAtDevicePixels) {
  if (!test::AtScaleTwo()) {
    test::RunAtScaleTwo("FlipHiDpi.BuffersAreRenderedAtDevicePixels");
    return;
  }
  TBook b(400, 300);
  b.Build(2);
  ASSERT_DOUBLE_EQ(b.Book->BufferScale(), 2.0);
  EXPECT_EQ(b.Book->BackBuffer().Width(), 800);
  EXPECT_EQ(b.Book->BackBuffer().Height(), 600);
  const TExpected e = ExpectedGeometry(800, 600, 5);
  EXPECT_EQ(b.Book->Geometry().pw, e.pw);
  EXPECT_EQ(b.Book->Geometry().top, e.top);
  // A click on the right page in window points turns it.
  b.Click(QPoint(300, 150));
  EXPECT_EQ(b.Book->CurrentSpread(), 1);
  const QImage shown = b.Book->grab().toImage();
  ASSERT_EQ(shown.size(), QSize(800, 600));
  for (auto [x, y] : {std::pair{e.cx + 1, e.top + 1}, {e.cx - 3, 300}, {e.cx + e.pw - 1, 300}, {10, 10}})
    EXPECT_EQ(shown.pixel(x, y) | 0xFF000000u, b.Book->BackBuffer().Pixel(x, y) | 0xFF000000u)
        << x << "," << y;
}

}  // namespace
}  // namespace vel
