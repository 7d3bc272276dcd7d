#include "viewer/flip_album.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QNativeGestureEvent>
#include <QToolTip>
#include <QWheelEvent>

#include "album/placement.h"
#include "gfx/error.h"
#include "gfx/projective.h"
#include "formats/picture_formats.h"
#include "layers/page_renderer.h"
#include "services/prompt_service.h"
#include "viewer/photo_loader.h"

namespace vel {

namespace {

bool gDefaultPacing = true;
// The shortest time a frame of a turn stays on screen.
constexpr auto kFrameTime = std::chrono::microseconds(1000000 / 30);

// Rounded quotient of a 64-bit product; a zero divisor gives 0.
int MulDivRound(int a, int b, int c) {
  if (c == 0) return 0;
  const int64_t p = int64_t(a) * int64_t(b);
  const int64_t q = (std::abs(p) + std::abs(int64_t(c)) / 2) / std::abs(int64_t(c));
  return int(((p < 0) != (c < 0)) ? -q : q);
}

// A plain one-pixel line, both ends drawn, clipped to the bitmap.
void Line(TBitmap32& dst, int x1, int y1, int x2, int y2, TColor32 c) {
  const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    dst.SetPixelS(x1, y1, c);
    if (x1 == x2 && y1 == y2) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

// Fills (l, t)-(r, b), right and bottom exclusive, clipped.
void FillRect(TBitmap32& dst, TRect r, TColor32 c) {
  r = IntersectRect(r, dst.BoundsRect());
  for (int y = r.top; y < r.bottom; ++y) std::fill_n(dst.ScanLine(y) + r.left, r.Width(), c);
}

// Copies rect (right and bottom exclusive) of src into the same place of dst, clipped.
void CopyRect(TBitmap32& dst, const TBitmap32& src, TRect r) {
  r = IntersectRect(IntersectRect(r, dst.BoundsRect()), src.BoundsRect());
  for (int y = r.top; y < r.bottom; ++y)
    std::memcpy(dst.ScanLine(y) + r.left, src.ScanLine(y) + r.left,
                size_t(r.Width()) * sizeof(TColor32));
}

inline uint8_t Clamp255(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// src reduced to w x h by averaging the source pixels that each target pixel covers (whole
// pixels, each counted once), so that thin lines fade rather than break up.
TBitmap32 AreaReduce(const TBitmap32& src, int w, int h) {
  TBitmap32 out(w, h);
  const int sw = src.Width(), sh = src.Height();
  std::vector<int> x0(size_t(w) + 1);
  for (int x = 0; x <= w; ++x) x0[size_t(x)] = int(int64_t(x) * sw / w);
  std::vector<uint32_t> sum(size_t(w) * 4);
  for (int y = 0; y < h; ++y) {
    const int ya = int(int64_t(y) * sh / h), yb = std::max(ya + 1, int(int64_t(y + 1) * sh / h));
    std::fill(sum.begin(), sum.end(), 0u);
    for (int sy = ya; sy < yb; ++sy) {
      const TColor32* row = src.ScanLine(sy);
      for (int x = 0; x < w; ++x) {
        uint32_t* s = &sum[size_t(x) * 4];
        const int xb = std::max(x0[size_t(x)] + 1, x0[size_t(x) + 1]);
        for (int sx = x0[size_t(x)]; sx < xb; ++sx) {
          const TColor32 c = row[sx];
          s[0] += c >> 24;
          s[1] += (c >> 16) & 0xFF;
          s[2] += (c >> 8) & 0xFF;
          s[3] += c & 0xFF;
        }
      }
    }
    TColor32* outRow = out.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      const uint32_t n = uint32_t((yb - ya) * std::max(1, x0[size_t(x) + 1] - x0[size_t(x)]));
      const uint32_t* s = &sum[size_t(x) * 4];
      outRow[x] = ((s[0] + n / 2) / n) << 24 | ((s[1] + n / 2) / n) << 16 |
                  ((s[2] + n / 2) / n) << 8 | ((s[3] + n / 2) / n);
    }
  }
  out.StretchFilter = src.StretchFilter;
  return out;
}

}  // namespace

void Shade(TBitmap32& picture, const TRect& r, bool vertical, int from, int to,
           TShadeMask mask) {
  const int extent = vertical ? r.bottom - r.top + 1 : r.right - r.left + 1;
  if (extent <= 0 || r.right < r.left) return;
  const int y0 = std::max(r.top, 0), y1 = std::min(r.bottom, picture.Height() - 1);
  const int x0 = std::max(r.left, 0), x1 = std::min(r.right, picture.Width() - 1);
  for (int y = y0; y <= y1; ++y) {
    TColor32* row = picture.ScanLine(y);
    for (int x = x0; x <= x1; ++x) {
      if (mask == TShadeMask::A && !(x - r.left >= y - r.top && r.right - x >= r.bottom - y))
        continue;
      if (mask == TShadeMask::B && !(y - r.top >= x - r.left && r.bottom - y >= r.right - x))
        continue;
      const int p = vertical ? y - r.top : x - r.left;
      const int amount = from + MulDivRound(p, to - from, extent - 1);
      const TColor32 c = row[x];
      row[x] = (c & 0xFF000000u) | (TColor32(Clamp255(RedOf(c) + amount)) << 16) |
               (TColor32(Clamp255(GreenOf(c) + amount)) << 8) |
               TColor32(Clamp255(BlueOf(c) + amount));
    }
  }
}

TFlipAlbum::TFlipAlbum(QWidget* parent)
    : QWidget(parent), transform_(std::make_unique<TProjectiveTransformation>()) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  framePacing_ = gDefaultPacing;
  bgTriple_.Placement = TPictureAlign::Tile;
  bgTriple_.Colour = palette().color(QPalette::Button).rgb() | 0xFF000000u;
  frontCover_.Colour = backCover_.Colour = 0xFF7F7F7F;
  leftPage_.Colour = rightPage_.Colour = 0xFFFFFFFF;
  loader_ = new TPhotoLoader(this);
  connect(loader_, &TPhotoLoader::Ready, this, &TFlipAlbum::PhotoDecoded);
  connect(loader_, &TPhotoLoader::RegionReady, this, &TFlipAlbum::PhotoRegionDecoded);
  // Sharper pages are asked for once the window's size has stopped changing.
  settle_ = new QTimer(this);
  settle_->setSingleShot(true);
  settle_->setInterval(200);
  connect(settle_, &QTimer::timeout, this, &TFlipAlbum::UpdatePageDetails);
  // A click leaves the photo view only when it is not the first half of a double click.
  leavePhoto_ = new QTimer(this);
  leavePhoto_->setSingleShot(true);
  connect(leavePhoto_, &QTimer::timeout, this, [this] {
    if (!photoView_) return;
    ShowAlbumView();
    Changed();
  });
  UpdateBufferSize();
}

TFlipAlbum::~TFlipAlbum() {
  // No decode may finish into a half-destroyed book.
  delete loader_;
  loader_ = nullptr;
}

void TFlipAlbum::SetDefaultFramePacing(bool on) { gDefaultPacing = on; }

// ---------------------------------------------------------------- building

void TFlipAlbum::Clear() {
  pages_.clear();
  reduced_.clear();
  pageTriples_.clear();
  details_.clear();
  if (!detailAsked_.empty() && detailRequest_) detailRequest_({});
  detailAsked_.clear();
  ResetZoom();
  records_.clear();
  cur_ = spreads_ = 0;
  page_ = 0;
  photoView_ = false;
  photoIndex_ = -1;
  photoFile_.clear();
  SetPhotoPending(false);
  loader_->Clear();
  hitRecord_ = -1;
  picturePress_ = -1;
  dragging_ = false;
  lastFrame_ = -1;
}

void TFlipAlbum::BeginUpdate() { updating_ = true; }

void TFlipAlbum::EndUpdate() {
  updating_ = false;
  RedrawSpread();
  // New pages may be among those shown: they are asked for sharp once building pauses.
  if (fitToWindow_) settle_->start();
}

void TFlipAlbum::LoadTriple(TCoverTriple& triple, const QString& file, TPictureAlign placement,
                            TColor32 colour) {
  triple.Placement = placement;
  triple.Colour = colour;
  triple.Picture.SetSize(0, 0);
  if (!file.isEmpty() && QFileInfo(file).isFile()) {
    try {
      LoadPictureFile(triple.Picture, file);
    } catch (...) {
      triple.Picture.SetSize(0, 0);
      throw;
    }
  }
}

void TFlipAlbum::SetBackground(const TBitmap32& picture, TPictureAlign placement,
                               TColor32 colour) {
  bgTriple_.Picture = picture;
  bgTriple_.Placement = placement;
  bgTriple_.Colour = colour;
  RenderBackground();
  RedrawSpread();
}

void TFlipAlbum::LoadBackground(const QString& file, TPictureAlign placement, TColor32 colour) {
  try {
    LoadTriple(bgTriple_, file, placement, colour);
  } catch (...) {
    RenderBackground();
    RedrawSpread();
    throw;
  }
  RenderBackground();
  RedrawSpread();
}

void TFlipAlbum::SetFrontCover(const TBitmap32& p, TPictureAlign a, TColor32 c) {
  frontCover_ = {p, a, c};
}
void TFlipAlbum::SetBackCover(const TBitmap32& p, TPictureAlign a, TColor32 c) {
  backCover_ = {p, a, c};
}
void TFlipAlbum::SetLeftPage(const TBitmap32& p, TPictureAlign a, TColor32 c) {
  leftPage_ = {p, a, c};
}
void TFlipAlbum::SetRightPage(const TBitmap32& p, TPictureAlign a, TColor32 c) {
  rightPage_ = {p, a, c};
}
void TFlipAlbum::LoadFrontCover(const QString& f, TPictureAlign a, TColor32 c) {
  LoadTriple(frontCover_, f, a, c);
}
void TFlipAlbum::LoadBackCover(const QString& f, TPictureAlign a, TColor32 c) {
  LoadTriple(backCover_, f, a, c);
}
void TFlipAlbum::LoadLeftPage(const QString& f, TPictureAlign a, TColor32 c) {
  LoadTriple(leftPage_, f, a, c);
}
void TFlipAlbum::LoadRightPage(const QString& f, TPictureAlign a, TColor32 c) {
  LoadTriple(rightPage_, f, a, c);
}

void TFlipAlbum::AddCoverPage(const TCoverTriple& triple) {
  TBitmap32 page(kPageWidth, kPageHeight);
  PlacePicture(page, triple.Picture, triple.Placement, triple.Colour);
  AddPage(std::move(page));
  pageTriples_.back() = &triple;
}

void TFlipAlbum::AddFrontCoverPage() { AddCoverPage(frontCover_); }
void TFlipAlbum::AddBackCoverPage() { AddCoverPage(backCover_); }
void TFlipAlbum::AddBlankLeftPage() { AddCoverPage(leftPage_); }
void TFlipAlbum::AddBlankRightPage() { AddCoverPage(rightPage_); }

void TFlipAlbum::PaintLeftPageBackground(TBitmap32& picture) const {
  PlacePicture(picture, leftPage_.Picture, leftPage_.Placement, leftPage_.Colour);
}

void TFlipAlbum::PaintRightPageBackground(TBitmap32& picture) const {
  PlacePicture(picture, rightPage_.Picture, rightPage_.Placement, rightPage_.Colour);
}

std::shared_ptr<const TBitmap32> TFlipAlbum::SharedPage(TBitmap32 picture) {
  // The flip samples pages nearest; a zoomed spread enlarges them smoothly.
  picture.StretchFilter = TStretchFilter::sfLinear;
  return std::make_shared<const TBitmap32>(std::move(picture));
}

void TFlipAlbum::AddPage(TBitmap32 picture) { AddSharedPage(SharedPage(std::move(picture))); }

void TFlipAlbum::AddSharedPage(std::shared_ptr<const TBitmap32> picture) {
  pages_.push_back(std::move(picture));
  pageTriples_.push_back(nullptr);
  spreads_ = int(pages_.size()) / 2;
}

bool TFlipAlbum::PageShared(int index) const {
  return index >= 0 && size_t(index) < pages_.size() && pages_[size_t(index)].use_count() > 1;
}

void TFlipAlbum::AddPicture(int page, int centerX, int centerY, int width, int height,
                            int angle, const QString& path, const QString& comment) {
  // Only the name: a path from any system (either separator) never leaves the album folder.
  const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  records_.push_back(
      TFlipPictureRecord{page, centerX, centerY, width, height, angle, path.mid(cut + 1), comment});
}

// ---------------------------------------------------------------- settings

void TFlipAlbum::SetSpeed(int speed) {
  if (speed < 1 || speed > 10 || speed == speed_) return;
  speed_ = speed;
  ComputeGeometry();
}

void TFlipAlbum::SetShowComments(bool on) {
  showComments_ = on;
  if (!on) SetHint(QString(), QPoint(), false);
}

// ---------------------------------------------------------------- geometry

int TFlipAlbum::ToBuffer(qreal logical) const { return int(std::floor(logical * scale_)); }

void TFlipAlbum::UpdateBufferSize() {
  scale_ = devicePixelRatioF();
  if (scale_ <= 0) scale_ = 1;
  const int w = int(std::lround(width() * scale_)), h = int(std::lround(height() * scale_));
  back_.SetSize(w, h);
  screen_.SetSize(w, h);
  RenderBackground();
  UpdateOnePage();
  ComputeGeometry();
}

bool TFlipAlbum::WantsOnePage() const {
  return onePageMode_ == TOnePageMode::Always ||
         (onePageMode_ == TOnePageMode::Automatic &&
          (height() > width() || width() < kOnePageWidth));
}

bool TFlipAlbum::UpdateOnePage() {
  const bool one = WantsOnePage();
  if (one == onePage_) return false;
  onePage_ = one;
  // The page shown first is the left one of the spread (the one read first), unless the
  // page kept from before is still on it.
  if (one && (SpreadOfPage(page_) != cur_ || page_ >= PageCount()))
    page_ = cur_ == 0 ? 0 : std::clamp(2 * cur_ - 1, 0, std::max(0, PageCount() - 1));
  // A blank filler page (the inside of a cover) is passed for the page after it.
  if (one && page_ > 0)
    if (const int shown = NextShownPage(page_ - 1); shown >= 0) page_ = shown;
  return true;
}

void TFlipAlbum::SetOnePageMode(TOnePageMode mode) {
  if (mode == onePageMode_) return;
  onePageMode_ = mode;
  if (dragging_) CancelDrag();
  ResetZoom();
  if (!UpdateOnePage()) return;
  ComputeGeometry();
  rerender_ = true;
  RedrawSpread();
  Changed();
}

int TFlipAlbum::NextShownPage(int page) const {
  for (int q = page + 1; q < PageCount(); ++q)
    if (pageTriples_[size_t(q)] != &leftPage_ && pageTriples_[size_t(q)] != &rightPage_) return q;
  return -1;
}

int TFlipAlbum::PreviousShownPage(int page) const {
  for (int q = std::min(page, PageCount()) - 1; q >= 0; --q)
    if (pageTriples_[size_t(q)] != &leftPage_ && pageTriples_[size_t(q)] != &rightPage_) return q;
  return -1;
}

void TFlipAlbum::SetPage(int page) {
  if (page < 0) return;
  page_ = page;
  cur_ = std::clamp(SpreadOfPage(page), 0, spreads_);
}

void TFlipAlbum::ShowPage(int page) {
  if (pages_.empty() || dragging_) return;
  if (!onePage_) {
    GoToSpread(SpreadOfPage(page));
    return;
  }
  page = std::clamp(page, 0, PageCount() - 1);
  // A blank filler page is passed for the page after it.
  if (const int shown = NextShownPage(page - 1); shown >= 0) page = shown;
  const bool leavePhoto = photoView_;
  photoView_ = false;
  if (page == page_ && !leavePhoto) return;
  ResetZoom();
  SetPage(page);
  RedrawSpread();
  Changed();
}

void TFlipAlbum::ComputeGeometry() {
  const int W = back_.Width(), H = back_.Height();
  geo_ = TFlipGeometry{};
  geo_.mid = speed_;
  geo_.last = 2 * speed_;
  if (W > 0 && H > 0 && onePage_) {
    // One page with the same margins above and below as a spread, centred.
    const TRect fitted = FitRect(Rect(0, 0, 25000, 37500), Rect(0, 0, W, H));
    geo_.pw = fitted.Width();
    geo_.ph = int(std::nearbyint(fitted.Height() / 1.25));
    geo_.cx = (W - geo_.pw) / 2;  // the page's left edge, around which it turns
    geo_.top = (H - geo_.ph) / 2;
  } else if (W > 0 && H > 0) {
    const TRect fitted = FitRect(Rect(0, 0, 50000, 37500), Rect(0, 0, W, H));
    geo_.pw = fitted.Width() / 2;
    geo_.ph = int(std::nearbyint(fitted.Height() / 1.25));
    geo_.cx = W / 2;
    geo_.top = int(std::nearbyint(geo_.ph * 0.125));
  }
  const int cx = geo_.cx, top = geo_.top, pw = geo_.pw, ph = geo_.ph, mid = geo_.mid,
            last = geo_.last;
  const int dx = pw / mid, up = ph / (5 * mid), down = ph / (4 * last);
  const int e = pw > 300 ? 2 : 1;
  frames_.fill(TFlipFrame{});
  for (int i = 0; i <= last; ++i) {
    TFlipFrame& f = frames_[size_t(i)];
    if (i == 0) {
      f.X0 = f.X3 = cx - pw;
      f.X1 = f.X2 = cx;
      f.Y0 = f.Y1 = top;
      f.Y2 = f.Y3 = top + ph;
    } else if (i < mid) {
      f.X0 = f.X3 = cx - dx * (mid - i);
      f.X1 = f.X2 = cx;
      f.Y0 = top - up * i;
      f.Y1 = top;
      f.Y2 = top + ph;
      f.Y3 = top + ph + down * i;
    } else if (i == mid) {
      f.X0 = f.X3 = cx - e;
      f.X1 = f.X2 = cx + e;
      f.Y0 = f.Y1 = top - up * mid;
      f.Y2 = f.Y3 = top + ph + down * mid;
    } else if (i < last) {
      f.X0 = f.X3 = cx;
      f.X1 = f.X2 = cx + dx * (i - mid);
      f.Y0 = top;
      f.Y1 = top - up * (last - i);
      f.Y2 = top + ph + down * (last - i);
      f.Y3 = top + ph;
    } else {
      f.X0 = f.X3 = cx;
      f.X1 = f.X2 = cx + pw;
      f.Y0 = f.Y1 = top;
      f.Y2 = f.Y3 = top + ph;
    }
  }
}

void TFlipAlbum::RenderBackground() {
  background_.SetSize(back_.Width(), back_.Height());
  if (!background_.Empty())
    PlacePicture(background_, bgTriple_.Picture, bgTriple_.Placement, bgTriple_.Colour);
}

int TFlipAlbum::FrameAt(int x) const {
  if (geo_.pw <= 0) return 0;
  if (onePage_) {
    // Across the one page: its left edge is the page swept away, its right edge at rest.
    const double f = std::trunc((x - geo_.cx) / (double(geo_.pw) / (geo_.last + 1)));
    return int(std::clamp(f, 0.0, double(geo_.last)));
  }
  const double column = 2.0 * geo_.pw / (geo_.last + 1);
  const double f = std::trunc((x - (geo_.cx - geo_.pw)) / column);
  return int(std::clamp(f, 0.0, double(geo_.last)));
}

// ---------------------------------------------------------------- drawing

void TFlipAlbum::DrawPage(int frame, int page) {
  if (frame < 0 || frame > geo_.last || page < 0 || page >= PageCount()) return;
  const TFlipFrame& f = frames_[size_t(frame)];
  // The edge-on sheet shows the paper, not the page.
  const TBitmap32& src = frame == geo_.mid ? leftPage_.Picture : ShownSource(page);
  try {
    transform_->SetSrcRect(src.BoundsRect());
    transform_->SetDestination(f.X0, f.Y0, f.X1, f.Y1, f.X2, f.Y2, f.X3, f.Y3);
    Transform(back_, src, *transform_);
  } catch (const EVelloriaError&) {
    // An empty or degenerate page leaves the buffer as it was; the outline still shows.
  }
  Line(back_, f.X0, f.Y0, f.X1, f.Y1, clBlack32);
  Line(back_, f.X1, f.Y1, f.X2, f.Y2, clBlack32);
  Line(back_, f.X2, f.Y2, f.X3, f.Y3, clBlack32);
  Line(back_, f.X3, f.Y3, f.X0, f.Y0, clBlack32);
}

void TFlipAlbum::DrawStacks(int leftCount, int rightCount, bool show) {
  const int W = back_.Width(), H = back_.Height();
  const int cx = geo_.cx, top = geo_.top, pw = geo_.pw, ph = geo_.ph;
  const int L = std::clamp(leftCount, 0, 4), R = std::clamp(rightCount, 0, 4);
  const int sx = fitToWindow_ ? S(3) : (pw < 250 ? 2 : (pw > 400 ? 4 : 3));
  // Edge recession, shadow depth and the strip above the book shown with the margins.
  const int u3 = S(3), u1 = S(1), d = S(24), up = S(20);
  const TFlipFrame& left = frames_[0];
  const TFlipFrame& right = frames_[size_t(geo_.last)];
  const TPoint P0{left.X0, left.Y0}, P3{left.X3, left.Y3};
  const TPoint P1{right.X1, right.Y1}, P2{right.X2, right.Y2};

  if (show) {
    CopyRect(back_, background_, Rect(0, top, cx - pw, top + ph + 1));
    CopyRect(back_, background_, Rect(cx + pw + 1, top, W, top + ph + 1));
    CopyRect(back_, background_, Rect(0, top + ph + 1, W, H));
  }
  if (leftPresent_ || rightPresent_) {
    if (leftPresent_)
      Shade(back_, Rect(cx - pw - L * sx, top + ph - L * u1, cx - pw, top + ph), true, -50, -50,
            TShadeMask::None);
    if (rightPresent_)
      Shade(back_, Rect(cx + pw, top + ph - R * u1, cx + pw + R * sx, top + ph), true, -50, -50,
            TShadeMask::None);
    if (leftPresent_ && !rightPresent_) {
      const TRect r = Rect(cx + 1, top, cx + d + 1, top + ph + d);
      CopyRect(back_, background_, r);
      Shade(back_, r, false, -50, 0, TShadeMask::B);
      Shade(back_, Rect(cx - pw - L * sx, top + ph + 1, cx + d + 1, top + ph + d + 1), true, -50, 0,
            TShadeMask::A);
    } else if (!leftPresent_ && rightPresent_) {
      Shade(back_, Rect(cx, top + ph + 1, cx + pw + R * sx + d + 1, top + ph + d + 1), true, -50, 0,
            TShadeMask::A);
    } else if (leftPresent_ && rightPresent_) {
      Shade(back_, Rect(cx - pw - L * sx, top + ph + 1, cx + pw + R * sx + d + 1, top + ph + d + 1),
            true, -50, 0, TShadeMask::A);
    }
    if (rightPresent_)
      Shade(back_, Rect(cx + pw + R * sx + 1, top + u3 * R, cx + pw + R * sx + d + 1, top + ph + d),
            false, -50, 0, TShadeMask::B);
  }
  for (int i = 1; i <= L; ++i) {
    FillRect(back_, Rect(P0.x - i * sx, P0.y + u3 * i, P3.x - (i - 1) * sx, P3.y - u1 * i),
             0xFFC8C8C8);
    Line(back_, P0.x - i * sx, P0.y + u3 * i, P0.x - i * sx, P3.y - u1 * i,
         i == L ? clBlack32 : 0xFF3F3F3F);
  }
  if (L > 0) {
    Line(back_, P0.x - L * sx, P0.y + u3 * L, P0.x, P0.y, clBlack32);
    Line(back_, P0.x - L * sx, P3.y - u1 * L, P3.x, P3.y, clBlack32);
  }
  for (int i = 1; i <= R; ++i) {
    FillRect(back_, Rect(P1.x + (i - 1) * sx, P1.y + u3 * i, P2.x + i * sx, P2.y - u1 * i),
             clBlack32);
    Line(back_, P1.x + i * sx, P1.y + u3 * i, P2.x + i * sx, P2.y - u1 * i, clBlack32);
    if (cur_ == 0 && i == 1)
      Line(back_, P1.x + sx - 1, P1.y + u3, P2.x + sx - 1, P2.y - u1, 0xFF969696);
  }
  if (R > 0) {
    Line(back_, P1.x + R * sx, P1.y + u3 * R, P1.x, P1.y, clBlack32);
    Line(back_, P2.x + R * sx, P2.y - u1 * R, P2.x, P2.y, clBlack32);
  }
  if (show) {
    ShowRect(back_, Rect(0, top - up, cx - pw, top + ph));
    ShowRect(back_, Rect(cx + pw, top - up, W, top + ph));
    ShowRect(back_, Rect(0, top + ph, W, H));
  }
}

void TFlipAlbum::RedrawSpread() {
  if (updating_) return;
  if (onePage_) {
    ComposeOnePageFrame(true, geo_.last);
    ShowAll();
    return;
  }
  std::memcpy(back_.Bits(), background_.Bits(),
              size_t(back_.Width()) * size_t(back_.Height()) * sizeof(TColor32));
  leftPresent_ = cur_ > 0;
  rightPresent_ = cur_ < spreads_;
  DrawStacks(cur_ - 1, spreads_ - cur_ - 1, false);
  if (cur_ > 0) DrawPage(0, 2 * cur_ - 1);
  if (cur_ < spreads_) DrawPage(geo_.last, 2 * cur_);
  ShowAll();
}

void TFlipAlbum::ComposeForwardFrame(int a) {
  std::memcpy(back_.Bits(), background_.Bits(),
              size_t(back_.Width()) * size_t(back_.Height()) * sizeof(TColor32));
  leftPresent_ = cur_ > 0;
  rightPresent_ = cur_ < spreads_ - 1;
  DrawStacks(cur_ - 1 + (a == 0 ? 1 : 0), spreads_ - cur_ - 1 - (a < geo_.last ? 1 : 0), false);
  if (cur_ > 0) DrawPage(0, 2 * cur_ - 1);
  // The page revealed under the lifted sheet.
  if (cur_ < spreads_ - 1) DrawPage(geo_.last, 2 * cur_ + 2);
  // The sheet: its back once it has passed the middle, its front before.
  DrawPage(a, a < geo_.mid ? 2 * cur_ + 1 : 2 * cur_);
}

void TFlipAlbum::ComposeBackFrame(int a) {
  std::memcpy(back_.Bits(), background_.Bits(),
              size_t(back_.Width()) * size_t(back_.Height()) * sizeof(TColor32));
  leftPresent_ = cur_ > 1;
  rightPresent_ = cur_ < spreads_;
  DrawStacks(cur_ - 1 - (a > 0 ? 1 : 0), spreads_ - cur_ - 1 + (a == geo_.last ? 1 : 0), false);
  if (cur_ > 1) DrawPage(0, 2 * cur_ - 3);
  if (cur_ < spreads_) DrawPage(geo_.last, 2 * cur_);
  DrawPage(a, a < geo_.mid ? 2 * cur_ - 1 : 2 * cur_ - 2);
}

void TFlipAlbum::ComposeOnePageFrame(bool forward, int a) {
  std::memcpy(back_.Bits(), background_.Bits(),
              size_t(back_.Width()) * size_t(back_.Height()) * sizeof(TColor32));
  if (pages_.empty() || geo_.pw <= 0) return;
  const int cx = geo_.cx, top = geo_.top, pw = geo_.pw, ph = geo_.ph;
  DropShadow(back_, Rect(cx, top, cx + pw + 1, top + ph + 1), S(12));
  // At rest (the last frame) the page on show lies alone.
  const bool rest = a == geo_.last && forward;
  const int under = rest ? page_ : (forward ? NextShownPage(page_) : page_);
  const int sheet = rest ? -1 : (forward ? page_ : PreviousShownPage(page_));
  if (under >= 0) DrawPage(geo_.last, under);
  if (sheet >= 0 && a >= geo_.mid) DrawPage(a, sheet);
}

void TFlipAlbum::DrawForwardFrame(int a) {
  if (onePage_)
    ComposeOnePageFrame(true, a);
  else
    ComposeForwardFrame(a);
  ShowFrame(a);
}

void TFlipAlbum::DrawBackFrame(int a) {
  if (onePage_)
    ComposeOnePageFrame(false, a);
  else
    ComposeBackFrame(a);
  ShowFrame(a);
}

void TFlipAlbum::ShowFrame(int a) {
  if (framePacing_ && frameClock_.isValid()) {
    const auto shown = std::chrono::nanoseconds(frameClock_.nsecsElapsed());
    if (shown < kFrameTime) std::this_thread::sleep_for(kFrameTime - shown);
  }
  const int W = back_.Width(), H = back_.Height(), cx = geo_.cx;
  if (std::abs(a - lastFrame_) == 1 && a != geo_.mid) {
    // Consecutive frames only change the half in which the sheet moves.
    if (a < geo_.mid)
      ShowRect(back_, Rect(0, 0, cx + 3, H));
    else
      ShowRect(back_, Rect(cx - 2, 0, W, H));
  } else {
    ShowRect(back_, back_.BoundsRect());
  }
  lastFrame_ = a;
  frameClock_.start();
}

void TFlipAlbum::ShowRect(const TBitmap32& source, const TRect& rect) {
  const TRect r = IntersectRect(rect, screen_.BoundsRect());
  if (r.IsEmpty()) return;
  CopyRect(screen_, source, r);
  // Inside a paint event the copy is all it takes: that paint puts it on screen.
  if (!isVisible() || inPaint_) return;
  const QRect logical(QPoint(int(std::floor(r.left / scale_)), int(std::floor(r.top / scale_))),
                      QPoint(int(std::ceil(r.right / scale_)) - 1,
                             int(std::ceil(r.bottom / scale_)) - 1));
  selfPaint_ = true;
  repaint(logical);
  selfPaint_ = false;
}

void TFlipAlbum::ShowAll() {
  if (!photoView_ && spreadZoom_ > 1) {
    ShowZoomedSpread();
    return;
  }
  ShowRect(photoView_ ? photo_ : back_, screen_.BoundsRect());
}

void TFlipAlbum::paintEvent(QPaintEvent* event) {
  if (!selfPaint_) {
    if (devicePixelRatioF() != scale_) {
      // Moved to a screen of another pixel density: render anew at its device pixels.
      inPaint_ = true;
      UpdateBufferSize();
      if (photoView_) RenderPhoto();
      rerender_ = true;
      RedrawSpread();
      inPaint_ = false;
    }
    const TBitmap32& view = photoView_ ? photo_ : (spreadZoom_ > 1 ? zoomed_ : back_);
    if (view.Width() == screen_.Width() && view.Height() == screen_.Height())
      CopyRect(screen_, view, screen_.BoundsRect());
  }
  QPainter painter(this);
  if (screen_.Empty()) {
    painter.fillRect(event->rect(), palette().color(QPalette::Button));
    return;
  }
  // The alpha byte of our pictures carries no meaning on screen.
  QImage image(reinterpret_cast<const uchar*>(screen_.Bits()), screen_.Width(), screen_.Height(),
               screen_.Width() * int(sizeof(TColor32)), QImage::Format_RGB32);
  image.setDevicePixelRatio(scale_);
  const QRect r = event->rect();
  const QRectF source(r.x() * scale_, r.y() * scale_, r.width() * scale_, r.height() * scale_);
  painter.drawImage(QRectF(r), image, source);
  if (FocusShown()) {
    // Focus that came by the keyboard shows, as on the window's other controls.
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
}

bool TFlipAlbum::FocusShown() const { return focusByKey_ && hasFocus(); }

void TFlipAlbum::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
      focusByKey_ = true;
      break;
    case Qt::MouseFocusReason:
      focusByKey_ = false;
      break;
    default:  // the window or a menu gives the focus back as it was
      break;
  }
  update();
}

