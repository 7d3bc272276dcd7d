// The editor's main window: command states, title and modified state, open and save with
// real album files, recent files, closing and zoom.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QProgressBar>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include "album/album_stream.h"
#include "album/work_folder.h"
#include "editor/about_box.h"
#include "formats/jpeg_writer.h"
#include "common/tool_icon_check.h"
#include "editor_fixture.h"
#include "services/ini_file.h"

#include <set>

#include <zip.h>

using namespace vel;
using veltest::EditorTest;

namespace {

// The encryption methods of an archive's entries.
std::set<int> EntryMethods(const QString& file) {
  std::set<int> found;
  int code = 0;
  // Opened read-only; if it cannot be opened an empty set comes back, which fails every comparison
  // that expects a method.
  zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &code);
  if (!z) return found;
  // A set keeps each method once, so a one-element set means every entry uses that method.
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, zip_uint64_t(i), 0, &st);
    found.insert(int(st.encryption_method));
  }
  // zip_discard closes the archive without writing anything back.
  zip_discard(z);
  return found;
}

// Adds three helpers to the shared editor fixture: a ten-character string of enabled states, the
// visible context menu items, and a save under a given name through the scripted chooser.
class MainEditorTest : public EditorTest {
 protected:
  // States of the tool buttons, in a fixed order, for comparing with a table row.
  QString ButtonStates() {
    QString s;
    // Nine buttons then the zoom gauge, '1' for enabled and '0' for disabled, in the order the
    // table in CommandStatesFollowTheSelection lists them.
    for (int tag : {cmCopy, cmNewPage, cmDeletePage, cmInsertPhoto, cmInsertText,
                    cmDeleteObject, cmLockAll, cmFlipHorz, cmImageProperties})
      s += window->Button(tag)->isEnabled() ? '1' : '0';
    s += window->ScaleBar->isEnabled() ? '1' : '0';
    return s;
  }
  QString ContextItems() {
    // Menu states are brought up to date before the items are read.
    window->ComputeMenuStates();
    QStringList shown;
    // Hidden items and separators are left out; texts keep their & mnemonics.
    for (QAction* a : window->PopupMenu1->actions())
      if (a->isVisible() && !a->isSeparator()) shown << a->text();
    return shown.join('|');
  }
  QString SaveAlbumAs(const QString& name) {
    const QString path = dir.filePath(name);
    // The chooser answers the next file dialog with this path, so Save As saves there without a
    // user.
    chooser.Files = {path};
    window->RunCommand(cmSaveAs);
    return path;
  }
};

TEST_F(MainEditorTest, CommandStatesFollowTheSelection) {
  Make();
  // One page with one item; the inserted text becomes the first child, so Child(0, 0) is the text
  // and Child(0, 1) the picture.
  ManualAlbum({1});
  window->RunCommand(cmInsertText);
  // copy, new page, delete page, insert photo, insert text, delete object, lock all, flip,
  // image properties, zoom gauge
  struct TCase {
    const char* name;
    QTreeWidgetItem* node;
    const char* states;
    const char* context;
  } cases[] = {
      {"album", window->AlbumNode(), "0100000000", "&Copy|&Paste"},
      {"page", Page(0), "0111101001", "&Copy|&Paste"},
      {"picture", Child(0, 1), "1111110111",
       "&Copy|&Paste|Bring to &Front|Bring F&orward|Send Back&ward|Send to Bac&k|&Delete Object|"
       "Flip Horizontal|Flip Vertical|Mirror Horizontal|Mirror Vertical|Gra&yscale|&Negative|"
       "Save as &BMP|Save as &JPEG|Save as &GIF|Save as &TIFF|&Image Properties"},
      {"text", Child(0, 0), "1111110001",
       "&Copy|&Paste|Bring to &Front|Bring F&orward|Send Back&ward|Send to Bac&k|&Delete Object"},
      {"none", nullptr, "0111100001", "&Copy|&Paste"},
  };
  // Reading a row: the page row 0111101001 has copy, delete object, flip and image properties off
  // and the rest on. After clearing the selection the states are recomputed explicitly before they
  // are read.
  for (const TCase& c : cases) {
    if (c.node) {
      Select(c.node);
    } else {
      window->TreeView1->clearSelection();
      window->UpdateCommandStates();
    }
    EXPECT_EQ(ButtonStates().toStdString(), c.states) << c.name;
    EXPECT_EQ(ContextItems().toStdString(), c.context) << c.name;
  }
  // Undo and redo are shown; off on the album node, else they follow the page's history
  // and name its step.
  Select(window->AlbumNode());
  window->ComputeMenuStates();
  EXPECT_TRUE(window->MenuAction(cmUndo)->isVisible());
  EXPECT_FALSE(window->BtnUndo->isEnabled());
  EXPECT_TRUE(window->BtnUndo->isVisible());
  Select(Page(0));
  window->ComputeMenuStates();
  // For a page, undo mirrors that page's own history: enabled only when it can undo, the menu text
  // being & plus the step caption and the button tooltip the caption alone.
  const TUndoRedo& history = window->CurrentPage()->History();
  EXPECT_EQ(window->MenuAction(cmUndo)->isEnabled(), history.CanUndo());
  EXPECT_EQ(window->BtnUndo->isEnabled(), history.CanUndo());
  EXPECT_EQ(window->MenuAction(cmUndo)->text(), "&" + history.UndoCaption());
  EXPECT_EQ(window->BtnUndo->toolTip(), history.UndoCaption());
  EXPECT_FALSE(window->BtnRedo->isEnabled());
  // The Image menu follows the picture selection.
  Select(Child(0, 1));
  window->ComputeMenuStates();
  EXPECT_TRUE(window->MenuAction(cmSaveTiff)->isEnabled());
  Select(Page(0));
  window->ComputeMenuStates();
  // Save as TIFF needs a picture, while Lock All stays enabled on a page.
  EXPECT_FALSE(window->MenuAction(cmSaveTiff)->isEnabled());
  EXPECT_TRUE(window->MenuAction(cmLockAll)->isEnabled());
}

TEST_F(MainEditorTest, TitleModifiedAndSaveButton) {
  Make();
  EXPECT_EQ(window->windowTitle(), "Marlowen Velloria Editor");
  EXPECT_FALSE(window->Button(cmSave)->isEnabled());
  // A new page marks the album modified, shows Modified in the second status panel and enables
  // Save; the title then carries only the file name, not its folder.
  window->RunCommand(cmNewPage);
  EXPECT_TRUE(window->Modified());
  EXPECT_EQ(window->StatusPanels[1]->text(), "Modified");
  EXPECT_TRUE(window->Button(cmSave)->isEnabled());
  window->SetCurrentFile("/somewhere/Trip.abm");
  EXPECT_EQ(window->windowTitle(), "Marlowen Velloria Editor - Trip.abm");
}

