/*
 * Implements the layer stack: the collection owns its layers as unique pointers in drawing order,
 * paints them bottom to top under a shared cache budget, and routes mouse events with capture. A
 * press captures the layer it hits, and moves and releases go to that layer until every held
 * button is up. Deleting or clearing a layer also drops the capture, so it never points at a freed
 * layer.
 */
#include "layers/layer_collection.h"

#include <algorithm>

#include "gfx/error.h"

namespace vel {

TCustomLayer::TCustomLayer(TLayerCollection* collection) : collection_(collection) {}

TCustomLayer::~TCustomLayer() = default;

// Linear search through the collection; a layer without a collection reports -1.
int TCustomLayer::Index() const { return collection_ ? collection_->IndexOf(this) : -1; }

void TCustomLayer::SetIndex(int index) {
  if (!collection_) return;
  // The target is clamped to the last slot, and Move ignores a move onto the current position.
  collection_->Move(Index(), std::clamp(index, 0, collection_->Count() - 1));
}

void TCustomLayer::SetVisible(bool v) {
  if (visible_ == v) return;
  visible_ = v;
  if (collection_) collection_->Changed();
}

void TCustomLayer::Changed() {
  // Changes to a hidden layer cause no repaint. SetVisible notifies in both directions, so hiding
  // a layer still repaints.
  if (visible_ && collection_) collection_->Changed();
}

bool TCustomLayer::HitTest(int, int) { return false; }

void TCustomLayer::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(*this, button, shift, x, y);
}

void TCustomLayer::MouseMove(Qt::KeyboardModifiers shift, int x, int y) {
  // The layer's cursor is shown while the pointer moves over it or it holds the capture; the
  // release puts back the arrow.
  if (collection_) collection_->SetScreenCursor(Cursor);
  if (OnMouseMove) OnMouseMove(*this, shift, x, y);
}

void TCustomLayer::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
  if (collection_) collection_->SetScreenCursor(Qt::ArrowCursor);
  if (OnMouseUp) OnMouseUp(*this, button, shift, x, y);
}

void TCustomLayer::Paint(TBitmap32&) {}

TLayerCollection::~TLayerCollection() { Clear(); }

void TLayerCollection::Adopt(std::unique_ptr<TCustomLayer> layer) {
  items_.push_back(std::move(layer));
  Changed();
}

TCustomLayer* TLayerCollection::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EListIndexError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[size_t(index)].get();
}

int TLayerCollection::IndexOf(const TCustomLayer* layer) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == layer) return int(i);
  return -1;
}

void TLayerCollection::Move(int from, int to) {
  if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to) return;
  // The layer is erased first and then inserted at `to` in the shortened vector. For example,
  // moving from 0 to 2 in [A,B,C] gives [B,C,A].
  auto layer = std::move(items_[size_t(from)]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(layer));
  Changed();
}

void TLayerCollection::Forget(TCustomLayer* layer) {
  if (captured_ == layer) {
    captured_ = nullptr;
    held_ = {};
  }
}

void TLayerCollection::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  // The layer is taken out of the list and the capture cleared before it is destroyed.
  auto layer = std::move(items_[size_t(index)]);
  items_.erase(items_.begin() + index);
  Forget(layer.get());
  layer.reset();
  Changed();
}

void TLayerCollection::Remove(TCustomLayer* layer) { Delete(IndexOf(layer)); }

void TLayerCollection::Clear() {
  captured_ = nullptr;
  held_ = {};
  // Topmost first, one at a time, so that a layer's destructor still finds the others.
  while (!items_.empty()) {
    auto layer = std::move(items_.back());
    items_.pop_back();
    layer.reset();
  }
  Changed();
}

void TLayerCollection::Paint(TBitmap32& buffer) {
  // Layers keep what they rendered for the next paint while the page's layers together
  // stay within the budget; beyond it, a layer renders again whenever it is drawn.
  int64_t held = 0;
  for (auto& l : items_) {
    if (!l->Visible()) continue;
    l->Paint(buffer);
    const int64_t bytes = l->CachedBytes();
    // A layer whose cache would push the total over budget drops it right after painting, while a
    // smaller layer above it can still keep its own. With 128 MB and caches of 100, 50 and 20 MB,
    // the first and third are kept (120 MB).
    if (held + bytes > CacheBudget) l->DropCache();
    else held += bytes;
  }
}

TCustomLayer* TLayerCollection::FindLayerAt(int x, int y) const {
  // Reverse order, so the topmost layer under the point wins.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    TCustomLayer* l = it->get();
    if (l->Visible() && l->MouseEvents && l->HitTest(x, y)) return l;
  }
  return nullptr;
}

TCustomLayer* TLayerCollection::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift,
                                          int x, int y) {
  // While a button is held, a further press goes to the captured layer even away from it.
  if (!captured_) captured_ = FindLayerAt(x, y);
  if (!captured_) return nullptr;
  held_ |= button;
  TCustomLayer* target = captured_;
  target->MouseDown(button, shift, x, y);
  return target;
}

TCustomLayer* TLayerCollection::MouseMove(Qt::KeyboardModifiers shift, int x, int y) {
  TCustomLayer* target = captured_ ? captured_ : FindLayerAt(x, y);
  if (target) target->MouseMove(shift, x, y);
  else SetScreenCursor(Qt::ArrowCursor);
  return target;
}

TCustomLayer* TLayerCollection::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift,
                                        int x, int y) {
  // The target is taken before the capture is released, so the final release still reaches the
  // captured layer.
  TCustomLayer* target = captured_ ? captured_ : FindLayerAt(x, y);
  held_ &= ~Qt::MouseButtons(button);
  if (!held_) captured_ = nullptr;
  if (target) target->MouseUp(button, shift, x, y);
  return target;
}

void TLayerCollection::SetScreenCursor(Qt::CursorShape c) {
  if (ScreenCursor == c) return;
  ScreenCursor = c;
  if (OnCursorChange) OnCursorChange(c);
}

}  // namespace vel
