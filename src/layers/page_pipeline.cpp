#include "layers/page_pipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <QThread>

#include "formats/picture_transforms.h"

namespace vel {

namespace {

constexpr int64_t kBytesPerPixel = 4;

// Bytes a JPEG decode through DCT scaling holds for a result of at least need.
int64_t JpegDecodeBytes(QSize full, QSize need) {
  const QSize size = ScaledPictureSize(full, need);
  for (int n = 1; n <= 8; ++n) {
    const int64_t w = (int64_t(full.width()) * n + 7) / 8, h = (int64_t(full.height()) * n + 7) / 8;
    if (w >= size.width() && h >= size.height()) return w * h * kBytesPerPixel;
  }
  return int64_t(full.width()) * full.height() * kBytesPerPixel;
}

// What decoding item for drawing at need holds at its peak, in bytes.
int64_t DecodeBytes(const TAlbumItem& item, QSize need) {
  const QSize full(item.FullWidth(), item.FullHeight());
  if (full.isEmpty()) return 0;
  const QSize size = ScaledPictureSize(full, need);
  const int64_t result = int64_t(size.width()) * size.height() * kBytesPerPixel;
  if (item.Picture) return result;  // the full picture is held already
  if (item.PictureFormat == QLatin1String("JPEG")) return JpegDecodeBytes(full, need);
  // Other readers may hold the full picture while they shrink it.
  return int64_t(full.width()) * full.height() * kBytesPerPixel + result;
}

QString Megabytes(int64_t bytes) { return QString::number((bytes + (1 << 20) - 1) >> 20); }

}  // namespace

struct TPageBuilder::TState {
  struct TTask {
    const TAlbumItem* item = nullptr;
    QSize need;
    int64_t cost = 0;
    size_t page = 0;  // index into pages
  };
  struct TPage {
    int index = -1;
    int remaining = 0;
    std::map<const TAlbumItem*, TBitmap32> pictures;
    QStringList warnings;
    QString error;  // a placement that could not be read
    int64_t bytes = 0;
    bool blank = true;  // no item stands on it
  };

  const TAlbumStream& album;
  TPageBackground left, right;
  // The backgrounds placed over a whole page of the size built, once for every page of
  // their side (by the caller's thread, with the first page of that side it takes).
  TBitmap32 placedLeft, placedRight;
  bool leftPlaced = false, rightPlaced = false;
  bool sameSides = false;  // one background for both sides: placed once for both
  int threads = std::max(1, QThread::idealThreadCount());
  int64_t budget = kDefaultMemoryBudget;
  TPageRenderOptions options;

  std::mutex mutex;
  std::condition_variable workReady;  // a task can start, or the end
  std::condition_variable pageReady;  // a picture was decoded
  std::deque<TTask> tasks;
  std::vector<TPage> pages;
  size_t head = 0;          // the next page to deliver
  int64_t inFlight = 0;     // bytes of decodes running and pictures waiting for their page
  bool cancelled = false;
  std::vector<std::thread> workers;
  QStringList warnings;

  TState(const TAlbumStream& a, const TPageBackground& l, const TPageBackground& r)
      : album(a), left(l), right(r) {}

  // A task may start when its bytes fit the budget, or when it belongs to the page the
  // caller waits for (that page must always be finished).
  bool CanStart(const TTask& t) const {
    return inFlight + t.cost <= budget || t.page == head;
  }

