// Enhanced metafiles (.emf): the drawing records replayed with QPainter onto white, at the
// size of the header's bounds. Covered: mapping modes and world transforms, pens and
// brushes, lines, rectangles, ellipses, polygons, Bezier curves, paths and bitmaps. Text records
// are not drawn (they need the display's fonts), nor are EMF+ comments.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "formats/rare_formats.h"

namespace vel {

namespace {

// Record type numbers of the enhanced metafile records that Play handles; any other type is
// skipped.
enum : uint32_t {
  kHeader = 1, kPolyBezier = 2, kPolygon = 3, kPolyline = 4, kPolyBezierTo = 5,
  kPolylineTo = 6, kPolyPolyline = 7, kPolyPolygon = 8, kSetWindowExt = 9,
  kSetWindowOrg = 10, kSetViewportExt = 11, kSetViewportOrg = 12, kEof = 14,
  kSetMapMode = 17, kSetPolyFillMode = 19, kMoveTo = 27, kSaveDc = 33, kRestoreDc = 34,
  kSetWorldTransform = 35, kModifyWorldTransform = 36, kSelectObject = 37, kCreatePen = 38,
  kCreateBrush = 39, kDeleteObject = 40, kEllipse = 42, kRectangle = 43, kRoundRect = 44,
  kLineTo = 54, kBeginPath = 59, kEndPath = 60, kCloseFigure = 61, kFillPath = 62,
  kStrokeAndFillPath = 63, kStrokePath = 64, kAbortPath = 68, kBitBlt = 76, kStretchBlt = 77,
  kSetDiBitsToDevice = 80, kStretchDiBits = 81, kPolyBezier16 = 85, kPolygon16 = 86,
  kPolyline16 = 87, kPolyBezierTo16 = 88, kPolylineTo16 = 89, kPolyPolyline16 = 90,
  kPolyPolygon16 = 91, kExtCreatePen = 95,
};

// A COLORREF holds red in its low byte, then green, then blue.
QColor ColorRef(uint32_t c) { return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)); }

// The device context state that SaveDC pushes and RestoreDC brings back; extents start at 1 so the
// isotropic and anisotropic scales are defined before any extent record.
struct TDcState {
  uint32_t mapMode = 1;  // MM_TEXT
  QPointF windowOrg, viewportOrg;
  QSizeF windowExt{1, 1}, viewportExt{1, 1};
  QTransform world;
  // Width 0 is Qt's cosmetic pen: one pixel wide whatever the transform.
  QPen pen{QColor(Qt::black), 0};
  QBrush brush{Qt::white};
  Qt::FillRule fill = Qt::OddEvenFill;
  QPointF position;
};

// Decode sizes a white canvas from the header, replays every record onto it through one QPainter,
// then hands the canvas on as rows; state_, saved_, objects_ and the path members carry the device
// context between records.
class TEmfReader final : public TBufferedPictureReader {
 public:
  using TBufferedPictureReader::TBufferedPictureReader;

  void Decode() override {
    const QByteArray bytes = ReadPictureFileBytes(path_);
    TByteReader in(path_, bytes);
    // The header must be the first record (type 1) and carry the metafile signature at byte 40.
    if (in.Size() < 88 || in.U32LE() != kHeader) in.Fail(QStringLiteral("this is not an enhanced metafile."));
    in.Seek(8);
    const int32_t left = in.I32LE(), top = in.I32LE(), right = in.I32LE(), bottom = in.I32LE();
    in.Seek(40);
    if (in.U32LE() != 0x464D4520) in.Fail(QStringLiteral("this is not an enhanced metafile."));
    in.Seek(72);
    // The reference device size in pixels and in millimetres, used by Mapping to turn metric units
    // into pixels.
    deviceSize_ = SizeL(in);
    millimeters_ = SizeL(in);
    // The bounds are inclusive device pixels.
    const int64_t w = int64_t(right) - left + 1, h = int64_t(bottom) - top + 1;
    // Bounds 0..99 give 100 pixels. The clamp keeps the int cast from wrapping; a zero or negative
    // size still reaches EmitSize, which rejects it.
    EmitSize(int(std::clamp<int64_t>(w, -1, 1 << 30)), int(std::clamp<int64_t>(h, -1, 1 << 30)));

    QImage canvas(width(), height(), QImage::Format_RGB32);
    if (canvas.isNull()) in.Fail(QStringLiteral("not enough memory for the picture."));
    canvas.fill(Qt::white);
    // In double: the bounds may hold INT32_MIN, whose negation has no int.
    origin_ = QTransform::fromTranslate(-double(left), -double(top));
    {
      // The painter lives in its own scope so painting has ended before the canvas bits are read,
      // and painter_ is cleared so no record handler can use it afterwards.
      QPainter painter(&canvas);
      painter.setRenderHint(QPainter::Antialiasing);
      painter_ = &painter;
      Replay(in);
      painter_ = nullptr;
    }
    EmitBuffer(canvas.constBits(), width(), height(), canvas.bytesPerLine(), TPixelLayout::BGRA32);
  }

