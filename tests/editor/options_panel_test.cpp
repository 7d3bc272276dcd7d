/*
 * Tests the album options panel: its starting widget state, which controls each check box and
 * radio button enables, and how settings move between the panel and a TAlbumStream in both
 * directions. They also cover the question asked before a layout change, the password-tab check,
 * the cover preview, and cover picture and sound file handling. Each test builds a fresh panel in
 * SetUp over one shared QApplication. Scripted prompts and a scripted chooser are installed for
 * the fixture's lifetime, so every dialog takes a queued answer and is logged instead of shown.
 * Tests drive the panel through widget setters, and some also call its handler methods directly
 * after setting a widget.
 */
#include "editor/options_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "album/album_config.h"
#include "formats/jpeg_writer.h"
#include "formats/picture_formats.h"
#include "services/mp3_player.h"
#include "services/prompt_service.h"

using namespace vel;

namespace {

// Builds the QApplication on first use and returns the same one after that. argc and argv are
// static because Qt needs them to stay valid for as long as the application object exists. The
// object is never deleted and lives until the process ends.
QApplication& App() {
  static int argc = 1;
  static char name[] = "options_panel_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Frames of MPEG-1 Layer III silence (128 kbit/s, 44.1 kHz, mono), 1152 samples each.
QByteArray SilentMp3(int frames) {
  // A zero-filled frame whose first four bytes are set to the header values below. The whole frame
  // is then appended once per requested frame, so the result is frames times the buffer's size.
  QByteArray frame(417, '\0');
  frame[0] = char(0xFF);
  frame[1] = char(0xFB);
  frame[2] = char(0x90);
  frame[3] = char(0xC0);
  QByteArray data;
  for (int i = 0; i < frames; ++i) data += frame;
  return data;
}

// A 2 x 2 checker, enlarged: tiles show it repeated from the top-left corner.
TBitmap32 Checker(int cell) {
  // Fills a square of side 2 * cell with the first colour, then repaints a pixel with the second
  // colour when exactly one of x < cell and y < cell holds. The top-left and bottom-right quarters
  // keep the first colour. For cell = 3 the bitmap is 6 x 6 and pixel (4, 1) takes the second
  // colour.
  TBitmap32 b(2 * cell, 2 * cell, 0xFFFF0000);
  for (int y = 0; y < 2 * cell; ++y)
    for (int x = 0; x < 2 * cell; ++x)
      if ((x < cell) != (y < cell)) b.SetPixel(x, y, 0xFF0000FF);
  return b;
}

// Expected error texts, compared exactly against the prompt log when the password tab refuses to
// close.
constexpr const char* kMismatch =
    "The password you supplied for the album doesn't match.\nPlease correct it first.";
constexpr const char* kEmpty =
    "The password must have at least one character.\nPlease correct it first.";

// Members are built in declaration order and destroyed in reverse. So the panel is destroyed
// first, while the player it points to and the scoped prompt and chooser installers still exist.
class OptionsPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(dir.isValid());
    // The player is configured before the panel receives its address.
    player.SetOutputDriver("test");
    panel = std::make_unique<PanelOptions>(nullptr, &player);
    panel->resize(700, 560);
    panel->show();
  }

  // Writes 400 silent frames to a file in the temporary directory and returns its path. EXPECT
  // rather than ASSERT lets the test carry on if the open fails. The QFile closes when the
  // function returns, so the data is on disk before the caller uses the path.
  QString WriteSound(const QString& name) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(SilentMp3(400));  // about 10 s
    return path;
  }

  QTemporaryDir dir;
  TScriptedPrompts prompts;
  TScopedPrompts usePrompts{&prompts};
  TScriptedChooser chooser;
  TScopedChooser useChooser{&chooser};
  TMp3Player player;
  std::unique_ptr<PanelOptions> panel;
};

