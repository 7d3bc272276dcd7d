// The album tree of the editor window: pages, insertion in the manual and automatic
// layouts, relayout, dragging, stacking and renaming.
#include <QToolButton>
#include <QUrl>

#include "editor_fixture.h"

using namespace vel;
using veltest::EditorTest;

namespace {

class AlbumTreeTest : public EditorTest {};

TEST_F(AlbumTreeTest, PageCaptionsCountPagesAreNotRenumberedAndStayDistinct) {
  Make();
  for (int i = 0; i < 3; ++i) window->RunCommand(cmNewPage);
  EXPECT_EQ(Captions(window->AlbumNode()), QStringList({"Page 1", "Page 2", "Page 3"}));
  Select(Page(1));
  prompts.Answers = {TPromptAnswer::No};
  window->RunCommand(cmDeletePage);
  EXPECT_EQ(window->PageCount(), 3);
  prompts.Answers = {TPromptAnswer::Yes};
  window->RunCommand(cmDeletePage);
  ASSERT_EQ(prompts.Log.size(), 2u);
  EXPECT_EQ(prompts.Log[1].Text,
            "You're about to delete this page and all of its content. Are you sure?");
  EXPECT_EQ(prompts.Log[1].Kind, TPromptKind::Warning);
  EXPECT_TRUE(window->AlbumSelected());
  EXPECT_EQ(window->CurrentPage(), nullptr);
  window->RunCommand(cmNewPage);
  EXPECT_EQ(Captions(window->AlbumNode()), QStringList({"Page 1", "Page 3", "Page 4"}));
  EXPECT_TRUE(window->Modified());
}

TEST_F(AlbumTreeTest, ManualInsertPutsEachPhotoOnTopOfTheSelectedPage) {
  Make();
  // Without a page the command does nothing, and asks no file.
  Select(window->AlbumNode());
  window->RunCommand(cmInsertPhoto);
  EXPECT_TRUE(chooser.Shown.empty());

  window->RunCommand(cmNewPage);
  const QString bad = dir.filePath("broken.png");
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a picture");
  f.close();
  chooser.FileLists = {{Picture("a.png", 30, 20), Picture("b.png", 50, 40), bad}};
  window->RunCommand(cmInsertPhoto);
  // The dialog's order, each new one first; an unreadable file still gives its empty layer.
  EXPECT_EQ(Captions(Page(0)), QStringList({"broken.png", "b.png", "a.png"}));
  EXPECT_TRUE(window->PictureSelected());
  EXPECT_EQ(window->SelectedNode(), Child(0, 0));
  auto* broken = static_cast<TCommentedImageLayer*>(TMainEditor::NodeLayer(Child(0, 0)));
  EXPECT_TRUE(broken->Picture().Empty());
  auto* b = static_cast<TCommentedImageLayer*>(TMainEditor::NodeLayer(Child(0, 1)));
  EXPECT_EQ(b->PictureName, "b.png");
  EXPECT_EQ(b->Picture().Width(), 50);
  EXPECT_FALSE(b->LockAnchor());
  // Tree order is stacking order: the first child is the top-most layer.
  EXPECT_GT(broken->Index(), b->Index());
  EXPECT_TRUE(prompts.Log.empty());
}

TEST_F(AlbumTreeTest, AutomaticInsertFillsPagesOfFour) {
  Make();
  window->PageLayoutChosen(int(TPageLayout::Four));
  EXPECT_EQ(window->StatusPanels[2]->text(), "Auto (4/pg)");
  // Insert Photo is the one insertion allowed on the album node in the automatic layouts.
  EXPECT_TRUE(window->Button(cmInsertPhoto)->isEnabled());
  EXPECT_FALSE(window->Button(cmNewPage)->isEnabled());
  EXPECT_FALSE(window->Button(cmInsertText)->isEnabled());

  auto counts = [this] {
    QList<int> c;
    for (int i = 0; i < window->PageCount(); ++i) c << Page(i)->childCount();
    return c;
  };
  window->InsertPhotos(Pictures(13, "a"));
  EXPECT_EQ(counts(), QList<int>({4, 4, 4, 1}));
  window->InsertPhotos(Pictures(3, "b"));
  EXPECT_EQ(counts(), QList<int>({4, 4, 4, 4}));
  window->InsertPhotos(Pictures(1, "c"));
  EXPECT_EQ(counts(), QList<int>({4, 4, 4, 4, 1}));

  // Each picture stands locked in its cell.
  for (int j = 0; j < 4; ++j) {
    auto* layer = static_cast<TImageLayer*>(TMainEditor::NodeLayer(Child(1, j)));
    EXPECT_TRUE(layer->LockAnchor());
    const TRect r = AutoPlaceRect(j, TPageLayout::Four, layer->Picture().Width(),
                                  layer->Picture().Height());
    EXPECT_EQ(layer->SaveToString(), [&] {
      TImageLayer probe(nullptr);
      probe.SetPicture(layer->Picture());
      probe.LoadFromString(AutoPlacementString(r));
      return probe.SaveToString();
    }()) << j;
  }
  // Unreadable files are skipped in the automatic layouts.
  window->InsertPhotos({dir.filePath("missing.png")});
  EXPECT_EQ(counts().last(), 1);
}

TEST_F(AlbumTreeTest, SwitchingToAutomaticLayoutDropsTextAndEmptyPages) {
  Make();
  window->RunCommand(cmNewPage);
  window->InsertPhotos(Pictures(2, "x"));
  window->RunCommand(cmInsertText);
  auto* rotated = static_cast<TRotatedLayer*>(TMainEditor::NodeLayer(Child(0, 1)));
  rotated->SetAngle(30);
  rotated->SetOpacity(100);
  Select(window->AlbumNode());
  window->RunCommand(cmNewPage);  // an empty page
  window->RunCommand(cmNewPage);
  window->InsertPhotos(Pictures(1, "y"));
  ASSERT_EQ(window->PageCount(), 3);

  // "No" keeps everything and puts the list back.
  prompts.Answers = {TPromptAnswer::No};
  window->PageLayoutChosen(int(TPageLayout::Two));
  EXPECT_EQ(window->PageLayout(), TPageLayout::Custom);
  EXPECT_EQ(window->PanelOptions->PageLayoutEntry(), TPageLayout::Custom);
  ASSERT_EQ(prompts.Log.size(), 1u);
  EXPECT_TRUE(prompts.Log[0].Text.startsWith("You're about to switch from manual to auto layout."));

  prompts.Answers = {TPromptAnswer::Yes};
  window->PageLayoutChosen(int(TPageLayout::Two));
  EXPECT_EQ(window->PageLayout(), TPageLayout::Two);
  ASSERT_EQ(window->PageCount(), 2);
  EXPECT_EQ(Captions(window->AlbumNode()), QStringList({"Page 1", "Page 2"}));
  EXPECT_EQ(Captions(Page(0)), QStringList({"x2.png", "x1.png"}));
  EXPECT_EQ(Captions(Page(1)), QStringList({"y1.png"}));
  EXPECT_TRUE(window->AlbumSelected());
  for (int i = 0; i < 2; ++i) {
    auto* layer = TMainEditor::NodeLayer(Child(0, i));
    EXPECT_TRUE(layer->LockAnchor());
    EXPECT_EQ(layer->Angle(), 0);
    EXPECT_EQ(layer->Opacity(), 255);
    EXPECT_FALSE(layer->Transparent());
    // The old layers are gone: each page holds only its own pictures.
    EXPECT_EQ(layer->LayerCollection()->Count(), 2);
  }

  // Back to manual: the pictures are unlocked where they stand, nothing is asked.
  const QString placement = TMainEditor::NodeLayer(Child(0, 0))->SaveToString();
  window->PageLayoutChosen(0);
  EXPECT_EQ(prompts.Log.size(), 2u);
  EXPECT_EQ(window->StatusPanels[2]->text(), "Manual");
  EXPECT_FALSE(TMainEditor::NodeLayer(Child(0, 0))->LockAnchor());
  EXPECT_EQ(TMainEditor::NodeLayer(Child(0, 0))->SaveToString().section(',', 0, 2),
            placement.section(',', 0, 2));
}

TEST_F(AlbumTreeTest, SwitchingWithTwoNodesAsksNothing) {
  Make();
  window->RunCommand(cmNewPage);
  window->PageLayoutChosen(int(TPageLayout::One));
  EXPECT_TRUE(prompts.Log.empty());
  EXPECT_EQ(window->PageLayout(), TPageLayout::One);
  EXPECT_EQ(window->PageCount(), 0);  // a page without pictures does not survive
}

TEST_F(AlbumTreeTest, DragAcceptanceRules) {
  Make();
  ManualAlbum({2, 1});
  window->RunCommand(cmInsertText);
  QTreeWidgetItem* album = window->AlbumNode();
  QTreeWidgetItem* page1 = Page(0);
  QTreeWidgetItem* page2 = Page(1);
  QTreeWidgetItem* picture = Child(0, 0);
  QTreeWidgetItem* text = Child(1, 0);
  struct TCase {
    QTreeWidgetItem* dragged;
    QTreeWidgetItem* target;
    bool accepted;
  } cases[] = {
      {album, page1, false},   {album, album, false},  {page1, album, true},
      {page1, page2, true},    {page1, page1, false},  {page1, picture, false},
      {picture, album, false}, {picture, page2, true}, {picture, page1, true},
      {picture, text, true},   {text, Child(0, 1), true}, {picture, nullptr, false},
      {nullptr, page1, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(window->TreeView1DragOver(c.dragged, c.target), c.accepted)
        << (c.dragged ? c.dragged->text(0).toStdString() : "none") << " on "
        << (c.target ? c.target->text(0).toStdString() : "none");
}

TEST_F(AlbumTreeTest, DroppingLayersAndPagesInTheManualLayout) {
  Make();
  ManualAlbum({3, 1});
  window->SetModified(false);
  TPageEditor* canvas1 = TMainEditor::NodePage(Page(0));
  TPageEditor* canvas2 = TMainEditor::NodePage(Page(1));

  // A layer dropped on its own page goes to the top.
  QTreeWidgetItem* bottom = Child(0, 2);
  const QString name = bottom->text(0);
  window->TreeView1DragDrop(bottom, Page(0));
  EXPECT_EQ(Child(0, 0)->text(0), name);
  EXPECT_EQ(TMainEditor::NodeLayer(Child(0, 0))->Index(), canvas1->Layers().Count() - 1);
  EXPECT_EQ(canvas1->Layers().Count(), 3);
  EXPECT_TRUE(window->Modified());

  // A layer dropped on a layer of another page moves to that canvas, in front of it.
  QTreeWidgetItem* moving = Child(0, 1);
  const QString moved = moving->text(0);
  auto* old = static_cast<TCommentedImageLayer*>(TMainEditor::NodeLayer(moving));
  old->Comment = "kept";
  const QString placement = old->SaveToString();
  window->TreeView1DragDrop(moving, Child(1, 0));
  EXPECT_EQ(Captions(Page(1)).first(), moved);
  EXPECT_EQ(canvas1->Layers().Count(), 2);
  EXPECT_EQ(canvas2->Layers().Count(), 2);
  auto* now = static_cast<TCommentedImageLayer*>(TMainEditor::NodeLayer(Child(1, 0)));
  EXPECT_EQ(now->LayerCollection(), &canvas2->Layers());
  EXPECT_EQ(now->Comment, "kept");
  EXPECT_EQ(now->SaveToString(), placement);
  EXPECT_EQ(now->Index(), 1);
  EXPECT_EQ(window->SelectedNode(), Child(1, 0));

  // Layer on layer of the same page: before it, stacking follows the tree.
  window->TreeView1DragDrop(Child(1, 1), Child(1, 0));
  EXPECT_GT(TMainEditor::NodeLayer(Child(1, 0))->Index(), TMainEditor::NodeLayer(Child(1, 1))->Index());

  // A page on the album node becomes the first page; on a page, it goes before it.
  QTreeWidgetItem* second = Page(1);
  window->TreeView1DragDrop(second, window->AlbumNode());
  EXPECT_EQ(Page(0), second);
  window->TreeView1DragDrop(Page(0), Page(1));
  EXPECT_EQ(Page(0), second);  // in front of itself's successor: unchanged order
  window->RunCommand(cmNewPage);
  QTreeWidgetItem* third = Page(2);
  window->TreeView1DragDrop(Page(0), third);
  EXPECT_EQ(Page(1), second);
  EXPECT_EQ(Page(2), third);
}

TEST_F(AlbumTreeTest, DroppingInAnAutomaticLayoutRelaysTheAlbum) {
  Make();
  window->PageLayoutChosen(int(TPageLayout::Two));
  window->InsertPhotos(Pictures(4, "q"));
  ASSERT_EQ(window->PageCount(), 2);
  // The last picture dropped on the first page becomes its first child; the rest follow.
  window->TreeView1DragDrop(Child(1, 1), Page(0));
  EXPECT_EQ(Captions(Page(0)), QStringList({"q4.png", "q1.png"}));
  EXPECT_EQ(Captions(Page(1)), QStringList({"q2.png", "q3.png"}));
  EXPECT_TRUE(TMainEditor::NodeLayer(Child(0, 0))->LockAnchor());
  EXPECT_EQ(window->SelectedNode(), Page(0));
}

TEST_F(AlbumTreeTest, StackingCommandsKeepTheTreeInStackingOrder) {
  Make();
  ManualAlbum({3});
  QTreeWidgetItem* top = Child(0, 0);
  Select(top);
  window->RunCommand(cmSendToBack);
  EXPECT_EQ(Child(0, 2), top);
  EXPECT_EQ(TMainEditor::NodeLayer(top)->Index(), 0);
  window->RunCommand(cmBringForward);
  EXPECT_EQ(Child(0, 1), top);
  window->RunCommand(cmBringToFront);
  EXPECT_EQ(Child(0, 0), top);
  // With a deleted (hidden) layer in the collection the tree still follows the stacking.
  Select(Child(0, 1));
  window->RunCommand(cmDeleteObject);
  EXPECT_EQ(Page(0)->childCount(), 2);
  EXPECT_TRUE(window->PageSelected());
  QTreeWidgetItem* last = Child(0, 1);
  Select(last);
  window->RunCommand(cmBringToFront);
  EXPECT_EQ(Child(0, 0), last);
  window->RunCommand(cmSendToBack);
  EXPECT_EQ(Child(0, 1), last);
  for (int i = 0; i + 1 < Page(0)->childCount(); ++i)
    EXPECT_GT(TMainEditor::NodeLayer(Child(0, i))->Index(),
              TMainEditor::NodeLayer(Child(0, i + 1))->Index());
}

TEST_F(AlbumTreeTest, RenamingKeepsOldCaptionForEmptyText) {
  Make();
  ManualAlbum({1});
  QTreeWidgetItem* node = Child(0, 0);
  auto* layer = static_cast<TCommentedImageLayer*>(TMainEditor::NodeLayer(node));
  node->setText(0, "");
  EXPECT_EQ(node->text(0), "p0_1.png");
  node->setText(0, "Beach.png");
  EXPECT_EQ(layer->PictureName, "Beach.png");
  Page(0)->setText(0, "Holiday");
  EXPECT_EQ(Page(0)->text(0), "Holiday");
  // The album node cannot be renamed.
  EXPECT_FALSE(window->AlbumNode()->flags() & Qt::ItemIsEditable);
}

TEST_F(AlbumTreeTest, LockAllAndInsertTextAndPaste) {
  Make();
  ManualAlbum({2});
  window->RunCommand(cmInsertText);
  EXPECT_EQ(Child(0, 0)->text(0), "Text");
  EXPECT_TRUE(window->TextSelected());
  Select(Page(0));
  window->RunCommand(cmLockAll);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(TMainEditor::NodeLayer(Child(0, i))->LockAnchor());
  window->RunCommand(cmUnlockAll);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(TMainEditor::NodeLayer(Child(0, i))->LockAnchor());

  // A bitmap on the clipboard wins over text.
  auto* mime = new QMimeData;
  QImage image(12, 8, QImage::Format_RGB32);
  image.fill(Qt::blue);
  mime->setImageData(image);
  mime->setText("words");
  QGuiApplication::clipboard()->setMimeData(mime);
  window->RunCommand(cmPaste);
  EXPECT_TRUE(Child(0, 0)->text(0).startsWith("Paste "));
  auto* pasted = static_cast<TImageLayer*>(TMainEditor::NodeLayer(Child(0, 0)));
  EXPECT_EQ(pasted->Picture().Width(), 12);
  QGuiApplication::clipboard()->setText("hello");
  window->RunCommand(cmPaste);
  EXPECT_EQ(Child(0, 0)->text(0), "Text");
  EXPECT_TRUE(static_cast<TTextLayer*>(TMainEditor::NodeLayer(Child(0, 0)))->GetText().startsWith("hello"));
  // Copy of a text layer puts its text on the clipboard.
  Select(Child(0, 0));
  QGuiApplication::clipboard()->clear();
  window->RunCommand(cmCopy);
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("hello"));
}

}  // namespace

namespace {

TEST_F(AlbumTreeTest, FilesDroppedFromTheFileManagerAreInsertedOnTheirPage) {
  Make();
  const QStringList files = Pictures(2, "d");
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(files[0]), QUrl::fromLocalFile(files[1]),
                 QUrl("https://example.org/x.png"), QUrl::fromLocalFile(dir.filePath("none.png"))});
  EXPECT_EQ(TMainEditor::DroppedFiles(data), files);
  delete data;
  // A manual album without pages takes nothing on the album node.
  window->DropFiles(window->AlbumNode(), files);
  EXPECT_EQ(window->PageCount(), 0);
  window->RunCommand(cmNewPage);
  window->RunCommand(cmNewPage);
  window->DropFiles(Page(0), files);
  EXPECT_EQ(Captions(Page(0)), QStringList({"d2.png", "d1.png"}));
  EXPECT_EQ(Page(1)->childCount(), 0);
  // An automatic album takes them on the album node, after its last picture.
  prompts.Answers = {TPromptAnswer::Yes};
  window->PageLayoutChosen(int(TPageLayout::One));
  ASSERT_EQ(window->PageCount(), 2);
  window->DropFiles(window->AlbumNode(), {files[0]});
  EXPECT_EQ(window->PageCount(), 3);
}

