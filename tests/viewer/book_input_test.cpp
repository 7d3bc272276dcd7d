// The book as a user drives it: the photo view's order, held keys, drags that start on a
// picture, the page keys wherever the focus is, and hints that go with their page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include "album/album_stream.h"
#include "album/placement.h"
#include "viewer/book_fixture.h"
#include "viewer/flip_album.h"
#include "viewer/main_viewer.h"
#include "viewer/slideshow.h"
#include "viewer_window_fixture.h"

using namespace vel;

namespace {

class BookInputTest : public veltest::TViewerWindowTest {
 protected:
  // An album of `pages` pages with four pictures each, "p<page>-<n>.jpg" for n = 1..4 in
  // the album's order, laid out in the four quarters of the page; the first two overlap a
  // little, the first drawn on top.
  QString SaveFourAlbum(int pages) {
    TAlbumStream a;
    const TRect cells[] = {{20, 20, 260, 300}, {240, 20, 480, 300}, {20, 320, 240, 580},
                           {260, 320, 480, 580}};
    for (int p = 1; p <= pages; ++p)
      for (int n = 1; n <= 4; ++n) {
        TBitmap32 pic(48, 48, 0xFF000000u | TColor32(p * 50 % 256) << 16 | TColor32(n * 60) << 8);
        a.AddItem(p, TItemKind::ikImage, &pic, QString("p%1-%2.jpg").arg(p).arg(n),
                  QString("Photo %1 of page %2").arg(n).arg(p), AutoPlacementString(cells[n - 1]));
      }
    a.PageCount = pages;
    const QString file = dir.filePath("four.abm");
    EXPECT_TRUE(a.Save(file, 0));
    return file;
  }
  TMainViewer& OpenFour(int pages) {
    const QString file = SaveFourAlbum(pages);
    TMainViewer& w = Make({}, QSize(900, 700));
    EXPECT_TRUE(w.OpenAlbum(file) && w.WaitForBook());
    return w;
  }
  QString PhotoName() const { return QFileInfo(window->FlipAlbum1->CurrentPhotoFile()).fileName(); }
  QString Shown() const { return window->PageIndicator->text(); }
};

// The photo view, its counter, Home/End and the slideshow follow the album's item order.
TEST_F(BookInputTest, PhotoViewFollowsTheAlbumOrder) {
  TMainViewer& w = OpenFour(2);
  ASSERT_EQ(w.FlipAlbum1->Pictures().size(), 8u);
  QStringList expected;
  for (int p = 1; p <= 2; ++p)
    for (int n = 1; n <= 4; ++n) expected << QString("p%1-%2.jpg").arg(p).arg(n);

  w.PhotoModeClick();
  ASSERT_TRUE(w.FlipAlbum1->IsPhotoView());
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Shown(), QString("Picture %1 of 8").arg(i + 1));
    EXPECT_EQ(PhotoName(), expected[i]);
    w.NextClick();
  }
  QTest::keyClick(w.FlipAlbum1, Qt::Key_Home);
  EXPECT_EQ(PhotoName(), "p1-1.jpg");
  EXPECT_EQ(Shown(), "Picture 1 of 8");
  QTest::keyClick(w.FlipAlbum1, Qt::Key_End);
  EXPECT_EQ(PhotoName(), "p2-4.jpg");
  EXPECT_EQ(Shown(), "Picture 8 of 8");

  // The slideshow in the photo view steps the same way.
  struct TBeat : TTicker {
    void Start(int) override {}
    void Stop() override {}
  };
  auto beat = std::make_unique<TBeat>();
  TBeat* ticks = beat.get();
  w.Slideshow->SetTicker(std::move(beat));
  QTest::keyClick(w.FlipAlbum1, Qt::Key_Home);
  QStringList played{PhotoName()};
  w.PlayClick();
  ASSERT_TRUE(w.Slideshow->IsPlaying());
  for (int i = 1; i < 8; ++i) {
    ticks->OnTick();
    played << PhotoName();
  }
  w.Slideshow->Stop();
  EXPECT_EQ(played, expected);

  // A click on the overlap of the first two photos opens the first (drawn on top).
  w.AlbumModeClick();
  w.GoToPage(1);
  TFlipAlbum& book = *w.FlipAlbum1;
  const TFlipGeometry& g = book.Geometry();
  const QPoint overlap(g.cx + int(250 * g.pw / 500.0), g.top + int(150 * g.ph / 600.0));
  QTest::mouseMove(&book, overlap);
  QTest::mouseClick(&book, Qt::LeftButton, {}, overlap);
  ASSERT_TRUE(book.IsPhotoView());
  EXPECT_EQ(PhotoName(), "p1-1.jpg");
  EXPECT_EQ(Shown(), "Picture 1 of 8");
}