 private:
  void Replay(TByteReader& in) {
    // Replay starts again at the header record, which Play ignores.
    in.Seek(0);
    while (in.Left() >= 8) {
      const uint64_t start = in.Pos();
      const uint32_t type = in.U32LE();
      const uint32_t size = in.U32LE();
      // A record shorter than its own type and size fields or reaching past the end of the file is
      // treated as a truncated file.
      if (size < 8 || size > in.Size() - start) in.Truncated();
      // Each record is read through its own bounded reader, so its handler cannot read into the
      // next record; the outer reader then moves on by the declared size however much was read.
      TByteReader record = in.Sub(start, size);
      record.Seek(8);
      if (type == kEof) return;
      Play(type, record);
      in.Seek(start + size);
    }
  }

  QTransform Mapping() const {
    const TDcState& s = state_;
    double sx = 1, sy = 1;
    // Without millimetres in the header the metric modes assume 96 pixels per inch.
    const double pxPerMmX = millimeters_.width() > 0 ? deviceSize_.width() / millimeters_.width() : 96 / 25.4;
    const double pxPerMmY = millimeters_.height() > 0 ? deviceSize_.height() / millimeters_.height() : 96 / 25.4;
    switch (s.mapMode) {
      // The metric modes count y upwards, hence the negative y scales. HIMETRIC on a 1920-pixel,
      // 508 mm device is 3.78 pixels per mm, so 0.0378 pixels per unit.
      case 2: sx = pxPerMmX * 0.1, sy = -pxPerMmY * 0.1; break;            // LOMETRIC
      case 3: sx = pxPerMmX * 0.01, sy = -pxPerMmY * 0.01; break;          // HIMETRIC
      case 4: sx = pxPerMmX * 0.254, sy = -pxPerMmY * 0.254; break;        // LOENGLISH
      case 5: sx = pxPerMmX * 0.0254, sy = -pxPerMmY * 0.0254; break;      // HIENGLISH
      case 6: sx = pxPerMmX * 25.4 / 1440, sy = -pxPerMmY * 25.4 / 1440; break;  // TWIPS
      case 7: case 8:                                                       // ISO/ANISOTROPIC
        if (s.windowExt.width() != 0 && s.windowExt.height() != 0) {
          sx = s.viewportExt.width() / s.windowExt.width();
          sy = s.viewportExt.height() / s.windowExt.height();
          if (s.mapMode == 7) {
            // Isotropic keeps both axes at the smaller magnitude and each axis's own sign.
            const double m = std::min(std::abs(sx), std::abs(sy));
            sx = sx < 0 ? -m : m, sy = sy < 0 ? -m : m;
          }
        }
        break;
      default: break;
    }
    return QTransform::fromTranslate(-s.windowOrg.x(), -s.windowOrg.y()) * QTransform::fromScale(sx, sy) *
           QTransform::fromTranslate(s.viewportOrg.x(), s.viewportOrg.y());
  }

  void Apply() {
    // Qt applies transforms left to right: world space first, then the page mapping, then the
    // shift of the bounds' corner to the canvas origin. It is set before each draw because any
    // record may change the state.
    painter_->setTransform(state_.world * Mapping() * origin_);
    painter_->setPen(state_.pen);
    painter_->setBrush(state_.brush);
  }

  // Two 32-bit values read in order (argument evaluation order is unspecified).
  static QPointF PointL(TByteReader& r) {
    const int32_t x = r.I32LE();
    return QPointF(x, r.I32LE());
  }
  static QSizeF SizeL(TByteReader& r) {
    const QPointF p = PointL(r);
    return QSizeF(p.x(), p.y());
  }

