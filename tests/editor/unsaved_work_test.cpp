// The editor loses no work: every path that could drop or destroy what the user made,
// driven through the real window as a user drives it (keys, clicks, dialogs answered by
// script).
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>

#include "album/album_container.h"
#include "album/album_stream.h"
#include "editor_fixture.h"
#include "formats/jpeg_writer.h"
#include "formats/picture_formats.h"

using namespace vel;
using veltest::EditorTest;

namespace {

// A click where a user clicks a button: on its box or icon, at its left.
void Click(QAbstractButton* button) {
  // Width 100 gives x = 6; a button only 8 wide is clicked at x = 4, its middle.
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(std::min(6, button->width() / 2), button->height() / 2));
}

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  // An unreadable file gives empty bytes, so a comparison fails instead of throwing.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The entries of a ZIP archive by name, read back by unzip.
std::map<QString, QByteArray> ZipEntries(const QString& archive) {
  std::map<QString, QByteArray> entries;
  QProcess list;
  // "-Z1" lists one entry name per line, and "-p" writes one entry to standard output. A timeout
  // returns an empty map, so no partial archive is ever compared.
  list.start("unzip", {"-Z1", archive});
  if (!list.waitForFinished(30000)) return entries;
  for (const QString& name : QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    QProcess read;
    read.start("unzip", {"-p", archive, name});
    if (!read.waitForFinished(30000)) return {};
    entries[name] = read.readAllStandardOutput();
  }
  return entries;
}

// Width x height of a JPEG picture inside an archive.
QSize EntryPictureSize(const std::map<QString, QByteArray>& entries, const QString& name) {
  const auto it = entries.find(name);
  // A missing entry gives a default QSize, which never equals a real picture size.
  if (it == entries.end()) return {};
  QImage image;
  image.loadFromData(it->second, "JPEG");
  return image.size();
}

class UnsavedWorkTest : public EditorTest {
 protected:
  QString SaveAlbumAs(const QString& name) {
    // The chooser is answered in advance with this path, so Save As runs with no dialog. The path
    // is returned even when the save is refused, so callers check the file bytes or the prompts.
    const QString path = dir.filePath(name);
    chooser.Files = {path};
    window->RunCommand(cmSaveAs);
    return path;
  }
  QString JpegPicture(const QString& name, int w, int h, TColor32 colour) {
    const QString path = dir.filePath(name);
    TBitmap32 picture(w, h, colour);
    // A little detail, so that a second compression would show in the bytes.
    for (int y = 0; y < h; y += 7)
      for (int x = 0; x < w; ++x) picture.SetPixel(x, y, 0xFF000000u | TColor32(x * 2654435761u));
    // Quality 95; the rows of varied pixels every 7th line keep the picture from being one flat
    // colour.
    SavePictureJpeg(picture, path, 95);
    return path;
  }
};

TEST_F(UnsavedWorkTest, EmbedViewerNeverReplacesTheAlbumUnasked) {
  Make();
  ManualAlbum({1});
  const QString album = SaveAlbumAs("trip.abm");
  ASSERT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join('\n').toStdString();
  const QByteArray saved = FileBytes(album);
  // A new page makes a change that the refused embed must not save or discard.
  window->RunCommand(cmNewPage);  // an unsaved change

  // The proposal is the album's name without ".abm", in its folder, under its own title.
  chooser.Shown.clear();
  chooser.Files = {album};  // Enter on the old proposal
  window->EmbedViewer1Click();
  ASSERT_EQ(chooser.Shown.size(), 1u);
  EXPECT_EQ(chooser.Shown[0].FileName, dir.filePath("trip"));
  EXPECT_EQ(chooser.Shown[0].Caption, "Embed Viewer");
  // The question names what would be lost; declined, the album stays as it was.
  ASSERT_FALSE(prompts.Log.empty());
  EXPECT_TRUE(prompts.Log.back().Text.contains("\"trip.abm\" is a Velloria album"))
      << prompts.Log.back().Text.toStdString();
  EXPECT_EQ(FileBytes(album), saved);
  // The file is still a container album, not replaced by a viewer.
  EXPECT_EQ(AlbumFileKind(album), TAlbumFileKind::Container);
  EXPECT_TRUE(window->Modified());

  // Save As over a file that is no album asks as well, and keeps it on No.
  const QString notes = dir.filePath("notes.abm");
  {
    QFile f(notes);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("my notes, not an album");
  }
  prompts.Log.clear();
  // Save As over a file of any kind asks first.
  SaveAlbumAs("notes.abm");
  ASSERT_EQ(prompts.Log.size(), 1u);
  EXPECT_TRUE(prompts.Log[0].Text.contains("\"notes.abm\" is not a Velloria album"));
  EXPECT_EQ(FileBytes(notes), QByteArray("my notes, not an album"));
  EXPECT_TRUE(window->Modified());
}