void TFlipAlbum::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void TFlipAlbum::resizeEvent(QResizeEvent*) {
  const bool wasOnePage = onePage_;
  // The book changes between spreads and one page: the sheet held is let go first.
  if (dragging_ && WantsOnePage() != onePage_) CancelDrag();
  UpdateBufferSize();
  ClampSpreadOrigin();
  ClampPhotoPan();
  // Meanwhile the pages held are shown scaled.
  if (fitToWindow_) settle_->start();
  if (photoView_) {
    RenderPhoto();
    ShowAll();
  }
  rerender_ = true;
  RedrawSpread();
  if (onePage_ != wasOnePage) Changed();
}

// ---------------------------------------------------------------- turning

void TFlipAlbum::Changed() {
  // The spread may have changed: the pages around it are wanted sharp.
  if (fitToWindow_ && !photoView_) UpdatePageDetails();
  emit OnChange();
}

void TFlipAlbum::NextPage() {
  ResetZoom();
  if (photoView_) {
    if (!records_.empty()) ShowPhoto(photoIndex_ + 1);
    Changed();
    return;
  }
  if (onePage_) {
    const int next = NextShownPage(page_);
    if (next < 0) return;
    DropPointer();
    // The page sweeps away around its left edge until it stands edge-on.
    for (int a = geo_.last; a >= geo_.mid; --a) DrawForwardFrame(a);
    SetPage(next);
    RedrawSpread();
    Changed();
    return;
  }
  if (cur_ >= spreads_) return;
  DropPointer();
  for (int a = geo_.last; a >= 0; --a) DrawForwardFrame(a);
  ++cur_;
  leftPresent_ = true;
  DrawStacks(cur_ - 1, spreads_ - cur_ - 1, true);
  Changed();
}

