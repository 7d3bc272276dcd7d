/*
 * Reads and writes the comma-separated placement strings of layers (points, booleans, integers,
 * colours and escaped text) and implements TRotatedLayer, a rectangle placed by its centre, size
 * and angle. Every setter marks the layer changed, and size or transparency changes also flag the
 * content for re-rendering at the next paint. Painting renders the content if flagged, rebuilds
 * the affine transformation (centre to origin, rotate, move to position, then the collection's
 * optional view mapping) and draws the content scaled to the layer, plus a frame when selected.
 * Mouse handling uses the same transformation to pick a hit code at the press, which fixes whether
 * a drag moves or resizes until release.
 */
#include "layers/rotated_layer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gfx/error.h"
#include "gfx/lines.h"

namespace vel {

// ---- text conversions -------------------------------------------------------------------

int RoundToInt(double v) {
  // NaN gives 0 and values beyond the int range saturate, so no out-of-range conversion happens;
  // in between 2.5 gives 2 and 3.5 gives 4.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return int(std::nearbyint(v));  // default rounding mode: ties to even
}

QString BoolToText(bool b) { return b ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

// Only the exact text "TRUE" is true; "true", "1" or an empty string read as false.
bool TextToBool(const QString& s) { return s == QLatin1String("TRUE"); }

namespace {

// A decimal integer or 0.
int IntOrZero(const QString& s) {
  // Lenient on purpose for point halves: a half that is not a number reads as 0, whereas
  // FieldToInt throws.
  bool ok = false;
  const int v = s.toInt(&ok, 10);
  return ok ? v : 0;
}

TPoint TextToPair(const QString& s, const QString& sep) {
  // The separator becomes a line break so SplitLines can cut the pair: "12^**^-7" gives (12, -7),
  // while "12^**^" gives only one line and throws. Parts after the second are ignored.
  QString t = s;
  t.replace(sep, QStringLiteral("\n"));
  const QStringList lines = SplitLines(t);
  if (lines.size() < 2)
    throw EListIndexError(QStringLiteral("List index out of bounds (1) reading the point \"%1\"")
                              .arg(s.left(40))
                              .toStdString());
  return {IntOrZero(lines[0]), IntOrZero(lines[1])};
}

// Accepts an optional sign followed by at least one ASCII digit and nothing else, so "", "+", " 5"
// and "5x" are all rejected.
bool IsDecimal(const QString& s) {
  qsizetype i = 0;
  if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) ++i;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < QLatin1Char('0') || s[i] > QLatin1Char('9')) return false;
  return true;
}

[[noreturn]] void NotAnInteger(const QString& s) {
  throw EVelloriaError(
      QStringLiteral("'%1' is not a valid integer value").arg(s.left(40)).toStdString());
}

}  // namespace

// Coordinates are rounded, so a point written and read back by TextToPoint loses its fraction.
QString PointToText(const TFloatPoint& p) {
  return QString::number(RoundToInt(p.x)) + QStringLiteral("^**^") + QString::number(RoundToInt(p.y));
}

TFloatPoint TextToPoint(const QString& s) {
  const TPoint p = TextToPair(s, QStringLiteral("^**^"));
  return {double(p.x), double(p.y)};
}

QString IntPointToText(const TPoint& p) {
  return QString::number(p.x) + QStringLiteral("^__^") + QString::number(p.y);
}

TPoint TextToIntPoint(const QString& s) { return TextToPair(s, QStringLiteral("^__^")); }

// The order matters: '|' is escaped before line breaks are turned into '|', so real bars and
// breaks stay apart; commas are escaped so the text can sit inside a comma-separated placement
// string.
QString EncodeLayerText(const QString& s) {
  QString t = s;
  t.replace(QLatin1Char('|'), QStringLiteral("~@@~"));
  t.replace(QLatin1Char(','), QStringLiteral("^@@^"));
  t.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
  t.replace(QLatin1Char('\r'), QLatin1Char('|'));
  t.replace(QLatin1Char('\n'), QLatin1Char('|'));
  return t;
}

