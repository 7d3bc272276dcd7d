#pragma once
// TPageEditor: the editor's canvas of one album page. A zoomable, scrollable view of the
// 500 x 600 page centred on the workspace colour, whose picture and text layers are
// selected, moved and resized with the mouse (through the layers' own handles) and the
// keyboard. It also carries the layer-level half of the page commands (copy, paste,
// delete, stacking, lock, zoom); the window does the tree's half.
#include <memory>

#include <QAbstractScrollArea>
#include <QMimeData>
#include <QPoint>
#include <QScrollBar>
#include <QString>
#include <QStringList>

#include "album/album_stream.h"
#include "gfx/bitmap32.h"
#include "layers/image_layer.h"
#include "layers/layer_collection.h"
#include "layers/text_layer.h"
#include "editor/undo_redo.h"

namespace vel {

// A picture layer with the name it is shown and saved under, and the album item's comment.
class TCommentedImageLayer : public TImageLayer {
 public:
  using TImageLayer::TImageLayer;
  QString PictureName;
  QString Comment;
};

class TCommentedTextLayer : public TTextLayer {
 public:
  using TTextLayer::TTextLayer;
  QString Comment;
};

// Command tags of the stacking commands.
enum TStackingCommand : int {
  scBringToFront = 406,
  scBringForward = 407,
  scSendBackward = 408,
  scSendToBack = 409,
};

// The zoom gauge: positions -100 to 100, small step 1, large step 20. Setting a position
// outside is clamped; setting the one it has emits nothing.
class TZoomGauge : public QScrollBar {
  Q_OBJECT
 public:
  explicit TZoomGauge(QWidget* parent = nullptr);

 protected:
  // One wheel notch is one small step; the wheel up zooms in.
  void wheelEvent(QWheelEvent* event) override;

 private:
  int wheelRest_ = 0;
};

// 10 raised to position / 100, as a 32-bit float.
float ZoomScale(int position);
// The status readout of a gauge position: the scale in whole percent (ties to even) + "%".
QString ZoomReadout(int position);
// The readout of a scale: whole percent (ties to even) + "%".
QString ScaleReadout(double scale);
// The gauge position nearest to a scale, within -100 to 100.
int ZoomPositionOf(double scale);

class TPageEditor : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TPageEditor(QWidget* parent = nullptr);
  ~TPageEditor() override;

  // The page bitmap (500 x 600), drawn under the layers.
  // Drawing into it through this accessor is shown at the next repaint.
  // A canvas holds its page pixels only while it is shown (an album of many pages would
  // otherwise hold them all): hidden, it drops them and draws them again when shown.
  TBitmap32& Bitmap() {
    scaledValid_ = false;
    EnsurePage();
    return page_;
  }
  const TBitmap32& Bitmap() const { return page_; }
  TLayerCollection& Layers() { return layers_; }
  const TLayerCollection& Layers() const { return layers_; }

  // A new layer on top of the stack, centred in the visible part of the page; neither
  // selected nor recorded. AddPictureLayer frees the half-made layer when a step fails
  // and passes the error on.
  TCommentedImageLayer* AddPictureLayer(const TBitmap32& picture, const QString& name);
  // Reads a picture file into a new layer named name, held by reference at the size the
  // layer draws it; throws what the reading throws, adding nothing.
  TCommentedImageLayer* AddPictureFile(const QString& path, const QString& name);
  // A new layer holding a picture by reference (ReadLayerPicture): source and the pixels
  // decoded from it. Sized like AddPictureLayer.
  TCommentedImageLayer* AddPictureSource(const TPictureSource& source, TBitmap32&& held,
                                         const QString& name);
  TCommentedTextLayer* AddTextLayer();
  TCommentedImageLayer* CopyPictureLayer(const TCommentedImageLayer& layer);
  TCommentedTextLayer* CopyTextLayer(const TCommentedTextLayer& layer);
  // Either copy, by the layer's kind.
  TRotatedLayer* CopyLayer(const TRotatedLayer& layer);

  // Draws the page background, unless the same values drew it last time.
  void DrawBackground(const TBitmap32& picture, TPictureAlign placement, TColor32 colour,
                      bool plain);

  // The page's history; every change the canvas records goes there.
  TUndoRedo& History() { return *history_; }

  // Zoom. A new canvas keeps the scale (height / 700) until the gauge is moved.
  double Scale() const { return scale_; }
  void SetScale(double scale);
  // Scale := ZoomScale(position); ZoomPosition := position.
  void ApplyZoom(int position);
  // The scale that shows the whole page in the view; ZoomPosition := the nearest position.
  void FitToPage();
  int ZoomPosition = 0;

  // Page coordinates of a point of the viewport, and back.
  TFloatPoint ControlToPage(const QPoint& p) const;
  QPointF PageToControl(const TFloatPoint& p) const;
  // The scroll position (the viewport's top-left within the scaled page area).
  QPoint ScrollPosition() const;
  void ScrollBy(int dx, int dy);

