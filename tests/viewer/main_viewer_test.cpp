/*
 * Tests the main viewer window end to end through a fixture that provides a temporary folder, a
 * config object, scripted prompts, a scripted file chooser, scripted password answers and a Make
 * helper that creates the window. Albums are written into the folder, opened with OpenAlbum and
 * usually waited on until the book is complete. The checks then read the window title, recent
 * list, work folder, tool buttons, status panels and the book's pages and pictures. Further tests
 * cover the start-up file, full-screen keys, window placement stored in the ini file, relative and
 * non-ASCII paths, tool tips, the screen-fitting function, background page building and the
 * decode-memory setting.
 */
#include "viewer_window_fixture.h"
#include "viewer/main_viewer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QStatusBar>
#include <QToolButton>
#include <QToolTip>
#include <QScreen>
#include <QHelpEvent>

#include "album_fixture.h"
#include "common/tool_icon_check.h"
#include "album/album_config.h"
#include "services/mp3_player.h"
#include "services/help.h"
#include "services/ini_file.h"
#include "services/password_asker.h"
#include "services/prompt_service.h"
#include "services/properties_dialog.h"
#include "viewer/flip_album.h"
#include "viewer/info_form.h"

using namespace vel;

namespace {

// Adds two helpers to the shared window fixture: one opens an album and waits for its book, the
// other writes an album from a spec.
class MainViewerTest : public veltest::TViewerWindowTest {
 protected:
  // Opens file and waits until every page is in the book.
  static bool OpenBook(TMainViewer& w, const QString& file) {
    // OpenAlbum can return before the later pages arrive, so WaitForBook makes the counts checked
    // afterwards final; && skips the wait when opening fails.
    return w.OpenAlbum(file) && w.WaitForBook();
  }
  // Writes an album built from spec under name in the temporary folder and returns its full path.
  QString Album(const QString& name, const veltest::TAlbumSpec& spec = {}) {
    const QString path = dir.filePath(name);
    veltest::SaveAlbum(path, spec);
    return path;
  }
};

TEST_F(MainViewerTest, OpeningAnAlbumBuildsTheBookAndReplacesThePreviousAlbum) {
  // Worked counts: 1 page gives 4 + 1 + 1 blank = 6, 2 pages give 4 + 2 = 6, and 3 pages give 4 +
  // 3 + 1 blank = 8.
  struct TCase {
    int pages;
    int bookPages;  // covers, insides, pages and a blank facing an odd last page
  } cases[] = {{1, 6}, {2, 6}, {3, 8}};
  TMainViewer& w = Make();
  EXPECT_EQ(w.windowTitle(), "Marlowen Velloria");
  QString previousFolder;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.pages);
    veltest::TAlbumSpec spec;
    spec.Pages = c.pages;
    spec.Title = "Holiday";
    const QString file = Album(QString("a%1.abm").arg(c.pages), spec);
    ASSERT_TRUE(OpenBook(w, file));
    EXPECT_TRUE(prompts.Log.empty());
    EXPECT_EQ(w.FlipAlbum1->PageCount(), c.bookPages);
    ASSERT_EQ(int(w.FlipAlbum1->Pictures().size()), c.pages);
    // Book pages 0 and 1 come before the album's first page, so its first picture sits on page 2.
    EXPECT_EQ(w.FlipAlbum1->Pictures()[0].Page, 2);
    EXPECT_EQ(w.FlipAlbum1->Pictures()[0].FileName, "p1.jpg");
    EXPECT_EQ(w.windowTitle(), QString("Marlowen Velloria - a%1.abm").arg(c.pages));
    EXPECT_EQ(w.AlbumFile(), file);
    EXPECT_EQ(config->MRUList.first(), file);
    EXPECT_TRUE(QFileInfo(w.WorkFolder()).isDir());
    EXPECT_TRUE(QFileInfo(w.WorkFolder() + "/p1.jpg").isFile());
    EXPECT_EQ(w.InfoForm->LabeledEdit1->text(), "Holiday");
    // At the opening spread only ToolButton2 is disabled; it becomes enabled after NextClick
    // further down.
    EXPECT_TRUE(w.ToolButton5->isEnabled());
    EXPECT_TRUE(w.ToolButton3->isEnabled());
    EXPECT_FALSE(w.ToolButton2->isEnabled());
    EXPECT_TRUE(w.ToolButton4->isEnabled());
    EXPECT_EQ(w.StatusPanel0->text(), "Ready");
    EXPECT_FALSE(w.ProgressBar->isVisible());
    // Each newly opened album must remove the work folder of the album it replaces.
    if (!previousFolder.isEmpty()) {
      EXPECT_FALSE(QFileInfo::exists(previousFolder));
    }
    previousFolder = w.WorkFolder();
  }

  w.NextClick();
  EXPECT_TRUE(w.ToolButton2->isEnabled());
  w.PhotoModeClick();
  EXPECT_TRUE(w.FlipAlbum1->IsPhotoView());
  w.AlbumModeClick();
  EXPECT_FALSE(w.FlipAlbum1->IsPhotoView());

  // Closing removes the last work folder as well and leaves the info form empty.
  w.CloseAlbum();
  EXPECT_FALSE(QFileInfo::exists(previousFolder));
  EXPECT_FALSE(w.InfoForm->HasInfo());
}

