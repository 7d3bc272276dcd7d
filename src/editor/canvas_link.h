#pragma once
// Stand-ins for the page canvas, its history and the album options panel, used only while
// those classes are not part of the build yet: the window is written against the shapes
// below, and as soon as page_editor.h / options_panel.h exist they are used instead.
#if __has_include("editor/page_editor.h")
#include "editor/page_editor.h"
#define VEL_HAVE_PAGE_EDITOR 1
#else
#include <functional>

#include <QWidget>

#include "album/album_stream.h"
#include "layers/image_layer.h"
#include "layers/layer_collection.h"
#include "layers/text_layer.h"

namespace vel {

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

// The page's undo history; recording comes with the undo commands.
class TUndoRedo {
 public:
  std::function<void()> OnChange;
  std::function<void(TRotatedLayer*)> OnLayerShown;
  bool CanUndo() const { return false; }
  bool CanRedo() const { return false; }
  void Clear() {}
};

class TPageEditor : public QWidget {
 public:
  explicit TPageEditor(QWidget* parent = nullptr);
  ~TPageEditor() override;

  TLayerCollection& Layers() { return FLayers; }
  TUndoRedo& History() { return FHistory; }
  TCommentedImageLayer* AddPictureLayer(const TBitmap32& picture, const QString& name);
  TCommentedTextLayer* AddTextLayer();
  TCommentedImageLayer* CopyPictureLayer(TCommentedImageLayer& layer);
  TCommentedTextLayer* CopyTextLayer(TCommentedTextLayer& layer);
  void DrawBackground(const TBitmap32& picture, TPictureAlign placement, TColor32 colour,
                      bool plain);
  int ZoomPosition = 0;
  float Scale() const { return FScale; }
  void SetScale(float scale);
  void ArrowKey(TRotatedLayer& layer, int key, Qt::KeyboardModifiers modifiers);
  const TBitmap32& PageBitmap() const { return FPage; }

  std::function<void(TRotatedLayer*)> OnLayerPressed;
  std::function<void(const QPoint&)> OnContextMenu;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPointF PageOrigin() const;
  QPoint ToPage(const QPointF& p) const;
  TLayerCollection FLayers;
  TUndoRedo FHistory;
  TBitmap32 FPage;
  float FScale = 1.0f;
  bool FScaleSet = false;
  int FBgWidth = -1, FBgHeight = -1;
  TPictureAlign FBgAlign = TPictureAlign::BestFit;
  TColor32 FBgColor = 0;
  bool FBgPlain = true;
};

}  // namespace vel
#endif
