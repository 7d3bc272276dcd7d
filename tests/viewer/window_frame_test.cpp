// The window around the book: what it shows without an album, dropped files, the open
// dialog's folder, full screen, the sound buttons' state and the names in the status line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "album_fixture.h"
#include "album/album_config.h"
#include "album/album_stream.h"
#include "album/placement.h"
#include "icons/tool_icons.h"
#include "services/mp3_player.h"
#include "viewer/flip_album.h"
#include "viewer/main_viewer.h"
#include "viewer/start_panel.h"
#include "viewer_window_fixture.h"

using namespace vel;

namespace {

class WindowFrameTest : public veltest::TViewerWindowTest {
 protected:
  QString Album(const QString& name, const veltest::TAlbumSpec& spec = {}) {
    const QString path = dir.filePath(name);
    veltest::SaveAlbum(path, spec);
    return path;
  }
  static bool SameIcon(const QIcon& a, const QString& name) {
    return a.pixmap(24, 24).toImage() == ToolIcon(name).pixmap(24, 24).toImage();
  }
};

// Without an album the window says what to do: open one, or pick a recent album by its
// title. Commands that need an album are off.
TEST_F(WindowFrameTest, StartPanelOffersOpenAndTheRecentAlbums) {
  veltest::TAlbumSpec titled;
  titled.Title = "Summer by the Sea";
  const QString first = Album("first.abm", titled), second = Album("second.abm");
  {
    TMainViewer& w = Make({}, QSize(900, 700));
    ASSERT_TRUE(w.OpenAlbum(first) && w.WaitForBook());
    ASSERT_TRUE(w.OpenAlbum(second) && w.WaitForBook());
    EXPECT_TRUE(w.StartPanel->isHidden());
    window.reset();  // the recent list and its titles are stored on the way out
  }
  config->Load();
  TMainViewer& w = Make({}, QSize(900, 700));
  TStartPanel& panel = *w.StartPanel;
  ASSERT_TRUE(panel.isVisible());
  ASSERT_EQ(panel.RecentButtons.size(), 2);
  EXPECT_EQ(panel.RecentButtons[0]->text(), "second.abm");
  EXPECT_EQ(panel.RecentButtons[1]->text(), QString("Summer by the Sea  \u2013  first.abm"));
  EXPECT_FALSE(w.OverviewAction->isEnabled());
  EXPECT_FALSE(w.OverviewButton->isEnabled());
  EXPECT_FALSE(w.MuteAction->isEnabled());
  EXPECT_FALSE(w.MuteButton->isEnabled());
  // Centred on the book.
  EXPECT_NEAR(panel.geometry().center().x(), w.FlipAlbum1->width() / 2, 2);

  // Open starts in the folder of the last album.
  panel.OpenButton->click();
  ASSERT_EQ(chooser.Shown.size(), 1u);
  EXPECT_EQ(chooser.Shown[0].Folder, dir.path());

  panel.RecentButtons[1]->click();
  ASSERT_TRUE(w.WaitForBook());
  EXPECT_EQ(w.AlbumFile(), first);
  EXPECT_TRUE(panel.isHidden());
  EXPECT_TRUE(w.OverviewAction->isEnabled());
  EXPECT_TRUE(w.MuteButton->isEnabled());
}

// An album dropped from the file manager opens as Open opens it.
TEST_F(WindowFrameTest, DroppedAlbumOpens) {
  const QString file = Album("dropped.abm");
  TMainViewer& w = Make({}, QSize(900, 700));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(file)});
  const QPoint at = w.FlipAlbum1->geometry().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &drop);
  EXPECT_TRUE(drop.isAccepted());
  ASSERT_TRUE(veltest::WaitFor([&] { return w.AlbumFile() == file && w.BookComplete(); }));
  EXPECT_GT(w.FlipAlbum1->PageCount(), 4);
}

