/*
 * Edits one album page inside a scroll area, with layers drawn over a white or cover page, and
 * provides a logarithmic zoom gauge. DrawBackground places a picture into page_. paintEvent scales
 * page_ into scaledPage_, copies it into buffer_, paints the layers over it and shows the result.
 * scale_ and the scroll bar values decide PageRectInViewport, which every coordinate conversion
 * and the layers' view mapping depend on, so UpdateMapping must follow any change of either. Drag
 * callbacks of each connected layer record moves and resizes in history_. One pan or drag state is
 * shared by all canvases through Drag().
 */
#include "editor/page_editor.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QUrl>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QProxyStyle>
#include <QWheelEvent>

#include "album/placement.h"
#include "formats/picture_formats.h"
#include "gfx/error.h"

namespace vel {

namespace {

// One drag at a time in the whole window, so the canvases share this state.
struct TDragState {
  // Layer position when a move began; MoveEnded compares against it, so a click without movement
  // records nothing.
  TFloatPoint MoveStart;
  // Width (x) and height (y) of the layer when a resize began.
  TPoint ResizeStart;
  bool Panning = false;
  // Last mouse point in viewport pixels; each move scrolls by the difference from it.
  QPoint PanLast;
  // The canvas that owns the pan, so Panning() is true only on that canvas.
  const TPageEditor* PanCanvas = nullptr;
};
// Function-local static, created on first use and shared by every canvas.
TDragState& Drag() {
  static TDragState state;
  return state;
}

// Counters of pasted and imported pictures, kept while the program runs.
int& PasteCounter() {
  // Pre-incremented by its callers, so the first paste is named "Paste 1".
  static int n = 0;
  return n;
}
int& ImportCounter() {
  static int n = 0;
  return n;
}

}  // namespace

// ---- zoom --------------------------------------------------------------------------------

namespace {

// Overrides only the slider's minimum length and leaves all other metrics to the base style.
class TGaugeStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_ScrollBarSliderMin) return 25;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

}  // namespace

TZoomGauge::TZoomGauge(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
  // A position is 100 times log10 of the scale: -100 is 10%, 0 is 100% and 100 is 1000%. A page
  // step of 20 multiplies the scale by about 1.585.
  setRange(-100, 100);
  setSingleStep(1);
  setPageStep(20);
  setValue(0);
  setToolTip(QStringLiteral("Zoom"));
  // A handle of 25 pixels, visible whatever the style makes of the range.
  auto* style = new TGaugeStyle;
  // setStyle does not take ownership, so the style is parented to the gauge and is deleted with
  // it.
  style->setParent(this);
  setStyle(style);
}

void TZoomGauge::wheelEvent(QWheelEvent* event) {
  const QPoint d = event->angleDelta();
  // Wheel deltas come in eighths of a degree, 120 to a notch. The vertical delta is used, or the
  // horizontal one when the vertical is 0. Partial deltas add up, so three events of 40 make one
  // step.
  wheelRest_ += d.y() != 0 ? d.y() : d.x();
  const int notches = wheelRest_ / 120;
  // Integer division truncates toward zero and the signed remainder is kept: a rest of -200 gives
  // -1 notch and leaves -80.
  wheelRest_ -= notches * 120;
  if (notches != 0) setValue(value() + notches * singleStep());
  event->accept();
}

QString ScaleReadout(double scale) {
  // A scale of 0.5 reads "50%".
  return QString::number(RoundToInt(scale * 100)) + QLatin1Char('%');
}

int ZoomPositionOf(double scale) {
  // The negated comparison also sends NaN here, along with zero and negative scales.
  if (!(scale > 0)) return -100;
  // Scale 2 gives log10 0.301, which is position 30. Scale 0.05 gives -130, clamped to -100.
  return std::clamp(int(std::lround(100 * std::log10(scale))), -100, 100);
}

// The inverse of ZoomPositionOf: position 30 gives 10^0.3, about 1.995.
float ZoomScale(int position) { return float(std::pow(10.0, position / 100.0)); }

QString ZoomReadout(int position) {
  // The scale is held as a 32-bit float; the readout rounds that value.
  const float scale = ZoomScale(position);
  return QString::number(RoundToInt(double(scale) * 100)) + QLatin1Char('%');
}