TEST_F(MainViewerTest, RecentFiles) {
  const QString a = Album("a.abm"), b = Album("b.abm");
  TMainViewer& w = Make();
  ASSERT_TRUE(OpenBook(w, a));
  ASSERT_TRUE(OpenBook(w, b));
  EXPECT_EQ(config->MRUList, QStringList({b, a}));

  QMenu menu;
  w.FillRecentMenu(&menu);
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_EQ(menu.actions()[0]->text(), "&1. " + b);
  EXPECT_EQ(menu.actions()[1]->text(), "&2. " + a);
  EXPECT_TRUE(menu.isEnabled());

  // The current album, in any case, is not opened again.
  const QString folder = w.WorkFolder();
  // Because the work folder is unchanged, the upper-cased path was matched to the open album and
  // nothing was extracted again.
  w.RecentFileClick(b.toUpper());
  EXPECT_EQ(w.WorkFolder(), folder);

  // Triggering the second entry opens a and moves it to the front of the list.
  menu.actions()[1]->trigger();
  EXPECT_EQ(w.AlbumFile(), a);
  EXPECT_EQ(config->MRUList, QStringList({a, b}));

  // A file that went away: the message, and the entry is dropped.
  QFile::remove(b);
  // b no longer exists on disk, so the click must report it and drop it from the list while a
  // stays open.
  w.RecentFileClick(b);
  ASSERT_EQ(prompts.Errors().size(), 1);
  EXPECT_EQ(prompts.Errors()[0], "Unable to find \"" + b + "\".\nThe file was moved or removed.");
  EXPECT_EQ(config->MRUList, QStringList({a}));
  EXPECT_EQ(w.AlbumFile(), a);

  // With an empty list the menu is rebuilt with no actions and disabled; the two earlier actions
  // are gone, so filling replaces rather than appends.
  config->MRUList.clear();
  w.FillRecentMenu(&menu);
  EXPECT_TRUE(menu.actions().isEmpty());
  EXPECT_FALSE(menu.isEnabled());
}

TEST_F(MainViewerTest, StartUpFileFromTheArgumentOrTheProgramItself) {
  const QString plain = dir.filePath("plain-program");
  const QString carrier = dir.filePath("carrier-program");
  {
    // Both files hold 300 zero bytes and differ only in byte 128, so that byte alone decides
    // whether a program counts as carrying an album.
    QByteArray bytes(300, '\0');
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    bytes[128] = char(250);
    QFile g(carrier);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(bytes);
  }
  struct TCase {
    const char* name;
    QString argument, program, pending;
  } cases[] = {
      {"quoted argument", "\"/albums/my album.abm\"", plain, "/albums/my album.abm"},
      {"argument wins over the marker", "/albums/x.abm", carrier, "/albums/x.abm"},
      {"marker, no argument", "", carrier, carrier},
      {"plain program, no argument", "", plain, ""},
      {"missing program file", "", dir.filePath("none"), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The window takes the argument and the program path; an argument wins even over a marked
    // program, quotes are stripped, and a plain or missing program gives no pending file.
    TMainViewer w({c.argument, c.program}, config.get());
    EXPECT_EQ(w.PendingFile(), c.pending);
  }
}

TEST_F(MainViewerTest, SelfRunningAlbumOpensItselfWhenShown) {
  // VEL_BIN_DIR is set at build time; the test is skipped when the viewer program is not there to
  // embed.
  const QString viewer = QStringLiteral(VEL_BIN_DIR) + "/leafturn";
  if (!QFileInfo(viewer).isExecutable()) GTEST_SKIP() << "leafturn is not built";
  veltest::TAlbumSpec spec;
  spec.Pages = 2;
  spec.Mode = 1;
  spec.ViewerProgram = viewer;
  // Mode 1 together with ViewerProgram produces a self-running album, which carries the marker the
  // bare viewer lacks.
  const QString exe = Album("album.exe", spec);
  ASSERT_TRUE(HasSelfRunningMarker(exe));
  EXPECT_FALSE(HasSelfRunningMarker(viewer));

  TMainViewer& w = Make({"", exe});
  // The pending file is opened only once the window is shown, so the test polls until AlbumFile is
  // set; an empty PendingFile afterwards shows it was used up.
  ASSERT_TRUE(veltest::WaitFor([&] { return !w.AlbumFile().isEmpty(); }));
  EXPECT_EQ(w.AlbumFile(), exe);
  EXPECT_TRUE(w.PendingFile().isEmpty());
  EXPECT_EQ(w.FlipAlbum1->PageCount(), 6);
  EXPECT_TRUE(prompts.Log.empty());
}

// A folder is read in place: the book finds the pictures there, and closing the album
// leaves the user's folder alone.
TEST_F(MainViewerTest, AlbumFolderIsReadInPlaceAndKept) {
  veltest::TAlbumSpec spec;
  spec.Pages = 2;
  const QString abm = Album("a.abm", spec);
  const QString folder = dir.filePath("unpacked");
  // The album is a zip archive, so the unzip command on the PATH can unpack it; the test waits up
  // to 30 s and needs more than two files out.
  QProcess unzip;
  unzip.start("unzip", {"-q", abm, "-d", folder});
  ASSERT_TRUE(unzip.waitForFinished(30000));
  ASSERT_EQ(unzip.exitCode(), 0);
  const int files = int(QDir(folder).entryList(QDir::Files).size());
  ASSERT_GT(files, 2);

  TMainViewer& w = Make();
  ASSERT_TRUE(OpenBook(w, folder));
  EXPECT_EQ(w.FlipAlbum1->PageCount(), 6);
  EXPECT_EQ(w.FlipAlbum1->AlbumFolder(), folder);
  // An empty WorkFolder shows nothing was extracted, and the unchanged file count after closing
  // shows nothing was deleted.
  EXPECT_TRUE(w.WorkFolder().isEmpty());
  w.CloseAlbum();
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), files);
}