TEST_F(UnsavedWorkTest, EmbedViewerLeavesTheChangesUnsaved) {
  // Embedding copies the viewer found beside the test program, so the test needs it there.
  const QString viewer = QCoreApplication::applicationDirPath() + "/leafturn";
  ASSERT_TRUE(QFile::exists(viewer));
  Make();
  ManualAlbum({1});
  const QString exe = dir.filePath("trip.exe");
  chooser.Files = {exe};
  window->EmbedViewer1Click();
  ASSERT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join('\n').toStdString();
  EXPECT_EQ(AlbumFileKind(exe), TAlbumFileKind::SelfRunning);
  // The album itself was not written: closing still asks.
  EXPECT_TRUE(window->Modified());
  // With Cancel the window refuses to close, and the question it asked is checked.
  prompts.Answers = {TPromptAnswer::Cancel};
  EXPECT_FALSE(window->close());
  EXPECT_EQ(prompts.Log.back().Text, "Save changes to current album?");

  // A self-running album is not replaced by an album file unasked either.
  const QByteArray program = FileBytes(exe);
  chooser.Files = {exe};
  window->RunCommand(cmSaveAs);
  EXPECT_TRUE(prompts.Log.back().Text.contains("is a self-running album"));
  EXPECT_EQ(FileBytes(exe), program);
}

TEST_F(UnsavedWorkTest, EveryOptionChangeMarksTheAlbumModified) {
  Make();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  vel::PanelOptions& panel = *window->PanelOptions;
  const QString cover = Picture("cover.png", 80, 60, Qt::blue);
  const QString sound = dir.filePath("tune.mp3");
  {
    QFile f(sound);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1000, '\x55'));
  }
  struct TCase {
    const char* what;
    int tab;
    std::function<void()> change;
  };
  const std::vector<TCase> cases = {
      {"title", 3, [&] { QTest::keyClicks(panel.LabeledEdit1, "Trip"); }},
      {"author", 3, [&] { QTest::keyClicks(panel.LabeledEdit2, "Me"); }},
      {"copyright", 3, [&] { QTest::keyClicks(panel.LabeledEdit3, "(c)"); }},
      {"comment", 3, [&] { QTest::keyClicks(panel.Memo1, "words"); }},
      {"include covers", 0, [&] { Click(panel.CheckBox1); }},
      {"cover picture", 0,
       [&] {
         chooser.Files = {cover};
         Click(panel.SpeedButton2);
       }},
      {"cover colour", 0,
       [&] {
         chooser.Colors = {0xFF123456};
         Click(panel.Panel3);
       }},
      {"cover placement", 0,
       [&] {
         panel.ComboBox1->setCurrentIndex(2);
         // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice,
         // so the choice is sent by hand.
         emit panel.ComboBox1->activated(2);
       }},
      {"clear cover", 0,
       [&] {
         // Clearing the cover asks first; Yes lets it go ahead.
         prompts.Answers = {TPromptAnswer::Yes};
         Click(panel.SpeedButton1);
       }},
      {"page layout", 1, [&] { window->PageLayoutChosen(int(TPageLayout::Four)); }},
      {"compression", 1, [&] { panel.EditCompression->stepDown(); }},
      {"no resampling", 1, [&] { Click(panel.RadioButton1); }},
      {"limit resampling", 1, [&] { Click(panel.RadioButton2); }},
      {"width", 1, [&] { panel.EditWidth->stepUp(); }},
      {"height", 1, [&] { panel.EditHeight->stepUp(); }},
      {"include sound", 2, [&] { Click(panel.CheckBox2); }},
      {"sound file", 2,
       [&] {
         chooser.Files = {sound};
         Click(panel.SpeedButton5);
       }},
      {"loop", 2, [&] { Click(panel.CheckBox4); }},
      {"clear sound", 2, [&] { Click(panel.SpeedButton4); }},
      {"protection", 4, [&] { Click(panel.CheckBox3); }},
      {"password", 4,
       [&] {
         QTest::keyClicks(panel.LabeledEdit5, "pw");
         QTest::keyClicks(panel.LabeledEdit6, "pw");
       }},
      {"weak encryption", 4, [&] { Click(panel.CheckBox6); }},
  };
  // The tab is switched first, as a user would. Modified is cleared so each change is judged
  // alone. Case order matters: the clear cases follow the cases that set a cover and a sound.
  for (const TCase& c : cases) {
    panel.PageControl1->setCurrentIndex(c.tab);
    window->SetModified(false);
    c.change();
    EXPECT_TRUE(window->Modified()) << c.what;
    EXPECT_TRUE(window->Button(cmSave)->isEnabled()) << c.what;
  }
  // A title typed after opening an album is not dropped by closing unasked.
  window->SetModified(false);
  // Tab 3 holds the title field.
  panel.PageControl1->setCurrentIndex(3);
  QTest::keyClicks(panel.LabeledEdit1, "!");
  prompts.Log.clear();
  prompts.Answers = {TPromptAnswer::Cancel};
  EXPECT_FALSE(window->close());
  // Exactly one question is asked, and Cancel keeps the window open.
  ASSERT_EQ(prompts.Log.size(), 1u);
  EXPECT_EQ(prompts.Log[0].Text, "Save changes to current album?");
}

