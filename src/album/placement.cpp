// Placement geometry: fitting, covering and centring rectangles, drawing covers by their
// placement, the cells of automatic layouts and size limits.
#include "album/placement.h"

#include <algorithm>
#include <cmath>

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

// A copy of picture that draws its pixels unblended with the given filter.
TBitmap32 OpaqueCopy(const TBitmap32& picture, TStretchFilter filter) {
  TBitmap32 copy(picture);
  copy.OnChange = nullptr;
  copy.DrawMode = TDrawMode::dmOpaque;
  copy.MasterAlpha = 255;
  copy.StretchFilter = filter;
  return copy;
}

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
  if (picture.Empty()) {
    target.Clear(colour);
    return;
  }
  const int tw = target.Width(), th = target.Height();
  const int pw = picture.Width(), ph = picture.Height();
  switch (placement) {
    case TPictureAlign::Stretch:
      OpaqueCopy(picture, TStretchFilter::sfLinear).DrawTo(target, target.BoundsRect());
      break;
    case TPictureAlign::Tile: {
      const TBitmap32 tile = OpaqueCopy(picture, TStretchFilter::sfNearest);
      for (int y = 0; y < th; y += ph)
        for (int x = 0; x < tw; x += pw) tile.DrawTo(target, x, y);
      break;
    }
    case TPictureAlign::Center:
      target.Clear(colour);
      OpaqueCopy(picture, TStretchFilter::sfNearest).DrawTo(target, (tw - pw) / 2, (th - ph) / 2);
      break;
    case TPictureAlign::BestFit:
      OpaqueCopy(picture, TStretchFilter::sfLinear)
          .DrawTo(target, CenterRect(CoverRect(picture.BoundsRect(), target.BoundsRect()),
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
  nw = std::max(nw, 1);
  nh = std::max(nh, 1);
  const TBitmap32 source = OpaqueCopy(picture, TStretchFilter::sfNearest);
  picture.SetSize(nw, nh);
  source.DrawTo(picture, picture.BoundsRect());
  picture.SetAlpha(255);
}

void ShrinkCopy24(const TBitmap32& picture, TBitmap32& copy, int maxW, int maxH) {
  if (maxW <= 0 || maxH <= 0) return;
  TBitmap32 result(picture);
  result.OnChange = nullptr;
  ShrinkToFit(result, maxW, maxH);
  result.SetAlpha(255);
  auto onChange = std::move(copy.OnChange);
  copy.Assign(result);
  copy.OnChange = std::move(onChange);
  copy.Changed();
}

}  // namespace vel