TEST_F(OptionsPanelTest, StartsWithTheFormsDefaults) {
  const PanelOptions& p = *panel;
  ASSERT_EQ(p.PageControl1->count(), 5);
  const char* tabs[] = {"Covers", "Options", "Sound", "Comments", "Password"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p.PageControl1->tabText(i), tabs[i]);
  ASSERT_EQ(p.TabControl1->count(), 5);
  EXPECT_EQ(p.TabControl1->tabText(4), "Right Page");
  EXPECT_EQ(p.TabControl1->currentIndex(), 0);
  EXPECT_FALSE(p.CheckBox1->isChecked());
  EXPECT_EQ(p.ComboBox1->currentText(), "Tile");
  // Streaming the tooltip names the widget that failed, because the loop has no other label for
  // it.
  for (QWidget* w : std::initializer_list<QWidget*>{p.ComboBox1, p.Panel3, p.SpeedButton1, p.SpeedButton2, p.TabControl1})
    EXPECT_FALSE(w->isEnabled()) << w->toolTip().toStdString();
  EXPECT_EQ(p.Panel3->toolTip(), "Background Color");
  EXPECT_EQ(p.SpeedButton1->toolTip(), "Clear Picture");
  EXPECT_EQ(p.SpeedButton2->toolTip(), "Open Picture");
  EXPECT_EQ(p.Panel2->size(), QSize(250, 300));
  EXPECT_EQ(p.ComboBox3->currentText(), "Custom ...");
  EXPECT_EQ(p.ComboBox3->count(), 6);
  EXPECT_EQ(p.EditCompression->value(), 90);
  EXPECT_EQ(p.EditCompression->maximum(), 100);
  EXPECT_TRUE(p.RadioButton2->isChecked());
  EXPECT_EQ(p.EditWidth->value(), 800);
  EXPECT_EQ(p.EditHeight->value(), 600);
  EXPECT_TRUE(p.EditWidth->isEnabled());
  EXPECT_EQ(p.GroupBox1->title(), " Image Resampling ");
  EXPECT_FALSE(p.CheckBox2->isChecked());
  for (QWidget* w : std::initializer_list<QWidget*>{p.Label20, p.Edit1, p.CheckBox4, p.SpeedButton3, p.SpeedButton4, p.SpeedButton5})
    EXPECT_FALSE(w->isEnabled());
  EXPECT_TRUE(p.Edit1->isReadOnly());
  EXPECT_EQ(p.SpeedButton3->toolTip(), "Play");
  EXPECT_EQ(p.PlayButtonTag(), 0);
  EXPECT_FALSE(p.CheckBox3->isChecked());
  EXPECT_FALSE(p.LabeledEdit5->isEnabled());
  EXPECT_EQ(p.LabeledEdit5->maxLength(), 80);
  EXPECT_EQ(p.LabeledEdit6->echoMode(), QLineEdit::Password);
  // The masking character comes from the edit's style hint, not from the echo mode alone.
  EXPECT_EQ(p.LabeledEdit6->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter), '*');
  EXPECT_TRUE(p.CheckBox5->isChecked());
  EXPECT_FALSE(p.CheckBox5->isEnabled());
}

