/*
 * Keeps a text layer's text as a list of lines and rebuilds its bitmap only when asked. Every
 * setter that changes a value marks the content for rebuilding and reports the change. Render then
 * measures the font, fits an auto-sized layer to its lines, and draws each line where LinePlaces
 * puts it. SaveToString and LoadFromString carry the text settings as fields 6 to 18, after the
 * shared placement fields.
 */
#include "layers/text_layer.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHash>

namespace vel {

namespace {

// Blanks and control characters off both ends.
QString TrimControls(const QString& s) {
  // Every character at or below 0x20 counts as blank, so line breaks at either end are dropped as
  // well.
  qsizetype b = 0, e = s.size();
  while (b < e && s[b].unicode() <= 0x20) ++b;
  while (e > b && s[e - 1].unicode() <= 0x20) --e;
  return s.mid(b, e - b);
}

// Advance widths of lines in one font; a line repeated many times is measured once.
class TLineWidths {
 public:
  explicit TLineWidths(const QFont& font) : metrics_(font) {}
  // The first 64 calls measure directly. After that, results are kept per line text; once 4096 are
  // kept, new lines are measured every time.
  int Width(const QString& line) {
    if (line.isEmpty()) return 0;
    // A short text is measured line by line; past that, repeated lines are looked up.
    if (++measured_ <= kMeasuredFirst) return metrics_.horizontalAdvance(line);
    const auto it = known_.constFind(line);
    if (it != known_.cend()) return *it;
    const int w = metrics_.horizontalAdvance(line);
    if (known_.size() < kMaxKnown) known_.insert(line, w);
    return w;
  }

