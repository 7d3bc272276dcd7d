#pragma once
// PanelOptions: the album options panel of the editor, shown while the album node is
// selected. Five tabs (covers, options, sound, comments, password) hold the settings of
// the album as a whole while it is edited; the window copies them into the album model on
// save and out of it on open. Changing a value here does not mark the album modified.
#include <array>
#include <functional>

#include <QIcon>
#include <QString>
#include <QWidget>

#include "album/album_stream.h"
#include "gfx/bitmap32.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QTabBar;
class QTabWidget;
class QToolButton;

namespace vel {

class TAlbumConfig;
class TMp3Player;

// One cover slot: its picture (empty when none), placement and colour.
struct TCoverSlot {
  TBitmap32 Picture;
  TPictureAlign Align = TPictureAlign::Stretch;
  TColor32 Color = 0xFFFFFFFF;
};

// Slot indices, in the order of the cover tabs.
enum TCoverSlotIndex : int {
  csBackground = 0,
  csFrontCover = 1,
  csBackCover = 2,
  csLeftPage = 3,
  csRightPage = 4,
};

class PanelOptions : public QWidget {
  Q_OBJECT
 public:
  // player: the sound player of the Sound tab (started on first use); null: the
  // program-wide player.
  explicit PanelOptions(QWidget* parent = nullptr, TMp3Player* player = nullptr);
  ~PanelOptions() override;

  std::array<TCoverSlot, 5> CoverSlots;

  // Start-up: each slot's picture from its remembered default picture file when it exists
  // (else the name is forgotten), its placement and colour from the stored defaults.
  void LoadCoverSlots(TAlbumConfig& config);

  // Copies the panel into the album model (before the items); layout is the window's
  // PageLayout.
  void CopyToAlbum(TAlbumStream& album, TPageLayout layout) const;
  // Copies the album model into the panel. The layout list shows the album's layout
  // without asking; the window runs its SetPageLayout itself afterwards.
  void CopyFromAlbum(const TAlbumStream& album);
  // New Album: the layout list back to "Custom ..." and no sound file; everything else
  // stays.
  void ResetForNewAlbum();
  // Shows the first tab ("Covers").
  void ShowFirstTab();

  // The layout list's entry, set without the switch question.
  void SetPageLayoutEntry(TPageLayout layout);
  TPageLayout PageLayoutEntry() const;

  // The sound file the player has open ("" when none).
  QString SoundFile() const { return FSoundFile; }
  void SetSoundFile(const QString& path);
  // The player, once the panel has started it; null before.
  TMp3Player* StartedPlayer() const { return FPlayerStarted ? FPlayer : nullptr; }
  // Stops playback when the play button shows Pause (leaving the Sound tab, closing).
  void StopPlaying();

  // Save refuses differing password fields.
  bool PasswordsDiffer() const;

  // Whether the covers are included; the page canvases draw plain pages when not.
  bool IncludeCovers() const;

  // Queries the window answers for the layout switch: the layout in force and the number
  // of nodes of the album tree.
  std::function<TPageLayout()> CurrentPageLayout;
  std::function<int()> TreeNodeCount;

