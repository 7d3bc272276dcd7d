#include "editor/image_layer_edit.h"

#include <QKeyEvent>
#include <QStyle>

#include "editor/page_editor.h"
#include "editor/undo_redo.h"
#include "services/prompt_service.h"

namespace vel {

namespace {

QFrame* Bevel(QWidget* parent, int y) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(2, y, 210, 2);
  return line;
}

}  // namespace

TImageLayerEdit::TImageLayerEdit(QWidget* parent) : TLayerToolWindow(parent) {
  MakeLayerToolWindow(*this, QStringLiteral("Image Layer"), 214, 384);

  (new QLabel(QStringLiteral("Comment"), this))->move(6, 4);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setGeometry(6, 20, 203, 187);
  Memo1->installEventFilter(this);
  CheckBox1 = new QCheckBox(QStringLiteral("Proportional"), this);
  CheckBox1->move(6, 212);
  CheckBox1->setChecked(true);
  CheckBox3 = new QCheckBox(QStringLiteral("Lock Anchor"), this);
  CheckBox3->move(110, 212);
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  SpeedButton1->setToolTip(QStringLiteral("Reset to Actual Size"));
  SpeedButton1->setGeometry(186, 232, 23, 22);
  Bevel(this, 260);
  (new QLabel(QStringLiteral("Transparent Color"), this))->move(6, 272);
  Panel1 = new TColorSwatch(this);
  Panel1->move(110, 268);
  CheckBox2 = new QCheckBox(QStringLiteral("Transparent"), this);
  CheckBox2->move(140, 272);
  Bevel(this, 298);
  Label5 = new QLabel(QStringLiteral("Angle"), this);
  Label5->move(2, 304);
  AngleControls.Create(this, -360, 360, 0, {2, 321}, 142, {152, 312}, -360, 360, 1);
  (new QLabel(QStringLiteral("Opacity"), this))->move(2, 338);
  OpacityControls.Create(this, 0, 255, 255, {2, 355}, 142, {152, 346}, 0, 255, 1);

  connect(Memo1, &QPlainTextEdit::textChanged, this, &TImageLayerEdit::Memo1Change);
  connect(CheckBox1, &QCheckBox::clicked, this, &TImageLayerEdit::CheckBox1Click);
  connect(CheckBox2, &QCheckBox::clicked, this, &TImageLayerEdit::CheckBox2Click);
  connect(CheckBox3, &QCheckBox::clicked, this, &TImageLayerEdit::CheckBox3Click);
  connect(Panel1, &TColorSwatch::clicked, this, &TImageLayerEdit::Panel1Click);
  connect(SpeedButton1, &QToolButton::clicked, this, &TImageLayerEdit::SpeedButton1Click);
  for (auto [pair, kind] : {std::pair{&AngleControls, int(hkAngle)}, {&OpacityControls, int(hkOpacity)}}) {
    TSliderSpin* p = pair;
    const int k = kind;
    connect(p->Slider, &QSlider::valueChanged, this, [this, p, k](int v) { PairChange(*p, v, k); });
    connect(p->Spin, &QSpinBox::valueChanged, this, [this, p, k](int v) { PairChange(*p, v, k); });
  }
}

bool TImageLayerEdit::eventFilter(QObject* watched, QEvent* event) {
  // The comment is one paragraph: Enter inserts no line break.
  if (watched == Memo1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return TLayerToolWindow::eventFilter(watched, event);
}

void TImageLayerEdit::EnableAngle(bool enabled) {
  Label5->setEnabled(enabled);
  AngleControls.Slider->setEnabled(enabled);
  AngleControls.Spin->setEnabled(enabled);
}

void TImageLayerEdit::BindLayer(TCommentedImageLayer* layer) {
  if (layer_ && layer_ != layer) {
    try {
      layer_->SetSelected(false);
    } catch (...) {
    }
  }
  if (!layer) {
    layer_ = nullptr;
    if (isVisible()) HideKeepingFocus();
    return;
  }
  layer_ = layer;
  loading_ = true;
  layer->SetSelected(true);
  CheckBox1->setChecked(layer->Proportional());
  CheckBox2->setChecked(layer->Transparent());
  CheckBox3->setChecked(layer->LockAnchor());
  Panel1->SetColor(layer->TransparentColor());
  AngleControls.SetValue(layer->Angle());
  OpacityControls.SetValue(layer->Opacity());
  EnableAngle(!layer->LockAnchor());
  Memo1->setPlainText(layer->Comment);
  loading_ = false;
  if (!isVisible()) ShowWithoutFocus();
}

void TImageLayerEdit::ReloadFromLayer() {
  TCommentedImageLayer* layer = layer_;
  layer_ = nullptr;
  BindLayer(layer);
}

bool TImageLayerEdit::Change(const char* caption, int kind, const QString& redo,
                             const QString& undo, const std::function<void()>& apply) {
  return RecordThenApply(loading_, layer_, caption, kind, redo, undo, apply);
}

void TImageLayerEdit::Memo1Change() {
  const QString text = Memo1->toPlainText();
  // The comment's step marks the album modified through the history.
  Change("Comment", hkComment, EncodeLayerText(text),
         EncodeLayerText(layer_ ? layer_->Comment : QString()), [&] { layer_->Comment = text; });
}

void TImageLayerEdit::CheckBox1Click() {
  const bool v = CheckBox1->isChecked();
  if (Change("Proportional", hkProportional, BoolToText(v),
             BoolToText(layer_ && layer_->Proportional()), [&] { layer_->SetProportional(v); }) &&
      OnModified)
    OnModified();
}

void TImageLayerEdit::CheckBox2Click() {
  const bool v = CheckBox2->isChecked();
  if (Change("Transparent", hkPictureTransparent, BoolToText(v),
             BoolToText(layer_ && layer_->Transparent()), [&] { layer_->SetTransparent(v); }) &&
      OnModified)
    OnModified();
}

void TImageLayerEdit::CheckBox3Click() {
  const bool v = CheckBox3->isChecked();
  if (ChangeLockAnchor(loading_, layer_, v)) {
    EnableAngle(!v);
    if (OnModified) OnModified();
  }
}

void TImageLayerEdit::Panel1Click() {
  if (loading_ || !layer_) return;
  const auto chosen = Chooser().ChooseColor(Panel1->Color(), this);
  if (!chosen) return;
  const TColor32 c = *chosen | 0xFF000000u;
  Panel1->SetColor(c);
  if (Change("Transparent Color", hkTransparentColor, QString::number(c),
             QString::number(layer_->TransparentColor()), [&] { layer_->SetTransparentColor(c); }) &&
      OnModified)
    OnModified();
}

void TImageLayerEdit::SpeedButton1Click() {
  if (!layer_ || layer_->PictureEmpty()) return;
  // An undo step like any resize: a fitted photo grows to its own size at one click.
  const TPoint actual{std::max(layer_->PictureWidth(), 10), std::max(layer_->PictureHeight(), 10)};
  if (Change("Layer Resize", hkSize, IntPointToText(actual),
             IntPointToText(TPoint{layer_->Width(), layer_->Height()}),
             [&] { layer_->ResetSize(); }) &&
      OnModified)
    OnModified();
}

void TImageLayerEdit::PairChange(TSliderSpin& pair, int value, int kind) {
  if (loading_ || !layer_) return;
  if (!ChangeAngleOrOpacity(loading_, layer_, kind, value)) return;
  loading_ = true;
  pair.SetValue(value);
  loading_ = false;
  if (OnModified) OnModified();
}

}  // namespace vel
