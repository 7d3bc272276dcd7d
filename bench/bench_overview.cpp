// The page overview of a long album: a 200-page album (one photo a page) is opened in the
// viewer's window and the overview is shown as soon as the book is (OpenAlbum returned with
// the first spread). Reports the time from then until the first thumbnail and until every
// thumbnail of the first screenful is shown, until all of them are, the longest the window
// went without handling its events meanwhile, and the process's peak resident memory.
// Figures only; target: the first thumbnails within 0.3 s of the book showing.
//
// usage: bench_overview [PAGES] [WIDTH] [HEIGHT]   (default 200 1600 1200)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include "album/album_config.h"
#include "album/album_stream.h"
#include "album/placement.h"
#include "formats/jpeg_writer.h"
#include "viewer/flip_album.h"
#include "viewer/main_viewer.h"
#include "viewer/page_overview.h"

#include "bench_common.h"

using namespace vel;
using namespace vel::bench;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir dir;
  // Settings and work folders stay out of the user's own folders.
  qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
  QApplication app(argc, argv);
  const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int width = argc > 2 ? std::max(16, std::atoi(argv[2])) : 1600;
  const int height = argc > 3 ? std::max(16, std::atoi(argv[3])) : 1200;

  const QString albumFile = dir.filePath("overview.abm");
  {
    TAlbumStream album;
    album.ResizeMode = TResizeMode::rmKeep;
    for (int p = 1; p <= pages; ++p) {
      const QString file = dir.filePath(QString("photo%1.jpg").arg(p));
      SavePictureJpeg(Photo(width, height, unsigned(p)), file, 90);
      album.AddItemFromFile(p, TItemKind::ikImage, file, QString(),
                            AutoPlacementString(TRect{50, 75, 450, 375}));
    }
    album.PageCount = pages;
    if (!album.Save(albumFile, 0)) return 2;
  }
  std::printf("album: %d pages, one %d x %d JPEG each, %.1f MB\n", pages, width, height,
              QFileInfo(albumFile).size() / 1e6);

  TFlipAlbum::SetDefaultFramePacing(false);
  TAlbumConfig config(QStringLiteral("bench_overview.ini"));
  config.PlayBackgroundSound = false;
  config.CheckAssociations = false;
  config.ShowAlbumInfo = false;
  TMainViewer window(TViewerStart{}, &config);
  window.resize(1280, 800);
  window.show();
  QApplication::processEvents();

  const auto t0 = Clock::now();
  if (!window.OpenAlbum(albumFile)) return 3;
  const double bookShown = SecondsSince(t0);
  const auto shown = Clock::now();
  window.ToggleOverview();
  QApplication::processEvents();
  TPageOverview& overview = *window.Overview;
  // The tiles in sight at this window size.
  const QRect sight = overview.viewport()->rect();
  int screenful = 0;
  while (screenful < overview.TileCount() && sight.intersects(overview.TileRect(screenful)))
    ++screenful;

  double first = -1, firstScreen = -1, all = -1, longestGap = 0;
  auto last = Clock::now();
  while (all < 0 && SecondsSince(shown) < 300) {
    QApplication::processEvents();
    const auto now = Clock::now();
    longestGap = std::max(longestGap, std::chrono::duration<double>(now - last).count());
    last = now;
    if (first < 0 && overview.ThumbnailCount() > 0) first = SecondsSince(shown);
    if (firstScreen < 0) {
      int have = 0;
      while (have < screenful && overview.HasThumbnail(have)) ++have;
      if (have == screenful) firstScreen = SecondsSince(shown);
    }
    if (window.BookComplete() && overview.ThumbnailCount() == overview.TileCount())
      all = SecondsSince(shown);
  }
  const double bookComplete = SecondsSince(t0);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);

  std::printf("book shown (OpenAlbum returned):          %.3f s\n", bookShown);
  std::printf("overview, first thumbnail after that:     %.3f s   (target < 0.3)\n", first);
  std::printf("overview, first screenful (%d tiles):     %.3f s   (target < 0.3)\n", screenful,
              firstScreen);
  std::printf("overview, all %d tiles:                  %.3f s\n", overview.TileCount(), all);
  std::printf("book complete (from the open):            %.3f s\n", bookComplete);
  std::printf("longest the window went without events:   %.0f ms\n", longestGap * 1000);
  std::printf("peak resident memory:                     %.0f MB\n", usage.ru_maxrss / 1024.0);
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) > 0) std::printf("load average during the run: %.1f\n", load[0]);
  window.CloseAlbum();
  QFile::remove(config.FileName());
  return all < 0 ? 4 : 0;
}