// ---- TPageEditor -------------------------------------------------------------------------

TPageEditor::TPageEditor(QWidget* parent)
    : QAbstractScrollArea(parent), history_(std::make_unique<TUndoRedo>()) {
  // The undo history works on this canvas's own layer collection.
  history_->Collection = &layers_;
  layers_.HasViewMapping = true;
  // Layers are drawn and hit-tested through Mapping, which UpdateMapping fills. Any layer change
  // repaints the viewport.
  layers_.OnChange = [this] { viewport()->update(); };
  layers_.OnCursorChange = [this](Qt::CursorShape c) {
    // During a pan the size-all cursor stays, whatever the layers ask for.
    if (!Panning()) viewport()->setCursor(c);
  };
  QPalette pal = palette();
  // The area around the page takes the Dark colour; paintEvent clears with this Window colour.
  pal.setColor(QPalette::Window, pal.color(QPalette::Dark));
  setPalette(pal);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  // paintEvent fills every viewport pixel, so Qt does not need to erase the viewport first.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // Sets ranges and the mapping for the starting scale before any resize has happened.
  UpdateScrollBars();
}

TPageEditor::~TPageEditor() {
  // Resets the shared state when this canvas owns the pan, so Drag() keeps no pointer to a
  // destroyed canvas.
  if (Drag().PanCanvas == this) Drag() = TDragState{};
  // The history refers to layers, so it goes before them.
  history_->Clear();
  history_.reset();
  // The layers go before the view they point to.
  layers_.OnChange = nullptr;
  layers_.OnCursorChange = nullptr;
  layers_.Clear();
}

void TPageEditor::ConnectLayer(TRotatedLayer& layer) {
  // Routes a layer's drag callbacks to the undo recording. A layer that is not connected moves
  // without any history entry.
  layer.OnMoveStart = [this](TRotatedLayer& l, const TFloatPoint& p) { MoveStarted(l, p); };
  layer.OnMoveEnd = [this](TRotatedLayer& l, const TFloatPoint& p) { MoveEnded(l, p); };
  layer.OnResizeStart = [this](TRotatedLayer& l, int w, int h) { ResizeStarted(l, w, h); };
  layer.OnResizeEnd = [this](TRotatedLayer& l, int w, int h) { ResizeEnded(l, w, h); };
}

TFloatPoint TPageEditor::VisibleCentre() const {
  // A canvas that has never been laid out has no visible part yet: its page's centre.
  if (!sized_) return {kPageWidth / 2.0, kPageHeight / 2.0};
  const QRect r = viewport()->rect();
  // The viewport's middle pixel: for a width of 800 (left 0, right 799) the x is 400.
  return ControlToPage(QPoint((r.left() + r.right() + 1) / 2, (r.top() + r.bottom() + 1) / 2));
}

namespace {
// A picture larger than the page stands fitted inside it, aspect kept, in its middle: at its
// own size a camera photo would cover the page many times over. "Reset to Actual Size"
// still gives it its own size.
void FitIntoPage(TImageLayer& layer) {
  const int w = layer.PictureWidth(), h = layer.PictureHeight();
  // Pictures with no size, and pictures that already fit the page, keep their size and position.
  if (w <= 0 || h <= 0 || (w <= kPageWidth && h <= kPageHeight)) return;
  const TRect fit = FitRect(Rect(0, 0, w, h), Rect(0, 0, kPageWidth, kPageHeight));
  layer.SetWidth(fit.Width());
  // The height is set as well when the layer is not proportional, or when its height after
  // SetWidth still exceeds the page.
  if (!layer.Proportional() || layer.Height() > kPageHeight) layer.SetHeight(fit.Height());
  layer.SetPosition(TFloatPoint{kPageWidth / 2.0f, kPageHeight / 2.0f});
}
}  // namespace