void TFlipAlbum::PreviousPage() {
  ResetZoom();
  if (photoView_) {
    if (!records_.empty()) ShowPhoto(photoIndex_ - 1);
    Changed();
    return;
  }
  if (onePage_) {
    const int previous = PreviousShownPage(page_);
    if (previous < 0) return;
    DropPointer();
    for (int a = geo_.mid; a <= geo_.last; ++a) DrawBackFrame(a);
    SetPage(previous);
    RedrawSpread();
    Changed();
    return;
  }
  if (cur_ <= 0) return;
  DropPointer();
  for (int a = 0; a <= geo_.last; ++a) DrawBackFrame(a);
  --cur_;
  rightPresent_ = true;
  DrawStacks(cur_ - 1, spreads_ - cur_ - 1, true);
  Changed();
}

void TFlipAlbum::FirstPage() {
  ResetZoom();
  if (photoView_) {
    if (!records_.empty()) ShowPhoto(0);
    Changed();
    return;
  }
  if (onePage_) {
    ShowPage(0);
    return;
  }
  if (cur_ <= 0) return;
  DropPointer();
  cur_ = 0;
  RedrawSpread();
  Changed();
}

void TFlipAlbum::LastPage() {
  ResetZoom();
  if (photoView_) {
    if (!records_.empty()) ShowPhoto(int(records_.size()) - 1);
    Changed();
    return;
  }
  if (onePage_) {
    ShowPage(PageCount() - 1);
    return;
  }
  if (cur_ >= spreads_) return;
  DropPointer();
  cur_ = spreads_;
  RedrawSpread();
  Changed();
}

