// The viewer notices when the album it shows is replaced on disk (an editor's save renames a
// new file over it) and offers to reload it: once for each change, never while it is busy.
#include <QDialog>
#include <QLineEdit>
#include <QTimer>

#include "viewer/album_fixture.h"
#include "viewer/album_watcher.h"
#include "viewer/info_form.h"
#include "viewer/viewer_window_fixture.h"

using namespace vel;
using veltest::WaitFor;

namespace {

class AlbumReloadTest : public veltest::TViewerWindowTest {
 protected:
  QString Write(const QString& name, int pages, const QString& title) {
    const QString path = dir.filePath(name);
    veltest::TAlbumSpec spec;
    spec.Pages = pages;
    spec.Title = title;
    veltest::SaveAlbum(path, spec);
    return path;
  }
  QStringList Questions() const { return prompts.Texts(TScriptedPrompts::TRecord::YesNo); }
  const QString question = "trip.abm was changed by another program. Reload it?";
};

TEST_F(AlbumReloadTest, ReplacedAlbumIsOfferedForReloadingAtTheSamePage) {
  TMainViewer& w = Make();
  const QString file = Write("trip.abm", 6, "Old");
  ASSERT_TRUE(w.OpenAlbum(file) && w.WaitForBook());
  w.GoToPage(3);
  const std::vector<int> before = w.CurrentTiles();
  ASSERT_FALSE(before.empty());

  // No: the old album stays on show, and this change is not asked about again.
  Write("trip.abm", 8, "New");
  ASSERT_TRUE(WaitFor([&] { return !Questions().isEmpty(); }));
  EXPECT_EQ(Questions(), QStringList{question});
  QTest::qWait(1000);
  EXPECT_EQ(Questions().size(), 1);
  EXPECT_EQ(w.AlbumPageCount(), 6);
  EXPECT_EQ(w.InfoForm->LabeledEdit1->text(), "Old");

  // The next change asks again; Yes shows the new album at the page shown before.
  prompts.Answers = {TPromptAnswer::Yes};
  Write("trip.abm", 10, "Newer");
  ASSERT_TRUE(WaitFor([&] { return Questions().size() == 2 && w.BookComplete() && w.AlbumPageCount() == 10; }));
  EXPECT_EQ(w.InfoForm->LabeledEdit1->text(), "Newer");
  EXPECT_EQ(w.AlbumFile(), file);
  EXPECT_EQ(w.CurrentTiles(), before);
  // The reloaded album is watched as well; the reload itself raised no question.
  QTest::qWait(800);
  EXPECT_EQ(Questions().size(), 2);
  prompts.Answers = {TPromptAnswer::Yes};
  Write("trip.abm", 2, "Newest");
  ASSERT_TRUE(WaitFor([&] { return Questions().size() == 3 && w.BookComplete() && w.AlbumPageCount() == 2; }));
  EXPECT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join('\n').toStdString();
}

TEST_F(AlbumReloadTest, NoQuestionWhileBusyAndOnlyOneForManyWrites) {
  TMainViewer& w = Make();
  const QString file = Write("trip.abm", 2, "Old");
  ASSERT_TRUE(w.OpenAlbum(file) && w.WaitForBook());

  // Replaced twice while a modal dialog is on show: no question until it closes, then one.
  QDialog dialog(&w);
  QTimer::singleShot(0, [&] {
    Write("trip.abm", 4, "New");
    QTest::qWait(100);
    Write("trip.abm", 5, "Newer");
    QTest::qWait(1500);
    EXPECT_TRUE(Questions().isEmpty());
    dialog.accept();
  });
  dialog.exec();
  prompts.Answers = {TPromptAnswer::Yes};
  ASSERT_TRUE(WaitFor([&] { return !Questions().isEmpty() && w.BookComplete() && w.AlbumPageCount() == 5; }));
  QTest::qWait(1000);
  EXPECT_EQ(Questions(), QStringList{question});
  EXPECT_EQ(w.InfoForm->LabeledEdit1->text(), "Newer");

  // Another album opened: the first one's changes are no longer watched.
  const QString other = Write("other.abm", 1, "Other");
  ASSERT_TRUE(w.OpenAlbum(other) && w.WaitForBook());
  Write("trip.abm", 3, "Later");
  QTest::qWait(1000);
  EXPECT_EQ(Questions().size(), 1);
}

// The watcher on its own: a write in place and a rename over the file are both seen, once
// each; a file that is gone is not reported until it is back.
TEST_F(AlbumReloadTest, WatcherSeesWritesInPlaceAndRenamesOnce) {
  const QString file = Write("w.abm", 1, "A");
  TAlbumWatcher watcher;
  watcher.SettleMilliseconds = 100;
  int changes = 0;
  QObject::connect(&watcher, &TAlbumWatcher::Changed, [&] { ++changes; });
  watcher.Watch(file, TFileStamp::Of(file));
  QTest::qWait(300);
  EXPECT_EQ(changes, 0);

  const QString other = Write("x.abm", 2, "B");
  {
    QFile inPlace(file);
    ASSERT_TRUE(inPlace.open(QIODevice::Append));
    inPlace.write("more");
  }
  ASSERT_TRUE(WaitFor([&] { return changes == 1; }));
  ASSERT_TRUE(QFile::remove(file));
  QTest::qWait(300);
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(QFile::rename(other, file));
  ASSERT_TRUE(WaitFor([&] { return changes == 2; }));
  // The file renamed in is watched too.
  {
    QFile inPlace(file);
    ASSERT_TRUE(inPlace.open(QIODevice::Append));
    inPlace.write("more");
  }
  ASSERT_TRUE(WaitFor([&] { return changes == 3; }));
  QTest::qWait(300);
  EXPECT_EQ(changes, 3);
}

}  // namespace