  static QRectF Box(TByteReader& r) {
    const double l = r.I32LE(), t = r.I32LE(), rr = r.I32LE(), b = r.I32LE();
    // Normalized so corners given in either order still give a positive box.
    return QRectF(QPointF(l, t), QPointF(rr, b)).normalized();
  }

  static std::vector<QPointF> Points(TByteReader& r, uint64_t count, bool small) {
    // The count is checked against the bytes left (4 per 16-bit point, 8 per 32-bit point) before
    // anything is allocated, so a damaged count cannot size a huge vector.
    if (count > r.Left() / (small ? 4 : 8)) r.Truncated();
    std::vector<QPointF> pts;
    pts.resize(size_t(count));
    for (QPointF& p : pts)
      if (small) {
        const int16_t x = int16_t(r.U16LE());
        p = QPointF(x, int16_t(r.U16LE()));
      } else {
        p = PointL(r);
      }
    return pts;
  }

  // A figure goes into the open path, or is drawn at once.
  void Emit(const QPainterPath& figure, bool fill) {
    // Between BeginPath and EndPath figures are only collected; nothing is drawn until a path
    // record uses them.
    if (openPath_) {
      openPath_->addPath(figure);
      return;
    }
    Apply();
    if (fill) {
      QPainterPath filled = figure;
      filled.setFillRule(state_.fill);
      painter_->drawPath(filled);
    } else {
      painter_->strokePath(figure, state_.pen);
    }
  }

  void Poly(const std::vector<QPointF>& pts, uint32_t type) {
    if (pts.empty()) return;
    // The "To" variants begin at the current position and treat every point as a target, then
    // leave the position at the last point.
    const bool fromCurrent = type == kPolylineTo || type == kPolylineTo16 || type == kPolyBezierTo ||
                             type == kPolyBezierTo16;
    const bool bezier = type == kPolyBezier || type == kPolyBezier16 || type == kPolyBezierTo ||
                        type == kPolyBezierTo16;
    QPainterPath figure;
    size_t i = 0;
    if (fromCurrent) {
      figure.moveTo(state_.position);
    } else {
      figure.moveTo(pts[0]);
      i = 1;
    }
    if (bezier) {
      // Bezier points come in threes after the start: 7 points give a move to p0 and curves
      // through p1..p3 and p4..p6; leftover points are dropped.
      for (; i + 2 < pts.size(); i += 3) figure.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
    } else {
      for (; i < pts.size(); ++i) figure.lineTo(pts[i]);
    }
    const bool polygon = type == kPolygon || type == kPolygon16;
    if (polygon) figure.closeSubpath();
    if (fromCurrent) state_.position = pts.back();
    Emit(figure, polygon);
  }

  void PolyPoly(TByteReader& r, bool small, bool polygon) {
    // The 16 bytes skipped are the record's bounding box.
    r.Skip(16);
    const uint32_t polys = r.U32LE();
    const uint32_t total = r.U32LE();
    // Each polygon count takes 4 bytes, so the count array is bounded by the record before
    // allocation.
    if (polys > r.Left() / 4) r.Truncated();
    std::vector<uint32_t> counts(polys);
    for (uint32_t& c : counts) c = r.U32LE();
    const std::vector<QPointF> pts = Points(r, total, small);
    QPainterPath figure;
    size_t at = 0;
    for (uint32_t c : counts) {
      // A count running past the points read makes the record damaged; empty polygons are skipped.
      if (c > pts.size() - at) r.Fail(QStringLiteral("the metafile is damaged."));
      if (c == 0) continue;
      figure.moveTo(pts[at]);
      for (size_t k = 1; k < c; ++k) figure.lineTo(pts[at + k]);
      if (polygon) figure.closeSubpath();
      at += c;
    }
    // All polygons go into one path so the fill rule applies across them.
    Emit(figure, polygon);
  }