bool TFlipAlbum::CanNext() const {
  if (photoView_) return !records_.empty() && photoIndex_ < int(records_.size()) - 1;
  if (onePage_) return NextShownPage(page_) >= 0;
  return !pages_.empty() && cur_ < spreads_;
}

bool TFlipAlbum::CanPrevious() const {
  if (photoView_) return !records_.empty() && photoIndex_ > 0;
  if (onePage_) return PreviousShownPage(page_) >= 0;
  return !pages_.empty() && cur_ > 0;
}

// ---------------------------------------------------------------- hit test and pointer

bool TFlipAlbum::OnBook(int x, int y) const {
  const int cx = geo_.cx, top = geo_.top, pw = geo_.pw, ph = geo_.ph;
  if (onePage_) return y >= top && y <= top + ph && x >= cx && x <= cx + pw;
  return y >= top && y <= top + ph && x >= cx - pw && x <= cx + pw;
}

TFlipAlbum::THitResult TFlipAlbum::HitTest(int x, int y) {
  const int cx = geo_.cx, top = geo_.top, pw = geo_.pw, ph = geo_.ph;
  if (!OnBook(x, y)) return htOutside;
  hitRecord_ = -1;
  int page, lx;
  if (onePage_) {
    page = page_;
    lx = x - cx;
  } else if (x < cx) {
    page = 2 * cur_ - 1;
    lx = x - (cx - pw);
  } else {
    page = 2 * cur_;
    lx = x - cx;
  }
  if (page < 0 || page >= PageCount()) return htOutside;
  const int px = MulDivRound(lx, kPageWidth, pw), py = MulDivRound(y - top, kPageHeight, ph);
  // The owner registers a page's pictures in album order, the topmost first.
  for (int i = 0; i < int(records_.size()); ++i) {
    const TFlipPictureRecord& r = records_[size_t(i)];
    if (r.Page != page) continue;
    bool inside;
    if (r.Angle == 0) {
      const int l = r.CenterX - r.Width / 2, t = r.CenterY - r.Height / 2;
      inside = px >= l && px < l + r.Width && py >= t && py < t + r.Height;
    } else {
      // Back through the layer's placement: undo the move to the centre, the rotation and
      // the centring of the content.
      const double a = r.Angle * std::numbers::pi / 180.0;
      const double dx = px - r.CenterX, dy = py - r.CenterY;
      const double ux = dx * std::cos(a) - dy * std::sin(a) + r.Width / 2.0;
      const double uy = dx * std::sin(a) + dy * std::cos(a) + r.Height / 2.0;
      inside = ux >= 0 && ux < r.Width && uy >= 0 && uy < r.Height;
    }
    if (inside) {
      hitRecord_ = i;
      return htPicture;
    }
  }
  // One page: its left half turns back, its right half on.
  if (onePage_) return x < cx + pw / 2 ? htLeftPage : htRightPage;
  return x < cx ? htLeftPage : htRightPage;
}

