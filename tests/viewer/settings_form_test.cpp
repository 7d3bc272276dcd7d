/*
 * Drives TSettingsForm the way a user would and checks what it shows, stores and applies. SetUp
 * builds a throwaway program folder with default pictures, writes a fresh config pointing at them,
 * builds a viewer and the form on that config and loads the form from it, while scripted prompts
 * and a scripted chooser answer each question and file or colour request. Tests call the form's
 * click and change handlers directly, then read its slots, its preview picture, the config object,
 * the ini file and the viewer. The Options tab test inspects a grabbed picture of the dialog and,
 * when xvfb-run exists, runs this program again on a virtual X display to inspect what the X
 * server shows.
 */
#include "viewer/settings_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QStyle>
#include <QTest>
#include <QSlider>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>

#include "album/album_config.h"
#include "services/ini_file.h"
#include "formats/jpeg_writer.h"
#include "services/prompt_service.h"
#include "viewer/flip_album.h"
#include "viewer/main_viewer.h"

using namespace vel;

namespace {

QApplication& App() {
  // argc, argv and the application live for the whole process, since QApplication keeps referring
  // to argc and argv; the one instance is shared by every test and never deleted.
  static int argc = 1;
  static char name[] = "settings_form_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Indexes into TabControl1 and Slot(); the kBar tab hides the placement controls.
enum { kBackground = 0, kFrontCover = 1, kBar = 5 };

// Set in the copy of this program that runs on a virtual X display.
const char kOnDisplay[] = "VEL_SETTINGS_TEST_ON_DISPLAY";

// Why the Options tab cannot be read in shot (a picture of the whole dialog), or empty when
// it can: each caption's text holds pixels far from its background, and each group box's
// inside more than a handful of colours.
QString UnreadableOptions(const TSettingsForm& form, const QImage& shot) {
  // Integer brightness 0..255 weighted 299, 587 and 114 per thousand: white gives 255, and a
  // colour of red 255 alone gives 76.
  auto luma = [](QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; };
  // The widget's rectangle in the form's coordinates with its left skip pixels dropped, clipped to
  // the picture so every pixel read stays inside it.
  auto area = [&](const QWidget* w, int skip) {
    return QRect(w->mapTo(&form, QPoint(skip, 0)), QSize(w->width() - skip, w->height()))
        .intersected(shot.rect());
  };
  QString why;
  for (const QGroupBox* box : {form.GroupBox1, form.GroupBox2}) {
    const QRect r = area(box, 0);
    QSet<QRgb> colours;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) colours.insert(shot.pixel(x, y));
    // Fewer than 8 distinct colours means the box is an almost flat fill.
    if (colours.size() < 8)
      why += QString("%1 holds %2 colours; ").arg(box->title()).arg(colours.size());
  }
  // A check box's indicator is drawn whatever the background: only its text counts.
  const int indicator = form.style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                        form.style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
  const std::pair<const QWidget*, QString> captions[] = {
      {form.Label1, form.Label1->text()},       {form.Label2, form.Label2->text()},
      {form.CheckBox2, form.CheckBox2->text()}, {form.CheckBox3, form.CheckBox3->text()},
      {form.CheckBox5, form.CheckBox5->text()}, {form.CheckBox4, form.CheckBox4->text()},
      {form.CheckBox6, form.CheckBox6->text()}};
  for (const auto& [widget, text] : captions) {
    const QRect r = area(widget, qobject_cast<const QCheckBox*>(widget) ? indicator : 0);
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) ++counts[shot.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
      if (it.value() > most) most = it.value(), background = it.key();
    int ink = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
      if (std::abs(luma(it.key()) - luma(background)) > 80) ink += it.value();
    // Fewer than 10 ink pixels is reported as a caption not drawn.
    if (ink < 10) why += QString("\"%1\" is not drawn (%2 pixels of ink); ").arg(text).arg(ink);
  }
  return why;
}

class SettingsFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(dir.isValid());
    program = dir.filePath("prog");
    QDir().mkpath(program + "/Default");
    // A 2 x 2 checker as the background and bar pictures, a plain cover.
    TBitmap32 checker(2, 2, 0xFFFF0000);
    checker.SetPixel(1, 0, 0xFF0000FF);
    checker.SetPixel(0, 1, 0xFF0000FF);
    SavePictureJpeg(TBitmap32(40, 40, 0xFF00C000), program + "/Default/FrontCover.jpg", 100);
    QImage big = checker.ToQImage().scaled(20, 20);
    ASSERT_TRUE(big.save(program + "/Default/Background.png"));
    ASSERT_TRUE(big.save(program + "/Default/Bar.png"));
    config = std::make_unique<TAlbumConfig>("Leafturn.ini", program);
    QFile::remove(config->FileName());  // the data folder outlives each test
    config->Load();
    // The stored defaults point at the PNG pictures; the factory defaults use Background.jpg and
    // Bar.jpg, which never exist here.
    config->DefBackground = program + "/Default/Background.png";
    config->DefBarBackground = program + "/Default/Bar.png";
    config->Maximized = false;
    config->Save();
    TFlipAlbum::SetDefaultFramePacing(false);
    viewer = std::make_unique<TMainViewer>(TViewerStart{}, config.get());
    form = std::make_unique<TSettingsForm>(viewer.get(), *config);
    // Fills the form's controls and slots from config before each test.
    form->LoadFromSettings();
  }
  void TearDown() override {
    form.reset();
    viewer.reset();
  }
  QByteArray StoredFile() const {
    QFile f(config->FileName());
    // Empty when the file cannot be opened; tests compare whole contents to show nothing was
    // written.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  void SelectTab(int tab) { form->TabControl1->setCurrentIndex(tab); }
  void ChoosePlacement(const QString& text) {
    form->ComboBox1->setCurrentText(text);
    // The change handler is called directly rather than relying on a signal from setCurrentText.
    form->ComboBox1Change();
  }

  QTemporaryDir dir;
  QString program;
  std::unique_ptr<TAlbumConfig> config;
  std::unique_ptr<TMainViewer> viewer;
  std::unique_ptr<TSettingsForm> form;
  TScriptedPrompts prompts;
  // Each scoped object takes the address of the member declared just before it, so that member
  // must stay declared first to be constructed first.
  TScopedPrompts usePrompts{&prompts};
  TScriptedChooser chooser;
  TScopedChooser useChooser{&chooser};
};