// Every '|' becomes '\r' before the escapes are restored, so "a^@@^b|c~@@~" comes back as
// "a,b\rc|": CRLF and LF breaks return as CR alone.
QString DecodeLayerText(const QString& s) {
  QString t = s;
  t.replace(QLatin1Char('|'), QLatin1Char('\r'));
  t.replace(QStringLiteral("~@@~"), QStringLiteral("|"));
  t.replace(QStringLiteral("^@@^"), QStringLiteral(","));
  return t;
}

// CR, LF or CRLF each end a line; "a\n\nb" gives "a", "", "b", a trailing break adds no empty last
// line, "\n\r" counts as two breaks and an empty string gives an empty list.
QStringList SplitLines(const QString& s) {
  QStringList lines;
  qsizetype pos = 0;
  const qsizetype n = s.size();
  while (pos < n) {
    qsizetype end = pos;
    while (end < n && s[end] != QLatin1Char('\r') && s[end] != QLatin1Char('\n')) ++end;
    lines.append(s.mid(pos, end - pos));
    pos = end;
    if (pos < n && s[pos] == QLatin1Char('\r')) ++pos;
    if (pos < n && s[pos] == QLatin1Char('\n')) ++pos;
  }
  return lines;
}

// SaveCommonFields ends every field with a comma, so one trailing empty field is dropped: "a,b,"
// gives two fields and "" gives none.
QStringList SplitPlacement(const QString& s) {
  QStringList fields = s.split(QLatin1Char(','));
  if (!fields.isEmpty() && fields.last().isEmpty()) fields.removeLast();
  return fields;
}

const QString& PlacementField(const QStringList& fields, int i) {
  if (i < 0 || i >= fields.size())
    throw EListIndexError(
        QStringLiteral("List index out of bounds (%1): the placement string has %2 fields")
            .arg(i)
            .arg(fields.size())
            .toStdString());
  return fields[i];
}

// Two checks: IsDecimal rejects anything but sign and digits, and toInt's ok flag rejects values
// too large for int, such as "3000000000".
int FieldToInt(const QString& s) {
  if (!IsDecimal(s)) NotAnInteger(s);
  bool ok = false;
  const int v = s.toInt(&ok, 10);
  if (!ok) NotAnInteger(s);
  return v;
}

// Read as 64 bits and cut to the low 32, so "-1" gives 0xFFFFFFFF and "4294967296" gives 0; only
// non-numeric or 64-bit-overflowing text throws.
uint32_t FieldToColor(const QString& s) {
  if (!IsDecimal(s)) NotAnInteger(s);
  bool ok = false;
  const qlonglong v = s.toLongLong(&ok, 10);
  if (!ok) NotAnInteger(s);
  return uint32_t(uint64_t(v) & 0xFFFFFFFFu);
}

// Opposite edges share a cursor, as do opposite corners; body and no-hit codes get the arrow.
Qt::CursorShape HitCodeCursor(uint8_t hitCode) {
  switch (hitCode) {
    case hcLeft:
    case hcRight:
      return Qt::SizeHorCursor;
    case hcTop:
    case hcBottom:
      return Qt::SizeVerCursor;
    case hcTopLeft:
    case hcBottomRight:
      return Qt::SizeFDiagCursor;
    case hcTopRight:
    case hcBottomLeft:
      return Qt::SizeBDiagCursor;
    default:
      return Qt::ArrowCursor;
  }
}

// ---- TRotatedLayer -----------------------------------------------------------------------

TRotatedLayer::TRotatedLayer(TLayerCollection* collection, QObject* ownerView)
    : TCustomLayer(collection), ownerView_(ownerView) {
  // Content gets its pixels when the layer is first rendered: a page of thousands of
  // layers holds memory only for what it draws.
  content_.DrawMode = TDrawMode::dmBlend;
  content_.MasterAlpha = 255;
  content_.StretchFilter = TStretchFilter::sfLinear;
  // The source rectangle starts as the whole layer at its initial size; ContentTransformation
  // replaces it when the content differs.
  transformation_.SrcRect = TRect{0, 0, width_, height_};
  MouseEvents = true;
}

TRotatedLayer::~TRotatedLayer() = default;