QString TFlipAlbum::PictureHint(const QString& comment, const QString& fileName) {
  if (comment.isEmpty()) return fileName;
  const QString text = comment + QStringLiteral(" (") + fileName + QStringLiteral(")");
  // Lines of at most 45 characters, broken after a blank, a tab or a hyphen; a word longer
  // than a line stays whole.
  constexpr int kMaxCol = 45;
  QString out;
  int lineStart = 0;   // index in out where the current line begins
  int lastBreak = -1;  // index in out just after the last break character of the line
  for (const QChar ch : text) {
    if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
      out += ch;
      lineStart = int(out.size());
      lastBreak = -1;
      continue;
    }
    out += ch;
    if (ch == QLatin1Char(' ') || ch == QLatin1Char('\t') || ch == QLatin1Char('-'))
      lastBreak = int(out.size());
    if (int(out.size()) - lineStart > kMaxCol && lastBreak > lineStart &&
        lastBreak < int(out.size())) {
      out.insert(lastBreak, QStringLiteral("\r\n"));
      lineStart = lastBreak + 2;
      lastBreak = -1;
    }
  }
  return out;
}

void TFlipAlbum::SetHint(const QString& hint, const QPoint& globalPos, bool showNow) {
  hint_ = hint;
  QString shown = hint;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  setToolTip(shown);
  if (hint.isEmpty())
    QToolTip::hideText();
  else if (showNow)
    QToolTip::showText(globalPos, shown, this, QRect(), kHintHidePause);
}