TEST_F(UnsavedWorkTest, RecentFilesAskBeforeReplacingTheAlbum) {
  Make();
  ManualAlbum({1});
  const QString other = SaveAlbumAs("other.abm");
  // The new album gets two pages, so it is modified and differs from the saved one.
  window->RunCommand(cmNewAlbum);
  ManualAlbum({2, 1});
  ASSERT_TRUE(window->Modified());
  prompts.Log.clear();
  prompts.Answers = {TPromptAnswer::Cancel};
  window->RecentFileClick(other);
  ASSERT_EQ(prompts.Log.size(), 1u);
  EXPECT_EQ(prompts.Log[0].Text, "Save changes to current album?");
  // After Cancel the current album stays with both pages.
  EXPECT_EQ(window->PageCount(), 2);
  EXPECT_TRUE(window->Modified());
  // No lets it go.
  prompts.Answers = {TPromptAnswer::No};
  window->RecentFileClick(other);
  EXPECT_EQ(window->CurrentFile(), other);
  EXPECT_EQ(window->PageCount(), 1);
}

TEST_F(UnsavedWorkTest, ArrowKeysOnTheTreeChangeOnlyTheSelectedLayer) {
  Make();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  ManualAlbum({3, 2});
  window->TreeView1->expandAll();
  QTreeWidgetItem* node = Child(0, 1);
  Select(node);
  window->TreeView1->setFocus();
  std::vector<std::pair<TRotatedLayer*, int>> heights;
  for (int p = 0; p < 2; ++p)
    for (int c = 0; c < Page(p)->childCount(); ++c)
      heights.push_back({TMainEditor::NodeLayer(Child(p, c)), TMainEditor::NodeLayer(Child(p, c))->Height()});
  // Each Shift+Up shrinks only the selected layer by 1, never below 10: a height of 15 ends at
  // max(10, 7) = 10. Ctrl+Down must neither move the selection nor resize anything.
  for (int i = 0; i < 8; ++i) QTest::keyClick(window->TreeView1, Qt::Key_Up, Qt::ShiftModifier);
  QTest::keyClick(window->TreeView1, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(window->SelectedNode(), node);
  for (const auto& [layer, height] : heights) {
    if (layer == TMainEditor::NodeLayer(node))
      EXPECT_EQ(layer->Height(), std::max(10, height - 8));
    else
      EXPECT_EQ(layer->Height(), height) << "another layer changed";
  }
}

TEST_F(UnsavedWorkTest, UndoneStackingKeepsTreeCanvasAndSavedAlbumInAgreement) {
  Make();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  ManualAlbum({3});
  const QStringList inserted = Captions(Page(0));
  // The tree and the canvas agree when each child's stacking index is at least that of the child
  // below it.
  auto treeAgreesWithStacking = [&] {
    // First child top-most: indices fall along the children.
    for (int c = 1; c < Page(0)->childCount(); ++c)
      if (TMainEditor::NodeLayer(Child(0, c - 1))->Index() <
          TMainEditor::NodeLayer(Child(0, c))->Index())
        return false;
    return true;
  };
  Select(Child(0, 2));
  window->RunCommand(cmBringToFront);
  ASSERT_TRUE(treeAgreesWithStacking());
  Select(Child(0, 1));
  window->RunCommand(cmSendToBack);
  ASSERT_TRUE(treeAgreesWithStacking());
  const QStringList twice = Captions(Page(0));
  window->TreeView1->setFocus();
  // Two undos reverse both stacking changes, and two redos put them back. The last undo leaves the
  // send-to-back undone, and that order is what gets saved.
  QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(treeAgreesWithStacking());
  QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(treeAgreesWithStacking());
  EXPECT_EQ(Captions(Page(0)), inserted);
  QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(treeAgreesWithStacking());
  EXPECT_EQ(Captions(Page(0)), twice);
  QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  // Saved pictures are named ".jpg".
  const QStringList shown = Captions(Page(0)).replaceInStrings(".png", ".jpg");

  // The saved album stacks as the canvas shows: it opens with the same order.
  const QString path = SaveAlbumAs("stack.abm");
  ASSERT_TRUE(prompts.Errors().isEmpty());
  // Reopening rebuilds the tree from the file, so its order shows how the layers were saved.
  ASSERT_TRUE(window->OpenAlbum(path));
  EXPECT_EQ(Captions(Page(0)), shown);
}

TEST_F(UnsavedWorkTest, NewAlbumStartsFromTheDefaults) {
  Make();
  vel::PanelOptions& panel = *window->PanelOptions;
  const QString sound = dir.filePath("tune.mp3");
  {
    QFile f(sound);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1000, '\x55'));
  }
  // Every tab gets a value that differs from its default before New Album is run.
  panel.PageControl1->setCurrentIndex(3);
  QTest::keyClicks(panel.LabeledEdit1, "Old title");
  QTest::keyClicks(panel.Memo1, "Old comment");
  panel.PageControl1->setCurrentIndex(2);
  Click(panel.CheckBox2);
  chooser.Files = {sound};
  Click(panel.SpeedButton5);
  panel.PageControl1->setCurrentIndex(1);
  panel.EditCompression->setValue(40);
  Click(panel.RadioButton1);
  panel.PageControl1->setCurrentIndex(0);
  Click(panel.CheckBox1);
  chooser.Files = {Picture("front.png", 30, 30, Qt::green)};
  panel.TabControl1->setCurrentIndex(csFrontCover);
  Click(panel.SpeedButton2);
  panel.PageControl1->setCurrentIndex(4);
  Click(panel.CheckBox3);
  QTest::keyClicks(panel.LabeledEdit5, "secret");
  QTest::keyClicks(panel.LabeledEdit6, "secret");
  ManualAlbum({1});

  // No discards the changes without saving.
  prompts.Answers = {TPromptAnswer::No};
  window->RunCommand(cmNewAlbum);
  EXPECT_FALSE(window->Modified());
  TAlbumStream album;
  // Reading the panel back into an album stream checks the same values a save would write.
  panel.CopyToAlbum(album, window->PageLayout());
  EXPECT_TRUE(album.Title.isEmpty());
  EXPECT_TRUE(album.Comment.isEmpty());
  EXPECT_FALSE(album.Protected);
  EXPECT_TRUE(panel.LabeledEdit5->text().isEmpty());
  EXPECT_FALSE(album.IncludeSound);
  EXPECT_TRUE(panel.Edit1->text().isEmpty());
  EXPECT_FALSE(album.IncludeCovers);
  EXPECT_EQ(album.JpegQuality, 90);
  EXPECT_EQ(album.ResizeMode, TResizeMode::rmLimit);
  EXPECT_EQ(album.MaxWidth, 800);
  EXPECT_EQ(album.MaxHeight, 600);
  EXPECT_EQ(album.PageLayout, TPageLayout::Custom);
}

