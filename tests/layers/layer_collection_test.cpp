/*
 * Tests TLayerCollection's painting order, visibility, reordering, mouse routing with capture, and
 * change notification. A box layer fills a half-open rectangle with one colour and logs each mouse
 * event tagged with the low byte of that colour, so the log shows which layer received what.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gfx/error.h"
#include "layers/layer_collection.h"

using namespace vel;

namespace {

// A square layer that fills itself with one colour and logs what reaches it.
class TBoxLayer : public TCustomLayer {
 public:
  TBoxLayer(TLayerCollection* c, TRect r, TColor32 color, std::vector<std::string>* log)
      : TCustomLayer(c), rect(r), color(color), log(log) {
    // Enabled so that the collection passes mouse events to this layer.
    MouseEvents = true;
  }
  bool HitTest(int x, int y) override {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
  }
  void MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) override { Log("down"); }
  void MouseMove(Qt::KeyboardModifiers, int, int) override { Log("move"); }
  void MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) override { Log("up"); }
  void Paint(TBitmap32& b) override {
    for (int y = rect.top; y < rect.bottom; ++y)
      for (int x = rect.left; x < rect.right; ++x) b.SetPixelS(x, y, color);
  }
  // The colour's low byte identifies the layer in the log, as in "down 2".
  void Log(const char* what) { log->push_back(std::string(what) + " " + std::to_string(color & 0xFF)); }
  TRect rect;
  TColor32 color;
  std::vector<std::string>* log;
};

}  // namespace

TEST(TLayerCollection, LaterLayersPaintOnTopAndHiddenOnesNotAtAll) {
  std::vector<std::string> log;
  TLayerCollection c;
  auto* a = c.Add<TBoxLayer>(TRect{0, 0, 6, 6}, 0xFF000001, &log);
  auto* b = c.Add<TBoxLayer>(TRect{3, 3, 9, 9}, 0xFF000002, &log);
  TBitmap32 page(10, 10, 0);
  c.Paint(page);
  EXPECT_EQ(page.Pixel(4, 4), 0xFF000002u);
  EXPECT_EQ(page.Pixel(1, 1), 0xFF000001u);
  // Moving b to index 0 puts it below a, which now paints on top.
  b->SetIndex(0);
  EXPECT_EQ(c.Items(1), a);
  page.Clear(0);
  c.Paint(page);
  EXPECT_EQ(page.Pixel(4, 4), 0xFF000001u);
  a->SetVisible(false);
  page.Clear(0);
  c.Paint(page);
  EXPECT_EQ(page.Pixel(4, 4), 0xFF000002u);
  EXPECT_EQ(page.Pixel(1, 1), 0u);
  // Only one index remains valid once a is hidden; hiding does not remove, so the count is still 2
  // and index 2 is out of range.
  EXPECT_THROW(c.Items(2), EListIndexError);
  c.Remove(a);
  EXPECT_EQ(c.Count(), 1);
  EXPECT_EQ(c.IndexOf(b), 0);
}

TEST(TLayerCollection, PressGoesToTheTopmostHitLayerWhichKeepsTheMouseUntilAllButtonsAreUp) {
  std::vector<std::string> log;
  TLayerCollection c;
  auto* a = c.Add<TBoxLayer>(TRect{0, 0, 6, 6}, 0xFF000001, &log);
  auto* b = c.Add<TBoxLayer>(TRect{3, 3, 9, 9}, 0xFF000002, &log);
  // (4, 4) lies in both boxes; b, added later and so on top, takes the press.
  EXPECT_EQ(c.MouseDown(Qt::LeftButton, {}, 4, 4), b);
  c.MouseMove({}, 1, 1);  // outside b, still b's
  c.MouseDown(Qt::RightButton, {}, 1, 1);
  c.MouseUp(Qt::LeftButton, {}, 1, 1);
  c.MouseMove({}, 1, 1);  // right button still held
  c.MouseUp(Qt::RightButton, {}, 1, 1);
  // Capture ends only when the last held button is released.
  EXPECT_EQ(c.MouseCaptured(), nullptr);
  c.MouseMove({}, 1, 1);  // free again: the layer under the pointer
  EXPECT_EQ(log, (std::vector<std::string>{"down 2", "move 2", "down 2", "up 2", "move 2", "up 2",
                                           "move 1"}));
  // Hidden layers and layers without mouse events are passed over; nothing under the
  // pointer takes nothing.
  log.clear();
  b->SetVisible(false);
  EXPECT_EQ(c.MouseDown(Qt::LeftButton, {}, 4, 4), a);
  c.MouseUp(Qt::LeftButton, {}, 4, 4);
  // With mouse events off a is skipped although it is visible and hit.
  a->MouseEvents = false;
  EXPECT_EQ(c.MouseDown(Qt::LeftButton, {}, 4, 4), nullptr);
  EXPECT_EQ(c.MouseDown(Qt::LeftButton, {}, 50, 50), nullptr);
  // Deleting the captured layer releases the mouse.
  a->MouseEvents = true;
  c.MouseDown(Qt::LeftButton, {}, 4, 4);
  // Removing the captured layer must also clear the capture.
  c.Remove(a);
  EXPECT_EQ(c.MouseCaptured(), nullptr);
}

TEST(TLayerCollection, ChangedAsksTheViewToRepaintForVisibleLayersOnly) {
  std::vector<std::string> log;
  TLayerCollection c;
  int repaints = 0;
  c.OnChange = [&] { ++repaints; };
  auto* a = c.Add<TBoxLayer>(TRect{0, 0, 6, 6}, 0xFF000001, &log);
  repaints = 0;
  // Changed on a visible layer calls OnChange once; SetVisible(false) calls it once more, after
  // which Changed on the hidden layer calls it no more.
  a->Changed();
  EXPECT_EQ(repaints, 1);
  a->SetVisible(false);
  EXPECT_EQ(repaints, 2);
  a->Changed();
  EXPECT_EQ(repaints, 2);
}