TEST_F(MainViewerTest, BadAlbumsEndInTheirMessageAndLeaveTheWindowUsable) {
  const QString good = Album("good.abm");
  const QString damaged = dir.filePath("damaged.abm");
  {
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A short literal prefix followed by 500 filler bytes makes a file that cannot be read as an
    // album.
    f.write(QByteArray("PK\x03\x04 this is no archive", 24) + QByteArray(500, '\x7f'));
  }
  veltest::TAlbumSpec locked;
  locked.Password = "secret";
  const QString protectedAlbum = Album("locked.abm", locked);
  const QString text = dir.filePath("notes.txt");
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
  }

  TMainViewer& w = Make();
  ASSERT_TRUE(OpenBook(w, good));

  // A damaged archive: its error, nothing else changes.
  EXPECT_FALSE(OpenBook(w, damaged));
  // Exactly one error is shown; the title, recent list and status stay those of the good album.
  EXPECT_EQ(prompts.Errors().size(), 1);
  EXPECT_EQ(w.windowTitle(), "Marlowen Velloria - good.abm");
  EXPECT_EQ(config->MRUList, QStringList({good}));
  EXPECT_EQ(w.StatusPanel0->text(), "Ready");

  // A cancelled password is quiet and leaves the open album as it was.
  prompts.Log.clear();
  const QString folder = w.WorkFolder();
  EXPECT_FALSE(OpenBook(w, protectedAlbum));
  EXPECT_TRUE(prompts.Log.empty());
  // The cancelled open left the good album's book and its extracted p1.jpg untouched.
  EXPECT_EQ(w.FlipAlbum1->Pictures().size(), 1u);
  EXPECT_EQ(w.FlipAlbum1->PageCount(), 6);
  EXPECT_EQ(w.WorkFolder(), folder);
  EXPECT_TRUE(QFileInfo(folder + "/p1.jpg").isFile());
  EXPECT_EQ(w.windowTitle(), "Marlowen Velloria - good.abm");
  EXPECT_EQ(w.AlbumFile(), good);
  EXPECT_EQ(config->MRUList, QStringList({good}));
  EXPECT_EQ(w.StatusPanel0->text(), "Ready");

  // The right password after a wrong one opens it.
  passwords = {"wrong", "secret"};
  // The two scripted answers are used in order: the wrong one is refused quietly and the second
  // opens the album.
  ASSERT_TRUE(OpenBook(w, protectedAlbum)) << prompts.Errors().join("; ").toStdString();
  EXPECT_EQ(w.FlipAlbum1->Pictures().size(), 1u);
  EXPECT_TRUE(prompts.Errors().isEmpty());

  // A file that is no album at all is named, and changes nothing either.
  EXPECT_FALSE(OpenBook(w, text));
  EXPECT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join("; ").toStdString();
  // A file that is no album at all gives a warning, not an error, and the warning names the file.
  ASSERT_EQ(prompts.Texts(TScriptedPrompts::TRecord::Warning).size(), 1);
  EXPECT_TRUE(prompts.Texts(TScriptedPrompts::TRecord::Warning)[0].contains("notes.txt"));
  // The title and the recent list still reflect the last successful open, so notes.txt was never
  // added.
  EXPECT_EQ(w.windowTitle(), "Marlowen Velloria - locked.abm");
  EXPECT_EQ(config->MRUList, QStringList({protectedAlbum, good}));

  // Still usable.
  ASSERT_TRUE(OpenBook(w, good));
  EXPECT_EQ(w.FlipAlbum1->PageCount(), 6);
}

TEST_F(MainViewerTest, UnreadableDefaultPicturesLeavePlainPages) {
  const QString album = Album("a.abm");
  const QString broken = dir.filePath("prog/Default/broken.jpg");
  {
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("no picture in here");
  }
  // All three default pictures point at an unreadable file; the album must still open with no
  // error and with an empty left-page picture.
  config->DefBackground = config->DefFrontCover = config->DefLeftPage = broken;

  TMainViewer& w = Make();
  ASSERT_TRUE(OpenBook(w, album));
  EXPECT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join("; ").toStdString();
  EXPECT_EQ(w.FlipAlbum1->PageCount(), 6);
  EXPECT_TRUE(w.FlipAlbum1->LeftPagePicture().Empty());
}

TEST_F(MainViewerTest, SoundPlaysWhileItsAlbumIsOpen) {
  const QString sound = dir.filePath("in.mp3");
  veltest::WriteSilentMp3(sound, 400);  // about 10 s
  veltest::TAlbumSpec withSound;
  withSound.SoundFile = sound;
  const QString a = Album("sound.abm", withSound);
  const QString b = Album("quiet.abm");
  // The player is a process-wide singleton, so its mode carries over between the steps below.
  TMp3Player& player = TMp3Player::Instance();

  // Mode 3 appears only while the sound album is open with sound switched on; opening a quiet
  // album or destroying the window leaves it.
  config->PlayBackgroundSound = false;
  TMainViewer& w = Make();
  ASSERT_TRUE(OpenBook(w, a));
  EXPECT_FALSE(w.PlayerInitialised());
  EXPECT_NE(player.GetPlayerMode(), 3);

  config->PlayBackgroundSound = true;
  ASSERT_TRUE(OpenBook(w, a));
  EXPECT_TRUE(w.PlayerInitialised());
  EXPECT_EQ(player.GetPlayerMode(), 3);

  ASSERT_TRUE(OpenBook(w, b));
  EXPECT_NE(player.GetPlayerMode(), 3);
  EXPECT_FALSE(player.IsOpen());

  ASSERT_TRUE(OpenBook(w, a));
  EXPECT_EQ(player.GetPlayerMode(), 3);
  // Destroying the window must stop the sound as well.
  window.reset();
  EXPECT_NE(player.GetPlayerMode(), 3);
}