TEST_F(MainEditorTest, SaveAsWithoutPagesSaysNothingToSaveAfterTakingTheName) {
  Make();
  // The name is taken before the empty album is refused, so the title changes while no file is
  // written.
  const QString path = SaveAlbumAs("empty.abm");
  EXPECT_EQ(prompts.Errors(), QStringList({"Nothing to save."}));
  EXPECT_EQ(window->windowTitle(), "Marlowen Velloria Editor - empty.abm");
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(MainEditorTest, SavedAlbumReadsBackInTreeOrder) {
  Make();
  // The first page starts with two items and the second with none.
  ManualAlbum({2, 0});
  Select(Page(1));
  window->RunCommand(cmInsertText);
  static_cast<TTextLayer*>(TMainEditor::NodeLayer(Child(1, 0)))->SetText("Hello");
  // Two pictures whose names differ only in their extension still get two files.
  Select(Page(0));
  window->InsertPhotos({Picture("same.png", 20, 20), Picture("same.bmp.png", 22, 22)});
  // The captions become same.jpg and same.gif, which differ only in their extension.
  Child(0, 1)->setText(0, "same.jpg");
  Child(0, 0)->setText(0, "same.gif");
  // A deleted layer is not saved.
  Select(Child(0, 3));
  // Page 0 then holds four children; deleting the fourth leaves three pictures there and four
  // items in all, the text on page 2 being last.
  window->RunCommand(cmDeleteObject);

  const QString path = SaveAlbumAs("tree.abm");
  ASSERT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join('\n').toStdString();
  // A successful save clears the modified state, makes the path current and puts it first in the
  // recent list.
  EXPECT_FALSE(window->Modified());
  EXPECT_EQ(window->CurrentFile(), path);
  EXPECT_EQ(config->MRUList.value(0), path);

  TAlbumStream album;
  ASSERT_TRUE(album.Load(path));
  EXPECT_EQ(album.PageCount, 2);
  ASSERT_EQ(album.Items.size(), 4u);
  EXPECT_EQ(album.Items[0]->Page, 1);
  EXPECT_EQ(album.Items[0]->FileName.toLower(), "same.jpg");
  EXPECT_EQ(album.Items[0]->FullWidth(), 22);
  // Names are compared in lower case, so two names differing only in case would not count as
  // distinct.
  EXPECT_NE(album.Items[1]->FileName.toLower(), album.Items[0]->FileName.toLower());
  EXPECT_EQ(album.Items[1]->FullWidth(), 20);
  EXPECT_EQ(album.Items[3]->Page, 2);
  EXPECT_EQ(album.Items[3]->Kind, TItemKind::ikText);
  // Loading unpacks the album into a work folder, which the test clears and deletes itself.
  const QString work = album.WorkFolder;
  album.Clear();
  QDir(work).removeRecursively();

  // unzip -l lists the entry names; with three pictures left, three .jpg occurrences mean each
  // picture is stored under a .jpg name whatever its caption.
  QProcess unzip;
  unzip.start("unzip", {"-l", path});
  ASSERT_TRUE(unzip.waitForFinished(20000));
  const QString listing = QString::fromUtf8(unzip.readAllStandardOutput());
  EXPECT_TRUE(listing.contains("LayOut.txt"));
  EXPECT_TRUE(listing.contains("same.jpg"));
  EXPECT_EQ(listing.count(".jpg"), 3);
}

TEST_F(MainEditorTest, AlbumFromAlbumtoolSavesBackWithEveryItemField) {
  const QString tool = QCoreApplication::applicationDirPath() + "/albumtool";
  // Skipped when the command-line album tool is not built next to this test program.
  if (!QFile::exists(tool)) GTEST_SKIP() << "albumtool not built";
  const QStringList pictures = Pictures(5, "t");
  const QString made = dir.filePath("made.abm");
  QProcess create;
  // The tool is given the output file followed by the five pictures.
  create.start(tool, QStringList({"create", made}) + pictures);
  ASSERT_TRUE(create.waitForFinished(60000));
  ASSERT_EQ(create.exitCode(), 0) << create.readAllStandardError().toStdString();

  // The tool's album is read directly first, so the editor's save can be compared with it item by
  // item.
  TAlbumStream before;
  ASSERT_TRUE(before.Load(made));
  Make();
  ASSERT_TRUE(window->OpenAlbum(made));
  EXPECT_FALSE(window->Modified());
  EXPECT_EQ(window->PageCount(), before.PageCount);
  EXPECT_EQ(window->PageLayout(), before.PageLayout);
  EXPECT_EQ(window->windowTitle(), "Marlowen Velloria Editor - made.abm");
  EXPECT_FALSE(window->WorkFolder().isEmpty());

  const QString again = SaveAlbumAs("again.abm");
  TAlbumStream after;
  ASSERT_TRUE(after.Load(again));
  ASSERT_EQ(after.Items.size(), before.Items.size());
  for (size_t i = 0; i < before.Items.size(); ++i) {
    const TAlbumItem& a = *before.Items[i];
    const TAlbumItem& b = *after.Items[i];
    EXPECT_EQ(b.Page, a.Page) << i;
    EXPECT_EQ(b.Kind, a.Kind) << i;
    EXPECT_EQ(b.Placement, a.Placement) << i;
    EXPECT_EQ(b.Comment, a.Comment) << i;
    EXPECT_EQ(b.FileName, a.FileName) << i;
    // Every item made from a picture must still carry one after the editor's save before its width
    // is compared.
    ASSERT_TRUE(b.HasPicture() && a.HasPicture()) << i;
    EXPECT_EQ(b.FullWidth(), a.FullWidth()) << i;
  }
  EXPECT_EQ(after.PageLayout, before.PageLayout);
  EXPECT_EQ(after.Title, before.Title);
  // Both loads unpacked into work folders, removed here.
  for (TAlbumStream* s : {&before, &after}) QDir(s->WorkFolder).removeRecursively();
}

TEST_F(MainEditorTest, OpenedAlbumKeepsItemOrderWithinPages) {
  // The first item of a page is the first child (top-most) of its page node.
  TAlbumStream album;
  TBitmap32 pic(30, 20, 0xFF00FF00);
  album.PageCount = 1;
  // Pictures are placed by rectangle, while the text's placement string is used as written.
  album.AddItem(1, TItemKind::ikImage, &pic, "first.jpg", "one",
                AutoPlacementString(TRect{10, 10, 110, 90}));
  album.AddItem(1, TItemKind::ikText, nullptr, QString(), "two",
                "250^**^300,100,50,No,0,255,No,Yes,0,,");
  album.AddItem(1, TItemKind::ikImage, &pic, "third.jpg", "three",
                AutoPlacementString(TRect{200, 200, 300, 280}));
  album.JpegQuality = 90;
  const QString path = dir.filePath("order.abm");
  ASSERT_TRUE(album.Save(path, 0));
  Make();
  ASSERT_TRUE(window->OpenAlbum(path));
  // Captions follow the file order, the text item showing as Text.
  EXPECT_EQ(Captions(Page(0)), QStringList({"first.jpg", "Text", "third.jpg"}));
  auto* first = static_cast<TCommentedImageLayer*>(TMainEditor::NodeLayer(Child(0, 0)));
  EXPECT_EQ(first->Comment, "one");
  // The first item has the higher Index, in line with being the top-most child.
  EXPECT_GT(first->Index(), TMainEditor::NodeLayer(Child(0, 2))->Index());
  EXPECT_TRUE(window->AlbumSelected());
  EXPECT_TRUE(Page(0)->isExpanded());
}

TEST_F(MainEditorTest, FailedOpenKeepsTheAlbumShown) {
  Make();
  ManualAlbum({1});
  const QString bad = dir.filePath("bad.abm");
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The bytes start with the ZIP local header signature, so the file looks like an archive until
  // it is read.
  f.write("PK\3\4 this is no zip");
  f.close();
  EXPECT_FALSE(window->OpenAlbum(bad));
  // One error is reported, and the shown album stays as it was: one page, its one child, no
  // current file and status Ready.
  EXPECT_EQ(prompts.Errors().size(), 1);
  EXPECT_EQ(window->PageCount(), 1);
  EXPECT_EQ(Page(0)->childCount(), 1);
  EXPECT_TRUE(window->CurrentFile().isEmpty());
  EXPECT_EQ(window->StatusPanels[0]->text(), "Ready");
}

TEST_F(MainEditorTest, FailedSaveKeepsTheAlbumAndTheFile) {
  Make();
  ManualAlbum({1});
  const QString path = SaveAlbumAs("kept.abm");
  // The first save succeeds and its bytes are kept, so the failed save can be shown to leave the
  // file untouched.
  ASSERT_TRUE(QFile::exists(path));
  const QByteArray before = [&] {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  // A new page gives the failed save a change to lose: the album must stay modified with two
  // pages.
  window->RunCommand(cmNewPage);
  // A folder that cannot exist: its parent is a file (refused even with every right).
  chooser.Files = {path + "/inside.abm"};
  window->RunCommand(cmSaveAs);
  EXPECT_EQ(prompts.Errors().size(), 1);
  EXPECT_TRUE(window->Modified());
  EXPECT_EQ(window->PageCount(), 2);
  EXPECT_EQ(window->StatusPanels[0]->text(), "Ready");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
}

TEST_F(MainEditorTest, ProtectedAlbumAsksUntilCancelledAndKeepsTheShownAlbum) {
  TAlbumStream album;
  TBitmap32 pic(20, 20, 0xFF808080);
  album.PageCount = 1;
  album.JpegQuality = 90;
  album.Protected = true;
  album.Password = "secret";
  album.AddItem(1, TItemKind::ikImage, &pic, "locked.jpg", "", AutoPlacementString(TRect{0, 0, 50, 50}));
  const QString path = dir.filePath("locked.abm");
  ASSERT_TRUE(album.Save(path, 0));
  Make();
  ManualAlbum({2});
  passwords = {"wrong"};  // then the asker cancels
  EXPECT_FALSE(window->OpenAlbum(path));
  EXPECT_EQ(window->PageCount(), 1);
  EXPECT_EQ(Page(0)->childCount(), 2);
  passwords = {"secret"};
  ASSERT_TRUE(window->OpenAlbum(path));
  EXPECT_EQ(Captions(Page(0)), QStringList({"locked.jpg"}));
  // Opening a protected album turns on the password option and fills its field with the password
  // used.
  EXPECT_TRUE(window->PanelOptions->CheckBox3->isChecked());
  EXPECT_EQ(window->PanelOptions->LabeledEdit5->text(), "secret");
}

// An album keeps its encryption scheme; one made with the classic scheme is offered AES-256
// once, at its first save (Yes, the default, upgrades).
TEST_F(MainEditorTest, ProtectionKeepsTheSchemeAndAsksToUpgradeTheClassicOne) {
  TAlbumStream album;
  TBitmap32 pic(20, 20, 0xFF808080);
  album.PageCount = 1;
  album.JpegQuality = 90;
  album.Protected = true;
  album.Password = "secret";
  album.Encryption = TZipEncryption::Classic;
  album.AddItem(1, TItemKind::ikImage, &pic, "old.jpg", "", AutoPlacementString(TRect{0, 0, 50, 50}));
  const QString classic = dir.filePath("classic.abm");
  ASSERT_TRUE(album.Save(classic, 0));
  Make();
  // CheckBox6 shows the scheme: checked means the classic ZIP encryption.
  QCheckBox* weak = window->PanelOptions->CheckBox6;
  ASSERT_TRUE(weak);
  EXPECT_EQ(weak->text(), "Compatible with older viewers (weak encryption)");
  EXPECT_FALSE(weak->isChecked());
  EXPECT_TRUE(weak->toolTip().contains("broken without the password")) << weak->toolTip().toStdString();

  // Only the opening of the question is compared.
  const QString question = "This album is protected with the older ZIP encryption";
  struct TCase {
    TPromptAnswer answer;
    bool saved;
    int method;
  } const cases[] = {
      {TPromptAnswer::Cancel, false, 0},
      {TPromptAnswer::No, true, ZIP_EM_TRAD_PKWARE},
      {TPromptAnswer::Yes, true, ZIP_EM_AES_256},
  };
  // Cancel writes no file, No keeps the classic method and Yes writes AES-256; the counter names
  // the saves out0, out1 and out2, so out2 is the AES album reopened at the end.
  int n = 0;
  for (const TCase& c : cases) {
    passwords = {"secret"};
    // Each round reopens the classic album, so every case starts from the scheme being asked
    // about.
    ASSERT_TRUE(window->OpenAlbum(classic));
    EXPECT_TRUE(weak->isChecked()) << "the album's own scheme is shown";
    // The log is cleared so that exactly one prompt, the upgrade question, is counted.
    prompts.Log.clear();
    prompts.Answers = {c.answer};
    const QString name = QString("out%1.abm").arg(n++);
    const QString path = SaveAlbumAs(name);
    ASSERT_EQ(prompts.Log.size(), 1u) << name.toStdString();
    EXPECT_TRUE(prompts.Log[0].Text.startsWith(question)) << prompts.Log[0].Text.toStdString();
    EXPECT_EQ(QFile::exists(path), c.saved) << name.toStdString();
    // After a cancel no file exists and nothing more is checked.
    if (!c.saved) continue;
    EXPECT_EQ(EntryMethods(path), std::set<int>{c.method}) << name.toStdString();
    EXPECT_EQ(weak->isChecked(), c.method == ZIP_EM_TRAD_PKWARE);
    // Asked once: the next save keeps what was answered without a word.
    prompts.Log.clear();
    const QString next = SaveAlbumAs("next" + name);
    // GoogleTest streams the message only when the check fails, so front() runs only on a
    // non-empty log.
    EXPECT_TRUE(prompts.Log.empty()) << prompts.Log.front().Text.toStdString();
    EXPECT_EQ(EntryMethods(next), std::set<int>{c.method}) << name.toStdString();
  }

  // An AES album reopened asks nothing and stays AES.
  passwords = {"secret"};
  ASSERT_TRUE(window->OpenAlbum(dir.filePath("out2.abm")));
  EXPECT_FALSE(weak->isChecked());
  prompts.Log.clear();
  const QString again = SaveAlbumAs("again.abm");
  EXPECT_TRUE(prompts.Log.empty());
  EXPECT_EQ(EntryMethods(again), std::set<int>{ZIP_EM_AES_256});
}

TEST_F(MainEditorTest, FullAlbumRoundTrip) {
  Make();
  ManualAlbum({2, 0});
  // A rotated, translucent picture and a keyed one; a text with a comment on page 2.
  auto* rotated = static_cast<TCommentedImageLayer*>(TMainEditor::NodeLayer(Child(0, 0)));
  rotated->SetAngle(30);
  rotated->SetOpacity(128);
  // A comment with a line break checks that multi-line comments survive the round trip.
  rotated->Comment = "line one\nline two";
  auto* keyed = static_cast<TCommentedImageLayer*>(TMainEditor::NodeLayer(Child(0, 1)));
  keyed->SetTransparentColor(0xFF00FF00);
  keyed->SetTransparent(true);
  Select(Page(1));
  window->RunCommand(cmInsertText);
  auto* text = static_cast<TCommentedTextLayer*>(TMainEditor::NodeLayer(Child(1, 0)));
  text->SetText("Summer, 2025");
  text->Comment = "a caption";
  // Covers, sound, comments and a password through the options panel.
  vel::PanelOptions& panel = *window->PanelOptions;
  // setChecked does not emit clicked, so each option's click handler is called by hand after it.
  panel.CheckBox1->setChecked(true);
  panel.CheckBox1Click();
  // The front cover is set directly in its slot, with tile alignment.
  panel.CoverSlots[csFrontCover].Picture = TBitmap32(50, 60, 0xFFAA3300);
  panel.CoverSlots[csFrontCover].Align = TPictureAlign::Tile;
  const QString sound = dir.filePath("tune.mp3");
  {
    QFile f(sound);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 2000 filler bytes; the test only checks the file is carried as Sound.mp3.
    f.write(QByteArray(2000, '\x55'));
  }
  panel.CheckBox2->setChecked(true);
  panel.CheckBox2Click();
  panel.Edit1->setText(sound);
  panel.LabeledEdit1->setText("Holidays");
  panel.CheckBox3->setChecked(true);
  panel.CheckBox3Click();
  // Both password fields get the same text.
  panel.LabeledEdit5->setText("pw");
  panel.LabeledEdit6->setText("pw");

  const QString path = SaveAlbumAs("full.abm");
  ASSERT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join('\n').toStdString();
  // Each layer's placement string is recorded before reopening, so the reopened album can be
  // compared line by line.
  QStringList placements;
  for (int p = 0; p < 2; ++p)
    for (int c = 0; c < Page(p)->childCount(); ++c)
      placements << TMainEditor::NodeLayer(Child(p, c))->SaveToString();

  // The archive is encrypted (AES-256, which 7-Zip reads) and complete.
  QProcess unzip;
  // The archive tester must exit 0 with the right password and non-zero with a wrong one.
  unzip.start("7z", {"t", "-ppw", path});
  ASSERT_TRUE(unzip.waitForFinished(20000));
  EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAll().toStdString();
  unzip.start("7z", {"t", "-pnope", path});
  ASSERT_TRUE(unzip.waitForFinished(20000));
  EXPECT_NE(unzip.exitCode(), 0);
  EXPECT_EQ(EntryMethods(path), std::set<int>{ZIP_EM_AES_256});
  unzip.start("unzip", {"-l", path});
  ASSERT_TRUE(unzip.waitForFinished(20000));
  const QString listing = QString::fromUtf8(unzip.readAllStandardOutput());
  EXPECT_TRUE(listing.contains("Sound.mp3"));
  EXPECT_TRUE(listing.contains("FrontCover.jpg"));

  // When the command-line tool is built, it lists the album after reading the password from
  // standard input; closing the write channel ends that input.
  const QString tool = QCoreApplication::applicationDirPath() + "/albumtool";
  if (QFile::exists(tool)) {
    QProcess list;
    list.start(tool, {"list", path, "--password-stdin"});
    ASSERT_TRUE(list.waitForStarted(10000));
    list.write("pw\n");
    list.closeWriteChannel();
    ASSERT_TRUE(list.waitForFinished(30000));
    EXPECT_EQ(list.exitCode(), 0) << list.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(list.readAllStandardOutput()).contains("Holidays"));
  }

  // The editor opens it again unchanged.
  window->SetModified(false);
  window->RunCommand(cmNewAlbum);
  passwords = {"pw"};
  ASSERT_TRUE(window->OpenAlbum(path));
  QStringList again;
  for (int p = 0; p < 2; ++p)
    for (int c = 0; c < Page(p)->childCount(); ++c)
      again << TMainEditor::NodeLayer(Child(p, c))->SaveToString();
  // Joined strings compare as one, so a difference prints both full lists.
  EXPECT_EQ(again.join('\n').toStdString(), placements.join('\n').toStdString());
  EXPECT_EQ(static_cast<TCommentedImageLayer*>(TMainEditor::NodeLayer(Child(0, 0)))->Comment,
            "line one\nline two");
  EXPECT_EQ(static_cast<TCommentedTextLayer*>(TMainEditor::NodeLayer(Child(1, 0)))->Comment,
            "a caption");
  EXPECT_TRUE(panel.CheckBox1->isChecked());
  EXPECT_EQ(panel.CoverSlots[csFrontCover].Align, TPictureAlign::Tile);
  EXPECT_EQ(panel.CoverSlots[csFrontCover].Picture.Width(), 50);
  EXPECT_TRUE(panel.CheckBox2->isChecked());
  EXPECT_EQ(panel.LabeledEdit1->text(), "Holidays");
  EXPECT_FALSE(window->Modified());
}

TEST_F(MainEditorTest, RecentFiles) {
  Make();
  const QString gone = dir.filePath("gone.abm");
  // A recent entry whose file is gone is reported and dropped from the list, and an empty list
  // disables the menu.
  config->MRUList = {gone};
  window->RecentFileClick(gone);
  EXPECT_EQ(prompts.Errors(),
            QStringList({"Unable to find \"" + gone + "\".\nThe file was moved or removed."}));
  EXPECT_TRUE(config->MRUList.isEmpty());
  window->FillRecentMenu(window->RecentMenu);
  EXPECT_FALSE(window->RecentMenu->menuAction()->isEnabled());
  // & is doubled in menu texts so it shows literally, and the leading &1., &2. give each entry its
  // number as mnemonic.
  config->MRUList = {"/a/x.abm", "/b/y&z.abm"};
  window->FillRecentMenu(window->RecentMenu);
  ASSERT_EQ(window->RecentMenu->actions().size(), 2);
  EXPECT_EQ(window->RecentMenu->actions()[1]->text(), "&2. /b/y&&z.abm");
  // The album that is open: nothing happens.
  window->SetCurrentFile("/A/X.ABM");
  window->RecentFileClick("/a/x.abm");
  EXPECT_EQ(prompts.Errors().size(), 1);
}

TEST_F(MainEditorTest, AskSaveChangesAndNewAlbum) {
  Make();
  ManualAlbum({1});
  // Cancel keeps the album; No discards it and leaves an empty, unmodified album with the album
  // node selected.
  prompts.Answers = {TPromptAnswer::Cancel};
  window->RunCommand(cmNewAlbum);
  EXPECT_EQ(window->PageCount(), 1);
  prompts.Answers = {TPromptAnswer::No};
  window->RunCommand(cmNewAlbum);
  EXPECT_EQ(window->PageCount(), 0);
  EXPECT_FALSE(window->Modified());
  EXPECT_TRUE(window->AlbumSelected());
  EXPECT_EQ(prompts.Log.back().Text, "Save changes to current album?");
  // Yes with a cancelled save dialog does not let the album go.
  ManualAlbum({1});
  prompts.Answers = {TPromptAnswer::Yes};
  window->RunCommand(cmNewAlbum);
  EXPECT_EQ(window->PageCount(), 1);
}

TEST_F(MainEditorTest, ClosingAsksAndWritesTheWindowState) {
  Make();
  ManualAlbum({1});
  prompts.Answers = {TPromptAnswer::Cancel};
  // close() returns false when the save question is cancelled, and the window stays up.
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  prompts.Answers = {TPromptAnswer::No};
  EXPECT_TRUE(window->close());
  const TIniFile ini(window->WindowStateFile());
  // The default x would show the key was never written; 0 means the window was not maximized.
  EXPECT_EQ(ini.ReadString("Main", "Maximize", "x"), "0");
  EXPECT_TRUE(window->WindowStateFile().endsWith("/Velloria/ZAlbum.tmp"));

  // A bitmap the editor left on the clipboard: asked, and kept on No.
  Make();
  ManualAlbum({1});
  Select(Child(0, 0));
  window->RunCommand(cmCopy);
  // Marked unmodified so the only question logged is the one about the clipboard bitmap.
  window->SetModified(false);
  prompts.Log.clear();
  EXPECT_TRUE(window->close());
  ASSERT_EQ(prompts.Log.size(), 1u);
  EXPECT_EQ(prompts.Log[0].Text,
            "You left a bitmap image in the clipboard. Should Velloria clear it before quitting?");
  EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());
  // The first window is destroyed before a new one is made for the Yes case.
  window.reset();
  Make();
  ManualAlbum({1});
  Select(Child(0, 0));
  window->RunCommand(cmCopy);
  window->SetModified(false);
  prompts.Answers = {TPromptAnswer::Yes};
  EXPECT_TRUE(window->close());
  // Yes empties the clipboard's image.
  EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
}