void TFlipAlbum::PointerFeedback(const QPoint& pos) {
  const QPoint global = mapToGlobal(pos);
  switch (HitTest(ToBuffer(pos.x()), ToBuffer(pos.y()))) {
    case htOutside:
      unsetCursor();
      SetHint(QString(), global, false);
      break;
    case htRightPage:
      setCursor(PageCursor(crPrev));
      SetHint(QString(), global, false);
      break;
    case htLeftPage:
      setCursor(PageCursor(crNext));
      SetHint(QString(), global, false);
      break;
    case htPicture: {
      setCursor(Qt::PointingHandCursor);
      PrefetchPhoto(hitRecord_);  // a click opens it in the photo view
      const TFlipPictureRecord& r = records_[size_t(hitRecord_)];
      if (showComments_)
        SetHint(PictureHint(r.Comment, r.FileName), global, true);
      else
        SetHint(QString(), global, false);
      break;
    }
  }
}

// ---------------------------------------------------------------- mouse and keys

void TFlipAlbum::mousePressEvent(QMouseEvent* event) {
  if (focusByKey_) {
    focusByKey_ = false;  // pointing, the frame is not needed
    update();
  }
  const QPoint pos = event->position().toPoint();
  const int x = ToBuffer(event->position().x()), y = ToBuffer(event->position().y());
  if (photoView_) {
    // The second press of the double click that opened the view is part of that click.
    if (event->timestamp() - openedAt_ > quint64(QApplication::doubleClickInterval()))
      openedByClick_ = false;
    if (event->button() == Qt::LeftButton) {
      // A drag pans the photo; a click (released unmoved) leaves the view, unless a
      // second click makes it a double click.
      photoPressed_ = true;
      panning_ = false;
      panFrom_ = event->position();
    } else if (event->button() == Qt::RightButton && popUpMenu_) {
      popUpMenu_->popup(mapToGlobal(pos));
    }
    return;
  }
  if (spreadZoom_ > 1) {
    // A zoomed spread is panned by dragging; turning waits until the zoom is undone.
    if (event->button() == Qt::LeftButton) {
      panning_ = true;
      panFrom_ = event->position();
      setCursor(Qt::ClosedHandCursor);
    }
    return;
  }
  dragging_ = false;
  dragMoved_ = false;
  picturePress_ = -1;
  switch (HitTest(x, y)) {
    case htRightPage:
      if (onePage_ ? !CanNext() : cur_ >= spreads_) break;  // a lone last page has no sheet to turn
      TakeSheet(TDragDir::Forward, x);
      break;
    case htLeftPage:
      if (onePage_ && !CanPrevious()) break;
      TakeSheet(TDragDir::Backward, x);
      break;
    case htPicture:
      if (event->button() == Qt::LeftButton) {
        // Opened on release when the pointer stays put; a sideways drag turns the page.
        picturePress_ = hitRecord_;
        pressAt_ = event->position();
      } else if (event->button() == Qt::RightButton && popUpMenu_) {
        popUpMenu_->popup(mapToGlobal(pos));
      }
      break;
    case htOutside:
      break;
  }
}

void TFlipAlbum::mouseMoveEvent(QMouseEvent* event) {
  if (photoView_ || spreadZoom_ > 1) {
    if (photoView_ && photoPressed_ && !panning_ &&
        (event->position() - panFrom_).manhattanLength() >= QApplication::startDragDistance())
      panning_ = true;
    if (panning_) {
      PanBy(event->position() - panFrom_);
      panFrom_ = event->position();
    }
    return;
  }
  if (dragging_) {
    MoveSheet(ToBuffer(event->position().x()));
    return;
  }
  if (picturePress_ >= 0) {
    const QPointF d = event->position() - pressAt_;
    if (d.manhattanLength() < QApplication::startDragDistance()) return;
    const int record = picturePress_;
    picturePress_ = -1;
    // Mostly up or down: neither a turn nor a click.
    if (std::abs(d.x()) < std::abs(d.y()) || !(event->buttons() & Qt::LeftButton)) return;
    // The sheet under the picture is taken where the press was, as on the bare page.
    // One page at a time: a drag to the left turns on, to the right back.
    const bool right = onePage_ ? d.x() < 0 : records_[size_t(record)].Page == 2 * cur_;
    if (onePage_ ? !(right ? CanNext() : CanPrevious()) : (right ? cur_ >= spreads_ : cur_ <= 0))
      return;
    TakeSheet(right ? TDragDir::Forward : TDragDir::Backward, ToBuffer(pressAt_.x()));
    MoveSheet(ToBuffer(event->position().x()));
    return;
  }
  PointerFeedback(event->position().toPoint());
}

void TFlipAlbum::mouseReleaseEvent(QMouseEvent* event) {
  if (photoView_) {
    if (event->button() == Qt::LeftButton && photoPressed_ && !panning_)
      leavePhoto_->start(QApplication::doubleClickInterval());
    photoPressed_ = false;
    panning_ = false;
    return;
  }
  if (panning_) {
    panning_ = false;
    setCursor(Qt::OpenHandCursor);
    Changed();
    return;
  }
  if (picturePress_ >= 0) {
    const int record = picturePress_;
    picturePress_ = -1;
    if (event->button() == Qt::LeftButton && record < int(records_.size())) {
      EnterPhotoFromRecord(record);
      // A double click on the picture opens it as a click does: fitted.
      openedByClick_ = true;
      openedAt_ = event->timestamp();
      return;
    }
  }
  if (dragging_) ReleaseSheet(ToBuffer(event->position().x()));
  PointerFeedback(event->position().toPoint());
  Changed();
}

// ---------------------------------------------------------------- dragging a sheet

void TFlipAlbum::DropPointer() {
  // What the pointer pointed at has turned away with its page.
  hitRecord_ = -1;
  SetHint(QString(), QPoint(), false);
}

void TFlipAlbum::TakeSheet(TDragDir dir, int x) {
  DropPointer();
  dragging_ = true;
  dragMoved_ = false;
  dragDir_ = dir;
  // The sheet lifts from its place to the point taken.
  const int target = FrameAt(x);
  if (dir == TDragDir::Forward)
    for (int a = geo_.last; a >= target; --a) DrawForwardFrame(a);
  else
    for (int a = 0; a <= target; ++a) DrawBackFrame(a);
  dragFrame_ = target;
}

void TFlipAlbum::MoveSheet(int x) {
  const int f = FrameAt(x);
  if (f == dragFrame_) return;
  dragMoved_ = true;
  if (dragDir_ == TDragDir::Backward)
    DrawBackFrame(f);
  else
    DrawForwardFrame(f);
  dragFrame_ = f;
}

void TFlipAlbum::ReleaseSheet(int x) {
  const int f = FrameAt(x);
  // A click (released where it was pressed, the sheet never moved) turns the page.
  const bool click = !dragMoved_ && f == dragFrame_;
  const bool past = dragDir_ == TDragDir::Backward ? f > geo_.mid : f < geo_.mid;
  SettleSheet(f, past || click);
}

void TFlipAlbum::SettleSheet(int f, bool turn) {
  dragging_ = false;
  const int last = geo_.last;
  if (dragDir_ == TDragDir::Backward) {
    if (turn) {
      for (int a = f; a <= last; ++a) DrawBackFrame(a);
      if (onePage_)
        SetPage(PreviousShownPage(page_));
      else
        --cur_;
      rightPresent_ = true;
    } else {
      for (int a = f; a >= 0; --a) DrawBackFrame(a);
      leftPresent_ = true;
    }
  } else {
    if (turn) {
      for (int a = f; a >= (onePage_ ? std::min(f, geo_.mid) : 0); --a) DrawForwardFrame(a);
      if (onePage_)
        SetPage(NextShownPage(page_));
      else
        ++cur_;
      leftPresent_ = true;
    } else {
      for (int a = f; a <= last; ++a) DrawForwardFrame(a);
      rightPresent_ = true;
    }
  }
  if (onePage_)
    RedrawSpread();
  else
    DrawStacks(cur_ - 1, spreads_ - cur_ - 1, true);
}