TEST_F(MainViewerTest, AlbumInfoAtLoadOnlyWhenThereIsSome) {
  // The info form pops up on load only for an album with info, and ToolButton5 is enabled only
  // then.
  config->ShowAlbumInfo = true;
  veltest::TAlbumSpec info;
  info.Comment = "Two lines\nof comment";
  const QString withInfo = Album("info.abm", info);
  const QString without = Album("none.abm");
  TMainViewer& w = Make();
  ASSERT_TRUE(OpenBook(w, without));
  EXPECT_FALSE(w.InfoForm->isVisible());
  EXPECT_FALSE(w.ToolButton5->isEnabled());
  ASSERT_TRUE(OpenBook(w, withInfo));
  EXPECT_TRUE(w.InfoForm->isVisible());
  EXPECT_EQ(w.InfoForm->Memo1->toPlainText(), "Two lines\nof comment");
  EXPECT_TRUE(w.ToolButton5->isEnabled());
  // Hidden so that the visible form does not outlive the test.
  w.InfoForm->hide();
}

TEST_F(MainViewerTest, PictureExportsFromThePhotoView) {
  TMainViewer& w = Make();
  ASSERT_TRUE(OpenBook(w, Album("a.abm")));

  // Emitting aboutToShow runs the menu's update: every edit action is disabled in the album view
  // and enabled once a photo is shown.
  emit w.EditMenu->aboutToShow();
  for (QAction* a : w.EditActions) EXPECT_FALSE(a->isEnabled());
  w.FlipAlbum1->ShowPhoto(0);
  emit w.EditMenu->aboutToShow();
  for (QAction* a : w.EditActions) EXPECT_TRUE(a->isEnabled());

  // Three saves answered with the same base name; commands 1, 2 and 3 export BMP, JPEG and GIF,
  // and 0 copies to the clipboard.
  chooser.Files = {dir.filePath("out"), dir.filePath("out"), dir.filePath("out")};
  w.CopyClick(1);
  w.CopyClick(2);
  w.CopyClick(3);
  EXPECT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join("; ").toStdString();
  ASSERT_EQ(chooser.Shown.size(), 3u);
  EXPECT_EQ(chooser.Shown[0].DefaultExt, "bmp");
  EXPECT_EQ(chooser.Shown[1].Filter, "JPEG Images (*.jpg)");
  EXPECT_EQ(chooser.Shown[2].DefaultExt, "gif");
  // The save dialog proposes the picture's own name in the folder saved to last.
  EXPECT_EQ(chooser.Shown[1].FileName, dir.filePath("p1"));
  // Each export has the picture's own size of 60 x 40, and the file named for the JPEG's proposal
  // is the picture's name without an extension.
  for (const char* ext : {"bmp", "jpg", "gif"}) {
    SCOPED_TRACE(ext);
    const QImage back(dir.filePath(QString("out.") + ext));
    EXPECT_EQ(back.size(), QSize(60, 40)) << "the picture's own size, not its size on the page";
  }
  QFile gif(dir.filePath("out.gif"));
  ASSERT_TRUE(gif.open(QIODevice::ReadOnly));
  EXPECT_EQ(gif.read(6), "GIF87a");

  // A cancelled dialog writes nothing.
  w.CopyClick(1);
  // The scripted answers are used up, so the fourth dialog is shown and cancelled and writes
  // nothing.
  EXPECT_EQ(chooser.Shown.size(), 4u);

  // Command 0 puts the full-size picture on the clipboard.
  w.CopyClick(0);
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(60, 40));
}

TEST_F(MainViewerTest, F11TogglesFullScreenAndEscLeavesIt) {
  TMainViewer& w = Make();
  // The short wait lets the window show; Escape outside full screen must change nothing.
  QTest::qWait(20);
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.isFullScreen());
  QTest::keyClick(&w, Qt::Key_F11);
  ASSERT_TRUE(veltest::WaitFor([&] { return w.isFullScreen(); }, 2000));
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_TRUE(veltest::WaitFor([&] { return !w.isFullScreen(); }, 2000));
  QTest::keyClick(&w, Qt::Key_F11);
  ASSERT_TRUE(veltest::WaitFor([&] { return w.isFullScreen(); }, 2000));
  QTest::keyClick(&w, Qt::Key_F11);
  EXPECT_TRUE(veltest::WaitFor([&] { return !w.isFullScreen(); }, 2000));
}

TEST_F(MainViewerTest, WindowPlacementIsRestoredAndStored) {
  // Placement is read from the config on creation, and closing writes the new geometry to the ini
  // file under dir/prog, which a fresh config reads back.
  config->Left = 40;
  config->Top = 30;
  config->Width = 700;
  config->Height = 500;
  config->Maximized = false;
  TMainViewer& w = Make();
  QTest::qWait(20);
  EXPECT_EQ(w.geometry().size(), QSize(700, 500));
  w.setGeometry(50, 60, 640, 480);
  QTest::qWait(20);
  w.close();
  TAlbumConfig stored("Leafturn.ini", dir.filePath("prog"));
  stored.Load();
  EXPECT_FALSE(stored.Maximized);
  EXPECT_EQ(stored.Width, 640);
  EXPECT_EQ(stored.Height, 480);
  EXPECT_EQ(stored.Left, 50);
  EXPECT_EQ(stored.Top, 60);

  // Closed while maximised: the flag, and the last normal placement stays.
  config->Load();
  // The config was reloaded before this line, so the maximised window starts from the stored 640 x
  // 480 normal placement, and closing it keeps that width alongside the flag.
  config->Maximized = true;
  window.reset();
  TMainViewer& m = Make();
  ASSERT_TRUE(veltest::WaitFor([&] { return m.isMaximized(); }, 2000));
  m.close();
  stored.Load();
  EXPECT_TRUE(stored.Maximized);
  EXPECT_EQ(stored.Width, 640);
}

