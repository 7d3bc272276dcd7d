#pragma once
// Reads the picture files of one Insert Photo on every core, a few files ahead of the one
// the window is placing, so that each picture shows as soon as it is decoded and the
// window keeps drawing while the rest are read.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QSize>
#include <QString>
#include <QStringList>

#include "gfx/bitmap32.h"
#include "layers/image_layer.h"

namespace vel {

struct TInsertedPicture {
  bool Ok = false;
  TPictureSource Source;
  TBitmap32 Held;
};

class TInsertReader {
 public:
  // files are read for layers that draw them fitted into box (empty: at their own size).
  // With a copyFolder, each file is first copied there (named by copyPrefix and its own
  // name) and the layer refers to the copy, so that the picture can still be saved when
  // the user's file has gone or changed; when the copy fails the file itself is used.
  TInsertReader(const QStringList& files, QSize box, const QString& copyFolder,
                 const QString& copyPrefix);
  ~TInsertReader();

  // The result for files[index], taken in order; waits for it while the window's events
  // (other than the user's input) go on.
  TInsertedPicture Take(int index);

 private:
  void Work();
  TInsertedPicture Read(int index) const;

  const QStringList files_;
  const QSize box_;
  const QString folder_;
  const QString prefix_;
  const int ahead_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<TInsertedPicture>> results_;
  int next_ = 0;      // the next file a worker starts on
  int taken_ = 0;     // files the window has taken
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace vel