TEST_F(SettingsFormTest, ShowsTheStoredSettings) {
  EXPECT_EQ(form->TabControl1->currentIndex(), kBackground);
  EXPECT_EQ(form->ComboBox1->currentText(), "Tile");
  EXPECT_EQ(form->Slot(kBackground).Path, config->DefBackground);
  EXPECT_EQ(form->Slot(kBackground).Picture.Width(), 20);
  EXPECT_EQ(form->Slot(kFrontCover).Picture.Width(), 40);
  EXPECT_EQ(form->TrackBar1->value(), 5);
  EXPECT_TRUE(form->CheckBox2->isChecked());
  EXPECT_FALSE(form->CheckBox6->isChecked());
  EXPECT_TRUE(form->FitBookCheckBox->isChecked());
  // The tiled 20 x 20 background repeats across the 250 x 300 preview.
  const TBitmap32& p = form->PreviewPicture();
  ASSERT_EQ(p.Width(), 250);
  // (23, 43) is (3, 3) moved by one 20-pixel tile across and two down, so the colours match only
  // if the background is tiled.
  EXPECT_EQ(p.Pixel(3, 3) & 0xFFFFFF, p.Pixel(23, 43) & 0xFFFFFF);
}

// Every picture tab is reachable without scroll arrows: the bar is as wide as its tabs, and
// the dialog fits on a 1920 x 1080 screen.
TEST_F(SettingsFormTest, EveryTabIsReachableWithoutScrolling) {
  form->show();
  // Events are processed so the tab bar is laid out before its tab rectangles are read.
  QApplication::processEvents();
  QTabBar& tabs = *form->TabControl1;
  EXPECT_FALSE(tabs.usesScrollButtons());
  for (int i = 0; i < tabs.count(); ++i)
    EXPECT_LE(tabs.tabRect(i).right(), tabs.width()) << tabs.tabText(i).toStdString();
  EXPECT_TRUE(tabs.rect().contains(tabs.tabRect(tabs.count() - 1)));
  EXPECT_LE(form->frameGeometry().width(), 1920);
  EXPECT_LE(form->frameGeometry().height(), 1080);
  form->hide();
}

