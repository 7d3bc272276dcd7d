// Finding one's way in the viewer: the position in the status line, going to a page, the
// page overview, turning with the wheel and by swipe, the slideshow and the sound's pause
// and mute.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QSpinBox>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include "viewer_window_fixture.h"
#include "album_fixture.h"
#include "album/album_config.h"
#include "services/ini_file.h"
#include "services/mp3_player.h"
#include "services/password_asker.h"
#include "services/prompt_service.h"
#include "viewer/flip_album.h"
#include "viewer/goto_page_dialog.h"
#include "viewer/main_viewer.h"
#include "viewer/page_overview.h"
#include "viewer/settings_form.h"
#include "viewer/slideshow.h"
#include "viewer/wheel_turner.h"

using namespace vel;

namespace {

// A beat that moves only when the test says time has passed.
class TFakeTicker : public TTicker {
 public:
  void Start(int intervalMs) override {
    Interval = intervalMs;
    Active = true;
    Elapsed = 0;
  }
  void Stop() override { Active = false; }
  void Advance(int ms) {
    while (ms > 0 && Active) {
      const int step = std::min(ms, Interval - Elapsed);
      Elapsed += step;
      ms -= step;
      if (Elapsed >= Interval) {
        Elapsed = 0;
        OnTick();
      }
    }
  }
  int Interval = 0, Elapsed = 0;
  bool Active = false;
};

class NavigationTest : public veltest::TViewerWindowTest {
 protected:
  void SetUp() override {
    TViewerWindowTest::SetUp();
    if (HasFatalFailure()) return;
    TMp3Player::Instance().SetMuted(false);
  }
  TMainViewer& Make() { return TViewerWindowTest::Make({}, QSize(900, 700)); }
  // A window showing a complete book of an album of `pages` pages.
  TMainViewer& Open(int pages, const QString& sound = QString()) {
    veltest::TAlbumSpec spec;
    spec.Pages = pages;
    spec.SoundFile = sound;
    const QString file = dir.filePath(QString("a%1.abm").arg(pages));
    veltest::SaveAlbum(file, spec);
    TMainViewer& w = Make();
    EXPECT_TRUE(w.OpenAlbum(file) && w.WaitForBook());
    return w;
  }
  QString Shown() const { return window->PageIndicator->text(); }
  TFakeTicker* FakeTicker() {
    auto ticker = std::make_unique<TFakeTicker>();
    TFakeTicker* raw = ticker.get();
    window->Slideshow->SetTicker(std::move(ticker));
    return raw;
  }
};

TEST_F(NavigationTest, TheStatusLineSaysWhereTheBookIsOnEveryTurn) {
  struct TCase {
    int pages;
    QStringList spreads;  // what each spread says, front cover to back cover
  } cases[] = {
      {4, {"Cover", "Page 1 of 4", "Pages 2-3 of 4", "Page 4 of 4", "Back cover"}},
      {3, {"Cover", "Page 1 of 3", "Pages 2-3 of 3", "Back cover", "Back cover"}},
      // The blank insides of the back cover count as the back cover.
      {1, {"Cover", "Page 1 of 1", "Back cover", "Back cover"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.pages);
    TMainViewer& w = Open(c.pages);
    ASSERT_EQ(w.FlipAlbum1->Spreads() + 1, c.spreads.size());
    QStringList seen{Shown()};
    while (w.FlipAlbum1->CanNext()) {
      w.NextClick();
      seen << Shown();
    }
    EXPECT_EQ(seen, c.spreads);
    // Back again by the keys the book answers.
    QTest::keyClick(w.FlipAlbum1, Qt::Key_Home);
    EXPECT_EQ(Shown(), "Cover");
    QTest::keyClick(w.FlipAlbum1, Qt::Key_End);
    EXPECT_EQ(Shown(), c.spreads.last());
  }
  window->CloseAlbum();
  EXPECT_TRUE(Shown().isEmpty()) << Shown().toStdString();
}

// A narrow or tall window shows one page at a time and turns it alone; a wide one shows
// spreads again, at the spread of the page that was shown.
TEST_F(NavigationTest, NarrowOrTallWindowsShowOnePageAtATime) {
  struct TCase {
    int pages;
    QStringList shown;  // front cover to back cover, one page a turn
  } cases[] = {
      {4, {"Cover", "Page 1 of 4", "Page 2 of 4", "Page 3 of 4", "Page 4 of 4", "Back cover"}},
      // The blank page before the back cover is passed.
      {3, {"Cover", "Page 1 of 3", "Page 2 of 3", "Page 3 of 3", "Back cover"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.pages);
    TMainViewer& w = Open(c.pages);
    TFlipAlbum& book = *w.FlipAlbum1;
    ASSERT_EQ(book.OnePageMode(), TOnePageMode::Automatic);
    ASSERT_FALSE(book.OnePage());
    w.resize(400, 800);
    ASSERT_TRUE(veltest::WaitFor([&] { return book.OnePage(); })) << book.width() << "x" << book.height();
    // One page, fitted and centred.
    EXPECT_GT(book.Geometry().pw, book.width() * 3 / 4);
    EXPECT_NEAR(book.Geometry().cx * 2 + book.Geometry().pw, book.width(), 2);
    QStringList seen{Shown()};
    while (book.CanNext()) {
      QTest::keyClick(&book, Qt::Key_Right);
      seen << Shown();
    }
    EXPECT_EQ(seen, c.shown);
    // The page on show is drawn: its middle matches the page picture's middle.
    const TFlipGeometry& g = book.Geometry();
    EXPECT_EQ(book.ScreenBuffer().Pixel(g.cx + g.pw / 2, g.top + g.ph / 2) & 0xFFFFFF,
              book.PageAt(book.CurrentPage()).Pixel(250, 300) & 0xFFFFFF);
    w.PreviousClick();
    EXPECT_EQ(Shown(), c.shown[c.shown.size() - 2]);
    QTest::keyClick(&book, Qt::Key_Home);
    EXPECT_EQ(Shown(), "Cover");
    // A click on the page's right half turns on by one page.
    QTest::mouseClick(&book, Qt::LeftButton, {},
                      QPoint(int((g.cx + g.pw * 3 / 4) / book.BufferScale()),
                             int((g.top + g.ph / 2) / book.BufferScale())));
    EXPECT_EQ(Shown(), "Page 1 of " + QString::number(c.pages));
    w.NextClick();
    EXPECT_EQ(Shown(), "Page 2 of " + QString::number(c.pages));
    // Wide again: the spread with that page.
    w.resize(1200, 800);
    ASSERT_TRUE(veltest::WaitFor([&] { return !book.OnePage(); }));
    EXPECT_EQ(Shown(), "Pages 2-3 of " + QString::number(c.pages));
    EXPECT_EQ(book.CurrentPage(), -1);
  }
}

// Always and Never hold whatever the window's shape.
TEST_F(NavigationTest, OnePageAtATimeCanBeForcedOnOrOff) {
  struct TCase {
    int mode;  // as stored
    QSize size;
    bool onePage;
  } cases[] = {{1, {1200, 800}, true}, {2, {400, 800}, false}, {0, {600, 500}, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.mode);
    config->OnePageMode = c.mode;
    TMainViewer& w = Open(4);
    w.resize(c.size);
    QTest::qWait(50);
    ASSERT_TRUE(veltest::WaitFor([&] { return w.FlipAlbum1->size() != QSize() && w.FlipAlbum1->OnePage() == c.onePage; }))
        << w.FlipAlbum1->width() << "x" << w.FlipAlbum1->height();
    w.NextClick();
    w.NextClick();
    EXPECT_EQ(Shown(), c.onePage ? "Page 2 of 4" : "Pages 2-3 of 4");
  }
}

// The photo view counts pictures; leaving it (by any of its ways out) shows the spread of the
// picture that was shown and says so.
TEST_F(NavigationTest, LeavingThePhotoViewShowsTheSpreadOfItsPicture) {
  TMainViewer& w = Open(24);
  enum TWayOut { Toggle, Escape, Click };
  for (const TWayOut way : {Toggle, Escape, Click}) {
    SCOPED_TRACE(int(way));
    w.FlipAlbum1->FirstPage();
    w.FlipAlbum1->ShowPhoto(0);
    w.UpdateButtons();
    EXPECT_EQ(Shown(), "Picture 1 of 24");
    for (int i = 0; i < 6; ++i) w.NextClick();
    EXPECT_EQ(Shown(), "Picture 7 of 24");
    switch (way) {
      case Toggle:
        w.ToggleViewClick();
        break;
      case Escape:
        QTest::keyClick(w.FlipAlbum1, Qt::Key_Escape);
        break;
      case Click:
        // A single click leaves once it cannot be the first of a double click.
        QTest::mouseClick(w.FlipAlbum1, Qt::LeftButton, {}, w.FlipAlbum1->rect().center());
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        break;
    }
    ASSERT_FALSE(w.FlipAlbum1->IsPhotoView());
    EXPECT_EQ(w.FlipAlbum1->CurrentSpread(), 4);
    EXPECT_EQ(Shown(), "Pages 6-7 of 24");
  }
}

TEST_F(NavigationTest, GoToPageJumpsToTheNearestPageThereIs) {
  TMainViewer& w = Open(24);
  QList<std::pair<int, int>> asked;  // current page, page count
  std::optional<int> answer;
  w.AskPageNumber = [&](int current, int count) {
    asked << std::make_pair(current, count);
    return answer;
  };
  struct TCase {
    std::optional<int> typed;
    const char* shown;
  } cases[] = {{12, "Pages 12-13 of 24"}, {99, "Page 24 of 24"}, {5, "Pages 4-5 of 24"},
               {0, "Page 1 of 24"},       {-7, "Page 1 of 24"},  {24, "Page 24 of 24"},
               {std::nullopt, "Page 24 of 24"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.shown);
    answer = c.typed;
    QTest::keyClick(&w, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(Shown(), c.shown);
  }
  ASSERT_EQ(asked.size(), 7);
  EXPECT_EQ(asked[0], std::make_pair(1, 24));   // from the cover
  EXPECT_EQ(asked[1], std::make_pair(12, 24));  // the left page of the spread on show
  // From the photo view it goes to the book.
  w.FlipAlbum1->ShowPhoto(3);
  answer = 9;
  w.GoToPageClick();
  EXPECT_FALSE(w.FlipAlbum1->IsPhotoView());
  EXPECT_EQ(Shown(), "Pages 8-9 of 24");
  // From the overview it goes to the book too.
  w.ToggleOverview();
  answer = 3;
  w.GoToPageClick();
  EXPECT_FALSE(w.OverviewShown());
  EXPECT_TRUE(w.FlipAlbum1->isVisible());
  EXPECT_EQ(Shown(), "Pages 2-3 of 24");
  EXPECT_TRUE(prompts.Log.empty());
}

TEST_F(NavigationTest, GoToPageDialogTakesOnlyNumbers) {
  vel::test::App();
  struct TCase {
    const char* typed;
    bool accepted;
    int page;
  } cases[] = {{"17", true, 17}, {" 3 ", true, 3}, {"99999999999", true, 1000000000},
               {"abc", false, 0}, {"", false, 0}, {"4.5", false, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.typed);
    TGoToPageDialog dialog(1, 24);
    dialog.show();
    dialog.PageEdit->setText(c.typed);
    QTest::mouseClick(dialog.Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(dialog.isVisible(), !c.accepted);
    EXPECT_EQ(dialog.MessageLabel->isVisibleTo(&dialog), !c.accepted);
    if (c.accepted) {
      EXPECT_EQ(dialog.Page(), c.page);
    }
  }
}

TEST_F(NavigationTest, OverviewShowsEveryPageAndAClickGoesThere) {
  TMainViewer& w = Open(24);
  QTest::keyClick(&w, Qt::Key_T);
  ASSERT_TRUE(w.OverviewShown());
  EXPECT_FALSE(w.FlipAlbum1->isVisible());
  EXPECT_TRUE(w.OverviewAction->isChecked());
  TPageOverview& o = *w.Overview;
  o.WaitForThumbnails();
  ASSERT_EQ(o.TileCount(), 26);
  EXPECT_EQ(o.ThumbnailCount(), 26);
  EXPECT_EQ(o.item(0)->text(), "Cover");
  EXPECT_EQ(o.item(4)->text(), "4");
  EXPECT_EQ(o.item(25)->text(), "Back cover");
  EXPECT_EQ(o.Current(), std::vector<int>{0});
  // Each thumbnail is its own page made small: the middle of the picture on the page.
  for (int tile : {1, 4, 24}) {
    SCOPED_TRACE(tile);
    const QImage thumb = o.item(tile)->icon().pixmap(QSize(100, 120)).toImage();
    const TColor32 page = w.FlipAlbum1->PageAt(tile + 1).Pixel(250, 200);
    const QRgb small = thumb.pixel(thumb.width() / 2, thumb.height() / 3);
    EXPECT_NEAR(qRed(small), RedOf(page), 12);
    EXPECT_NEAR(qGreen(small), GreenOf(page), 12);
    EXPECT_NEAR(qBlue(small), BlueOf(page), 12);
  }

  // The fourth thumbnail (page 3) is on the spread of pages 2 and 3.
  QTest::mouseClick(o.viewport(), Qt::LeftButton, {}, o.TileRect(3).center());
  EXPECT_FALSE(w.OverviewShown());
  EXPECT_TRUE(w.FlipAlbum1->isVisible());
  EXPECT_EQ(Shown(), "Pages 2-3 of 24");
  // Open again: the spread on show is marked. Esc leaves without moving.
  w.ToggleOverview();
  EXPECT_EQ(o.Current(), (std::vector<int>{2, 3}));
  QTest::keyClick(&o, Qt::Key_Escape);
  EXPECT_FALSE(w.OverviewShown());
  EXPECT_EQ(Shown(), "Pages 2-3 of 24");
  // The covers' tiles go to the covers; the tool bar button opens it too.
  for (const auto& [tile, shown] : {std::pair{25, "Back cover"}, std::pair{0, "Cover"}}) {
    w.OverviewButton->click();
    ASSERT_TRUE(w.OverviewShown());
    QTest::mouseClick(o.viewport(), Qt::LeftButton, {}, o.TileRect(tile).center());
    EXPECT_EQ(Shown(), shown);
  }
}

// A picture that cannot be decoded leaves its page with the missing-picture mark: the
// overview still gets that page and every page after it.
TEST_F(NavigationTest, OverviewFillsPastAPictureThatFailsToDecode) {
  veltest::TAlbumSpec spec;
  spec.Pages = 6;
  const QString file = dir.filePath("bad.abm");
  veltest::SaveAlbum(file, spec);
  {
    QFile garbage(dir.filePath("p3.jpg"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray("\xFF\xD8\xFF\xE0 not a picture at all", 24));
  }
  QProcess zip;
  zip.setWorkingDirectory(dir.path());
  zip.start("zip", {"-q", "-j", file, dir.filePath("p3.jpg")});
  ASSERT_TRUE(zip.waitForFinished(20000));
  ASSERT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
  TMainViewer& w = Make();
  w.OpenAlbum(file);
  w.WaitForBook();
  w.ToggleOverview();
  w.Overview->WaitForThumbnails();
  EXPECT_EQ(w.Overview->ThumbnailCount(), 8);
  for (int tile = 0; tile < 8; ++tile) EXPECT_TRUE(w.Overview->HasThumbnail(tile)) << tile;
}

TEST_F(NavigationTest, OverviewOfALongAlbumFillsWhileTheBookIsBuilt) {
  veltest::TAlbumSpec spec;
  spec.Pages = 200;
  const QString file = dir.filePath("long.abm");
  veltest::SaveAlbum(file, spec);
  TMainViewer& w = Make();
  ASSERT_TRUE(w.OpenAlbum(file));
  w.ToggleOverview();
  EXPECT_EQ(w.Overview->TileCount(), 202);
  // The window keeps running meanwhile; the tiles fill in as the pages arrive.
  QElapsedTimer t;
  t.start();
  while ((!w.BookComplete() || w.Overview->ThumbnailCount() < 202) && t.elapsed() < 60000) {
    QApplication::processEvents();
    if (w.BookComplete()) w.Overview->WaitForThumbnails();
  }
  EXPECT_EQ(w.Overview->ThumbnailCount(), 202);
  // Closing drops them all.
  w.CloseAlbum();
  EXPECT_EQ(w.Overview->TileCount(), 0);
  EXPECT_FALSE(w.OverviewShown());
}

// Pages handed faster than they are shrunk all arrive; pages of an album that was replaced
// meanwhile never land on the new album's tiles.
TEST_F(NavigationTest, OverviewTakesEveryPageAndForgetsThoseOfAReplacedAlbum) {
  vel::test::App();
  TPageOverview overview;
  QStringList captions;
  for (int i = 0; i < 60; ++i) captions << QString::number(i);
  overview.Reset(captions);
  for (int i = 0; i < 60; ++i)
    overview.SetPicture(i, TBitmap32(500, 600, 0xFF000000u | TColor32(i * 4)));
  overview.WaitForThumbnails();
  EXPECT_EQ(overview.ThumbnailCount(), 60);
  const QImage last = overview.item(59)->icon().pixmap(QSize(100, 120)).toImage();
  EXPECT_EQ(qBlue(last.pixel(50, 60)), 59 * 4);

  for (int i = 0; i < 40; ++i) overview.SetPicture(i, TBitmap32(500, 600, 0xFFFF0000u));
  overview.Reset(captions.mid(0, 5));
  overview.WaitForThumbnails();
  QApplication::processEvents();
  EXPECT_EQ(overview.TileCount(), 5);
  EXPECT_EQ(overview.ThumbnailCount(), 0);
  // Nothing outside the grid, nothing empty.
  overview.SetPicture(7, TBitmap32(500, 600));
  overview.SetPicture(-1, TBitmap32(500, 600));
  overview.SetPicture(2, TBitmap32());
  overview.WaitForThumbnails();
  EXPECT_EQ(overview.ThumbnailCount(), 0);
}

TEST_F(NavigationTest, WheelTurnsOnePagePerNotchWithAGuard) {
  struct TStep {
    QPoint angle, pixels;
    int afterMs;  // clock advance before the step
  };
  struct TCase {
    const char* name;
    std::vector<TStep> steps;
    int spread;  // where the book ends, from spread 5
  } cases[] = {
      {"one notch down", {{{0, -120}, {}, 0}}, 6},
      {"one notch up", {{{0, 120}, {}, 0}}, 4},
      {"twenty notches at once turn one page",
       std::vector<TStep>(20, TStep{{0, -120}, {}, 1}), 6},
      {"notches apart turn a page each",
       {{{0, -120}, {}, 0}, {{0, -120}, {}, 200}, {{0, -120}, {}, 200}}, 8},
      {"touch pad pixels add up to a notch",
       {{{0, -30}, {0, -30}, 0}, {{0, -30}, {0, -30}, 10}, {{0, -30}, {0, -30}, 10},
        {{0, -30}, {0, -30}, 10}},
       6},
      {"a pause forgets part of a notch", {{{0, -60}, {0, -60}, 0}, {{0, -60}, {0, -60}, 900}}, 5},
      {"a change of direction starts anew", {{{0, -90}, {}, 0}, {{0, 60}, {}, 10}}, 5},
      {"a horizontal swipe to the left goes on", {{{-120, 0}, {-150, 10}, 0}}, 6},
      {"a horizontal swipe to the right goes back", {{{120, 0}, {150, 0}, 0}}, 4},
  };
  TMainViewer& w = Open(24);
  int64_t now = 1000;
  w.WheelTurner->Clock = [&now] { return now; };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    w.GoToPage(8);  // spread 5
    w.WheelTurner->Reset();
    now += 10000;
    for (const TStep& s : c.steps) {
      now += s.afterMs;
      QWheelEvent e(QPointF(450, 300), w.FlipAlbum1->mapToGlobal(QPointF(450, 300)), s.pixels,
                    s.angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(w.FlipAlbum1, &e);
    }
    EXPECT_EQ(w.FlipAlbum1->CurrentSpread(), c.spread);
  }
  // Ctrl with the wheel is the zoom's, not a turn.
  w.GoToPage(8);
  now += 10000;
  QWheelEvent zoom(QPointF(450, 300), w.FlipAlbum1->mapToGlobal(QPointF(450, 300)), {},
                   QPoint(0, -120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w.FlipAlbum1, &zoom);
  EXPECT_EQ(w.FlipAlbum1->CurrentSpread(), 5);
  // A touch pad's swipe gesture turns as dragging the corner would.
  now += 10000;
  EXPECT_TRUE(w.WheelTurner->Swipe(QPointF(-140, 5), 0));
  EXPECT_EQ(w.FlipAlbum1->CurrentSpread(), 6);
  now += 10000;
  EXPECT_TRUE(w.WheelTurner->Swipe(QPointF(), 0));  // to the right, by its angle
  EXPECT_EQ(w.FlipAlbum1->CurrentSpread(), 5);
  // As the window system delivers it; a pinch is left to the zoom.
  for (const auto& [type, spread] : {std::pair{Qt::SwipeNativeGesture, 6},
                                     std::pair{Qt::ZoomNativeGesture, 6}}) {
    now += 10000;
    const QPointF at(450, 300);
    QNativeGestureEvent gesture(type, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                w.FlipAlbum1->mapToGlobal(at), 0.0, QPointF(-150, 0));
    QApplication::sendEvent(w.FlipAlbum1, &gesture);
    EXPECT_EQ(w.FlipAlbum1->CurrentSpread(), spread);
  }
  w.PreviousClick();
  EXPECT_EQ(Shown(), "Pages 8-9 of 24");
}

// On a touch screen a sideways swipe drags the sheet (even one that begins on a picture) and
// turns it when lifted past the middle; a tap is a click; in the photo view a swipe shows the
// next picture.
TEST_F(NavigationTest, TouchScreenSwipesTurnAndTapsClick) {
  static QPointingDevice* screen = QTest::createTouchDevice();
  TMainViewer& w = Open(24);
  int64_t now = 1000;
  w.WheelTurner->Clock = [&now] { return now; };
  w.GoToPage(8);
  const TFlipGeometry& g = w.FlipAlbum1->Geometry();
  const qreal s = w.FlipAlbum1->BufferScale();
  // The middle of the right page's picture.
  const QPoint picture(int((g.cx + g.pw / 2) / s), int((g.top + g.ph / 3) / s));
  const int page = int(g.pw / s);
  struct TCase {
    const char* name;
    QPoint from, to;
    int spread;
    bool photo;
  } cases[] = {
      {"swipe left from a picture across the middle", picture, picture - QPoint(page, 10), 6,
       false},
      {"swipe right across the middle", picture - QPoint(page, 0), picture, 5, false},
      {"a short swipe falls back", picture, picture - QPoint(page / 3, 5), 5, false},
      {"a short slip is no swipe and no tap", picture, picture + QPoint(30, 45), 5, false},
      {"tap on a picture opens it", picture, picture + QPoint(2, 1), 5, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    now += 10000;
    QTest::touchEvent(w.FlipAlbum1, screen).press(0, c.from);
    QTest::touchEvent(w.FlipAlbum1, screen).move(0, (c.from + c.to) / 2);
    QTest::touchEvent(w.FlipAlbum1, screen).release(0, c.to);
    EXPECT_EQ(w.FlipAlbum1->IsPhotoView(), c.photo);
    if (!c.photo) {
      EXPECT_EQ(w.FlipAlbum1->CurrentSpread(), c.spread);
    }
  }
  EXPECT_EQ(Shown(), "Picture 9 of 24");
  now += 10000;
  QTest::touchEvent(w.FlipAlbum1, screen).press(0, picture);
  QTest::touchEvent(w.FlipAlbum1, screen).move(0, picture - QPoint(60, 0));
  QTest::touchEvent(w.FlipAlbum1, screen).release(0, picture - QPoint(120, 0));
  EXPECT_EQ(Shown(), "Picture 10 of 24");
}

// One page, or no album at all: the wheel turns what there is and no further.
TEST_F(NavigationTest, WheelOnAOnePageAlbumAndOnAnEmptyWindow) {
  TMainViewer& w = Make();
  int64_t now = 0;
  w.WheelTurner->Clock = [&now] { return now; };
  for (int i = 0; i < 5; ++i) {
    now += 1000;
    EXPECT_FALSE(w.WheelTurner->Wheel(QPoint(0, -120), QPoint()));
  }
  window.reset();
  TMainViewer& one = Open(1);
  one.WheelTurner->Clock = [&now] { return now; };
  int turns = 0;
  for (int i = 0; i < 6; ++i) {
    now += 1000;
    turns += one.WheelTurner->Wheel(QPoint(0, -120), QPoint()) ? 1 : 0;
  }
  EXPECT_EQ(turns, 3);
  EXPECT_EQ(Shown(), "Back cover");
  for (int i = 0; i < 6; ++i) {
    now += 1000;
    one.WheelTurner->Wheel(QPoint(0, 120), QPoint());
  }
  EXPECT_EQ(Shown(), "Cover");
}

TEST_F(NavigationTest, SlideshowTurnsOnTheBeatAndPausesOnInput) {
  config->SlideshowInterval = 3;
  TMainViewer& w = Open(24);
  TFakeTicker* ticker = FakeTicker();
  QTest::keyClick(&w, Qt::Key_P);
  ASSERT_TRUE(w.Slideshow->IsPlaying());
  EXPECT_EQ(ticker->Interval, 3000);
  EXPECT_TRUE(w.StatusPanel1->text().startsWith("Slideshow: playing"));
  EXPECT_EQ(w.PlayButton->text(), "Pause");
  ticker->Advance(2999);
  EXPECT_EQ(Shown(), "Cover");
  ticker->Advance(1);
  EXPECT_EQ(Shown(), "Page 1 of 24");
  ticker->Advance(6000);
  EXPECT_EQ(Shown(), "Pages 4-5 of 24");

  // Any key or click pauses it and says so; nothing turns while paused.
  struct TInput {
    const char* name;
    std::function<void()> send;
  } inputs[] = {
      {"key", [&] { QTest::keyClick(w.FlipAlbum1, Qt::Key_Down); }},
      {"click", [&] { QTest::mouseClick(w.StatusPanel0, Qt::LeftButton); }},
      {"wheel",
       [&] {
         QWheelEvent e(QPointF(5, 5), w.FlipAlbum1->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, 15),
                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
         QApplication::sendEvent(w.FlipAlbum1, &e);
       }},
  };
  for (const TInput& input : inputs) {
    SCOPED_TRACE(input.name);
    const QString before = Shown();
    input.send();
    EXPECT_EQ(w.Slideshow->State(), TSlideshow::TState::Paused);
    EXPECT_EQ(w.StatusPanel1->text(), "Slideshow paused - press P to go on");
    EXPECT_EQ(w.PlayButton->text(), "Play");
    ticker->Advance(30000);
    EXPECT_EQ(Shown(), before);
    // The play button goes on (its own click is not input that pauses).
    QTest::mouseClick(w.PlayButton, Qt::LeftButton);
    ASSERT_TRUE(w.Slideshow->IsPlaying());
  }
  // The photo view shows the next picture on the beat.
  w.FlipAlbum1->ShowPhoto(9);
  ticker->Advance(3000);
  EXPECT_EQ(Shown(), "Picture 11 of 24");
}

TEST_F(NavigationTest, SlideshowStopsAtTheEndOrStartsOver) {
  for (const bool loop : {false, true}) {
    SCOPED_TRACE(loop);
    config->SlideshowInterval = 1;
    config->SlideshowLoop = loop;
    TMainViewer& w = Open(4);
    TFakeTicker* ticker = FakeTicker();
    w.PlayClick();
    ticker->Advance(4000);
    EXPECT_EQ(Shown(), "Back cover");
    if (!loop) {
      EXPECT_EQ(w.Slideshow->State(), TSlideshow::TState::Stopped);
      EXPECT_EQ(w.StatusPanel1->text(), "Slideshow finished");
      // Play at the end starts from the beginning.
      w.PlayClick();
      EXPECT_EQ(Shown(), "Cover");
      EXPECT_TRUE(w.Slideshow->IsPlaying());
    } else {
      ticker->Advance(1000);
      EXPECT_EQ(Shown(), "Cover");
      EXPECT_TRUE(w.Slideshow->IsPlaying());
    }
    w.PlayClick();
  }
}

TEST_F(NavigationTest, SlideshowSettingsAreKeptWithinTheirRange) {
  TMainViewer& w = Make();
  TSettingsForm form(&w, *config);
  form.LoadFromSettings();
  EXPECT_EQ(form.SpinBox1->value(), 5);
  EXPECT_FALSE(form.CheckBox7->isChecked());
  EXPECT_EQ(form.SpinBox1->minimum(), 1);
  EXPECT_EQ(form.SpinBox1->maximum(), 60);
  form.SpinBox1->setValue(12);
  form.CheckBox7->setChecked(true);
  form.BitBtn1Click();
  EXPECT_EQ(w.Slideshow->Interval(), 12);
  EXPECT_TRUE(w.Slideshow->Loop());
  EXPECT_EQ(TIniFile(config->FileName()).ReadString("Defaults", "SlideshowInterval", ""), "12");
  EXPECT_EQ(TIniFile(config->FileName()).ReadString("Defaults", "SlideshowLoop", ""), "Yes");
  // A value written by hand out of range is limited; a missing one is the default.
  struct TCase {
    const char* stored;  // nullptr: no key
    int read;
  } cases[] = {{nullptr, 5}, {"12", 12}, {"0", 1}, {"600", 60}, {"junk", 5}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "none");
    TAlbumConfig again("Leafturn.ini", dir.filePath("prog"));
    again.SetFileName(dir.filePath("other.ini"));
    QFile::remove(again.FileName());
    if (c.stored) {
      TIniFile ini(again.FileName());
      ini.WriteString("Defaults", "SlideshowInterval", c.stored);
      ini.UpdateFile();
    }
    again.Load();
    EXPECT_EQ(again.SlideshowInterval, c.read);
    EXPECT_FALSE(again.SlideshowLoop);
  }
}

TEST_F(NavigationTest, SoundPausesAndMutesFromTheViewMenu) {
  const QString mp3 = dir.filePath("quiet.mp3");
  veltest::WriteSilentMp3(mp3, 2000);
  TMainViewer& w = Open(2, mp3);
  TMp3Player& player = TMp3Player::Instance();
  ASSERT_EQ(player.GetPlayerMode(), TMp3Player::kModePlaying);
  emit w.ViewMenu->aboutToShow();
  EXPECT_TRUE(w.SoundPauseAction->isEnabled());
  w.SoundPauseAction->trigger();
  EXPECT_TRUE(w.SoundPaused());
  EXPECT_EQ(player.GetPlayerMode(), TMp3Player::kModeStopped);
  EXPECT_EQ(w.SoundPauseAction->text(), "Continue &Sound");
  const int64_t at = player.GetCurrentPos();
  w.SoundPauseButton->click();
  EXPECT_FALSE(w.SoundPaused());
  EXPECT_EQ(player.GetPlayerMode(), TMp3Player::kModePlaying);
  EXPECT_GE(player.GetCurrentPos(), at);
  QTest::keyClick(&w, Qt::Key_M);
  EXPECT_TRUE(player.Muted());
  EXPECT_TRUE(w.MuteButton->isChecked());
  w.MuteAction->trigger();
  EXPECT_FALSE(player.Muted());
  // An album without sound has nothing to pause.
  window.reset();
  TMainViewer& quiet = Open(3);
  EXPECT_FALSE(quiet.SoundPauseAction->isEnabled());
  EXPECT_FALSE(quiet.SoundPauseButton->isEnabled());
}

// Every addition is in the View menu with its key, and the menu names the keys of Next and
// Previous.
TEST_F(NavigationTest, TheViewMenuNamesTheKeys) {
  TMainViewer& w = Make();
  struct TCase {
    QAction* action;
    QKeySequence key;
  } cases[] = {{w.NextAction, QKeySequence(Qt::Key_Right)},
               {w.PreviousAction, QKeySequence(Qt::Key_Left)},
               {w.GoToPageAction, QKeySequence(Qt::CTRL | Qt::Key_G)},
               {w.OverviewAction, QKeySequence(Qt::Key_T)},
               {w.PlayAction, QKeySequence(Qt::Key_P)},
               {w.SoundPauseAction, QKeySequence(Qt::Key_S)},
               {w.MuteAction, QKeySequence(Qt::Key_M)}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.action->text().toStdString());
    EXPECT_TRUE(w.ViewMenu->actions().contains(c.action));
    EXPECT_EQ(c.action->shortcut(), c.key);
  }
}

TEST_F(NavigationTest, SavingAPictureSuggestsItsOwnName) {
  TMainViewer& w = Open(4);
  w.FlipAlbum1->ShowPhoto(2);
  chooser.Files = {dir.filePath("saved/first.jpg"), QString()};
  QDir(dir.path()).mkpath("saved");
  w.CopyClick(2);
  w.NextClick();
  w.CopyClick(2);
  ASSERT_EQ(chooser.Shown.size(), 2u);
  EXPECT_EQ(chooser.Shown[0].FileName, "p3");
  // Next time in the folder saved to last, with the picture's own name.
  EXPECT_EQ(chooser.Shown[1].FileName, dir.filePath("saved/p4"));
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("saved/first.jpg")));
}

}  // namespace
