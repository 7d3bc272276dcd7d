// An album changed on disk behind the editor (by another program, or by a second editor on
// the same album) is never silently written over: Ctrl+S asks first, and each answer does
// what it says.
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include "album/album_stream.h"
#include "common/test_files.h"
#include "editor/recovery.h"
#include "editor_fixture.h"
#include "services/ini_file.h"

using namespace vel;
using veltest::EditorTest;

namespace {

QByteArray Bytes(const QString& path) { return vel::test::ReadFileBytes(path); }

// An album of `pages` pages, one picture each, titled title, written by the album writer.
void WriteAlbum(const QString& path, int pages, const QString& title) {
  TAlbumStream album;
  album.Title = title;
  for (int p = 1; p <= pages; ++p) {
    TBitmap32 picture(40, 30, 0xFF000000u | TColor32(p * 50) << 8);
    album.AddItem(p, TItemKind::ikImage, &picture, QString("p%1.jpg").arg(p), QString(),
                  AutoPlacementString(TRect{100, 100, 300, 250}));
  }
  album.PageCount = pages;
  ASSERT_TRUE(album.Save(path, 0));
}

// Pages and title of the album in path, read back by the album reader.
std::pair<int, QString> ReadBack(const QString& path) {
  TAlbumStream album;
  if (!album.Load(path)) return {-1, QString()};
  QDir(album.WorkFolder).removeRecursively();
  return {album.PageCount, album.Title};
}

const QStringList kButtons{"Save As...", "Overwrite", "Cancel"};

class ChangedOnDiskTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    QDir(TRecoveryCopy::RecoveryRoot()).removeRecursively();
    album = dir.filePath("trip.abm");
    WriteAlbum(album, 1, "Trip");
  }

  // Opens the album as a user does: Ctrl+O, the open dialog answered with path.
  void OpenWithKeys(TMainEditor& editor, const QString& path) {
    Activate(editor);
    chooser.Files = {path};
    QTest::keyClick(&editor, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(editor.CurrentFile(), path);
    ASSERT_FALSE(editor.Modified());
  }
  // A change: a new page (the New Page button) holding a photo.
  void AddPage(TMainEditor& editor) {
    editor.Button(cmNewPage)->click();
    editor.TreeView1->setCurrentItem(editor.AlbumNode()->child(editor.PageCount() - 1));
    editor.InsertPhotos({Picture(QString("new%1.png").arg(++added))});
    ASSERT_TRUE(editor.Modified());
  }
  int added = 0;
  void CtrlS(TMainEditor& editor) {
    Activate(editor);
    QTest::keyClick(&editor, Qt::Key_S, Qt::ControlModifier);
  }
  // Keys go to the active window, as they do for a user.
  static void Activate(TMainEditor& editor) {
    ASSERT_TRUE(QTest::qWaitFor([&] {
      if (!editor.isActiveWindow()) editor.activateWindow();
      return editor.isActiveWindow();
    }));
  }

  QStringList Questions() const { return prompts.Texts(TScriptedPrompts::TRecord::Choice); }

  QString album;
  const QString question = "trip.abm was changed by another program since you opened it.";
};

TEST_F(ChangedOnDiskTest, SavingOverAChangedAlbumAsksAndEachAnswerDoesWhatItSays) {
  Make();
  OpenWithKeys(*window, album);
  // Unchanged on disk: Ctrl+S saves without a word.
  AddPage(*window);
  CtrlS(*window);
  EXPECT_FALSE(window->Modified());
  EXPECT_TRUE(Questions().isEmpty());
  EXPECT_EQ(ReadBack(album), std::make_pair(2, QString("Trip")));

  // Another program writes its album over the file; the editor's next save asks.
  WriteAlbum(album, 5, "Theirs");
  const QByteArray theirs = Bytes(album);
  AddPage(*window);
  CtrlS(*window);  // no answer given: the box is closed, which is Cancel
  ASSERT_EQ(Questions(), QStringList{question});
  EXPECT_EQ(prompts.Log.back().Buttons, kButtons);
  EXPECT_EQ(prompts.Log.back().Kind, TPromptKind::Warning);
  EXPECT_EQ(Bytes(album), theirs);
  EXPECT_TRUE(window->Modified());

  prompts.Choices = {"Cancel"};
  CtrlS(*window);
  EXPECT_EQ(Questions().size(), 2);
  EXPECT_EQ(Bytes(album), theirs);
  EXPECT_TRUE(window->Modified());
  EXPECT_TRUE(chooser.Shown.size() == 1) << "Cancel opened a dialog";

  // Save As: the save dialog, and the album goes there; the other program's file stays.
  const QString copy = dir.filePath("copy.abm");
  prompts.Choices = {"Save As..."};
  chooser.Files = {copy};
  CtrlS(*window);
  EXPECT_EQ(Questions().size(), 3);
  ASSERT_EQ(chooser.Shown.size(), 2u);
  EXPECT_EQ(chooser.Shown.back().Caption, "Save As");
  EXPECT_EQ(Bytes(album), theirs);
  EXPECT_EQ(ReadBack(copy), std::make_pair(3, QString("Trip")));
  EXPECT_FALSE(window->Modified());
  EXPECT_EQ(window->CurrentFile(), copy);
  EXPECT_TRUE(window->windowTitle().endsWith("copy.abm"));

  // Overwrite: the album is written over the changed file (changed in place this time: the
  // same file, other bytes).
  const QString elsewhere = dir.filePath("elsewhere.abm");
  WriteAlbum(elsewhere, 4, "Theirs again");
  {
    QFile inPlace(copy);
    ASSERT_TRUE(inPlace.open(QIODevice::WriteOnly));
    ASSERT_EQ(inPlace.write(Bytes(elsewhere)), QFileInfo(elsewhere).size());
  }
  AddPage(*window);
  prompts.Choices = {"Overwrite"};
  CtrlS(*window);
  EXPECT_EQ(Questions().size(), 4);
  EXPECT_EQ(Questions().back(), "copy.abm was changed by another program since you opened it.");
  EXPECT_EQ(ReadBack(copy), std::make_pair(4, QString("Trip")));
  EXPECT_FALSE(window->Modified());
  // What this editor wrote itself is no change by another program.
  AddPage(*window);
  CtrlS(*window);
  EXPECT_EQ(Questions().size(), 4);
  EXPECT_EQ(ReadBack(copy), std::make_pair(5, QString("Trip")));

  // A file deleted behind the editor holds nothing a save could undo: it is written again.
  ASSERT_TRUE(QFile::remove(copy));
  AddPage(*window);
  CtrlS(*window);
  EXPECT_EQ(Questions().size(), 4);
  EXPECT_EQ(ReadBack(copy), std::make_pair(6, QString("Trip")));
  EXPECT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join('\n').toStdString();
}