TCommentedImageLayer* TPageEditor::AddPictureLayer(const TBitmap32& picture,
                                                   const QString& name) {
  // The layer is added first; any failure during setup removes it again and rethrows, so no
  // half-built layer stays in the collection.
  auto* layer = layers_.Add<TCommentedImageLayer>(this);
  try {
    const TFloatPoint centre = VisibleCentre();
    layer->SetPicture(picture);
    layer->PictureName = name;
    layer->SetPosition(centre);
    layer->SetTransparent(true);
    layer->SetTransparent(false);
    FitIntoPage(*layer);
    ConnectLayer(*layer);
  } catch (...) {
    layers_.Remove(layer);
    throw;
  }
  // Only a layer that was set up completely gets its transformation.
  MapNewLayer(*layer);
  return layer;
}

TCommentedImageLayer* TPageEditor::AddPictureFile(const QString& path, const QString& name) {
  TPictureSource source;
  TBitmap32 held;
  // ReadLayerPicture fills source and held; on failure an EVelloriaError naming the path is
  // thrown.
  if (!ReadLayerPicture(path, QSize(), source, held))
    throw EVelloriaError(QStringLiteral("Unable to load picture from %1").arg(path).toStdString());
  return AddPictureSource(source, std::move(held), name);
}

TCommentedImageLayer* TPageEditor::AddPictureSource(const TPictureSource& source,
                                                    TBitmap32&& held, const QString& name) {
  // The layer starts empty and gets its picture from the source only afterwards. It is fitted
  // again once its real size is known, and the mapping refreshes every transformation after the
  // size change.
  auto* layer = AddPictureLayer(TBitmap32(), name);
  layer->SetPictureSource(source, std::move(held));
  FitIntoPage(*layer);
  UpdateMapping();
  return layer;
}

TCommentedTextLayer* TPageEditor::AddTextLayer() {
  auto* layer = layers_.Add<TCommentedTextLayer>(this);
  layer->SetPosition(VisibleCentre());
  layer->SetTransparent(true);
  layer->SetTransparent(false);
  ConnectLayer(*layer);
  MapNewLayer(*layer);
  return layer;
}

TCommentedImageLayer* TPageEditor::CopyPictureLayer(const TCommentedImageLayer& layer) {
  // The copy goes on top. The pixels come from the original, then its other settings from the
  // string SaveToString writes, along with its name and comment.
  auto* copy = AddPictureLayer(TBitmap32(), layer.PictureName);
  copy->CopyPictureFrom(layer);
  copy->Comment = layer.Comment;
  copy->LoadFromString(layer.SaveToString());
  return copy;
}

TCommentedTextLayer* TPageEditor::CopyTextLayer(const TCommentedTextLayer& layer) {
  auto* copy = AddTextLayer();
  copy->Comment = layer.Comment;
  copy->LoadFromString(layer.SaveToString());
  return copy;
}

TRotatedLayer* TPageEditor::CopyLayer(const TRotatedLayer& layer) {
  if (auto* p = dynamic_cast<const TCommentedImageLayer*>(&layer)) return CopyPictureLayer(*p);
  if (auto* t = dynamic_cast<const TCommentedTextLayer*>(&layer)) return CopyTextLayer(*t);
  // Any other kind of layer is not copied.
  return nullptr;
}

void TPageEditor::DrawBackground(const TBitmap32& picture, TPictureAlign placement,
                                 TColor32 colour, bool plain) {
  // The cache key is the picture's width and height, the placement, the colour and the plain flag.
  // When page_ exists and the key matches the last draw, nothing is redrawn.
  if (!page_.Empty() && picture.Width() == cache_.Width && picture.Height() == cache_.Height &&
      placement == cache_.Align && colour == cache_.Color && plain == cache_.Plain)
    return;
  EnsurePage();
  // Plain pages are white, whatever picture is passed.
  if (plain) page_.Clear(clWhite32);
  else PlacePicture(page_, picture, placement, colour);
  cache_ = {picture.Width(), picture.Height(), placement, colour, plain};
  // Forces paintEvent to rescale the page.
  scaledValid_ = false;
  viewport()->update();
}

// ---- geometry ----------------------------------------------------------------------------

QRect TPageEditor::PageRectInViewport() const {
  // Page size in viewport pixels, never below 1.
  const int w = std::max(1, int(std::lround(kPageWidth * scale_)));
  const int h = std::max(1, int(std::lround(kPageHeight * scale_)));
  const QSize vs = viewport()->size();
  // Centred when it fits, otherwise shifted by the scroll value: a scroll value of 150 gives x =
  // -150. Same for y.
  const int x = w <= vs.width() ? (vs.width() - w) / 2 : -horizontalScrollBar()->value();
  const int y = h <= vs.height() ? (vs.height() - h) / 2 : -verticalScrollBar()->value();
  return QRect(x, y, w, h);
}

