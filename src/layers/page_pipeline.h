#pragma once
// TPageBuilder: builds the 500 x 600 pictures of an album's pages with the pictures decoded
// on a pool of threads, each at the size its layer draws it, and hands the pages to the
// caller in the order asked for, on the caller's thread. The caller pumps TakeNext (with a
// short timeout, so a window stays alive) until it returns false with Done() true.
//
// Only the picture decoding runs on the pool; the pages are composed (backgrounds, picture
// and text layers) on the caller's thread inside TakeNext, so text drawing never leaves it
// and nothing the caller gets depends on which decode finished first.
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

#include "album/album_stream.h"
#include "layers/page_renderer.h"

namespace vel {

struct TRenderedPage {
  int PageIndex = -1;  // 0-based album page (items with Page == PageIndex + 1)
  TBitmap32 Picture;   // 500 x 600, or the size set with SetPageSize
  std::vector<TPictureRecord> Records;  // as RenderPage gives them
  // Pictures of this page shown as missing or decoded below their drawing size, and a
  // placement string that could not be applied, one line each, fit to show a person.
  QStringList Warnings;
  // The page could not be built at all (a malformed placement string); Picture then holds
  // the page background only and Error says why.
  QString Error;
  // Nothing stands on the page: its picture is the page background alone, the same for
  // every such page of its side.
  bool Blank = false;
};

class TPageBuilder {
 public:
  // The default budget of decoded picture bytes in flight.
  static constexpr int64_t kDefaultMemoryBudget = int64_t(384) << 20;

  // album (its items and pictures) and the pictures the backgrounds point to must stay
  // alive and unchanged until the builder is destroyed.
  TPageBuilder(const TAlbumStream& album, const TPageBackground& left,
               const TPageBackground& right);
  // Cancels what is still running and waits for the pool's threads.
  ~TPageBuilder();
  TPageBuilder(const TPageBuilder&) = delete;
  TPageBuilder& operator=(const TPageBuilder&) = delete;

  // Threads decoding at once; default QThread::idealThreadCount(). Set before Start.
  void SetThreadCount(int count);
  // Bytes of decoded pictures (4 bytes a pixel) held at once by decodes in flight and
  // pages waiting to be taken; at least one picture is always let through. A picture
  // that alone would need more than the budget is decoded at a reduced scale that fits it,
  // and when even that is impossible it shows as missing with a warning. Set before Start.
  void SetMemoryBudget(int64_t bytes);
  int64_t MemoryBudget() const;
  // Pages are built at this size instead of 500 x 600 (RenderPageAtSize: pictures decoded
  // for it, no records). Set before Start.
  void SetPageSize(QSize size);
  // Pages drawn at another resolution (pictures decoded at that scale). Set before Start;
  // BeforePaint runs on the caller's thread inside TakeNext.
  void SetRenderOptions(const TPageRenderOptions& options);

  // Starts building pages (0-based album page indices) in the order given; an empty list
  // means every page in album order. Indices outside the album are skipped. One build per
  // builder: a second Start does nothing.
  void Start(const std::vector<int>& pages = {});
  // Waits up to timeoutMs (0: do not wait, negative: without limit) for the next page in
  // the order given to Start, composes it and returns true with it. False on timeout or
  // when every page was delivered (then Done() is true).
  bool TakeNext(TRenderedPage& page, int timeoutMs);
  bool Done() const;
  // Pages delivered so far and the number asked for, for progress.
  int Delivered() const;
  int Total() const;
  // Stops decoding what has not started; TakeNext then returns false.
  void Cancel();
  // Every warning of the pages delivered so far.
  QStringList Warnings() const;

 private:
  struct TState;
  std::shared_ptr<TState> state_;
};

}  // namespace vel