void TRotatedLayer::SetPosition(const TFloatPoint& p) {
  // A locked anchor freezes position, angle, width and height: their setters return without
  // change.
  if (lockAnchor_) return;
  // Kept as 32-bit floats, the precision of the stored location.
  position_ = {double(float(p.x)), double(float(p.y))};
  Changed();
}

void TRotatedLayer::SetAngle(int a) {
  if (lockAnchor_ || a == angle_) return;
  angle_ = a;
  Changed();
}

void TRotatedLayer::SetOpacity(int v) {
  // An equal value returns early; a negative value never matches and is clamped to 0.
  if (v >= 0 && unsigned(v) == content_.MasterAlpha) return;
  // Outside 0..255 the blend would overflow its channels.
  content_.MasterAlpha = unsigned(std::clamp(v, 0, 255));
  Changed();
}

void TRotatedLayer::SetWidth(int v) {
  if (lockAnchor_ || v == width_) return;
  // Sides have a floor of 10 pixels, so a resize dragged past the centre (a negative width) yields
  // 10.
  width_ = std::max(v, 10);
  needsRender_ = true;
  Changed();
}

void TRotatedLayer::SetHeight(int v) {
  if (lockAnchor_ || v == height_) return;
  height_ = std::max(v, 10);
  needsRender_ = true;
  Changed();
}

void TRotatedLayer::SetSelected(bool v) {
  if (v == selected_) return;
  selected_ = v;
  Changed();
}

void TRotatedLayer::SetTransparent(bool v) {
  if (v == transparent_) return;
  transparent_ = v;
  needsRender_ = true;
  Changed();
}

void TRotatedLayer::SetLockAnchor(bool v) {
  if (v == lockAnchor_) return;
  lockAnchor_ = v;
  Changed();
}

void TRotatedLayer::SetProportional(bool v) {
  if (v == proportional_) return;
  proportional_ = v;
  if (v) {
    // Zeroing width_ forces SetWidth past its equal-value check, so the width is reapplied through
    // the setter and Changed is raised.
    const int remembered = width_;
    width_ = 0;
    SetWidth(remembered);
    // A setter that honours the lock refused the width: the layer keeps its old one.
    if (width_ == 0) width_ = remembered;
  } else {
    Changed();
  }
}

// Hiding also stops mouse events and tells the collection, which may repaint.
void TRotatedLayer::Hide() {
  SetVisible(false);
  MouseEvents = false;
  if (LayerCollection()) LayerCollection()->Changed();
}

void TRotatedLayer::Show() {
  SetVisible(true);
  MouseEvents = true;
  if (LayerCollection()) LayerCollection()->Changed();
}

// position_ is therefore the layer's centre in page coordinates; the mapping scale is 16.16 fixed
// point (65536 is 1.0). Example: a 100 x 50 layer at angle 0 placed at (250, 300) maps its corner
// (0, 0) to (200, 275), or to (400, 550) with ScaleX = ScaleY = 131072.
void TRotatedLayer::UpdateTransformation() {
  transformation_.Clear();
  transformation_.Translate(-(width_ / 2.0), -(height_ / 2.0));
  transformation_.Rotate(0, 0, angle_);
  transformation_.Translate(position_.x, position_.y);
  const TLayerCollection* c = LayerCollection();
  if (c && c->HasViewMapping) {
    transformation_.Scale(c->Mapping.ScaleX / 65536.0, c->Mapping.ScaleY / 65536.0);
    transformation_.Translate(c->Mapping.ShiftX, c->Mapping.ShiftY);
  }
}

TFloatPoint TRotatedLayer::LayerToView(double x, double y) const {
  return transformation_.Transform(x, y);
}

TPoint TRotatedLayer::ViewToLayer(double x, double y) const {
  return transformation_.ReverseTransform(TPoint{RoundToInt(x), RoundToInt(y)});
}

