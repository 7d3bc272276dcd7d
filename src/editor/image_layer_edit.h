#pragma once
// TImageLayerEdit: the floating tool window for the selected picture layer: its comment,
// proportional sizing, lock, colour keying, angle and opacity, and a button that gives the
// layer its picture's own size.
#include <functional>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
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

  // The main window's SetModified(true) and its Save button.
  std::function<void()> OnModified;

  QPlainTextEdit* Memo1;  // comment
  QCheckBox* CheckBox1;   // Proportional
  QCheckBox* CheckBox3;   // Lock Anchor
  QToolButton* SpeedButton1;  // Reset to Actual Size
  TColorSwatch* Panel1;   // transparent colour
  QCheckBox* CheckBox2;   // Transparent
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
  bool Change(const char* caption, int kind, const QString& redo, const QString& undo,
              const std::function<void()>& apply);
  void EnableAngle(bool enabled);

  TCommentedImageLayer* layer_ = nullptr;
  bool loading_ = false;
};

}  // namespace vel