  // ---- the form's controls ---------------------------------------------------------
  QTabWidget* PageControl1 = nullptr;
  // "Covers"
  QCheckBox* CheckBox1 = nullptr;    // "Include Cover Files to Album"
  QComboBox* ComboBox1 = nullptr;    // placement
  QToolButton* Panel3 = nullptr;     // colour swatch
  QToolButton* SpeedButton1 = nullptr;  // "Clear Picture"
  QToolButton* SpeedButton2 = nullptr;  // "Open Picture"
  QTabBar* TabControl1 = nullptr;
  QFrame* Panel2 = nullptr;          // white 250 x 300 frame
  QLabel* Preview = nullptr;         // the cover preview inside Panel2
  TBitmap32 PreviewPicture;          // what the preview shows
  // "Options"
  QLabel* Label11 = nullptr;
  QComboBox* ComboBox3 = nullptr;    // page layout
  QLabel* Label10 = nullptr;
  QSpinBox* EditCompression = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QRadioButton* RadioButton1 = nullptr;
  QRadioButton* RadioButton2 = nullptr;
  QRadioButton* RadioButton3 = nullptr;
  QSpinBox* EditWidth = nullptr;
  QLabel* Label7 = nullptr;
  QSpinBox* EditHeight = nullptr;
  QLabel* Label8 = nullptr;
  // "Sound"
  QCheckBox* CheckBox2 = nullptr;    // "Include Background Sound to Album"
  QLabel* Label20 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QCheckBox* CheckBox4 = nullptr;    // "Loop"
  QToolButton* SpeedButton3 = nullptr;  // Play / Pause (its tag: 0 or 101)
  QToolButton* SpeedButton4 = nullptr;  // "Clear Sound"
  QToolButton* SpeedButton5 = nullptr;  // "Open Sound"
  // "Comments"
  QLineEdit* LabeledEdit1 = nullptr;  // "Title"
  QLineEdit* LabeledEdit2 = nullptr;  // "Author"
  QLineEdit* LabeledEdit3 = nullptr;  // "Copyright"
  QLabel* Label1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  // "Password"
  QCheckBox* CheckBox3 = nullptr;     // "Password Protected"
  QLineEdit* LabeledEdit5 = nullptr;  // "Password"
  QLineEdit* LabeledEdit6 = nullptr;  // "Verify Password"
  QCheckBox* CheckBox5 = nullptr;     // "Mask Password"
  QCheckBox* CheckBox6 = nullptr;     // "Compatible with older viewers (weak encryption)"

  // The play button's two pictures ("GLYPH_PLAY", "GLYPH_PAUSE"); the window may replace
  // them with its own resources, then calls RefreshPlayButton.
  QIcon GlyphPlay;
  QIcon GlyphPause;
  void RefreshPlayButton() { SetPlayState(FPlayTag == 101); }

  // The play button's tag: 101 while playing.
  int PlayButtonTag() const { return FPlayTag; }

  // ---- event handlers ---------------------------------------------------------------
  void CheckBox1Click();
  void TabControl1Change();
  void ComboBox1Change();
  void Panel3Click();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void ComboBox3Change();
  void RadioButton1Click();
  void CheckBox2Click();
  void SpeedButton3Click();
  void SpeedButton4Click();
  void SpeedButton5Click();
  void CheckBox3Click();
  void CheckBox5Click();
  // Whether the "Password" tab may be left: with "Password Protected" ticked the two fields
  // must be equal and not empty. Shows the error and answers false when not.
  bool PageControl1Changing();
  // Before a save: an album opened with the classic ZIP encryption is offered AES-256 once
  // (Yes, the default, upgrades; No keeps the classic scheme). False when cancelled.
  bool ConfirmEncryptionUpgrade();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // The cover slots or their inclusion changed: page canvases redraw their backgrounds.
  void CoversChanged();
  // The user chose a layout in the list and the switch was confirmed: the window runs
  // SetPageLayout(layout).
  void PageLayoutChosen(vel::TPageLayout layout);

 private:
  void BuildCoversTab();
  void BuildOptionsTab();
  void BuildSoundTab();
  void BuildCommentsTab();
  void BuildPasswordTab();
  void ShowSwatch(TColor32 colour, bool enabled);
  void SetPlayState(bool playing);
  void CurrentTabChanged(int index);
  void SetCoverControlsEnabled(bool on);
  void SetSoundControlsEnabled(bool on);
  void SetPasswordControlsEnabled(bool on);
  void SetResizeFieldsEnabled();

  TAlbumConfig* FConfig = nullptr;
  class QTimer* FPlayWatch = nullptr;
  TMp3Player* FPlayer = nullptr;
  bool FPlayerStarted = false;
  QString FSoundFile;
  // The open album came with the classic encryption and its upgrade was not asked yet.
  bool FAskUpgrade = false;
  int FPlayTag = 0;
  int FLastTab = 0;
  bool FRevertingTab = false;
  int FLayoutIndex = 0;  // the list's entry before the last change
  TColor32 FSwatchColor = 0;
};

}  // namespace vel
