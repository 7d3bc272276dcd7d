#pragma once
// Parts shared by the two layer dialogs: the slider and spin edit pairs, the colour
// swatches, the tool-window frame, and where a layer's history lives.
#include <functional>

#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>
#include <QWidget>

#include "gfx/types.h"

namespace vel {

class TRotatedLayer;
class TUndoRedo;

// The history of the page that shows layer (its owner view), or null.
TUndoRedo* HistoryOf(const TRotatedLayer* layer);

// One change a layer dialog makes to its bound layer: recorded in the layer's history,
// then applied. Nothing happens while the dialog loads, without a layer, or when the value
// stays as it was (a spin edit re-reading its text on Enter, or text that is not a number).
bool RecordThenApply(bool loading, TRotatedLayer* layer, const char* caption, int kind,
                     const QString& redo, const QString& undo, const std::function<void()>& apply);

// The steps both dialogs share, recorded then applied as RecordThenApply does: the angle or
// the opacity pair (false for any other kind), and the Lock Anchor check box.
bool ChangeAngleOrOpacity(bool loading, TRotatedLayer* layer, int kind, int value);
bool ChangeLockAnchor(bool loading, TRotatedLayer* layer, bool locked);

// A 24 x 24 colour swatch; a click asks the owner to choose a colour.
class TColorSwatch : public QFrame {
  Q_OBJECT
 public:
  explicit TColorSwatch(QWidget* parent = nullptr);
  void SetColor(TColor32 color);
  TColor32 Color() const { return color_; }
 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TColor32 color_ = 0xFF000000;
};

// Makes widget a tool window that stays on top with only the close box, at the right edge
// of the screen, 100 pixels from the top.
void MakeLayerToolWindow(QWidget& widget, const QString& caption, int clientWidth,
                         int clientHeight);

// The frame of both layer dialogs: binding shows and unbinding hides it while the keys
// stay with the window the user works in. Some platforms activate every window that is
// shown; an activation right after such a show is handed back.
// A layer dialog stays on top, so it would hide a question, a file dialog or any other
// modal window that opens under it, buttons included: while such a window overlaps it,
// the dialog steps aside (hidden) and comes back when the window closes.
class TLayerToolWindow : public QWidget {
 public:
  explicit TLayerToolWindow(QWidget* parent = nullptr);
  void ShowWithoutFocus();
  // Hides the dialog, also one that stepped aside for a modal window: it stays hidden.
  void HideKeepingFocus();
  // Hidden only while a modal window is up; shown again when it closes.
  bool SteppedAside() const { return steppedAside_; }

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A visible modal window of another owner that this dialog would overlap (gone: a
  // window that is being hidden).
  bool ModalWindowUnder(const QWidget* gone = nullptr) const;
  void KeepClearOfModalWindows(const QWidget* gone = nullptr);

  QPointer<QWidget> previousActive_;
  QElapsedTimer shown_;
  bool steppedAside_ = false;
};

// A slider (10 pixels high) and a spin edit (57 x 21) that show one value.
struct TSliderSpin {
  QSlider* Slider = nullptr;
  QSpinBox* Spin = nullptr;
  void Create(QWidget* parent, int min, int max, int value, QPoint sliderAt, int sliderWidth,
              QPoint spinAt, int spinMin, int spinMax, int spinStep);
  void SetValue(int v);
};

}  // namespace vel
