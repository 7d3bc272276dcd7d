// A finger on a touch screen takes hold of the book's sheets as the mouse does: the sheet
// follows the finger and lifting it ends the drag as releasing the mouse button does.
#include <cmath>
#include <vector>

#include <QSignalSpy>
#include <QTest>
#include <QTouchEvent>

#include <gtest/gtest.h>

#include "viewer/book_fixture.h"
#include "viewer/wheel_turner.h"

namespace vel {
namespace {

bool SameBitmap(const TBitmap32& a, const TBitmap32& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  return std::equal(a.Bits(), a.Bits() + size_t(a.Width()) * size_t(a.Height()), b.Bits());
}

// The book of four album pages with the touch handling the main window gives it.
struct TTouchBook : test::TBook {
  TTouchBook() : TBook(800, 600) {
    Turner = new TWheelTurner(Book.get(), Book.get());
    Book->installEventFilter(Turner);
    Build(4);
  }
  static QPointingDevice* Screen() {
    static QPointingDevice* screen = QTest::createTouchDevice();
    return screen;
  }
  // The window point in the middle of frame column k, dy buffer pixels below the book's
  // middle.
  QPoint At(int k, int dy = 0) const {
    const qreal s = Book->BufferScale();
    return QPoint(int(std::lround(ColumnX(k) / s)), int(std::lround((MidY() + dy) / s)));
  }
  void Press(QPoint p) { QTest::touchEvent(Book.get(), Screen()).press(0, p); }
  void Move(QPoint p) { QTest::touchEvent(Book.get(), Screen()).move(0, p); }
  void Lift(QPoint p) { QTest::touchEvent(Book.get(), Screen()).release(0, p); }
  // A finger down at the first point, through the others, lifted at the last.
  void Swipe(const std::vector<QPoint>& path) {
    Press(path.front());
    for (size_t i = 1; i + 1 < path.size(); ++i) Move(path[i]);
    Lift(path.back());
  }
  void Cancel() {
    QTouchEvent cancel(QEvent::TouchCancel, Screen());
    QApplication::sendEvent(Book.get(), &cancel);
  }

