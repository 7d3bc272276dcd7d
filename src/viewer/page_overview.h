#pragma once
// TPageOverview: a grid of the book's pages as thumbnails, one tile per page. Tiles start as
// placeholders; the owner hands each page's picture as it is built and a thread of the
// overview's own shrinks it, so a long album fills its grid without holding up the window.
// The tiles of the spread on show are marked; a click (or Enter) chooses a tile.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <QIcon>
#include <QImage>
#include <QListWidget>

#include "gfx/bitmap32.h"

namespace vel {

class TPageOverview : public QListWidget {
  Q_OBJECT

 public:
  // The box a thumbnail is fitted into, in logical pixels.
  static constexpr int kThumbWidth = 100;
  static constexpr int kThumbHeight = 120;
  // Pages waiting for the shrinking thread at most.
  static constexpr size_t kMaxQueued = 16;

  explicit TPageOverview(QWidget* parent = nullptr);
  ~TPageOverview() override;

  // Starts anew with one placeholder tile per caption; pages queued before are dropped.
  void Reset(const QStringList& captions);
  int TileCount() const { return count(); }
  // Queues tile's page picture to be shrunk into its thumbnail (the overview keeps a copy
  // until then). A tile outside the grid or an empty picture is ignored.
  void SetPicture(int tile, const TBitmap32& page);
  // The same for a page picture that other tiles share (the book's blank pages): it is
  // shrunk once, and every tile showing it shares that one thumbnail.
  void SetSharedPicture(int tile, const TBitmap32& page);
  // The tile shows its page's thumbnail (not its placeholder).
  bool HasThumbnail(int tile) const;
  int ThumbnailCount() const { return FThumbnails; }
  // Marks the tiles of the spread on show (and scrolls the first into view).
  void SetCurrent(const std::vector<int>& tiles);
  const std::vector<int>& Current() const { return FCurrent; }
  // Blocks until every queued page has its thumbnail on its tile (tests, benchmarks).
  void WaitForThumbnails();
  // The tile's rectangle in the viewport's coordinates (for clicks in tests).
  QRect TileRect(int tile) const;

 signals:
  void TileChosen(int tile);
  // Esc: the owner hides the overview.
  void CloseRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct TJob {
    int Generation = 0;
    int Tile = -1;
    TBitmap32 Page;
  };
  struct TDone {
    int Generation = 0;
    int Tile = -1;
    QImage Thumbnail;
  };
  static QImage Thumbnail(const TBitmap32& page, QSize box);
  void Work();
  // Puts the finished thumbnails on their tiles (the window's thread).
  void TakeThumbnails();
  QSize ThumbPixels() const;
  void MarkThumbnail(int tile);

  QIcon FPlaceholder;
  std::vector<int> FCurrent;
  std::vector<bool> FHasThumbnail;
  int FThumbnails = 0;
  int FGeneration = 0;
  // Shared page pictures (by their pixels): the tiles waiting for the thumbnail of the
  // first of them, and the thumbnails made.
  std::map<const void*, std::vector<int>> FSharedTiles;
  std::map<int, const void*> FSharedLeader;
  std::map<const void*, QIcon> FSharedIcons;

  // Shared with the worker thread.
  std::mutex FMutex;
  std::condition_variable FWake, FIdle;
  std::deque<TJob> FJobs;
  std::vector<TDone> FDone;
  QSize FThumbSize;
  bool FBusy = false;      // the worker is shrinking a page
  bool FPosted = false;    // a TakeThumbnails is on its way to the window's thread
  bool FQuit = false;
  std::thread FWorker;
};

}  // namespace vel