// Paths enter absolute and the working directory is never changed: a relative album,
// closed and opened again from the recent list, and a relative export target all resolve
// against the directory they were given in.
TEST_F(MainViewerTest, RelativePathsResolveWhereTheyWereGiven) {
  const QString album = Album("rel.abm");
  const QString before = QDir::currentPath();
  // TRestore resets the working directory in its destructor, so it is restored even when an ASSERT
  // ends the test early.
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  struct TRestore {
    QString Path;
    ~TRestore() { QDir::setCurrent(Path); }
  } restore{before};

  TMainViewer& w = Make();
  // The relative name is made absolute against the current directory, and the absolute form is
  // what enters the recent list.
  ASSERT_TRUE(OpenBook(w, "rel.abm"));
  EXPECT_EQ(w.AlbumFile(), album);
  EXPECT_EQ(config->MRUList, QStringList({album}));
  w.CloseAlbum();
  EXPECT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(),
            QFileInfo(dir.path()).canonicalFilePath());

  // Through the open dialog (a relative answer), then export to a relative name.
  ASSERT_TRUE(OpenBook(w, Album("other.abm")));
  // The chooser returns a relative name, which must resolve to the same absolute album.
  chooser.Files = {"rel.abm"};
  w.OpenClick();
  EXPECT_EQ(w.AlbumFile(), album);
  ASSERT_TRUE(OpenBook(w, dir.filePath("other.abm")));
  w.CloseAlbum();
  ASSERT_EQ(config->MRUList.value(1), album);
  w.RecentFileClick(config->MRUList[1]);
  EXPECT_EQ(w.AlbumFile(), album);
  EXPECT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join("; ").toStdString();
  w.FlipAlbum1->ShowPhoto(0);
  chooser.Files = {"exported.bmp"};
  w.CopyClick(1);
  EXPECT_TRUE(QFileInfo(dir.filePath("exported.bmp")).isFile());
  EXPECT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(),
            QFileInfo(dir.path()).canonicalFilePath());

  // A relative entry read from Leafturn.ini names no file for certain: it is dropped.
  window.reset();
  {
    // The stored absolute path is rewritten as the bare relative name to simulate a relative entry
    // in the ini file.
    QFile ini(config->FileName());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QByteArray text = ini.readAll();
    ini.close();
    text.replace(album.toUtf8(), "rel.abm");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(text);
  }
  // Loading keeps the relative entry; creating the window below is what drops it.
  config->Load();
  ASSERT_TRUE(config->MRUList.contains("rel.abm"));
  // Built directly instead of through Make, so that the relative name is passed as the start-up
  // argument.
  window = std::make_unique<TMainViewer>(TViewerStart{"rel.abm", ""}, config.get());
  EXPECT_FALSE(config->MRUList.contains("rel.abm"));
  // The command-line argument is made absolute at once.
  EXPECT_EQ(window->PendingFile(), album);
}

// The open dialog offers every file, and an album is known by its content whatever its
// name: an .abm renamed without extension, a self-running album named ".bin".
TEST_F(MainViewerTest, AnAlbumOpensWhateverItsName) {
  TMainViewer& w = Make();
  chooser.Files = {};
  w.OpenClick();
  ASSERT_EQ(chooser.Shown.size(), 1u);
  // The last entry of the filter offers every file, so albums with any name can be picked.
  EXPECT_TRUE(chooser.Shown[0].Filter.endsWith(";;All files (*)")) << chooser.Shown[0].Filter.toStdString();
  // Self-running albums made here have no extension: they are known by their content.
  EXPECT_TRUE(chooser.Shown[0].Filter.startsWith("Velloria Files (*.abm);;Self-running albums (*)"));
  EXPECT_FALSE(chooser.Shown[0].Filter.contains("*.exe"));

  const QString renamed = dir.filePath("holiday");
  // Renamed with no extension; the album must still open, recognised by its content.
  ASSERT_TRUE(QFile::rename(Album("holiday.abm"), renamed));
  chooser.Files = {renamed};
  w.OpenClick();
  EXPECT_EQ(w.AlbumFile(), renamed);
  EXPECT_EQ(w.FlipAlbum1->PageCount(), 6);
  EXPECT_TRUE(prompts.Log.empty());

  const QString viewer = QStringLiteral(VEL_BIN_DIR) + "/leafturn";
  if (QFileInfo(viewer).isExecutable()) {
    veltest::TAlbumSpec spec;
    spec.Pages = 2;
    spec.Mode = 1;
    spec.ViewerProgram = viewer;
    const QString exe = Album("album.exe", spec);
    const QString bin = dir.filePath("album.bin");
    // Runs only when the viewer program is built; the self-running album is renamed to .bin and
    // must still open with both pictures.
    ASSERT_TRUE(QFile::rename(exe, bin));
    ASSERT_TRUE(OpenBook(w, bin));
    EXPECT_EQ(w.FlipAlbum1->Pictures().size(), 2u);
  }
  EXPECT_TRUE(prompts.Log.empty());
}

