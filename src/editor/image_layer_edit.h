#pragma once
// TImageLayerEdit: the floating tool window for the selected picture layer: its comment,
// proportional sizing, lock, colour keying, place and size on the page, angle and opacity,
// and a button that gives the layer its picture's own size.
#include <functional>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QWidget>

#include "editor/layer_edit_common.h"

namespace vel {

class TCommentedImageLayer;

class TImageLayerEdit : public TLayerToolWindow {
  Q_OBJECT
 public:
  explicit TImageLayerEdit(QWidget* parent = nullptr);

  void BindLayer(TCommentedImageLayer* layer);
  void ReloadFromLayer();
  TCommentedImageLayer* Layer() const { return layer_; }
  // Shows the bound layer's place, size and angle anew, after it changed elsewhere (moved
  // or resized on the canvas, by a key, by undo or redo).
  void ShowPlacement();

  // The main window's SetModified(true) and its Save button.
  std::function<void()> OnModified;

  QPlainTextEdit* Memo1;  // comment
  QCheckBox* CheckBox1;   // Proportional
  QCheckBox* CheckBox3;   // Lock Anchor
  QToolButton* SpeedButton1;  // Reset to Actual Size
  TColorSwatch* Panel1;   // transparent colour
  QCheckBox* CheckBox2;   // Transparent
  QLabel* TransparentColorLabel;
  // The layer's centre and size in page pixels; each value entered is one history step.
  QSpinBox* EditX;
  QSpinBox* EditY;
  QSpinBox* EditWidth;
  QSpinBox* EditHeight;
  QLabel* Label5;         // "Angle"
  TSliderSpin AngleControls;
  TSliderSpin OpacityControls;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Memo1Change();
  void CheckBox1Click();
  void CheckBox2Click();
  void CheckBox3Click();
  void Panel1Click();
  void SpeedButton1Click();
  void PairChange(TSliderSpin& pair, int value, int kind);
  void PositionChange();
  void SizeChange(bool width);
  bool Change(const char* caption, int kind, const QString& redo, const QString& undo,
              const std::function<void()>& apply);
  // Runs one change of the layer, then shows its placement (a change may move or size it).
  bool Changing(const std::function<bool()>& change);
  void EnablePlacement(bool enabled);
  // Places the controls by their size hints, so that no caption is covered or cut off
  // whatever the font and the screen's scale; returns the client size.
  QSize Arrange();

  QLabel* commentLabel_;
  QLabel* positionLabel_;
  QLabel* sizeLabel_;
  QLabel* opacityLabel_;
  QFrame* bevels_[3];

  TCommentedImageLayer* layer_ = nullptr;
  bool loading_ = false;
  bool changing_ = false;
};

}  // namespace vel
