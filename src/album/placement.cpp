// Placement geometry: fitting, covering and centring rectangles, drawing covers by their
// placement, the cells of automatic layouts and size limits.
#include "album/placement.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include <QSize>

#include "formats/picture_formats.h"

namespace vel {

namespace {

// Ties to even (the default rounding mode), kept inside the int range.
int RoundInt(double v) {
  if (std::isnan(v)) return 0;
  v = std::nearbyint(v);
  return int(std::clamp(v, -1073741824.0, 1073741824.0));
}

int TruncInt(double v) {
  if (std::isnan(v)) return 0;
  return int(std::clamp(std::trunc(v), -1073741824.0, 1073741824.0));
}

struct TCell {
  int width, height;
};

TCell CellSize(TPageLayout layout) {
  switch (layout) {
    case TPageLayout::Two:
      return {440, 270};
    case TPageLayout::Four:
      return {220, 270};
    case TPageLayout::Six:
      return {220, 180};
    case TPageLayout::Eight:
      return {220, 135};
    default:
      return {440, 540};
  }
}

// The picture as a source that copies its pixels unblended with the given filter: the
// picture itself when its own settings already do, else a copy set up so.
class TOpaqueSource {
 public:
  TOpaqueSource(const TBitmap32& picture, TStretchFilter filter) : source_(&picture) {
    if (picture.DrawMode == TDrawMode::dmOpaque && picture.MasterAlpha == 255 &&
        picture.StretchFilter == filter)
      return;
    copy_ = picture;
    copy_.DrawMode = TDrawMode::dmOpaque;
    copy_.MasterAlpha = 255;
    copy_.StretchFilter = filter;
    source_ = &copy_;
  }
  const TBitmap32& operator*() const { return *source_; }
  const TBitmap32* operator->() const { return source_; }

 private:
  const TBitmap32* source_;
  TBitmap32 copy_;
};

// Holds back the target's change notifications while it is drawn piece by piece, and
// sends one when done.
class TBatchedChange {
 public:
  explicit TBatchedChange(TBitmap32& target) : target_(target), saved_(std::move(target.OnChange)) {
    target_.OnChange = nullptr;
  }
  ~TBatchedChange() {
    target_.OnChange = std::move(saved_);
    target_.Changed();
  }