// A name outside ASCII survives the title bar, the recent list, Leafturn.ini and a restart.
TEST_F(MainViewerTest, NonAsciiNamesRoundTrip) {
  // The name is written, shown in the title, stored in the ini file when the window is destroyed,
  // read back, and reopened from the recent menu.
  const QString name = QString::fromUtf8("Été 2023.abm");
  const QString album = Album(name);
  ASSERT_TRUE(QFileInfo(album).isFile());
  TMainViewer& w = Make();
  ASSERT_TRUE(OpenBook(w, album));
  EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Marlowen Velloria - Été 2023.abm"));
  EXPECT_EQ(w.ApplicationTitle(), w.windowTitle());
  window.reset();  // writes Leafturn.ini

  // A separate config reads the file that destroying the window wrote.
  TAlbumConfig stored("Leafturn.ini", dir.filePath("prog"));
  stored.Load();
  ASSERT_EQ(stored.MRUList, QStringList({album}));
  config->Load();
  TMainViewer& again = Make();
  QMenu menu;
  again.FillRecentMenu(&menu);
  ASSERT_EQ(menu.actions().size(), 1);
  EXPECT_EQ(menu.actions()[0]->text(), "&1. " + album);
  menu.actions()[0]->trigger();
  EXPECT_EQ(again.AlbumFile(), album);
  EXPECT_EQ(again.FlipAlbum1->PageCount(), 6);
  EXPECT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join("; ").toStdString();
}

// Hints stay up for five seconds, not for Qt's own length-based time (ten and more).
TEST_F(MainViewerTest, ToolBarHintsHideAfterTheHintPause) {
  TMainViewer& w = Make();
  // The window must be exposed before a tool tip can show; the help event simulates hovering over
  // the button.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QWidget* button = w.ToolButton6;
  const QPoint local(button->width() / 2, button->height() / 2);
  QHelpEvent help(QEvent::ToolTip, local, button->mapToGlobal(local));
  QApplication::sendEvent(button, &help);
  ASSERT_TRUE(veltest::WaitFor([] { return QToolTip::isVisible(); }, 2000));
  EXPECT_EQ(QToolTip::text(), "Velloria Viewer settings");
  // Still visible after 4 s and hidden within 2.5 s more, which brackets the five-second pause.
  QTest::qWait(4000);
  EXPECT_TRUE(QToolTip::isVisible()) << "hidden before the pause";
  EXPECT_TRUE(veltest::WaitFor([] { return !QToolTip::isVisible(); }, 2500)) << "still shown after 5 s";
}

TEST(FitIntoAreaTest, AWindowNeverReachesPastTheAvailableArea) {
  const QRect area(0, 0, 960, 540);  // 1920 x 1080 at a scale of 2
  const QSize minimum(200, 200);
  struct TCase {
    const char* name;
    QRect wanted;
    QMargins frame;
    QRect fitted;
  } cases[] = {
      {"fits already", {40, 30, 700, 400}, {}, {40, 30, 700, 400}},
      {"first window at a scale of 2", {80, -30, 800, 600}, {}, {80, 0, 800, 540}},
      {"larger than the screen", {0, 0, 1600, 1200}, {}, {0, 0, 960, 540}},
      {"with a frame", {100, 100, 800, 600}, {4, 30, 4, 4}, {100, 30, 800, 506}},
      {"off the right edge", {900, 100, 400, 300}, {}, {560, 100, 400, 300}},
      {"restored from a screen that is gone", {3000, 2000, 640, 480}, {}, {320, 60, 640, 480}},
      {"never below the minimum", {0, 0, 150, 150}, {}, {0, 0, 200, 200}},
  };
  // Worked cases: y -30 becomes 0 and height 600 is cut to 540; with a 30-pixel top frame the
  // client starts at 30 and is 540 - 34 = 506 high; x 900 moves to 960 - 400 = 560; a window at
  // 3000,2000 moves to 960 - 640 = 320, 540 - 480 = 60; 150 x 150 grows to the 200 x 200 minimum.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FitIntoArea(c.wanted, c.frame, area, minimum), c.fitted);
  }
  // An area smaller than the minimum: the minimum, at the area's corner.
  EXPECT_EQ(FitIntoArea({50, 50, 800, 600}, {}, {10, 20, 150, 100}, minimum),
            QRect(10, 20, 200, 200));
}

TEST_F(MainViewerTest, FirstOrRestoredWindowFitsTheScreen) {
  // The stored placement starts above and left of the available area and is twice its size; the
  // whole frame and the status bar's bottom row must still lie inside.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  config->Left = area.left() - 100;
  config->Top = area.top() - 50;
  config->Width = area.width() * 2;
  config->Height = area.height() * 2;
  config->Maximized = false;
  TMainViewer& w = Make();
  QTest::qWait(20);
  // The error message reports the frame size that failed.
  EXPECT_TRUE(area.contains(w.frameGeometry())) << "window " << w.frameGeometry().width() << "x"
                                                << w.frameGeometry().height();
  EXPECT_TRUE(area.contains(w.statusBar()->mapTo(&w, QPoint(0, w.statusBar()->height() - 1)) +
                            w.geometry().topLeft()));
}