// Full Screen is in the View menu and on the tool bar (F11); in full screen the bars hide
// and come back while the pointer is at the top or bottom edge.
TEST_F(WindowFrameTest, FullScreenHidesTheBarsUntilThePointerReachesAnEdge) {
  TMainViewer& w = Make({}, QSize(900, 700));
  ASSERT_TRUE(w.OpenAlbum(Album("full.abm")) && w.WaitForBook());
  EXPECT_TRUE(w.ViewMenu->actions().contains(w.FullScreenAction));
  EXPECT_EQ(w.FullScreenAction->shortcut(), QKeySequence(Qt::Key_F11));
  w.FullScreenButton->click();
  ASSERT_TRUE(veltest::WaitFor([&] { return w.isFullScreen(); }, 2000));
  EXPECT_TRUE(w.FullScreenAction->isChecked());
  EXPECT_FALSE(w.BarsShown());
  EXPECT_TRUE(w.menuBar()->isHidden());
  EXPECT_TRUE(w.statusBar()->isHidden());
  auto moveTo = [&](int y) {
    QTest::mouseMove(w.FlipAlbum1, w.FlipAlbum1->mapFrom(&w, QPoint(w.width() / 2, y)));
    QApplication::processEvents();
  };
  moveTo(0);
  EXPECT_TRUE(w.menuBar()->isVisible());
  EXPECT_TRUE(w.ToolBar1->isVisible());
  moveTo(w.height() / 2);
  EXPECT_TRUE(w.menuBar()->isHidden());
  moveTo(w.height() - 1);
  EXPECT_TRUE(w.statusBar()->isVisible());
  EXPECT_TRUE(w.menuBar()->isHidden());
  moveTo(w.height() / 2);
  EXPECT_TRUE(w.statusBar()->isHidden());
  QTest::keyClick(&w, Qt::Key_F11);
  ASSERT_TRUE(veltest::WaitFor([&] { return !w.isFullScreen(); }, 2000));
  EXPECT_TRUE(w.BarsShown());
  EXPECT_FALSE(w.FullScreenButton->isChecked());
}

// The Sound and Mute buttons show their state in the icon and the hint.
TEST_F(WindowFrameTest, SoundButtonsShowTheirState) {
  TMp3Player::Instance().SetMuted(false);
  const QString mp3 = dir.filePath("quiet.mp3");
  veltest::WriteSilentMp3(mp3, 2000);
  veltest::TAlbumSpec spec;
  spec.SoundFile = mp3;
  TMainViewer& w = Make({}, QSize(900, 700));
  ASSERT_TRUE(w.OpenAlbum(Album("sound.abm", spec)) && w.WaitForBook());
  EXPECT_TRUE(SameIcon(w.SoundPauseButton->icon(), "pause"));
  EXPECT_TRUE(SameIcon(w.MuteButton->icon(), "sound"));
  w.SoundPauseButton->click();
  EXPECT_TRUE(SameIcon(w.SoundPauseButton->icon(), "sound-paused"));
  EXPECT_EQ(w.SoundPauseButton->toolTip(), "Continue the album's sound (S)");
  w.MuteButton->click();
  EXPECT_TRUE(SameIcon(w.MuteButton->icon(), "mute"));
  EXPECT_EQ(w.MuteButton->toolTip(), "Turn the album's sound on again (M)");
  w.MuteButton->click();
  w.SoundPauseButton->click();
  EXPECT_TRUE(SameIcon(w.SoundPauseButton->icon(), "pause"));
  EXPECT_EQ(w.MuteButton->toolTip(), "Mute the album's sound (M)");
}

// The status line and the messages name pictures as the album does, never by the private
// work folder they were unpacked into; so does the photo view's notice.
TEST_F(WindowFrameTest, NoWorkFolderPathIsShown) {
  TMainViewer& w = Make({}, QSize(900, 700));
  ASSERT_TRUE(w.OpenAlbum(Album("names.abm")) && w.WaitForBook());
  const QString work = w.WorkFolder();
  ASSERT_FALSE(work.isEmpty());
  TAlbumStream album;
  album.WorkFolder = work;
  w.AlbumProgress(album, TAlbumProgressKind::pkProcess, work + "/p1.jpg", 50);
  EXPECT_EQ(w.StatusPanel1->text(), "Processing ... p1.jpg");
  w.AlbumProgress(album, TAlbumProgressKind::pkDone, "Complete.", 100);

  // A picture gone from the work folder: the notice names it as the album does.
  ASSERT_TRUE(QFile::remove(work + "/p1.jpg"));
  w.PhotoModeClick();
  w.FlipAlbum1->WaitForPhoto();
  EXPECT_EQ(w.FlipAlbum1->PhotoName(), "p1.jpg");
}

