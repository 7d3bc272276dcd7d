#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QTest>

#include "editor/image_layer_edit.h"
#include "editor/page_editor.h"
#include "editor/text_layer_edit.h"
#include "gfx/text.h"
#include "services/prompt_service.h"

using namespace vel;

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "layer_edit_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class LayerEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    canvas = std::make_unique<TPageEditor>();
    text = canvas->AddTextLayer();
    text->SetText("Hello");
    image = canvas->AddPictureLayer(TBitmap32(40, 20, 0xFF00FF00), "a.jpg");
    textEdit.OnModified = [this] { ++modified; };
    imageEdit.OnModified = [this] { ++modified; };
  }
  TUndoRedo& h() { return canvas->History(); }
  QApplication& app = App();  // before the dialogs below
  const TUndoItem& Last() { return *h().Entries.back(); }

  std::unique_ptr<TPageEditor> canvas;
  TCommentedTextLayer* text = nullptr;
  TCommentedImageLayer* image = nullptr;
  TTextLayerEdit textEdit;
  TImageLayerEdit imageEdit;
  int modified = 0;
  TScriptedChooser chooser;
  TScopedChooser scoped{&chooser};
};

TEST_F(LayerEditTest, TextDialogStartsAsTheFormSays) {
  EXPECT_EQ(textEdit.windowTitle(), "Text Layer");
  EXPECT_EQ(textEdit.size(), QSize(214, 383));
  EXPECT_TRUE(textEdit.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(textEdit.Memo1->toPlainText(), "Your Text Here!");
  EXPECT_EQ(textEdit.PageControl1->tabText(0), "Font");
  EXPECT_EQ(textEdit.FontSize.Slider->minimum(), 6);
  EXPECT_EQ(textEdit.FontSize.Slider->maximum(), 300);
  EXPECT_EQ(textEdit.FontSize.Slider->value(), 32);
  EXPECT_EQ(textEdit.AngleControls.Spin->singleStep(), 10);
  EXPECT_EQ(textEdit.OpacityControls.Spin->value(), 255);
  EXPECT_EQ(textEdit.FontSize.Slider->geometry(), QRect(4, 150, 124, 10));
  EXPECT_EQ(textEdit.FontSize.Spin->geometry(), QRect(133, 141, 57, 21));
  EXPECT_EQ(textEdit.AngleControls.Slider->geometry(), QRect(8, 123, 115, 10));
  EXPECT_TRUE(textEdit.CheckBox1->isChecked());
  EXPECT_TRUE(textEdit.CheckBox2->isChecked());
  EXPECT_GT(textEdit.ComboBox1->count(), 0);
  EXPECT_FALSE(textEdit.isVisible());
  EXPECT_EQ(imageEdit.size(), QSize(214, 384));
  EXPECT_EQ(imageEdit.AngleControls.Spin->singleStep(), 1);
  EXPECT_EQ(imageEdit.AngleControls.Slider->geometry(), QRect(2, 321, 142, 10));
}

TEST_F(LayerEditTest, BindingFillsShowsSelectsAndMovesTheSelection) {
  text->SetFontSize(48);
  text->SetAngle(30);
  text->SetLockAnchor(true);
  text->SetFontName("No Such Font Anywhere");
  textEdit.BindLayer(text);
  EXPECT_TRUE(textEdit.isVisible());
  EXPECT_TRUE(text->Selected());
  EXPECT_EQ(textEdit.Memo1->toPlainText(), "Hello");
  EXPECT_EQ(textEdit.FontSize.Spin->value(), 48);
  EXPECT_EQ(textEdit.FontSize.Slider->value(), 48);
  EXPECT_EQ(textEdit.AngleControls.Spin->value(), 30);
  EXPECT_FALSE(textEdit.AngleControls.Slider->isEnabled());
  // A font that is not installed shows the substitute actually drawn; the layer keeps its name.
  TFontSpec missing;
  missing.Name = "No Such Font Anywhere";
  EXPECT_EQ(textEdit.ComboBox1->currentText(), QFontInfo(MakeFont(missing)).family());
  EXPECT_NE(textEdit.ComboBox1->currentIndex(), -1);
  EXPECT_EQ(text->FontName(), "No Such Font Anywhere");
  EXPECT_TRUE(h().Entries.empty());  // binding records nothing
  EXPECT_EQ(modified, 0);

  auto* other = canvas->AddTextLayer();
  ASSERT_EQ(other->FontName(), "Times New Roman");
  textEdit.BindLayer(other);
  EXPECT_EQ(textEdit.ComboBox1->currentText(), "Liberation Serif");
  EXPECT_EQ(other->FontName(), "Times New Roman");
  EXPECT_TRUE(h().Entries.empty());
  EXPECT_FALSE(text->Selected());
  EXPECT_TRUE(other->Selected());
  textEdit.BindLayer(nullptr);
  EXPECT_FALSE(textEdit.isVisible());
  EXPECT_FALSE(other->Selected());
}

TEST_F(LayerEditTest, EachTextControlRecordsOneStepAndChangesTheLayer) {
  textEdit.BindLayer(text);
  struct Case {
    const char* caption;
    int kind;
    std::function<void()> act;
    std::function<bool()> check;
    const char* redo;
  };
  const int arial = textEdit.ComboBox1->findText("Liberation Sans");
  const std::vector<Case> cases = {
      {"Font Name", hkFontName, [&] { textEdit.ComboBox1->setCurrentIndex(arial); },
       [&] { return text->FontName() == "Liberation Sans"; }, "Liberation Sans"},
      {"Font Bold", hkFontBold, [&] { textEdit.SpeedButton1->click(); },
       [&] { return text->FontStyle().Bold; }, "TRUE"},
      {"Font Italic", hkFontItalic, [&] { textEdit.SpeedButton2->click(); },
       [&] { return text->FontStyle().Italic; }, "TRUE"},
      {"Font Underline", hkFontUnderline, [&] { textEdit.SpeedButton3->click(); },
       [&] { return text->FontStyle().Underline; }, "TRUE"},
      {"Horz Alignment", hkHorzAlign, [&] { textEdit.ComboBox2->setCurrentIndex(2); },
       [&] { return text->HorzAlign() == 2; }, "2"},
      {"Vert Alignment", hkVertAlign, [&] { textEdit.ComboBox3->setCurrentIndex(1); },
       [&] { return text->VertAlign() == 1; }, "1"},
      {"Transparent", hkTextTransparent, [&] { textEdit.CheckBox1->click(); },
       [&] { return text->Transparent() == textEdit.CheckBox1->isChecked(); }, nullptr},
      {"Autosize", hkAutoSize, [&] { textEdit.CheckBox2->click(); },
       [&] { return !text->AutoSize(); }, "FALSE"},
      {"Font Size", hkFontSize, [&] { textEdit.FontSize.Spin->setValue(40); },
       [&] { return text->FontSize() == 40 && textEdit.FontSize.Slider->value() == 40; }, "40"},
      {"Antialias Level", hkAntialias, [&] { textEdit.Antialias.Slider->setValue(5); },
       [&] { return text->AntialiasLevel() == 5 && textEdit.Antialias.Spin->value() == 5; }, "5"},
      {"Angle", hkAngle, [&] { textEdit.AngleControls.Spin->setValue(90); },
       [&] { return text->Angle() == 90 && textEdit.AngleControls.Slider->value() == 90; }, "90"},
      {"Lock Anchor", hkLock, [&] { textEdit.CheckBox3->click(); },
       [&] { return text->LockAnchor() && !textEdit.AngleControls.Spin->isEnabled(); }, "TRUE"},
      {"Edit Text", hkText, [&] { textEdit.Memo1->setPlainText("a|b\nc"); },
       [&] { return text->Lines() == QStringList({"a|b", "c"}); }, "a~@@~b|c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const size_t before = h().Entries.size();
    const int mods = modified;
    c.act();
    ASSERT_EQ(h().Entries.size(), before + 1);
    EXPECT_EQ(Last().Caption, c.caption);
    EXPECT_EQ(Last().Kind, c.kind);
    EXPECT_EQ(Last().Layer, text);
    if (c.redo) {
      EXPECT_EQ(Last().RedoValue, c.redo);
    }
    EXPECT_TRUE(c.check());
    EXPECT_EQ(modified, mods + 1);
  }
  // Undoing every step gives back the layer as it was, and the dialog follows on reload.
  while (h().CanUndo()) h().Undo();
  textEdit.ReloadFromLayer();
  EXPECT_EQ(text->Lines(), QStringList({"Hello"}));
  EXPECT_FALSE(text->FontStyle().Bold);
  EXPECT_EQ(text->Angle(), 0);
  EXPECT_FALSE(text->LockAnchor());
  EXPECT_TRUE(textEdit.AngleControls.Spin->isEnabled());
  EXPECT_EQ(textEdit.Memo1->toPlainText(), "Hello");
}

TEST_F(LayerEditTest, ASliderDragRecordsOneMergedStep) {
  textEdit.BindLayer(text);
  for (int v = 255; v >= 100; v -= 5) textEdit.OpacityControls.Slider->setValue(v);
  ASSERT_EQ(h().Entries.size(), 1u);
  EXPECT_EQ(Last().UndoValue, "255");
  EXPECT_EQ(Last().RedoValue, "100");
  EXPECT_EQ(textEdit.OpacityControls.Spin->value(), 100);
  h().Undo();
  EXPECT_EQ(text->Opacity(), 255);
  h().Redo();
  EXPECT_EQ(text->Opacity(), 100);
  // Typing into the memo merges too.
  QTest::keyClicks(textEdit.Memo1, "abc");
  EXPECT_EQ(h().Entries.size(), 2u);
}

TEST_F(LayerEditTest, ColourSwatchesGoThroughTheChooserAndCancelChangesNothing) {
  textEdit.BindLayer(text);
  chooser.Colors.push_back(std::nullopt);
  QTest::mouseClick(textEdit.Panel1, Qt::LeftButton);
  EXPECT_TRUE(h().Entries.empty());
  chooser.Colors.push_back(TColor32(0x00FF0000));
  QTest::mouseClick(textEdit.Panel1, Qt::LeftButton);
  ASSERT_EQ(h().Entries.size(), 1u);
  EXPECT_EQ(Last().Caption, "Font Color");
  EXPECT_EQ(text->FontColor(), 0xFFFF0000u);
  EXPECT_EQ(Last().RedoValue, QString::number(0xFFFF0000u));
  chooser.Colors.push_back(TColor32(0xFF0000FF));
  QTest::mouseClick(textEdit.Panel2, Qt::LeftButton);
  EXPECT_EQ(Last().Caption, "Back Color");
  EXPECT_EQ(text->BackColor(), 0xFF0000FFu);
}

TEST_F(LayerEditTest, ATextThatIsNotANumberIsIgnored) {
  textEdit.BindLayer(text);
  textEdit.FontSize.Spin->selectAll();
  QTest::keyClicks(textEdit.FontSize.Spin, "abc-");
  QTest::keyClick(textEdit.FontSize.Spin, Qt::Key_Return);
  EXPECT_EQ(text->FontSize(), 20);
  EXPECT_TRUE(h().Entries.empty());
}

TEST_F(LayerEditTest, EachImageControlRecordsOneStep) {
  imageEdit.BindLayer(image);
  EXPECT_TRUE(imageEdit.isVisible());
  EXPECT_TRUE(image->Selected());
  struct Case {
    const char* caption;
    int kind;
    std::function<void()> act;
    std::function<bool()> check;
    const char* redo;
    bool marks;
  };
  chooser.Colors.push_back(TColor32(0xFFFFFFFF));
  const std::vector<Case> cases = {
      {"Proportional", hkProportional, [&] { imageEdit.CheckBox1->click(); },
       [&] { return !image->Proportional(); }, "FALSE", true},
      {"Transparent", hkPictureTransparent, [&] { imageEdit.CheckBox2->click(); },
       [&] { return image->Transparent(); }, "TRUE", true},
      {"Transparent Color", hkTransparentColor,
       [&] { QTest::mouseClick(imageEdit.Panel1, Qt::LeftButton); },
       [&] { return image->TransparentColor() == 0xFFFFFFFFu; }, "4294967295", true},
      {"Angle", hkAngle, [&] { imageEdit.AngleControls.Slider->setValue(-45); },
       [&] { return image->Angle() == -45 && imageEdit.AngleControls.Spin->value() == -45; }, "-45",
       true},
      {"Opacity", hkOpacity, [&] { imageEdit.OpacityControls.Spin->setValue(7); },
       [&] { return image->Opacity() == 7; }, "7", true},
      {"Lock Anchor", hkLock, [&] { imageEdit.CheckBox3->click(); },
       [&] { return image->LockAnchor() && !imageEdit.Label5->isEnabled(); }, "TRUE", true},
      {"Comment", hkComment, [&] { imageEdit.Memo1->setPlainText("at the sea, 1998"); },
       [&] { return image->Comment == "at the sea, 1998"; }, "at the sea^@@^ 1998", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const size_t before = h().Entries.size();
    const int mods = modified;
    c.act();
    ASSERT_EQ(h().Entries.size(), before + 1);
    EXPECT_EQ(Last().Caption, c.caption);
    EXPECT_EQ(Last().Kind, c.kind);
    EXPECT_EQ(Last().RedoValue, c.redo);
    EXPECT_TRUE(c.check());
    EXPECT_EQ(modified, mods + (c.marks ? 1 : 0));
  }
  h().Undo();
  EXPECT_EQ(image->Comment, "");
}

TEST_F(LayerEditTest, ResetSizeIsAnUndoStepAndEnterMakesNoLineBreak) {
  image->SetProportional(false);
  image->SetWidth(100);
  imageEdit.BindLayer(image);
  imageEdit.SpeedButton1->click();
  EXPECT_EQ(image->Width(), 40);
  EXPECT_EQ(image->Height(), 20);
  ASSERT_EQ(h().Entries.size(), 1u);
  EXPECT_EQ(h().UndoCaption(), "Undo Layer Resize");
  EXPECT_EQ(modified, 1);
  h().Undo();
  EXPECT_EQ(image->Width(), 100);
  h().Redo();
  EXPECT_EQ(image->Width(), 40);
  imageEdit.Memo1->setFocus();
  QTest::keyClicks(imageEdit.Memo1, "ab");
  QTest::keyClick(imageEdit.Memo1, Qt::Key_Return);
  QTest::keyClicks(imageEdit.Memo1, "c");
  EXPECT_EQ(image->Comment, "abc");
  EXPECT_EQ(h().Entries.size(), 2u);  // typing merges into one step
}

TEST_F(LayerEditTest, ATextTooLongForTheTextBoxIsShownInPartAndKeptWhole) {
  QStringList lines;
  for (int i = 0; i < TTextLayerEdit::kMaxEditedLines + 5; ++i) lines << QString::number(i);
  text->SetText(lines.join("\r\n"));
  const QString whole = text->GetText();
  textEdit.BindLayer(text);
  EXPECT_TRUE(textEdit.Memo1->isReadOnly());
  EXPECT_EQ(textEdit.Memo1->document()->blockCount(), TTextLayerEdit::kMaxEditedLines + 1);
  EXPECT_TRUE(textEdit.Memo1->toPlainText().endsWith("[5 more lines: the text is too long to edit here]"));
  // Nothing shown in the box reaches the layer: its text stays whole.
  textEdit.Memo1->setPlainText("cut");
  EXPECT_EQ(text->GetText(), whole);
  EXPECT_TRUE(h().Entries.empty());
  // A text of ordinary length can be edited again.
  text->SetText("Hello");
  textEdit.BindLayer(text);
  EXPECT_FALSE(textEdit.Memo1->isReadOnly());
  EXPECT_EQ(textEdit.Memo1->toPlainText(), "Hello");
}

}  // namespace