// Each step ticks one control and checks only the widgets that control governs. RadioButton1 and
// RadioButton3 each disable one size edit, and RadioButton2 enables both again.
TEST_F(OptionsPanelTest, EnablingRulesFollowTheChecksAndRadios) {
  panel->CheckBox1->setChecked(true);
  EXPECT_TRUE(panel->ComboBox1->isEnabled());
  EXPECT_TRUE(panel->Panel3->isEnabled());
  EXPECT_TRUE(panel->TabControl1->isEnabled());
  panel->RadioButton1->setChecked(true);
  EXPECT_FALSE(panel->EditWidth->isEnabled());
  EXPECT_FALSE(panel->Label8->isEnabled());
  panel->RadioButton3->setChecked(true);
  EXPECT_FALSE(panel->EditHeight->isEnabled());
  panel->RadioButton2->setChecked(true);
  EXPECT_TRUE(panel->EditHeight->isEnabled());
  EXPECT_TRUE(panel->Label7->isEnabled());
  panel->CheckBox2->setChecked(true);
  EXPECT_TRUE(panel->SpeedButton5->isEnabled());
  EXPECT_TRUE(panel->CheckBox4->isEnabled());
  panel->CheckBox3->setChecked(true);
  EXPECT_TRUE(panel->LabeledEdit5->isEnabled());
  EXPECT_TRUE(panel->CheckBox5->isEnabled());
  // Unticking CheckBox5 shows both password fields as plain text, and ticking it again masks them.
  panel->CheckBox5->setChecked(false);
  EXPECT_EQ(panel->LabeledEdit5->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(panel->LabeledEdit6->echoMode(), QLineEdit::Normal);
  panel->CheckBox5->setChecked(true);
  EXPECT_EQ(panel->LabeledEdit6->echoMode(), QLineEdit::Password);
}

TEST_F(OptionsPanelTest, OptionsGoIntoTheAlbumModel) {
  panel->CheckBox1->setChecked(true);
  panel->CoverSlots[csFrontCover].Picture = Checker(3);
  panel->TabControl1->setCurrentIndex(csFrontCover);
  panel->ComboBox1->setCurrentIndex(0);  // "Tile"
  panel->ComboBox1Change();
  // The chooser returns this colour with a zero alpha byte. The model receives it as 0xFF123456
  // (checked below), so the panel stores colours fully opaque.
  chooser.Colors.push_back(TColor32(0x00123456));
  panel->Panel3Click();
  panel->EditCompression->setValue(75);
  panel->RadioButton2->setChecked(true);
  panel->EditWidth->setValue(1024);
  panel->EditHeight->setValue(768);
  panel->CheckBox2->setChecked(true);
  panel->Edit1->setText("/music/a.mp3");
  panel->CheckBox4->setChecked(true);
  panel->LabeledEdit1->setText("Title");
  panel->LabeledEdit2->setText("Author");
  panel->LabeledEdit3->setText("(c)");
  panel->Memo1->setPlainText("A comment");
  panel->CheckBox3->setChecked(true);
  panel->LabeledEdit5->setText("secret");
  panel->LabeledEdit6->setText("secret");

  TAlbumStream album;
  // The layout is passed in by the caller rather than read from the panel's combo box.
  panel->CopyToAlbum(album, TPageLayout::Four);
  EXPECT_TRUE(album.IncludeCovers);
  EXPECT_EQ(album.FrontCoverAlign, TPictureAlign::Tile);
  EXPECT_EQ(album.FrontCoverColor, 0xFF123456u);
  // Width 6 is the 2 * 3 side of Checker(3), so the slot picture itself went into the model.
  EXPECT_EQ(album.FrontCoverPicture.Width(), 6);
  EXPECT_EQ(album.PageLayout, TPageLayout::Four);
  EXPECT_EQ(album.JpegQuality, 75);
  // RadioButton2 maps to rmLimit with the two size edits as the limits. Further down, RadioButton3
  // gives rmPlacement and RadioButton1 gives rmKeep.
  EXPECT_EQ(album.ResizeMode, TResizeMode::rmLimit);
  EXPECT_EQ(album.MaxWidth, 1024);
  EXPECT_EQ(album.MaxHeight, 768);
  EXPECT_TRUE(album.IncludeSound);
  EXPECT_EQ(album.SoundFile, "/music/a.mp3");
  EXPECT_TRUE(album.SoundLoop);
  EXPECT_EQ(album.Title, "Title");
  EXPECT_EQ(album.Author, "Author");
  EXPECT_EQ(album.Copyright, "(c)");
  EXPECT_EQ(album.Comment, "A comment");
  EXPECT_TRUE(album.Protected);
  EXPECT_EQ(album.Password, "secret");

  // Unticked parts leave the model's values alone; the other resampling modes.
  panel->CheckBox1->setChecked(false);
  panel->CheckBox2->setChecked(false);
  panel->CheckBox3->setChecked(false);
  panel->RadioButton3->setChecked(true);
  TAlbumStream plain;
  // A fresh stream, so every value checked here is the stream's own default unless the panel wrote
  // it.
  panel->CopyToAlbum(plain, TPageLayout::Custom);
  EXPECT_FALSE(plain.IncludeCovers);
  EXPECT_TRUE(plain.FrontCoverPicture.Empty());
  EXPECT_FALSE(plain.IncludeSound);
  EXPECT_TRUE(plain.SoundFile.isEmpty());
  EXPECT_FALSE(plain.Protected);
  EXPECT_TRUE(plain.Password.isEmpty());
  EXPECT_EQ(plain.ResizeMode, TResizeMode::rmPlacement);
  // With placement mode the size edits are not copied, so MaxWidth keeps the stream's default of
  // 0.
  EXPECT_EQ(plain.MaxWidth, 0);
  panel->RadioButton1->setChecked(true);
  panel->CopyToAlbum(plain, TPageLayout::Custom);
  EXPECT_EQ(plain.ResizeMode, TResizeMode::rmKeep);
}

TEST_F(OptionsPanelTest, AnOpenedAlbumFillsThePanelAndSavesBackUnchanged) {
  TAlbumStream album;
  album.IncludeCovers = true;
  album.BackgroundPicture = Checker(2);
  album.BackgroundAlign = TPictureAlign::Center;
  album.BackgroundColor = 0xFF010203;
  album.RightPagePicture = Checker(5);
  album.RightPageAlign = TPictureAlign::BestFit;
  album.RightPageColor = 0xFFA0B0C0;
  album.PageLayout = TPageLayout::Six;
  album.JpegQuality = 55;
  album.ResizeMode = TResizeMode::rmLimit;
  album.MaxWidth = 640;
  album.MaxHeight = 480;
  album.IncludeSound = true;
  // A real file in the temporary directory, so the sound path points to something that can be
  // opened.
  album.SoundFile = WriteSound("Sound.mp3");
  album.SoundLoop = true;
  album.Title = "T";
  album.Author = "A";
  album.Copyright = "C";
  album.Comment = "Words";
  album.Protected = true;
  album.Password = "pw";

  panel->CopyFromAlbum(album);
  EXPECT_TRUE(panel->CheckBox1->isChecked());
  EXPECT_TRUE(panel->TabControl1->isEnabled());
  // TPageLayout::Six appears in the layout combo at index 4.
  EXPECT_EQ(panel->ComboBox3->currentIndex(), 4);
  EXPECT_TRUE(panel->CheckBox2->isChecked());
  EXPECT_TRUE(panel->SpeedButton3->isEnabled());
  EXPECT_EQ(panel->SoundFile(), album.SoundFile);
  EXPECT_EQ(panel->Edit1->text(), album.SoundFile);
  EXPECT_TRUE(panel->LabeledEdit6->isEnabled());
  EXPECT_EQ(panel->LabeledEdit6->text(), "pw");
  // With covers included, loading an album also renders the cover preview.
  EXPECT_FALSE(panel->PreviewPicture.Empty());

  TAlbumStream again;
  // PageLayoutEntry turns the combo's current entry back into a layout, closing the round trip.
  panel->CopyToAlbum(again, panel->PageLayoutEntry());
  EXPECT_EQ(again.IncludeCovers, true);
  EXPECT_EQ(again.BackgroundAlign, TPictureAlign::Center);
  EXPECT_EQ(again.BackgroundColor, 0xFF010203u);
  // The background picture is Checker(2), so width 4; the right page below is Checker(5), so width
  // 10.
  EXPECT_EQ(again.BackgroundPicture.Width(), 4);
  EXPECT_EQ(again.RightPageAlign, TPictureAlign::BestFit);
  EXPECT_EQ(again.RightPageColor, 0xFFA0B0C0u);
  EXPECT_EQ(again.RightPagePicture.Width(), 10);
  EXPECT_EQ(again.PageLayout, TPageLayout::Six);
  EXPECT_EQ(again.JpegQuality, 55);
  EXPECT_EQ(again.ResizeMode, TResizeMode::rmLimit);
  EXPECT_EQ(again.MaxWidth, 640);
  EXPECT_EQ(again.MaxHeight, 480);
  EXPECT_EQ(again.SoundFile, album.SoundFile);
  EXPECT_TRUE(again.SoundLoop);
  EXPECT_EQ(again.Title, "T");
  EXPECT_EQ(again.Author, "A");
  EXPECT_EQ(again.Copyright, "C");
  EXPECT_EQ(again.Comment, "Words");
  EXPECT_TRUE(again.Protected);
  EXPECT_EQ(again.Password, "pw");

  // An album without sound, covers or password empties and disables those controls.
  TAlbumStream bare;
  // A default-constructed stream stands for an album with none of those parts set.
  panel->CopyFromAlbum(bare);
  EXPECT_FALSE(panel->TabControl1->isEnabled());
  EXPECT_TRUE(panel->PreviewPicture.Empty());
  EXPECT_TRUE(panel->SoundFile().isEmpty());
  EXPECT_TRUE(panel->Edit1->text().isEmpty());
  EXPECT_FALSE(panel->CheckBox4->isChecked());
  EXPECT_FALSE(panel->SpeedButton5->isEnabled());
  EXPECT_TRUE(panel->LabeledEdit5->text().isEmpty());
  EXPECT_FALSE(panel->CheckBox5->isEnabled());
  // Neither load raised a question or an error.
  EXPECT_TRUE(prompts.Log.empty());
}

TEST_F(OptionsPanelTest, SwitchingFromManualToAutomaticAsksWithThreeNodesOrMore) {
  TPageLayout inForce = TPageLayout::Custom;
  int nodes = 3;
  // The in-force layout and the node count are callbacks over local variables, so the test can
  // change them between choices.
  panel->CurrentPageLayout = [&] { return inForce; };
  panel->TreeNodeCount = [&] { return nodes; };
  QSignalSpy chosen(panel.get(), &PanelOptions::PageLayoutChosen);
  auto choose = [&](int index) {
    panel->ComboBox3->setCurrentIndex(index);
    panel->ComboBox3Change();
  };

  // Both No and Cancel put the combo back on the manual entry (index 0) and emit no layout.
  for (TPromptAnswer refusal : {TPromptAnswer::No, TPromptAnswer::Cancel}) {
    prompts.Answers.push_back(refusal);
    choose(3);
    EXPECT_EQ(panel->ComboBox3->currentIndex(), 0);
    EXPECT_EQ(chosen.count(), 0);
  }
  ASSERT_EQ(prompts.Log.size(), 2u);
  EXPECT_EQ(prompts.Log[0].Text,
            "You're about to switch from manual to auto layout.\nThis feature will not allow "
            "you use text layers and will reset your\ncurrent formatting. Do you wish to "
            "continue?");
  EXPECT_EQ(prompts.Log[0].Kind, TPromptKind::Warning);

  // After Yes, index 3 is reported as TPageLayout::Four and the combo stays on it.
  prompts.Answers.push_back(TPromptAnswer::Yes);
  choose(3);
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen[0][0].value<TPageLayout>(), TPageLayout::Four);
  EXPECT_EQ(panel->ComboBox3->currentIndex(), 3);

  // From one automatic layout to another, or back to manual, and with two nodes: no question.
  inForce = TPageLayout::Four;
  choose(5);
  choose(0);
  inForce = TPageLayout::Custom;
  nodes = 2;
  choose(1);
  // Only the Yes question is added to the log, which ends at three. The later choices emit three
  // more layouts, four in all, the last being index 1, TPageLayout::One.
  EXPECT_EQ(prompts.Log.size(), 3u);
  ASSERT_EQ(chosen.count(), 4);
  EXPECT_EQ(chosen[3][0].value<TPageLayout>(), TPageLayout::One);
}