// The window is made four times here, once for each clipboard case.
TEST_F(UnsavedWorkTest, ClosingClearsOnlyWhatTheEditorPutOnTheClipboard) {
  Make();
  ManualAlbum({1});
  Select(Page(0));
  window->RunCommand(cmInsertText);
  // Clearing Modified means closing asks no save question, so only a clipboard question could
  // appear.
  window->SetModified(false);
  // Text of another program stays.
  QGuiApplication::clipboard()->setText("from another program");
  EXPECT_TRUE(window->close());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "from another program");
  // So does its bitmap, without a question.
  Make();
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::green);
  QGuiApplication::clipboard()->setImage(image);
  prompts.Log.clear();
  EXPECT_TRUE(window->close());
  // A bitmap from another program is kept, and no question is asked about it.
  EXPECT_TRUE(prompts.Log.empty());
  EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());

  // Text the editor copied goes silently; its bitmap after the question.
  Make();
  ManualAlbum({1});
  Select(Page(0));
  window->RunCommand(cmInsertText);
  Select(Child(0, 0));
  // Copying the text layer puts its text on the clipboard.
  window->RunCommand(cmCopy);
  ASSERT_FALSE(QGuiApplication::clipboard()->text().isEmpty());
  window->SetModified(false);
  prompts.Log.clear();
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(prompts.Log.empty());
  EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
  Make();
  ManualAlbum({1});
  Select(Child(0, 0));
  // Copying the picture layer puts a bitmap on the clipboard. Yes to the question clears it on
  // close.
  window->RunCommand(cmCopy);
  ASSERT_FALSE(QGuiApplication::clipboard()->image().isNull());
  window->SetModified(false);
  prompts.Answers = {TPromptAnswer::Yes};
  EXPECT_TRUE(window->close());
  ASSERT_EQ(prompts.Log.size(), 1u);
  EXPECT_EQ(prompts.Log[0].Text,
            "You left a bitmap image in the clipboard. Should Velloria clear it before quitting?");
  EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
}