// Undoes only the view mapping, not the rotation; a zero scale leaves that coordinate unchanged
// instead of dividing by zero.
TFloatPoint TRotatedLayer::ViewToPage(double x, double y) const {
  const TLayerCollection* c = LayerCollection();
  if (!c || !c->HasViewMapping) return {x, y};
  const double sx = c->Mapping.ScaleX / 65536.0, sy = c->Mapping.ScaleY / 65536.0;
  return {sx != 0 ? (x - c->Mapping.ShiftX) / sx : x, sy != 0 ? (y - c->Mapping.ShiftY) / sy : y};
}

// Rotates a page point about the layer's centre so MouseMove can measure the pointer's distance
// from the centre along the layer's own axes.
TFloatPoint TRotatedLayer::UnrotateAboutCentre(double x, double y) const {
  const double a = angle_ * std::numbers::pi / 180.0;
  const double dx = x - position_.x, dy = y - position_.y;
  return {position_.x + dx * std::cos(a) - dy * std::sin(a),
          position_.y + dx * std::sin(a) + dy * std::cos(a)};
}

// Takes layer coordinates; edges sit at 0 and at width-2 or height-2, matched within HandleSize +
// 1, with corners tested before edge midpoints. Example: width 100, HandleSize 4 gives t 5, w2 98,
// mx 49, so (95, 2) is hcTopRight. 64-bit arithmetic keeps the differences from overflowing.
uint8_t TRotatedLayer::GetHitCode(int x, int y) const {
  if (lockAnchor_) return hcBody;
  const int64_t t = int64_t(HandleSize) + 1;
  const int64_t w2 = int64_t(width_) - 2, h2 = int64_t(height_) - 2;
  const int64_t mx = w2 / 2, my = h2 / 2;
  auto near = [t](int64_t a, int64_t b) { return (a > b ? a - b : b - a) <= t; };
  const bool left = near(x, 0), right = near(w2, x), hmid = near(mx, x);
  const bool top = near(y, 0), bottom = near(h2, y), vmid = near(my, y);
  if (right && bottom) return hcBottomRight;
  if (left && bottom) return hcBottomLeft;
  if (right && top) return hcTopRight;
  if (left && top) return hcTopLeft;
  if (right && vmid) return hcRight;
  if (hmid && bottom) return hcBottom;
  if (left && vmid) return hcLeft;
  if (top && hmid) return hcTop;
  if (x >= 0 && x < w2 && y >= 0 && y < h2) return hcBody;
  return hcNone;
}

// Inside the outline counts first; handle hits beyond it apply only to a selected, unlocked layer
// showing handles.
bool TRotatedLayer::HitTest(int x, int y) {
  const TPoint c = transformation_.ReverseTransform(TPoint{x, y});
  if (c.x >= 0 && c.x < width_ && c.y >= 0 && c.y < height_) return true;
  // The handles of a selected layer reach half a square beyond its outline; a press on
  // their outer half grabs them too.
  if (!selected_ || !ShowHandles || lockAnchor_) return false;
  const uint8_t code = GetHitCode(c.x, c.y);
  return code >= hcLeft && code <= hcBottomRight;
}

// The offset is kept in page coordinates so a move keeps the grabbed point under the pointer; the
// hit code taken here decides the drag's kind until MouseUp.
void TRotatedLayer::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
  if (HitTest(x, y)) {
    dragging_ = true;
    const TFloatPoint p = ViewToPage(x, y);
    dragOffset_ = {p.x - position_.x, p.y - position_.y};
    const TPoint c = ViewToLayer(x, y);
    hitCode_ = GetHitCode(c.x, c.y);
    if (hitCode_ == hcBody) {
      if (OnMoveStart) OnMoveStart(*this, position_);
    } else if (hitCode_ != hcNone) {
      if (OnResizeStart) OnResizeStart(*this, width_, height_);
    }
    if (!selected_) SetSelected(true);
  }
  TCustomLayer::MouseDown(button, shift, x, y);
}