 private:
  TBitmap32& target_;
  std::function<void()> saved_;
};

}  // namespace

TRect FitRect(const TRect& source, const TRect& box) {
  const int bw = box.Width(), bh = box.Height();
  // A sizeless source or box has no aspect ratio to keep.
  if (source.Width() <= 0 || source.Height() <= 0 || bw <= 0 || bh <= 0)
    return TRect{0, 0, std::max(bw, 0), std::max(bh, 0)};
  const double a = double(source.Width()) / double(source.Height());
  if (a > double(bw) / double(bh)) return TRect{0, 0, bw, RoundInt(bw / a)};
  return TRect{0, 0, RoundInt(a * bh), bh};
}

TRect CoverRect(const TRect& source, const TRect& box) {
  const int bw = box.Width(), bh = box.Height();
  if (source.Width() <= 0 || source.Height() <= 0 || bw <= 0 || bh <= 0)
    return TRect{0, 0, std::max(bw, 0), std::max(bh, 0)};
  const double a = double(source.Width()) / double(source.Height());
  double f = 1.0, w, h;
  if (a > double(bw) / double(bh)) {
    const int w0 = bw;
    // A very wide picture rounds to height 0, which no factor would ever grow.
    const int h0 = std::max(RoundInt(bw / a), 1);
    w = w0;
    h = h0;
    while (bh > h) {
      w = w0 * f;
      h = h0 * f;
      f = f + 0.01;
    }
  } else {
    const int w0 = std::max(RoundInt(a * bh), 1);
    const int h0 = bh;
    w = w0;
    h = h0;
    while (bw > w) {
      w = w0 * f;
      h = h0 * f;
      f = f + 0.01;
    }
  }
  return TRect{0, 0, RoundInt(w), RoundInt(h)};
}

TRect CenterRect(const TRect& inner, const TRect& outer) {
  const int left = outer.left + (outer.Width() - inner.Width()) / 2;
  const int top = outer.top + (outer.Height() - inner.Height()) / 2;
  return TRect{left, top, left + inner.Width(), top + inner.Height()};
}

void PlacePicture(TBitmap32& target, const TBitmap32& picture, TPictureAlign placement,
                  TColor32 colour) {
  if (target.Empty()) return;
  TBatchedChange batch(target);
  if (picture.Empty()) {
    target.Clear(colour);
    return;
  }
  const int tw = target.Width(), th = target.Height();
  const int pw = picture.Width(), ph = picture.Height();
  switch (placement) {
    case TPictureAlign::Stretch:
      TOpaqueSource(picture, TStretchFilter::sfLinear)->DrawTo(target, target.BoundsRect());
      break;
    case TPictureAlign::Tile: {
      const TOpaqueSource tile(picture, picture.StretchFilter);
      for (int y = 0; y < th; y += ph)
        for (int x = 0; x < tw; x += pw) tile->DrawTo(target, x, y);
      break;
    }
    case TPictureAlign::Center:
      target.Clear(colour);
      TOpaqueSource(picture, picture.StretchFilter)->DrawTo(target, (tw - pw) / 2, (th - ph) / 2);
      break;
    case TPictureAlign::BestFit:
      TOpaqueSource(picture, TStretchFilter::sfLinear)
          ->DrawTo(target, CenterRect(CoverRect(picture.BoundsRect(), target.BoundsRect()),
                                      target.BoundsRect()));
      break;
  }
}

TRect AutoPlaceRect(int i, TPageLayout layout, int w, int h) {
  const int k = std::max(PicturesPerPage(layout), 1);
  const int r = ((i % k) + k) % k;
  const TCell size = CellSize(layout);
  const int column = k == 1 || layout == TPageLayout::Two ? 0 : r % 2;
  const int row = k == 1 ? 0 : layout == TPageLayout::Two ? r : r / 2;
  const TRect cell{30 + column * size.width, 30 + row * size.height,
                   30 + column * size.width + size.width, 30 + row * size.height + size.height};
  TRect f = FitRect(TRect{0, 0, w, h}, cell);
  // A sliver of a picture still gets a visible layer of at least one pixel.
  f.right = f.left + std::max(f.Width() - 20, 1);
  f.bottom = f.top + std::max(f.Height() - 20, 1);
  return CenterRect(f, cell);
}

QString AutoPlacementString(const TRect& r) {
  return QStringLiteral("%1^**^%2,%3,%4,TRUE,0,255,,TRUE,FALSE,0,")
      .arg(r.left + r.Width() / 2)
      .arg(r.top + r.Height() / 2)
      .arg(r.Width())
      .arg(r.Height());
}

namespace {

// Whether the layers read s as a number: an optional sign and decimal digits that fit.
bool ReadsAsNumber(const QStringView s, bool wide) {
  qsizetype i = 0;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < u'0' || s[i] > u'9') return false;
  bool ok = false;
  [[maybe_unused]] const qint64 value = wide ? s.toLongLong(&ok, 10) : s.toInt(&ok, 10);
  return ok;
}

// Whether a position reads as two lines once its separator is a line break.
bool ReadsAsPoint(const QStringView s) {
  QString t = s.toString();
  t.replace(QStringLiteral("^**^"), QStringLiteral("\n"));
  int lines = 0;
  qsizetype pos = 0;
  while (pos < t.size() && lines < 2) {
    while (pos < t.size() && t[pos] != u'\r' && t[pos] != u'\n') ++pos;
    ++lines;
    if (pos < t.size() && t[pos] == u'\r') ++pos;
    if (pos < t.size() && t[pos] == u'\n') ++pos;
  }
  return lines >= 2;
}

}  // namespace

QString PlacementFault(const QString& placement, TItemKind kind) {
  const bool text = kind == TItemKind::ikText;
  QList<QStringView> fields = QStringView(placement).split(u',');
  if (!fields.isEmpty() && fields.last().isEmpty()) fields.removeLast();
  const int needed = text ? 19 : 10;
  if (fields.size() < needed)
    return QStringLiteral("its placement has %1 of the %2 fields it needs")
        .arg(fields.size())
        .arg(needed);
  if (!ReadsAsPoint(fields[0])) return QStringLiteral("its placement has no position");
  std::vector<int> numbers{1, 2, 4, 5}, colours;
  if (text) {
    numbers.insert(numbers.end(), {8, 14, 15, 16});
    colours = {12, 13};
  } else {
    colours = {9};
  }
  for (const int i : numbers)
    if (!ReadsAsNumber(fields[i], false))
      return QStringLiteral("field %1 of its placement is not a number").arg(i);
  for (const int i : colours)
    if (!ReadsAsNumber(fields[i], true))
      return QStringLiteral("field %1 of its placement is not a number").arg(i);
  return QString();
}