TFloatPoint TPageEditor::ControlToPage(const QPoint& p) const {
  const QRect r = PageRectInViewport();
  // The inverse of PageToControl, in floating point.
  return {(p.x() - r.x()) / scale_, (p.y() - r.y()) / scale_};
}

QPointF TPageEditor::PageToControl(const TFloatPoint& p) const {
  const QRect r = PageRectInViewport();
  return QPointF(p.x * scale_ + r.x(), p.y * scale_ + r.y());
}

QPoint TPageEditor::ScrollPosition() const {
  return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void TPageEditor::ScrollBy(int dx, int dy) {
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
  verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
}

void TPageEditor::UpdateScrollBars() {
  const int w = int(std::lround(kPageWidth * scale_));
  const int h = int(std::lround(kPageHeight * scale_));
  const QSize vs = viewport()->size();
  // The range is the amount the scaled page exceeds the viewport: 1200 pixels in an 800-pixel view
  // gives 0..400. It is 0 when the page fits, and PageRectInViewport then ignores the value.
  horizontalScrollBar()->setRange(0, std::max(0, w - vs.width()));
  horizontalScrollBar()->setPageStep(vs.width());
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setRange(0, std::max(0, h - vs.height()));
  verticalScrollBar()->setPageStep(vs.height());
  verticalScrollBar()->setSingleStep(20);
  UpdateMapping();
}

void TPageEditor::MapNewLayer(TRotatedLayer& layer) {
  const QRect r = PageRectInViewport();
  const TViewMapping& m = layers_.Mapping;
  // The view is as it was: only the new layer needs its transformation, so a page of many
  // layers is built in time linear in their number.
  if (m.ScaleX == int(std::lround(scale_ * 65536)) && m.ShiftX == r.x() && m.ShiftY == r.y()) {
    layer.UpdateTransformation();
    viewport()->update();
    return;
  }
  UpdateMapping();
}

void TPageEditor::UpdateMapping() {
  const QRect r = PageRectInViewport();
  // The same factor on both axes.
  layers_.Mapping.ScaleX = layers_.Mapping.ScaleY = int(std::lround(scale_ * 65536));
  layers_.Mapping.ShiftX = r.x();
  layers_.Mapping.ShiftY = r.y();
  // Hit tests use the layers' transformations: keep them in step with the view.
  for (int i = 0; i < layers_.Count(); ++i)
    if (auto* l = dynamic_cast<TRotatedLayer*>(layers_.Items(i))) l->UpdateTransformation();
  viewport()->update();
}

void TPageEditor::SetScale(double scale) {
  // Zero would divide by zero in ControlToPage. scaleSet_ is set even when the scale is unchanged,
  // so a later first resize keeps the scale chosen here.
  if (scale <= 0) return;
  scaleSet_ = true;
  if (scale == scale_) return;
  // Keep the page point at the middle of the view where it is.
  const QPoint mid = viewport()->rect().center();
  const TFloatPoint anchor = ControlToPage(mid);
  scale_ = scale;
  UpdateScrollBars();
  const QPointF now = PageToControl(anchor);
  // The anchor's new viewport position minus the middle is the scroll needed. The scroll bars
  // clamp it to their range.
  ScrollBy(int(std::lround(now.x() - mid.x())), int(std::lround(now.y() - mid.y())));
  // Needed even when the scroll values did not change, in which case scrollContentsBy is not
  // called.
  UpdateMapping();
}

void TPageEditor::ApplyZoom(int position) {
  position = std::clamp(position, -100, 100);
  SetScale(double(ZoomScale(position)));
  // The stored position is the clamped one: 150 is stored as 100, a scale of 10.
  ZoomPosition = position;
}

void TPageEditor::FitToPage() {
  // maximumViewportSize is the viewport size without scroll bars.
  const QSize area = maximumViewportSize();
  if (area.width() <= 0 || area.height() <= 0) return;
  // A little margin keeps the page's edges clear of the view's.
  const double fit = 0.98 * std::min(double(area.width()) / kPageWidth,
                                     double(area.height()) / kPageHeight);
  SetScale(fit);
  // The gauge position is the rounded, clamped logarithm of the fitted scale.
  ZoomPosition = ZoomPositionOf(fit);
}

void TPageEditor::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  sized_ = true;
  // The first size the canvas gets sets its starting scale: the page's full height with a
  // margin.
  if (!scaleSet_ && height() > 0) {
    // A canvas 1050 pixels high starts at scale 1.5.
    scale_ = height() / 700.0;
    scaleSet_ = true;
  }
  UpdateScrollBars();
}