// A resize sets the side to twice the pointer's distance from the centre, so the opposite edge
// moves too and the centre stays put: centre x 200 and the pointer (unrotated) at x 260 on the
// right handle give width 120.
void TRotatedLayer::MouseMove(Qt::KeyboardModifiers shift, int x, int y) {
  if (!selected_) return;
  if (dragging_) {
    const TFloatPoint q = ViewToPage(x, y);
    const TFloatPoint l = UnrotateAboutCentre(q.x, q.y);
    const auto leftW = [&] { SetWidth(RoundToInt(2 * (position_.x - l.x))); };
    const auto topH = [&] { SetHeight(RoundToInt(2 * (position_.y - l.y))); };
    const auto rightW = [&] { SetWidth(RoundToInt(2 * (l.x - position_.x))); };
    const auto bottomH = [&] { SetHeight(RoundToInt(2 * (l.y - position_.y))); };
    switch (hitCode_) {
      case hcNone:
      case hcBody:
        SetPosition({q.x - dragOffset_.x, q.y - dragOffset_.y});
        break;
      case hcLeft: leftW(); break;
      case hcTop: topH(); break;
      case hcRight: rightW(); break;
      case hcBottom: bottomH(); break;
      case hcTopLeft: leftW(); topH(); break;
      case hcTopRight: topH(); rightW(); break;
      case hcBottomLeft: leftW(); bottomH(); break;
      case hcBottomRight: rightW(); bottomH(); break;
      default: break;
    }
  } else {
    const TPoint c = ViewToLayer(x, y);
    hitCode_ = GetHitCode(c.x, c.y);
    Cursor = HitCodeCursor(hitCode_);
  }
  TCustomLayer::MouseMove(shift, x, y);
}

void TRotatedLayer::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
  // The closing MouseMove runs with dragging_ already false, so for a selected layer it only
  // refreshes the hit code and cursor.
  if (dragging_) {
    dragging_ = false;
    if (hitCode_ == hcBody) {
      if (OnMoveEnd) OnMoveEnd(*this, position_);
    } else if (hitCode_ >= hcLeft && hitCode_ <= hcBottomRight) {
      if (OnResizeEnd) OnResizeEnd(*this, width_, height_);
    }
  }
  MouseMove(shift, x, y);
  TCustomLayer::MouseUp(button, shift, x, y);
}

// Sides are clamped to 0..kMaxContentSide, then the larger side is halved (never below 1) until
// the pixel count fits kMaxContentPixels.
void TRotatedLayer::ContentSizeFor(int w, int h, int& cw, int& ch) {
  cw = std::clamp(w, 0, kMaxContentSide);
  ch = std::clamp(h, 0, kMaxContentSide);
  while (int64_t(cw) * ch > kMaxContentPixels) {
    if (cw >= ch) cw = std::max(1, cw / 2);
    else ch = std::max(1, ch / 2);
  }
}

void TRotatedLayer::ClearEdgeRing() { ClearEdgeAlpha(content_); }

// Fields 0 to 5, each followed by a comma, in the order LoadPlacement reads them: position, width,
// height, lock, angle, opacity.
QString TRotatedLayer::SaveCommonFields() const {
  QString s;
  for (const QString& f : {PointToText(position_), QString::number(width_), QString::number(height_),
                           BoolToText(lockAnchor_), QString::number(angle_),
                           QString::number(Opacity())})
    s += f + QLatin1Char(',');
  return s;
}

// The lock is cleared first so SetPosition is not refused, and applied last after applyOwn; width,
// height and angle are assigned directly, skipping the 10-pixel floor. On a throw, the fields
// already read stay set, the layer is flagged for re-rendering and the exception is rethrown.
void TRotatedLayer::LoadPlacement(const QString& s,
                                  const std::function<void(const QStringList&)>& applyOwn) {
  try {
    const QStringList f = SplitPlacement(s);
    lockAnchor_ = false;
    SetPosition(TextToPoint(PlacementField(f, 0)));
    width_ = FieldToInt(PlacementField(f, 1));
    height_ = FieldToInt(PlacementField(f, 2));
    angle_ = FieldToInt(PlacementField(f, 4));
    SetOpacity(FieldToInt(PlacementField(f, 5)));
    applyOwn(f);
    lockAnchor_ = TextToBool(PlacementField(f, 3));
  } catch (...) {
    needsRender_ = true;
    Changed();
    throw;
  }
  needsRender_ = true;
  Changed();
}

