#include "viewer/page_sharpener.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include "layers/page_pipeline.h"
#include "viewer/flip_album.h"

namespace vel {

namespace {
// Album page i is page i + 2 of the book (front cover and its inside come first).
constexpr int kFirstAlbumPage = 2;
}  // namespace

TPageSharpener::TPageSharpener(TFlipAlbum* book, QObject* parent)
    : QObject(parent), book_(book), timer_(new QTimer(this)) {
  timer_->setInterval(15);
  connect(timer_, &QTimer::timeout, this, [this] { Step(0); });
  book_->SetPageDetailRequest(
      [this](const std::vector<std::pair<int, QSize>>& pages) { Want(pages); });
}

TPageSharpener::~TPageSharpener() {
  if (book_) book_->SetPageDetailRequest({});
  builder_.reset();  // before the album it reads
}

void TPageSharpener::SetAlbum(std::unique_ptr<TAlbumStream> album, const TPageBackground& left,
                              const TPageBackground& right) {
  // Pages asked for while the album was being built are still wanted.
  auto wanted = std::move(wanted_);
  Clear();
  wanted_ = std::move(wanted);
  album_ = std::move(album);
  left_ = left;
  right_ = right;
  StartNext();
}

void TPageSharpener::Clear() {
  timer_->stop();
  builder_.reset();
  running_.clear();
  wanted_.clear();
  album_.reset();
}

void TPageSharpener::Want(const std::vector<std::pair<int, QSize>>& pages) {
  std::vector<std::pair<int, QSize>> wanted;
  for (const auto& w : pages) {
    const int albumPage = w.first - kFirstAlbumPage;
    if (albumPage >= 0 && (!album_ || albumPage < album_->PageCount) && !w.second.isEmpty())
      wanted.push_back(w);
  }
  // A build under way for pages still wanted at the same size goes on.
  const bool keep = builder_ && std::all_of(running_.begin(), running_.end(), [&](const auto& r) {
                      return std::find(wanted.begin(), wanted.end(), r) != wanted.end();
                    });
  if (keep) {
    std::erase_if(wanted, [&](const auto& w) {
      return std::find(running_.begin(), running_.end(), w) != running_.end();
    });
    wanted_ = wanted;
    return;
  }
  timer_->stop();
  builder_.reset();
  running_.clear();
  wanted_ = wanted;
  StartNext();
}

void TPageSharpener::StartNext() {
  if (builder_ || !album_ || wanted_.empty()) return;
  // One build per size: the first page's size and every page wanted at it.
  const QSize size = wanted_.front().second;
  std::vector<int> pages;
  for (auto it = wanted_.begin(); it != wanted_.end();) {
    if (it->second == size && it->first - kFirstAlbumPage < album_->PageCount) {
      running_.push_back(*it);
      pages.push_back(it->first - kFirstAlbumPage);
      it = wanted_.erase(it);
    } else {
      ++it;
    }
  }
  if (pages.empty()) {
    wanted_.clear();
    return;
  }
  builder_ = std::make_unique<TPageBuilder>(*album_, left_, right_);
  builder_->SetMemoryBudget(budget_);
  builder_->SetPageSize(size);
  // Few pages at a time: leave a core to the window.
  builder_->SetThreadCount(std::max(1, QThread::idealThreadCount() - 1));
  builder_->Start(pages);
  timer_->start();
}

void TPageSharpener::Step(int timeoutMs) {
  if (!builder_) return;
  QElapsedTimer clock;
  clock.start();
  TRenderedPage page;
  while (builder_->TakeNext(page, timeoutMs)) {
    const int bookPage = page.PageIndex + kFirstAlbumPage;
    std::erase_if(running_, [bookPage](const auto& r) { return r.first == bookPage; });
    // A page whose layout failed keeps its 500 x 600 picture, which tells the same.
    if (page.Error.isEmpty() && book_) book_->SetPageDetail(bookPage, std::move(page.Picture));
    page = TRenderedPage();
    if (timeoutMs == 0 && clock.elapsed() >= 30) return;  // the window's turn
  }
  if (builder_->Done()) {
    timer_->stop();
    builder_.reset();
    running_.clear();
    StartNext();
  }
}

bool TPageSharpener::Busy() const { return builder_ || (album_ && !wanted_.empty()); }

void TPageSharpener::Finish() {
  while (builder_) Step(-1);
}

}  // namespace vel