  // A device-independent bitmap of the record, made into a BMP file for Qt to decode.
  std::optional<QImage> Dib(const TByteReader& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                            uint32_t cbBits) {
    // A header under 40 bytes is too small for a bitmap info header.
    if (cbBmi < 40) return std::nullopt;
    TByteReader bmi = r.Sub(offBmi, cbBmi);
    const TByteReader bits = r.Sub(offBits, cbBits);
    bmi.Skip(4);
    const int32_t bw = bmi.I32LE(), bh = bmi.I32LE();
    // Height is negative for top-down bitmaps; INT32_MIN has no positive int, so it is passed as
    // 0, which the size check rejects.
    CheckPictureSize(path_, bw, bh == INT32_MIN ? 0 : std::abs(bh));
    TBytesOut file;
    // The 14-byte file header: mark, total size, reserved zero, and the offset of the pixels,
    // which follow the copied info header.
    file.Append("BM", 2);
    file.U32(uint32_t(14 + cbBmi + cbBits));
    file.U32(0);
    file.U32(14 + cbBmi);
    file.Append(bmi.Data(), bmi.Size());
    file.Append(bits.Data(), bits.Size());
    QImage image = QImage::fromData(file.bytes, "BMP");
    // A bitmap Qt cannot decode is skipped rather than failing the whole picture.
    if (image.isNull()) return std::nullopt;
    return image;
  }

  struct TBytesOut {
    QByteArray bytes;
    void Append(const void* p, size_t n) { bytes.append(static_cast<const char*>(p), qsizetype(n)); }
    void U32(uint32_t v) {
      // Little-endian, as the BMP file header requires.
      const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
      bytes.append(b, 4);
    }
  };

  void DrawBitmap(const TByteReader& record, const QRectF& dest, const QRectF& src, uint32_t offBmi,
                  uint32_t cbBmi, uint32_t offBits, uint32_t cbBits) {
    const std::optional<QImage> image = Dib(record, offBmi, cbBmi, offBits, cbBits);
    if (!image) return;
    Apply();
    // The source rectangle is scaled into the destination rectangle.
    painter_->drawImage(dest, *image, src);
  }

