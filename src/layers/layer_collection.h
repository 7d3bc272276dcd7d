#pragma once
// TLayerCollection and TCustomLayer: the stack of objects on a page view. The collection
// owns its layers (later ones are drawn above earlier ones), routes mouse events to them and
// tells its view when to repaint. Free of QtWidgets: the editor's canvas and the viewer's
// renderer wrap it.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <Qt>

#include "gfx/bitmap32.h"

namespace vel {

class TLayerCollection;

// View = page * scale / 65536 + shift, per axis.
struct TViewMapping {
  int ScaleX = 65536, ScaleY = 65536;  // 16.16 fixed point
  int ShiftX = 0, ShiftY = 0;          // whole pixels
};

class TCustomLayer {
 public:
  explicit TCustomLayer(TLayerCollection* collection);
  virtual ~TCustomLayer();
  TCustomLayer(const TCustomLayer&) = delete;
  TCustomLayer& operator=(const TCustomLayer&) = delete;

  TLayerCollection* LayerCollection() const { return collection_; }
  int Index() const;
  // Moves the layer within its collection (clamped to the valid range).
  void SetIndex(int index);

  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool MouseEvents = false;
  Qt::CursorShape Cursor = Qt::ArrowCursor;

  // For a visible layer, asks the collection's view to repaint.
  void Changed();

  virtual bool HitTest(int x, int y);
  virtual void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  virtual void MouseMove(Qt::KeyboardModifiers shift, int x, int y);
  virtual void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  virtual void Paint(TBitmap32& buffer);
  // What the layer keeps from its last paint to draw the next one faster (bytes), and
  // letting it go; the next paint makes it again.
  virtual int64_t CachedBytes() const { return 0; }
  virtual void DropCache() {}

  // The layer's own mouse events, called by the base handling above.
  std::function<void(TCustomLayer&, Qt::MouseButton, Qt::KeyboardModifiers, int, int)> OnMouseDown;
  std::function<void(TCustomLayer&, Qt::KeyboardModifiers, int, int)> OnMouseMove;
  std::function<void(TCustomLayer&, Qt::MouseButton, Qt::KeyboardModifiers, int, int)> OnMouseUp;

 private:
  friend class TLayerCollection;
  TLayerCollection* collection_ = nullptr;
  bool visible_ = true;
};

class TLayerCollection {
 public:
  TLayerCollection() = default;
  ~TLayerCollection();
  TLayerCollection(const TLayerCollection&) = delete;
  TLayerCollection& operator=(const TLayerCollection&) = delete;

  // Creates a layer of type T on top of the stack; the collection owns it.
  template <class T, class... Args>
  T* Add(Args&&... args) {
    auto layer = std::make_unique<T>(this, std::forward<Args>(args)...);
    T* raw = layer.get();
    Adopt(std::move(layer));
    return raw;
  }

  int Count() const { return int(items_.size()); }
  TCustomLayer* Items(int index) const;  // throws EListIndexError outside the list
  int IndexOf(const TCustomLayer* layer) const;
  void Move(int from, int to);
  // Frees one layer / all layers.
  void Delete(int index);
  void Remove(TCustomLayer* layer);
  void Clear();

  // The view mapping; with none, view and page coordinates are the same.
  bool HasViewMapping = false;
  TViewMapping Mapping;

  // Paints every visible layer into buffer, bottom to top.
  void Paint(TBitmap32& buffer);
  // The bytes the layers may keep between paints (CachedBytes), all together.
  int64_t CacheBudget = int64_t(128) << 20;

  // Mouse routing. A press goes to the topmost visible layer with mouse events whose
  // HitTest passes; that layer receives the moves and the release until no button is held.
  // Without one, moves go to the topmost such layer under the pointer. Return the layer
  // that received the event, if any.
  TCustomLayer* MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  TCustomLayer* MouseMove(Qt::KeyboardModifiers shift, int x, int y);
  TCustomLayer* MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  TCustomLayer* MouseCaptured() const { return captured_; }
  TCustomLayer* FindLayerAt(int x, int y) const;

  // Asks the owning view to repaint.
  std::function<void()> OnChange;
  void Changed() {
    if (OnChange) OnChange();
  }
  // The pointer shape the view should show (layers set it while the mouse moves over them).
  Qt::CursorShape ScreenCursor = Qt::ArrowCursor;
  std::function<void(Qt::CursorShape)> OnCursorChange;
  void SetScreenCursor(Qt::CursorShape c);

 private:
  friend class TCustomLayer;
  void Adopt(std::unique_ptr<TCustomLayer> layer);
  void Forget(TCustomLayer* layer);

  std::vector<std::unique_ptr<TCustomLayer>> items_;
  TCustomLayer* captured_ = nullptr;
  Qt::MouseButtons held_;
};

}  // namespace vel
