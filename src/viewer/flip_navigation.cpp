// Jumps of the book that are not turns: to a spread chosen by number or from the page
// overview, and back to the spread of the photo the photo view showed.
#include <algorithm>

#include "viewer/flip_album.h"

namespace vel {

void TFlipAlbum::GoToSpread(int spread) {
  if (pages_.empty() || dragging_) return;
  spread = std::clamp(spread, 0, spreads_);
  if (onePage_) {
    // The spread's first page: the left one, or the cover.
    ShowPage(spread == 0 ? 0 : 2 * spread - 1);
    return;
  }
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
    const int page = records_[size_t(photoIndex_)].Page;
    const int spread = std::clamp(SpreadOfPage(page), 0, spreads_);
    if (onePage_ && page != page_) {
      SetPage(page);
      RedrawSpread();
      drawn = !updating_;
    } else if (!onePage_ && spread != cur_) {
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