  void Play(uint32_t type, TByteReader& r) {
    switch (type) {
      case kSetWindowExt: state_.windowExt = SizeL(r); break;
      case kSetWindowOrg: state_.windowOrg = PointL(r); break;
      case kSetViewportExt: state_.viewportExt = SizeL(r); break;
      case kSetViewportOrg: state_.viewportOrg = PointL(r); break;
      case kSetMapMode: state_.mapMode = r.U32LE(); break;
      case kSetPolyFillMode: state_.fill = r.U32LE() == 2 ? Qt::WindingFill : Qt::OddEvenFill; break;
      case kSaveDc:
        // Saved states are capped at 4096 entries; further saves are ignored.
        if (saved_.size() < 4096) saved_.push_back(state_);
        break;
      case kRestoreDc: {
        const int32_t n = r.I32LE();
        // A negative n counts back from the latest save (-1 is the last), a positive one is
        // 1-based. With 3 saved, -1 gives index 2, restores it and leaves 2 saved; out-of-range
        // values change nothing.
        const int64_t index = n < 0 ? int64_t(saved_.size()) + n : int64_t(n) - 1;
        if (index >= 0 && index < int64_t(saved_.size())) {
          state_ = saved_[size_t(index)];
          saved_.resize(size_t(index));
        }
        break;
      }
      case kSetWorldTransform: state_.world = Xform(r); break;
      case kModifyWorldTransform: {
        const QTransform x = Xform(r);
        // Mode 1 resets to identity, 2 applies x before the current world, 3 after it, 4 replaces
        // it; other modes leave the world as it was.
        switch (r.U32LE()) {
          case 1: state_.world = QTransform(); break;
          case 2: state_.world = x * state_.world; break;
          case 3: state_.world = state_.world * x; break;
          case 4: state_.world = x; break;
        }
        break;
      }
      case kCreatePen: {
        const uint32_t handle = r.U32LE();
        const uint32_t style = r.U32LE();
        const int32_t w = r.I32LE();
        r.Skip(4);
        const QColor color = ColorRef(r.U32LE());
        // Style 5 in the low four bits gives no pen; a negative width becomes 0, a cosmetic pen.
        objects_[handle] = (style & 0xF) == 5 ? QPen(Qt::NoPen) : QPen(color, std::max(w, 0));
        break;
      }
      case kExtCreatePen: {
        const uint32_t handle = r.U32LE();
        // Skips the four fields between the handle and the pen style.
        r.Skip(16);
        const uint32_t style = r.U32LE();
        const uint32_t w = r.U32LE();
        r.Skip(4);
        const QColor color = ColorRef(r.U32LE());
        const bool geometric = (style & 0x000F0000) != 0;
        // Only geometric pens keep their width, capped at 2^20; cosmetic pens draw one pixel wide.
        objects_[handle] = (style & 0xF) == 5 ? QPen(Qt::NoPen) : QPen(color, geometric ? double(std::min<uint32_t>(w, 1u << 20)) : 0.0);
        break;
      }
      case kCreateBrush: {
        const uint32_t handle = r.U32LE();
        const uint32_t style = r.U32LE();
        const QColor color = ColorRef(r.U32LE());
        const uint32_t hatch = r.U32LE();
        static const Qt::BrushStyle kHatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                  Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        // Style 1 is no brush, 2 a hatch whose index is clamped to the last of the six patterns,
        // anything else solid.
        objects_[handle] = style == 1 ? QBrush(Qt::NoBrush)
                           : style == 2 ? QBrush(color, kHatches[std::min<uint32_t>(hatch, 5)])
                                        : QBrush(color);
        break;
      }
      case kSelectObject: Select(r.U32LE()); break;
      case kDeleteObject: objects_.erase(r.U32LE()); break;
      // Inside a path a move also starts a new subpath.
      case kMoveTo: state_.position = PointL(r); if (openPath_) openPath_->moveTo(state_.position); break;
      case kLineTo: {
        const QPointF to = PointL(r);
        if (openPath_) {
          // A line as the path's first element starts from the current position.
          if (openPath_->elementCount() == 0) openPath_->moveTo(state_.position);
          openPath_->lineTo(to);
        } else {
          QPainterPath line(state_.position);
          line.lineTo(to);
          Emit(line, false);
        }
        state_.position = to;
        break;
      }
      case kRectangle: case kEllipse: case kRoundRect: {
        const QRectF box = Box(r);
        QPainterPath figure;
        if (type == kRectangle) figure.addRect(box);
        else if (type == kEllipse) figure.addEllipse(box);
        else {
          const QSizeF corner = SizeL(r);
          figure.addRoundedRect(box, corner.width() / 2, corner.height() / 2);
        }
        Emit(figure, true);
        break;
      }
      case kPolygon: case kPolyline: case kPolyBezier: case kPolyBezierTo: case kPolylineTo:
      case kPolygon16: case kPolyline16: case kPolyBezier16: case kPolyBezierTo16: case kPolylineTo16: {
        r.Skip(16);
        const uint32_t count = r.U32LE();
        const bool small = type >= kPolyBezier16;
        Poly(Points(r, count, small), type);
        break;
      }
      case kPolyPolygon: case kPolyPolygon16: case kPolyPolyline: case kPolyPolyline16:
        PolyPoly(r, type == kPolyPolygon16 || type == kPolyPolyline16, type == kPolyPolygon || type == kPolyPolygon16);
        break;
      case kBeginPath: openPath_.emplace(); break;
      // EndPath keeps a copy for the later fill or stroke record; EndPath without BeginPath clears
      // any earlier closed path.
      case kEndPath: closedPath_ = openPath_ ? std::optional<QPainterPath>(*openPath_) : std::nullopt; openPath_.reset(); break;
      case kAbortPath: openPath_.reset(); closedPath_.reset(); break;
      case kCloseFigure: if (openPath_) openPath_->closeSubpath(); break;
      case kFillPath: case kStrokeAndFillPath: case kStrokePath:
        if (closedPath_) {
          QPainterPath p = *closedPath_;
          p.setFillRule(state_.fill);
          Apply();
          if (type != kStrokePath) painter_->fillPath(p, state_.brush);
          if (type != kFillPath) painter_->strokePath(p, state_.pen);
          // A closed path is used by one fill or stroke record only.
          closedPath_.reset();
        }
        break;
      case kStretchDiBits: {
        r.Skip(16);
        const int32_t xDest = r.I32LE(), yDest = r.I32LE(), xSrc = r.I32LE(), ySrc = r.I32LE();
        const int32_t cxSrc = r.I32LE(), cySrc = r.I32LE();
        const uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
        // Skips the two 32-bit fields between the bits size and the destination size.
        r.Skip(8);
        const int32_t cxDest = r.I32LE(), cyDest = r.I32LE();
        DrawBitmap(r, QRectF(xDest, yDest, cxDest, cyDest), QRectF(xSrc, ySrc, cxSrc, cySrc), offBmi, cbBmi, offBits, cbBits);
        break;
      }
      case kSetDiBitsToDevice: {
        r.Skip(16);
        const int32_t xDest = r.I32LE(), yDest = r.I32LE(), xSrc = r.I32LE(), ySrc = r.I32LE();
        const int32_t cx = r.I32LE(), cy = r.I32LE();
        const uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
        // No stretching here: source and destination share one size.
        DrawBitmap(r, QRectF(xDest, yDest, cx, cy), QRectF(xSrc, ySrc, cx, cy), offBmi, cbBmi, offBits, cbBits);
        break;
      }
      case kBitBlt: case kStretchBlt: {
        r.Skip(16);
        const int32_t xDest = r.I32LE(), yDest = r.I32LE(), cxDest = r.I32LE(), cyDest = r.I32LE();
        r.Skip(4);  // raster operation: drawn as a copy
        const int32_t xSrc = r.I32LE(), ySrc = r.I32LE();
        r.Skip(24 + 4 + 4);  // source transform, background colour, usage
        const uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
        int32_t cxSrc = cxDest, cySrc = cyDest;
        if (type == kStretchBlt) cxSrc = r.I32LE(), cySrc = r.I32LE();
        const QRectF dest(xDest, yDest, cxDest, cyDest);
        // Without a source bitmap the destination is filled with the current brush.
        if (cbBmi == 0) {  // no source: a fill with the brush
          Apply();
          painter_->fillRect(dest, state_.brush);
        } else {
          DrawBitmap(r, dest, QRectF(xSrc, ySrc, cxSrc, cySrc), offBmi, cbBmi, offBits, cbBits);
        }
        break;
      }
      default: break;  // text, clipping, palettes, comments: not drawn
    }
  }