void ShrinkToFit(TBitmap32& picture, int maxW, int maxH) {
  if (maxW <= 0 || maxH <= 0) return;
  const int w = picture.Width(), h = picture.Height();
  if (w <= maxW && h <= maxH) return;
  const double sw = double(maxW) / w, sh = double(maxH) / h;
  int nw, nh;
  if (sw > sh) {
    nw = TruncInt(sh * w);
    nh = maxH;
  } else {
    nw = maxW;
    nh = TruncInt(sw * h);
  }
  // A sliver must not vanish into an empty picture (it would be lost on saving).
  ResizePicture(picture, std::max(nw, 1), std::max(nh, 1));
}

void ResizePicture(TBitmap32& picture, int nw, int nh) {
  if (nw <= 0 || nh <= 0 || (picture.Width() == nw && picture.Height() == nh)) return;
  // Moving leaves the picture its settings and owner's notification.
  TBitmap32 source(std::move(picture));
  source.DrawMode = TDrawMode::dmOpaque;
  source.MasterAlpha = 255;
  source.StretchFilter = TStretchFilter::sfNearest;
  {
    TBatchedChange batch(picture);
    picture.SetSize(nw, nh);
    source.DrawTo(picture, picture.BoundsRect());
    picture.SetAlpha(255);
  }
}

void ShrinkCopy24(const TBitmap32& picture, TBitmap32& copy, int maxW, int maxH) {
  if (maxW <= 0 || maxH <= 0) return;
  TBitmap32 result(picture);
  ShrinkToFit(result, maxW, maxH);
  result.SetAlpha(255);
  copy.Assign(result);
  copy.Changed();
}

}  // namespace vel

namespace vel {

void LoadPictureForPlacement(TBitmap32& picture, const QString& path, TPictureAlign align,
                             int targetW, int targetH, int64_t maxFullBytes) {
  const std::optional<TPictureInfo> info = ReadPictureInfo(path);
  if (!info) {
    LoadPictureFile(picture, path);  // no reader: leaves the picture as it was
    return;
  }
  const int w = info->Width, h = info->Height;
  TBitmap32 result;
  const bool partial = align == TPictureAlign::Tile || align == TPictureAlign::Center;
  if (partial && (w > targetW || h > targetH) && int64_t(w) * h * 4 <= maxFullBytes) {
    TBitmap32 full;
    LoadPictureFile(full, path);
    int left = 0, top = 0;
    const int cw = std::min(full.Width(), targetW), ch = std::min(full.Height(), targetH);
    if (align == TPictureAlign::Center) {
      // Cutting c from both sides moves the drawing origin by exactly c while the cut
      // picture stays at least the target's size (see PlacePicture's halving).
      if (full.Width() > targetW) left = (full.Width() - targetW) / 2;
      if (full.Height() > targetH) top = (full.Height() - targetH) / 2;
    }
    const int rw = align == TPictureAlign::Center ? full.Width() - 2 * left : cw;
    const int rh = align == TPictureAlign::Center ? full.Height() - 2 * top : ch;
    result.SetSize(rw, rh);
    for (int y = 0; y < rh; ++y) {
      const TColor32* src = full.ScanLine(top + y) + left;
      std::copy(src, src + rw, result.ScanLine(y));
    }
  } else if (partial && w <= targetW && h <= targetH) {
    LoadPictureFile(result, path);
  } else {
    // Stretch and BestFit draw the picture resampled to the target (BestFit to the cover
    // size, larger than the target on one axis); a picture at least that large draws the
    // same.
    QSize need(targetW, targetH);
    if (align == TPictureAlign::BestFit && w > 0 && h > 0) {
      const TRect cover = CoverRect(TRect{0, 0, w, h}, TRect{0, 0, targetW, targetH});
      need = QSize(cover.Width(), cover.Height());
    }
    LoadPictureFileScaled(result, path, need.width(), need.height());
  }
  result.SetAlpha(255);  // the files carry no transparency
  picture = std::move(result);
}

}  // namespace vel
