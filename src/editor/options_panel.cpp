/*
 * Builds a five-tab options panel for covers, page layout and image resampling, background sound,
 * comments and password, and moves its values to and from a TAlbumStream. Five cover slots hold a
 * picture, placement and colour; the preview shows the slot chosen in the inner tab bar.
 * CopyFromAlbum fills the controls with their toggled signals blocked and then calls the matching
 * handlers itself; CopyToAlbum reads the controls back. FPlayTag equal to 101 marks sound as
 * playing, and FLastTab with FRevertingTab lets a bad password keep the Password tab open.
 * FAskUpgrade, set when a loaded album uses classic encryption, makes ConfirmEncryptionUpgrade ask
 * once before saving.
 */
#include "editor/options_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "album/album_config.h"
#include "album/placement.h"
#include "formats/picture_formats.h"
#include "platform/pointer_confinement.h"
#include "services/mp3_player.h"
#include "services/prompt_service.h"

namespace vel {

namespace {

// These values follow the order in which the constructor adds the tabs, and CurrentTabChanged and
// ShowFirstTab compare tab indexes against them.
enum TTab { tabCovers = 0, tabOptions = 1, tabSound = 2, tabComments = 3, tabPassword = 4 };

// The placement list's entries, in list order.
constexpr TPictureAlign kListAligns[] = {TPictureAlign::Tile, TPictureAlign::Center,
                                         TPictureAlign::Stretch, TPictureAlign::BestFit};

// Returns the entry in the placement list for an alignment, for example Stretch gives 2; any
// alignment not in the list falls back to 0, Tile.
int AlignToListIndex(TPictureAlign a) {
  for (int i = 0; i < 4; ++i)
    if (kListAligns[i] == a) return i;
  return 0;
}

// Sets the size of the preview frame and its label; ComboBox1Change renders the placed picture at
// the label's size, so these numbers are also the render size.
constexpr int kPreviewWidth = 250;
constexpr int kPreviewHeight = 300;

// The remembered default picture of each slot in the settings store.
QString* SlotDefault(TAlbumConfig& c, int slot) {
  // Any slot number other than the five matched here gives nullptr.
  switch (slot) {
    case csBackground: return &c.DefBackground;
    case csFrontCover: return &c.DefFrontCover;
    case csBackCover: return &c.DefBackCover;
    case csLeftPage: return &c.DefLeftPage;
    case csRightPage: return &c.DefRightPage;
    default: return nullptr;
  }
}

// Masked passwords show "*" for every character, whatever the platform's style uses.
class TStarPasswordStyle : public QProxyStyle {
 public:
  // Only the password-character hint is replaced; every other hint goes to the base style.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// The buddy lets the label's mnemonic move focus to the field, and SetPasswordControlsEnabled
// finds captions through this link.
QLabel* BuddyLabel(const QString& text, QWidget* buddy, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setBuddy(buddy);
  return l;
}

}  // namespace

// With no player given, the shared TMp3Player instance is used. The tabs are built in TTab order,
// so tab indexes match those constants.
PanelOptions::PanelOptions(QWidget* parent, TMp3Player* player)
    : QWidget(parent), FPlayer(player ? player : &TMp3Player::Instance()) {
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  BuildCoversTab();
  BuildOptionsTab();
  BuildSoundTab();
  BuildCommentsTab();
  BuildPasswordTab();
  // The tab control gets a fixed size of at least 560 by 440, so switching to a larger or smaller
  // tab never resizes it.
  PageControl1->setFixedSize(PageControl1->sizeHint().expandedTo(QSize(560, 440)));
  // The tab control stands in the middle of the panel.
  auto* outer = new QGridLayout(this);
  // The tab control sits in the middle cell, and the stretching empty rows and columns around it
  // keep it centred.
  outer->addWidget(PageControl1, 1, 1);
  outer->setRowStretch(0, 1);
  outer->setRowStretch(2, 1);
  outer->setColumnStretch(0, 1);
  outer->setColumnStretch(2, 1);
  // Each tab switch goes through CurrentTabChanged, which may send the user back to the Password
  // tab or stop the sound.
  connect(PageControl1, &QTabWidget::currentChanged, this, &PanelOptions::CurrentTabChanged);

  // The play button goes back to Play when the sound ends by itself.
  FPlayWatch = new QTimer(this);
  // This timer runs only while SetPlayState marks sound as playing. Every 250 ms it resets the
  // button once the player stops or was never started.
  FPlayWatch->setInterval(250);
  connect(FPlayWatch, &QTimer::timeout, this, [this] {
    if (FPlayTag == 101 && (!FPlayerStarted || FPlayer->GetPlayerMode() != TMp3Player::kModePlaying))
      SetPlayState(false);
  });
}

// If sound is still playing, the pointer confinement set by SetPlayState is released before the
// panel goes away.
PanelOptions::~PanelOptions() {
  if (FPlayTag == 101) ReleasePointer();
}

// ---- building the tabs -------------------------------------------------------------------

void PanelOptions::BuildCoversTab() {
  auto* page = new QWidget;
  CheckBox1 = new QCheckBox(QStringLiteral("Include Cover Files to Album"), page);
  ComboBox1 = new QComboBox(page);
  ComboBox1->addItems({QStringLiteral("Tile"), QStringLiteral("Center"), QStringLiteral("Stretch"),
                       QStringLiteral("Best Fit")});
  ComboBox1->setToolTip(QStringLiteral("Placement"));
  Panel3 = new QToolButton(page);
  Panel3->setToolTip(QStringLiteral("Background Color"));
  Panel3->setFixedSize(40, 22);
  SpeedButton1 = new QToolButton(page);
  SpeedButton1->setToolTip(QStringLiteral("Clear Picture"));
  SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
  SpeedButton2 = new QToolButton(page);
  SpeedButton2->setToolTip(QStringLiteral("Open Picture"));
  SpeedButton2->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  TabControl1 = new QTabBar(page);
  // The tab order Background, Front Cover, Back Cover, Left Page, Right Page is also the
  // CoverSlots index and the order used by SlotDefault, LoadCoverSlots and the album copy methods.
  for (const char* t : {"Background", "Front Cover", "Back Cover", "Left Page", "Right Page"})
    TabControl1->addTab(QString::fromLatin1(t));
  TabControl1->setExpanding(false);
  // The white frame shows around pictures smaller than it, and the preview label covers it
  // exactly.
  Panel2 = new QFrame(page);
  Panel2->setFixedSize(kPreviewWidth, kPreviewHeight);
  Panel2->setAutoFillBackground(true);
  QPalette white = Panel2->palette();
  white.setColor(QPalette::Window, Qt::white);
  Panel2->setPalette(white);
  Preview = new QLabel(Panel2);
  Preview->setGeometry(0, 0, kPreviewWidth, kPreviewHeight);
  Preview->setAlignment(Qt::AlignCenter);

  auto* tools = new QHBoxLayout;
  tools->addWidget(ComboBox1);
  tools->addWidget(Panel3);
  tools->addWidget(SpeedButton1);
  tools->addWidget(SpeedButton2);
  tools->addStretch(1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(CheckBox1);
  layout->addLayout(tools);
  layout->addWidget(TabControl1);
  layout->addWidget(Panel2, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  PageControl1->addTab(page, QStringLiteral("Covers"));

  // The cover controls start disabled and the swatch grey, matching the unchecked include box.
  SetCoverControlsEnabled(false);
  ComboBox1->setCurrentIndex(0);
  ShowSwatch(0, false);
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
  connect(TabControl1, &QTabBar::currentChanged, this, [this] { TabControl1Change(); });
  // activated fires only on a user choice. When TabControl1Change sets the index in code, it calls
  // ComboBox1Change itself.
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(Panel3, &QToolButton::clicked, this, [this] { Panel3Click(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
}

void PanelOptions::BuildOptionsTab() {
  auto* page = new QWidget;
  ComboBox3 = new QComboBox(page);
  // The list index is cast straight to TPageLayout and back, so the six entries must keep the
  // enum's order.
  ComboBox3->addItems({QStringLiteral("Custom ..."), QStringLiteral("One Image per Page (Automatic)"),
                       QStringLiteral("Two Images per Page (Automatic)"),
                       QStringLiteral("Four Images per Page (Automatic)"),
                       QStringLiteral("Six Images per Page (Automatic)"),
                       QStringLiteral("Eight Images per Page (Automatic)")});
  Label11 = BuddyLabel(QStringLiteral("Page Layout"), ComboBox3, page);
  EditCompression = new QSpinBox(page);
  // Accepts compression levels from 0 to 100, starting at 90.
  EditCompression->setRange(0, 100);
  EditCompression->setValue(90);
  Label10 = BuddyLabel(QStringLiteral("Compression Level"), EditCompression, page);
  GroupBox1 = new QGroupBox(QStringLiteral(" Image Resampling "), page);
  RadioButton1 = new QRadioButton(QStringLiteral("None, leave images as is"), GroupBox1);
  RadioButton2 = new QRadioButton(QStringLiteral("Resize images that exceed"), GroupBox1);
  RadioButton3 = new QRadioButton(QStringLiteral("Maximum Resampling"), GroupBox1);
  EditWidth = new QSpinBox(GroupBox1);
  // Accepts sizes from 1 to 100000 pixels, starting at 800 by 600.
  EditWidth->setRange(1, 100000);
  EditWidth->setValue(800);
  Label7 = BuddyLabel(QStringLiteral("width"), EditWidth, GroupBox1);
  EditHeight = new QSpinBox(GroupBox1);
  EditHeight->setRange(1, 100000);
  EditHeight->setValue(600);
  Label8 = BuddyLabel(QStringLiteral("height"), EditHeight, GroupBox1);
  RadioButton2->setChecked(true);

  auto* sizes = new QHBoxLayout;
  sizes->addSpacing(20);
  sizes->addWidget(EditWidth);
  sizes->addWidget(Label7);
  sizes->addWidget(EditHeight);
  sizes->addWidget(Label8);
  sizes->addStretch(1);
  auto* group = new QVBoxLayout(GroupBox1);
  group->addWidget(RadioButton1);
  group->addWidget(RadioButton2);
  group->addLayout(sizes);
  group->addWidget(RadioButton3);
  auto* layout = new QGridLayout(page);
  layout->addWidget(Label11, 0, 0);
  layout->addWidget(ComboBox3, 0, 1);
  layout->addWidget(Label10, 1, 0);
  layout->addWidget(EditCompression, 1, 1, Qt::AlignLeft);
  layout->addWidget(GroupBox1, 2, 0, 1, 2);
  layout->setRowStretch(3, 1);
  layout->setColumnStretch(1, 1);
  PageControl1->addTab(page, QStringLiteral("Options"));

  connect(ComboBox3, &QComboBox::activated, this, [this] { ComboBox3Change(); });
  // Each radio button reports both on and off, so only the one turned on triggers the handler, and
  // the enabling runs once per change.
  for (QRadioButton* b : {RadioButton1, RadioButton2, RadioButton3})
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      if (on) RadioButton1Click();
    });
  // The size fields start enabled because "Resize images that exceed" is checked by default.
  SetResizeFieldsEnabled();
}

void PanelOptions::BuildSoundTab() {
  auto* page = new QWidget;
  CheckBox2 = new QCheckBox(QStringLiteral("Include Background Sound to Album"), page);
  Edit1 = new QLineEdit(page);
  // The path field is filled only by the open button or CopyFromAlbum, and CopyToAlbum saves its
  // text as the sound file.
  Edit1->setReadOnly(true);
  Label20 = BuddyLabel(QStringLiteral("Background Sound (MP3)"), Edit1, page);
  CheckBox4 = new QCheckBox(QStringLiteral("Loop"), page);
  SpeedButton3 = new QToolButton(page);
  // Both icons are kept so SetPlayState can swap the button between Play and Pause.
  GlyphPlay = style()->standardIcon(QStyle::SP_MediaPlay);
  GlyphPause = style()->standardIcon(QStyle::SP_MediaPause);
  SpeedButton4 = new QToolButton(page);
  SpeedButton4->setToolTip(QStringLiteral("Clear Sound"));
  SpeedButton4->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
  SpeedButton5 = new QToolButton(page);
  SpeedButton5->setToolTip(QStringLiteral("Open Sound"));
  SpeedButton5->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  // This runs before the constructor creates FPlayWatch, which is why SetPlayState checks the
  // timer for null.
  SetPlayState(false);

  auto* row = new QHBoxLayout;
  row->addWidget(Edit1, 1);
  row->addWidget(SpeedButton3);
  row->addWidget(SpeedButton4);
  row->addWidget(SpeedButton5);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(CheckBox2);
  layout->addWidget(Label20);
  layout->addLayout(row);
  layout->addWidget(CheckBox4);
  layout->addStretch(1);
  PageControl1->addTab(page, QStringLiteral("Sound"));

  // The sound controls stay disabled until the include box is checked.
  SetSoundControlsEnabled(false);
  connect(CheckBox2, &QCheckBox::toggled, this, [this] { CheckBox2Click(); });
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
  connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
  connect(SpeedButton5, &QToolButton::clicked, this, [this] { SpeedButton5Click(); });
}

void PanelOptions::BuildCommentsTab() {
  auto* page = new QWidget;
  LabeledEdit1 = new QLineEdit(page);
  LabeledEdit2 = new QLineEdit(page);
  LabeledEdit3 = new QLineEdit(page);
  Memo1 = new QPlainTextEdit(page);
  // The panel's eventFilter sees the memo's key presses before the memo handles them.
  Memo1->installEventFilter(this);
  Label1 = BuddyLabel(QStringLiteral("Comment"), Memo1, page);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(BuddyLabel(QStringLiteral("Title"), LabeledEdit1, page));
  layout->addWidget(LabeledEdit1);
  layout->addWidget(BuddyLabel(QStringLiteral("Author"), LabeledEdit2, page));
  layout->addWidget(LabeledEdit2);
  layout->addWidget(BuddyLabel(QStringLiteral("Copyright"), LabeledEdit3, page));
  layout->addWidget(LabeledEdit3);
  layout->addWidget(Label1);
  layout->addWidget(Memo1, 1);
  PageControl1->addTab(page, QStringLiteral("Comments"));
}

void PanelOptions::BuildPasswordTab() {
  auto* page = new QWidget;
  CheckBox3 = new QCheckBox(QStringLiteral("Password Protected"), page);
  LabeledEdit5 = new QLineEdit(page);
  LabeledEdit6 = new QLineEdit(page);
  // The style is parented to the page so it is deleted with it, because setStyle on a widget does
  // not take ownership.
  auto* stars = new TStarPasswordStyle;
  stars->setParent(page);
  for (QLineEdit* e : {LabeledEdit5, LabeledEdit6}) {
    e->setStyle(stars);
    // Both fields accept at most 80 characters and start masked.
    e->setMaxLength(80);
    e->setEchoMode(QLineEdit::Password);
  }
  CheckBox5 = new QCheckBox(QStringLiteral("Mask Password"), page);
  CheckBox5->setChecked(true);
  CheckBox6 = new QCheckBox(QStringLiteral("Compatible with older viewers (weak encryption)"), page);
  CheckBox6->setToolTip(QStringLiteral(
      "Uses the classic ZIP encryption that older viewers read. It can be broken without the "
      "password: anyone who has the album file can see its pictures. Leave it off to protect "
      "the album with AES-256."));
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(CheckBox3);
  layout->addWidget(BuddyLabel(QStringLiteral("Password"), LabeledEdit5, page));
  layout->addWidget(LabeledEdit5);
  layout->addWidget(BuddyLabel(QStringLiteral("Verify Password"), LabeledEdit6, page));
  layout->addWidget(LabeledEdit6);
  layout->addWidget(CheckBox5);
  layout->addWidget(CheckBox6);
  layout->addStretch(1);
  PageControl1->addTab(page, QStringLiteral("Password"));

  // The password fields stay disabled until Password Protected is checked.
  SetPasswordControlsEnabled(false);
  connect(CheckBox3, &QCheckBox::toggled, this, [this] { CheckBox3Click(); });
  connect(CheckBox5, &QCheckBox::toggled, this, [this] { CheckBox5Click(); });
}

// Only key presses are filtered, so line breaks already in a loaded comment stay; returning true
// swallows the key.
bool PanelOptions::eventFilter(QObject* watched, QEvent* event) {
  // The comment is one paragraph: Enter does not start a new line.
  if (watched == Memo1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return QWidget::eventFilter(watched, event);
}

// ---- enabling ----------------------------------------------------------------------------

void PanelOptions::SetCoverControlsEnabled(bool on) {
  // The include checkbox itself is left out, so it stays usable to switch these controls back on.
  for (QWidget* w : std::initializer_list<QWidget*>{ComboBox1, SpeedButton1, SpeedButton2, TabControl1, Panel3})
    w->setEnabled(on);
}

void PanelOptions::SetSoundControlsEnabled(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{Label20, Edit1, CheckBox4, SpeedButton3, SpeedButton4, SpeedButton5})
    w->setEnabled(on);
}

void PanelOptions::SetPasswordControlsEnabled(bool on) {
  for (QWidget* w :
       std::initializer_list<QWidget*>{LabeledEdit5, LabeledEdit6, CheckBox5, CheckBox6})
    w->setEnabled(on);
  // A labelled field's caption goes grey with it.
  for (QLabel* l : LabeledEdit5->parentWidget()->findChildren<QLabel*>())
    if (l->buddy() == LabeledEdit5 || l->buddy() == LabeledEdit6) l->setEnabled(on);
}

// Width and height matter only in the "Resize images that exceed" mode.
void PanelOptions::SetResizeFieldsEnabled() {
  const bool on = RadioButton2->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{EditWidth, Label7, EditHeight, Label8})
    w->setEnabled(on);
}

// When disabled, the swatch shows the palette's button colour. FSwatchColor keeps the shown
// colour, made opaque, as the start colour for Panel3Click. For example
// QColor(0x11,0x22,0x33).rgb() gives 0xFF112233, masked to 0x112233, stored as 0xFF112233.
void PanelOptions::ShowSwatch(TColor32 colour, bool enabled) {
  const QColor c = enabled ? QColor(RedOf(colour), GreenOf(colour), BlueOf(colour))
                           : palette().color(QPalette::Button);
  FSwatchColor = 0xFF000000u | (TColor32(c.rgb()) & 0xFFFFFF);
  Panel3->setStyleSheet(QStringLiteral("QToolButton { background-color: %1; border: 1px solid gray; }")
                            .arg(c.name()));
}

// ---- covers ------------------------------------------------------------------------------

bool PanelOptions::IncludeCovers() const { return CheckBox1->isChecked(); }

// Remembers the settings store for SpeedButton2Click and reloads each slot's remembered default
// picture. A path that is empty, missing or unreadable is cleared in the store and leaves the slot
// empty. Placement and colour come from the store in every case, and the preview is refreshed at
// the end.
void PanelOptions::LoadCoverSlots(TAlbumConfig& config) {
  FConfig = &config;
  const TPictureAlign aligns[5] = {config.DefBackgroundAlign, config.DefFrontCoverAlign,
                                   config.DefBackCoverAlign, config.DefLeftPageAlign,
                                   config.DefRightPageAlign};
  const TColor32 colours[5] = {config.DefBackgroundColor, config.DefFrontCoverColor,
                               config.DefBackCoverColor, config.DefLeftPageColor,
                               config.DefRightPageColor};
  for (int i = 0; i < 5; ++i) {
    TCoverSlot& slot = CoverSlots[size_t(i)];
    QString& remembered = *SlotDefault(config, i);
    bool loaded = false;
    if (!remembered.isEmpty() && QFile::exists(remembered)) {
      try {
        TBitmap32 picture;
        LoadPictureFile(picture, remembered);
        slot.Picture = std::move(picture);
        loaded = true;
      } catch (const std::exception&) {
        // An unreadable default leaves the slot empty, like a missing one.
      }
    }
    if (!loaded) {
      // Clearing the remembered path writes back into the settings store, so a missing file is
      // forgotten instead of tried again.
      remembered.clear();
      slot.Picture.SetSize(0, 0);
    }
    slot.Align = aligns[i];
    slot.Color = colours[i];
  }
  TabControl1Change();
}

// CopyFromAlbum calls this directly after setting the box with signals blocked. Turning covers off
// clears the preview and greys the swatch; either way, listeners hear CoversChanged.
void PanelOptions::CheckBox1Click() {
  const bool on = CheckBox1->isChecked();
  SetCoverControlsEnabled(on);
  TabControl1Change();
  if (!on) ShowSwatch(0, false);
  emit CoversChanged();
}

// With covers off, the preview is only cleared. Otherwise the list and swatch show the chosen
// slot, and ComboBox1Change renders it and writes the list's placement back, so a slot alignment
// that is not in the list becomes Tile.
void PanelOptions::TabControl1Change() {
  if (!CheckBox1->isChecked()) {
    PreviewPicture.SetSize(0, 0);
    Preview->clear();
    return;
  }
  // currentIndex is -1 when the bar has no selection; max keeps the slot index at 0 or above.
  const TCoverSlot& slot = CoverSlots[size_t(std::max(0, TabControl1->currentIndex()))];
  ComboBox1->setCurrentIndex(AlignToListIndex(slot.Align));
  ShowSwatch(slot.Color, true);
  ComboBox1Change();
}

void PanelOptions::ComboBox1Change() {
  TCoverSlot& slot = CoverSlots[size_t(std::max(0, TabControl1->currentIndex()))];
  // The list index is clamped to 0 through 3 so kListAligns is never read outside its four
  // entries.
  slot.Align = kListAligns[std::clamp(ComboBox1->currentIndex(), 0, 3)];
  // The preview bitmap is resized to the label, the slot picture is placed on it with its
  // alignment and colour, and the result is converted to RGB32 so no alpha shows.
  PreviewPicture.SetSize(Preview->width(), Preview->height());
  PlacePicture(PreviewPicture, slot.Picture, slot.Align, slot.Color);
  Preview->setPixmap(QPixmap::fromImage(
      PreviewPicture.ToQImageShared().convertToFormat(QImage::Format_RGB32)));
  emit CoversChanged();
}

// The chooser opens on the swatch colour, and a cancelled chooser changes nothing. The result is
// forced opaque, so 0x00336699 is stored as 0xFF336699.
void PanelOptions::Panel3Click() {
  const std::optional<TColor32> chosen = Chooser().ChooseColor(FSwatchColor, this);
  if (!chosen) return;
  TCoverSlot& slot = CoverSlots[size_t(std::max(0, TabControl1->currentIndex()))];
  slot.Color = *chosen | 0xFF000000u;
  ShowSwatch(slot.Color, true);
  ComboBox1Change();
}

// Only a Yes answer clears the picture; the message names the tab, as in "clear Front Cover
// image". The slot's remembered default path in the settings store is left as it is.
void PanelOptions::SpeedButton1Click() {
  const int tab = std::max(0, TabControl1->currentIndex());
  const QString text = QStringLiteral("You're about to clear ") + TabControl1->tabText(tab) +
                       QStringLiteral(" image. Are you sure?");
  if (Prompts().AskYesNoCancel(text, TPromptKind::Warning, this) != TPromptAnswer::Yes) return;
  CoverSlots[size_t(tab)].Picture.SetSize(0, 0);
  TabControl1Change();
}

// A file that loads as an empty picture, or throws, shows an error and leaves the slot unchanged.
// On success the path is remembered as the slot's default, in FConfig or else in the global
// AlbumConfig() when LoadCoverSlots has not run.
void PanelOptions::SpeedButton2Click() {
  TFileDialogOptions options;
  options.Filter = FilterFromPipes(PictureFilterString());
  const QString path = Chooser().OpenFile(options, this);
  if (path.isEmpty()) return;
  const int tab = std::max(0, TabControl1->currentIndex());
  try {
    TBitmap32 picture;
    LoadPictureFile(picture, path);
    if (picture.Empty()) {
      Prompts().ShowError(QStringLiteral("Unable to read a picture from \"%1\".").arg(path), this);
      return;
    }
    CoverSlots[size_t(tab)].Picture = std::move(picture);
  } catch (const std::exception& e) {
    Prompts().ShowError(QString::fromUtf8(e.what()), this);
    return;
  }
  TAlbumConfig* config = FConfig ? FConfig : AlbumConfig();
  if (config) *SlotDefault(*config, tab) = path;
  TabControl1Change();
}

// ---- options -----------------------------------------------------------------------------

void PanelOptions::SetPageLayoutEntry(TPageLayout layout) {
  // The layout is clamped to the six list entries. Setting the index in code does not fire
  // activated, so no question is asked.
  ComboBox3->setCurrentIndex(std::clamp(int(layout), 0, 5));
  FLayoutIndex = ComboBox3->currentIndex();
}

// With no selection (-1), this reports 0.
TPageLayout PanelOptions::PageLayoutEntry() const {
  return TPageLayout(std::max(0, ComboBox3->currentIndex()));
}

// Asks only when moving from the Custom layout to an automatic one while the tree has at least 3
// nodes. For example, with Custom in force, choosing entry 2 with 5 nodes asks, and any answer but
// Yes puts the list back to Custom and emits nothing. Without the TreeNodeCount callback the node
// count is 0, so no question is asked.
void PanelOptions::ComboBox3Change() {
  const int index = ComboBox3->currentIndex();
  const TPageLayout inForce =
      CurrentPageLayout ? CurrentPageLayout() : TPageLayout(FLayoutIndex);
  const int nodes = TreeNodeCount ? TreeNodeCount() : 0;
  if (index != 0 && inForce == TPageLayout::Custom && nodes >= 3) {
    const QString question = QStringLiteral(
        "You're about to switch from manual to auto layout.\n"
        "This feature will not allow you use text layers and will reset your\n"
        "current formatting. Do you wish to continue?");
    if (Prompts().AskYesNoCancel(question, TPromptKind::Warning, this) != TPromptAnswer::Yes) {
      SetPageLayoutEntry(TPageLayout::Custom);
      return;
    }
  }
  FLayoutIndex = index;
  emit PageLayoutChosen(TPageLayout(index));
}

// Every resampling radio button leads here, so the size fields follow whichever button is checked.
void PanelOptions::RadioButton1Click() { SetResizeFieldsEnabled(); }

// ---- sound -------------------------------------------------------------------------------

void PanelOptions::CheckBox2Click() { SetSoundControlsEnabled(CheckBox2->isChecked()); }

// FPlayTag 101 marks playing for the watch timer, the destructor, StopPlaying and SetSoundFile.
// The button rectangle is mapped to global coordinates for ConfinePointer.
void PanelOptions::SetPlayState(bool playing) {
  FPlayTag = playing ? 101 : 0;
  SpeedButton3->setIcon(playing ? GlyphPause : GlyphPlay);
  SpeedButton3->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
  // While the sound plays the pointer stays on the button, so the next click stops it.
  if (playing)
    ConfinePointer(QRect(SpeedButton3->mapToGlobal(QPoint(0, 0)), SpeedButton3->size()));
  else
    ReleasePointer();
  // The timer is null while BuildSoundTab runs, before the constructor creates it.
  if (FPlayWatch) {
    if (playing) FPlayWatch->start();
    else FPlayWatch->stop();
  }
}

// Setting the same path does nothing. The player is initialised once, on the first non-empty path;
// any playing sound is stopped before the new file is opened, which does not start playback. An
// empty path stops and closes the player only if it was ever started.
void PanelOptions::SetSoundFile(const QString& path) {
  if (path == FSoundFile) return;
  FSoundFile = path;
  if (!path.isEmpty()) {
    if (!FPlayerStarted) {
      FPlayer->init();
      FPlayerStarted = true;
    }
    if (FPlayTag == 101) {
      FPlayer->Stop();
      SetPlayState(false);
    }
    FPlayer->Open(path);
  } else if (FPlayerStarted) {
    FPlayer->Stop();
    FPlayer->Close();
    SetPlayState(false);
  }
}

// Does nothing unless sound is marked playing, and stops the player only if it was started.
void PanelOptions::StopPlaying() {
  if (FPlayTag != 101) return;
  if (FPlayerStarted) FPlayer->Stop();
  SetPlayState(false);
}

// Needs a started player and a sound file. A click while playing stops the sound; otherwise
// playback resumes at the current position. With a length of 180000 and a position of 180000 it
// starts from 0; a length of 0 or less keeps the current position.
void PanelOptions::SpeedButton3Click() {
  if (!FPlayerStarted || FSoundFile.isEmpty()) return;
  if (FPlayer->GetPlayerMode() == TMp3Player::kModePlaying) {
    FPlayer->Stop();
    SetPlayState(false);
    return;
  }
  // A sound played to its end starts again from the beginning.
  int64_t from = FPlayer->GetCurrentPos();
  if (FPlayer->GetLength() > 0 && from >= FPlayer->GetLength()) from = 0;
  FPlayer->Play(from);
  SetPlayState(true);
}

// Clearing the sound stops and closes the player through SetSoundFile.
void PanelOptions::SpeedButton4Click() {
  Edit1->clear();
  SetSoundFile(QString());
}

// The dialog starts on the current sound file and shows MP3 files only; a cancelled dialog changes
// nothing.
void PanelOptions::SpeedButton5Click() {
  TFileDialogOptions options;
  options.FileName = FSoundFile;
  options.DefaultExt = QStringLiteral("mp3");
  options.Filter = FilterFromPipes(QStringLiteral("MP3 Files (*.mp3)|*.mp3"));
  const QString path = Chooser().OpenFile(options, this);
  if (path.isEmpty()) return;
  SetSoundFile(path);
  Edit1->setText(path);
}

// ---- password ----------------------------------------------------------------------------

void PanelOptions::CheckBox3Click() { SetPasswordControlsEnabled(CheckBox3->isChecked()); }

// Both fields follow the same mask setting, so the verify field never shows text while the first
// field hides it.
void PanelOptions::CheckBox5Click() {
  const auto mode = CheckBox5->isChecked() ? QLineEdit::Password : QLineEdit::Normal;
  LabeledEdit5->setEchoMode(mode);
  LabeledEdit6->setEchoMode(mode);
}

// The two texts must match exactly, case included.
bool PanelOptions::PasswordsDiffer() const { return LabeledEdit5->text() != LabeledEdit6->text(); }

// Decides whether the Password tab may be left. An unprotected album always may. The mismatch
// check runs first, so "a" against an empty verify field reports a mismatch, and only two equal
// empty fields get the length message.
bool PanelOptions::PageControl1Changing() {
  if (!CheckBox3->isChecked()) return true;
  if (PasswordsDiffer()) {
    Prompts().ShowError(QStringLiteral("The password you supplied for the album doesn't match.\n"
                                       "Please correct it first."),
                        this);
    return false;
  }
  if (LabeledEdit5->text().isEmpty()) {
    Prompts().ShowError(QStringLiteral("The password must have at least one character.\n"
                                       "Please correct it first."),
                        this);
    return false;
  }
  return true;
}

// The switch has already happened when this runs, so refusing means setting the tab back. That
// change fires currentChanged again, and FRevertingTab makes that call return early. FLastTab
// stays at the Password tab while it is refused.
void PanelOptions::CurrentTabChanged(int index) {
  if (FRevertingTab) return;
  if (FLastTab == tabPassword && index != tabPassword && !PageControl1Changing()) {
    FRevertingTab = true;
    PageControl1->setCurrentIndex(tabPassword);
    FRevertingTab = false;
    return;
  }
  // Leaving the Sound tab stops any playing sound.
  if (FLastTab == tabSound && index != tabSound) StopPlaying();
  FLastTab = index;
}

// Going to Covers with FRevertingTab set skips the password check that CurrentTabChanged would
// run.
void PanelOptions::ShowFirstTab() {
  // Opening an album replaces the passwords: the checks of the old ones do not apply.
  FRevertingTab = true;
  PageControl1->setCurrentIndex(tabCovers);
  FRevertingTab = false;
  if (FLastTab == tabSound) StopPlaying();
  FLastTab = tabCovers;
}

// ---- the album model ---------------------------------------------------------------------

void PanelOptions::CopyToAlbum(TAlbumStream& album, TPageLayout layout) const {
  album.IncludeCovers = CheckBox1->isChecked();
  if (album.IncludeCovers) {
    struct TTarget {
      TBitmap32* Picture;
      TPictureAlign* Align;
      TColor32* Color;
    };
    const TTarget targets[5] = {
        {&album.BackgroundPicture, &album.BackgroundAlign, &album.BackgroundColor},
        {&album.FrontCoverPicture, &album.FrontCoverAlign, &album.FrontCoverColor},
        {&album.BackCoverPicture, &album.BackCoverAlign, &album.BackCoverColor},
        {&album.LeftPagePicture, &album.LeftPageAlign, &album.LeftPageColor},
        {&album.RightPagePicture, &album.RightPageAlign, &album.RightPageColor}};
    for (int i = 0; i < 5; ++i) {
      const TCoverSlot& slot = CoverSlots[size_t(i)];
      *targets[i].Picture = slot.Picture;
      *targets[i].Align = slot.Align;
      *targets[i].Color = slot.Color;
    }
  }
  album.PageLayout = layout;
  album.JpegQuality = EditCompression->value();
  if (RadioButton1->isChecked()) {
    album.ResizeMode = TResizeMode::rmKeep;
  } else if (RadioButton2->isChecked()) {
    album.ResizeMode = TResizeMode::rmLimit;
    album.MaxWidth = EditWidth->value();
    album.MaxHeight = EditHeight->value();
  } else {
    album.ResizeMode = TResizeMode::rmPlacement;
  }
  album.IncludeSound = CheckBox2->isChecked();
  if (album.IncludeSound) {
    album.SoundFile = Edit1->text();
    album.SoundLoop = CheckBox4->isChecked();
  }
  album.Title = LabeledEdit1->text();
  album.Author = LabeledEdit2->text();
  album.Copyright = LabeledEdit3->text();
  album.Comment = Memo1->toPlainText();
  album.Protected = CheckBox3->isChecked();
  if (album.Protected) album.Password = LabeledEdit5->text();
  album.Encryption = CheckBox6->isChecked() ? TZipEncryption::Classic : TZipEncryption::Aes256;
}

// Each include checkbox is set with its signals blocked and its handler is then called directly,
// so every step runs in a known order. All five cover slots are filled even when covers are off.
void PanelOptions::CopyFromAlbum(const TAlbumStream& album) {
  // 1. Covers.
  {
    const QSignalBlocker block(CheckBox1);
    CheckBox1->setChecked(album.IncludeCovers);
  }
  const TBitmap32* pictures[5] = {&album.BackgroundPicture, &album.FrontCoverPicture,
                                  &album.BackCoverPicture, &album.LeftPagePicture,
                                  &album.RightPagePicture};
  const TPictureAlign aligns[5] = {album.BackgroundAlign, album.FrontCoverAlign,
                                   album.BackCoverAlign, album.LeftPageAlign,
                                   album.RightPageAlign};
  const TColor32 colours[5] = {album.BackgroundColor, album.FrontCoverColor,
                               album.BackCoverColor, album.LeftPageColor, album.RightPageColor};
  for (int i = 0; i < 5; ++i) {
    CoverSlots[size_t(i)].Picture = *pictures[i];
    CoverSlots[size_t(i)].Align = aligns[i];
    CoverSlots[size_t(i)].Color = colours[i];
  }
  // This also emits CoversChanged.
  CheckBox1Click();
  // 2. Layout list, without the question.
  SetPageLayoutEntry(album.PageLayout);
  // 3. Compression and resampling.
  EditCompression->setValue(album.JpegQuality);
  // Checking a button also fires RadioButton1Click; the explicit call after the switch covers a
  // button that was already checked. A mode outside the three leaves the buttons as they were.
  switch (album.ResizeMode) {
    case TResizeMode::rmKeep: RadioButton1->setChecked(true); break;
    case TResizeMode::rmLimit:
      RadioButton2->setChecked(true);
      EditWidth->setValue(album.MaxWidth);
      EditHeight->setValue(album.MaxHeight);
      break;
    case TResizeMode::rmPlacement: RadioButton3->setChecked(true); break;
  }
  SetResizeFieldsEnabled();
  // 4. Sound.
  {
    const QSignalBlocker block(CheckBox2);
    CheckBox2->setChecked(album.IncludeSound);
  }
  SetSoundControlsEnabled(album.IncludeSound);
  if (album.IncludeSound) {
    // SetSoundFile may open the file in the player, and the field then shows the stored path.
    SetSoundFile(album.SoundFile);
    Edit1->setText(FSoundFile);
    CheckBox4->setChecked(album.SoundLoop);
  } else {
    SetSoundFile(QString());
    Edit1->clear();
    CheckBox4->setChecked(false);
  }
  // 5. Comments.
  LabeledEdit1->setText(album.Title);
  LabeledEdit2->setText(album.Author);
  LabeledEdit3->setText(album.Copyright);
  Memo1->setPlainText(album.Comment);
  // 6. Password.
  {
    const QSignalBlocker block(CheckBox3);
    CheckBox3->setChecked(album.Protected);
  }
  SetPasswordControlsEnabled(album.Protected);
  // The echo modes are set directly because the checkbox's toggled signal fires only if its state
  // actually changes.
  CheckBox5->setChecked(true);
  LabeledEdit5->setEchoMode(QLineEdit::Password);
  LabeledEdit6->setEchoMode(QLineEdit::Password);
  LabeledEdit5->setText(album.Protected ? album.Password : QString());
  LabeledEdit6->setText(album.Protected ? album.Password : QString());
  // Classic encryption counts only for a protected album, and that case arms the upgrade question.
  const bool classic = album.Protected && album.Encryption == TZipEncryption::Classic;
  CheckBox6->setChecked(classic);
  FAskUpgrade = classic;
}

// Returns true without asking unless the loaded album used classic encryption and is still
// protected. Yes switches to AES-256, No keeps classic, and either answer ends the question.
// Cancel returns false and keeps it armed, so the next save asks again.
bool PanelOptions::ConfirmEncryptionUpgrade() {
  if (!FAskUpgrade || !CheckBox3->isChecked()) return true;
  const TPromptAnswer answer = Prompts().AskYesNoCancel(
      QStringLiteral("This album is protected with the older ZIP encryption, which can be "
                     "broken without the password.\nSave it with AES-256 encryption? Viewers "
                     "older than this version cannot open it then."),
      TPromptKind::Warning, this);
  if (answer == TPromptAnswer::Cancel) return false;
  CheckBox6->setChecked(answer == TPromptAnswer::No);
  FAskUpgrade = false;
  return true;
}

// Only the layout, the sound and the encryption choice are reset; the covers, comments and
// password fields keep their values.
void PanelOptions::ResetForNewAlbum() {
  SetPageLayoutEntry(TPageLayout::Custom);
  SetSoundFile(QString());
  // A new album is written with AES-256 unless asked otherwise for it.
  CheckBox6->setChecked(false);
  FAskUpgrade = false;
}

}  // namespace vel
