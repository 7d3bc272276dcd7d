/*
 * Drives the text and picture layer dialogs against a real page editor and checks what each
 * control does to the bound layer and to that page's undo history. A fixture gives each test a
 * fresh editor with one text layer and one picture layer, two unbound dialogs whose OnModified
 * calls share one counter, and a scripted chooser, so colour picks need no user. Most tests bind a
 * layer, act on one widget as a user would, then read the history's newest entry (caption, kind,
 * undo and redo text) and the layer's new state. The layout tests check the picture dialog's
 * geometry, and one of them reruns this program under other screen sizes and scales.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "editor/image_layer_edit.h"
#include "editor/page_editor.h"
#include "editor/text_layer_edit.h"
#include "gfx/text.h"
#include "services/prompt_service.h"

using namespace vel;

namespace {

// Creates the application object on the first call and hands the same one to every later caller,
// so all tests and fixture members share it; Qt needs argc and argv to outlive the application,
// which is why they are statics.
QApplication& App() {
  static int argc = 1;
  static char name[] = "layer_edit_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Each test gets a new page editor holding a text layer with the text Hello and a 40 by 20 picture
// layer, plus one unbound dialog of each kind; modified counts OnModified calls so a test can
// compare it before and after one action.
class LayerEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    canvas = std::make_unique<TPageEditor>();
    text = canvas->AddTextLayer();
    text->SetText("Hello");
    image = canvas->AddPictureLayer(TBitmap32(40, 20, 0xFF00FF00), "a.jpg");
    // Both dialogs add to the same counter, so a check of exactly one more call per action holds
    // only while a single dialog is acted on.
    textEdit.OnModified = [this] { ++modified; };
    imageEdit.OnModified = [this] { ++modified; };
  }
  // The editor's undo history, where each recorded dialog action adds or merges an entry.
  TUndoRedo& h() { return canvas->History(); }
  QApplication& app = App();  // before the dialogs below
  // Precondition: the history holds at least one entry, since back() on an empty list is
  // undefined.
  const TUndoItem& Last() { return *h().Entries.back(); }

  std::unique_ptr<TPageEditor> canvas;
  TCommentedTextLayer* text = nullptr;
  TCommentedImageLayer* image = nullptr;
  TTextLayerEdit textEdit;
  TImageLayerEdit imageEdit;
  int modified = 0;
  TScriptedChooser chooser;
  // Declared after chooser, so it is built once chooser exists and destroyed before it at the end
  // of each test.
  TScopedChooser scoped{&chooser};
};

// Reads the unbound dialogs' starting values and geometry; the text dialog stays hidden until a
// layer is bound, and the picture dialog differs in height and in an angle step of 1 instead of
// 10.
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
  // Values away from the dialog's defaults (size 32, angle 0), so the checks after binding prove
  // the controls were filled from the layer.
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
  // With the anchor locked the angle slider is disabled.
  EXPECT_FALSE(textEdit.AngleControls.Slider->isEnabled());
  // A font that is not installed shows the substitute actually drawn; the layer keeps its name.
  TFontSpec missing;
  missing.Name = "No Such Font Anywhere";
  EXPECT_EQ(textEdit.ComboBox1->currentText(), QFontInfo(MakeFont(missing)).family());
  // The substitute family is also an entry of the list, not only edit text, so the index is a
  // valid one.
  EXPECT_NE(textEdit.ComboBox1->currentIndex(), -1);
  EXPECT_EQ(text->FontName(), "No Such Font Anywhere");
  EXPECT_TRUE(h().Entries.empty());  // binding records nothing
  EXPECT_EQ(modified, 0);

  // A second layer with the default font name, which the list shows under another family; binding
  // it moves the selection from the first layer to this one and writes nothing back.
  auto* other = canvas->AddTextLayer();
  ASSERT_EQ(other->FontName(), "Times New Roman");
  textEdit.BindLayer(other);
  EXPECT_EQ(textEdit.ComboBox1->currentText(), "Liberation Serif");
  EXPECT_EQ(other->FontName(), "Times New Roman");
  EXPECT_TRUE(h().Entries.empty());
  EXPECT_FALSE(text->Selected());
  EXPECT_TRUE(other->Selected());
  // Binding null hides the dialog and drops the selection without choosing another layer.
  textEdit.BindLayer(nullptr);
  EXPECT_FALSE(textEdit.isVisible());
  EXPECT_FALSE(other->Selected());
}

// Each row names a control, the caption and kind its history step must carry, an action, a check
// on the layer and, where fixed, the redo text; the loop asks for exactly one new entry and one
// OnModified call per row.
TEST_F(LayerEditTest, EachTextControlRecordsOneStepAndChangesTheLayer) {
  textEdit.BindLayer(text);
  struct Case {
    const char* caption;
    int kind;
    std::function<void()> act;
    std::function<bool()> check;
    const char* redo;
  };
  // The list index of the family the Font Name row selects, so that row changes the font through
  // the index.
  const int arial = textEdit.ComboBox1->findText("Liberation Sans");
  // The Transparent row has no fixed redo text because CheckBox1 starts checked, so its check
  // compares the layer with the box instead of a constant. In the Edit Text row the redo value for
  // "a|b\nc" is "a~@@~b|c": a literal bar is written as ~@@~ and the line break as a bar.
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
  // Rows run in order on the same layer, so each row starts from the state the rows before it
  // left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const size_t before = h().Entries.size();
    const int mods = modified;
    c.act();
    // ASSERT returns from the test, so later rows are not run once a row records no step or more
    // than one.
    ASSERT_EQ(h().Entries.size(), before + 1);
    EXPECT_EQ(Last().Caption, c.caption);
    EXPECT_EQ(Last().Kind, c.kind);
    EXPECT_EQ(Last().Layer, text);
    // Rows with a null redo text skip this comparison.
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
  // Undoing the lock enables the angle spin box again after the reload.
  EXPECT_TRUE(textEdit.AngleControls.Spin->isEnabled());
  EXPECT_EQ(textEdit.Memo1->toPlainText(), "Hello");
}

// Thirty-two setValue calls from 255 down to 100 in steps of 5 arrive as one entry whose undo text
// is the first value and redo text the last, so the whole drag undoes in one step.
TEST_F(LayerEditTest, ASliderDragRecordsOneMergedStep) {
  textEdit.BindLayer(text);
  for (int v = 255; v >= 100; v -= 5) textEdit.OpacityControls.Slider->setValue(v);
  ASSERT_EQ(h().Entries.size(), 1u);
  EXPECT_EQ(Last().UndoValue, "255");
  EXPECT_EQ(Last().RedoValue, "100");
  EXPECT_EQ(textEdit.OpacityControls.Spin->value(), 100);
  // Undo and redo apply the stored texts to the layer's opacity.
  h().Undo();
  EXPECT_EQ(text->Opacity(), 255);
  h().Redo();
  EXPECT_EQ(text->Opacity(), 100);
  // Typing into the memo merges too.
  QTest::keyClicks(textEdit.Memo1, "abc");
  // Three typed characters add one entry, merged like the slider, not three.
  EXPECT_EQ(h().Entries.size(), 2u);
}

// One scripted answer is queued before each swatch click; std::nullopt stands for a cancelled
// chooser, and a cancel records nothing.
TEST_F(LayerEditTest, ColourSwatchesGoThroughTheChooserAndCancelChangesNothing) {
  textEdit.BindLayer(text);
  chooser.Colors.push_back(std::nullopt);
  QTest::mouseClick(textEdit.Panel1, Qt::LeftButton);
  EXPECT_TRUE(h().Entries.empty());
  // The queued colour has a zero top byte, yet the layer and the redo text hold 0xFFFF0000, so the
  // picked colour is stored with that byte set to FF; the redo text is its decimal form.
  chooser.Colors.push_back(TColor32(0x00FF0000));
  QTest::mouseClick(textEdit.Panel1, Qt::LeftButton);
  ASSERT_EQ(h().Entries.size(), 1u);
  EXPECT_EQ(Last().Caption, "Font Color");
  EXPECT_EQ(text->FontColor(), 0xFFFF0000u);
  EXPECT_EQ(Last().RedoValue, QString::number(0xFFFF0000u));
  chooser.Colors.push_back(TColor32(0xFF0000FF));
  // Panel2 is the back colour swatch, recorded under its own caption.
  QTest::mouseClick(textEdit.Panel2, Qt::LeftButton);
  EXPECT_EQ(Last().Caption, "Back Color");
  EXPECT_EQ(text->BackColor(), 0xFF0000FFu);
}

// Letters and a minus typed over the selected value, then Return: the layer keeps its size of 20
// and no entry is recorded.
TEST_F(LayerEditTest, ATextThatIsNotANumberIsIgnored) {
  textEdit.BindLayer(text);
  textEdit.FontSize.Spin->selectAll();
  QTest::keyClicks(textEdit.FontSize.Spin, "abc-");
  QTest::keyClick(textEdit.FontSize.Spin, Qt::Key_Return);
  EXPECT_EQ(text->FontSize(), 20);
  EXPECT_TRUE(h().Entries.empty());
}

// Same pattern as the text table plus a marks flag: the Comment row records a step without calling
// OnModified, every other row calls it once.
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
  // The Transparent Color row opens the chooser, so its answer is queued before the table runs;
  // 4294967295 in that row is this colour in decimal.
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
  // Undoing the newest step, the comment, empties it again.
  h().Undo();
  EXPECT_EQ(image->Comment, "");
}

// Proportional is turned off first so that a width of 100 leaves the height at 20; SpeedButton1
// then restores the picture's own 40 by 20 as one step captioned Layer Resize.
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
  // Return in the comment box adds no line break, so the letters typed before and after it join as
  // abc, and all the typing forms one second entry.
  imageEdit.Memo1->setFocus();
  QTest::keyClicks(imageEdit.Memo1, "ab");
  QTest::keyClick(imageEdit.Memo1, Qt::Key_Return);
  QTest::keyClicks(imageEdit.Memo1, "c");
  EXPECT_EQ(image->Comment, "abc");
  EXPECT_EQ(h().Entries.size(), 2u);  // typing merges into one step
}

// Five lines more than the dialog's limit, joined with CR LF; the layer's whole text is kept for
// the comparison below.
TEST_F(LayerEditTest, ATextTooLongForTheTextBoxIsShownInPartAndKeptWhole) {
  QStringList lines;
  for (int i = 0; i < TTextLayerEdit::kMaxEditedLines + 5; ++i) lines << QString::number(i);
  text->SetText(lines.join("\r\n"));
  const QString whole = text->GetText();
  textEdit.BindLayer(text);
  EXPECT_TRUE(textEdit.Memo1->isReadOnly());
  // The box holds the first kMaxEditedLines lines plus one notice line naming the five left out.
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

// Enters a value into a spin edit as a user does: select, type, Enter.
void Enter(QSpinBox* spin, int value) {
  // Focus lets the key clicks reach the spin box's editor, and selecting everything makes the
  // typed digits replace the old value instead of joining it.
  spin->setFocus();
  spin->selectAll();
  QTest::keyClicks(spin, QString::number(value));
  QTest::keyClick(spin, Qt::Key_Return);
}

// The layer's y of 300.25 is shown as 300, and binding alone records nothing.
TEST_F(LayerEditTest, PlaceAndSizeFieldsChangeTheLayerOneStepEach) {
  image->SetPosition(TFloatPoint{250, 300.25});
  imageEdit.BindLayer(image);
  EXPECT_EQ(imageEdit.EditX->value(), 250);
  EXPECT_EQ(imageEdit.EditY->value(), 300);
  EXPECT_EQ(imageEdit.EditWidth->value(), 40);
  EXPECT_EQ(imageEdit.EditHeight->value(), 20);
  EXPECT_TRUE(h().Entries.empty());
  struct Case {
    const char* caption;
    int kind;
    QSpinBox* field;
    int value;
    const char* redo;
    const char* undo;
    std::function<bool()> check;
  };
  // Position steps store x^**^y and size steps width^__^height; for two steps of one kind, the
  // later undo text equals the earlier redo text. Width 80 on the 40 by 20 picture gives height 40
  // through its 2:1 aspect, and height 30 then gives width 60.
  const std::vector<Case> cases = {
      // Typing 123 is one step, not three (1, 12, 123); y keeps its exact value.
      {"Layer Move", hkMove, imageEdit.EditX, 123, "123^**^300", "250^**^300",
       [&] { return image->Position().x == 123 && image->Position().y == 300.25; }},
      {"Layer Move", hkMove, imageEdit.EditY, -40, "123^**^-40", "123^**^300",
       [&] { return image->Position().y == -40; }},
      // A proportional picture takes its height from its aspect; the field shows it.
      {"Layer Resize", hkSize, imageEdit.EditWidth, 80, "80^__^40", "40^__^20",
       [&] { return image->Width() == 80 && imageEdit.EditHeight->value() == 40; }},
      {"Layer Resize", hkSize, imageEdit.EditHeight, 30, "60^__^30", "80^__^40",
       [&] { return image->Width() == 60 && imageEdit.EditWidth->value() == 60; }},
      {"Angle", hkAngle, imageEdit.AngleControls.Spin, 15, "15", "0",
       [&] { return image->Angle() == 15; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const size_t before = h().Entries.size();
    const int mods = modified;
    Enter(c.field, c.value);
    ASSERT_EQ(h().Entries.size(), before + 1);
    EXPECT_EQ(Last().Caption, c.caption);
    EXPECT_EQ(Last().Kind, c.kind);
    EXPECT_EQ(Last().Layer, image);
    EXPECT_EQ(Last().RedoValue, c.redo);
    EXPECT_EQ(Last().UndoValue, c.undo);
    EXPECT_TRUE(c.check());
    // Only at least one OnModified call per entry is required here.
    EXPECT_GT(modified, mods);
  }
  // Each step undoes on its own; the dialog shows the layer anew.
  h().Undo();
  h().Undo();
  imageEdit.ShowPlacement();
  EXPECT_EQ(image->Width(), 80);
  EXPECT_EQ(imageEdit.EditHeight->value(), 40);
  EXPECT_EQ(imageEdit.AngleControls.Spin->value(), 0);
  // Without "Proportional" the sides are set one by one.
  imageEdit.CheckBox1->click();
  Enter(imageEdit.EditHeight, 33);
  EXPECT_EQ(image->Width(), 80);
  EXPECT_EQ(image->Height(), 33);
  // Entering the value the layer has records nothing; a locked layer offers no fields.
  const size_t steps = h().Entries.size();
  // 80 is already the layer's width, so the number of entries stays the same.
  Enter(imageEdit.EditWidth, 80);
  EXPECT_EQ(h().Entries.size(), steps);
  // Locking disables all four fields; the second click unlocks and enables them again.
  imageEdit.CheckBox3->click();
  for (QWidget* w : std::initializer_list<QWidget*>{imageEdit.EditX, imageEdit.EditY,
                                                    imageEdit.EditWidth, imageEdit.EditHeight})
    EXPECT_FALSE(w->isEnabled());
  imageEdit.CheckBox3->click();
  EXPECT_TRUE(imageEdit.EditX->isEnabled());
  // Binding another layer shows its values.
  auto* other = canvas->AddPictureLayer(TBitmap32(30, 60, 0xFF0000FF), "b.jpg");
  other->SetPosition(TFloatPoint{10, 20});
  imageEdit.BindLayer(other);
  EXPECT_EQ(imageEdit.EditX->value(), 10);
  EXPECT_EQ(imageEdit.EditY->value(), 20);
  EXPECT_EQ(imageEdit.EditWidth->value(), 30);
  EXPECT_EQ(imageEdit.EditHeight->value(), 60);
}

// Every caption and check box of the picture dialog shows its whole text, inside the window,
// and no control covers another.
void ExpectNothingCoveredOrCutOff(QWidget& dialog) {
  // Shown and given one pass of events so the geometry read below is the laid-out one.
  dialog.show();
  QApplication::processEvents();
  QList<QWidget*> controls;
  // Only direct children are checked, so controls inside a child container are judged by that
  // container's rectangle.
  for (QWidget* w : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // The bevel lines run under nothing but are no controls.
    if (w->metaObject() == &QFrame::staticMetaObject) continue;
    controls << w;
    SCOPED_TRACE(w->metaObject()->className());
    EXPECT_TRUE(dialog.rect().contains(w->geometry())) << w->geometry().x() << "," << w->geometry().y();
    if (auto* label = qobject_cast<QLabel*>(w)) {
      SCOPED_TRACE(label->text().toStdString());
      // A label narrower than its size hint would cut off its text.
      EXPECT_GE(label->width(), label->sizeHint().width());
    }
    if (auto* check = qobject_cast<QCheckBox*>(w)) {
      SCOPED_TRACE(check->text().toStdString());
      EXPECT_GE(check->width(), check->sizeHint().width());
      EXPECT_GE(check->height(), check->sizeHint().height());
    }
  }
  // Each pair is compared once, j starting after i; a failure names both classes.
  for (int i = 0; i < controls.size(); ++i)
    for (int j = i + 1; j < controls.size(); ++j)
      EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
          << controls[i]->metaObject()->className() << " and "
          << controls[j]->metaObject()->className();
}

TEST_F(LayerEditTest, PictureDialogCaptionsAreNeitherCoveredNorCutOff) {
  // Run as a child (below) this also proves the screen it was given.
  if (qEnvironmentVariableIsSet("VEL_EXPECT_SCREEN")) {
    // The expected value has the form WIDTHxHEIGHT@RATIO and is matched against the primary
    // screen's geometry and pixel ratio; in a normal run the variable is unset and only the layout
    // is checked.
    const QScreen* screen = QApplication::primaryScreen();
    EXPECT_EQ(QString("%1x%2@%3")
                  .arg(screen->geometry().width())
                  .arg(screen->geometry().height())
                  .arg(screen->devicePixelRatio()),
              qEnvironmentVariable("VEL_EXPECT_SCREEN"));
  }
  imageEdit.BindLayer(image);
  ExpectNothingCoveredOrCutOff(imageEdit);
  // These two checks name their widgets, so a failure points straight at them.
  EXPECT_FALSE(imageEdit.TransparentColorLabel->geometry().intersects(imageEdit.Panel1->geometry()));
  EXPECT_TRUE(imageEdit.rect().contains(imageEdit.CheckBox2->geometry()));
  // The window fits the screen below its place at the top.
  const QRect screen = QApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(imageEdit.frameGeometry().bottom(), screen.bottom());
  EXPECT_LE(imageEdit.frameGeometry().right(), screen.right());
}

TEST_F(LayerEditTest, PictureDialogLayoutHoldsAtFullHdAndAtScale2) {
  // The scale is fixed when a program starts: the case above runs again in programs started
  // on a 1920 x 1080 screen, at scale 1 and at scale 2.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile config(dir.filePath("screen.json"));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  // One offscreen screen of 1920 by 1080 at 96 dpi and ratio 1; the scale factor comes from the
  // environment, not from this file.
  config.write(R"({"screens":[{"name":"FullHd","x":0,"y":0,"width":1920,"height":1080,)"
               R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
  config.close();
  // At scale 2 the same screen reports 960 by 540 logical pixels with ratio 2, which the child's
  // first check compares.
  for (const auto& [scale, screen] : {std::pair{"1", "1920x1080@1"}, {"2", "960x540@2"}}) {
    SCOPED_TRACE(scale);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform takes its screen from the config file, so the child needs no display.
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName());
    env.insert("QT_SCALE_FACTOR", scale);
    env.insert("VEL_EXPECT_SCREEN", screen);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Reruns this same test program, filtered to the one layout test.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=LayerEditTest.PictureDialogCaptionsAreNeitherCoveredNorCutOff"});
    // Waits at most 120 seconds for the child to end.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 alone would also come from a filter that matched no test, so the output must
    // report one passed test.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
  }
}

}  // namespace
