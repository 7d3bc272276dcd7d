// The editor's picture operations with their undo snapshots on a 6000 x 4000 photo: flip,
// grayscale and negative, and one undo, each beside a floor measured in the same run (a
// plain copy of the picture's pixels plus a write of its bytes to disk). Then the size of
// the snapshot folder after 20 operations against the picture's raw pixel bytes, and flips
// under a limit of the snapshot folder.
#include <algorithm>
#include <cstdio>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "bench_common.h"
#include "editor/picture_commands.h"
#include "editor/undo_redo.h"
#include "imaging/picture_ops.h"
#include "layers/image_layer.h"
#include "layers/layer_collection.h"

using namespace vel;
using vel::bench::SecondsSince;
using Clock = std::chrono::steady_clock;

int main() {
  QTemporaryDir data;
  // Snapshots go to a data folder of the run, not the user's.
  qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
  const int w = 6000, h = 4000;
  const size_t rawBytes = size_t(w) * h * 4;

  TLayerCollection layers;
  auto* layer = layers.Add<TImageLayer>();
  layer->SetPicture(bench::Photo(w, h, 7));

  // Floor: copy the pixels and write them to disk.
  auto t0 = Clock::now();
  TBitmap32 copy;
  copy.SetSize(w, h);
  std::copy_n(layer->Picture().Bits(), size_t(w) * h, copy.Bits());
  {
    QFile f(data.filePath("floor.raw"));
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char*>(copy.Bits()), qint64(rawBytes));
    f.flush();
  }
  const double floor = SecondsSince(t0);
  QFile::remove(data.filePath("floor.raw"));
  std::printf("floor (copy + write of %zu MB): %.3f s\n", rawBytes >> 20, floor);

  TUndoRedo history;
  const struct {
    int kind;
    const char* name;
  } ops[] = {{qoFlipHorizontal, "flip"}, {qoGrayscale, "grayscale"}, {qoNegative, "negative"}};
  for (const auto& op : ops) {
    t0 = Clock::now();
    ApplyQuickOperation(history, layer, op.kind);
    const double t = SecondsSince(t0);
    std::printf("%-10s with snapshots: %.3f s  (%.2fx floor, target <= 3x)\n", op.name, t, t / floor);
  }
  t0 = Clock::now();
  history.Undo();
  const double undo = SecondsSince(t0);
  std::printf("undo: %.3f s  (%.2fx floor)\n", undo, undo / floor);

  history.Clear();
  layer->SetPicture(bench::Photo(w, h, 7));
  const int kinds[] = {qoFlipHorizontal, qoFlipVertical, qoGrayscale, qoNegative, qoMirrorHorizontal};
  for (int i = 0; i < 20; ++i) ApplyQuickOperation(history, layer, kinds[i % 5]);
  qint64 folder = 0;
  for (const QFileInfo& f : QDir(history.SnapshotFolder).entryInfoList(QDir::Files)) folder += f.size();
  std::printf("after 20 operations: snapshot folder %lld MB = %.2fx the raw pixels (target <= 10x)\n",
              folder >> 20, double(folder) / double(rawBytes));
  history.Clear();

  // The limit of the snapshot folder: flips beyond it drop the oldest steps.
  std::printf("default snapshot limit here: %lld MB\n",
              SnapshotLimitBytes(history.SnapshotFolder, 0) >> 20);
  const int limitMB = 200, flips = 16;
  SetSnapshotLimitMB(limitMB);
  layer->SetPicture(bench::Photo(w, h, 7));
  qint64 largest = 0;
  t0 = Clock::now();
  for (int i = 0; i < flips; ++i) {
    ApplyQuickOperation(history, layer, qoFlipHorizontal);
    folder = 0;
    for (const QFileInfo& f : QDir(history.SnapshotFolder).entryInfoList(QDir::Files)) folder += f.size();
    largest = std::max(largest, folder);
  }
  const double flipping = SecondsSince(t0);
  std::printf("%d flips with a %d MB limit: %.3f s a flip, folder at most %lld MB, %d steps kept\n",
              flips, limitMB, flipping / flips, largest >> 20, history.Position);
  history.Clear();
  return 0;
}
