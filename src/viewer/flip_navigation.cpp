// Jumps of the book that are not turns: to a spread chosen by number or from the page
// overview, and back to the spread of the photo the photo view showed.
#include <algorithm>

#include "viewer/flip_album.h"

namespace vel {

void TFlipAlbum::GoToSpread(int spread) {
  if (pages_.empty() || dragging_) return;
  spread = std::clamp(spread, 0, spreads_);
  const bool leavePhoto = photoView_;
  photoView_ = false;
  if (spread == cur_ && !leavePhoto) return;
  cur_ = spread;
  RedrawSpread();
  Changed();
}

bool TFlipAlbum::FollowPhoto() {
  bool drawn = false;
  if (photoIndex_ >= 0 && photoIndex_ < int(records_.size())) {
    const int spread =
        std::clamp(SpreadOfPage(records_[size_t(photoIndex_)].Page), 0, spreads_);
    if (spread != cur_) {
      cur_ = spread;
      RedrawSpread();
      drawn = !updating_;
    }
  }
  // Every way out of the photo view tells the owner, so what it shows follows.
  emit ViewChanged();
  return drawn;
}

}  // namespace vel