// An album whose pictures cost very different amounts to decode: large photos and tiny
// ones in turn, each page's picture a colour of its own.
TColor32 PageColour(int p) {
  // For pages 1 to 8 every channel stays within 0 to 255 and each page gets a distinct colour; for
  // example, page 1 gives 53, 137 and 224.
  return 0xFF000000u | TColor32((p * 53) % 256) << 16 | TColor32((p * 97 + 40) % 256) << 8 |
         TColor32((255 - p * 31) % 256);
}

TEST_F(MainViewerTest, PagesArriveInAlbumOrderWhateverTheirDecodeCost) {
  const QString file = dir.filePath("mixed.abm");
  const int pages = 8;
  {
    TAlbumStream a;
    a.ResizeMode = TResizeMode::rmKeep;
    for (int p = 1; p <= pages; ++p) {
      // Odd pages carry 2400 x 1800 pictures and even pages 40 x 30, so decode costs alternate
      // sharply; rmKeep is chosen for this album.
      const bool big = p % 2 == 1;
      const TBitmap32 pic(big ? 2400 : 40, big ? 1800 : 30, PageColour(p));
      a.AddItem(p, TItemKind::ikImage, &pic, QString("p%1.jpg").arg(p), QString(),
                AutoPlacementString(TRect{100, 100, 400, 325}));
    }
    a.PageCount = pages;
    ASSERT_TRUE(a.Save(file, 0));
  }
  TMainViewer& w = Make();
  ASSERT_TRUE(OpenBook(w, file));
  // Two covers and two inside covers surround the eight album pages, giving 12 book pages.
  ASSERT_EQ(w.FlipAlbum1->PageCount(), pages + 4);
  ASSERT_EQ(int(w.FlipAlbum1->Pictures().size()), pages);
  for (int i = 0; i < pages; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(w.FlipAlbum1->Pictures()[size_t(i)].Page, i + 2);
    EXPECT_EQ(w.FlipAlbum1->Pictures()[size_t(i)].FileName, QString("p%1.jpg").arg(i + 1));
    // The page shows its own picture: of all the album's colours, its own is nearest.
    const TColor32 c = w.FlipAlbum1->PageAt(i + 2).Pixel(250, 212);
    // (250,212) is near the centre of the placement rectangle 100..400 x 100..325; the nearest
    // page colour by summed channel distance must be this page's own colour.
    int nearest = 0, best = 1 << 30;
    for (int p = 1; p <= pages; ++p) {
      const TColor32 k = PageColour(p);
      const int d = std::abs(RedOf(c) - RedOf(k)) + std::abs(GreenOf(c) - GreenOf(k)) +
                    std::abs(BlueOf(c) - BlueOf(k));
      if (d < best) best = d, nearest = p;
    }
    EXPECT_EQ(nearest, i + 1);
  }
  EXPECT_TRUE(prompts.Log.empty());
}

// 200 photos: the first spread is there when OpenAlbum returns, the rest follow while the
// window runs, and the status says "Ready" only once every page is in the book. The
// progress bar never lies over the step's message.
TEST_F(MainViewerTest, ReadyOnlyOnceTheWholeBookIsShown) {
  veltest::TAlbumSpec spec;
  spec.Pages = 200;
  const QString file = Album("many.abm", spec);
  TMainViewer& w = Make();
  w.resize(900, 600);
  // Without waiting: only the first spread is guaranteed when OpenAlbum returns.
  ASSERT_TRUE(w.OpenAlbum(file));
  EXPECT_GE(w.FlipAlbum1->PageCount(), 3);  // covers, inside front cover, album page 1
  EXPECT_TRUE(w.FlipAlbum1->CanNext());
  int rounds = 0;
  // Checks that the status reads Ready exactly when the book is complete and the progress bar is
  // shown exactly when it is not, and that the bar never overlaps the step's message.
  auto check = [&w] {
    const bool complete = w.BookComplete();
    EXPECT_EQ(w.StatusPanel0->text() == "Ready", complete);
    EXPECT_EQ(w.ProgressBar->isVisible(), !complete);
    if (!complete) {
      EXPECT_TRUE(w.StatusPanel1->text().startsWith("Building pages ... "));
      EXPECT_FALSE(w.ProgressBar->geometry().intersects(w.StatusPanel1->geometry()));
    }
  };
  QElapsedTimer t;
  t.start();
  // Pumps events so that the background building can progress, for at most 60 s, checking the
  // status on each round.
  while (!w.BookComplete() && t.elapsed() < 60000) {
    check();
    QApplication::processEvents();
    ++rounds;
  }
  check();
  ASSERT_TRUE(w.BookComplete());
  // 200 pages plus the four cover pages.
  EXPECT_EQ(w.FlipAlbum1->PageCount(), 204);
  EXPECT_EQ(w.FlipAlbum1->Pictures().size(), 200u);
  EXPECT_EQ(w.windowTitle(), "Marlowen Velloria - many.abm");
  EXPECT_TRUE(prompts.Log.empty());
  for (int i = 0; i < 3; ++i) w.NextClick();
  EXPECT_EQ(w.FlipAlbum1->CurrentSpread(), 3);
  w.FlipAlbum1->LastPage();
  EXPECT_EQ(w.FlipAlbum1->CurrentSpread(), w.FlipAlbum1->Spreads());
}

