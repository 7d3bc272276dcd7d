#include "editor/layer_edit_common.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>

#include "editor/page_editor.h"
#include "editor/undo_redo.h"
#include "layers/rotated_layer.h"

namespace vel {

TUndoRedo* HistoryOf(const TRotatedLayer* layer) {
  if (!layer) return nullptr;
  auto* canvas = qobject_cast<TPageEditor*>(layer->OwnerView());
  return canvas ? &canvas->History() : nullptr;
}

bool RecordThenApply(bool loading, TRotatedLayer* layer, const char* caption, int kind,
                     const QString& redo, const QString& undo, const std::function<void()>& apply) {
  if (loading || !layer || redo == undo) return false;
  if (TUndoRedo* history = HistoryOf(layer))
    history->Record(QString::fromLatin1(caption), kind, redo, undo, layer);
  apply();
  return true;
}

bool ChangeAngleOrOpacity(bool loading, TRotatedLayer* layer, int kind, int value) {
  if (!layer) return false;
  if (kind == hkAngle)
    return RecordThenApply(loading, layer, "Angle", kind, QString::number(value),
                           QString::number(layer->Angle()), [&] { layer->SetAngle(value); });
  if (kind == hkOpacity)
    return RecordThenApply(loading, layer, "Opacity", kind, QString::number(value),
                           QString::number(layer->Opacity()), [&] { layer->SetOpacity(value); });
  return false;
}

bool ChangeLockAnchor(bool loading, TRotatedLayer* layer, bool locked) {
  return RecordThenApply(loading, layer, "Lock Anchor", hkLock, BoolToText(locked),
                         BoolToText(layer && layer->LockAnchor()),
                         [&] { layer->SetLockAnchor(locked); });
}

TColorSwatch::TColorSwatch(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::Box);
  setFixedSize(24, 24);
  setAutoFillBackground(true);
  setCursor(Qt::PointingHandCursor);
  SetColor(color_);
}

void TColorSwatch::SetColor(TColor32 color) {
  color_ = color;
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor::fromRgb(color | 0xFF000000u));
  setPalette(p);
}

void TColorSwatch::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
}

void MakeLayerToolWindow(QWidget& widget, const QString& caption, int clientWidth,
                         int clientHeight) {
  widget.setWindowTitle(caption);
  widget.setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                        Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Binding shows the window while the user works in the tree or on the canvas: the keys
  // stay there.
  widget.setAttribute(Qt::WA_ShowWithoutActivating);
  widget.setFixedSize(clientWidth, clientHeight);
  const QScreen* screen = QApplication::primaryScreen();
  const int screenWidth = screen ? screen->geometry().width() : 1024;
  widget.move(screenWidth - widget.frameGeometry().width() - 5, 100);
}

TLayerToolWindow::TLayerToolWindow(QWidget* parent) : QWidget(parent) {
  // Modal windows are opened by any part of the program (the prompt service, file and
  // colour choosers, the editor's own dialogs): they are seen where they are shown.
  qApp->installEventFilter(this);
}

bool TLayerToolWindow::ModalWindowUnder(const QWidget* gone) const {
  const QRect mine = frameGeometry();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == this || w == gone || !w->isVisible() || !w->isModal()) continue;
    // A colour dialog opened from this one stands over it anyway.
    bool own = false;
    for (const QWidget* p = w->parentWidget(); p && !own; p = p->parentWidget()) own = p == this;
    if (own) continue;
    // A native dialog is drawn elsewhere than its widget: assume it lies under this one.
    if (w->testAttribute(Qt::WA_DontShowOnScreen) || w->frameGeometry().intersects(mine))
      return true;
  }
  return false;
}

void TLayerToolWindow::KeepClearOfModalWindows(const QWidget* gone) {
  const bool under = ModalWindowUnder(gone);
  if (under && isVisible()) {
    steppedAside_ = true;
    hide();
  } else if (!under && steppedAside_) {
    steppedAside_ = false;
    ShowWithoutFocus();
    // The keys go back to the window under the closing one, not to this one.
    if (previousActive_ == gone && parentWidget()) previousActive_ = parentWidget()->window();
  }
}

bool TLayerToolWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Hide:
      if (watched != this && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow() && w->isModal())
          KeepClearOfModalWindows(event->type() == QEvent::Hide ? w : nullptr);
      }
      break;
    case QEvent::WindowActivate:
      // A modal window that went without a hide event (freed while shown).
      if (steppedAside_ && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
        KeepClearOfModalWindows();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void TLayerToolWindow::ShowWithoutFocus() {
  if (ModalWindowUnder()) {
    steppedAside_ = true;
    return;
  }
  QWidget* active = QApplication::activeWindow();
  previousActive_ = active != this ? active : nullptr;
  shown_.start();
  show();
}

void TLayerToolWindow::HideKeepingFocus() {
  steppedAside_ = false;
  const bool wasActive = isActiveWindow();
  hide();
  if (wasActive && parentWidget()) parentWidget()->window()->activateWindow();
}

void TLayerToolWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || !isActiveWindow()) return;
  // Only the activation that came with the show, never one the user made later.
  if (previousActive_ && shown_.isValid() && shown_.elapsed() < 500 && previousActive_->isVisible())
    previousActive_->activateWindow();
  previousActive_ = nullptr;
}

void TSliderSpin::Create(QWidget* parent, int min, int max, int value, QPoint sliderAt,
                         int sliderWidth, QPoint spinAt, int spinMin, int spinMax,
                         int spinStep) {
  Slider = new QSlider(Qt::Horizontal, parent);
  Slider->setRange(min, max);
  Slider->setValue(value);
  Slider->setGeometry(sliderAt.x(), sliderAt.y(), sliderWidth, 10);
  Spin = new QSpinBox(parent);
  Spin->setRange(spinMin, spinMax);
  Spin->setSingleStep(spinStep);
  Spin->setValue(value);
  Spin->setGeometry(spinAt.x(), spinAt.y(), 57, 21);
  // A spin edit changes on every valid keystroke only; text that is not a number is never
  // a value, so it records and applies nothing.
  Spin->setKeyboardTracking(true);
}

void TSliderSpin::SetValue(int v) {
  Slider->setValue(v);
  Spin->setValue(v);
}

}  // namespace vel