TEST_F(MainEditorTest, ZoomItemsSetTheGaugeAndTheReadout) {
  Make();
  ManualAlbum({1});
  Select(Page(0));
  struct TCase {
    int tag;
    const char* readout;
  } cases[] = {{20, "158%"}, {50, "316%"}, {75, "562%"}, {100, "1000%"}, {-25, "56%"},
               {-50, "32%"}, {-75, "18%"}, {-100, "10%"}};
  // Each zoom item's data holds its gauge position; in these rows the readout is 100 ×
  // 10^(tag/100) rounded, so 20 gives 158%, −50 gives 32% and 100 gives 1000%.
  for (const TCase& c : cases) {
    QAction* item = nullptr;
    for (QAction* a : window->ZoomActions)
      if (a->data().toInt() == c.tag) item = a;
    ASSERT_TRUE(item);
    window->ZoomClick(item);
    EXPECT_EQ(window->StatusPanels[0]->text(), QString(c.readout)) << c.tag;
    EXPECT_EQ(window->CurrentPage()->ZoomPosition, c.tag);
  }
  // "Fit to Page" shows the whole page in the view, whatever the gauge says; the gauge
  // moves to the nearest position and the readout gives the scale.
  for (int from : {100, 0, -100}) {
    // Fit is tried from both ends and the middle of the gauge, and the result must not depend on
    // where the gauge was.
    window->ScaleBar->setValue(from);
    QAction* fit = window->ZoomActions.front();
    ASSERT_EQ(fit->data().toInt(), 0);
    window->ZoomClick(fit);
    TPageEditor* page = window->CurrentPage();
    const QSize view = page->maximumViewportSize();
    const double s = page->Scale();
    // Scaled by s, a 500 by 600 area must fit the viewport, and the larger of its two fill ratios
    // must reach 0.95, so the page is not shown much smaller than the view allows.
    EXPECT_LE(500 * s, view.width()) << from;
    EXPECT_LE(600 * s, view.height()) << from;
    EXPECT_GE(std::max(500 * s / view.width(), 600 * s / view.height()), 0.95) << from;
    EXPECT_EQ(window->StatusPanels[0]->text(), ScaleReadout(s));
    EXPECT_EQ(window->ScaleBar->value(), ZoomPositionOf(s));
    EXPECT_EQ(page->ZoomPosition, window->ScaleBar->value());
  }
  // Zooming out and fitting again leaves the readout matching the new scale.
  window->BtnZoomOut->click();
  window->BtnFitToPage->click();
  EXPECT_EQ(window->StatusPanels[0]->text(), ScaleReadout(window->CurrentPage()->Scale()));
  // Each page keeps its own position, and the readout follows the page shown.
  window->ScaleBar->setValue(30);
  window->RunCommand(cmNewPage);
  EXPECT_EQ(window->ScaleBar->value(), 0);
  EXPECT_EQ(window->StatusPanels[0]->text(), ScaleReadout(window->CurrentPage()->Scale()));
  Select(Page(0));
  EXPECT_EQ(window->ScaleBar->value(), 30);
  EXPECT_EQ(window->StatusPanels[0]->text(), "200%");
  // One wheel notch on the gauge is one step; the wheel up zooms in.
  for (auto [delta, expected] : {std::pair{120, 31}, {-360, 28}, {60, 28}, {60, 29}}) {
    QWheelEvent wheel(QPointF(50, 10), window->ScaleBar->mapToGlobal(QPointF(50, 10)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window->ScaleBar, &wheel);
    EXPECT_EQ(window->ScaleBar->value(), expected) << delta;
    EXPECT_EQ(window->CurrentPage()->ZoomPosition, expected);
  }
  window->ScaleBar->setValue(30);
  // Ctrl + wheel on the page moves the gauge by 10 a notch.
  emit window->CurrentPage()->ZoomRequested(2);
  EXPECT_EQ(window->ScaleBar->value(), 50);
  EXPECT_EQ(window->CurrentPage()->ZoomPosition, 50);
  // The album node shows no page, so the gauge is disabled.
  Select(window->AlbumNode());
  EXPECT_FALSE(window->ScaleBar->isEnabled());
}

TEST_F(MainEditorTest, ArrowKeysMoveTheSelectedLayer) {
  Make();
  ManualAlbum({1});
  Select(Child(0, 0));
  TRotatedLayer* layer = TMainEditor::NodeLayer(Child(0, 0));
  window->SetModified(false);
  const TFloatPoint start = layer->Position();
  window->activateWindow();
  window->TreeView1->setFocus();
  // Right moves the layer 10 pixels and Ctrl+Down 1; either marks the album modified.
  window->PreviewKey(Qt::Key_Right, Qt::NoModifier);
  EXPECT_DOUBLE_EQ(layer->Position().x, start.x + 10);
  window->PreviewKey(Qt::Key_Down, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(layer->Position().y, start.y + 1);
  EXPECT_TRUE(window->Modified());
  // A real key on the focused tree is seen once by the window, then by the tree.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  window->TreeView1->setFocus();
  const int width = layer->Width();
  // Shift+Right widens the layer by one pixel instead of moving it.
  QTest::keyClick(window->TreeView1, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(layer->Width(), width + 1);
  QTest::keyClick(window->TreeView1, Qt::Key_Right);
  // x is now start plus 20, the earlier 10 and one more 10, so the real key moved the layer once,
  // not twice.
  EXPECT_DOUBLE_EQ(layer->Position().x, start.x + 20);
}

TEST_F(MainEditorTest, EmbedViewerKeepsTheCurrentFileAndTheChanges) {
  const QString viewer = QCoreApplication::applicationDirPath() + "/leafturn";
  if (!QFile::exists(viewer)) GTEST_SKIP() << "leafturn not built";
  Make();
  ManualAlbum({1});
  const QString exe = dir.filePath("album.exe");
  chooser.Files = {exe};
  // Writing the viewer program with the album does not count as saving it: modified stays on, and
  // neither the current file nor the recent list changes.
  window->EmbedViewer1Click();
  ASSERT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join('\n').toStdString();
  EXPECT_TRUE(QFile::exists(exe));
  EXPECT_TRUE(window->Modified());
  EXPECT_TRUE(window->CurrentFile().isEmpty());
  EXPECT_TRUE(config->MRUList.isEmpty());
}

}  // namespace

namespace {

TEST_F(MainEditorTest, ShortcutsActOnlyWhenTheirItemIsEnabled) {
  Make();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  ManualAlbum({2});
  window->SetModified(false);
  // Ctrl+S with nothing modified: the item is disabled, no dialog is shown.
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  // Ctrl+S with Save disabled shows no file dialog.
  EXPECT_TRUE(chooser.Shown.empty());
  // Ctrl+D deletes the selected layer.
  Select(Child(0, 0));
  // After the layer is deleted the page node is selected, so the next Ctrl+D has nothing to
  // delete.
  QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(Page(0)->childCount(), 1);
  EXPECT_TRUE(window->PageSelected());
  EXPECT_TRUE(window->Modified());
  // On the page node Ctrl+D is disabled; Ctrl+L locks the page's layers.
  QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(Page(0)->childCount(), 1);
  QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
  // Ctrl+L on the page node locks the anchor of its remaining layer.
  EXPECT_TRUE(TMainEditor::NodeLayer(Child(0, 0))->LockAnchor());
  // The Delete key on a layer node deletes it once the key has been handled.
  Select(Child(0, 0));
  window->TreeView1->setFocus();
  QTest::keyClick(window->TreeView1, Qt::Key_Delete);
  // qWait runs pending events for 20 ms, letting the deletion happen before the count is read.
  QTest::qWait(20);
  EXPECT_EQ(Page(0)->childCount(), 0);
  // On a page node it deletes the page, after asking.
  EXPECT_TRUE(window->PageSelected());
  // Deleting a page asks first; Yes is queued so it goes ahead.
  prompts.Answers = {TPromptAnswer::Yes};
  QTest::keyClick(window->TreeView1, Qt::Key_Delete);
  QTest::qWait(20);
  EXPECT_EQ(window->PageCount(), 0);
  EXPECT_EQ(prompts.Log.back().Text,
            "You're about to delete this page and all of its content. Are you sure?");
}

}  // namespace

namespace {

TEST_F(MainEditorTest, StartUpState) {
  Make();
  EXPECT_EQ(window->StatusPanels[0]->text(), "Ready");
  EXPECT_EQ(window->StatusPanels[1]->text(), "");
  EXPECT_EQ(window->StatusPanels[2]->text(), "Manual");
  EXPECT_FALSE(window->ProgressBar1->isVisible());
  EXPECT_TRUE(window->AlbumSelected());
  EXPECT_EQ(window->AlbumNode()->text(0), "Album");
  EXPECT_EQ(window->PageLayout(), TPageLayout::Custom);
  EXPECT_EQ(window->Panel1->currentWidget(), window->PanelOptions);
  // The play button shows the program's own glyph.
  const QImage shown = window->PanelOptions->SpeedButton3->icon().pixmap(16).toImage();
  EXPECT_EQ(shown, QIcon(":/editor/GLYPH_PLAY").pixmap(16).toImage());
  // The tool buttons carry their hints in order.
  QStringList hints;
  // Buttons without a tooltip are skipped; each listed hint must appear among the remaining
  // tooltips.
  for (QToolButton* b : window->ToolBar1->findChildren<QToolButton*>())
    if (!b->toolTip().isEmpty()) hints << b->toolTip();
  for (const char* hint : {"Open", "Save", "Copy To Clipboard", "Paste From Clipboard", "Zoom In",
                           "Fit to Page", "Zoom Out", "New Page", "Delete Page", "Lock All",
                           "Unlock All", "Insert Photo", "Insert Text", "Delete",
                           "Flip Horizontally", "Flip Vertically", "Mirror Horizontally",
                           "Mirror Vertically", "Grayscale", "Negative", "File Properties",
                           "Image Properties"})
    EXPECT_TRUE(hints.contains(hint)) << hint;
  EXPECT_EQ(window->ScaleBar->toolTip(), "Zoom");
  // The about box names the program, its version and the libraries with their licences.
  const QString about = TAboutBox::AboutText();
  EXPECT_TRUE(about.contains("Marlowen Velloria Editor"));
  EXPECT_TRUE(about.contains("Version"));
  EXPECT_TRUE(about.contains("libzip"));
  EXPECT_TRUE(about.contains("LGPL"));
}

}  // namespace

namespace {

TEST_F(MainEditorTest, SavingUnderAnotherExtensionLeavesTitleAndRecentFiles) {
  Make();
  ManualAlbum({1});
  const QString other = dir.filePath("copy.album");
  chooser.Files = {other};
  // Save with no current file asks for a name as Save As does.
  window->RunCommand(cmSave);
  ASSERT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join('\n').toStdString();
  EXPECT_TRUE(QFile::exists(other));
  // A name not ending in .abm is written, yet the title and the recent list stay unchanged while
  // the album counts as saved.
  EXPECT_EQ(window->windowTitle(), "Marlowen Velloria Editor");
  EXPECT_TRUE(config->MRUList.isEmpty());
  EXPECT_FALSE(window->Modified());
  // The save dialog asked for an album name, overwriting only after asking.
  ASSERT_EQ(chooser.Shown.size(), 1u);
  EXPECT_EQ(chooser.Shown[0].DefaultExt, "abm");
  EXPECT_TRUE(chooser.Shown[0].OverwritePrompt);
}

TEST_F(MainEditorTest, NewAlbumResetsTheOptionsAndTheLayout) {
  Make();
  window->PanelOptions->LabeledEdit1->setText("Old title");
  window->RunCommand(cmNewPage);
  window->InsertPhotos(Pictures(1));
  // Changing the layout while pages exist asks first; Yes is queued so the layout becomes Four.
  prompts.Answers = {TPromptAnswer::Yes};
  window->PageLayoutChosen(int(TPageLayout::Four));
  ASSERT_EQ(window->PageLayout(), TPageLayout::Four);
  // No to the save question discards the album, and the title, the layout entry, the mode in the
  // third status panel and the pages are all reset.
  prompts.Answers = {TPromptAnswer::No};
  window->RunCommand(cmNewAlbum);
  EXPECT_TRUE(window->PanelOptions->LabeledEdit1->text().isEmpty());
  EXPECT_EQ(window->PageLayout(), TPageLayout::Custom);
  EXPECT_EQ(window->PanelOptions->PageLayoutEntry(), TPageLayout::Custom);
  EXPECT_EQ(window->StatusPanels[2]->text(), "Manual");
  EXPECT_EQ(window->PageCount(), 0);
}

}  // namespace

namespace {

TEST_F(MainEditorTest, AlbumFolderIsEditedInPlaceAndNeverEmptied) {
  Make();
  ManualAlbum({1});
  const QString path = SaveAlbumAs("folder.abm");
  const QString folder = dir.filePath("unpacked");
  QDir().mkpath(folder);
  QProcess unzip;
  // The saved album is unpacked into a folder, which is then opened directly.
  unzip.start("unzip", {"-q", path, "-d", folder});
  ASSERT_TRUE(unzip.waitForFinished(20000));
  const QStringList files = QDir(folder).entryList(QDir::Files);
  ASSERT_FALSE(files.isEmpty());
  ASSERT_TRUE(window->OpenAlbum(folder));
  EXPECT_EQ(window->PageCount(), 1);
  // A folder is edited in place, so no work folder is made.
  EXPECT_TRUE(window->WorkFolder().isEmpty());
  window->RunCommand(cmNewAlbum);
  // Starting a new album leaves the folder's files as they were.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), files);

  // A file that is no album says so and changes nothing.
  const QString text = Picture("not-an-album.png");
  // A picture is not an album: a warning names it and the shown one-page album stays.
  ManualAlbum({2});
  EXPECT_FALSE(window->OpenAlbum(text));
  EXPECT_EQ(prompts.Texts(TScriptedPrompts::TRecord::Warning),
            QStringList({"\"" + text + "\" is not a Velloria album."}));
  EXPECT_EQ(window->PageCount(), 1);
}

}  // namespace

namespace {

// An album as the old editor on Windows wrote it: layout in Windows-1252, CR LF lines.
TEST_F(MainEditorTest, OlderWindowsAlbumSavesBackWithEveryItemField) {
  const QString folder = dir.filePath("old");
  QDir().mkpath(folder);
  SavePictureJpeg(TBitmap32(64, 48, 0xFF2060A0), folder + "/Beach.jpg", 90);
  SavePictureJpeg(TBitmap32(40, 40, 0xFFA06020), folder + "/Dunes.jpg", 90);
  // A text layer painted once on a 1 by 1 bitmap takes the size its text needs, and its placement
  // string goes into the layout as the old editor wrote it.
  TTextLayer text(nullptr);
  text.SetText("Summer");
  // Drawn once, as the old editor had drawn it before saving: its size is its text's.
  TBitmap32 scratch(1, 1);
  text.Paint(scratch);
  const QString textPlacement = text.SaveToString();
  // toLatin1 writes one byte per character, so the accented title and comment are stored as single
  // bytes.
  const QByteArray layout =
      QString("[Album]\r\nTitle=Et\u00e9\r\nItemPerPage=Custom\r\nItemCount=3\r\n"
              "[Item0]\r\nPage=1\r\nPlacement=250^**^300,100,80,FALSE,15,200,,TRUE,FALSE,0,\r\n"
              "Comment=Plage \u00e0 midi\r\nFileName=Beach.jpg\r\n"
              "[Item1]\r\nPage=1\r\nKind=Text\r\nPlacement=%1\r\nComment=Titre\r\n"
              "[Item2]\r\nPage=2\r\nPlacement=100^**^120,40,40,TRUE,0,255,,TRUE,FALSE,0,\r\n"
              "FileName=Dunes.jpg\r\n")
          .arg(textPlacement)
          .toLatin1();
  {
    QFile f(folder + "/LayOut.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(layout);
  }
  const QString old = dir.filePath("old.abm");
  QProcess zip;
  // -j stores the files without their folder path, so they sit at the archive's root.
  zip.start("zip", {"-j", "-q", old, folder + "/LayOut.txt", folder + "/Beach.jpg",
                    folder + "/Dunes.jpg"});
  ASSERT_TRUE(zip.waitForFinished(20000));
  ASSERT_EQ(zip.exitCode(), 0);

  TAlbumStream before;
  ASSERT_TRUE(before.Load(old));
  ASSERT_EQ(before.Items.size(), 3u);
  Make();
  ASSERT_TRUE(window->OpenAlbum(old));
  // Page 1 holds the picture and the text; the second picture is on page 2.
  EXPECT_EQ(Captions(Page(0)), QStringList({"Beach.jpg", "Text"}));
  const QString again = SaveAlbumAs("again.abm");
  TAlbumStream after;
  ASSERT_TRUE(after.Load(again));
  ASSERT_EQ(after.Items.size(), before.Items.size());
  for (size_t i = 0; i < before.Items.size(); ++i) {
    const TAlbumItem& a = *before.Items[i];
    const TAlbumItem& b = *after.Items[i];
    EXPECT_EQ(b.Page, a.Page) << i;
    EXPECT_EQ(b.Kind, a.Kind) << i;
    // Compared as std::string so a mismatch prints both texts.
    EXPECT_EQ(b.Placement.toStdString(), a.Placement.toStdString()) << i;
    EXPECT_EQ(b.Comment.toStdString(), a.Comment.toStdString()) << i;
    EXPECT_EQ(b.FileName, a.FileName) << i;
  }
  EXPECT_EQ(after.Title, QString("Et\u00e9"));
  for (TAlbumStream* s : {&before, &after}) QDir(s->WorkFolder).removeRecursively();
}

}  // namespace

namespace {

TEST_F(MainEditorTest, TextChangedJustBeforeSavingIsSavedAtItsOwnSize) {
  Make();
  ManualAlbum({0});
  window->RunCommand(cmInsertText);
  auto* text = static_cast<TCommentedTextLayer*>(TMainEditor::NodeLayer(Child(0, 0)));
  // One repaint sizes the default text, giving the width to compare with later.
  window->CurrentPage()->viewport()->repaint();
  const int before = text->Width();
  // Changed and saved with no drawing in between.
  text->SetText("A much longer line of text than the default one");
  // No repaint lies between the change and the save, so the saved placement must come from the
  // save measuring the new text itself.
  const QString path = SaveAlbumAs("text.abm");
  TAlbumStream saved;
  ASSERT_TRUE(saved.Load(path));
  ASSERT_EQ(saved.Items.size(), 1u);
  window->CurrentPage()->viewport()->repaint();
  EXPECT_GT(text->Width(), before);
  // After a repaint the layer has grown, and its placement string equals the one saved earlier.
  EXPECT_EQ(saved.Items[0]->Placement.toStdString(), text->SaveToString().toStdString());
  QDir(saved.WorkFolder).removeRecursively();
}

// Every tool button, enabled or not, shows its own drawn icon, sharp on a HiDPI screen.
TEST_F(MainEditorTest, ToolBarButtonsShowSharpDrawnIcons) {
  Make();
  veltest::ExpectDrawnToolBarIcons(window->ToolBar1);
}

}  // namespace

namespace {

// Camera photos are held by reference at the size the canvas draws them: the window keeps
// a fraction of their pixels, yet saves, flips and reopens them at their own size, and an
// album's JPEGs saved unchanged keep their bytes.
TEST_F(MainEditorTest, PhotosAreHeldAtTheSizeDrawnAndSavedAtTheirOwn) {
  Make();
  // With this layout five photos fill two pages.
  window->PanelOptions->SetPageLayoutEntry(TPageLayout::Four);
  window->SetPageLayout(TPageLayout::Four);
  QStringList files;
  for (int i = 0; i < 5; ++i) {
    // Each 1600 by 1200 photo gets its own hue and a line of black dots, so the JPEGs are not flat
    // colour.
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 60, 180, 200));
    for (int x = 0; x < 1600; x += 7) image.setPixel(x, x * 3 / 4, qRgb(0, 0, 0));
    files << dir.filePath(QString("camera%1.jpg").arg(i));
    ASSERT_TRUE(image.save(files.last(), "JPEG", 92));
  }
  window->PanelOptions->RadioButton1->click();  // pictures saved at their own size
  window->InsertPhotos(files);
  ASSERT_EQ(window->PageCount(), 2);
  auto* layer = dynamic_cast<TCommentedImageLayer*>(TMainEditor::NodeLayer(Child(0, 1)));
  ASSERT_TRUE(layer);
  // The layer keeps the file's full width as PictureWidth while the bitmap it holds is at most 800
  // wide.
  EXPECT_TRUE(layer->HeldByReference());
  EXPECT_EQ(layer->PictureWidth(), 1600);
  EXPECT_LE(layer->Picture().Width(), 800);
  // The user's files may go once inserted: the album still saves them.
  for (const QString& f : files) QFile::remove(f);
  const QString first = SaveAlbumAs("first.abm");
  ASSERT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join("\n").toStdString();
  {
    TAlbumStream album;
    ASSERT_TRUE(album.Load(first));
    ASSERT_EQ(album.ItemCount, 5);
    EXPECT_EQ(album.Items[0]->FullWidth(), 1600);
    EXPECT_EQ(album.Items[0]->FileName, "camera0.jpg");
    CloseWorkFolder(album.WorkFolder);
  }

  // Reopened and saved again without a change: the pictures are copied, not compressed anew.
  ASSERT_TRUE(window->OpenAlbum(first));
  window->PanelOptions->RadioButton1->click();
  const QString second = SaveAlbumAs("second.abm");
  // Reads one entry's bytes from an archive through unzip -p, which writes them to standard
  // output.
  const auto entry = [](const QString& zip, const QString& name) {
    QProcess unzip;
    unzip.start("unzip", {"-p", zip, name});
    unzip.waitForFinished(20000);
    return unzip.readAllStandardOutput();
  };
  for (int i = 0; i < 5; ++i) {
    const QString name = QString("camera%1.jpg").arg(i);
    const QByteArray bytes = entry(first, name);
    ASSERT_FALSE(bytes.isEmpty()) << name.toStdString();
    // Equal bytes in both archives show the second save copied the JPEGs instead of encoding them
    // again.
    EXPECT_EQ(bytes, entry(second, name)) << name.toStdString();
  }

  // A picture operation works on the whole picture, which the layer then owns.
  layer = dynamic_cast<TCommentedImageLayer*>(TMainEditor::NodeLayer(Child(0, 0)));
  ASSERT_TRUE(layer && layer->HeldByReference());
  TBitmap32 before;
  // The full picture is loaded before the flip to compare against after the undo.
  layer->LoadFullPicture(before);
  Select(Child(0, 0));
  // Flipping makes the layer own the full 1600-pixel picture, so it is no longer held by
  // reference.
  window->RunCommand(cmFlipHorz);
  EXPECT_FALSE(layer->HeldByReference());
  // True only for the same size with every pixel equal.
  const auto same = [&before](const TBitmap32& p) {
    return p.Width() == before.Width() && p.Height() == before.Height() &&
           std::equal(p.Bits(), p.Bits() + size_t(p.Width()) * p.Height(), before.Bits());
  };
  ASSERT_EQ(layer->Picture().Width(), 1600);
  EXPECT_FALSE(same(layer->Picture()));
  window->RunCommand(cmUndo);
  // Undo brings back exactly the pixels of the full picture loaded before.
  EXPECT_TRUE(same(layer->Picture()));
}

}  // namespace

namespace {

TEST_F(MainEditorTest, EditKeysActOnTheAlbumOutsideTextFields) {
  Make();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  ManualAlbum({1});
  Select(Child(0, 0));
  window->TreeView1->setFocus();
  TRotatedLayer* layer = TMainEditor::NodeLayer(Child(0, 0));
  const float x = layer->Position().x;
  // Moves the layer 10 pixels, giving a step for Ctrl+Z and Ctrl+Y to act on.
  QTest::keyClick(window->TreeView1, Qt::Key_Right);
  ASSERT_FLOAT_EQ(layer->Position().x, x + 10);
  // With the tree focused: the album's undo and redo (Ctrl+Y too), and Ctrl+C copies the
  // picture, not the node's caption.
  // (Positions go through their text form in the history: whole pixels.)
  QTest::keyClick(window->TreeView1, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_NEAR(layer->Position().x, x, 0.5);
  QTest::keyClick(window->TreeView1, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_NEAR(layer->Position().x, x + 10, 0.5);
  QGuiApplication::clipboard()->clear();
  // The clipboard was cleared just before, so an image found now comes from this Ctrl+C.
  QTest::keyClick(window->TreeView1, Qt::Key_C, Qt::ControlModifier);
  EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());
  EXPECT_NE(QGuiApplication::clipboard()->text(), Child(0, 0)->text(0));
  // Inside a text field the keys act on its text.
  Select(window->AlbumNode());
  window->PanelOptions->PageControl1->setCurrentIndex(3);
  QLineEdit* title = window->PanelOptions->LabeledEdit1;
  title->setFocus();
  QTest::keyClicks(title, "Trip");
  // Ctrl+Z in the line edit undoes the typing, leaving it empty, while the layer keeps its moved
  // position.
  QTest::keyClick(title, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(title->text().isEmpty());
  EXPECT_NEAR(layer->Position().x, x + 10, 0.5);
}

// Embed Viewer writes a portable album unless "Portable (runs on any 64-bit Linux desktop)"
// is turned off; then the album carries the lean viewer.
TEST_F(MainEditorTest, EmbedViewerIsPortableUnlessTurnedOff) {
  const QString bin = QCoreApplication::applicationDirPath();
  if (!QFile::exists(bin + "/leafturn-portable")) GTEST_SKIP() << "leafturn-portable not built";
  Make();
  // The viewer the program carries by itself, not the one the other tests name.
  window->ViewerProgram.clear();
  ManualAlbum({1});
  ASSERT_TRUE(window->PortableViewerAction);
  EXPECT_EQ(window->PortableViewerAction->text(), "Portable (runs on any 64-bit Linux desktop)");
  EXPECT_TRUE(window->PortableViewerAction->isChecked());
  // Returns false when either file cannot be opened.
  const auto carried = [](const QString& exe, const QString& viewer) {
    QFile a(exe), b(viewer);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly)) return false;
    // The viewer's bytes from 136 on come first (0..135 hold the album's marker).
    a.seek(136);
    b.seek(136);
    return a.read(b.size() - 136) == b.readAll();
  };
  const QString portable = dir.filePath("portable.exe");
  chooser.Files = {portable};
  // With Portable checked, the written file carries the portable viewer.
  window->EmbedViewer1Click();
  ASSERT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join('\n').toStdString();
  EXPECT_TRUE(carried(portable, bin + "/leafturn-portable"));

  // trigger toggles the checkable action off, so the next file carries the other viewer.
  window->PortableViewerAction->trigger();
  EXPECT_FALSE(window->PortableViewerAction->isChecked());
  const QString plain = dir.filePath("plain.exe");
  chooser.Files = {plain};
  window->EmbedViewer1Click();
  ASSERT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join('\n').toStdString();
  EXPECT_TRUE(carried(plain, bin + "/leafturn-embed"));
}

}  // namespace
