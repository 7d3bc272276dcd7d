/*
 * Exercises TRotatedLayer together with the text helpers used in layer placement strings.
 * TPlainLayer supplies the smallest possible content: an opaque grey block that counts its Render
 * calls. MakeLayer places that block in a TLayerCollection. The mouse tests drive the collection's
 * MouseDown, MouseMove and MouseUp, which reach the layer and change its hit code, position or
 * size. EventLog records the move and resize callbacks in the order they fire. Each test calls
 * UpdateTransformation after placing a layer and before it hit-tests or drags that layer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gfx/error.h"
#include "layers/image_layer.h"
#include "layers/rotated_layer.h"
#include "layers/text_layer.h"

using namespace vel;

namespace {

// The smallest concrete rotated layer: an opaque grey content, no placement string.
class TPlainLayer : public TRotatedLayer {
 public:
  using TRotatedLayer::TRotatedLayer;
  QString SaveToString() const override { return {}; }
  void LoadFromString(const QString&) override {}
  int renders = 0;

 protected:
  void Render() override {
    // Each Render call is counted, so a test can tell a fresh render from a repaint of the cached
    // content.
    ++renders;
    content_.SetSize(width_, height_);
    content_.Clear(0xFF808080);
    transformation_.SrcRect = TRect{0, 0, width_, height_};
  }
};

TPlainLayer* MakeLayer(TLayerCollection& c, int w, int h, int angle, double x, double y) {
  auto* l = c.Add<TPlainLayer>();
  l->SetWidth(w);
  l->SetHeight(h);
  l->SetAngle(angle);
  l->SetPosition({x, y});
  // Hit tests and mouse handling go through the transformation, so it is brought up to date after
  // the setters.
  l->UpdateTransformation();
  return l;
}

}  // namespace

TEST(LayerText, BoolAndPointConversions) {
  EXPECT_EQ(BoolToText(true), "TRUE");
  EXPECT_EQ(BoolToText(false), "FALSE");
  // Only the exact upper-case word TRUE reads as true; other case, digits, the empty string and a
  // leading space all give false.
  for (const char* s : {"true", "True", "1", "", " TRUE"}) EXPECT_FALSE(TextToBool(QString::fromLatin1(s))) << s;
  EXPECT_TRUE(TextToBool(QStringLiteral("TRUE")));

  // Halves go to the even neighbour: 12.5 gives 12, 13.5 gives 14 and -2.5 gives -2.
  EXPECT_EQ(PointToText({12.5, 13.5}), "12^**^14");
  EXPECT_EQ(PointToText({-2.5, 250.4}), "-2^**^250");
  struct Case {
    const char* text;
    TFloatPoint p;
  } const cases[] = {{"250^**^300", {250, 300}}, {"7^**^x", {7, 0}}, {"^**^5", {0, 5}},
                     {"-3^**^4^**^9", {-3, 4}},  {"99999999999^**^1", {0, 1}}};
  // A part that is not an integer, or that overflows int, reads as 0, and any part after the
  // second is ignored.
  for (const auto& c : cases) EXPECT_EQ(TextToPoint(QString::fromLatin1(c.text)), c.p) << c.text;
  // A missing ^**^ separator or an empty second part throws EListIndexError, while an empty first
  // part does not.
  for (const char* bad : {"7", "7^**^", "", "7^__^8"})
    EXPECT_THROW(TextToPoint(QString::fromLatin1(bad)), EListIndexError) << bad;

  // Integer points use the separator ^__^, so the ^**^ of a float point is rejected.
  EXPECT_EQ(IntPointToText({-4, 17}), "-4^__^17");
  EXPECT_EQ(TextToIntPoint(QStringLiteral("-4^__^17")), (TPoint{-4, 17}));
  EXPECT_THROW(TextToIntPoint(QStringLiteral("4^**^17")), EListIndexError);
}

TEST(LayerText, EncodeAndDecodeKeepCommasBarsAndLineBreaks) {
  const QString text = QStringLiteral("a,b|c\r\nsecond\rthird\nfourth");
  const QString encoded = EncodeLayerText(text);
  // Commas become ^@@^ and bars become ~@@~. Each line break, \r\n included, becomes a bar.
  EXPECT_EQ(encoded, "a^@@^b~@@~c|second|third|fourth");
  EXPECT_FALSE(encoded.contains(QLatin1Char(',')));
  // Decoding gives every line break back as a lone \r.
  EXPECT_EQ(DecodeLayerText(encoded), "a,b|c\rsecond\rthird\rfourth");
}

TEST(TRotatedLayer, HitCodes) {
  TLayerCollection c;
  auto* l = MakeLayer(c, 200, 200, 0, 250, 300);
  struct Case {
    int w, h, x, y;
    uint8_t code;
  } const cases[] = {
      {200, 200, 199, 199, hcBottomRight}, {200, 200, 100, 2, hcTop},
      {200, 200, 10, 10, hcBody},          {200, 200, 0, 0, hcTopLeft},
      {200, 200, 198, 0, hcTopRight},      {200, 200, 2, 198, hcBottomLeft},
      {200, 200, 0, 99, hcLeft},           {200, 200, 201, 99, hcRight},
      {200, 200, 99, 195, hcBottom},       {200, 200, 203, 50, hcNone},
      {200, 200, -1, 50, hcNone},          {200, 200, 197, 50, hcBody},
      // 12 x 12: the zones overlap and corners win.
      {12, 12, 4, 4, hcTopLeft},           {12, 12, 2, 5, hcLeft},
      {12, 12, 5, 5, hcBody},              {12, 12, 6, 9, hcBottomRight},
  };
  // Width and height change here without UpdateTransformation. The hit code is read in content
  // coordinates, with (0, 0) at the top-left corner.
  for (const auto& k : cases) {
    l->SetWidth(k.w);
    l->SetHeight(k.h);
    EXPECT_EQ(l->GetHitCode(k.x, k.y), k.code) << k.w << " " << k.x << "," << k.y;
  }
  // With the anchor locked, every point, even one far outside, is body, so no handle can be
  // grabbed.
  l->SetLockAnchor(true);
  EXPECT_EQ(l->GetHitCode(0, 0), hcBody);
  EXPECT_EQ(l->GetHitCode(-50, 500), hcBody);
}

TEST(TRotatedLayer, HitTestFollowsTheRotatedOutline) {
  TLayerCollection c;
  // Turned 90 degrees, the 200 x 100 outline about (250, 300) spans x 200 to 300 and y 200 to 400
  // on the page.
  auto* l = MakeLayer(c, 200, 100, 90, 250, 300);
  EXPECT_TRUE(l->HitTest(250, 210));
  EXPECT_FALSE(l->HitTest(340, 300));
  EXPECT_TRUE(l->HitTest(201, 399));
  EXPECT_FALSE(l->HitTest(199, 300));
  EXPECT_FALSE(l->HitTest(250, 401));
  // 45 degrees: the bounding box corner is outside the outline.
  auto* d = MakeLayer(c, 100, 100, 45, 100, 100);
  // The diamond's tips lie about 71 pixels from the centre, so (100, 35), 65 above it, is inside,
  // while the box corner (40, 40) is not.
  EXPECT_TRUE(d->HitTest(100, 100));
  EXPECT_TRUE(d->HitTest(100, 35));
  EXPECT_FALSE(d->HitTest(40, 40));
}

TEST(TRotatedLayer, SettersCompareClampAndHonourTheLock) {
  TLayerCollection c;
  int repaints = 0;
  c.OnChange = [&] { ++repaints; };
  auto* l = c.Add<TPlainLayer>();
  // A new layer is 200 wide with opacity 255, and any size below 10 is raised to 10.
  EXPECT_EQ(l->Width(), 200);
  EXPECT_EQ(l->Opacity(), 255);
  l->SetWidth(3);
  EXPECT_EQ(l->Width(), 10);
  EXPECT_TRUE(l->NeedsRender());
  l->SetNeedsRender(false);
  repaints = 0;
  // Setting the value the layer already holds neither marks it for rendering nor asks for a
  // repaint.
  l->SetWidth(10);
  EXPECT_FALSE(l->NeedsRender());
  EXPECT_EQ(repaints, 0);
  l->SetHeight(-5);
  EXPECT_EQ(l->Height(), 10);

  l->SetLockAnchor(true);
  l->SetPosition({5, 6});
  l->SetAngle(30);
  l->SetWidth(300);
  l->SetHeight(300);
  // While the anchor is locked, the position, angle and size setters are ignored; opacity is still
  // taken.
  EXPECT_EQ(l->Position(), (TFloatPoint{0, 0}));
  EXPECT_EQ(l->Angle(), 0);
  EXPECT_EQ(l->Width(), 10);
  EXPECT_EQ(l->Height(), 10);
  l->SetOpacity(100);
  EXPECT_EQ(l->Opacity(), 100);
  // Values the blend cannot take are held to its range.
  l->SetOpacity(1000);
  EXPECT_EQ(l->Opacity(), 255);
  l->SetOpacity(-1);
  EXPECT_EQ(l->Opacity(), 0);

  // A hidden layer asks for no repaint when it changes.
  l->Hide();
  repaints = 0;
  l->SetOpacity(50);
  EXPECT_EQ(repaints, 0);
  EXPECT_FALSE(l->IsVisible());
  l->Show();
  EXPECT_TRUE(l->IsVisible());
  EXPECT_TRUE(l->MouseEvents);
}

TEST(TRotatedLayer, ProportionalOnALockedTextLayerKeepsItsWidth) {
  TLayerCollection c;
  auto* t = c.Add<TTextLayer>();
  EXPECT_FALSE(t->Proportional());
  t->SetLockAnchor(true);
  t->SetProportional(true);
  EXPECT_TRUE(t->Proportional());
  EXPECT_EQ(t->Width(), 200);
}

namespace {

struct EventLog {
  std::vector<std::string> entries;
  void Attach(TRotatedLayer& l) {
    l.OnMoveStart = [this](TRotatedLayer&, const TFloatPoint& p) {
      entries.push_back("move-start " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    };
    l.OnMoveEnd = [this](TRotatedLayer&, const TFloatPoint& p) {
      entries.push_back("move-end " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    };
    l.OnResizeStart = [this](TRotatedLayer&, int w, int h) {
      entries.push_back("resize-start " + std::to_string(w) + "x" + std::to_string(h));
    };
    l.OnResizeEnd = [this](TRotatedLayer&, int w, int h) {
      entries.push_back("resize-end " + std::to_string(w) + "x" + std::to_string(h));
    };
  }
};

}  // namespace

TEST(TRotatedLayer, BodyDragMovesAndReportsStartAndEnd) {
  TLayerCollection c;
  auto* l = MakeLayer(c, 100, 80, 30, 200, 200);
  EventLog log;
  log.Attach(*l);
  // The press at (205, 198) falls in the body of the 100 x 80 layer about (200, 200), which
  // selects the layer and starts a drag.
  c.MouseDown(Qt::LeftButton, {}, 205, 198);
  EXPECT_TRUE(l->Selected());
  EXPECT_TRUE(l->Dragging());
  EXPECT_EQ(l->HitCode(), hcBody);
  c.MouseMove({}, 215, 178);
  c.MouseUp(Qt::LeftButton, {}, 215, 178);
  EXPECT_FALSE(l->Dragging());
  // The drag's offset, (10, -20), is added to the centre, and the events report the centre before
  // and after the drag.
  EXPECT_EQ(l->Position(), (TFloatPoint{210, 180}));
  EXPECT_EQ(log.entries, (std::vector<std::string>{"move-start 200,200", "move-end 210,180"}));

  // Locked: the same drag reports both events and leaves the layer where it is.
  l->SetLockAnchor(true);
  log.entries.clear();
  l->UpdateTransformation();
  c.MouseDown(Qt::LeftButton, {}, 210, 180);
  c.MouseMove({}, 100, 100);
  c.MouseUp(Qt::LeftButton, {}, 100, 100);
  EXPECT_EQ(l->Position(), (TFloatPoint{210, 180}));
  EXPECT_EQ(log.entries, (std::vector<std::string>{"move-start 210,180", "move-end 210,180"}));
}

TEST(TRotatedLayer, HandleDragsResizeSymmetricallyInTheRotatedFrame) {
  struct Case {
    int angle;
    TPoint press, release;
    int width, height;
  } const cases[] = {
      // 180 degrees: the right handle lies on screen left; dragged 30 page pixels to the
      // left of the centre it gives width 60.
      {180, {201, 300}, {220, 300}, 60, 100},
      {0, {299, 300}, {340, 300}, 180, 100},    // right handle out by 40
      {0, {250, 349}, {250, 380}, 100, 160},    // bottom handle
      {0, {299, 349}, {320, 330}, 140, 60},     // bottom-right corner
      {90, {250, 252}, {250, 280}, 40, 100},    // right handle of a quarter turn is on top
      {0, {299, 300}, {252, 300}, 10, 100},     // past the centre: the 10-pixel minimum
  };
  for (const auto& k : cases) {
    TLayerCollection c;
    // Each result is twice the release's distance from the centre in the layer's own frame. At 0
    // degrees, x 340 is 90 right of 250, giving width 180. At 180 degrees, x 220 is 30 to the
    // handle's side, giving width 60. Past the centre, 2 x 2 = 4 is raised to 10.
    auto* l = MakeLayer(c, 100, 100, k.angle, 250, 300);
    EventLog log;
    log.Attach(*l);
    ASSERT_TRUE(c.MouseDown(Qt::LeftButton, {}, k.press.x, k.press.y)) << k.angle << " " << k.press.x;
    c.MouseMove({}, k.release.x, k.release.y);
    c.MouseUp(Qt::LeftButton, {}, k.release.x, k.release.y);
    EXPECT_EQ(l->Width(), k.width) << k.angle << " " << k.press.x << "," << k.press.y;
    EXPECT_EQ(l->Height(), k.height) << k.angle << " " << k.press.x << "," << k.press.y;
    // The resize is symmetric about the centre, so the centre never moves.
    EXPECT_EQ(l->Position(), (TFloatPoint{250, 300}));
    ASSERT_EQ(log.entries.size(), 2u);
    // resize-start gives the size at the press, and the second entry ends the resize.
    EXPECT_EQ(log.entries[0], "resize-start 100x100");
  }
}

TEST(TRotatedLayer, TheOuterHalfOfAHandleGrabsItOnlyWhereHandlesAreShown) {
  // 100 x 100 about (250, 300): the right edge is at x 299, its handle reaches x 302.
  for (int angle : {0, 180}) {
    TLayerCollection c;
    auto* l = MakeLayer(c, 100, 100, angle, 250, 300);
    // Page x 302 lies three pixels beyond the right edge at 0 degrees; at 180 degrees the same
    // spot mirrored is x 198.
    const int outside = angle == 0 ? 302 : 198, release = angle == 0 ? 340 : 160;
    EXPECT_FALSE(l->HitTest(outside, 300)) << "unselected: no handles shown";
    l->SetSelected(true);
    EXPECT_FALSE(l->HitTest(outside, 320)) << "beside the edge, away from a handle";
    EXPECT_FALSE(l->HitTest(angle == 0 ? 306 : 193, 300)) << "beyond the square";
    ASSERT_TRUE(c.MouseDown(Qt::LeftButton, {}, outside, 300)) << angle;
    EXPECT_EQ(l->HitCode(), hcRight);
    c.MouseMove({}, release, 300);
    c.MouseUp(Qt::LeftButton, {}, release, 300);
    // Released 90 pixels from the centre, this grab resizes the same way as a handle pressed on
    // the edge, giving width 180.
    EXPECT_EQ(l->Width(), 180) << angle;
    EXPECT_EQ(l->Position(), (TFloatPoint{250, 300}));
    // Corner, outer half diagonally.
    l->SetWidth(100);
    l->UpdateTransformation();
    EXPECT_TRUE(l->HitTest(angle == 0 ? 301 : 198, angle == 0 ? 351 : 248)) << angle;
    l->ShowHandles = false;
    // Once handles are hidden, or the anchor is locked, the outer half of a handle no longer
    // counts.
    EXPECT_FALSE(l->HitTest(outside, 300));
    l->ShowHandles = true;
    l->SetLockAnchor(true);
    EXPECT_FALSE(l->HitTest(outside, 300));
  }
}

TEST(TRotatedLayer, ProportionalPictureCornerDragEndsWithTheSecondCall) {
  TLayerCollection c;
  auto* l = c.Add<TImageLayer>();
  l->SetPicture(TBitmap32(200, 100, 0xFF0000FF));
  l->SetPosition({250, 300});
  l->UpdateTransformation();
  // Bottom-right corner: the width call, then the height call decides.
  c.MouseDown(Qt::LeftButton, {}, 349, 349);
  // The layer takes the picture's 200 x 100 size, so its bottom-right corner is at (349, 349).
  ASSERT_EQ(l->HitCode(), hcBottomRight);
  c.MouseMove({}, 450, 330);
  c.MouseUp(Qt::LeftButton, {}, 450, 330);
  // The release is 200 right of and 30 below the centre. The width call alone would give 400, but
  // the height call gives 60, and the 2:1 ratio then makes the width 120.
  EXPECT_EQ(l->Height(), 60);
  EXPECT_EQ(l->Width(), 120);
}

TEST(TRotatedLayer, MovesWithoutAPressUpdateHitCodeAndCursorOfASelectedLayer) {
  TLayerCollection c;
  auto* l = MakeLayer(c, 100, 100, 0, 250, 300);
  c.MouseMove({}, 299, 300);
  EXPECT_EQ(l->HitCode(), hcNone);  // not selected: ignored
  l->SetSelected(true);
  c.MouseMove({}, 299, 300);
  EXPECT_EQ(l->HitCode(), hcRight);
  // The collection mirrors the layer's cursor in ScreenCursor.
  EXPECT_EQ(l->Cursor, Qt::SizeHorCursor);
  EXPECT_EQ(c.ScreenCursor, Qt::SizeHorCursor);
  c.MouseMove({}, 201, 251);
  // The top-left corner takes the falling diagonal cursor, and the bottom-left corner takes the
  // rising one.
  EXPECT_EQ(l->Cursor, Qt::SizeFDiagCursor);
  c.MouseMove({}, 201, 349);
  EXPECT_EQ(l->Cursor, Qt::SizeBDiagCursor);
}

TEST(TRotatedLayer, ViewMappingScalesAndShifts) {
  TLayerCollection c;
  c.HasViewMapping = true;
  // The scale factors are 16.16 fixed point, with 65536 meaning 1, followed by the view offset.
  c.Mapping = TViewMapping{131072, 131072, 10, 20};  // 2x, shifted
  auto* l = MakeLayer(c, 100, 50, 0, 100, 100);
  // Content (0, 0) of a 100 x 50 layer about (100, 100) is page (50, 75), which maps to view (110,
  // 170).
  const TFloatPoint v = l->LayerToView(0, 0);
  EXPECT_DOUBLE_EQ(v.x, 10 + 2 * 50.0);
  EXPECT_DOUBLE_EQ(v.y, 20 + 2 * 75.0);
  const TFloatPoint p = l->ViewToPage(210, 220);
  EXPECT_DOUBLE_EQ(p.x, 100);
  EXPECT_DOUBLE_EQ(p.y, 100);
  // Going back from view (210, 220) gives page (100, 100), the centre, which is content (50, 25).
  EXPECT_EQ(l->ViewToLayer(210, 220), (TPoint{50, 25}));
  // A drag of 40 view pixels moves the layer 20 page pixels.
  c.MouseDown(Qt::LeftButton, {}, 210, 220);
  c.MouseMove({}, 250, 220);
  c.MouseUp(Qt::LeftButton, {}, 250, 220);
  EXPECT_EQ(l->Position(), (TFloatPoint{120, 100}));
}

TEST(TRotatedLayer, PaintDrawsContentFrameCrossAndHandles) {
  TLayerCollection c;
  auto* l = MakeLayer(c, 40, 30, 0, 50, 50);  // content covers page (30..70, 35..65)
  TBitmap32 page(100, 100, 0xFF000000);
  c.Paint(page);
  EXPECT_EQ(l->renders, 1);
  EXPECT_FALSE(l->NeedsRender());
  // This is a full-weight blend of the grey content onto black, the value every opaque content
  // pixel produces.
  const TColor32 grey = BlendPixel(0xFF000000, 0xFF808080, 255);
  EXPECT_EQ(page.Pixel(40, 40), grey);
  EXPECT_EQ(page.Pixel(30, 40), 0xFF000000u);  // the edge ring is transparent
  EXPECT_EQ(page.Pixel(29, 40), 0xFF000000u);
  EXPECT_EQ(page.Pixel(50, 50), grey);  // no frame while not selected
  // Content is a cache: a move repaints without rendering again.
  l->SetPosition({51, 50});
  c.Paint(page);
  EXPECT_EQ(l->renders, 1);

  struct Case {
    bool showHandles, locked;
  } const cases[] = {{true, false}, {false, false}, {true, true}};
  for (const auto& k : cases) {
    TLayerCollection d;
    auto* s = MakeLayer(d, 40, 30, 0, 50, 50);
    s->SetSelected(true);
    s->ShowHandles = k.showHandles;
    // Each case builds a fresh collection so that one case's selection or lock cannot carry over
    // to the next.
    s->SetLockAnchor(k.locked);
    TBitmap32 b(100, 100, 0xFF000000);
    d.Paint(b);
    // The red centre cross runs 20 pixels each way from (50, 50).
    EXPECT_EQ(b.Pixel(50, 40), BlendPixel(grey, clRed32, 255));
    EXPECT_EQ(b.Pixel(65, 50), BlendPixel(grey, clRed32, 255));
    // The frame's stipple runs down the left side from content (0, 0) = page (30, 35):
    // four white pixels, two black ones, and again.
    EXPECT_EQ(b.Pixel(30, 41), BlendPixel(0xFF000000, clWhite32, 255));
    EXPECT_EQ(b.Pixel(30, 45), 0xFF000000u);
    // Inside the top-left handle (content (2, 2)) only when handles show.
    const bool handles = k.showHandles && !k.locked;
    EXPECT_EQ(b.Pixel(32, 37) == BlendPixel(grey, clWhite32, 255), handles)
        << k.showHandles << k.locked;
  }
}