// The page keys turn the book whatever has the focus in the window: a tool button, the
// menu bar after a menu was closed. Keyboard focus on the book shows.
TEST_F(BookInputTest, PageKeysTurnWhereverTheFocusIs) {
  TMainViewer& w = OpenFour(6);
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  TFlipAlbum& book = *w.FlipAlbum1;

  w.ToolButton4->setFocus(Qt::TabFocusReason);  // View: Space would have switched views
  ASSERT_TRUE(w.ToolButton4->hasFocus());
  QTest::keyClick(w.ToolButton4, Qt::Key_Right);
  EXPECT_EQ(book.CurrentSpread(), 1);
  QTest::keyClick(w.ToolButton4, Qt::Key_Space);
  EXPECT_EQ(book.CurrentSpread(), 2);
  EXPECT_FALSE(book.IsPhotoView());
  QTest::keyClick(w.ToolButton4, Qt::Key_PageUp);
  EXPECT_EQ(book.CurrentSpread(), 1);
  QTest::keyClick(w.ToolButton4, Qt::Key_End);
  EXPECT_EQ(book.CurrentSpread(), book.Spreads());

  w.menuBar()->setFocus(Qt::ShortcutFocusReason);
  ASSERT_TRUE(w.menuBar()->hasFocus());
  QTest::keyClick(w.menuBar(), Qt::Key_Home);
  EXPECT_EQ(book.CurrentSpread(), 0);
  QTest::keyClick(w.menuBar(), Qt::Key_Right);
  EXPECT_EQ(book.CurrentSpread(), 1);
  // The menu bar gave the focus back to the book.
  EXPECT_TRUE(book.hasFocus());

  // Focus that came by Tab shows on the book; a click makes it quiet again.
  w.ToolButton4->setFocus(Qt::TabFocusReason);
  book.setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(book.FocusShown());
  QTest::mouseClick(&book, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_TRUE(book.hasFocus());
  EXPECT_FALSE(book.FocusShown());
}

// A press and release on a picture opens it; a sideways drag from it turns the page; a
// drag up or down does neither.
TEST(BookInput, DragFromAPictureTurnsThePage) {
  test::TBook b;
  b.Build(4);
  TFlipAlbum& book = *b.Book;
  // A picture filling most of each album page (indices 2 to 5).
  for (int page = 2; page <= 5; ++page)
    book.AddPicture(page, 250, 300, 460, 560, 0, QString("p%1.jpg").arg(page), QString());
  book.NextPage();
  ASSERT_EQ(book.CurrentSpread(), 1);

  // Right page: right to left turns forward.
  b.Drag(b.PagePoint(true, 400, 300), {b.PagePoint(true, 380, 300), b.PagePoint(true, 200, 300)},
         b.PagePoint(false, 100, 300));
  EXPECT_FALSE(book.IsPhotoView());
  EXPECT_EQ(book.CurrentSpread(), 2);
  // Left page: left to right turns back, even a short drag.
  b.Drag(b.PagePoint(false, 200, 300), {b.PagePoint(false, 215, 300)}, b.PagePoint(false, 230, 302));
  EXPECT_FALSE(book.IsPhotoView());
  EXPECT_EQ(book.CurrentSpread(), 1);
  // Up or down: neither.
  b.Drag(b.PagePoint(true, 250, 200), {b.PagePoint(true, 252, 260)}, b.PagePoint(true, 252, 400));
  EXPECT_FALSE(book.IsPhotoView());
  EXPECT_EQ(book.CurrentSpread(), 1);
  // Pressed and released in place (a tremble included): the photo view.
  b.Drag(b.PagePoint(true, 250, 300), {b.PagePoint(true, 251, 301)}, b.PagePoint(true, 251, 301));
  EXPECT_TRUE(book.IsPhotoView());
  EXPECT_EQ(book.CurrentPhotoFile().section('/', -1), "p2.jpg");
}

// A held arrow key turns at the animation's pace and stops with the key: the repeats that
// queued up while a sheet turned are not played back as more turns.
TEST(BookInput, HeldKeyStopsWithTheKey) {
  test::TBook b;
  b.Build(60);
  TFlipAlbum& book = *b.Book;
  book.SetFramePacing(true);  // a turn takes its real time, as on screen
  QSignalSpy changes(&book, &TFlipAlbum::OnChange);
  // Held for one second: the press, then a repeat every 30 ms, then the release; all of it
  // queued at once, as it queues while the window is busy turning.
  auto post = [&](QEvent::Type type, bool repeat, quint64 ms) {
    auto* e = new QKeyEvent(type, Qt::Key_Right, Qt::NoModifier, QString(), repeat);
    e->setTimestamp(ms);
    QCoreApplication::postEvent(&book, e);
  };
  post(QEvent::KeyPress, false, 10000);
  for (quint64 t = 10030; t < 11000; t += 30) {
    post(QEvent::KeyRelease, true, t);
    post(QEvent::KeyPress, true, t);
  }
  post(QEvent::KeyRelease, false, 11000);
  QElapsedTimer clock;
  clock.start();
  QCoreApplication::sendPostedEvents(&book);
  // A turn takes 2 x Speed + 1 frames of at least 1/30 s: at most three fit in the second
  // the key was held (ten or so repeats were made during each).
  const int turns = int(changes.count());
  EXPECT_GE(turns, 2);
  EXPECT_LE(turns, 4);
  EXPECT_EQ(book.CurrentSpread(), turns);
  EXPECT_LT(clock.elapsed(), 2500);
  // A fresh press after the release turns at once.
  post(QEvent::KeyPress, false, 11500);
  QCoreApplication::sendPostedEvents(&book);
  EXPECT_EQ(book.CurrentSpread(), turns + 1);
}

// A picture's hint goes when a key turns its page away.
TEST(BookInput, HintGoesWhenThePageTurns) {
  test::TBook b;
  b.Build(4);
  TFlipAlbum& book = *b.Book;
  book.AddPicture(2, 250, 300, 400, 400, 0, "p.jpg", "A comment");
  book.NextPage();
  const QPoint on = b.PagePoint(true, 250, 300);
  QTest::mouseMove(&book, on);
  ASSERT_EQ(book.Hint(), "A comment (p.jpg)");
  EXPECT_EQ(book.CurrentPictureFile().section('/', -1), "p.jpg");
  int moved = 0;
  for (const Qt::Key key : {Qt::Key_Right, Qt::Key_End}) {
    ASSERT_TRUE(QToolTip::isVisible());
    QTest::keyClick(&book, key);
    EXPECT_TRUE(book.Hint().isEmpty()) << key;
    EXPECT_TRUE(book.CurrentPictureFile().isEmpty()) << key;
    // Gone in the tip's own fade, well before the hint pause ends.
    EXPECT_TRUE(veltest::WaitFor([] { return !QToolTip::isVisible(); }, 1000)) << key;
    QTest::keyClick(&book, Qt::Key_Home);
    book.NextPage();
    QTest::mouseMove(&book, on + QPoint(++moved, 0));
    ASSERT_FALSE(book.Hint().isEmpty());
  }
}

// A page shown smaller than its picture is filtered, not sampled: thin lines fade to an even
// gray instead of breaking up into black and white speckles.
TEST(BookInput, PagesShownSmallAreFiltered) {
  test::TBook b(300, 225);  // pages 150 pixels wide: a third of their 500
  TFlipAlbum& book = *b.Book;
  book.SetFitToWindow(false);
  // A page of one-pixel black lines, every fourth column.
  TBitmap32 lines(500, 600, 0xFFFFFFFF);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 500; x += 4) lines.SetPixel(x, y, 0xFF000000);
  book.Clear();
  book.BeginUpdate();
  book.AddFrontCoverPage();
  book.AddBlankLeftPage();
  book.AddPage(TBitmap32(500, 600, 0xFFFFFFFF));
  book.AddPage(std::move(lines));
  book.AddBlankRightPage();
  book.AddBackCoverPage();
  book.EndUpdate();
  book.NextPage();
  book.NextPage();  // the lines on the left
  ASSERT_EQ(book.CurrentSpread(), 2);
  const TFlipGeometry& g = book.Geometry();
  ASSERT_LT(g.pw, 200);
  int darkest = 255, gray = 0;
  const int y = g.top + g.ph / 2;
  for (int x = g.cx - g.pw + 5; x < g.cx - 5; ++x) {
    const int v = GreenOf(book.BackBuffer().Pixel(x, y));
    darkest = std::min(darkest, v);
    gray += v < 230;
  }
  // Each shown column averages three or four page columns, one of them black at most: no
  // black speckles, and the lines are still there as gray.
  EXPECT_GT(darkest, 150);
  EXPECT_GT(gray, g.pw / 4);
}

}  // namespace
