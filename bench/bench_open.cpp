// Opening a 20-page album in the viewer (unpack, decode, render every page into the book)
// against a floor measured in the same run: unzip of the album plus djpeg of its pictures.
// Prints seconds and the ratio (target: within 1.5 times the floor).
//
// usage: bench_open [PAGES] [WIDTH] [HEIGHT] [RUNS]   (default 20 pages, 1600 x 1200, 3 runs)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "album/album_stream.h"
#include "album/work_folder.h"
#include "album/placement.h"
#include "layers/page_renderer.h"
#include "album/album_config.h"
#include "viewer/flip_album.h"
#include "viewer/main_viewer.h"

#include "bench_common.h"

using namespace vel;
using namespace vel::bench;

namespace {

void Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(program, args);
  if (!p.waitForFinished(-1) || p.exitCode() != 0) {
    std::fprintf(stderr, "%s failed\n", qPrintable(program));
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const int pages = argc > 1 ? std::atoi(argv[1]) : 20;
  const int width = argc > 2 ? std::atoi(argv[2]) : 1600;
  const int height = argc > 3 ? std::atoi(argv[3]) : 1200;
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;

  QTemporaryDir dir;
  const QString albumFile = dir.filePath("bench.abm");
  {
    TAlbumStream album;
    album.ResizeMode = TResizeMode::rmKeep;
    album.JpegQuality = 90;
    for (int p = 1; p <= pages; ++p) {
      const TBitmap32 photo = Photo(width, height, unsigned(p));
      album.AddItem(p, TItemKind::ikImage, &photo, QString("photo%1.jpg").arg(p), QString(),
                    AutoPlacementString(TRect{50, 75, 450, 375}));
    }
    album.PageCount = pages;
    if (!album.Save(albumFile, 0)) return 2;
  }
  std::printf("album: %d pages, one %d x %d JPEG each, %.1f MB\n", pages, width, height,
              QFileInfo(albumFile).size() / 1e6);

  double floorBest = 1e9, coreBest = 1e9, windowBest = 1e9;
  for (int run = 0; run < runs; ++run) {
    // Floor: the standard tools unpack the archive and decode every picture.
    {
      QTemporaryDir out;
      const auto t0 = std::chrono::steady_clock::now();
      Run("unzip", {"-q", "-o", albumFile, "-d", out.path()});
      for (const QString& name : QDir(out.path()).entryList({"*.jpg"}, QDir::Files))
        Run("djpeg", {"-outfile", "/dev/null", QDir(out.path()).filePath(name)});
      floorBest = std::min(floorBest, SecondsSince(t0));
    }
    // Core: load the album and render every page, as BuildBook does without the window.
    {
      const auto t0 = std::chrono::steady_clock::now();
      TAlbumStream album;
      if (!album.Load(albumFile)) return 2;
      const TPageBackground left = LeftPageBackground(album), right = RightPageBackground(album);
      for (int i = 0; i < album.PageCount; ++i) {
        std::vector<TPictureRecord> records;
        TBitmap32 page = RenderPage(album, i, left, right, &records);
        (void)page;
      }
      coreBest = std::min(coreBest, SecondsSince(t0));
      CloseWorkFolder(album.WorkFolder);
    }
    // Window: the viewer's own OpenAlbum into its book.
    {
      TFlipAlbum::SetDefaultFramePacing(false);
      TAlbumConfig config("bench_open.ini");
      TMainViewer window(TViewerStart{}, &config);
      const auto t0 = std::chrono::steady_clock::now();
      if (!window.OpenAlbum(albumFile)) return 2;
      windowBest = std::min(windowBest, SecondsSince(t0));
      if (window.FlipAlbum1->PageCount() < pages + 4) return 3;
      window.CloseAlbum();
      QFile::remove(config.FileName());
    }
  }
  std::printf("floor  (unzip + djpeg):              %.3f s\n", floorBest);
  std::printf("open   (Load + render every page):   %.3f s   ratio %.2f\n", coreBest, coreBest / floorBest);
  std::printf("viewer (TMainViewer::OpenAlbum):     %.3f s   ratio %.2f   (target <= 1.5)\n",
              windowBest, windowBest / floorBest);
  return 0;
}