// The deltas are ignored; PageRectInViewport reads the scroll bar values directly.
void TPageEditor::scrollContentsBy(int, int) { UpdateMapping(); }

void TPageEditor::EnsurePage() {
  // page_ is freed in hideEvent and rebuilt here as a white page. The cache is reset so the next
  // DrawBackground draws again.
  if (!page_.Empty()) return;
  page_.SetSize(kPageWidth, kPageHeight);
  page_.StretchFilter = TStretchFilter::sfLinear;
  page_.Clear(clWhite32);
  cache_ = TBackgroundCache{};
  scaledValid_ = false;
}

void TPageEditor::hideEvent(QHideEvent* event) {
  QAbstractScrollArea::hideEvent(event);
  // The three bitmaps are freed while hidden. Until DrawBackground is called again, a shown canvas
  // paints a white page.
  page_ = TBitmap32();
  buffer_ = TBitmap32();
  scaledPage_ = TBitmap32();
  scaledValid_ = false;
  cache_ = TBackgroundCache{};
}

void TPageEditor::paintEvent(QPaintEvent*) {
  const QSize vs = viewport()->size();
  if (vs.isEmpty()) return;
  EnsurePage();
  if (buffer_.Width() != vs.width() || buffer_.Height() != vs.height())
    buffer_.SetSize(vs.width(), vs.height());
  const QColor ws = palette().color(QPalette::Window);
  // Opaque, with the RGB of the Window colour.
  buffer_.Clear(0xFF000000u | TColor32(ws.rgb() & 0xFFFFFF));
  const QRect r = PageRectInViewport();
  const TRect target{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  // Large zooms draw the visible part directly instead of caching a huge page.
  constexpr int64_t kMaxCachedPixels = int64_t(4096) * 4096;
  // 4096 × 4096 is about 16.8 million pixels. A scaled page of 5000 × 4000, 20 million pixels, is
  // drawn straight into the buffer instead.
  if (int64_t(r.width()) * r.height() <= kMaxCachedPixels) {
    // Rescales only when invalidated or when the page's scaled size changed.
    if (!scaledValid_ || scaledPage_.Width() != r.width() || scaledPage_.Height() != r.height()) {
      scaledPage_.SetSize(r.width(), r.height());
      page_.DrawTo(scaledPage_, scaledPage_.BoundsRect());
      scaledValid_ = true;
    }
    scaledPage_.DrawTo(buffer_, r.left(), r.top());
  } else {
    // Frees the cache while the zoom is too large for it.
    scaledPage_ = TBitmap32();
    scaledValid_ = false;
    page_.DrawTo(buffer_, target);
  }
  // Layers go over the page, placed through the view mapping.
  layers_.Paint(buffer_);
  // Shown as it is, alpha ignored: no copy of the buffer per frame.
  const QImage shown(reinterpret_cast<const uchar*>(buffer_.Bits()), buffer_.Width(),
                     buffer_.Height(), buffer_.Width() * int(sizeof(TColor32)),
                     QImage::Format_RGB32);
  QPainter painter(viewport());
  painter.drawImage(0, 0, shown);
}

// ---- mouse -------------------------------------------------------------------------------

bool TPageEditor::Panning() const { return Drag().Panning && Drag().PanCanvas == this; }

void TPageEditor::EndPanning() {
  // Only the canvas that owns the pan ends it.
  if (!Panning()) return;
  Drag().Panning = false;
  Drag().PanCanvas = nullptr;
  viewport()->unsetCursor();
}

TRotatedLayer* TPageEditor::SelectedLayer() const {
  // Searches from the last index down and returns the highest-indexed selected layer.
  for (int i = layers_.Count() - 1; i >= 0; --i) {
    auto* l = dynamic_cast<TRotatedLayer*>(layers_.Items(i));
    if (l && l->Selected()) return l;
  }
  return nullptr;
}

void TPageEditor::SelectLayer(TRotatedLayer* layer) {
  for (int i = 0; i < layers_.Count(); ++i) {
    auto* l = dynamic_cast<TRotatedLayer*>(layers_.Items(i));
    // Clears every other selection; a null layer leaves nothing selected.
    if (l && l != layer) l->SetSelected(false);
  }
  if (layer) layer->SetSelected(true);
}

void TPageEditor::keyPressEvent(QKeyEvent* event) {
  // With a layer selected the arrow keys move it (the window handles them): the view does
  // not scroll under it as well.
  const int k = event->key();
  if (SelectedLayer() &&
      (k == Qt::Key_Left || k == Qt::Key_Right || k == Qt::Key_Up || k == Qt::Key_Down)) {
    event->ignore();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void TPageEditor::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const Qt::MouseButton button = event->button();
  // The hit may be a layer of another kind; the cast then gives null, which counts as an empty
  // press.
  TCustomLayer* hit = layers_.MouseDown(button, event->modifiers(), p.x(), p.y());
  auto* layer = dynamic_cast<TRotatedLayer*>(hit);
  if (button == Qt::RightButton && hit) {
    // The context menu runs its own loop and swallows the release: end the drag here, so
    // it records nothing and leaves no layer captured.
    layers_.MouseUp(button, event->modifiers(), p.x(), p.y());
  }
  setFocus(Qt::MouseFocusReason);
  // A left press on no layer starts a pan.
  SelectLayer(layer);
  emit LayerPressed(layer);
  if (!layer && button == Qt::LeftButton) {
    Drag().Panning = true;
    Drag().PanCanvas = this;
    Drag().PanLast = p;
    viewport()->setCursor(Qt::SizeAllCursor);
  }
  // Emitted for any right press, with or without a layer.
  if (button == Qt::RightButton) emit ContextMenuRequested(event->globalPosition().toPoint());
  event->accept();
}

void TPageEditor::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (Panning()) {
    // Dragging 10 pixels to the right scrolls 10 pixels left, so the page follows the mouse.
    const QPoint d = Drag().PanLast - p;
    Drag().PanLast = p;
    ScrollBy(d.x(), d.y());
    viewport()->update();
  } else if (layers_.MouseMove(event->modifiers(), p.x(), p.y()) && layers_.MouseCaptured()) {
    emit LayerDragged();
  }
  event->accept();
}

void TPageEditor::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  // Other buttons, and releases outside a pan, go to the layers.
  if (event->button() == Qt::LeftButton && Panning()) EndPanning();
  else layers_.MouseUp(event->button(), event->modifiers(), p.x(), p.y());
  event->accept();
}