bool TFlipAlbum::BeginDrag(bool forward, QPointF at) {
  if (dragging_ || photoView_ || spreadZoom_ > 1 || geo_.pw <= 0) return false;
  if (onePage_ ? !(forward ? CanNext() : CanPrevious()) : (forward ? cur_ >= spreads_ : cur_ <= 0))
    return false;
  const int x = ToBuffer(at.x()), y = ToBuffer(at.y());
  if (!OnBook(x, y)) return false;
  TakeSheet(forward ? TDragDir::Forward : TDragDir::Backward, x);
  return true;
}

void TFlipAlbum::DragTo(QPointF at) {
  if (dragging_) MoveSheet(ToBuffer(at.x()));
}

void TFlipAlbum::EndDrag(QPointF at) {
  if (!dragging_) return;
  ReleaseSheet(ToBuffer(at.x()));
  Changed();
}

void TFlipAlbum::CancelDrag() {
  if (!dragging_) return;
  SettleSheet(dragFrame_, false);
  Changed();
}

void TFlipAlbum::KeyTurn(const QKeyEvent& event, void (TFlipAlbum::*turn)()) {
  // A held key repeats faster than a sheet turns, and the repeats wait in the queue while
  // it turns. Those made before the turn ended are dropped, so the book turns at its own
  // pace while the key is held and stops with the key. Times are the events' own (the
  // window system's clock in ms); the turn's length is added to the start's time.
  if (event.isAutoRepeat() && event.timestamp() < keyTurnUntil_) return;
  QElapsedTimer clock;
  clock.start();
  (this->*turn)();
  keyTurnUntil_ = event.timestamp() + quint64(clock.elapsed());
}

void TFlipAlbum::keyPressEvent(QKeyEvent* event) {
  if (dragging_) return;
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      ZoomIn();
      break;
    case Qt::Key_Minus:
      ZoomOut();
      break;
    case Qt::Key_0:
      ZoomFit();
      break;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
      KeyTurn(*event, &TFlipAlbum::NextPage);
      break;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
      KeyTurn(*event, &TFlipAlbum::PreviousPage);
      break;
    case Qt::Key_Home:
      FirstPage();
      break;
    case Qt::Key_End:
      LastPage();
      break;
    case Qt::Key_Escape:
      if (IsZoomed()) {
        ZoomFit();
      } else if (photoView_) {
        ShowAlbumView();
        Changed();
      } else {
        QWidget::keyPressEvent(event);
      }
      break;
    default:
      QWidget::keyPressEvent(event);
  }
}

// ---------------------------------------------------------------- wheel, pinch, double click

void TFlipAlbum::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier) || dragging_) {
    // The plain wheel is the owner's (it may turn pages): a slot of PlainWheel accepts the
    // event, or it goes on to the parent.
    event->ignore();
    if (!dragging_) emit PlainWheel(event);
    return;
  }
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  // One notch (120) is one zoom step; touch pads send parts of notches.
  ZoomAt(std::pow(kZoomStep, delta / 120.0), event->position());
  event->accept();
}

void TFlipAlbum::mouseDoubleClickEvent(QMouseEvent* event) {
  if (photoView_ && event->button() == Qt::LeftButton) {
    leavePhoto_->stop();
    photoPressed_ = false;
    // The second click of the double click that opened the photo leaves it fitted.
    if (!openedByClick_) ToggleZoom(event->position());
    openedByClick_ = false;
    return;
  }
  // Elsewhere a double click is two clicks.
  mousePressEvent(event);
}

// ---------------------------------------------------------------- sharper pages

double TFlipAlbum::ShadowScale() const {
  return fitToWindow_ && geo_.pw > 0 ? geo_.pw / double(kPageWidth) : 1.0;
}

int TFlipAlbum::S(int pixels) const {
  if (!fitToWindow_) return pixels;
  return std::max(1, int(std::lround(pixels * ShadowScale())));
}

void TFlipAlbum::SetFitToWindow(bool on) {
  if (on == fitToWindow_) return;
  fitToWindow_ = on;
  if (!on) {
    details_.clear();
    if (!detailAsked_.empty() && detailRequest_) detailRequest_({});
    detailAsked_.clear();
  }
  RedrawSpread();
  if (on) UpdatePageDetails();
}

const TBitmap32& TFlipAlbum::PageSource(int page) const {
  const TBitmap32& detail = PageDetail(page);
  return detail.Empty() ? *pages_[size_t(page)] : detail;
}

const TBitmap32& TFlipAlbum::ShownSource(int page) {
  const TBitmap32& src = PageSource(page);
  const int w = geo_.pw, h = geo_.ph;
  // A page shown smaller than its picture is drawn from a copy reduced by area average:
  // sampled, its thin lines and small pictures would break up into speckles.
  if (w <= 0 || h <= 0 || (src.Width() <= w && src.Height() <= h)) return src;
  if (reduced_.size() != pages_.size()) reduced_.resize(pages_.size());
  TReduced& r = reduced_[size_t(page)];
  if (r.From != src.Bits() || r.Picture.Width() != w || r.Picture.Height() != h) {
    r.Picture = AreaReduce(src, w, h);
    r.From = src.Bits();
    // Held for the open spread and the sheets next to it only.
    for (size_t i = 0; i < reduced_.size(); ++i)
      if (int(i) != page && (int(i) < 2 * cur_ - 3 || int(i) > 2 * cur_ + 2)) reduced_[i] = TReduced{};
  }
  return r.Picture;
}

const TBitmap32& TFlipAlbum::PageDetail(int page) const {
  static const TBitmap32 kNone;
  if (!fitToWindow_ || page < 0 || page >= int(details_.size())) return kNone;
  return details_[size_t(page)];
}

QSize TFlipAlbum::WantedPageSize(int page) const {
  if (!fitToWindow_ || geo_.pw <= 0 || geo_.ph <= 0 || page < 0 || page >= PageCount())
    return QSize();
  double z = 1;
  if (!photoView_ && spreadZoom_ > 1 && (page == 2 * cur_ - 1 || page == 2 * cur_)) z = spreadZoom_;
  // A page held larger than this would cost more than it shows.
  constexpr int kMaxSide = 8192;
  z = std::min({z, double(kMaxSide) / geo_.pw, double(kMaxSide) / geo_.ph});
  return QSize(int(std::lround(geo_.pw * z)), int(std::lround(geo_.ph * z)));
}

void TFlipAlbum::UpdatePageDetails() {
  if (!fitToWindow_ || pages_.empty()) return;
  details_.resize(pages_.size());
  // The open spread and the sheets a turn either way shows.
  const int first = std::max(0, 2 * cur_ - 3), last = std::min(PageCount() - 1, 2 * cur_ + 2);
  std::vector<std::pair<int, QSize>> wanted;
  bool redraw = false;
  for (int i = 0; i < PageCount(); ++i) {
    TBitmap32& detail = details_[size_t(i)];
    if (i < first || i > last) {
      detail = TBitmap32();  // memory follows what is shown
      continue;
    }
    const QSize size = WantedPageSize(i);
    if (size.isEmpty() || QSize(detail.Width(), detail.Height()) == size) continue;
    if (const TCoverTriple* triple = pageTriples_[size_t(i)]) {
      // Covers and blank pages are placed anew at the size shown.
      TBitmap32 page(size.width(), size.height());
      PlacePictureAtScale(page, triple->Picture, triple->Placement, triple->Colour,
                          size.width() / double(kPageWidth));
      page.StretchFilter = TStretchFilter::sfLinear;
      detail = std::move(page);
      redraw = redraw || i == 2 * cur_ - 1 || i == 2 * cur_;
    } else {
      wanted.emplace_back(i, size);
    }
  }
  // The open pages first.
  std::stable_partition(wanted.begin(), wanted.end(),
                        [this](const auto& w) { return w.first == 2 * cur_ - 1 || w.first == 2 * cur_; });
  if (wanted != detailAsked_ && detailRequest_) detailRequest_(wanted);
  detailAsked_ = wanted;
  if (redraw && !dragging_ && !updating_ && !photoView_) RedrawSpread();
}