TEST_F(SettingsFormTest, OkStoresAndAppliesEveryChange) {
  ChoosePlacement("Best Fit");
  chooser.Colors = {0x00123456};
  form->Panel3Click();
  // The chosen colour comes without alpha and is kept opaque: 0x00123456 becomes 0xFF123456.
  EXPECT_EQ(form->Slot(kBackground).Color, 0xFF123456u);
  SelectTab(kFrontCover);
  // Each tab keeps its own placement: the front cover's shows Stretch, not the Best Fit just
  // chosen for the background.
  EXPECT_EQ(form->ComboBox1->currentText(), "Stretch");
  ChoosePlacement("Tile");
  form->TrackBar1->setValue(0);
  form->CheckBox1->setChecked(true);
  form->CheckBox6->setChecked(true);
  form->CheckBox5->setChecked(false);
  form->FitBookCheckBox->setChecked(false);
  form->BitBtn1Click();

  EXPECT_EQ(config->DefBackgroundAlign, TPictureAlign::BestFit);
  EXPECT_EQ(config->DefBackgroundColor, 0xFF123456u);
  EXPECT_EQ(config->DefFrontCoverAlign, TPictureAlign::Tile);
  EXPECT_EQ(config->FlipSpeed, 0);
  TIniFile ini(config->FileName());
  EXPECT_EQ(ini.ReadString("Defaults", "DefBackgroundAlign", ""), "BestFit");
  EXPECT_EQ(ini.ReadString("Defaults", "DefFrontCoverAlign", ""), "Tile");
  EXPECT_EQ(ini.ReadString("Defaults", "FlipSpeed", ""), "0");
  EXPECT_EQ(ini.ReadString("Defaults", "AlwaysUseDefCovers", ""), "Yes");
  EXPECT_EQ(ini.ReadString("Defaults", "FitBookToWindow", ""), "No");
  // Applied at once: speed 0 becomes 1, captions, comments.
  EXPECT_EQ(viewer->FlipAlbum1->Speed(), 1);
  EXPECT_FALSE(viewer->FlipAlbum1->ShowComments());
  EXPECT_FALSE(viewer->FlipAlbum1->FitToWindow());
  EXPECT_EQ(viewer->ToolButton1->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
}

TEST_F(SettingsFormTest, CancelAndResetChangeNothingStored) {
  const QByteArray before = StoredFile();
  ChoosePlacement("Center");
  form->CheckBox2->setChecked(false);
  form->BitBtn2Click();
  // Reloading after Cancel shows what is stored, so the edits made before it must be gone.
  form->LoadFromSettings();
  EXPECT_EQ(form->ComboBox1->currentText(), "Tile");
  EXPECT_TRUE(form->CheckBox2->isChecked());

  form->BitBtn3Click();  // factory values, shown only
  EXPECT_EQ(form->Slot(kBackground).Path, program + "/Default/Background.jpg");
  EXPECT_EQ(form->Slot(kBar).Path, program + "/Default/Bar.jpg");
  EXPECT_EQ(form->Slot(kFrontCover).Color, 0xFF7F7F7Fu);
  EXPECT_EQ(form->Slot(kFrontCover).Picture.Width(), 40);
  // The factory path ends in .jpg and only PNG pictures exist here, so nothing loads, while the
  // front cover's JPEG is still found.
  EXPECT_TRUE(form->Slot(kBackground).Picture.Empty()) << "no Background.jpg in the folder";
  EXPECT_TRUE(form->CheckBox4->isChecked());
  form->BitBtn2Click();
  // Byte-for-byte equal: neither Cancel wrote the file.
  EXPECT_EQ(StoredFile(), before);
  EXPECT_EQ(config->DefBackground, program + "/Default/Background.png");
}

TEST_F(SettingsFormTest, ButtonBarTabHidesPlacementAndShowsTheBarTiled) {
  SelectTab(kBar);
  EXPECT_TRUE(form->ComboBox1->isHidden());
  EXPECT_TRUE(form->Panel3->isHidden());
  const TBitmap32& p = form->PreviewPicture();
  // (43, 63) lies two tiles right and three down of (3, 3), so equal colours show the bar previews
  // tiled even though the placement choice is hidden.
  EXPECT_EQ(p.Pixel(3, 3) & 0xFFFFFF, p.Pixel(43, 63) & 0xFFFFFF);
  SelectTab(kBackground);
  EXPECT_FALSE(form->ComboBox1->isHidden());
}

TEST_F(SettingsFormTest, ClearingAskssFirstAndStoresWhatWasCleared) {
  SelectTab(kFrontCover);
  prompts.Answers = {TPromptAnswer::No};
  form->SpeedButton1Click();
  ASSERT_EQ(prompts.Log.size(), 1u);
  EXPECT_EQ(prompts.Log[0].Text, "You're about to clear Front Cover image. Are you sure?");
  EXPECT_EQ(prompts.Log[0].Kind, TPromptKind::Warning);
  EXPECT_FALSE(form->Slot(kFrontCover).Path.isEmpty());

  prompts.Answers = {TPromptAnswer::Yes, TPromptAnswer::Yes};
  form->SpeedButton1Click();
  EXPECT_TRUE(form->Slot(kFrontCover).Path.isEmpty());
  EXPECT_TRUE(form->Slot(kFrontCover).Picture.Empty());
  // An empty picture previews as the plain colour.
  EXPECT_EQ(form->PreviewPicture().Pixel(100, 100) & 0xFFFFFF, 0x7F7F7Fu);

  SelectTab(kBar);
  form->SpeedButton1Click();
  const QString clear = program + "/Default/Clear.bmp";
  // Clearing the bar does not empty it: it points at a 100 x 100 Clear.bmp written into the
  // program's Default folder.
  EXPECT_EQ(form->Slot(kBar).Path, clear);
  EXPECT_EQ(form->Slot(kBar).Picture.Width(), 100);
  EXPECT_EQ(QImage(clear).size(), QSize(100, 100));
  form->BitBtn1Click();
  EXPECT_TRUE(prompts.Errors().isEmpty());

  TIniFile ini(config->FileName());
  // The default "x" tells a missing key from an empty value, so this shows an empty path was
  // stored.
  EXPECT_EQ(ini.ReadString("Defaults", "DefFrontCover", "x"), "");
  EXPECT_EQ(ini.ReadString("Defaults", "DefBarBackground", ""), clear);
  TAlbumConfig restarted("Leafturn.ini", program);
  restarted.Load();
  // A fresh load turns that empty value back into the default FrontCover.jpg path, while the bar
  // keeps Clear.bmp.
  EXPECT_EQ(restarted.DefFrontCover, program + "/Default/FrontCover.jpg");
  EXPECT_EQ(restarted.DefBarBackground, clear);
}

TEST_F(SettingsFormTest, ClearBarGoesToTheDataFolderWhenTheProgramFolderIsNotWritable) {
  // A program folder that does not exist cannot be written, so Clear.bmp goes under the data
  // folder instead.
  TAlbumConfig elsewhere("Leafturn.ini", "/nonexistent/velloria/program");
  TSettingsForm f(nullptr, elsewhere);
  const QString file = f.ClearBarFile();
  EXPECT_TRUE(file.endsWith("/Velloria/Default/Clear.bmp")) << file.toStdString();
  EXPECT_FALSE(file.startsWith("/nonexistent"));
}

TEST_F(SettingsFormTest, OpeningAPicture) {
  SelectTab(kFrontCover);
  const QString bad = dir.filePath("bad.jpg");
  {
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("garbage");
  }
  // The chooser gives these in order, one per open: the unreadable file first, then a real
  // picture; the third open finds none left and counts as cancelled.
  chooser.Files = {bad, program + "/Default/Bar.png"};
  form->SpeedButton2Click();
  EXPECT_EQ(prompts.Errors().size(), 1);
  EXPECT_EQ(form->Slot(kFrontCover).Picture.Width(), 40) << "keeps its previous picture";
  EXPECT_EQ(form->Slot(kFrontCover).Path, program + "/Default/FrontCover.jpg");

  form->SpeedButton2Click();
  EXPECT_EQ(form->Slot(kFrontCover).Picture.Width(), 20);
  EXPECT_EQ(form->Slot(kFrontCover).Path, program + "/Default/Bar.png");

  form->SpeedButton2Click();  // cancelled
  EXPECT_EQ(form->Slot(kFrontCover).Path, program + "/Default/Bar.png");
}

// The Options tab as the dialog draws it into a picture, and (in a copy of this program on a
// virtual X display) as the X server shows it: both must show their captions.
TEST_F(SettingsFormTest, OptionsTabCaptionsAreDrawn) {
  form->PageControl1->setCurrentIndex(1);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QTest::qWait(50);
  // grab renders the dialog into a picture without asking the window system.
  const QString grabbed = UnreadableOptions(*form, form->grab().toImage());
  EXPECT_TRUE(grabbed.isEmpty()) << grabbed.toStdString();
  if (qEnvironmentVariableIsSet(kOnDisplay)) {
    const QImage screen = form->screen()->grabWindow(form->winId()).toImage();
    ASSERT_EQ(screen.size(), form->size());
    const QString shown = UnreadableOptions(*form, screen);
    EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
    // Saved beside the build folder for inspection; the return keeps this copy from starting yet
    // another one.
    screen.save(QStringLiteral(VEL_BIN_DIR) + "/../settings_options_tab.png");
    return;
  }
  form->hide();

  const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
  if (xvfb.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert(kOnDisplay, "1");
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  // Runs this same program, limited to this test, on a free virtual display (-a) of 1280 x 1024 at
  // 24 bits; the variable set above makes that copy take the display branch.
  p.start(xvfb, {"-a", "-s", "-screen 0 1280x1024x24", QCoreApplication::applicationFilePath(),
                 "--gtest_filter=SettingsFormTest.OptionsTabCaptionsAreDrawn"});
  ASSERT_TRUE(p.waitForFinished(120000)) << "the run on the virtual display hung";
  const QString output = QString::fromLocal8Bit(p.readAll());
  EXPECT_EQ(p.exitCode(), 0) << output.toStdString();
  // Exit code 0 alone would also come from a run whose filter matched nothing, so the line for one
  // passed test is required too.
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