TEST_F(AlbumTreeTest, LayersHiddenAndShownByTheHistoryLeaveAndRejoinTheTree) {
  Make();
  ManualAlbum({3});
  QTreeWidgetItem* middle = Child(0, 1);
  TRotatedLayer* layer = TMainEditor::NodeLayer(middle);
  const QString caption = middle->text(0);
  Select(middle);
  layer->Hide();
  window->HistoryLayerShown(layer, caption, false);
  EXPECT_EQ(Page(0)->childCount(), 2);
  EXPECT_EQ(window->FindNode(layer), nullptr);
  Select(Page(0));
  layer->Show();
  window->HistoryLayerShown(layer, caption, true);
  ASSERT_EQ(Page(0)->childCount(), 3);
  EXPECT_EQ(Child(0, 1)->text(0), caption);
  EXPECT_EQ(TMainEditor::NodeLayer(Child(0, 1)), layer);
}

}  // namespace

namespace {

// A layer dialog closed with its close box comes back when its layer is pressed again.
TEST_F(AlbumTreeTest, PressingTheBoundLayerAgainShowsItsClosedDialog) {
  Make();
  ManualAlbum({1});
  window->RunCommand(cmInsertText);
  for (QTreeWidgetItem* node : {Child(0, 1), Child(0, 0)}) {
    TRotatedLayer* layer = TMainEditor::NodeLayer(node);
    TPageEditor* page = window->CurrentPage();
    ASSERT_TRUE(layer && page);
    emit page->LayerPressed(layer);
    QWidget* dialog = dynamic_cast<TTextLayer*>(layer)
                          ? static_cast<QWidget*>(window->TextLayerEdit)
                          : static_cast<QWidget*>(window->ImageLayerEdit);
    ASSERT_TRUE(dialog->isVisible());
    dialog->close();
    ASSERT_FALSE(dialog->isVisible());
    emit page->LayerPressed(layer);
    EXPECT_TRUE(dialog->isVisible());
  }
}

}  // namespace