// Leaving the password tab (index 4) with protection on is refused while the fields differ or are
// empty. Each refusal sends the tab back to 4 and logs one error.
TEST_F(OptionsPanelTest, LeavingThePasswordTabChecksTheFields) {
  panel->CheckBox3->setChecked(true);
  panel->PageControl1->setCurrentIndex(4);
  panel->LabeledEdit5->setText("one");
  panel->LabeledEdit6->setText("two");
  panel->PageControl1->setCurrentIndex(0);
  EXPECT_EQ(panel->PageControl1->currentIndex(), 4);
  panel->LabeledEdit6->setText("one");
  panel->LabeledEdit5->clear();
  panel->LabeledEdit6->clear();
  panel->PageControl1->setCurrentIndex(1);
  EXPECT_EQ(panel->PageControl1->currentIndex(), 4);
  // Two refusals, in order: the different texts first, then the two empty fields.
  EXPECT_EQ(prompts.Errors(), QStringList({kMismatch, kEmpty}));
  panel->LabeledEdit5->setText("ok");
  panel->LabeledEdit6->setText("ok");
  panel->PageControl1->setCurrentIndex(1);
  EXPECT_EQ(panel->PageControl1->currentIndex(), 1);
  // Unprotected: anything goes.
  panel->PageControl1->setCurrentIndex(4);
  // With protection off, the tab can be left even though the fields still differ.
  panel->CheckBox3->setChecked(false);
  panel->LabeledEdit6->setText("different");
  panel->PageControl1->setCurrentIndex(0);
  EXPECT_EQ(panel->PageControl1->currentIndex(), 0);
  EXPECT_EQ(prompts.Errors().size(), 2);
  EXPECT_TRUE(panel->PasswordsDiffer());
}

