/*
 * Tests the info dialog and the picture conversion helpers under Qt and GoogleTest. Every test
 * first calls App, which creates one QApplication that all of them share. The info tests fill and
 * clear the four fields, and they inspect the modal dialog from a timer that fires inside its
 * event loop. The conversion fixture writes a gradient JPEG into a temporary folder in SetUp; each
 * test then converts it and checks picture sizes, colours, when the progress window is up, and the
 * errors raised for unreadable input.
 */
#include "viewer/info_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "gfx/error.h"
#include "formats/jpeg_writer.h"
#include "services/progress_form.h"
#include "viewer/convert.h"

using namespace vel;

namespace {

// QApplication keeps references to argc and argv, so they are function-local statics that outlive
// it; the application is created on the first call and never deleted.
QApplication& App() {
  static int argc = 1;
  static char name[] = "info_form_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

TEST(InfoFormTest, HasInfoWhenAnyFieldHoldsText) {
  App();
  TInfoForm form;
  EXPECT_EQ(form.windowTitle(), "Info");
  EXPECT_FALSE(form.HasInfo());
  // Each row fills exactly one field, so any single non-empty field must be enough for HasInfo;
  // the last row leaves the two-line memo text that is checked after the loop.
  const QString cases[4][4] = {{"T", "", "", ""}, {"", "A", "", ""}, {"", "", "C", ""}, {"", "", "", "line\nline"}};
  for (const auto& c : cases) {
    form.SetInfo(c[0], c[1], c[2], c[3]);
    EXPECT_TRUE(form.HasInfo());
    EXPECT_TRUE(form.LabeledEdit1->isReadOnly());
    EXPECT_TRUE(form.Memo1->isReadOnly());
  }
  EXPECT_EQ(form.Memo1->toPlainText(), "line\nline");
  form.ClearInfo();
  EXPECT_FALSE(form.HasInfo());
}

// The Info command shows the title with the caret at its start and nothing selected, as it
// is when the dialog is up (showing a dialog selects the text of its focused edit).
TEST(InfoFormTest, ShownWithTheCaretAtTheStartOfTheTitle) {
  App();
  TInfoForm form;
  form.SetInfo("Summer holiday", "Ann", "", "");
  bool checked = false;
  // ShowModalInfo blocks until the form closes, so this 50 ms timer runs inside its event loop;
  // the lambda inspects the visible dialog and then closes it to end the loop.
  QTimer::singleShot(50, &form, [&] {
    checked = true;
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.LabeledEdit1->hasSelectedText()) << form.LabeledEdit1->selectedText().toStdString();
    EXPECT_EQ(form.LabeledEdit1->cursorPosition(), 0);
    form.close();
  });
  // checked being true afterwards proves the timer fired while the dialog was up.
  form.ShowModalInfo();
  EXPECT_TRUE(checked);
}

class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(dir.isValid());
    source = dir.filePath("photo.jpg");
    TBitmap32 pic(64, 48);
    // Red grows by 4 per column (up to 252) and green by 5 per row (up to 235), with blue fixed at
    // 90, so no channel overflows a byte.
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) pic.SetPixel(x, y, 0xFF000000u | TColor32(x * 4) << 16 | TColor32(y * 5) << 8 | 90);
    SavePictureJpeg(pic, source, 95);
  }
  // Looks for a visible progress form among the top-level widgets, to tell whether a conversion's
  // progress window is up.
  static bool ProgressWindowShown() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (dynamic_cast<TProgressFrm*>(w) && w->isVisible()) return true;
    return false;
  }
  QTemporaryDir dir;
  QString source;
};

TEST_F(ConvertTest, ConversionsKeepThePicturesFullSizeAndShowProgressWhileAlive) {
  {
    TConvertToBMP bmp(source, true);
    ASSERT_NE(bmp.Progress(), nullptr);
    EXPECT_EQ(bmp.Progress()->Text(), "Converting to Bitmap ...");
    EXPECT_EQ(bmp.Progress()->Position(), 100);
    EXPECT_TRUE(ProgressWindowShown());
    EXPECT_EQ(bmp.Bitmap().Width(), 64);
    EXPECT_EQ(bmp.Bitmap().Height(), 48);
  }
  EXPECT_FALSE(ProgressWindowShown());
  EXPECT_EQ(TConvertToJPG(source, true).Progress()->Text(), "Converting to JPEG ...");
  // With false as the second argument no progress form is made at all.
  EXPECT_EQ(TConvertToGIF(source, false).Progress(), nullptr);

  SaveAsBMP(source, dir.filePath("out.bmp"), true);
  SaveAsJPG(source, dir.filePath("out.jpg"), 90, true);
  SaveAsGIF(source, dir.filePath("out.gif"), true);
  const QImage original(source);
  for (const char* name : {"out.bmp", "out.jpg", "out.gif"}) {
    SCOPED_TRACE(name);
    const QImage back(dir.filePath(name));
    ASSERT_EQ(back.size(), QSize(64, 48));
    // Colours survive within the loss of each format (a GIF of a gradient loses most).
    const QRgb a = original.pixel(10, 10), b = back.pixel(10, 10);
    // At (10,10) the source has red 40 and green 50; the tolerance of 24 absorbs each format's
    // loss, and blue is not compared.
    EXPECT_NEAR(qRed(a), qRed(b), 24);
    EXPECT_NEAR(qGreen(a), qGreen(b), 24);
  }
  QFile bmp(dir.filePath("out.bmp"));
  ASSERT_TRUE(bmp.open(QIODevice::ReadOnly));
  // In a BMP file, byte 28 is the bits-per-pixel field of the info header, so 24 means the output
  // was written as 24-bit.
  EXPECT_EQ(uint8_t(bmp.readAll()[28]), 24);
  EXPECT_FALSE(ProgressWindowShown());
}

TEST_F(ConvertTest, UnreadableSourcesFailCleanly) {
  QFile junk(dir.filePath("broken.jpg"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a jpeg at all");
  junk.close();
  QFile other(dir.filePath("notes.xyz"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.close();
  // Three failure kinds: garbage under a .jpg name, a path that does not exist, and an empty file
  // with an unknown extension.
  for (const QString& file : {dir.filePath("broken.jpg"), dir.filePath("missing.jpg"), dir.filePath("notes.xyz")}) {
    SCOPED_TRACE(file.toStdString());
    EXPECT_THROW(SaveAsBMP(file, dir.filePath("x.bmp"), true), EVelloriaError);
    EXPECT_THROW(SaveAsGIF(file, dir.filePath("x.gif"), true), EVelloriaError);
    EXPECT_FALSE(ProgressWindowShown());
  }
  // A failed conversion must leave no output file behind.
  EXPECT_FALSE(QFile::exists(dir.filePath("x.bmp")));
  EXPECT_FALSE(QFile::exists(dir.filePath("x.gif")));
}

}  // namespace
