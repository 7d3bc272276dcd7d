// The editor with camera photos: Insert Photo of 100 photos of 6000 x 4000 into an empty
// album in the Four layout, then Save, beside floors measured in the same run (djpeg of the
// same files at full size; the decoded size of all the photos). Then a canvas repaint while
// a layer is dragged on a page of 8 such photos, in a 1920 x 1080 window, and the same
// while the recovery copy of the album of all the photos is written in the background.
//
// usage: bench_editor [PHOTOS] [WIDTH] [HEIGHT]   (default 100 of 6000 x 4000)
// The editor runs in a child process, so the peak resident size printed is its own and not
// that of making the photos.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "album/album_stream.h"
#include "album/placement.h"
#include "editor/main_editor.h"
#include "editor/options_panel.h"
#include "editor/page_editor.h"
#include "formats/jpeg_writer.h"
#include "services/prompt_service.h"

#include "bench_common.h"

using namespace vel;
using namespace vel::bench;
using Clock = std::chrono::steady_clock;

namespace {

long PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

QStringList Photos(const QString& dir) {
  QStringList files;
  for (const QString& name : QDir(dir).entryList({"*.jpg"}, QDir::Files, QDir::Name))
    files << QDir(dir).filePath(name);
  return files;
}

// The child: the real editor window, offscreen.
int RunEditor(int argc, char** argv, const QString& dir) {
  QApplication app(argc, argv);
  TUnattendedPrompts prompts("bench_editor");
  SetPrompts(&prompts);
  const QStringList files = Photos(dir);

  TMainEditor editor;
  editor.resize(1920, 1080);
  editor.show();
  QApplication::processEvents();
  editor.PanelOptions->SetPageLayoutEntry(TPageLayout::Four);
  editor.SetPageLayout(TPageLayout::Four);

  auto t = Clock::now();
  editor.InsertPhotos(files);
  const double insert = SecondsSince(t);
  const long insertPeak = PeakKb();

  t = Clock::now();
  const bool saved = editor.SaveAlbum(dir + "/out/bench.abm", TSaveMode(0));
  const double save = SecondsSince(t);
  std::printf("insert %.2f s, save %.2f s (%s), peak resident %ld MB after insert, %ld MB "
              "after save\n",
              insert, save, saved ? "ok" : "FAILED", insertPeak >> 10, PeakKb() >> 10);

  // A drag on a page of the album while the recovery copy of the whole album is written:
  // the window takes the album's state (its only share of the work), the copy is written
  // beside it.
  editor.TreeView1->setCurrentItem(editor.AlbumNode()->child(0));
  TPageEditor* page = editor.CurrentPage();
  if (!page) return 1;
  auto* dragged = dynamic_cast<TRotatedLayer*>(page->Layers().Items(0));
  dragged->SetLockAnchor(false);
  QApplication::processEvents();
  // frames of the drag; with copy, until the copy is written: (mean, worst) in ms.
  auto drag = [&](bool copy, int& frames) {
    double worst = 0, total = 0;
    frames = 0;
    const int before = editor.Recovery->Written();
    if (copy) {
      editor.Recovery->QuietMilliseconds = 0;
      editor.Recovery->Changed();
    }
    const auto start = Clock::now();
    while ((copy && editor.Recovery->Written() == before) || frames < 60) {
      const auto f = Clock::now();
      dragged->SetPosition(TFloatPoint{float(150 + (frames % 60) * 3), float(200 + (frames % 60) * 2)});
      page->viewport()->repaint();
      QApplication::processEvents();
      const double ms = SecondsSince(f) * 1000;
      worst = std::max(worst, ms);
      total += ms;
      ++frames;
      if (SecondsSince(start) > 120) break;
    }
    editor.Recovery->Wait();
    return std::pair{total / frames, worst};
  };
  editor.SetModified(true);
  editor.Recovery->QuietMilliseconds = 3600000;
  t = Clock::now();
  const std::shared_ptr<TRecoveryState> state = editor.RecoveryState();
  const double capture = SecondsSince(t) * 1000;
  int plainFrames = 0, copyFrames = 0;
  drag(false, plainFrames);  // the page's first frames build its caches
  const auto [plainMean, plainWorst] = drag(false, plainFrames);
  const auto [copyMean, copyWorst] = drag(true, copyFrames);
  std::printf("recovery copy of %d photos: state taken in %.1f ms; drag repaint in the "
              "window (%d x %d page view): %.1f ms a frame, worst %.1f ms over %d frames; "
              "while the copy is written: %.1f ms, worst %.1f ms over %d frames (target: "
              "none over 10 ms)\n",
              int(state->Items.size()), capture, page->viewport()->width(),
              page->viewport()->height(), plainMean, plainWorst, plainFrames, copyMean,
              copyWorst, copyFrames);
  editor.SetModified(false);
  editor.ClearAlbum();

  // Dragging on a page of 8 photos in a canvas of 1920 x 1080 (a window of its own, as
  // large as a full-screen editor's page area can be): each step moves the layer and
  // repaints the canvas.
  TPageEditor canvas;
  canvas.resize(1920, 1080);
  canvas.show();
  QApplication::processEvents();
  for (int i = 0; i < 8 && i < files.size(); ++i) {
    // Read as Insert Photo reads for an automatic layout: held fitted into the page.
    TPictureSource source;
    TBitmap32 held;
    if (!ReadLayerPicture(files[i], QSize(kPageWidth, kPageHeight), source, held)) return 1;
    TCommentedImageLayer* layer = canvas.AddPictureSource(source, std::move(held), QString::number(i));
    layer->LoadFromString(AutoPlacementString(
        AutoPlaceRect(i, TPageLayout::Eight, layer->PictureWidth(), layer->PictureHeight())));
  }
  canvas.ApplyZoom(0);
  QApplication::processEvents();
  auto* layer = dynamic_cast<TRotatedLayer*>(canvas.Layers().Items(0));
  layer->SetLockAnchor(false);
  canvas.SelectLayer(layer);
  canvas.viewport()->repaint();
  const int steps = 60;
  t = Clock::now();
  for (int i = 0; i < steps; ++i) {
    layer->SetPosition(TFloatPoint{float(150 + i * 3), float(200 + i * 2)});
    canvas.viewport()->repaint();
  }
  const double frame = SecondsSince(t) / steps * 1000;
  std::printf("drag repaint on a page of 8 photos, %d x %d viewport, zoom 100%%: %.1f ms a "
              "frame (target < 10 ms); peak resident %ld MB\n",
              canvas.viewport()->width(), canvas.viewport()->height(), frame, PeakKb() >> 10);


  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && QByteArray(argv[1]) == "--run") return RunEditor(argc, argv, argv[2]);
  const int count = argc > 1 ? std::atoi(argv[1]) : 100;
  const int width = argc > 2 ? std::atoi(argv[2]) : 6000;
  const int height = argc > 3 ? std::atoi(argv[3]) : 4000;
  QTemporaryDir dir;
  QDir().mkpath(dir.path() + "/out");
  // Ten distinct photos, copied to the count: decoding costs the same for every copy.
  const int distinct = std::min(count, 10);
  for (int i = 0; i < distinct; ++i) {
    const TBitmap32 photo = Photo(width, height, unsigned(i + 1));
    SavePictureJpeg(photo, dir.filePath(QString("src%1.jpg").arg(i)), 90);
  }
  for (int i = 0; i < count; ++i)
    QFile::copy(dir.filePath(QString("src%1.jpg").arg(i % distinct)),
                dir.filePath(QString("photo%1.jpg").arg(i, 3, 10, QChar('0'))));
  for (int i = 0; i < distinct; ++i) QFile::remove(dir.filePath(QString("src%1.jpg").arg(i)));

  auto t = Clock::now();
  for (int i = 0; i < distinct; ++i)
    QProcess::execute("djpeg", {"-outfile", "/dev/null",
                                dir.filePath(QString("photo%1.jpg").arg(i, 3, 10, QChar('0')))});
  const double djpeg = SecondsSince(t) * count / distinct;
  const double decodedMb = double(width) * height * 4 * count / (1 << 20);
  std::printf("%d photos of %d x %d; floors: djpeg at full size %.2f s (one core), decoded "
              "size %.0f MB\n",
              count, width, height, djpeg, decodedMb);

  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  t = Clock::now();
  child.start(QString::fromLocal8Bit(argv[0]),
              {"--run", dir.path()});
  child.waitForFinished(-1);
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  std::printf("editor process: peak resident %ld MB (target < 1536 MB, %.2fx of the decoded "
              "size); see the insert time above against %.2f s x 0.5 = %.2f s\n",
              usage.ru_maxrss >> 10, double(usage.ru_maxrss >> 10) / decodedMb, djpeg,
              djpeg * 0.5);
  return child.exitCode();
}