// The preview has the size of Panel2 (250 x 300). It renders the current slot's picture with the
// slot's alignment, over the slot's colour.
TEST_F(OptionsPanelTest, CoverPreviewPlacesTheSlotPicture) {
  QSignalSpy covers(panel.get(), &PanelOptions::CoversChanged);
  panel->CoverSlots[csFrontCover].Picture = Checker(10);
  panel->CoverSlots[csFrontCover].Color = 0xFF00FF00;
  panel->CheckBox1->setChecked(true);
  panel->TabControl1->setCurrentIndex(csFrontCover);
  panel->ComboBox1->setCurrentIndex(0);  // "Tile"
  panel->ComboBox1Change();
  EXPECT_EQ(panel->CoverSlots[csFrontCover].Align, TPictureAlign::Tile);
  const TBitmap32& pv = panel->PreviewPicture;
  ASSERT_EQ(pv.Width(), 250);
  ASSERT_EQ(pv.Height(), 300);
  // Repeated from the top-left corner every 20 pixels.
  EXPECT_EQ(pv.Pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(pv.Pixel(15, 5) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(pv.Pixel(20, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(pv.Pixel(35, 25) & 0xFFFFFF, 0x0000FFu);
  panel->ComboBox1->setCurrentIndex(1);  // "Center": the colour around it
  panel->ComboBox1Change();
  // A centred 20 x 20 picture leaves the corner showing the slot colour, alpha included.
  EXPECT_EQ(pv.Pixel(0, 0), 0xFF00FF00u);
  EXPECT_GT(covers.count(), 0);
  // Unticking empties the preview; ticking again shows the slots unchanged.
  panel->CheckBox1->setChecked(false);
  EXPECT_TRUE(pv.Empty());
  EXPECT_FALSE(panel->IncludeCovers());
  panel->CheckBox1->setChecked(true);
  // Unticking clears only the preview; the slot's alignment and colour are still there when covers
  // are ticked again.
  EXPECT_EQ(panel->ComboBox1->currentIndex(), 1);
  EXPECT_EQ(pv.Pixel(0, 0), 0xFF00FF00u);
}

TEST_F(OptionsPanelTest, ClearAndOpenPicture) {
  // The config lives in the temporary directory, so remembered cover paths are written there and
  // not into any real settings.
  TAlbumConfig config("Quillbind.ini", dir.path());
  panel->LoadCoverSlots(config);
  panel->CheckBox1->setChecked(true);
  panel->TabControl1->setCurrentIndex(csBackCover);
  panel->CoverSlots[csBackCover].Picture = Checker(4);

  // No leaves the picture in place; the question names the slot by its tab caption.
  prompts.Answers.push_back(TPromptAnswer::No);
  panel->SpeedButton1Click();
  EXPECT_FALSE(panel->CoverSlots[csBackCover].Picture.Empty());
  ASSERT_EQ(prompts.Log.size(), 1u);
  EXPECT_EQ(prompts.Log[0].Text, "You're about to clear Back Cover image. Are you sure?");
  EXPECT_EQ(prompts.Log[0].Kind, TPromptKind::Warning);
  prompts.Answers.push_back(TPromptAnswer::Yes);
  panel->SpeedButton1Click();
  EXPECT_TRUE(panel->CoverSlots[csBackCover].Picture.Empty());

  const QString good = dir.filePath("cover.jpg");
  SavePictureJpeg(TBitmap32(30, 20, 0xFF808080), good, 90);
  chooser.Files.push_back(good);
  // Opening a picture loads it into the current slot and remembers its path in the config for that
  // slot.
  panel->SpeedButton2Click();
  EXPECT_EQ(panel->CoverSlots[csBackCover].Picture.Width(), 30);
  EXPECT_EQ(config.DefBackCover, good);
  ASSERT_EQ(chooser.Shown.size(), 1u);
  EXPECT_TRUE(chooser.Shown[0].Filter.contains("All Supported Files"));

  // An unreadable picture: the error, the slot and the remembered file stay.
  const QString bad = dir.filePath("bad.jpg");
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("JUNKJUNKJUNK");
  f.close();
  chooser.Files.push_back(bad);
  panel->SpeedButton2Click();
  EXPECT_EQ(prompts.Errors().size(), 1);
  EXPECT_EQ(panel->CoverSlots[csBackCover].Picture.Width(), 30);
  EXPECT_EQ(config.DefBackCover, good);

  // A picture above the pixel limit: its clear error, nothing changes.
  const TPictureLimit limit = PictureLimit();
  SetPictureLimit({100, 100});
  const QString huge = dir.filePath("huge.jpg");
  SavePictureJpeg(TBitmap32(150, 120, 0xFF808080), huge, 90);
  chooser.Files.push_back(huge);
  panel->SpeedButton2Click();
  SetPictureLimit(limit);
  ASSERT_EQ(prompts.Errors().size(), 2);
  EXPECT_FALSE(prompts.Errors()[1].isEmpty());
  EXPECT_EQ(panel->CoverSlots[csBackCover].Picture.Width(), 30);
  EXPECT_EQ(config.DefBackCover, good);

  // The next start loads the remembered file; a missing one is forgotten.
  config.DefFrontCover = dir.filePath("gone.jpg");
  PanelOptions next(nullptr, &player);
  next.LoadCoverSlots(config);
  EXPECT_EQ(next.CoverSlots[csBackCover].Picture.Width(), 30);
  EXPECT_TRUE(next.CoverSlots[csFrontCover].Picture.Empty());
  EXPECT_TRUE(config.DefFrontCover.isEmpty());
  // Alignment and colour are taken from the config together with the remembered picture.
  EXPECT_EQ(next.CoverSlots[csBackCover].Align, config.DefBackCoverAlign);
  EXPECT_EQ(next.CoverSlots[csBackCover].Color, config.DefBackCoverColor);
}

TEST_F(OptionsPanelTest, SoundOpensPlaysPausesAndClears) {
  panel->CheckBox2->setChecked(true);
  // Without an open sound, Play leaves the tag at 0 and starts no player.
  panel->SpeedButton3Click();  // nothing open: nothing happens
  EXPECT_EQ(panel->PlayButtonTag(), 0);
  EXPECT_EQ(panel->StartedPlayer(), nullptr);

  const QString sound = WriteSound("a.mp3");
  chooser.Files.push_back(sound);
  // Choosing a file both shows its path and opens it in the player given to the panel.
  panel->SpeedButton5Click();
  ASSERT_EQ(chooser.Shown.size(), 1u);
  EXPECT_EQ(chooser.Shown[0].DefaultExt, "mp3");
  EXPECT_EQ(chooser.Shown[0].Filter, "MP3 Files (*.mp3)");
  EXPECT_EQ(panel->SoundFile(), sound);
  EXPECT_EQ(panel->Edit1->text(), sound);
  EXPECT_EQ(panel->StartedPlayer(), &player);

  panel->SpeedButton3Click();
  // While playing, the button's tag is 101 and its tooltip offers Pause; a second click returns to
  // 0 and Play.
  EXPECT_EQ(panel->PlayButtonTag(), 101);
  EXPECT_EQ(panel->SpeedButton3->toolTip(), "Pause");
  EXPECT_EQ(player.GetPlayerMode(), TMp3Player::kModePlaying);
  panel->SpeedButton3Click();
  EXPECT_EQ(panel->PlayButtonTag(), 0);
  EXPECT_EQ(panel->SpeedButton3->toolTip(), "Play");
  EXPECT_NE(player.GetPlayerMode(), TMp3Player::kModePlaying);

  // Leaving the Sound tab while playing stops.
  panel->PageControl1->setCurrentIndex(2);
  panel->SpeedButton3Click();
  ASSERT_EQ(panel->PlayButtonTag(), 101);
  // Switching away from the Sound tab (index 2) stops playback and resets the button.
  panel->PageControl1->setCurrentIndex(3);
  EXPECT_EQ(panel->PlayButtonTag(), 0);
  EXPECT_NE(player.GetPlayerMode(), TMp3Player::kModePlaying);

  // Clearing closes the sound; the next save still takes what Edit1 shows.
  panel->SpeedButton3Click();
  // Clearing works while playing: it empties the path, resets the button and closes the player's
  // file.
  panel->SpeedButton4Click();
  EXPECT_TRUE(panel->Edit1->text().isEmpty());
  EXPECT_TRUE(panel->SoundFile().isEmpty());
  EXPECT_EQ(panel->PlayButtonTag(), 0);
  EXPECT_FALSE(player.IsOpen());

  // New Album closes the player's file but keeps the path shown.
  panel->Edit1->setText(sound);
  panel->SetSoundFile(sound);
  // ResetForNewAlbum forgets the open sound but leaves Edit1 as it is. With CheckBox2 still
  // ticked, the save takes Edit1's text as the sound file.
  panel->ResetForNewAlbum();
  EXPECT_TRUE(panel->SoundFile().isEmpty());
  TAlbumStream album;
  panel->CopyToAlbum(album, TPageLayout::Custom);
  EXPECT_EQ(album.SoundFile, sound);
}

// Return and Enter are both swallowed by the comment box, so the typed text stays on one line.
TEST_F(OptionsPanelTest, EnterDoesNotBreakTheComment) {
  panel->PageControl1->setCurrentIndex(3);
  panel->Memo1->setFocus();
  QTest::keyClicks(panel->Memo1, "one");
  QTest::keyClick(panel->Memo1, Qt::Key_Return);
  QTest::keyClick(panel->Memo1, Qt::Key_Enter);
  QTest::keyClicks(panel->Memo1, "two");
  EXPECT_EQ(panel->Memo1->toPlainText(), "onetwo");
}

}  // namespace
