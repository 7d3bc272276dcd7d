#pragma once
// TRotatedLayer: the common base of picture and text layers. It keeps its picture or text
// as an unrotated bitmap, Content, and places it on the page by its centre (Position), size,
// angle and opacity: drawn through an affine transformation with bilinear resampling and
// alpha blending. Mouse drags move it or resize it symmetrically about its centre; a
// selected layer shows a frame with eight resize handles. Also the text conversions of the
// placement strings.
#include <cstdint>
#include <functional>

#include <QPointer>
#include <QString>
#include <QStringList>

#include "gfx/affine.h"
#include "gfx/bitmap32.h"
#include "layers/layer_collection.h"

namespace vel {

enum THitCode : uint8_t {
  hcNone = 0,
  hcBody = 1,
  hcLeft = 2,
  hcTop = 3,
  hcRight = 4,
  hcBottom = 5,
  hcTopLeft = 6,
  hcTopRight = 7,
  hcBottomLeft = 8,
  hcBottomRight = 9,
};

// The sizing arrow of a hit code (the unrotated layer's).
Qt::CursorShape HitCodeCursor(uint8_t hitCode);

// Placement-string text conversions.
QString BoolToText(bool b);
bool TextToBool(const QString& s);
// Rounded x, "^**^", rounded y (ties to even).
QString PointToText(const TFloatPoint& p);
// Throws EListIndexError when the separator is missing; 0 for a malformed coordinate.
TFloatPoint TextToPoint(const QString& s);
QString IntPointToText(const TPoint& p);
TPoint TextToIntPoint(const QString& s);
QString EncodeLayerText(const QString& s);
QString DecodeLayerText(const QString& s);

// Rounds to the nearest integer, ties to even; saturates at the int range.
int RoundToInt(double v);

class TRotatedLayer : public TCustomLayer {
 public:
  using TMoveEvent = std::function<void(TRotatedLayer& sender, const TFloatPoint& position)>;
  using TResizeEvent = std::function<void(TRotatedLayer& sender, int width, int height)>;

  // ownerView: the view that shows the layer (the page canvas), or null.
  explicit TRotatedLayer(TLayerCollection* collection, QObject* ownerView = nullptr);
  ~TRotatedLayer() override;

  int HandleSize = 3;
  TMoveEvent OnMoveStart;
  TMoveEvent OnMoveEnd;
  TResizeEvent OnResizeStart;
  TResizeEvent OnResizeEnd;
  bool ShowHandles = true;

  TFloatPoint Position() const { return position_; }
  TFloatPoint GetPosition() const { return position_; }
  void SetPosition(const TFloatPoint& p);
  int Angle() const { return angle_; }
  void SetAngle(int a);
  int Opacity() const { return int(content_.MasterAlpha); }
  void SetOpacity(int v);
  int Width() const { return width_; }
  int Height() const { return height_; }
  virtual void SetWidth(int v);
  virtual void SetHeight(int v);
  bool Selected() const { return selected_; }
  void SetSelected(bool v);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  bool Proportional() const { return proportional_; }
  void SetProportional(bool v);
  bool LockAnchor() const { return lockAnchor_; }
  void SetLockAnchor(bool v);
  bool NeedsRender() const { return needsRender_; }
  void SetNeedsRender(bool v) { needsRender_ = v; }
  // Rebuilds Content now when it is marked for rebuilding (Paint does it otherwise), so
  // the size an auto-sized layer takes is known before it is drawn.
  void RenderIfNeeded();
  bool Dragging() const { return dragging_; }
  TFloatPoint DragOffset() const { return dragOffset_; }
  uint8_t HitCode() const { return hitCode_; }