TEST_F(MainViewerTest, ClosingWhileTheBookIsBuiltStopsTheBuilding) {
  veltest::TAlbumSpec spec;
  spec.Pages = 200;
  const QString file = Album("many.abm", spec);
  TMainViewer& w = Make();
  ASSERT_TRUE(w.OpenAlbum(file));
  const QString folder = w.WorkFolder();
  // Closing while pages are still being built must stop the building, remove the work folder and
  // reset the status at once.
  w.CloseAlbum();
  EXPECT_TRUE(w.BookComplete());
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_EQ(w.StatusPanel0->text(), "Ready");
  EXPECT_FALSE(w.ProgressBar->isVisible());
  // The wait lets any queued page work run; the book must stay empty.
  QTest::qWait(50);
  EXPECT_EQ(w.FlipAlbum1->PageCount(), 0);
  // Opening again after that works as ever.
  ASSERT_TRUE(OpenBook(w, file));
  EXPECT_EQ(w.FlipAlbum1->PageCount(), 204);
}

// An item that cannot be placed far into the album: it is left out and named when the book
// is complete, and every other page and picture is shown.
TEST_F(MainViewerTest, AnItemThatCannotBePlacedFarIntoTheAlbumIsLeftOutWithAWarning) {
  const QString file = dir.filePath("broken.abm");
  {
    TAlbumStream a;
    // Page 100 gets an unreadable placement; the warning calls it item 99 because items count from
    // zero, and the other 119 pictures still appear on 124 book pages.
    for (int p = 1; p <= 120; ++p) {
      const TBitmap32 pic(60, 40, PageColour(p));
      a.AddItem(p, TItemKind::ikImage, &pic, QString("p%1.jpg").arg(p), QString(),
                p == 100 ? QString("not,a,placement,") : AutoPlacementString(TRect{100, 100, 400, 300}));
    }
    a.PageCount = 120;
    ASSERT_TRUE(a.Save(file, 0));
  }
  TMainViewer& w = Make();
  w.OpenAlbum(file);
  EXPECT_TRUE(w.WaitForBook());
  EXPECT_TRUE(w.BookComplete());
  EXPECT_TRUE(prompts.Errors().isEmpty());
  const QStringList warnings = prompts.Texts(TScriptedPrompts::TRecord::Warning);
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings.front().contains("Left out item 99 (\"p100.jpg\")")) << warnings.front().toStdString();
  EXPECT_EQ(w.FlipAlbum1->PageCount(), 2 + 120 + 2);
  EXPECT_EQ(w.FlipAlbum1->Pictures().size(), 119u);
  EXPECT_EQ(w.windowTitle(), "Marlowen Velloria - broken.abm");
  EXPECT_EQ(w.StatusPanel0->text(), "Ready");
  EXPECT_FALSE(w.ProgressBar->isVisible());
}

TEST(ViewerSettings, DecodeMemoryIsReadWithItsDefaultAndLimited) {
  QTemporaryDir home;
  // Worked reads: no key gives the default 384, 10 is raised to 64, junk falls back to 384, and
  // 99999999 is capped at 16384.
  struct TCase {
    const char* stored;  // nullptr: no key
    int read;
  } cases[] = {{nullptr, 384}, {"1000", 1000}, {"10", 64}, {"junk", 384}, {"99999999", 16384}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "none");
    TAlbumConfig config("Leafturn.ini", home.path());
    // The ini file lives in the temporary home and is removed each round, so each case starts with
    // only its own key.
    config.SetFileName(home.filePath("Leafturn.ini"));
    QFile::remove(config.FileName());
    if (c.stored) {
      TIniFile ini(config.FileName());
      ini.WriteString("Defaults", "DecodeMemory", c.stored);
      ini.UpdateFile();
    }
    config.Load();
    EXPECT_EQ(config.DecodeMemory, c.read);
  }
  TAlbumConfig config("Leafturn.ini", home.path());
  config.SetFileName(home.filePath("Leafturn.ini"));
  // Saving writes the value back as text under the same section and key.
  config.DecodeMemory = 512;
  config.Save();
  EXPECT_EQ(TIniFile(config.FileName()).ReadString("Defaults", "DecodeMemory", ""), "512");
}

}  // namespace

TEST_F(MainViewerTest, HelpAndPropertiesOpenTheSharedDialogs) {
  TMainViewer& w = Make();
  QList<QUrl> opened;
  // The opener records URLs instead of launching them and is reset to empty right after, so no
  // browser starts and no other test is affected.
  vel::SetUrlOpener([&](const QUrl& url) {
    opened.append(url);
    return true;
  });
  w.ContentsClick();
  vel::SetUrlOpener({});
  // The help page is found beside the programs of the build, or said to be missing.
  if (opened.isEmpty()) {
    // When the help page is missing, exactly one error is shown and it names the program.
    ASSERT_EQ(prompts.Errors().size(), 1);
    EXPECT_TRUE(prompts.Errors()[0].contains("leafturn")) << prompts.Errors()[0].toStdString();
  } else {
    EXPECT_TRUE(opened[0].toLocalFile().endsWith("leafturn.html"));
  }

  const QString file = Album("props.abm");
  ASSERT_TRUE(OpenBook(w, file));
  QString shownTitle;
  // The hook receives the properties dialog so its title can be read; it is cleared afterwards so
  // later dialogs are not intercepted.
  vel::PropertiesDialogHook = [&](QDialog& dialog) { shownTitle = dialog.windowTitle(); };
  w.PropertiesAction->trigger();
  vel::PropertiesDialogHook = nullptr;
  EXPECT_TRUE(shownTitle.contains("props.abm")) << shownTitle.toStdString();
}

// Every tool button shows its own drawn icon, sharp on a HiDPI screen.
TEST_F(MainViewerTest, ToolBarButtonsShowSharpDrawnIcons) {
  TMainViewer& w = Make();
  // A shared helper checks every tool button on the toolbar.
  veltest::ExpectDrawnToolBarIcons(w.ToolBar1);
}