// Drops the pixels but keeps the drawing settings, so the next paint re-renders with the same
// blend, alpha, filter and outer colour.
void TRotatedLayer::ReleaseContent() {
  TBitmap32 empty;
  empty.DrawMode = content_.DrawMode;
  empty.MasterAlpha = content_.MasterAlpha;
  empty.StretchFilter = content_.StretchFilter;
  empty.OuterColor = content_.OuterColor;
  content_ = std::move(empty);
  needsRender_ = true;
}

void TRotatedLayer::RenderIfNeeded() {
  if (needsRender_) {
    Render();
    needsRender_ = false;
  }
}

// Content is rendered before the transformation is rebuilt; the rebuild on every paint picks up a
// changed view mapping. The edge ring is cleared before drawing.
void TRotatedLayer::PaintLayer(TBitmap32& buffer) {
  RenderIfNeeded();
  UpdateTransformation();
  ClearEdgeRing();
  if (!content_.Empty())
    Transform(buffer, content_, ContentTransformation(content_.Width(), content_.Height()));
  if (selected_) DrawFrame(buffer);
}

// Content of another size is first scaled to the layer: a 400 x 300 layer with 200 x 150 content
// gets a factor of 2 on both axes ahead of the layer's own transformation.
TAffineTransformation TRotatedLayer::ContentTransformation(int cw, int ch) const {
  if (cw == width_ && ch == height_) return transformation_;
  // Content of another size than the layer (capped, or rendered at a higher resolution):
  // drawn scaled to the layer.
  TAffineTransformation t;
  t.Scale(double(width_) / cw, double(height_) / ch);
  t.Multiply(transformation_.m);
  t.SrcRect = TRect{0, 0, cw, ch};
  return t;
}

// The outline is stippled four white pixels to two black, with a 40-pixel red cross at the centre.
// When handles show, each is a white square of side 2s+1 outlined in black at the corners and edge
// midpoints; all of it goes through LayerToView, so it rotates with the layer.
void TRotatedLayer::DrawFrame(TBitmap32& buffer) {
  const double w1 = double(width_) - 1, h1 = double(height_) - 1;
  auto line = [&](double x1, double y1, double x2, double y2, TColor32 c, bool last) {
    const TFloatPoint a = LayerToView(x1, y1), b = LayerToView(x2, y2);
    LineFS(buffer, a.x, a.y, b.x, b.y, c, last);
  };
  TStipple stipple;
  stipple.Pattern = {clWhite32, clWhite32, clWhite32, clWhite32, clBlack32, clBlack32};
  const TFloatPoint corners[5] = {{0, 0}, {0, h1}, {w1, h1}, {w1, 0}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    const TFloatPoint a = LayerToView(corners[i].x, corners[i].y);
    const TFloatPoint b = LayerToView(corners[i + 1].x, corners[i + 1].y);
    LineFSP(buffer, a.x, a.y, b.x, b.y, stipple);
  }
  const double cx = width_ / 2.0, cy = height_ / 2.0;
  line(cx, cy - 20, cx, cy + 20, clRed32, true);
  line(cx - 20, cy, cx + 20, cy, clRed32, true);
  if (ShowHandles && !lockAnchor_) {
    const int s = std::clamp(HandleSize, 0, 1000);
    const TFloatPoint centres[8] = {{0, 0},       {w1 / 2, 0},  {w1, 0},      {0, h1 / 2},
                                    {w1, h1 / 2}, {0, h1},      {w1 / 2, h1}, {w1, h1}};
    for (const auto& c : centres) {
      for (int i = -s; i <= s; ++i) line(c.x + i, c.y - s, c.x + i, c.y + s, clWhite32, true);
      line(c.x - s, c.y - s, c.x - s, c.y + s, clBlack32, false);
      line(c.x - s, c.y + s, c.x + s, c.y + s, clBlack32, false);
      line(c.x + s, c.y + s, c.x + s, c.y - s, clBlack32, false);
      line(c.x + s, c.y - s, c.x - s, c.y - s, clBlack32, false);
    }
  }
}

}  // namespace vel
