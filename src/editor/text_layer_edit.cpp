/*
 * Builds the text layer's tool window and keeps it in step with one bound layer. BindLayer copies
 * the layer's values into the controls while loading_ is set; the signals those updates raise
 * reach handlers that either return at once or pass the flag on to RecordThenApply. Each control's
 * handler derives redo and undo texts from the new value and the layer's current one, and hands
 * them to Change along with an apply step. When Change returns true, OnModified is called.
 * ReloadFromLayer rebinds the same layer after undo or redo, so the controls show what the history
 * changed.
 */
#include "editor/text_layer_edit.h"

#include <QFontDatabase>
#include <QFontInfo>

#include "editor/undo_redo.h"
#include "gfx/text.h"
#include "layers/text_layer.h"
#include "services/prompt_service.h"

namespace vel {

namespace {

// A plain label at a fixed position; its parent owns it.
QLabel* Caption(QWidget* parent, const QString& text, int x, int y) {
  auto* l = new QLabel(text, parent);
  l->move(x, y);
  return l;
}

}  // namespace

TTextLayerEdit::TTextLayerEdit(QWidget* parent) : TLayerToolWindow(parent) {
  MakeLayerToolWindow(*this, QStringLiteral("Text Layer"), 214, 383);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setGeometry(4, 4, 206, 145);
  QFont memoFont = Memo1->font();
  memoFont.setPointSize(10);
  Memo1->setFont(memoFont);
  // This placeholder is set before the signals are connected at the end of the constructor, so no
  // handler runs for it; BindLayer replaces it.
  Memo1->setPlainText(QStringLiteral("Your Text Here!"));

  PageControl1 = new QTabWidget(this);
  PageControl1->setGeometry(4, 153, 206, 226);
  auto* fontTab = new QWidget;
  auto* layerTab = new QWidget;
  PageControl1->addTab(fontTab, QStringLiteral("Font"));
  PageControl1->addTab(layerTab, QStringLiteral("Layer"));

  // "Font"
  Caption(fontTab, QStringLiteral("Font Name"), 4, 2);
  ComboBox1 = new QComboBox(fontTab);
  ComboBox1->setGeometry(4, 18, 150, 21);
  ComboBox1->addItems(QFontDatabase::families());
  // No font is selected until a layer is bound; ComboBox1Change ignores index -1.
  ComboBox1->setCurrentIndex(-1);
  Panel2 = new TColorSwatch(fontTab);
  Panel2->move(172, 26);
  Panel2->SetColor(0xFFFFFFFF);
  Panel1 = new TColorSwatch(fontTab);  // in front, the back swatch offset down-right
  Panel1->move(162, 16);
  Panel1->raise();
  // Each style button is a checkable toggle on the same row, and its letter is drawn in the style
  // it switches.
  const auto styleButton = [&](const QString& text, int x, bool bold, bool italic,
                               bool underline) {
    auto* b = new QToolButton(fontTab);
    b->setText(text);
    b->setCheckable(true);
    b->setGeometry(x, 46, 23, 22);
    QFont f = b->font();
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    b->setFont(f);
    return b;
  };
  SpeedButton1 = styleButton(QStringLiteral("B"), 4, true, false, false);
  SpeedButton2 = styleButton(QStringLiteral("I"), 28, false, true, false);
  SpeedButton3 = styleButton(QStringLiteral("U"), 52, false, false, true);
  Caption(fontTab, QStringLiteral("Horz. Alignment"), 4, 72);
  ComboBox2 = new QComboBox(fontTab);
  ComboBox2->setGeometry(4, 88, 95, 21);
  ComboBox2->addItems({QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")});
  // The entry order matches the layer's alignment numbers 0 to 2, which both the handlers and
  // BindLayer use as indexes.
  ComboBox2->setCurrentIndex(0);
  Caption(fontTab, QStringLiteral("Vert. Alignment"), 104, 72);
  ComboBox3 = new QComboBox(fontTab);
  ComboBox3->setGeometry(104, 88, 95, 21);
  ComboBox3->addItems({QStringLiteral("Top"), QStringLiteral("Center"), QStringLiteral("Bottom")});
  ComboBox3->setCurrentIndex(0);
  Caption(fontTab, QStringLiteral("Font Size"), 4, 128);
  FontSize.Create(fontTab, 6, 300, 32, {4, 150}, 124, {133, 141}, INT_MIN, INT_MAX, 1);
  Caption(fontTab, QStringLiteral("Antialias Level"), 4, 162);
  Antialias.Create(fontTab, 0, 5, 0, {4, 181}, 124, {133, 172}, 0, 5, 1);

  // "Layer"
  CheckBox1 = new QCheckBox(QStringLiteral("Transparent"), layerTab);
  CheckBox1->move(8, 8);
  // These defaults show only until a layer is bound; BindLayer then sets them from the layer.
  CheckBox1->setChecked(true);
  CheckBox2 = new QCheckBox(QStringLiteral("AutoSize"), layerTab);
  CheckBox2->move(8, 32);
  CheckBox2->setChecked(true);
  CheckBox3 = new QCheckBox(QStringLiteral("Lock Anchor"), layerTab);
  CheckBox3->move(8, 56);
  // Kept in Label5 so EnableAngle can grey it out together with the angle controls.
  Label5 = Caption(layerTab, QStringLiteral("Angle"), 8, 100);
  AngleControls.Create(layerTab, -360, 360, 0, {8, 123}, 115, {131, 114}, -360, 360, 10);
  Caption(layerTab, QStringLiteral("Opacity"), 8, 140);
  OpacityControls.Create(layerTab, 0, 255, 255, {8, 163}, 115, {131, 154}, 0, 255, 1);

  connect(Memo1, &QPlainTextEdit::textChanged, this, &TTextLayerEdit::Memo1Change);
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TTextLayerEdit::ComboBox1Change);
  connect(Panel1, &TColorSwatch::clicked, this, &TTextLayerEdit::Panel1Click);
  connect(Panel2, &TColorSwatch::clicked, this, &TTextLayerEdit::Panel2Click);
  // The three style buttons share StyleClick; the history kind tells it which flag to change.
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { StyleClick(hkFontBold, SpeedButton1); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { StyleClick(hkFontItalic, SpeedButton2); });
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { StyleClick(hkFontUnderline, SpeedButton3); });
  connect(ComboBox2, &QComboBox::currentIndexChanged, this, &TTextLayerEdit::ComboBox2Change);
  connect(ComboBox3, &QComboBox::currentIndexChanged, this, &TTextLayerEdit::ComboBox3Change);
  connect(CheckBox1, &QCheckBox::clicked, this, &TTextLayerEdit::CheckBox1Click);
  connect(CheckBox2, &QCheckBox::clicked, this, &TTextLayerEdit::CheckBox2Click);
  connect(CheckBox3, &QCheckBox::clicked, this, &TTextLayerEdit::CheckBox3Click);
  // Both the slider and the spin of each pair report to PairChange with the pair and its history
  // kind. The bound pointer and kind are copied into plain locals so the lambdas capture them by
  // value.
  for (auto [pair, kind] : {std::pair{&FontSize, int(hkFontSize)}, {&Antialias, int(hkAntialias)},
                            {&AngleControls, int(hkAngle)}, {&OpacityControls, int(hkOpacity)}}) {
    TSliderSpin* p = pair;
    const int k = kind;
    connect(p->Slider, &QSlider::valueChanged, this, [this, p, k](int v) { PairChange(*p, v, k); });
    connect(p->Spin, &QSpinBox::valueChanged, this, [this, p, k](int v) { PairChange(*p, v, k); });
  }
}

void TTextLayerEdit::EnableAngle(bool enabled) {
  Label5->setEnabled(enabled);
  AngleControls.Slider->setEnabled(enabled);
  AngleControls.Spin->setEnabled(enabled);
}

void TTextLayerEdit::BindLayer(TTextLayer* layer) {
  // Deselecting the previous layer may throw; the exception is swallowed so the new binding still
  // goes ahead.
  if (layer_ && layer_ != layer) {
    try {
      layer_->SetSelected(false);
    } catch (...) {
    }
  }
  if (!layer) {
    // Null unbinds: the window hides without taking focus, and no layer stays bound.
    HideKeepingFocus();
    layer_ = nullptr;
    return;
  }
  layer_ = layer;
  // loading_ is set before any control is filled and cleared only after the last, so every handler
  // those fills trigger sees it.
  loading_ = true;
  layer->SetSelected(true);
  // A text far longer than a page shows (hundreds of thousands of lines) would take the
  // text box gigabytes: its start is shown, read-only, and the layer keeps the whole text.
  const QStringList& lines = layer->Lines();
  // Up to 20,000 lines the text is editable. At 25,000, the first 20,000 are shown read-only and
  // the note reports 5000 more lines.
  if (lines.size() <= kMaxEditedLines) {
    Memo1->setReadOnly(false);
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
  } else {
    Memo1->setReadOnly(true);
    Memo1->setPlainText(lines.mid(0, kMaxEditedLines).join(QLatin1Char('\n')) +
                        QStringLiteral("\n[%1 more lines: the text is too long to edit here]")
                            .arg(lines.size() - kMaxEditedLines));
  }
  // MatchFixedString matches case-insensitively; if neither the name nor its substitute's family
  // is listed, index -1 leaves no font selected.
  int fontIndex = ComboBox1->findText(layer->FontName(), Qt::MatchFixedString);
  if (fontIndex < 0) {
    // A font that is not installed ("Times New Roman" on most Linux systems) is drawn with
    // a substitute: show that one rather than a blank. The layer keeps its own name.
    TFontSpec spec;
    spec.Name = layer->FontName();
    fontIndex = ComboBox1->findText(QFontInfo(MakeFont(spec)).family(), Qt::MatchFixedString);
  }
  ComboBox1->setCurrentIndex(fontIndex);
  Panel1->SetColor(layer->FontColor());
  Panel2->SetColor(layer->BackColor());
  SpeedButton1->setChecked(layer->FontStyle().Bold);
  SpeedButton2->setChecked(layer->FontStyle().Italic);
  SpeedButton3->setChecked(layer->FontStyle().Underline);
  // Only the values 0 to 2 have an entry; any other value leaves the box as it was.
  if (layer->HorzAlign() <= 2) ComboBox2->setCurrentIndex(layer->HorzAlign());
  if (layer->VertAlign() <= 2) ComboBox3->setCurrentIndex(layer->VertAlign());
  FontSize.SetValue(layer->FontSize());
  Antialias.SetValue(layer->AntialiasLevel());
  CheckBox1->setChecked(layer->Transparent());
  CheckBox2->setChecked(layer->AutoSize());
  CheckBox3->setChecked(layer->LockAnchor());
  AngleControls.SetValue(layer->Angle());
  OpacityControls.SetValue(layer->Opacity());
  // A locked anchor disables the angle controls, the same rule CheckBox3Click applies.
  EnableAngle(!layer->LockAnchor());
  loading_ = false;
  if (!isVisible()) ShowWithoutFocus();
}

void TTextLayerEdit::ReloadFromLayer() {
  // Rebinds the same layer and refills every control from it; with layer_ cleared first,
  // BindLayer's branch for the old layer is skipped.
  TTextLayer* layer = layer_;
  layer_ = nullptr;
  BindLayer(layer);
}

bool TTextLayerEdit::Change(const char* caption, int kind, const QString& redo,
                            const QString& undo, const std::function<void()>& apply) {
  // Passes the window's loading_ flag and bound layer along with the step; the result decides
  // whether the caller calls OnModified.
  return RecordThenApply(loading_, layer_, caption, kind, redo, undo, apply);
}

void TTextLayerEdit::Memo1Change() {
  if (Memo1->isReadOnly()) return;  // showing the start of a text too long to edit
  const QString text = Memo1->toPlainText();
  // Recorded encoded: applying decodes, so line breaks and "|" come back as typed.
  if (Change("Edit Text", hkText, EncodeLayerText(text), EncodeLayerText(layer_ ? layer_->GetText() : QString()),
             [&] { layer_->SetText(text); }) && OnModified)
    OnModified();
}

void TTextLayerEdit::ComboBox1Change() {
  // -1 means no entry is selected, as when BindLayer finds no match; nothing is recorded then.
  if (ComboBox1->currentIndex() < 0) return;
  const QString name = ComboBox1->currentText();
  if (Change("Font Name", hkFontName, name, layer_ ? layer_->FontName() : QString(),
             [&] { layer_->SetFontName(name); }) && OnModified)
    OnModified();
}

void TTextLayerEdit::Panel1Click() {
  if (loading_ || !layer_) return;
  // ChooseColor starts at the swatch's colour and returns nothing when the choice is cancelled.
  const auto chosen = Chooser().ChooseColor(Panel1->Color(), this);
  if (!chosen) return;
  // The chosen colour gets its top byte set before it is shown and recorded.
  const TColor32 c = *chosen | 0xFF000000u;
  Panel1->SetColor(c);
  if (Change("Font Color", hkFontColor, QString::number(c), QString::number(layer_->FontColor()),
             [&] { layer_->SetFontColor(c); }) && OnModified)
    OnModified();
}

void TTextLayerEdit::Panel2Click() {
  if (loading_ || !layer_) return;
  const auto chosen = Chooser().ChooseColor(Panel2->Color(), this);
  if (!chosen) return;
  const TColor32 c = *chosen | 0xFF000000u;
  Panel2->SetColor(c);
  if (Change("Back Color", hkBackColor, QString::number(c), QString::number(layer_->BackColor()),
             [&] { layer_->SetBackColor(c); }) && OnModified)
    OnModified();
}

void TTextLayerEdit::StyleClick(int kind, QToolButton* button) {
  if (loading_ || !layer_) return;
  // The button has toggled already: down means the style is being turned on.
  const bool on = button->isChecked();
  TFontStyles style = layer_->FontStyle();
  // Only one flag of a copy of the layer's styles changes, chosen by kind (any kind other than
  // bold or italic picks underline). The whole copy is applied, while the redo and undo texts hold
  // only that flag.
  bool& flag = kind == hkFontBold ? style.Bold : kind == hkFontItalic ? style.Italic : style.Underline;
  const bool was = flag;
  flag = on;
  const char* caption = kind == hkFontBold     ? "Font Bold"
                        : kind == hkFontItalic ? "Font Italic"
                                               : "Font Underline";
  if (Change(caption, kind, BoolToText(on), BoolToText(was), [&] { layer_->SetFontStyle(style); }) &&
      OnModified)
    OnModified();
}

void TTextLayerEdit::ComboBox2Change() {
  // The index is the alignment value itself, 0 to 2; with no layer the undo text is 0.
  const int i = ComboBox2->currentIndex();
  if (i < 0) return;
  if (Change("Horz Alignment", hkHorzAlign, QString::number(i),
             QString::number(layer_ ? layer_->HorzAlign() : 0),
             [&] { layer_->SetHorzAlign(uint8_t(i)); }) && OnModified)
    OnModified();
}

void TTextLayerEdit::ComboBox3Change() {
  const int i = ComboBox3->currentIndex();
  if (i < 0) return;
  if (Change("Vert Alignment", hkVertAlign, QString::number(i),
             QString::number(layer_ ? layer_->VertAlign() : 0),
             [&] { layer_->SetVertAlign(uint8_t(i)); }) && OnModified)
    OnModified();
}

void TTextLayerEdit::CheckBox1Click() {
  // The checkbox has already toggled, so v is the new value; with no layer the undo text is the
  // one for false.
  const bool v = CheckBox1->isChecked();
  if (Change("Transparent", hkTextTransparent, BoolToText(v),
             BoolToText(layer_ && layer_->Transparent()), [&] { layer_->SetTransparent(v); }) &&
      OnModified)
    OnModified();
}

void TTextLayerEdit::CheckBox2Click() {
  const bool v = CheckBox2->isChecked();
  if (Change("Autosize", hkAutoSize, BoolToText(v), BoolToText(layer_ && layer_->AutoSize()),
             [&] { layer_->SetAutoSize(v); }) && OnModified)
    OnModified();
}

void TTextLayerEdit::CheckBox3Click() {
  const bool v = CheckBox3->isChecked();
  // Only a change that went through greys out or restores the angle controls and marks the album
  // modified.
  if (ChangeLockAnchor(loading_, layer_, v)) {
    EnableAngle(!v);
    if (OnModified) OnModified();
  }
}

// Serves all four slider–spin pairs: font size and antialias are recorded here, angle and opacity
// by ChangeAngleOrOpacity.
void TTextLayerEdit::PairChange(TSliderSpin& pair, int value, int kind) {
  if (loading_ || !layer_) return;
  bool changed = false;
  switch (kind) {
    case hkFontSize:
      changed = Change("Font Size", kind, QString::number(value), QString::number(layer_->FontSize()),
                       [&] { layer_->SetFontSize(value); });
      break;
    case hkAntialias:
      changed = Change("Antialias Level", kind, QString::number(value),
                       QString::number(layer_->AntialiasLevel()),
                       [&] { layer_->SetAntialiasLevel(value); });
      break;
    default:
      changed = ChangeAngleOrOpacity(loading_, layer_, kind, value);
  }
  if (!changed) return;
  // Any change signal that pair.SetValue raises meets the loading_ check above and returns, so one
  // move of either control records one step.
  loading_ = true;
  pair.SetValue(value);
  loading_ = false;
  if (OnModified) OnModified();
}

}  // namespace vel