 private:
  static constexpr int kMeasuredFirst = 64;
  static constexpr qsizetype kMaxKnown = 4096;
  int measured_ = 0;
  QFontMetrics metrics_;
  QHash<QString, int> known_;
};

}  // namespace

TTextLayer::TTextLayer(TLayerCollection* collection, QObject* ownerView)
    : TRotatedLayer(collection, ownerView) {
  lines_ = QStringList{QStringLiteral("Your Text Here!")};
  width_ = 200;
  height_ = 50;
  transparent_ = true;
  ShowHandles = false;
  proportional_ = false;
  // SrcRect follows the stored size until the first Render sets it again.
  transformation_.SrcRect = TRect{0, 0, width_, height_};
}

TTextLayer::~TTextLayer() = default;

QString TTextLayer::GetText() const {
  QString s;
  // Every line gets CR LF, the last included: lines {"a"} give "a\r\n".
  for (const QString& l : lines_) s += l + QStringLiteral("\r\n");
  return s;
}

void TTextLayer::SetText(const QString& s) {
  // Only text that already ends in CR LF can equal GetText. Setting "a" over lines {"a"} still
  // splits the lines again and marks a rebuild.
  if (s == GetText()) return;
  lines_ = SplitLines(TrimControls(s));
  needsRender_ = true;
  Changed();
}

void TTextLayer::SetAutoSize(bool v) {
  if (v == autoSize_) return;
  autoSize_ = v;
  // The stored size takes the size Content was last rendered at, so switching either way keeps the
  // layer as large as it was last drawn.
  width_ = renderedWidth_;
  height_ = renderedHeight_;
  ShowHandles = !v;
  needsRender_ = true;
  Changed();
}

// Shared body of the setters below: an equal value changes nothing; otherwise the field is set, a
// rebuild is marked and Changed is called.
#define VEL_TEXT_SETTER(field)        \
  if (v == field) return;             \
  field = v;                          \
  needsRender_ = true;                \
  Changed();

void TTextLayer::SetAntialiasLevel(int v) { VEL_TEXT_SETTER(antialiasLevel_) }
void TTextLayer::SetFontName(const QString& v) { VEL_TEXT_SETTER(font_.Name) }
void TTextLayer::SetFontSize(int v) { VEL_TEXT_SETTER(font_.Size) }
void TTextLayer::SetFontStyle(const TFontStyles& v) { VEL_TEXT_SETTER(font_.Style) }
void TTextLayer::SetFontColor(TColor32 v) { VEL_TEXT_SETTER(fontColor_) }
void TTextLayer::SetBackColor(TColor32 v) { VEL_TEXT_SETTER(backColor_) }
void TTextLayer::SetHorzAlign(uint8_t v) { VEL_TEXT_SETTER(horzAlign_) }
void TTextLayer::SetVertAlign(uint8_t v) { VEL_TEXT_SETTER(vertAlign_) }

#undef VEL_TEXT_SETTER

void TTextLayer::Render() {
  const QFont font = MakeFont(font_);
  // LinePlaces reads lineHeight_, so it must be measured here before LinePlaces runs.
  lineHeight_ = TextExtent(font, QStringLiteral("Ag")).cy;
  const int64_t n = lines_.size();
  if (autoSize_) {
    // Auto size adds 5 pixels below the lines and 10 to the widest line. For example, 3 lines of
    // 20 give a height of 65. The 64-bit product and the clamp keep a huge line count from
    // overflowing int.
    height_ = int(std::clamp<int64_t>(n * lineHeight_ + 5, 1, INT32_MAX));
    int w = 1;
    TLineWidths widths(font);
    for (const QString& l : lines_) w = std::max(w, widths.Width(l) + 10);
    width_ = w;
  }
  transformation_.SrcRect = TRect{0, 0, width_, height_};
  int cw, ch;
  // Content may be smaller than the stored size; the transformation scales it onto the view.
  ContentSizeFor(width_, height_, cw, ch);
  content_.SetSize(cw, ch);
  renderedWidth_ = cw;
  renderedHeight_ = ch;
  // Cleared to 0 so a transparent layer starts clear; an opaque one is then filled with the back
  // colour.
  content_.Clear(0);
  if (!transparent_) content_.Clear(backColor_);
  if (content_.Empty()) return;
  for (const TLinePlace& p : LinePlaces())
    RenderText(content_, p.X, p.Y, lines_[p.Line], font_, antialiasLevel_, fontColor_);
}

std::vector<TTextLayer::TLinePlace> TTextLayer::LinePlaces() const {
  std::vector<TLinePlace> places;
  const QFont font = MakeFont(font_);
  int cw, ch;
  ContentSizeFor(width_, height_, cw, ch);
  const int64_t n = lines_.size();
  // Alignment values beyond 2 act as 2.
  const int ha = std::min<int>(horzAlign_, 2), va = std::min<int>(vertAlign_, 2);
  // The lines go down the content one line height apart: only those from the first that
  // reaches into the content to the last that starts in it are measured, however many
  // lines the text has.
  int64_t top = 0;
  // Centring with height 65 and 2 lines of 20 gives top = (65 - 5 - 40) / 2 = 10.
  if (va == 1) top = (int64_t(height_) - 5 - n * lineHeight_) / 2;
  else if (va == 2) top = int64_t(height_) - 5 - n * lineHeight_;
  int64_t first = 0;
  // Whole lines above the content are skipped without measuring: top -45 with a line height of 20
  // gives first = 2.
  if (top < 0 && lineHeight_ > 0) first = std::min(n, (-top) / lineHeight_);
  TLineWidths widths(font);
  for (int64_t i = first; i < n; ++i) {
    const int64_t y = top + i * lineHeight_;
    // Later lines start lower still, so the loop ends at the first line below the content.
    if (y >= ch) break;
    const int64_t w = widths.Width(lines_[i]);
    int64_t x = 5;
    if (ha == 1) x = (width_ - w) / 2;
    else if (ha == 2) x = width_ - w - 5;
    if (x >= cw) continue;
    // Lines placed far to the left or above are dropped, so the int casts below cannot overflow.
    if (x < -(int64_t(1) << 30) || y < -(int64_t(1) << 30)) continue;
    places.push_back({int(i), int(x), int(y)});
  }
  return places;
}

QString TTextLayer::SaveToString() const {
  QString s = SaveCommonFields();
  const auto add = [&s](const QString& f) { s += f + QLatin1Char(','); };
  add(EncodeLayerText(GetText()));
  // A comma would end the field early and shift every later one; it travels like the text's.
  add(QString(font_.Name).replace(QLatin1Char(','), QStringLiteral("^@@^")));
  add(QString::number(font_.Size));
  add(BoolToText(font_.Style.Bold));
  add(BoolToText(font_.Style.Italic));
  add(BoolToText(font_.Style.Underline));
  add(QString::number(fontColor_));
  add(QString::number(backColor_));
  add(QString::number(antialiasLevel_));
  add(QString::number(horzAlign_));
  add(QString::number(vertAlign_));
  add(BoolToText(transparent_));
  add(BoolToText(autoSize_));
  return s;
}

void TTextLayer::LoadFromString(const QString& s) {
  LoadPlacement(s, [this](const QStringList& f) {
    // Fields must be read in the order SaveToString writes them; a missing field throws, and the
    // ones already read stay set.
    lines_ = SplitLines(DecodeLayerText(PlacementField(f, 6)));
    font_.Name = QString(PlacementField(f, 7)).replace(QStringLiteral("^@@^"), QStringLiteral(","));
    font_.Size = FieldToInt(PlacementField(f, 8));
    font_.Style.Bold = TextToBool(PlacementField(f, 9));
    font_.Style.Italic = TextToBool(PlacementField(f, 10));
    font_.Style.Underline = TextToBool(PlacementField(f, 11));
    fontColor_ = FieldToColor(PlacementField(f, 12));
    backColor_ = FieldToColor(PlacementField(f, 13));
    antialiasLevel_ = FieldToInt(PlacementField(f, 14));
    // Only the low byte is kept; values above 2 act as 2 in LinePlaces.
    horzAlign_ = uint8_t(FieldToInt(PlacementField(f, 15)) & 0xFF);
    vertAlign_ = uint8_t(FieldToInt(PlacementField(f, 16)) & 0xFF);
    transparent_ = TextToBool(PlacementField(f, 17));
    autoSize_ = TextToBool(PlacementField(f, 18));
    // Handles show only on a layer that is not auto-sized, as SetAutoSize also arranges.
    ShowHandles = !autoSize_;
  });
}

}  // namespace vel