namespace {

TEST_F(AlbumTreeTest, APictureLargerThanThePageIsInsertedFittedAndResetUndoably) {
  Make();
  window->RunCommand(cmNewPage);
  window->InsertPhotos({Picture("large.png", 1500, 1000), Picture("small.png", 120, 80)});
  auto* small = static_cast<TCommentedImageLayer*>(TMainEditor::NodeLayer(Child(0, 0)));
  auto* large = static_cast<TCommentedImageLayer*>(TMainEditor::NodeLayer(Child(0, 1)));
  // A small picture keeps its own size; a large one fits the page, aspect kept, centred.
  EXPECT_EQ(small->Width(), 120);
  EXPECT_EQ(small->Height(), 80);
  EXPECT_EQ(large->Width(), 500);
  EXPECT_EQ(large->Height(), 333);
  EXPECT_FLOAT_EQ(large->Position().x, 250);
  EXPECT_FLOAT_EQ(large->Position().y, 300);
  // "Reset to Actual Size" gives its own size, as an undo step.
  Select(Child(0, 1));
  window->ImageLayerEdit->SpeedButton1->click();
  EXPECT_EQ(large->Width(), 1500);
  EXPECT_EQ(large->Height(), 1000);
  EXPECT_EQ(window->CurrentPage()->History().UndoCaption(), "Undo Layer Resize");
  window->RunCommand(cmUndo);
  EXPECT_EQ(large->Width(), 500);
  EXPECT_EQ(large->Height(), 333);
}

}  // namespace