// A double click on a picture in the book opens it fitted, as a click does.
TEST_F(WindowFrameTest, DoubleClickOnAPictureOpensItFitted) {
  // A photo larger than the photo view, on the whole of page 1.
  TAlbumStream a;
  TBitmap32 big(1600, 1200, 0xFF3060A0);
  a.AddItem(1, TItemKind::ikImage, &big, "big.jpg", QString(),
            AutoPlacementString(TRect{0, 0, 500, 600}));
  a.PageCount = 1;
  const QString file = dir.filePath("double.abm");
  ASSERT_TRUE(a.Save(file, 0));
  TMainViewer& w = Make({}, QSize(900, 700));
  ASSERT_TRUE(w.OpenAlbum(file) && w.WaitForBook());
  TFlipAlbum& book = *w.FlipAlbum1;
  book.NextPage();
  const TFlipGeometry& g = book.Geometry();
  const QPoint on(g.cx + g.pw / 2, g.top + g.ph / 2);
  QTest::mouseMove(&book, on);
  ASSERT_EQ(book.HitTest(int(on.x() * book.BufferScale()), int(on.y() * book.BufferScale())),
            TFlipAlbum::htPicture);
  // What the window system sends for a double click: press, release, press and double
  // click, release.
  quint64 ms = 1000;
  auto send = [&book, &ms](QEvent::Type type, QPoint at) {
    QMouseEvent e(type, at, book.mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    e.setTimestamp(ms += 60);
    QApplication::sendEvent(&book, &e);
  };
  auto doubleClick = [&send, &ms](QPoint at) {
    ms += 5000;
    send(QEvent::MouseButtonPress, at);
    send(QEvent::MouseButtonRelease, at);
    send(QEvent::MouseButtonPress, at);
    send(QEvent::MouseButtonDblClick, at);
    send(QEvent::MouseButtonRelease, at);
  };
  doubleClick(on);
  ASSERT_TRUE(book.IsPhotoView());
  book.WaitForPhoto();
  ASSERT_LT(book.PhotoFitScale(), 1);
  EXPECT_FALSE(book.IsZoomed());
  // In the photo view a double click still switches to the picture's own pixels.
  doubleClick(book.rect().center());
  EXPECT_TRUE(book.IsZoomed());
}

// The tool bar never cuts buttons off: in a narrow window those that do not fit go into the
// overflow button's menu, from where they work as on the bar.
TEST_F(WindowFrameTest, ToolBarOverflowsIntoAMenu) {
  TMainViewer& w = Make({}, QSize(1200, 700));
  QApplication::processEvents();
  EXPECT_TRUE(w.OverflowButton->isHidden());
  EXPECT_TRUE(w.FullScreenButton->isVisible());
  w.resize(360, 500);
  QApplication::processEvents();
  ASSERT_TRUE(w.OverflowButton->isVisible());
  EXPECT_LE(w.ControlBar->width(), w.width());
  EXPECT_TRUE(w.ToolButton1->isVisible());  // Open, the first, stays
  EXPECT_FALSE(w.FullScreenButton->isVisible());
  w.FillOverflowMenu();
  QAction* full = nullptr;
  QStringList texts;
  for (QAction* a : w.OverflowMenu->actions()) {
    texts << a->text();
    if (a->text() == "Full Screen") full = a;
  }
  EXPECT_TRUE(texts.contains("Settings"));
  ASSERT_NE(full, nullptr) << texts.join(", ").toStdString();
  full->trigger();
  EXPECT_TRUE(veltest::WaitFor([&] { return w.isFullScreen(); }, 2000));
  w.ToggleFullScreen();
  EXPECT_TRUE(veltest::WaitFor([&] { return !w.isFullScreen(); }, 2000));
  w.resize(1200, 700);
  QApplication::processEvents();
  EXPECT_TRUE(w.OverflowButton->isHidden());
  EXPECT_TRUE(w.FullScreenButton->isVisible());
}

}  // namespace