void TPageEditor::leaveEvent(QEvent* event) {
  // Leaving the canvas ends a pan.
  EndPanning();
  QAbstractScrollArea::leaveEvent(event);
}

void TPageEditor::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    // Ctrl+wheel counts notches as TZoomGauge does and leaves the zoom step to the window.
    wheelRest_ += event->angleDelta().y();
    const int notches = wheelRest_ / 120;
    wheelRest_ -= notches * 120;
    if (notches != 0) emit ZoomRequested(notches);
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

QStringList TPageEditor::DroppedPictures(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && IsPictureFile(url.toLocalFile())) paths << url.toLocalFile();
  return paths;
}

void TPageEditor::dragEnterEvent(QDragEnterEvent* event) {
  // The drag is refused unless at least one picture file is offered.
  if (!DroppedPictures(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TPageEditor::dragMoveEvent(QDragMoveEvent* event) {
  if (!DroppedPictures(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TPageEditor::dropEvent(QDropEvent* event) {
  const QStringList paths = DroppedPictures(event->mimeData());
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  // The window adds the pictures.
  emit FilesDropped(paths);
}

// ---- recording moves and resizes ---------------------------------------------------------

void TPageEditor::MoveStarted(TRotatedLayer&, const TFloatPoint& position) {
  Drag().MoveStart = position;
}

void TPageEditor::MoveEnded(TRotatedLayer& layer, const TFloatPoint& position) {
  const TFloatPoint start = Drag().MoveStart;
  if (position.x == start.x && position.y == start.y) return;
  // The new position is passed first and the start second.
  history_->Record(QStringLiteral("Layer Move"), hkMove, PointToText(position),
                   PointToText(start), &layer);
}

void TPageEditor::ResizeStarted(TRotatedLayer&, int width, int height) {
  Drag().ResizeStart = TPoint{width, height};
}

void TPageEditor::ResizeEnded(TRotatedLayer& layer, int width, int height) {
  const TPoint start = Drag().ResizeStart;
  if (width == start.x && height == start.y) return;
  // A picture held for a much larger layer is held smaller again.
  if (auto* picture = dynamic_cast<TImageLayer*>(&layer)) picture->FitHeldPicture();
  history_->Record(QStringLiteral("Layer Resize"), hkSize, IntPointToText(TPoint{width, height}),
                   IntPointToText(start), &layer);
}

// ---- keyboard ----------------------------------------------------------------------------

void TPageEditor::ArrowKey(TRotatedLayer& layer, int key, Qt::KeyboardModifiers modifiers) {
  if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down)
    return;
  const Qt::KeyboardModifiers mods =
      modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  // Shift alone resizes by 1 pixel: Left makes the layer narrower, Up makes it shorter.
  if (mods == Qt::ShiftModifier) {
    ResizeStarted(layer, layer.Width(), layer.Height());
    switch (key) {
      case Qt::Key_Left: layer.SetWidth(layer.Width() - 1); break;
      case Qt::Key_Right: layer.SetWidth(layer.Width() + 1); break;
      case Qt::Key_Up: layer.SetHeight(layer.Height() - 1); break;
      case Qt::Key_Down: layer.SetHeight(layer.Height() + 1); break;
    }
    ResizeEnded(layer, layer.Width(), layer.Height());
    return;
  }
  // Ctrl moves by 1 pixel, otherwise 10. Ctrl+Shift is not Shift alone, so it also moves by 1.
  const double step = (mods & Qt::ControlModifier) ? 1 : 10;
  const TFloatPoint p = layer.Position();
  // Each key press becomes one undo step, as a mouse drag does.
  MoveStarted(layer, p);
  switch (key) {
    case Qt::Key_Left: layer.SetPosition({p.x - step, p.y}); break;
    case Qt::Key_Right: layer.SetPosition({p.x + step, p.y}); break;
    case Qt::Key_Up: layer.SetPosition({p.x, p.y - step}); break;
    case Qt::Key_Down: layer.SetPosition({p.x, p.y + step}); break;
  }
  MoveEnded(layer, layer.Position());
}

// ---- commands ----------------------------------------------------------------------------

void TPageEditor::DeleteLayer(TRotatedLayer& layer, const QString& caption) {
  layer.SetSelected(false);
  // The layer is only hidden and stays in the collection, so undo can show it again; RemoveLayer
  // really removes a layer.
  layer.Hide();
  history_->Record(QStringLiteral("Delete Layer"), hkDelete, caption, caption, &layer);
}

void TPageEditor::RemoveLayer(TRotatedLayer* layer) {
  if (!layer) return;
  // The history forgets the layer before removal, so no entry keeps its pointer.
  history_->ForgetLayer(layer);
  layers_.Remove(layer);
}

int TPageEditor::ChangeStacking(TRotatedLayer& layer, int command) {
  const int count = layers_.Count();
  const int oldIndex = layer.Index();
  int newIndex = oldIndex;
  QString caption;
  switch (command) {
    case scBringToFront:
      caption = QStringLiteral("Bring to Front");
      // With 5 layers and the layer at index 2: front gives 4, forward 3, backward 1, back 0. A
      // layer already at the end keeps its index but is still recorded and signalled.
      newIndex = count - 1;
      break;
    case scBringForward:
      caption = QStringLiteral("Bring Forward");
      if (oldIndex < count - 1) newIndex = oldIndex + 1;
      break;
    case scSendBackward:
      caption = QStringLiteral("Send Backward");
      if (oldIndex > 0) newIndex = oldIndex - 1;
      break;
    case scSendToBack:
      caption = QStringLiteral("Send to Back");
      newIndex = 0;
      break;
    default:
      // An unknown command changes nothing and records nothing.
      return oldIndex;
  }
  layer.SetIndex(newIndex);
  history_->Record(caption, hkStacking, QString::number(newIndex), QString::number(oldIndex),
                   &layer);
  emit StackingChanged(&layer, oldIndex, newIndex);
  return newIndex;
}

int TPageEditor::TreePositionOf(const TRotatedLayer& layer) const {
  int n = 0;
  // Counts visible layers above this one, so the top layer is 0. With layers 0..4, this one at 1
  // and index 3 hidden, the result is 2.
  for (int i = layers_.Count() - 1; i > layer.Index(); --i)
    if (layers_.Items(i)->Visible()) ++n;
  return n;
}

void TPageEditor::LockAll(bool lock) {
  // Only the layers that have nodes: deleted (hidden) layers keep their state for undo.
  for (int i = 0; i < layers_.Count(); ++i) {
    auto* l = dynamic_cast<TRotatedLayer*>(layers_.Items(i));
    if (l && l->Visible()) l->SetLockAnchor(lock);
  }
}

namespace {
// Marks what this editor put on the clipboard, so that closing clears only that.
const QString kOwnClipboardFormat = QStringLiteral("application/x-velloria-editor-copy");
// The mark is the process id, so the same format placed by another running copy of the program
// does not count as own.
QByteArray OwnClipboardMark() { return QByteArray::number(QCoreApplication::applicationPid()); }
}  // namespace

void TPageEditor::CopyToClipboard(const TRotatedLayer& layer) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  auto data = std::make_unique<QMimeData>();
  if (auto* p = dynamic_cast<const TImageLayer*>(&layer)) {
    // An empty picture copies nothing and leaves the clipboard as it was.
    if (p->PictureEmpty()) return;
    // The clipboard gets the whole picture, opaque whatever alpha its pixels carry.
    TBitmap32 copy;
    p->LoadFullPicture(copy);
    copy.SetAlpha(255);
    data->setImageData(copy.ToQImage());
  } else if (auto* t = dynamic_cast<const TTextLayer*>(&layer)) {
    data->setText(t->GetText());
  } else {
    return;
  }
  data->setData(kOwnClipboardFormat, OwnClipboardMark());
  // The clipboard takes ownership of the QMimeData, so it is released from the unique_ptr.
  clipboard->setMimeData(data.release());
}

bool TPageEditor::ClipboardIsOwn() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && data->hasFormat(kOwnClipboardFormat) &&
         data->data(kOwnClipboardFormat) == OwnClipboardMark();
}

bool TPageEditor::CanPaste() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // Any image or text can be pasted, whoever put it there.
  return data && (data->hasImage() || data->hasText());
}

TRotatedLayer* TPageEditor::PasteFromClipboard(QString* caption) {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return nullptr;
  // An image wins over text; a null image falls through to the text.
  if (data->hasImage()) {
    const QImage image = QGuiApplication::clipboard()->image();
    if (!image.isNull()) {
      TBitmap32 picture;
      picture.FromQImage(image);
      const int n = ++PasteCounter();
      const QString name = QStringLiteral("Paste ") + QString::number(n);
      auto* layer = AddPictureLayer(picture, name);
      if (caption) *caption = name;
      return layer;
    }
  }
  if (data->hasText()) {
    auto* layer = AddTextLayer();
    layer->SetText(data->text());
    if (caption) *caption = QStringLiteral("Text");
    return layer;
  }
  // Neither an image nor text: null, and caption is left as it was.
  return nullptr;
}

TCommentedImageLayer* TPageEditor::AddImportedPicture(const TBitmap32& picture,
                                                      QString* caption) {
  // A counter separate from pastes: the first import is "Import 1".
  const int n = ++ImportCounter();
  const QString name = QStringLiteral("Import ") + QString::number(n);
  auto* layer = AddPictureLayer(picture, name);
  if (caption) *caption = name;
  return layer;
}

}  // namespace vel
