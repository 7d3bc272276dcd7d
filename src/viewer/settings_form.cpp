/*
 * Builds the viewer's settings dialog: one tab holds six default pictures (background, covers,
 * pages and button bar), each with a placement and a colour, and the other tab holds the options.
 * Edits go into FSlots and the widgets, and FConfig is written, saved and passed to the owner only
 * when OK is pressed, so Cancel simply closes. LoadFromSettings must run before the dialog is
 * shown, because it fills the slots and widgets from FConfig. Reset to Defaults fills them the
 * same way but leaves FConfig alone. Every change of tab, placement, colour or picture ends in
 * ComboBox1Change, which redraws the preview from the current slot.
 */
#include "viewer/settings_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <QToolButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "album/placement.h"
#include "gfx/error.h"
#include "imaging/export_writers.h"
#include "platform/app_data.h"
#include "album/album_config.h"
#include "formats/picture_formats.h"
#include "formats/picture_plugin.h"
#include "services/prompt_service.h"
#include "viewer/main_viewer.h"

namespace vel {

namespace {

// Maps combo rows to placements in the order the items are added to ComboBox1: row 0 is Tile, 1
// Center, 2 Stretch and 3 Best Fit.
const TPictureAlign kComboAligns[] = {TPictureAlign::Tile, TPictureAlign::Center,
                                      TPictureAlign::Stretch, TPictureAlign::BestFit};

// Gives the row of a placement, so BestFit gives 3. A placement not in the list falls back to row
// 2, Stretch.
int ComboIndexOf(TPictureAlign align) {
  for (int i = 0; i < 4; ++i)
    if (kComboAligns[i] == align) return i;
  return 2;
}

}  // namespace

// Picture formats stay registered for the dialog's whole life and are unregistered in the
// destructor. The size set first is the designed one, and it is widened at the end once the
// widgets exist.
TSettingsForm::TSettingsForm(TMainViewer* owner, TAlbumConfig& config)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), FOwner(owner), FConfig(config) {
  RegisterPictureFormats();
  setWindowTitle(QStringLiteral("Settings"));
  setFixedSize(426, 519);
  auto* main = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  main->addWidget(PageControl1, 1);

  // Tab "Default Covers".
  auto* covers = new QWidget;
  auto* cl = new QVBoxLayout(covers);
  CheckBox1 = new QCheckBox(QStringLiteral("Always Use Default Covers"));
  cl->addWidget(CheckBox1);
  auto* tools = new QHBoxLayout;
  ComboBox1 = new QComboBox;
  ComboBox1->addItems({QStringLiteral("Tile"), QStringLiteral("Center"), QStringLiteral("Stretch"),
                       QStringLiteral("Best Fit")});
  ComboBox1->setToolTip(QStringLiteral("Placement"));
  Panel3 = new QPushButton;
  // Panel3 serves as a flat colour swatch, and PaintSwatch gives it its colour through a style
  // sheet.
  Panel3->setFixedSize(21, 21);
  Panel3->setFlat(true);
  Panel3->setAutoFillBackground(true);
  Panel3->setToolTip(QStringLiteral("Background Color"));
  SpeedButton1 = new QToolButton;
  SpeedButton1->setText(QStringLiteral("Clear"));
  SpeedButton1->setToolTip(QStringLiteral("Clear Picture"));
  SpeedButton2 = new QToolButton;
  SpeedButton2->setText(QStringLiteral("Open"));
  SpeedButton2->setToolTip(QStringLiteral("Open Picture"));
  tools->addWidget(ComboBox1);
  tools->addWidget(Panel3);
  tools->addStretch(1);
  tools->addWidget(SpeedButton1);
  tools->addWidget(SpeedButton2);
  cl->addLayout(tools);
  // The tab order matches slot indexes 0..5, so the current tab index is used directly as the
  // FSlots index and tab 5 is kBarSlot.
  TabControl1 = new QTabBar;
  for (const char* t : {"Background", "Front Cover", "Back Cover", "Left Page", "Right Page",
                        "Button Bar"})
    TabControl1->addTab(QString::fromLatin1(t));
  TabControl1->setExpanding(false);
  cl->addWidget(TabControl1);
  auto* previewPanel = new QWidget;
  previewPanel->setFixedSize(250, 300);
  previewPanel->setAutoFillBackground(true);
  QPalette white = previewPanel->palette();
  white.setColor(QPalette::Window, Qt::white);
  previewPanel->setPalette(white);
  // The label fills the 250x300 white panel. ComboBox1Change sizes the preview bitmap from this
  // label, so the label and the panel must stay the same size.
  PreviewView = new QLabel(previewPanel);
  PreviewView->setGeometry(0, 0, 250, 300);
  PreviewView->setAlignment(Qt::AlignCenter);
  cl->addWidget(previewPanel, 0, Qt::AlignHCenter);
  cl->addStretch(1);
  PageControl1->addTab(covers, QStringLiteral("Default Covers"));

  // Tab "Options".
  auto* options = new QWidget;
  auto* ol = new QVBoxLayout(options);
  GroupBox1 = new QGroupBox(QStringLiteral(" Flipping Speed vs Frame Rate "));
  auto* sl = new QHBoxLayout(GroupBox1);
  TrackBar1 = new QSlider(Qt::Horizontal);
  // The range is 0..10 with steps of 5, so arrow and page keys move between 0, 5 and 10, while
  // dragging still reaches every tick.
  TrackBar1->setRange(0, 10);
  TrackBar1->setSingleStep(5);
  TrackBar1->setPageStep(5);
  TrackBar1->setTickPosition(QSlider::TicksBothSides);
  TrackBar1->setTickInterval(1);
  Label1 = new QLabel(QStringLiteral("Faster"));
  Label2 = new QLabel(QStringLiteral("Slower"));
  sl->addWidget(Label1);
  sl->addWidget(TrackBar1, 1);
  sl->addWidget(Label2);
  ol->addWidget(GroupBox1);
  GroupBox2 = new QGroupBox(QStringLiteral(" Miscellaneous "));
  auto* ml = new QVBoxLayout(GroupBox2);
  CheckBox2 = new QCheckBox(QStringLiteral("Play Background Sound"));
  CheckBox3 = new QCheckBox(QStringLiteral("Show Album Info at Load"));
  CheckBox5 = new QCheckBox(QStringLiteral("Show Comments (Hint)"));
  CheckBox4 = new QCheckBox(QStringLiteral("Always Check .abm File Association"));
  CheckBox6 = new QCheckBox(QStringLiteral("Show Toolbar Captions"));
  FitBookCheckBox = new QCheckBox(QStringLiteral("Fit book to window"));
  for (QCheckBox* c : {CheckBox2, CheckBox3, CheckBox5, CheckBox4, CheckBox6, FitBookCheckBox})
    ml->addWidget(c);
  ol->addWidget(GroupBox2);
  GroupBox3 = new QGroupBox(QStringLiteral(" Slideshow "));
  auto* ssl = new QHBoxLayout(GroupBox3);
  auto* every = new QLabel(QStringLiteral("Turn every"));
  SpinBox1 = new QSpinBox;
  // Allows 1..60 seconds, the same limits TSlideshow::SetInterval clamps to.
  SpinBox1->setRange(1, 60);
  SpinBox1->setSuffix(QStringLiteral(" s"));
  every->setBuddy(SpinBox1);
  CheckBox7 = new QCheckBox(QStringLiteral("Start Over at the End"));
  ssl->addWidget(every);
  ssl->addWidget(SpinBox1);
  ssl->addStretch(1);
  ssl->addWidget(CheckBox7);
  ol->addWidget(GroupBox3);
  ol->addStretch(1);
  PageControl1->addTab(options, QStringLiteral("Options"));

  auto* buttons = new QHBoxLayout;
  BitBtn3 = new QPushButton(QStringLiteral("Reset to Defaults"));
  BitBtn2 = new QPushButton(QStringLiteral("Cancel"));
  BitBtn1 = new QPushButton(QStringLiteral("OK"));
  BitBtn1->setDefault(true);
  buttons->addWidget(BitBtn3);
  buttons->addStretch(1);
  buttons->addWidget(BitBtn2);
  buttons->addWidget(BitBtn1);
  main->addLayout(buttons);

  // currentChanged also fires on changes made in code, which LoadSlotPictures blocks with
  // FLoading. activated fires only when the user picks an item, so setting the combo from a slot
  // does not write back into a slot.
  connect(TabControl1, &QTabBar::currentChanged, this, [this] { TabControl1Change(); });
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(Panel3, &QPushButton::clicked, this, [this] { Panel3Click(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });

  // Every picture tab is reachable at once: the dialog is as wide as its tabs need in the
  // font of the desktop (the designed size when that is enough), never scroll arrows.
  TabControl1->setUsesScrollButtons(false);
  // For example, a size hint of 480x500 gives 480x519, and any smaller hint keeps 426x519.
  const QSize need = sizeHint();
  setFixedSize(std::max(426, need.width()), std::max(519, need.height()));
}

TSettingsForm::~TSettingsForm() { UnregisterPictureFormats(); }

// Copies FConfig into the slots and widgets, then loads the slot pictures. The bar slot takes only
// a path; its placement and colour are never read from FConfig or stored back.
void TSettingsForm::LoadFromSettings() {
  const TAlbumConfig& c = FConfig;
  FSlots[0].Path = c.DefBackground;
  FSlots[0].Align = c.DefBackgroundAlign;
  FSlots[0].Color = c.DefBackgroundColor;
  FSlots[1].Path = c.DefFrontCover;
  FSlots[1].Align = c.DefFrontCoverAlign;
  FSlots[1].Color = c.DefFrontCoverColor;
  FSlots[2].Path = c.DefBackCover;
  FSlots[2].Align = c.DefBackCoverAlign;
  FSlots[2].Color = c.DefBackCoverColor;
  FSlots[3].Path = c.DefLeftPage;
  FSlots[3].Align = c.DefLeftPageAlign;
  FSlots[3].Color = c.DefLeftPageColor;
  FSlots[4].Path = c.DefRightPage;
  FSlots[4].Align = c.DefRightPageAlign;
  FSlots[4].Color = c.DefRightPageColor;
  FSlots[5].Path = c.DefBarBackground;
  TrackBar1->setValue(c.FlipSpeed);
  CheckBox1->setChecked(c.AlwaysUseDefCovers);
  CheckBox2->setChecked(c.PlayBackgroundSound);
  CheckBox3->setChecked(c.ShowAlbumInfo);
  CheckBox4->setChecked(c.CheckAssociations);
  CheckBox5->setChecked(c.ShowComments);
  CheckBox6->setChecked(c.ShowCaptions);
  SpinBox1->setValue(c.SlideshowInterval);
  CheckBox7->setChecked(c.SlideshowLoop);
  FitBookCheckBox->setChecked(c.FitBookToWindow);
  LoadSlotPictures();
}

// Clears the picture first, so an empty path, or one that is not an existing file, leaves the slot
// blank instead of keeping the previous picture. A failed load blanks it again, keeps the path and
// shows the error.
void TSettingsForm::LoadSlotPicture(int slot) {
  TSlot& s = FSlots[size_t(slot)];
  s.Picture.SetSize(0, 0);
  if (s.Path.isEmpty() || !QFileInfo(s.Path).isFile()) return;
  try {
    LoadPictureFile(s.Picture, s.Path);
  } catch (const std::exception& e) {
    s.Picture.SetSize(0, 0);
    Prompts().ShowError(QString::fromStdString(e.what()), this);
  }
}

// Loads every slot, then shows the first page and the first picture tab. Setting the tab under
// FLoading stops currentChanged from refreshing halfway. The explicit TabControl1Change afterwards
// still refreshes when tab 0 was already current and no signal fired.
void TSettingsForm::LoadSlotPictures() {
  for (int i = 0; i < kSlots; ++i) LoadSlotPicture(i);
  PageControl1->setCurrentIndex(0);
  FLoading = true;
  TabControl1->setCurrentIndex(0);
  FLoading = false;
  TabControl1Change();
}

// Drops the alpha byte and pads the colour to six hex digits for the style sheet, so 0xFF7F7F7F
// becomes #7f7f7f. The full value, alpha included, is kept in the swatchColor property.
void TSettingsForm::PaintSwatch(TColor32 colour) {
  Panel3->setStyleSheet(QStringLiteral("background-color: #%1; border: 1px solid gray;")
                            .arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0')));
  Panel3->setProperty("swatchColor", QVariant::fromValue(uint(colour)));
}

// Shows the current slot's placement and colour, hides both controls on the bar tab, then redraws.
// The combo must be set before ComboBox1Change runs, because that method writes the combo row back
// into the slot; otherwise the previous tab's placement would be copied in.
void TSettingsForm::TabControl1Change() {
  if (FLoading) return;
  const int tab = TabControl1->currentIndex();
  const bool bar = tab == kBarSlot;
  ComboBox1->setVisible(!bar);
  Panel3->setVisible(!bar);
  if (!bar) {
    ComboBox1->setCurrentIndex(ComboIndexOf(FSlots[size_t(tab)].Align));
    PaintSwatch(FSlots[size_t(tab)].Color);
  }
  ComboBox1Change();
}

// Stores the combo's placement in the current slot and draws that slot's picture into FPreview at
// the label's size. The bar picture is always drawn tiled over white.
void TSettingsForm::ComboBox1Change() {
  const int tab = TabControl1->currentIndex();
  if (tab < 0) return;
  FPreview.SetSize(PreviewView->width(), PreviewView->height());
  if (tab != kBarSlot) {
    TSlot& s = FSlots[size_t(tab)];
    // The clamp keeps a row of -1 from indexing outside kComboAligns.
    s.Align = kComboAligns[std::clamp(ComboBox1->currentIndex(), 0, 3)];
    PlacePicture(FPreview, s.Picture, s.Align, s.Color);
  } else {
    PlacePicture(FPreview, FSlots[kBarSlot].Picture, TPictureAlign::Tile, 0xFFFFFFFF);
  }
  // A copy with full alpha is shown so the label draws it opaque. FPreview keeps exactly what
  // PlacePicture drew, and that is what PreviewPicture returns.
  TBitmap32 shown(FPreview);
  shown.SetAlpha(0xFF);
  PreviewView->setPixmap(QPixmap::fromImage(shown.ToQImage()));
}

// Does nothing on the bar tab, which has no colour. A cancelled chooser leaves everything as it
// was.
void TSettingsForm::Panel3Click() {
  const int tab = TabControl1->currentIndex();
  if (tab < 0 || tab == kBarSlot) return;
  const std::optional<TColor32> c = Chooser().ChooseColor(FSlots[size_t(tab)].Color, this);
  if (!c) return;
  // Makes the chosen colour opaque, so 0x00336699 becomes 0xFF336699.
  FSlots[size_t(tab)].Color = *c | 0xFF000000u;
  PaintSwatch(FSlots[size_t(tab)].Color);
  ComboBox1Change();
}

// When the Default folder exists, its own writability decides. Otherwise the program folder's
// writability decides, because WriteClearBar's mkpath would create Default there.
QString TSettingsForm::ClearBarFile() const {
  const QString programDefault = QDir(FConfig.ProgramFolder()).filePath(QStringLiteral("Default"));
  const QFileInfo folder(programDefault);
  const bool writable = folder.exists() ? folder.isWritable()
                                        : QFileInfo(FConfig.ProgramFolder()).isWritable();
  if (writable) return QDir(programDefault).filePath(QStringLiteral("Clear.bmp"));
  return AppDataSubfolder(QStringLiteral("Velloria/Default")) + QStringLiteral("/Clear.bmp");
}

// Writes a 100x100 strip of the button-face colour as a 24-bit BMP, then reads it back so the slot
// holds the picture the file contains. The slot's picture and path change only after both steps
// succeed; any exception is passed to the caller.
void TSettingsForm::WriteClearBar() {
  const QString file = ClearBarFile();
  QDir().mkpath(QFileInfo(file).path());
  TBitmap32 strip(100, 100, OpaqueButtonFaceColor());
  SaveBmp(strip, file, 24);
  TBitmap32 picture;
  LoadPictureFile(picture, file);
  FSlots[kBarSlot].Picture = std::move(picture);
  FSlots[kBarSlot].Path = file;
}

// Any answer but Yes, including Cancel, aborts. Other slots become blank with an empty path, but
// the bar slot instead gets the plain strip file written by WriteClearBar.
void TSettingsForm::SpeedButton1Click() {
  const int tab = TabControl1->currentIndex();
  if (tab < 0) return;
  const QString text = QStringLiteral("You're about to clear ") + TabControl1->tabText(tab) +
                       QStringLiteral(" image. Are you sure?");
  if (Prompts().AskYesNoCancel(text, TPromptKind::Warning, this) != TPromptAnswer::Yes) return;
  if (tab != kBarSlot) {
    FSlots[size_t(tab)].Picture.SetSize(0, 0);
    FSlots[size_t(tab)].Path.clear();
  } else {
    try {
      WriteClearBar();
    } catch (const std::exception& e) {
      Prompts().ShowError(QString::fromStdString(e.what()), this);
    }
  }
  TabControl1Change();
}

// The loaded picture replaces the slot's only after a successful load, so a file that fails keeps
// the old picture and path. The preview is refreshed either way.
void TSettingsForm::SpeedButton2Click() {
  const int tab = TabControl1->currentIndex();
  if (tab < 0) return;
  TFileDialogOptions o;
  o.Caption = QStringLiteral("Open Picture");
  o.Filter = FilterFromPipes(PictureFilterString());
  o.HideReadOnly = true;
  const QString file = AbsolutePath(Chooser().OpenFile(o, this));
  // An empty name, as from a cancelled dialog, changes nothing.
  if (file.isEmpty()) return;
  try {
    TBitmap32 picture;
    LoadPictureFile(picture, file);
    FSlots[size_t(tab)].Picture = std::move(picture);
    FSlots[size_t(tab)].Path = file;
  } catch (const std::exception& e) {
    Prompts().ShowError(QString::fromStdString(e.what()), this);
  }
  TabControl1Change();
}

// Writes the slots and widgets back into FConfig and saves it. The owner then applies the
// settings, if there is one, and the dialog closes with accept.
void TSettingsForm::BitBtn1Click() {
  TAlbumConfig& c = FConfig;
  c.DefBackground = FSlots[0].Path;
  c.DefBackgroundAlign = FSlots[0].Align;
  c.DefBackgroundColor = FSlots[0].Color;
  c.DefFrontCover = FSlots[1].Path;
  c.DefFrontCoverAlign = FSlots[1].Align;
  c.DefFrontCoverColor = FSlots[1].Color;
  c.DefBackCover = FSlots[2].Path;
  c.DefBackCoverAlign = FSlots[2].Align;
  c.DefBackCoverColor = FSlots[2].Color;
  c.DefLeftPage = FSlots[3].Path;
  c.DefLeftPageAlign = FSlots[3].Align;
  c.DefLeftPageColor = FSlots[3].Color;
  c.DefRightPage = FSlots[4].Path;
  c.DefRightPageAlign = FSlots[4].Align;
  c.DefRightPageColor = FSlots[4].Color;
  c.DefBarBackground = FSlots[5].Path;
  c.FlipSpeed = TrackBar1->value();
  c.AlwaysUseDefCovers = CheckBox1->isChecked();
  c.PlayBackgroundSound = CheckBox2->isChecked();
  c.ShowAlbumInfo = CheckBox3->isChecked();
  c.CheckAssociations = CheckBox4->isChecked();
  c.ShowComments = CheckBox5->isChecked();
  c.ShowCaptions = CheckBox6->isChecked();
  c.SlideshowInterval = SpinBox1->value();
  c.SlideshowLoop = CheckBox7->isChecked();
  c.FitBookToWindow = FitBookCheckBox->isChecked();
  c.Save();
  if (FOwner) FOwner->ApplySettings();
  accept();
}

void TSettingsForm::BitBtn2Click() { reject(); }

// Resets the slots and widgets only; FConfig is untouched until OK. The pictures are taken from
// the program's Default folder, and a missing file leaves its slot blank through LoadSlotPicture.
// The bar slot's placement and colour are not reset.
void TSettingsForm::BitBtn3Click() {
  const QString folder = QDir(FConfig.ProgramFolder()).filePath(QStringLiteral("Default"));
  const char* const names[] = {"Background.jpg", "FrontCover.jpg", "BackCover.jpg",
                               "LeftPage.jpg", "RightPage.jpg", "Bar.jpg"};
  for (int i = 0; i < kSlots; ++i)
    FSlots[size_t(i)].Path = QDir(folder).filePath(QString::fromLatin1(names[i]));
  FSlots[0].Align = TPictureAlign::Tile;
  FSlots[0].Color = OpaqueButtonFaceColor();
  FSlots[1].Align = FSlots[2].Align = FSlots[3].Align = FSlots[4].Align = TPictureAlign::Stretch;
  FSlots[1].Color = FSlots[2].Color = 0xFF7F7F7F;
  FSlots[3].Color = FSlots[4].Color = 0xFFFFFFFF;
  // 5 is the middle of the 0..10 speed range.
  TrackBar1->setValue(5);
  CheckBox1->setChecked(false);
  CheckBox2->setChecked(true);
  CheckBox3->setChecked(false);
  CheckBox4->setChecked(true);
  CheckBox5->setChecked(true);
  CheckBox6->setChecked(false);
  SpinBox1->setValue(5);
  CheckBox7->setChecked(false);
  FitBookCheckBox->setChecked(true);
  LoadSlotPictures();
}

}  // namespace vel
