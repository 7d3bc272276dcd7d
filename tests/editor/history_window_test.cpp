// The history, the layer dialogs and the picture commands as the window drives them.
#include "editor_fixture.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QTimer>

#include "editor/image_layer_edit.h"
#include "editor/page_editor.h"
#include "imaging/picture_ops.h"
#include "layers/image_layer.h"
#include "services/ini_file.h"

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

namespace {

// A picture of noise (it hardly compresses, so each snapshot of it is about its size).
QString NoisePicture(const QString& path, int w, int h, quint32 seed) {
  QImage image(w, h, QImage::Format_RGB32);
  quint32 v = seed;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      v = v * 1664525u + 1013904223u;
      image.setPixel(x, y, 0xFF000000u | (v >> 8));
    }
  EXPECT_TRUE(image.save(path, "PNG"));
  return path;
}

class SnapshotLimitTest : public veltest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // The setting, as the user writes it into the editor's settings file.
    TIniFile ini(config->FileName());
    ini.WriteString("History", "SnapshotLimitMB", "1");
    ini.UpdateFile();
    Make();
  }
  void TearDown() override {
    EditorTest::TearDown();
    SetSnapshotLimitMB(0);
  }
  static qint64 FolderBytes(const QString& folder) {
    qint64 total = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) total += f.size();
    return total;
  }
  static bool Same(const TBitmap32& a, const TBitmap32& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::equal(a.Bits(), a.Bits() + size_t(a.Width()) * a.Height(), b.Bits(),
                      [](TColor32 p, TColor32 q) { return ((p ^ q) & 0xFFFFFF) == 0; });
  }
};

// Beyond the limit the oldest picture steps leave the history, first those of the page
// worked on earlier; the status bar says so once, and the steps kept still undo.
TEST_F(SnapshotLimitTest, OldestPictureStepsLeaveTheHistoryBeyondTheLimit) {
  const qint64 limit = qint64(1) << 20;
  const QString told = "The oldest undo steps were dropped to keep the undo history under 1 MB.";
  // Two pages, each with a photo of about 200 KB a snapshot.
  for (int page = 0; page < 2; ++page) {
    window->RunCommand(cmNewPage);
    window->InsertPhotos({NoisePicture(dir.filePath(QString("noise%1.png").arg(page)), 256, 256,
                                       quint32(page + 1))});
  }
  ASSERT_EQ(window->PageCount(), 2);
  Select(Child(0, 0));
  TPageEditor* first = window->CurrentPage();
  for (int i = 0; i < 3; ++i) window->RunCommand(cmFlipHorz);
  ASSERT_EQ(first->History().Entries.size(), 4u);  // the insertion and three flips
  const QString folder = first->History().SnapshotFolder;
  EXPECT_LE(FolderBytes(folder), limit);
  EXPECT_NE(window->StatusPanels[3]->text(), told);

  Select(Child(1, 0));
  TPageEditor* second = window->CurrentPage();
  ASSERT_NE(first, second);
  auto* layer = static_cast<TImageLayer*>(TMainEditor::NodeLayer(Child(1, 0)));
  TBitmap32 original;
  layer->LoadFullPicture(original);
  ASSERT_EQ(original.Width(), 256);
  TBitmap32 flipped;
  int toldTimes = 0;
  const int flips = 12;
  for (int i = 0; i < flips; ++i) {
    window->RunCommand(cmFlipHorz);
    if (i == 0) flipped = layer->Picture();
    EXPECT_LE(FolderBytes(folder), limit) << "after flip " << i + 1;
    if (window->StatusPanels[3]->text() == told) {
      ++toldTimes;
      window->StatusPanels[3]->clear();
    }
    // The first steps to go are those of the other page.
    if (i == 0) {
      EXPECT_LT(first->History().Entries.size(), 4u);
      EXPECT_EQ(second->History().Entries.size(), 2u);
    }
  }
  EXPECT_EQ(toldTimes, 1);
  EXPECT_FALSE(first->History().CanUndo());
  const int kept = second->History().Position;
  EXPECT_GE(kept, 3);
  EXPECT_LT(kept, flips);
  ASSERT_FALSE(Same(original, flipped));

  // Each step kept undoes to the picture before it; then nothing is left to undo.
  for (int undone = 1; undone <= kept; ++undone) {
    ASSERT_TRUE(window->CanUndo());
    window->RunCommand(cmUndo);
    EXPECT_TRUE(Same(layer->Picture(), (flips - undone) % 2 ? flipped : original)) << undone;
  }
  EXPECT_FALSE(window->CanUndo());
  window->RunCommand(cmRedo);
  EXPECT_TRUE(Same(layer->Picture(), (flips - kept + 1) % 2 ? flipped : original));
}

}  // namespace