  void Work() {
    std::unique_lock lock(mutex);
    for (;;) {
      workReady.wait(lock, [&] { return cancelled || tasks.empty() || CanStart(tasks.front()); });
      if (cancelled || tasks.empty()) return;
      TTask task = tasks.front();
      tasks.pop_front();
      inFlight += task.cost;
      lock.unlock();
      TBitmap32 picture;
      QString failure;
      try {
        if (!task.item->LoadPicture(picture, task.need.width(), task.need.height()))
          picture.SetSize(0, 0);
      } catch (const std::exception& e) {
        picture.SetSize(0, 0);
        failure = QString::fromUtf8(e.what());
      }
      lock.lock();
      TPage& page = pages[task.page];
      // The estimate stays booked until the page is delivered.
      page.bytes += task.cost;
      if (!failure.isEmpty()) page.warnings << failure;
      page.pictures[task.item] = std::move(picture);
      --page.remaining;
      pageReady.notify_all();
    }
  }
};

TPageBuilder::TPageBuilder(const TAlbumStream& album, const TPageBackground& left,
                           const TPageBackground& right)
    : state_(std::make_shared<TState>(album, left, right)) {}

TPageBuilder::~TPageBuilder() {
  Cancel();
  for (std::thread& t : state_->workers)
    if (t.joinable()) t.join();
}

void TPageBuilder::SetThreadCount(int count) { state_->threads = std::max(1, count); }
void TPageBuilder::SetMemoryBudget(int64_t bytes) {
  state_->budget = std::max<int64_t>(bytes, int64_t(16) << 20);
}
int64_t TPageBuilder::MemoryBudget() const { return state_->budget; }
void TPageBuilder::SetPageSize(QSize size) { state_->options = OptionsForSize(size); }
void TPageBuilder::SetRenderOptions(const TPageRenderOptions& options) {
  state_->options = options;
}

namespace {

// Places a background picture over a page of `size` once, so that each page copies it
// instead of stretching or tiling it again.
void PlaceOnce(TPageBackground& background, TBitmap32& placed, QSize size) {
  if (!background.Picture || background.Picture->Empty() || size.isEmpty()) return;
  placed.SetSize(size.width(), size.height());
  PlacePictureAtScale(placed, *background.Picture, background.Align, background.Color,
                      size.width() / double(kPageWidth));
  placed.DrawMode = TDrawMode::dmOpaque;
  placed.StretchFilter = TStretchFilter::sfLinear;
  background.Picture = &placed;
  background.Align = TPictureAlign::Stretch;
}

}  // namespace

void TPageBuilder::Start(const std::vector<int>& wanted) {
  TState& s = *state_;
  if (!s.pages.empty() || !s.workers.empty()) return;  // one build per builder
  s.sameSides = s.left.Picture == s.right.Picture && s.left.Align == s.right.Align &&
                s.left.Color == s.right.Color;
  std::vector<int> order = wanted;
  if (order.empty())
    for (int i = 0; i < s.album.PageCount; ++i) order.push_back(i);
  // Items by page, each page walked as the renderer walks it.
  std::map<int, std::vector<const TAlbumItem*>> byPage;
  std::set<int> used;
  for (const auto& item : s.album.Items) {
    used.insert(item->Page - 1);
    if (item->Kind == TItemKind::ikImage) byPage[item->Page - 1].push_back(item.get());
  }
  for (const int index : order) {
    if (index < 0 || index >= s.album.PageCount) continue;
    TState::TPage page;
    page.index = index;
    page.blank = !used.count(index);
    const size_t pageSlot = s.pages.size();
    // The pictures of one page are all held at once while it is composed: together they
    // stay within the budget, the later ones read smaller or left out when they would not.
    int64_t pageCost = 0;
    for (const TAlbumItem* item : byPage[index]) {
      if (!item->HasPicture()) continue;
      QSize need;
      try {
        need = ScaledNeed(PictureDrawSize(*item), s.options.Scale);
      } catch (const std::exception&) {
        continue;  // the page's composition tells the error
      }
      int64_t cost = DecodeBytes(*item, need);
      const int64_t room = std::max<int64_t>(s.budget - pageCost, 0);
      if (cost > room) {
        // Too large for the budget at its drawing size: a JPEG is read smaller, anything
        // else is shown as missing.
        bool fits = false;
        if (!item->Picture && item->PictureFormat == QLatin1String("JPEG")) {
          QSize reduced = need;
          while (!fits && reduced.width() > 1 && reduced.height() > 1) {
            reduced = QSize(std::max(1, reduced.width() / 2), std::max(1, reduced.height() / 2));
            cost = DecodeBytes(*item, reduced);
            fits = cost <= room;
          }
          if (fits) {
            need = reduced;
            page.warnings << QStringLiteral("The picture \"%1\" is shown at a reduced size: at "
                                            "its full drawing size it would need more than "
                                            "the memory budget of %2 MB.")
                                 .arg(item->FileName, Megabytes(s.budget));
          }
        }
        if (!fits) {
          page.warnings << QStringLiteral("The picture \"%1\" is not shown: reading it would "
                                          "need %2 MB, more than the memory budget of %3 MB.")
                               .arg(item->FileName, Megabytes(DecodeBytes(*item, need)),
                                    Megabytes(s.budget));
          page.pictures[item] = TBitmap32();
          continue;
        }
      }
      pageCost += cost;
      s.tasks.push_back(TState::TTask{item, need, cost, pageSlot});
      ++page.remaining;
    }
    s.pages.push_back(std::move(page));
  }
  const int n = std::min<int>(s.threads, int(std::max<size_t>(s.tasks.size(), 1)));
  for (int i = 0; i < n; ++i) s.workers.emplace_back([st = state_] { st->Work(); });
}

bool TPageBuilder::TakeNext(TRenderedPage& result, int timeoutMs) {
  TState& s = *state_;
  std::unique_lock lock(s.mutex);
  if (s.cancelled || s.head >= s.pages.size()) return false;
  auto ready = [&] { return s.cancelled || s.pages[s.head].remaining == 0; };
  if (timeoutMs < 0)
    s.pageReady.wait(lock, ready);
  else if (!s.pageReady.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
    return false;
  if (s.cancelled) return false;
  TState::TPage page = std::move(s.pages[s.head]);
  ++s.head;
  lock.unlock();

  // The first album page is a right-hand page.
  const bool rightSide = page.index % 2 == 0;
  if (!(rightSide ? s.rightPlaced : s.leftPlaced)) {
    const QSize size = s.options.Size.isEmpty() ? PageSizeAt(s.options.Scale) : s.options.Size;
    TPageBackground& side = rightSide ? s.right : s.left;
    PlaceOnce(side, rightSide ? s.placedRight : s.placedLeft, size);
    (rightSide ? s.rightPlaced : s.leftPlaced) = true;
    if (s.sameSides) {
      s.left = s.right = side;
      s.leftPlaced = s.rightPlaced = true;
    }
  }
  result = TRenderedPage();
  result.PageIndex = page.index;
  result.Blank = page.blank;
  result.Warnings = page.warnings;
  const auto lookup = [&page](const TAlbumItem& item) -> TBitmap32* {
    const auto it = page.pictures.find(&item);
    return it == page.pictures.end() ? nullptr : &it->second;
  };
  try {
    result.Picture = RenderPage(s.album, page.index, s.left, s.right, &result.Records, lookup,
                                &result.Warnings, s.options);
  } catch (const std::exception& e) {
    result.Error = QString::fromUtf8(e.what());
    result.Records.clear();
    // The page background alone, so the book keeps its pages.
    TPageRenderOptions plain;
    plain.Scale = s.options.Scale;
    plain.Size = s.options.Size;
    result.Picture =
        RenderPage(std::vector<const TAlbumItem*>{}, page.index, s.left, s.right, nullptr, plain);
  }
  page.pictures.clear();

  lock.lock();
  s.inFlight -= page.bytes;
  s.warnings << result.Warnings;
  if (!result.Error.isEmpty()) s.warnings << result.Error;
  lock.unlock();
  s.workReady.notify_all();
  return true;
}

bool TPageBuilder::Done() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled || state_->head >= state_->pages.size();
}

int TPageBuilder::Delivered() const {
  std::lock_guard lock(state_->mutex);
  return int(state_->head);
}

int TPageBuilder::Total() const {
  std::lock_guard lock(state_->mutex);
  return int(state_->pages.size());
}

void TPageBuilder::Cancel() {
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    state_->tasks.clear();
  }
  state_->workReady.notify_all();
  state_->pageReady.notify_all();
}

QStringList TPageBuilder::Warnings() const {
  std::lock_guard lock(state_->mutex);
  return state_->warnings;
}

}  // namespace vel