void TFlipAlbum::SetPageDetail(int page, TBitmap32 picture) {
  if (page < 0 || page >= PageCount() || picture.Empty()) return;
  if (QSize(picture.Width(), picture.Height()) != WantedPageSize(page)) return;
  details_.resize(pages_.size());
  picture.StretchFilter = TStretchFilter::sfLinear;
  details_[size_t(page)] = std::move(picture);
  std::erase_if(detailAsked_, [page](const auto& w) { return w.first == page; });
  // A turn or a drag picks it up with its next frame.
  if ((page == 2 * cur_ - 1 || page == 2 * cur_) && !dragging_ && !updating_ && !photoView_)
    RedrawSpread();
}

// ---------------------------------------------------------------- zoom

bool TFlipAlbum::IsZoomed() const { return photoView_ ? photoScale_ > 0 : spreadZoom_ > 1; }

void TFlipAlbum::ResetZoom() {
  const bool spread = spreadZoom_ > 1, photo = photoScale_ > 0;
  spreadZoom_ = 1;
  spreadOrigin_ = QPointF();
  zoomed_ = TBitmap32();
  panning_ = false;
  photoScale_ = 0;
  photoMessage_.clear();
  if (photo && !photo_.Empty()) {
    RenderPhoto();
    if (photoView_) ShowAll();
  }
  if (spread && !photoView_) ShowAll();
  if (spread && !photoView_) unsetCursor();
}

void TFlipAlbum::ZoomFit() {
  if (!IsZoomed()) return;
  ResetZoom();
  if (fitToWindow_) settle_->start();
}

QPointF TFlipAlbum::SpreadToWindow(QPointF p) const {
  return (p - spreadOrigin_) * spreadZoom_ / scale_;
}

QPointF TFlipAlbum::WindowToSpread(QPointF p) const {
  return spreadOrigin_ + p * scale_ / spreadZoom_;
}

void TFlipAlbum::ClampSpreadOrigin() {
  const double W = back_.Width(), H = back_.Height();
  if (spreadZoom_ <= 1) {
    spreadOrigin_ = QPointF();
    return;
  }
  spreadOrigin_.setX(std::clamp(spreadOrigin_.x(), 0.0, W - W / spreadZoom_));
  spreadOrigin_.setY(std::clamp(spreadOrigin_.y(), 0.0, H - H / spreadZoom_));
}

void TFlipAlbum::ShowZoomedSpread() {
  const int W = back_.Width(), H = back_.Height();
  zoomed_.SetSize(W, H);
  if (zoomed_.Empty()) return;
  const double z = spreadZoom_;
  // Window rectangle of a back-buffer rectangle.
  auto toZoomed = [&](double l, double t, double r, double b) {
    return Rect(int(std::floor((l - spreadOrigin_.x()) * z)), int(std::floor((t - spreadOrigin_.y()) * z)),
                int(std::ceil((r - spreadOrigin_.x()) * z)), int(std::ceil((b - spreadOrigin_.y()) * z)));
  };
  // The back buffer enlarged: background, stacks, shadows and outlines.
  back_.StretchFilter = TStretchFilter::sfLinear;
  back_.DrawTo(zoomed_, toZoomed(0, 0, W, H));
  // The open pages drawn again from their own pictures, sharp at this zoom when the
  // sharper pictures have come; the outline stays.
  const int cx = geo_.cx, top = geo_.top, pw = geo_.pw, ph = geo_.ph;
  auto page = [&](int index, int left) {
    if (index < 0 || index >= PageCount()) return;
    const TBitmap32& src = PageSource(index);  // smoothed (AddPage, SetPageDetail)
    const TRect r = toZoomed(left, top, left + pw, top + ph);
    const int inset = std::max(1, int(std::lround(z)));
    src.DrawTo(zoomed_, Rect(r.left + inset, r.top + inset, r.right - inset, r.bottom - inset));
  };
  if (cur_ > 0) page(2 * cur_ - 1, cx - pw);
  if (cur_ < spreads_) page(2 * cur_, cx);
  ShowRect(zoomed_, zoomed_.BoundsRect());
}

void TFlipAlbum::PanBy(QPointF delta) {
  if (photoView_) {
    if (photoScale_ <= 0) return;
    photoOrigin_ += delta * scale_;
    ClampPhotoPan();
    RenderPhoto();
    ShowAll();
    return;
  }
  if (spreadZoom_ <= 1) return;
  spreadOrigin_ -= delta * scale_ / spreadZoom_;
  ClampSpreadOrigin();
  ShowAll();
}

void TFlipAlbum::ZoomAt(double factor, QPointF at) {
  if (!(factor > 0) || !std::isfinite(factor)) return;
  const QPointF p = at * scale_;
  if (photoView_) {
    const double fit = PhotoFitScale();
    if (fit <= 0) return;  // nothing decoded to zoom yet
    const double now = PhotoScale();
    // A picture already shown larger than four times its pixels is not zoomed further.
    const double most = std::max(kMaxPhotoScale, fit);
    const double next = std::clamp(now * factor, fit, most);
    if (next == now) return;
    if (std::abs(next - fit) < 1e-9) {
      ResetZoom();
      return;
    }
    const TRect r = PhotoRect();
    // Zoomed, the unrounded origin, so that steps do not add up rounding.
    const QPointF origin = photoScale_ > 0 ? photoOrigin_ : QPointF(r.left, r.top);
    const QPointF picturePoint = (p - origin) / now;
    photoScale_ = next;
    photoOrigin_ = p - picturePoint * next;
    ClampPhotoPan();
    RequestZoomDecode();
    RenderPhoto();
    ShowAll();
    return;
  }
  if (pages_.empty() || dragging_) return;
  const double next = std::clamp(spreadZoom_ * factor, 1.0, kMaxSpreadZoom);
  if (next == spreadZoom_) return;
  const QPointF spreadPoint = spreadOrigin_ + p / spreadZoom_;
  spreadZoom_ = next;
  spreadOrigin_ = spreadPoint - p / next;
  ClampSpreadOrigin();
  if (next <= 1) {
    ResetZoom();
    ShowAll();
    unsetCursor();
  } else {
    setCursor(Qt::OpenHandCursor);
    ShowAll();
  }
  // The open pages are wanted at the zoomed size once the zooming stops.
  if (fitToWindow_) settle_->start();
}

QPointF TFlipAlbum::ZoomPoint() const {
  const QPoint pointer = mapFromGlobal(QCursor::pos());
  return rect().contains(pointer) ? QPointF(pointer) : QPointF(width() / 2.0, height() / 2.0);
}

void TFlipAlbum::ZoomIn() { ZoomAt(kZoomStep, ZoomPoint()); }
void TFlipAlbum::ZoomOut() { ZoomAt(1 / kZoomStep, ZoomPoint()); }

void TFlipAlbum::ToggleZoom(QPointF at) {
  if (IsZoomed()) {
    ZoomFit();
    return;
  }
  if (photoView_) {
    const double fit = PhotoFitScale();
    if (fit > 0) ZoomAt(1.0 / fit, at);
  }
}

bool TFlipAlbum::event(QEvent* e) {
  if (e->type() == QEvent::ScreenChangeInternal) update();  // the paint event re-renders
  if (e->type() == QEvent::NativeGesture) {
    auto* g = static_cast<QNativeGestureEvent*>(e);
    if (g->gestureType() == Qt::ZoomNativeGesture) {
      // value() is the change of scale since the last event of the gesture.
      ZoomAt(1.0 + g->value(), g->position());
      return true;
    }
  }
  return QWidget::event(e);
}

}  // namespace vel
