#include "editor/layer_edit_common.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include "editor/page_editor.h"

namespace vel {

TUndoRedo* HistoryOf(const TRotatedLayer* layer) {
  if (!layer) return nullptr;
  auto* canvas = qobject_cast<TPageEditor*>(layer->OwnerView());
  return canvas ? &canvas->History() : nullptr;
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
  widget.setFixedSize(clientWidth, clientHeight);
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int screenWidth = screen ? screen->geometry().width() : 1024;
  widget.move(screenWidth - widget.frameGeometry().width() - 5, 100);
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
