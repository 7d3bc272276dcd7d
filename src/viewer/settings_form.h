#pragma once
// TSettingsForm: the viewer's settings dialog. Works on a private copy of the settings,
// loaded each time it is shown, stored and applied only on OK.
#include <array>

#include <QDialog>

#include "album/album_stream.h"
#include "gfx/bitmap32.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabBar;
class QTabWidget;
class QToolButton;

namespace vel {

class TAlbumConfig;
class TMainViewer;

class TSettingsForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kSlots = 6;
  static constexpr int kBarSlot = 5;

  struct TSlot {
    QString Path;
    TBitmap32 Picture;
    TPictureAlign Align = TPictureAlign::Stretch;
    TColor32 Color = 0xFFFFFFFF;
  };

  // owner receives the applied settings on OK (may be null in tests of the dialog alone).
  TSettingsForm(TMainViewer* owner, TAlbumConfig& config);
  ~TSettingsForm() override;

  void LoadFromSettings();
  void LoadSlotPictures();
  void TabControl1Change();
  void ComboBox1Change();
  void Panel3Click();
  void SpeedButton1Click();  // clear
  void SpeedButton2Click();  // open
  void BitBtn1Click();       // OK
  void BitBtn2Click();       // Cancel
  void BitBtn3Click();       // Reset to Defaults

  const TSlot& Slot(int i) const { return FSlots[size_t(i)]; }
  // The file a cleared bar picture is written to: "Default/Clear.bmp" in the program
  // folder, or in the user's app-data folder when the program folder is not writable.
  QString ClearBarFile() const;
  // The preview's picture as last drawn.
  const TBitmap32& PreviewPicture() const { return FPreview; }

  QTabWidget* PageControl1;
  QCheckBox* CheckBox1;  // Always Use Default Covers
  QComboBox* ComboBox1;  // placement
  QPushButton* Panel3;   // colour swatch
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton2;
  QTabBar* TabControl1;
  QLabel* PreviewView;
  QGroupBox* GroupBox1;  // Flipping Speed vs Frame Rate
  QLabel* Label1;        // Faster
  QLabel* Label2;        // Slower
  QSlider* TrackBar1;
  QGroupBox* GroupBox2;  // Miscellaneous
  QCheckBox* CheckBox2;  // Play Background Sound
  QCheckBox* CheckBox3;  // Show Album Info at Load
  QCheckBox* CheckBox4;  // Always Check .abm File Association
  QCheckBox* CheckBox5;  // Show Comments (Hint)
  QCheckBox* CheckBox6;  // Show Toolbar Captions
  QGroupBox* GroupBox3;  // Slideshow
  QSpinBox* SpinBox1;    // seconds between turns
  QCheckBox* CheckBox7;  // Start Over at the End
  QCheckBox* FitBookCheckBox;  // Fit book to window
  QComboBox* OnePageComboBox;  // Show one page at a time: Automatic / Always / Never
  QPushButton* BitBtn1;  // OK
  QPushButton* BitBtn2;  // Cancel
  QPushButton* BitBtn3;  // Reset to Defaults

 private:
  void LoadSlotPicture(int slot);
  void PaintSwatch(TColor32 colour);
  void WriteClearBar();

  TMainViewer* FOwner;
  TAlbumConfig& FConfig;
  std::array<TSlot, kSlots> FSlots;
  TBitmap32 FPreview;
  bool FLoading = false;
};

}  // namespace vel
