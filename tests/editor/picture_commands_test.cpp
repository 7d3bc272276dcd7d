/*
 * Tests the editor's quick picture operations and picture export on a page editor holding one 5×3
 * picture layer. Each operation is applied through the editor's history, and the result is checked
 * against QuickOperation run on a copy. The tests also check undo and redo order, snapshot files
 * and clean-up, failure cases, and export through a scripted file chooser.
 */
#include "editor/picture_commands.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "editor/page_editor.h"
#include "gfx/error.h"
#include "imaging/picture_ops.h"

using namespace vel;

namespace {

// Builds one QApplication per process and never deletes it. argc and argv are static because
// QApplication keeps referring to them while it lives.
QApplication& App() {
  static int argc = 1;
  static char name[] = "picture_commands_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Red comes from x and green from y, so every pixel of a 5×3 sample differs and flips or rotations
// show up. For example, pixel (2,1) is 0xFF505A03.
TBitmap32 Sample(int w, int h) {
  TBitmap32 b(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, 0xFF000000u | TColor32(x * 40) << 16 | TColor32(y * 90) << 8 | TColor32(x + y));
  return b;
}

// Sizes are compared first, so a result with swapped width and height fails instead of being read
// out of range.
bool Same(const TBitmap32& a, const TBitmap32& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
  return true;
}

class PictureCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    canvas = std::make_unique<TPageEditor>();
    // Width, angle, opacity and transparent colour get non-default values so the test can show
    // that picture operations leave them alone.
    layer = canvas->AddPictureLayer(Sample(5, 3), "a.jpg");
    layer->SetWidth(150);
    layer->SetAngle(20);
    layer->SetOpacity(90);
    layer->SetTransparentColor(0xFF000000);
  }
  std::unique_ptr<TPageEditor> canvas;
  TCommentedImageLayer* layer = nullptr;
};

TEST_F(PictureCommandsTest, EveryOperationIsOneUndoableStep) {
  const TBitmap32 original = Sample(5, 3);
  const int w = layer->Width(), h = layer->Height();
  std::vector<TBitmap32> states{original};
  // Each operation starts from the previous one's result, so states ends up holding the picture
  // before and after every step.
  for (int kind = qoFlipHorizontal; kind <= qoNegative; ++kind) {
    ASSERT_TRUE(ApplyQuickOperation(canvas->History(), layer, kind));
    TBitmap32 expected = states.back();
    QuickOperation(expected, kind);
    EXPECT_TRUE(Same(layer->Picture(), expected)) << QuickOperationName(kind);
    EXPECT_EQ(canvas->History().UndoCaption(), QString("Undo ") + QuickOperationName(kind));
    states.push_back(expected);
  }
  EXPECT_EQ(layer->Width(), w);
  EXPECT_EQ(layer->Height(), h);
  EXPECT_EQ(layer->Angle(), 20);
  EXPECT_EQ(layer->Opacity(), 90);
  EXPECT_EQ(layer->TransparentColor(), 0xFF000000u);
  // Undo steps back from the next-to-last state to the original, and redo then replays the states
  // forward from index 1.
  for (int i = int(states.size()) - 2; i >= 0; --i) {
    canvas->History().Undo();
    EXPECT_TRUE(Same(layer->Picture(), states[size_t(i)])) << i;
  }
  for (size_t i = 1; i < states.size(); ++i) {
    canvas->History().Redo();
    EXPECT_TRUE(Same(layer->Picture(), states[i])) << i;
  }
  // Six steps share files where one's result is the next one's start: 7 pictures.
  QSet<QString> files;
  for (const auto& e : canvas->History().Entries) files << e->UndoValue << e->RedoValue;
  EXPECT_EQ(files.size(), 7);
  canvas->History().Clear();
  // Clearing the history deletes every snapshot file its entries named.
  for (const QString& f : files) EXPECT_FALSE(QFile::exists(canvas->History().SnapshotFolder + "/" + f));
}

TEST_F(PictureCommandsTest, NoLayerOrAnUnwritableFolderChangesNothing) {
  EXPECT_FALSE(ApplyQuickOperation(canvas->History(), nullptr, qoNegative));
  // The folder under /proc cannot be created, so writing the snapshot throws before the picture or
  // the history change.
  canvas->History().SnapshotFolder = "/proc/velloria-no-such-folder";
  EXPECT_THROW(ApplyQuickOperation(canvas->History(), layer, qoNegative), EVelloriaError);
  EXPECT_TRUE(Same(layer->Picture(), Sample(5, 3)));
  EXPECT_TRUE(canvas->History().Entries.empty());
}

TEST_F(PictureCommandsTest, ExportSetsTheDialogFirstAndWritesThePicture) {
  QTemporaryDir dir;
  TScriptedChooser chooser;
  TScopedChooser scoped(&chooser);
  TFileDialogOptions options;
  // No picture layer: only the dialog's extension and filter change.
  EXPECT_TRUE(ExportPicture(nullptr, efGif, options).isEmpty());
  EXPECT_EQ(options.DefaultExt, "gif");
  EXPECT_EQ(options.Filter, "GIF Images (*.gif)");
  EXPECT_TRUE(chooser.Shown.empty());
  // Cancelled: nothing written.
  EXPECT_TRUE(ExportPicture(layer, efTiff, options).isEmpty());
  EXPECT_EQ(chooser.Shown.back().DefaultExt, "tif");
  EXPECT_TRUE(chooser.Shown.back().OverwritePrompt);
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
  chooser.Files.push_back(dir.filePath("p.tif"));
  EXPECT_EQ(ExportPicture(layer, efTiff, options), dir.filePath("p.tif"));
  EXPECT_EQ(QFile(dir.filePath("p.tif")).size(), 40 + 45 + 186);
}

}  // namespace