  // Empty until the layer is first rendered.
  TBitmap32& Content() { return content_; }
  const TBitmap32& Content() const { return content_; }
  // The bytes of pixels Content holds.
  int64_t ContentBytes() const { return int64_t(content_.Width()) * content_.Height() * 4; }
  // Frees Content's pixels, keeping its drawing settings (opacity among them); the next
  // paint renders it again. For layers built in numbers and painted once.
  void ReleaseContent();
  TAffineTransformation& Transformation() { return transformation_; }
  const TAffineTransformation& Transformation() const { return transformation_; }

  void Hide();
  void Show();
  bool IsVisible() const { return Visible(); }

  void UpdateTransformation();
  TFloatPoint LayerToView(double x, double y) const;
  TPoint ViewToLayer(double x, double y) const;
  TFloatPoint ViewToPage(double x, double y) const;
  TFloatPoint UnrotateAboutCentre(double x, double y) const;
  uint8_t GetHitCode(int x, int y) const;
  bool HitTest(int x, int y) override;
  void DrawFrame(TBitmap32& buffer);

  void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;
  void MouseMove(Qt::KeyboardModifiers shift, int x, int y) override;
  void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;

  QObject* OwnerView() const { return ownerView_; }
  // Both layer kinds paint by the same sequence, each with its own Render.
  void Paint(TBitmap32& buffer) override { PaintLayer(buffer); }
  int64_t CachedBytes() const override { return ContentBytes(); }
  void DropCache() override { ReleaseContent(); }

  // The placement string of the layer, and applying one.
  virtual QString SaveToString() const = 0;
  virtual void LoadFromString(const QString& s) = 0;

 public:
  // The size Content is rendered at for a stored size.
  static void ContentSizeFor(int w, int h, int& cw, int& ch);

 protected:
  // Rebuilds Content (run by Paint when NeedsRender is set).
  virtual void Render() = 0;
  // Steps of the paint sequence shared by the descendants.
  void PaintLayer(TBitmap32& buffer);

  // Fields 0 to 5 of a placement string, shared by every layer kind: centre, width,
  // height, anchor lock, angle, opacity; each followed by ",".
  QString SaveCommonFields() const;
  // Applies a placement string: the shared fields, then the descendant's own through
  // applyOwn, the anchor lock last (so the setters are not refused on the way). On a
  // failure the fields read so far keep their values, the lock stays false, and the content
  // is still marked for rebuilding and the view asked to repaint.
  void LoadPlacement(const QString& s, const std::function<void(const QStringList&)>& applyOwn);
  void ClearEdgeRing();
  // The transformation that draws content of cw x ch onto the view (UpdateTransformation
  // first).
  TAffineTransformation ContentTransformation(int cw, int ch) const;

  // Largest side Content may get; larger sizes are rendered at this size (the layer keeps
  // its stored size and is drawn scaled).
  static constexpr int kMaxContentSide = 16384;
  static constexpr int64_t kMaxContentPixels = int64_t(4096) * 4096;

  TFloatPoint position_;
  int angle_ = 0;
  bool selected_ = false;
  bool transparent_ = false;
  bool proportional_ = true;
  int width_ = 200;
  int height_ = 200;
  TBitmap32 content_;
  bool lockAnchor_ = false;
  bool needsRender_ = false;
  TAffineTransformation transformation_;
  bool dragging_ = false;
  TFloatPoint dragOffset_;
  uint8_t hitCode_ = hcNone;
  QPointer<QObject> ownerView_;
};

// Lines of a text split at CR LF, CR or LF; a final line break starts no further line.
QStringList SplitLines(const QString& s);
// Splits a placement string at every ","; the empty text after the final comma is no field.
QStringList SplitPlacement(const QString& s);
// Field i of a split placement string; throws EListIndexError when there is none.
const QString& PlacementField(const QStringList& fields, int i);
// Strict decimal readers of placement fields; throw EVelloriaError for anything else.
int FieldToInt(const QString& s);
// Up to 64 bits, signed or unsigned; the low 32 bits are returned.
uint32_t FieldToColor(const QString& s);

}  // namespace vel
