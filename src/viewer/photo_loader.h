#pragma once
// TPhotoLoader: decodes the photo view's pictures on worker threads, each for the box it is
// shown in (a JPEG at the smallest DCT scale that still fills its fitted rectangle), so a
// camera photo of many megapixels appears at once and never costs its full size in memory.
// Results come back on the owner's thread through Ready; a few are kept (the shown picture
// and the ones next to it) and the rest dropped.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include "gfx/bitmap32.h"

namespace vel {

class TPhotoLoader : public QObject {
  Q_OBJECT

 public:
  // A decoded picture: its pixels (at least the fitted size, at most the full size) and its
  // full upright size from the header. Picture is empty when the file could not be read
  // (no reader, damaged, too large); Error then says why when there was an error.
  struct TResult {
    TBitmap32 Picture;
    int FullWidth = 0;
    int FullHeight = 0;
    QString Error;
  };
  using TKey = std::pair<QString, QSize>;

  explicit TPhotoLoader(QObject* parent = nullptr);
  // Waits for the decodes still running; their results are dropped.
  ~TPhotoLoader() override;

  // Starts decoding path for the box unless it is decoded or being decoded already.
  void Request(const QString& path, QSize box);
  // The finished result, or null while it is not there (not asked for, or still decoding).
  const TResult* Find(const QString& path, QSize box) const;
  // The same, for setting how it is drawn (its StretchFilter); owner's thread only.
  TResult* Find(const QString& path, QSize box);
  // Blocks until the decode of path for the box has finished; false when it was never asked
  // for.
  bool Wait(const QString& path, QSize box);
  // A part of a picture at its own size, decoded before the whole picture so that a view
  // zoomed to its own pixels is sharp at once (LoadPictureRegion; JPEG only).
  struct TRegion {
    QString Path;
    QRect Asked;
    QRect Got;          // what was decoded; empty when the file cannot be cut
    TBitmap32 Picture;  // Got.size() pixels
    bool Done = false;
  };
  // Starts decoding region of path unless the region asked for last covers it; a new one
  // replaces the one before.
  void RequestRegion(const QString& path, QRect region);
  // The finished region of path that covers region, or null (owner's thread only).
  TRegion* FindRegion(const QString& path, QRect region);
  // Blocks until the region asked for last for path has finished; false when there is none.
  bool WaitRegion(const QString& path);
  // Drops every result and request but those listed (running decodes finish unseen).
  void Keep(const std::vector<TKey>& keys);
  void Clear() { Keep({}); }

 signals:
  // A decode has finished (on the owner's thread).
  void Ready(const QString& path, QSize box);
  void RegionReady(const QString& path);

 private:
  struct TKeyLess {
    bool operator()(const TKey& a, const TKey& b) const;
  };
  struct TEntry {
    bool Done = false;
    TResult Result;
  };
  static void Decode(const QString& path, QSize box, TResult& result);

  QThreadPool pool_;
  mutable std::mutex lock_;
  std::condition_variable finished_;
  std::map<TKey, std::shared_ptr<TEntry>, TKeyLess> entries_;
  std::shared_ptr<TRegion> region_;
};

}  // namespace vel
