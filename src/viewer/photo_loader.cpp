#include "viewer/photo_loader.h"

#include <tuple>

#include "album/placement.h"
#include "formats/picture_formats.h"
#include "formats/picture_transforms.h"

namespace vel {

bool TPhotoLoader::TKeyLess::operator()(const TKey& a, const TKey& b) const {
  return std::tuple(a.first, a.second.width(), a.second.height()) <
         std::tuple(b.first, b.second.width(), b.second.height());
}

TPhotoLoader::TPhotoLoader(QObject* parent) : QObject(parent) {
  // The shown picture and the one prefetched decode side by side.
  pool_.setMaxThreadCount(2);
}

TPhotoLoader::~TPhotoLoader() { pool_.waitForDone(); }

void TPhotoLoader::Decode(const QString& path, QSize box, TResult& result) {
  try {
    const std::optional<TPictureInfo> info = ReadPictureInfo(path);
    if (!info || info->Width <= 0 || info->Height <= 0) return;  // no reader: shown as missing
    result.FullWidth = info->Width;
    result.FullHeight = info->Height;
    // The picture is drawn at its fitted size; decode no more than that needs.
    const TRect fitted =
        FitRect(Rect(0, 0, info->Width, info->Height), Rect(0, 0, box.width(), box.height()));
    // Within the budget the pages are built in: a picture that would need more (a vector
    // picture whose canvas is claimed huge) is not shown here either.
    const int64_t cost = DecodePeakBytes(info->Format, QSize(info->Width, info->Height),
                                         QSize(fitted.Width(), fitted.Height()));
    if (cost > kDefaultDecodeBudget) {
      result.Error = QStringLiteral("The picture is not shown: reading it would need %1 MB, "
                                    "more than the memory budget of %2 MB.")
                         .arg((cost + (1 << 20) - 1) >> 20)
                         .arg(kDefaultDecodeBudget >> 20);
      return;
    }
    TBitmap32 picture;
    if (LoadPictureFileScaled(picture, path, std::max(1, fitted.Width()),
                              std::max(1, fitted.Height()), true)) {
      // Drawn as it is, stretched bilinearly into its rectangle.
      picture.StretchFilter = TStretchFilter::sfLinear;
      result.Picture = std::move(picture);
    }
  } catch (const std::bad_alloc&) {
    result.Picture = TBitmap32();
    result.Error = QStringLiteral("Out of memory");
  } catch (const std::exception& e) {
    result.Picture = TBitmap32();
    result.Error = QString::fromStdString(e.what());
  }
}

void TPhotoLoader::Request(const QString& path, QSize box) {
  if (path.isEmpty() || box.isEmpty()) return;
  std::shared_ptr<TEntry> entry;
  {
    std::lock_guard guard(lock_);
    auto& slot = entries_[TKey(path, box)];
    if (slot) return;
    slot = entry = std::make_shared<TEntry>();
  }
  pool_.start([this, entry, path, box] {
    {
      // Dropped while it waited for a thread (the window was resized, the view moved on).
      std::lock_guard guard(lock_);
      const auto it = entries_.find(TKey(path, box));
      if (it == entries_.end() || it->second != entry) return;
    }
    TResult result;
    Decode(path, box, result);
    // Ready is posted before the result counts as done, so whoever waited for it finds
    // the notice in the event queue.
    QMetaObject::invokeMethod(
        this, [this, path, box] { emit Ready(path, box); }, Qt::QueuedConnection);
    {
      std::lock_guard guard(lock_);
      entry->Result = std::move(result);
      entry->Done = true;
    }
    finished_.notify_all();
  });
}

const TPhotoLoader::TResult* TPhotoLoader::Find(const QString& path, QSize box) const {
  std::lock_guard guard(lock_);
  const auto it = entries_.find(TKey(path, box));
  if (it == entries_.end() || !it->second->Done) return nullptr;
  return &it->second->Result;
}

TPhotoLoader::TResult* TPhotoLoader::Find(const QString& path, QSize box) {
  return const_cast<TResult*>(std::as_const(*this).Find(path, box));
}

bool TPhotoLoader::Wait(const QString& path, QSize box) {
  std::unique_lock guard(lock_);
  const auto it = entries_.find(TKey(path, box));
  if (it == entries_.end()) return false;
  const std::shared_ptr<TEntry> entry = it->second;
  finished_.wait(guard, [&] { return entry->Done; });
  return true;
}

void TPhotoLoader::RequestRegion(const QString& path, QRect region) {
  if (path.isEmpty() || region.isEmpty()) return;
  std::shared_ptr<TRegion> entry;
  {
    std::lock_guard guard(lock_);
    if (region_ && region_->Path == path && region_->Asked.contains(region)) return;
    region_ = entry = std::make_shared<TRegion>();
    entry->Path = path;
    entry->Asked = region;
  }
  pool_.start([this, entry] {
    {
      std::lock_guard guard(lock_);
      if (region_ != entry) return;  // replaced while it waited for a thread
    }
    TBitmap32 picture;
    QRect got;
    try {
      // Only a JPEG reads a part without the whole; another picture over the budget is
      // left as the whole picture's decode showed it.
      const std::optional<TPictureInfo> info = ReadPictureInfo(entry->Path);
      const QSize full = info ? QSize(info->Width, info->Height) : QSize();
      if (!info || (info->Format != QLatin1String("JPEG") &&
                    DecodePeakBytes(info->Format, full, full) > kDefaultDecodeBudget)) {
        got = QRect();
      } else if (LoadPictureRegion(picture, entry->Path, entry->Asked, got)) {
        picture.SetAlpha(0xFF);
      } else {
        got = QRect();
      }
    } catch (const std::exception&) {
      got = QRect();  // the whole picture's decode tells the error
    }
    const QString path = entry->Path;
    QMetaObject::invokeMethod(
        this, [this, path] { emit RegionReady(path); }, Qt::QueuedConnection);
    {
      std::lock_guard guard(lock_);
      entry->Got = got;
      entry->Picture = std::move(picture);
      entry->Done = true;
    }
    finished_.notify_all();
  });
}

TPhotoLoader::TRegion* TPhotoLoader::FindRegion(const QString& path, QRect region) {
  std::lock_guard guard(lock_);
  if (!region_ || !region_->Done || region_->Path != path || region_->Got.isEmpty() ||
      !region_->Got.contains(region))
    return nullptr;
  return region_.get();
}

bool TPhotoLoader::WaitRegion(const QString& path) {
  std::unique_lock guard(lock_);
  if (!region_ || region_->Path != path) return false;
  const std::shared_ptr<TRegion> entry = region_;
  finished_.wait(guard, [&] { return entry->Done; });
  return true;
}

void TPhotoLoader::Keep(const std::vector<TKey>& keys) {
  std::lock_guard guard(lock_);
  if (region_) {
    bool kept = false;
    for (const TKey& k : keys) kept = kept || k.first == region_->Path;
    if (!kept) region_.reset();
  }
  for (auto it = entries_.begin(); it != entries_.end();) {
    bool kept = false;
    for (const TKey& k : keys)
      if (!TKeyLess()(k, it->first) && !TKeyLess()(it->first, k)) kept = true;
    it = kept ? std::next(it) : entries_.erase(it);
  }
}

}  // namespace vel
