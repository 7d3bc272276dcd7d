/*
 * Decodes the listed picture files on worker threads: each worker claims the next unread index
 * under the mutex and stores its result in that index's slot. Workers stay at most ahead_ files
 * past the last one taken, so each Take frees room and wakes them. Take waits in 25 ms steps and
 * runs the window's events in between. The destructor stops the workers and joins them.
 */
#include "editor/insert_reader.h"

#include <chrono>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "gfx/parallel.h"

namespace vel {

TInsertReader::TInsertReader(const QStringList& files, QSize box, const QString& copyFolder,
                               const QString& copyPrefix)
    : files_(files),
      box_(box),
      folder_(copyFolder),
      prefix_(copyPrefix),
      // Decoded pictures waiting to be placed are held in memory: a few per core at most.
      ahead_(2 * CoreCount()),
      results_(size_t(files.size())) {
  // There are no more threads than files, so an empty list starts none.
  const int threads = std::min(int(files.size()), CoreCount());
  for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
}

TInsertReader::~TInsertReader() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the mutex so that a worker between its check and its wait cannot miss the wake-up.
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& w : workers_) w.join();
}

void TInsertReader::Work() {
  for (;;) {
    int index;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] {
        // With 4 cores, ahead_ is 8; once 3 files are taken, workers may start indexes up to 10.
        return stop_ || next_ >= int(files_.size()) || next_ < taken_ + ahead_;
      });
      if (stop_ || next_ >= int(files_.size())) return;
      index = next_++;
    }
    TInsertedPicture result = Read(index);
    {
      const std::lock_guard lock(mutex_);
      results_[size_t(index)] = std::move(result);
    }
    changed_.notify_all();
  }
}

TInsertedPicture TInsertReader::Read(int index) const {
  const QString& file = files_[index];
  QString path = file;
  if (!folder_.isEmpty()) {
    const QString copy =
        QDir(folder_).filePath(prefix_ + QString::number(index) + QLatin1Char('-') +
                               QFileInfo(file).fileName());
    // QFile::copy does not overwrite, so a name already in the folder makes the original file be
    // read.
    if (QFile::copy(file, copy)) path = copy;
  }
  TInsertedPicture result;
  try {
    result.Ok = ReadLayerPicture(path, box_, result.Source, result.Held);
  } catch (const std::exception&) {
    result.Ok = false;
  }
  if (!result.Ok) {
    result.Held = TBitmap32();
    // A failed read leaves no copy behind.
    if (path != file) QFile::remove(path);
  }
  return result;
}

TInsertedPicture TInsertReader::Take(int index) {
  std::unique_lock lock(mutex_);
  while (!results_[size_t(index)]) {
    // The timed wait lets events run every 25 ms even while no worker finishes.
    changed_.wait_for(lock, std::chrono::milliseconds(25));
    if (results_[size_t(index)]) break;
    lock.unlock();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    lock.lock();
  }
  TInsertedPicture result = std::move(*results_[size_t(index)]);
  results_[size_t(index)].reset();
  // With max, taking an earlier index later never moves taken_ back.
  taken_ = std::max(taken_, index + 1);
  lock.unlock();
  changed_.notify_all();
  return result;
}

}  // namespace vel