  TWheelTurner* Turner = nullptr;
};


TEST(TouchSwipe, TheSheetFollowsTheFingerAndTurnsWhenLiftedPastTheMiddle) {
  TTouchBook b;
  const int mid = b.Book->Geometry().mid, last = b.Book->Geometry().last;
  b.Book->GoToSpread(1);
  QSignalSpy changes(b.Book.get(), &TFlipAlbum::OnChange);
  const TBitmap32 before = b.Book->ScreenBuffer();

  // Less than a swipe: the sheet stays where it lies.
  b.Press(b.At(last));
  b.Move(b.At(last) - QPoint(TWheelTurner::kSwipeDistance / 2, 0));
  EXPECT_FALSE(b.Book->IsDragging());
  EXPECT_TRUE(SameBitmap(b.Book->ScreenBuffer(), before));

  // Sideways past the swipe distance: the right page's sheet is held and follows the finger,
  // over the middle and on, while the book stays on its spread.
  for (int k : {last - 2, mid, 2}) {
    b.Move(b.At(k, 40));
    EXPECT_TRUE(b.Book->IsDragging()) << k;
    EXPECT_EQ(b.Book->LastFrameDrawn(), k);
    EXPECT_EQ(b.Book->CurrentSpread(), 1);
  }
  EXPECT_FALSE(SameBitmap(b.Book->ScreenBuffer(), before));
  EXPECT_EQ(changes.count(), 0);

  b.Lift(b.At(2, 40));
  EXPECT_FALSE(b.Book->IsDragging());
  EXPECT_EQ(b.Book->CurrentSpread(), 2);
  EXPECT_EQ(changes.count(), 1);
  EXPECT_TRUE(SameBitmap(b.Book->ScreenBuffer(), b.Book->BackBuffer()));
  EXPECT_FALSE(b.Book->IsPhotoView());
}

// The same path by finger and by mouse ends alike, on a screen of one device pixel per point
// and on one of two.
TEST(TouchSwipe, LiftingEndsAsReleasingTheMouseDoes) {
  if (!test::AtScaleTwo()) test::RunAtScaleTwo("TouchSwipe.LiftingEndsAsReleasingTheMouseDoes");
  TTouchBook b;
  const int mid = b.Book->Geometry().mid, last = b.Book->Geometry().last;
  // A swipe that fits in one frame column.
  const QPoint slip(TWheelTurner::kSwipeDistance / 2 + 2, 0);
  ASSERT_GT(b.At(1).x() - b.At(0).x(), 2 * slip.x() + 4);
  struct TCase {
    const char* name;
    std::vector<QPoint> path;
    int spread;  // from spread 1
  } cases[] = {
      {"left, lifted past the middle", {b.At(last), b.At(7), b.At(mid - 1)}, 2},
      {"left, lifted on the middle frame", {b.At(last), b.At(7), b.At(mid)}, 1},
      {"left and back towards the edge", {b.At(last - 1), b.At(3), b.At(last)}, 1},
      {"right, lifted past the middle", {b.At(0), b.At(3), b.At(mid + 1)}, 0},
      {"right, lifted short of the middle", {b.At(0), b.At(1), b.At(3)}, 1},
      {"a flick inside one column is a click", {b.At(8) + slip, b.At(8) - slip}, 2},
      {"a tap is a click", {b.At(8), b.At(8) + QPoint(2, 1)}, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    b.Book->GoToSpread(1);
    b.Swipe(c.path);
    EXPECT_EQ(b.Book->CurrentSpread(), c.spread);
    EXPECT_FALSE(b.Book->IsDragging());
    const TBitmap32 byFinger = b.Book->ScreenBuffer();

    b.Book->GoToSpread(1);
    const std::vector<QPoint> via(c.path.begin() + 1, c.path.end() - 1);
    b.Drag(c.path.front(), via, c.path.back());
    EXPECT_EQ(b.Book->CurrentSpread(), c.spread);
    EXPECT_TRUE(SameBitmap(b.Book->ScreenBuffer(), byFinger));
  }
}

// Where no sheet can turn, or the touch is no swipe, the book stays as it is; a cancelled
// touch lets its sheet fall back.
TEST(TouchSwipe, TouchesThatTurnNothing) {
  TTouchBook b;
  const int mid = b.Book->Geometry().mid, last = b.Book->Geometry().last;
  const int end = b.Book->Spreads();
  struct TCase {
    const char* name;
    int spread;
    std::vector<QPoint> path;
    bool cancel;  // the window system cancels the touch after the path
  } cases[] = {
      {"right on the first spread", 0, {b.At(mid + 1), b.At(last)}, false},
      {"left on the last spread", end, {b.At(mid - 1), b.At(0)}, false},
      {"mostly vertical", 1, {b.At(8, -150), b.At(8, -40), b.At(7, 150)}, false},
      {"cancelled past the middle", 1, {b.At(last), b.At(7), b.At(2)}, true},
      {"cancelled going back", 1, {b.At(0), b.At(last)}, true},
  };
  QSignalSpy changes(b.Book.get(), &TFlipAlbum::OnChange);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    b.Book->GoToSpread(c.spread);
    const TBitmap32 before = b.Book->ScreenBuffer();
    const int changesBefore = int(changes.count());
    if (c.cancel) {
      b.Press(c.path.front());
      for (size_t i = 1; i < c.path.size(); ++i) b.Move(c.path[i]);
      EXPECT_TRUE(b.Book->IsDragging());
      b.Cancel();
      EXPECT_EQ(changes.count(), changesBefore + 1);
    } else {
      b.Swipe(c.path);
      EXPECT_EQ(changes.count(), changesBefore);
    }
    EXPECT_FALSE(b.Book->IsDragging());
    EXPECT_EQ(b.Book->CurrentSpread(), c.spread);
    EXPECT_TRUE(SameBitmap(b.Book->ScreenBuffer(), before));
  }
  // A later touch is a new one: the cancelled drag left nothing behind.
  b.Swipe({b.At(last), b.At(2)});
  EXPECT_EQ(b.Book->CurrentSpread(), 2);

  // No album at all.
  b.Book->Clear();
  b.Swipe({b.At(last), b.At(2)});
  b.Swipe({b.At(0), b.At(last)});
  EXPECT_FALSE(b.Book->IsDragging());
  EXPECT_EQ(b.Book->CurrentSpread(), 0);
}

}  // namespace
}  // namespace vel