// Two editors on one album: the second save used to undo the first editor's saved change.
TEST_F(ChangedOnDiskTest, TwoEditorsOnOneAlbumTheSecondSaveAsks) {
  TMainEditor& first = Make();
  TMainEditor second({}, config.get());
  second.ViewerProgram = first.ViewerProgram;
  second.show();
  OpenWithKeys(first, album);
  OpenWithKeys(second, album);

  AddPage(first);
  CtrlS(first);
  EXPECT_TRUE(Questions().isEmpty());
  ASSERT_EQ(ReadBack(album).first, 2);
  const QByteArray firsts = Bytes(album);

  AddPage(second);
  AddPage(second);
  CtrlS(second);
  EXPECT_EQ(Questions(), QStringList{question});
  EXPECT_EQ(Bytes(album), firsts);
  EXPECT_TRUE(second.Modified());

  // Closing the second editor asks to save; Yes comes to the same question, and Cancel
  // there keeps the window open with its changes.
  prompts.Answers = {TPromptAnswer::Yes};
  prompts.Choices = {"Cancel"};
  EXPECT_FALSE(second.close());
  EXPECT_EQ(Questions().size(), 2);
  EXPECT_EQ(Bytes(album), firsts);
  EXPECT_TRUE(second.Modified());
  second.SetModified(false);
}

// A recovery copy restored after a crash knows the album file as its editor knew it: a
// change made since the crash is not written over unasked.
TEST_F(ChangedOnDiskTest, RestoredRecoveryCopyAsksWhenTheAlbumChangedSince) {
  Make();
  OpenWithKeys(*window, album);
  AddPage(*window);
  // The copy as a crashed editor leaves it (its process is gone).
  const QString copy = TRecoveryCopy::RecoveryRoot() + "/1-crashed";
  TRecoveryCopy::WriteState(*window->RecoveryState(), copy);
  {
    TIniFile notes(copy + "/Recovery.ini");
    notes.WriteString("Recovery", "Pid", "0");
    notes.UpdateFile();
  }
  window->SetModified(false);
  window.reset();

  WriteAlbum(album, 3, "Theirs");
  const QByteArray theirs = Bytes(album);
  prompts.Answers = {TPromptAnswer::Yes};  // restore the unsaved changes
  Make();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Modified(); }, 10000));
  ASSERT_EQ(window->CurrentFile(), album);
  EXPECT_EQ(window->PageCount(), 2);
  CtrlS(*window);
  EXPECT_EQ(Questions(), QStringList{question});
  EXPECT_EQ(Bytes(album), theirs);
  EXPECT_TRUE(window->Modified());
}

// The real question box: its three buttons carry the captions asked for, and each click
// answers with its own index.
TEST_F(ChangedOnDiskTest, QuestionBoxShowsTheButtonsItIsGiven) {
  TScopedPrompts realBoxes(nullptr);
  for (int wanted = 0; wanted < 3; ++wanted) {
    QStringList seen;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text(), "x.abm was changed by another program since you opened it.");
      for (QAbstractButton* b : box->buttons()) seen << b->text();
      for (QAbstractButton* b : box->buttons())
        if (b->text() == kButtons[wanted]) b->click();
    });
    const int answer = Prompts().AskChoice(
        "x.abm was changed by another program since you opened it.", kButtons,
        TPromptKind::Warning, nullptr);
    EXPECT_EQ(answer, wanted);
    seen.sort();
    QStringList expected = kButtons;
    expected.sort();
    EXPECT_EQ(seen, expected);
  }
}

}  // namespace