// Save, reopen and save again: every entry of the second album equals the first, byte for
// byte: covers and background at their full size, pictures compressed once, and the
// compression and resampling settings kept with the album.
TEST_F(UnsavedWorkTest, SaveReopenSaveKeepsEveryEntryByteForByte) {
  Make();
  vel::PanelOptions& panel = *window->PanelOptions;
  panel.PageControl1->setCurrentIndex(1);
  // Quality 80 with a 1200 x 900 limit, so that reopening must bring back values other than the
  // defaults.
  panel.EditCompression->setValue(80);
  panel.EditWidth->setValue(1200);
  panel.EditHeight->setValue(900);
  panel.PageControl1->setCurrentIndex(0);
  Click(panel.CheckBox1);
  struct TCover {
    int slot;
    QString file;
    TPictureAlign align;
  } covers[] = {
      {csFrontCover, Picture("front.png", 2560, 1600, QColor(200, 40, 40)), TPictureAlign::Stretch},
      {csBackCover, JpegPicture("back.jpg", 640, 400, 0xFF3060C0), TPictureAlign::Center},
      {csBackground, JpegPicture("desk.jpg", 1024, 768, 0xFF408040), TPictureAlign::Tile},
  };
  for (const TCover& c : covers) {
    panel.TabControl1->setCurrentIndex(c.slot);
    chooser.Files = {c.file};
    Click(panel.SpeedButton2);
    // The alignment is set straight on the slot's data.
    panel.CoverSlots[size_t(c.slot)].Align = c.align;
  }
  window->RunCommand(cmNewPage);
  window->InsertPhotos({JpegPicture("wide.jpg", 1600, 1203, 0xFFC08020),
                        JpegPicture("small.jpg", 300, 200, 0xFF20C080)});
  const QString first = SaveAlbumAs("first.abm");
  ASSERT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join('\n').toStdString();
  const auto a = ZipEntries(first);
  // Six entries at least: three covers, two pictures and the layout file.
  ASSERT_GE(a.size(), 6u);
  // Full sizes, and the size rule's arithmetic: 1600 x 1203 within 1200 x 900 is 1197 x 900.
  EXPECT_EQ(EntryPictureSize(a, "FrontCover.jpg"), QSize(2560, 1600));
  EXPECT_EQ(EntryPictureSize(a, "BackCover.jpg"), QSize(640, 400));
  EXPECT_EQ(EntryPictureSize(a, "Background.jpg"), QSize(1024, 768));
  // Height sets the scale because 1203/900 is more than 1600/1200: 1600 x 900 / 1203 gives 1197.
  EXPECT_EQ(EntryPictureSize(a, "wide.jpg"), QSize(1197, 900));
  // A JPEG cover is the user's own file, byte for byte.
  EXPECT_EQ(a.at("BackCover.jpg"), FileBytes(covers[1].file));

  // The album is reopened in a fresh state, so the panel's values come from the file alone.
  window->RunCommand(cmNewAlbum);
  ASSERT_TRUE(window->OpenAlbum(first));
  EXPECT_EQ(panel.EditCompression->value(), 80);
  EXPECT_TRUE(panel.RadioButton2->isChecked());
  EXPECT_EQ(panel.EditWidth->value(), 1200);
  EXPECT_EQ(panel.EditHeight->value(), 900);
  EXPECT_FALSE(window->Modified());
  const QString second = SaveAlbumAs("second.abm");
  ASSERT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join('\n').toStdString();
  const auto b = ZipEntries(second);
  ASSERT_EQ(a.size(), b.size());
  // Every entry is compared as bytes, so a second JPEG compression of any picture would show.
  for (const auto& [name, bytes] : a) {
    ASSERT_TRUE(b.count(name)) << name.toStdString();
    EXPECT_TRUE(b.at(name) == bytes) << name.toStdString() << " differs";
  }
  // The settings travel in the layout file.
  EXPECT_TRUE(a.at("LayOut.txt").contains("JpegQuality=80"));
}

}  // namespace
