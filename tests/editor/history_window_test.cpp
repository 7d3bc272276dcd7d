// The history, the layer dialogs and the picture commands as the window drives them.
#include "editor_fixture.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QTimer>

#include "editor/image_layer_edit.h"
#include "editor/page_editor.h"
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
    QTest::keyClick(window->TreeView1, Qt::Key(key), mods);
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

TEST_F(HistoryWindowTest, PictureDialogFieldsFollowTheLayerAndTheHistory) {
  Select(Child(0, 0));
  auto* layer = static_cast<TCommentedImageLayer*>(TMainEditor::NodeLayer(Child(0, 0)));
  TImageLayerEdit& dialog = *window->ImageLayerEdit;
  ASSERT_EQ(dialog.Layer(), layer);
  const auto shows = [&dialog](const TRotatedLayer* l) {
    return dialog.EditX->value() == RoundToInt(l->Position().x) &&
           dialog.EditY->value() == RoundToInt(l->Position().y) &&
           dialog.EditWidth->value() == l->Width() && dialog.EditHeight->value() == l->Height() &&
           dialog.AngleControls.Spin->value() == l->Angle();
  };
  EXPECT_TRUE(shows(layer));
  const TFloatPoint start = layer->Position();
  // Keys in the tree move and size the layer.
  Key(Qt::Key_Right, Qt::NoModifier);
  EXPECT_EQ(layer->Position().x, start.x + 10);
  EXPECT_TRUE(shows(layer));
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_TRUE(shows(layer));
  // A drag on the canvas: the fields follow while the mouse moves.
  TPageEditor* canvas = window->CurrentPage();
  QWidget* vp = canvas->viewport();
  const QPoint at = canvas->PageToControl(layer->Position()).toPoint();
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseMove(vp, at + QPoint(30, 20));
  EXPECT_NE(layer->Position().x, start.x + 10);
  EXPECT_TRUE(shows(layer));
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, at + QPoint(30, 20));
  EXPECT_EQ(History().UndoCaption(), "Undo Layer Move");
  // Undo and redo, from the tree as a user does.
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(RoundToInt(layer->Position().x), RoundToInt(start.x + 10));  // whole pixels
  EXPECT_TRUE(shows(layer));
  // A value entered in the dialog is a step the window's undo takes back.
  window->SetModified(false);
  dialog.EditX->setFocus();
  dialog.EditX->selectAll();
  QTest::keyClicks(dialog.EditX, "77");
  QTest::keyClick(dialog.EditX, Qt::Key_Return);
  EXPECT_EQ(layer->Position().x, 77);
  EXPECT_TRUE(window->Modified());
  EXPECT_EQ(History().UndoCaption(), "Undo Layer Move");
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(RoundToInt(layer->Position().x), RoundToInt(start.x + 10));  // whole pixels
  EXPECT_TRUE(shows(layer));
  Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(layer->Position().x, 77);
  EXPECT_TRUE(shows(layer));
  // Another picture selected: its own values.
  Select(Child(0, 1));
  auto* other = TMainEditor::NodeLayer(Child(0, 1));
  other->SetPosition(TFloatPoint{5, 6});
  Select(Child(0, 0));
  Select(Child(0, 1));
  EXPECT_EQ(dialog.EditX->value(), 5);
  EXPECT_TRUE(shows(other));
}

// Runs box modally; whileUp runs while it is shown, then the box closes.
void RunModal(QMessageBox& box, const std::function<void()>& whileUp) {
  QTimer::singleShot(0, &box, [&] {
    QApplication::processEvents();
    whileUp();
    box.done(QMessageBox::Ok);
  });
  box.exec();
  QApplication::processEvents();
}

QRect ButtonsOf(QMessageBox& box) {
  auto* buttons = box.findChild<QDialogButtonBox*>();
  return buttons ? QRect(buttons->mapToGlobal(QPoint(0, 0)), buttons->size()) : QRect();
}

TEST_F(HistoryWindowTest, LayerDialogsNeverCoverAModalWindowsButtons) {
  Select(Child(0, 0));
  TImageLayerEdit& dialog = *window->ImageLayerEdit;
  ASSERT_TRUE(dialog.isVisible());
  const QRect frame = dialog.frameGeometry();
  // A question that opens over the dialog: it steps aside while the question is up.
  {
    QMessageBox box(QMessageBox::Question, "Velloria", "Save the changes?",
                    QMessageBox::Yes | QMessageBox::No, window.get());
    box.move(frame.topLeft() + QPoint(-40, 20));
    bool covered = true, wouldCover = false;
    RunModal(box, [&] {
      wouldCover = ButtonsOf(box).intersects(frame);
      covered = dialog.isVisible() && ButtonsOf(box).intersects(dialog.frameGeometry());
    });
    EXPECT_TRUE(wouldCover);  // the case is real
    EXPECT_FALSE(covered);
    EXPECT_TRUE(dialog.isVisible());  // back when the question is answered
    EXPECT_EQ(dialog.Layer(), TMainEditor::NodeLayer(Child(0, 0)));
  }
  // One that opens clear of it leaves it alone, until it is moved over it.
  {
    QMessageBox box(QMessageBox::Warning, "Velloria", "Disk full", QMessageBox::Ok, window.get());
    box.move(0, 0);
    bool visibleWhileClear = false, covered = true;
    RunModal(box, [&] {
      ASSERT_FALSE(box.frameGeometry().intersects(frame));
      visibleWhileClear = dialog.isVisible();
      box.move(box.pos() + frame.center() - ButtonsOf(box).center());
      QApplication::processEvents();
      ASSERT_TRUE(ButtonsOf(box).intersects(frame));
      covered = dialog.isVisible() && ButtonsOf(box).intersects(dialog.frameGeometry());
    });
    EXPECT_TRUE(visibleWhileClear);
    EXPECT_FALSE(covered);
    EXPECT_TRUE(dialog.isVisible());
  }
  // A dialog unbound while it stood aside stays hidden.
  {
    QMessageBox box(QMessageBox::Question, "Velloria", "Delete?", QMessageBox::Yes, window.get());
    box.move(frame.topLeft());
    RunModal(box, [&] { Select(Page(0)); });
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.Layer(), nullptr);
  }
}

}  // namespace