  static QTransform Xform(TByteReader& r) {
    float f[6];
    for (float& v : f) {
      const uint32_t bits = r.U32LE();
      std::memcpy(&v, &bits, 4);
      // Non-finite entries become 0 so they cannot spread into every later transform.
      if (!std::isfinite(v)) v = 0;
    }
    return QTransform(f[0], f[1], f[2], f[3], f[4], f[5]);
  }

  void Select(uint32_t handle) {
    // Stock objects have the top bit set: indices 0..5 are brushes, 6..8 pens; any other stock
    // object changes nothing.
    if (handle & 0x80000000u) {
      switch (handle & 0x7FFFFFFFu) {
        case 0: state_.brush = QBrush(Qt::white); break;
        case 1: state_.brush = QBrush(QColor(192, 192, 192)); break;
        case 2: state_.brush = QBrush(QColor(128, 128, 128)); break;
        case 3: state_.brush = QBrush(QColor(64, 64, 64)); break;
        case 4: state_.brush = QBrush(Qt::black); break;
        case 5: state_.brush = QBrush(Qt::NoBrush); break;
        case 6: state_.pen = QPen(QColor(Qt::white), 0); break;
        case 7: state_.pen = QPen(QColor(Qt::black), 0); break;
        case 8: state_.pen = QPen(Qt::NoPen); break;
        default: break;
      }
      return;
    }
    const auto it = objects_.find(handle);
    // Unknown handles are ignored; a pen object replaces only the pen and a brush object only the
    // brush.
    if (it == objects_.end()) return;
    if (const QPen* pen = std::get_if<QPen>(&it->second)) state_.pen = *pen;
    if (const QBrush* brush = std::get_if<QBrush>(&it->second)) state_.brush = *brush;
  }

  // Only set while Replay runs inside Decode.
  QPainter* painter_ = nullptr;
  QTransform origin_;
  QSizeF deviceSize_, millimeters_;
  TDcState state_;
  std::vector<TDcState> saved_;
  // Created pens and brushes by handle; a new object with a used handle replaces the old one.
  std::map<uint32_t, std::variant<QPen, QBrush>> objects_;
  std::optional<QPainterPath> openPath_, closedPath_;
};

}  // namespace

std::unique_ptr<TPictureReader> MakeEmfReader(const QString& path) {
  return std::make_unique<TEmfReader>(path);
}

}  // namespace vel