  // The selected layer (at most one), or null. SelectLayer(null) deselects.
  TRotatedLayer* SelectedLayer() const;
  void SelectLayer(TRotatedLayer* layer);

  // Arrow key handling for layer: Shift alone resizes by 1, otherwise moves by 1 with
  // Ctrl, else by 10. Records through the move/resize events. Other keys: nothing.
  void ArrowKey(TRotatedLayer& layer, int key, Qt::KeyboardModifiers modifiers);

  // Delete Object's canvas half: hides layer (kept, so undo can show it again) and
  // records "Delete Layer" with caption as value.
  void DeleteLayer(TRotatedLayer& layer, const QString& caption);

  // Frees a layer of this page (a node moved to another page): its history entries then
  // apply nothing. Use it instead of Layers().Remove.
  void RemoveLayer(TRotatedLayer* layer);

  // Runs one of the four stacking commands on layer, records it, and emits
  // StackingChanged. Returns the new index.
  int ChangeStacking(TRotatedLayer& layer, int command);
  // The position of layer's node among its page node's children when the nodes of the
  // visible layers stand in stacking order, top-most first: the number of visible layers
  // above it. Hidden layers have no node and are not counted.
  int TreePositionOf(const TRotatedLayer& layer) const;

  // Lock All / Unlock All on every layer of the page (hidden ones too).
  void LockAll(bool lock);

  // Copy: a picture layer's picture as a bitmap, a text layer's text as text.
  static void CopyToClipboard(const TRotatedLayer& layer);
  // Whether what the clipboard holds was put there by this program's Copy.
  static bool ClipboardIsOwn();
  // Whether the clipboard holds a bitmap or text.
  static bool CanPaste();
  // Paste: a bitmap on the clipboard becomes a picture layer "Paste " + n (n counts the
  // pasted bitmaps of the program's run, from 1), else text becomes a text layer; null when
  // the clipboard holds neither. caption receives the new node's caption ("Text" for text).
  TRotatedLayer* PasteFromClipboard(QString* caption = nullptr);
  // The same for a picture delivered by the scanner: "Import " + its own counter.
  TCommentedImageLayer* AddImportedPicture(const TBitmap32& picture, QString* caption = nullptr);

  // The layer event handlers, connected to every layer the canvas makes.
  void MoveStarted(TRotatedLayer& layer, const TFloatPoint& position);
  void MoveEnded(TRotatedLayer& layer, const TFloatPoint& position);
  void ResizeStarted(TRotatedLayer& layer, int width, int height);
  void ResizeEnded(TRotatedLayer& layer, int width, int height);

  bool Panning() const;

 signals:
  // After a press on the page: the layer that took it, or null for the empty page. The
  // window binds its dialogs, selects the layer's node (or the page node) and updates its
  // command states.
  void LayerPressed(vel::TRotatedLayer* layer);
  // While a layer is dragged (moved or resized) with the mouse, after every step.
  void LayerDragged();
  // A right press: the window pops up its context menu here.
  void ContextMenuRequested(const QPoint& globalPos);
  // After a stacking command; the window moves the layer's node to TreePositionOf(layer).
  void StackingChanged(vel::TRotatedLayer* layer, int oldIndex, int newIndex);
  // Ctrl + wheel: the window moves the zoom gauge by steps (positive zooms in).
  void ZoomRequested(int steps);
  // Picture files dropped from the file manager, in the order given; the window inserts
  // them as Insert Photo does.
  void FilesDropped(const QStringList& paths);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ConnectLayer(TRotatedLayer& layer);
  void UpdateScrollBars();
  void UpdateMapping();
  // UpdateMapping for a layer just added.
  void MapNewLayer(TRotatedLayer& layer);
  TFloatPoint VisibleCentre() const;
  void EndPanning();
  // The local picture files among dropped data.
  static QStringList DroppedPictures(const QMimeData* data);
  // Where the scaled page stands in viewport coordinates.
  QRect PageRectInViewport() const;

  // Gives a canvas without page pixels a plain white page.
  void EnsurePage();
  void hideEvent(QHideEvent* event) override;

  std::unique_ptr<TUndoRedo> history_;
  TBitmap32 page_;
  TBitmap32 buffer_;
  // The page at the current scale, kept while neither changes: a drag repaints only the
  // layers over a copy of it.
  TBitmap32 scaledPage_;
  bool scaledValid_ = false;
  TLayerCollection layers_;
  double scale_ = 1.0;
  int wheelRest_ = 0;  // wheel turn short of a notch (fine-grained wheels and touchpads)
  bool scaleSet_ = false;
  bool sized_ = false;  // laid out at least once

  struct TBackgroundCache {
    int Width = -1;
    int Height = -1;
    TPictureAlign Align = TPictureAlign::BestFit;
    TColor32 Color = 0;
    bool Plain = true;
  } cache_;
};

}  // namespace vel
