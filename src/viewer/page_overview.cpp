/*
 * Shows the book's pages as a grid of icon tiles whose thumbnails are shrunk on a worker thread.
 * SetPicture queues page copies in FJobs under FMutex; Work shrinks one at a time outside the
 * lock, gathers results in FDone and posts one TakeThumbnails call to the window's thread, which
 * sets the icons. Reset raises FGeneration so results still in flight for the previous tiles are
 * dropped. Pictures sharing the same pixels are shrunk once, by their first tile, and the icon is
 * handed to the other tiles when it arrives.
 */
#include "viewer/page_overview.h"

#include <algorithm>

#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

#include "formats/picture_transforms.h"

namespace vel {

namespace {

// A plain page-coloured tile with a thin frame: what a page looks like until its thumbnail
// is there (and stays, when its page could not be built).
QIcon PlaceholderIcon(QSize size) {
  QPixmap pixmap(size);
  pixmap.fill(QColor(0xF0, 0xF0, 0xF0));
  QPainter painter(&pixmap);
  painter.setPen(QColor(0xB0, 0xB0, 0xB0));
  painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
  return QIcon(pixmap);
}

}  // namespace

TPageOverview::TPageOverview(QWidget* parent) : QListWidget(parent) {
  setViewMode(QListView::IconMode);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setWrapping(true);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(QSize(kThumbWidth, kThumbHeight));
  // Each grid cell is 24 x 32 pixels larger than the icon, leaving room for the caption under it.
  setGridSize(QSize(kThumbWidth + 24, kThumbHeight + 32));
  setSpacing(4);
  FPlaceholder = PlaceholderIcon(QSize(kThumbWidth, kThumbHeight));
  // Device pixels: at a ratio of 2 the worker fits pages into 200 x 240; ratios below 1 count as
  // 1.
  FThumbSize = ThumbPixels();
  connect(this, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { emit TileChosen(row(item)); });
  // Started last, once every member the worker reads is set up.
  FWorker = std::thread([this] { Work(); });
}

TPageOverview::~TPageOverview() {
  {
    std::lock_guard lock(FMutex);
    FQuit = true;
    // Queued jobs are dropped, so the worker quits at once instead of shrinking them; the join
    // keeps it from outliving the members it uses.
    FJobs.clear();
  }
  FWake.notify_all();
  FWorker.join();
}

QSize TPageOverview::ThumbPixels() const {
  const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
  return QSize(int(kThumbWidth * ratio), int(kThumbHeight * ratio));
}

void TPageOverview::Reset(const QStringList& captions) {
  {
    std::lock_guard lock(FMutex);
    // Results still in flight carry the old generation and are skipped, both in Work and in
    // TakeThumbnails.
    ++FGeneration;
    FJobs.clear();
    FDone.clear();
    FThumbSize = ThumbPixels();
  }
  clear();
  FSharedTiles.clear();
  FSharedLeader.clear();
  FSharedIcons.clear();
  FCurrent.clear();
  FHasThumbnail.assign(size_t(captions.size()), false);
  FThumbnails = 0;
  for (const QString& caption : captions) {
    auto* item = new QListWidgetItem(FPlaceholder, caption);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    addItem(item);
  }
}

void TPageOverview::SetPicture(int tile, const TBitmap32& page) {
  if (tile < 0 || tile >= count() || page.Empty()) return;
  {
    std::lock_guard lock(FMutex);
    // Pages wait as copies; should the pages come faster than they are shrunk, the caller
    // waits rather than the copies piling up.
    if (FJobs.size() < kMaxQueued) {
      FJobs.push_back(TJob{FGeneration, tile, page});
      FWake.notify_one();
      return;
    }
  }
  // After this wait the queue is empty, so the retry below queues the page.
  WaitForThumbnails();
  SetPicture(tile, page);
}

void TPageOverview::SetSharedPicture(int tile, const TBitmap32& page) {
  if (tile < 0 || tile >= count() || page.Empty()) return;
  // The pixel address is the key: copies sharing one set of pixels count as one picture.
  const void* key = page.Bits();
  const auto icon = FSharedIcons.find(key);
  if (icon != FSharedIcons.end()) {
    item(tile)->setIcon(icon->second);
    MarkThumbnail(tile);
    return;
  }
  std::vector<int>& tiles = FSharedTiles[key];
  tiles.push_back(tile);
  // Later tiles are only recorded; TakeThumbnails gives them the leader's icon.
  if (tiles.size() > 1) return;  // the first tile's thumbnail is on its way
  FSharedLeader[tile] = key;
  SetPicture(tile, page);
}

void TPageOverview::MarkThumbnail(int tile) {
  if (!FHasThumbnail[size_t(tile)]) {
    FHasThumbnail[size_t(tile)] = true;
    ++FThumbnails;
  }
}

bool TPageOverview::HasThumbnail(int tile) const {
  return tile >= 0 && tile < int(FHasThumbnail.size()) && FHasThumbnail[size_t(tile)];
}

QImage TPageOverview::Thumbnail(const TBitmap32& page, QSize box) {
  // Fitted into the box with the page's own aspect.
  const int w = page.Width(), h = page.Height();
  // Never enlarges: a 1000 x 600 page in a 100 x 120 box gives scale min(1, 0.1, 0.2) = 0.1, so
  // 100 x 60.
  const double scale = std::min({1.0, double(box.width()) / w, double(box.height()) / h});
  TBitmap32 small =
      ShrinkPicture(page, std::max(1, int(w * scale)), std::max(1, int(h * scale)));
  small.SetAlpha(0xFF);
  return small.ToQImage();
}

void TPageOverview::Work() {
  std::unique_lock lock(FMutex);
  for (;;) {
    FWake.wait(lock, [this] { return FQuit || !FJobs.empty(); });
    if (FQuit) return;
    TJob job = std::move(FJobs.front());
    FJobs.pop_front();
    // Read under the lock because Reset may change the size for a new device pixel ratio.
    const QSize box = FThumbSize;
    FBusy = true;
    lock.unlock();

    QImage image = Thumbnail(job.Page, box);
    // Frees the page copy before the lock is taken again.
    job.Page = TBitmap32();

    lock.lock();
    FBusy = false;
    if (job.Generation == FGeneration) FDone.push_back(TDone{job.Generation, job.Tile, image});
    if (FJobs.empty()) FIdle.notify_all();
    // FPosted keeps at most one TakeThumbnails queued; it clears the flag when it takes FDone.
    if (!FDone.empty() && !FPosted) {
      FPosted = true;
      QMetaObject::invokeMethod(this, [this] { TakeThumbnails(); }, Qt::QueuedConnection);
    }
  }
}

void TPageOverview::TakeThumbnails() {
  std::vector<TDone> done;
  int generation;
  {
    std::lock_guard lock(FMutex);
    done.swap(FDone);
    FPosted = false;
    generation = FGeneration;
  }
  const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
  for (TDone& d : done) {
    // Results for an earlier generation, or for tiles beyond the grid, are dropped.
    if (d.Generation != generation || d.Tile >= count()) continue;
    QPixmap pixmap = QPixmap::fromImage(d.Thumbnail);
    // With the ratio set, a 200 x 240 image draws in 100 x 120 logical pixels.
    pixmap.setDevicePixelRatio(ratio);
    const QIcon icon(pixmap);
    item(d.Tile)->setIcon(icon);
    MarkThumbnail(d.Tile);
    const auto leader = FSharedLeader.find(d.Tile);
    if (leader != FSharedLeader.end()) {
      const void* key = leader->second;
      FSharedLeader.erase(leader);
      // Kept so that tiles sharing this picture later get the icon at once in SetSharedPicture.
      FSharedIcons[key] = icon;
      for (const int t : FSharedTiles[key]) {
        if (t >= count()) continue;
        item(t)->setIcon(icon);
        MarkThumbnail(t);
      }
      FSharedTiles.erase(key);
    }
  }
}

void TPageOverview::WaitForThumbnails() {
  {
    std::unique_lock lock(FMutex);
    FIdle.wait(lock, [this] { return FJobs.empty() && !FBusy; });
  }
  // Takes the results directly rather than waiting for the posted call, which then finds FDone
  // empty.
  TakeThumbnails();
}

void TPageOverview::SetCurrent(const std::vector<int>& tiles) {
  // Unchanged, the grid stays where the user scrolled it.
  if (tiles == FCurrent) return;
  const QBrush marked = palette().brush(QPalette::Highlight);
  for (int t : FCurrent)
    if (t >= 0 && t < count()) item(t)->setBackground(QBrush());
  FCurrent.clear();
  for (int t : tiles) {
    if (t < 0 || t >= count()) continue;
    item(t)->setBackground(marked);
    FCurrent.push_back(t);
  }
  if (!FCurrent.empty()) {
    // Moves the current row without selecting it, so Enter chooses the spread's first tile.
    setCurrentRow(FCurrent.front(), QItemSelectionModel::NoUpdate);
    scrollToItem(item(FCurrent.front()));
  }
}

QRect TPageOverview::TileRect(int tile) const {
  if (tile < 0 || tile >= count()) return QRect();
  return visualItemRect(item(tile));
}

void TPageOverview::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (currentRow() >= 0) emit TileChosen(currentRow());
      return;
    case Qt::Key_Escape:
      emit CloseRequested();
      return;
    default:
      QListWidget::keyPressEvent(event);
  }
}

}  // namespace vel
