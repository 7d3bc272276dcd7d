#pragma once
// TTextLayerEdit: the floating tool window for the selected text layer. Every change of a
// control is recorded in the page's history, applied to the layer at once, and marks the
// album modified.
#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

#include "editor/layer_edit_common.h"

namespace vel {

class TTextLayer;

class TTextLayerEdit : public TLayerToolWindow {
  Q_OBJECT
 public:
  explicit TTextLayerEdit(QWidget* parent = nullptr);

  // Binds the dialog to layer (shown, the layer selected) or, with null, unbinds it
  // (hidden). The dialog does not own the layer.
  void BindLayer(TTextLayer* layer);
  // Shows the bound layer's current values (after undo or redo changed it).
  void ReloadFromLayer();
  TTextLayer* Layer() const { return layer_; }

  // The main window's SetModified(true) (and its Save button).
  std::function<void()> OnModified;

  QPlainTextEdit* Memo1;
  // Texts of more lines are shown in part and cannot be edited in the text box.
  static constexpr int kMaxEditedLines = 20000;
  QTabWidget* PageControl1;
  QComboBox* ComboBox1;  // font name
  TColorSwatch* Panel1;  // font colour
  TColorSwatch* Panel2;  // background colour
  QToolButton* SpeedButton1;  // bold
  QToolButton* SpeedButton2;  // italic
  QToolButton* SpeedButton3;  // underline
  QComboBox* ComboBox2;  // horizontal alignment
  QComboBox* ComboBox3;  // vertical alignment
  TSliderSpin FontSize;
  TSliderSpin Antialias;
  QCheckBox* CheckBox1;  // Transparent
  QCheckBox* CheckBox2;  // AutoSize
  QCheckBox* CheckBox3;  // Lock Anchor
  QLabel* Label5;        // "Angle"
  TSliderSpin AngleControls;
  TSliderSpin OpacityControls;

 private:
  void Memo1Change();
  void ComboBox1Change();
  void Panel1Click();
  void Panel2Click();
  void StyleClick(int kind, QToolButton* button);
  void ComboBox2Change();
  void ComboBox3Change();
  void CheckBox1Click();
  void CheckBox2Click();
  void CheckBox3Click();
  void PairChange(TSliderSpin& pair, int value, int kind);
  // Records a step, applies it, marks the album modified.
  bool Change(const char* caption, int kind, const QString& redo, const QString& undo,
              const std::function<void()>& apply);
  void EnableAngle(bool enabled);

  TTextLayer* layer_ = nullptr;
  bool loading_ = false;
};

}  // namespace vel
