// The history, the layer dialogs and the picture commands as the window drives them.
#include "editor_fixture.h"

#include "imaging/picture_ops.h"

using namespace vel;

namespace {

class HistoryWindowTest : public veltest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    Make();
    ManualAlbum({2});
    window->SetModified(false);
  }
  TUndoRedo& History() { return window->CurrentPage()->History(); }
  QTreeWidgetItem* FindText() {
    for (int i = 0; i < Page(0)->childCount(); ++i)
      if (TMainEditor::NodeKind(Child(0, i)) == nkText) return Child(0, i);
    return nullptr;
  }
  void Key(int key, Qt::KeyboardModifiers mods) {
    window->TreeView1->setFocus();
    QTest::keyClick(window->TreeView1, key, mods);
  }
};

TEST_F(HistoryWindowTest, UndoingInsertAndDeleteTakesAndBringsBackTheNodes) {
  const QStringList captions = Captions(Page(0));
  ASSERT_EQ(captions.size(), 2);
  // Delete the top layer: its node goes; undo brings it back at its place.
  Select(Child(0, 0));
  window->RunCommand(cmDeleteObject);
  ASSERT_EQ(Page(0)->childCount(), 1);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Captions(Page(0)), captions);
  EXPECT_EQ(window->SelectedNode(), Child(0, 0));  // the selection follows the layer
  EXPECT_TRUE(window->ImageLayerEdit->isVisible());
  EXPECT_EQ(window->ImageLayerEdit->Layer(), TMainEditor::NodeLayer(Child(0, 0)));
  EXPECT_TRUE(window->Modified());
  // Undoing the insertion hides the layer: its node goes and nothing is selected.
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Page(0)->childCount(), 1);
  EXPECT_EQ(window->SelectedNode(), nullptr);
  EXPECT_FALSE(window->ImageLayerEdit->isVisible());
  // Redo shows it again with its caption at its stacking place.
  Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Captions(Page(0)), captions);
  window->ComputeMenuStates();
  EXPECT_EQ(window->MenuAction(cmRedo)->text(), "&Redo Delete Layer");
  EXPECT_EQ(window->BtnUndo->toolTip(), "Undo Insert Photo");
}

TEST_F(HistoryWindowTest, DialogsFollowTheSelectionAndRecordThroughThePage) {
  window->InsertText();
  QTreeWidgetItem* textNode = window->SelectedNode();
  ASSERT_EQ(TMainEditor::NodeKind(textNode), nkText);
  EXPECT_TRUE(window->TextLayerEdit->isVisible());
  EXPECT_FALSE(window->ImageLayerEdit->isVisible());
  auto* text = static_cast<TTextLayer*>(TMainEditor::NodeLayer(textNode));
  window->SetModified(false);
  window->TextLayerEdit->SpeedButton1->click();
  EXPECT_TRUE(text->FontStyle().Bold);
  EXPECT_TRUE(window->Modified());
  EXPECT_EQ(History().Entries.back()->Caption, "Font Bold");
  // Selecting a picture moves the selection and swaps the dialogs.
  Select(Child(0, 1));
  EXPECT_FALSE(text->Selected());
  EXPECT_TRUE(TMainEditor::NodeLayer(Child(0, 1))->Selected());
  EXPECT_FALSE(window->TextLayerEdit->isVisible());
  EXPECT_TRUE(window->ImageLayerEdit->isVisible());
  // Undo of the bold step selects the text again and its dialog shows the old value.
  window->RunCommand(cmUndo);
  EXPECT_FALSE(text->FontStyle().Bold);
  EXPECT_EQ(window->SelectedNode(), FindText());
  EXPECT_TRUE(window->TextLayerEdit->isVisible());
  EXPECT_FALSE(window->TextLayerEdit->SpeedButton1->isChecked());
}

TEST_F(HistoryWindowTest, QuickOperationsAndExportsRunOnTheSelectedPicture) {
  Select(Child(0, 0));
  auto* layer = static_cast<TImageLayer*>(TMainEditor::NodeLayer(Child(0, 0)));
  const TBitmap32 before = layer->Picture();
  const int width = layer->Width();
  window->RunCommand(cmNegative);
  EXPECT_NE(layer->Picture().Pixel(0, 0), before.Pixel(0, 0));
  EXPECT_EQ(layer->Width(), width);
  EXPECT_TRUE(window->Modified());
  EXPECT_EQ(History().UndoCaption(), "Undo Negative");
  window->RunCommand(cmUndo);
  EXPECT_EQ(layer->Picture().Pixel(0, 0), before.Pixel(0, 0));
  // On a page node the commands do nothing; the save commands only set the dialog.
  Select(Page(0));
  const size_t steps = History().Entries.size();
  window->RunCommand(cmGrayScale);
  EXPECT_EQ(History().Entries.size(), steps);
  window->RunCommand(cmSaveGif);
  EXPECT_TRUE(chooser.Shown.empty());
  Select(Child(0, 0));
  chooser.Files.push_back(dir.filePath("out.tif"));
  window->RunCommand(cmSaveTiff);
  ASSERT_FALSE(chooser.Shown.empty());
  EXPECT_EQ(chooser.Shown.back().DefaultExt, "tif");
  EXPECT_EQ(QFileInfo(dir.filePath("out.tif")).size(),
            40 + 3 * layer->Picture().Width() * layer->Picture().Height() + 186);
}

}  // namespace
