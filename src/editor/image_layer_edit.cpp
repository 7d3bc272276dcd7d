#include "editor/image_layer_edit.h"

#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QStyle>

#include <initializer_list>
#include <tuple>

#include "editor/page_editor.h"
#include "editor/undo_redo.h"
#include "services/prompt_service.h"

namespace vel {

namespace {

QFrame* Bevel(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QSpinBox* PlacementSpin(QWidget* parent, int min, int max, const QString& tip) {
  auto* spin = new QSpinBox(parent);
  spin->setRange(min, max);
  spin->setToolTip(tip);
  spin->setAccessibleName(tip);
  // A value counts once it is entered (Enter, leaving the field, an arrow step): typing
  // 250 would otherwise move the layer to 2 and 25 first, a history step each.
  spin->setKeyboardTracking(false);
  return spin;
}

// Gives a caption or check box the size its text needs.
void PlaceAt(QWidget* w, int x, int y) {
  w->setGeometry(x, y, w->sizeHint().width(), w->sizeHint().height());
}

}  // namespace

TImageLayerEdit::TImageLayerEdit(QWidget* parent) : TLayerToolWindow(parent) {
  commentLabel_ = new QLabel(QStringLiteral("Comment"), this);
  Memo1 = new QPlainTextEdit(this);
  Memo1->installEventFilter(this);
  CheckBox1 = new QCheckBox(QStringLiteral("Proportional"), this);
  CheckBox1->setChecked(true);
  CheckBox3 = new QCheckBox(QStringLiteral("Lock Anchor"), this);
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  SpeedButton1->setToolTip(QStringLiteral("Reset to Actual Size"));
  bevels_[0] = Bevel(this);
  TransparentColorLabel = new QLabel(QStringLiteral("Transparent Color"), this);
  Panel1 = new TColorSwatch(this);
  CheckBox2 = new QCheckBox(QStringLiteral("Transparent"), this);
  bevels_[1] = Bevel(this);
  positionLabel_ = new QLabel(QStringLiteral("Position"), this);
  EditX = PlacementSpin(this, -99999, 99999, QStringLiteral("X of the centre (page pixels)"));
  EditY = PlacementSpin(this, -99999, 99999, QStringLiteral("Y of the centre (page pixels)"));
  sizeLabel_ = new QLabel(QStringLiteral("Size"), this);
  EditWidth = PlacementSpin(this, 10, 99999, QStringLiteral("Width (page pixels)"));
  EditHeight = PlacementSpin(this, 10, 99999, QStringLiteral("Height (page pixels)"));
  bevels_[2] = Bevel(this);
  Label5 = new QLabel(QStringLiteral("Angle"), this);
  AngleControls.Create(this, -360, 360, 0, {2, 321}, 142, {152, 312}, -360, 360, 1);
  AngleControls.Spin->setToolTip(QStringLiteral("Angle (degrees)"));
  opacityLabel_ = new QLabel(QStringLiteral("Opacity"), this);
  OpacityControls.Create(this, 0, 255, 255, {2, 355}, 142, {152, 346}, 0, 255, 1);
  const QSize client = Arrange();
  MakeLayerToolWindow(*this, QStringLiteral("Image Layer"), client.width(), client.height());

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
  connect(EditX, &QSpinBox::valueChanged, this, &TImageLayerEdit::PositionChange);
  connect(EditY, &QSpinBox::valueChanged, this, &TImageLayerEdit::PositionChange);
  connect(EditWidth, &QSpinBox::valueChanged, this, [this] { SizeChange(true); });
  connect(EditHeight, &QSpinBox::valueChanged, this, [this] { SizeChange(false); });
}

QSize TImageLayerEdit::Arrange() {
  // The form's own measures where the text fits them (client 214 x 384, the angle and
  // opacity block at its foot); a larger font or scale makes the window larger instead of
  // letting one control cover another. The comment box gives up the height of the rows
  // that place and size the layer.
  constexpr int kLeft = 6, kRight = 3, kFormWidth = 214, kFormHeight = 384, kAngleBlock = 86;
  constexpr int kMinMemo = 80;
  const QSize swatch = Panel1->size();
  const QSize spin = EditX->sizeHint().expandedTo(EditWidth->sizeHint());
  const int labelColumn =
      std::max(positionLabel_->sizeHint().width(), sizeLabel_->sizeHint().width());
  const int checkRow = std::max({CheckBox1->sizeHint().height(), CheckBox3->sizeHint().height(), 20});
  const int lockX = std::max(110, kLeft + CheckBox1->sizeHint().width() + 6);
  const int swatchX = kLeft + TransparentColorLabel->sizeHint().width() + 6;
  const int width = std::max({kFormWidth, lockX + CheckBox3->sizeHint().width() + kRight,
                              swatchX + swatch.width() + kRight,
                              kLeft + CheckBox2->sizeHint().width() + kRight,
                              kLeft + labelColumn + 4 + 2 * spin.width() + 4 + kRight});
  // The "Transparent" check box stands beside the swatch when there is room, else below.
  const int besideX = swatchX + swatch.width() + 10;
  const bool beside = besideX + CheckBox2->sizeHint().width() + kRight <= width;

  // Heights of the rows between the comment box and the angle block.
  const int memoTop = std::max(commentLabel_->sizeHint().height(), 14) + 6;
  int below = 5 + checkRow + 22 + 6;                        // check boxes, reset button
  below += 8 + swatch.height() + (beside ? 0 : 4 + CheckBox2->sizeHint().height()) + 6;
  below += 6 + 2 * spin.height() + 3 + 4;                   // position and size
  int memoHeight = kFormHeight - kAngleBlock - memoTop - below;
  int height = kFormHeight;
  if (memoHeight < kMinMemo) {
    height += kMinMemo - memoHeight;
    memoHeight = kMinMemo;
  }

  PlaceAt(commentLabel_, kLeft, 4);
  Memo1->setGeometry(kLeft, memoTop, width - kLeft - 5, memoHeight);
  int y = memoTop + memoHeight + 5;
  PlaceAt(CheckBox1, kLeft, y);
  PlaceAt(CheckBox3, lockX, y);
  y += checkRow;
  SpeedButton1->setGeometry(width - 28, y, 23, 22);
  y += 22 + 6;
  bevels_[0]->setGeometry(2, y, width - 4, 2);
  y += 8;
  Panel1->move(swatchX, y);
  const QSize label = TransparentColorLabel->sizeHint();
  TransparentColorLabel->setGeometry(kLeft, y + (swatch.height() - label.height()) / 2,
                                     label.width(), label.height());
  const int checkHeight = CheckBox2->sizeHint().height();
  if (beside) {
    PlaceAt(CheckBox2, besideX, y + (swatch.height() - checkHeight) / 2);
    y += swatch.height();
  } else {
    y += swatch.height() + 4;
    PlaceAt(CheckBox2, kLeft, y);
    y += checkHeight;
  }
  y += 6;
  bevels_[1]->setGeometry(2, y, width - 4, 2);
  y += 6;
  const int spinsX = kLeft + labelColumn + 4;
  int rowY = y;
  for (auto [label, first, second] :
       {std::tuple{positionLabel_, EditX, EditY}, {sizeLabel_, EditWidth, EditHeight}}) {
    const QSize hint = label->sizeHint();
    label->setGeometry(kLeft, rowY + (spin.height() - hint.height()) / 2, hint.width(),
                       hint.height());
    first->setGeometry(spinsX, rowY, spin.width(), spin.height());
    second->setGeometry(spinsX + spin.width() + 4, rowY, spin.width(), spin.height());
    rowY += spin.height() + 3;
  }
  y += 2 * spin.height() + 3 + 4;
  // The angle and opacity block, as the form places it under its bevel.
  const int shift = y - (kFormHeight - kAngleBlock);
  bevels_[2]->setGeometry(2, y, width - 4, 2);
  PlaceAt(Label5, 2, y + 6);
  AngleControls.Slider->move(2, 321 + shift);
  AngleControls.Spin->move(152, 312 + shift);
  PlaceAt(opacityLabel_, 2, y + 40);
  OpacityControls.Slider->move(2, 355 + shift);
  OpacityControls.Spin->move(152, 346 + shift);
  return {width, std::max(height, y + kAngleBlock)};
}

bool TImageLayerEdit::eventFilter(QObject* watched, QEvent* event) {
  // The comment is one paragraph: Enter inserts no line break.
  if (watched == Memo1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return TLayerToolWindow::eventFilter(watched, event);
}

void TImageLayerEdit::EnablePlacement(bool enabled) {
  // A locked layer is neither moved, sized nor turned.
  for (QWidget* w : std::initializer_list<QWidget*>{Label5, AngleControls.Slider, AngleControls.Spin,
                                                    positionLabel_, EditX, EditY, sizeLabel_,
                                                    EditWidth, EditHeight})
    w->setEnabled(enabled);
}

void TImageLayerEdit::ShowPlacement() {
  // Not while the dialog changes the layer itself: the history reports the step before the
  // layer has taken the value.
  if (!layer_ || loading_ || changing_) return;
  loading_ = true;
  EditX->setValue(RoundToInt(layer_->Position().x));
  EditY->setValue(RoundToInt(layer_->Position().y));
  EditWidth->setValue(layer_->Width());
  EditHeight->setValue(layer_->Height());
  AngleControls.SetValue(layer_->Angle());
  loading_ = false;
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
    HideKeepingFocus();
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
  EnablePlacement(!layer->LockAnchor());
  Memo1->setPlainText(layer->Comment);
  loading_ = false;
  ShowPlacement();
  if (!isVisible()) ShowWithoutFocus();
}

void TImageLayerEdit::ReloadFromLayer() {
  TCommentedImageLayer* layer = layer_;
  layer_ = nullptr;
  BindLayer(layer);
}

bool TImageLayerEdit::Changing(const std::function<bool()>& change) {
  bool changed = false;
  {
    const QScopedValueRollback<bool> busy(changing_, true);
    changed = change();
  }
  // Proportional sizing, a new size or a reset may have changed more than the control did.
  if (changed) ShowPlacement();
  return changed;
}

bool TImageLayerEdit::Change(const char* caption, int kind, const QString& redo,
                             const QString& undo, const std::function<void()>& apply) {
  return Changing([&] { return RecordThenApply(loading_, layer_, caption, kind, redo, undo, apply); });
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
  if (Changing([&] { return ChangeLockAnchor(loading_, layer_, v); })) {
    EnablePlacement(!v);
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
  if (!Changing([&] { return ChangeAngleOrOpacity(loading_, layer_, kind, value); })) return;
  loading_ = true;
  pair.SetValue(value);
  loading_ = false;
  if (OnModified) OnModified();
}

void TImageLayerEdit::PositionChange() {
  if (loading_ || !layer_) return;
  // The other coordinate keeps its exact value; the history holds whole pixels.
  TFloatPoint p = layer_->Position();
  if (RoundToInt(p.x) != EditX->value()) p.x = EditX->value();
  if (RoundToInt(p.y) != EditY->value()) p.y = EditY->value();
  if (Change("Layer Move", hkMove, PointToText(p), PointToText(layer_->Position()),
             [&] { layer_->SetPosition(p); }) &&
      OnModified)
    OnModified();
}

void TImageLayerEdit::SizeChange(bool width) {
  if (loading_ || !layer_) return;
  const TPoint before{layer_->Width(), layer_->Height()};
  const int value = width ? EditWidth->value() : EditHeight->value();
  if (value == (width ? before.x : before.y)) return;
  // A proportional picture takes the other side from its aspect: the step records the
  // size the layer ends with, so undo and redo give exactly what was seen.
  const bool changed = Changing([&] {
    if (width) layer_->SetWidth(value);
    else layer_->SetHeight(value);
    const TPoint after{layer_->Width(), layer_->Height()};
    if (after.x == before.x && after.y == before.y) return false;
    // A picture held for a much larger layer is held smaller again.
    layer_->FitHeldPicture();
    if (TUndoRedo* history = HistoryOf(layer_))
      history->Record(QStringLiteral("Layer Resize"), hkSize, IntPointToText(after),
                      IntPointToText(before), layer_);
    return true;
  });
  if (!changed) ShowPlacement();
  else if (OnModified) OnModified();
}

}  // namespace vel
