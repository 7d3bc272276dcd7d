// Drives the viewer's window on a real display for the smoke test: opens the album given,
// presses T through the window system, clicks the fourth thumbnail of the page overview and
// prints what the status line then says ("indicator: ...").
//
//   leafturn_overview_probe ALBUM
#include <cstdio>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "album/album_config.h"
#include "services/prompt_service.h"
#include "viewer/flip_album.h"
#include "viewer/main_viewer.h"
#include "viewer/page_overview.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fputs("usage: leafturn_overview_probe ALBUM\n", stderr);
    return 2;
  }
  vel::TUnattendedPrompts prompts(QStringLiteral("leafturn_overview_probe"));
  vel::SetPrompts(&prompts);
  QTemporaryDir home;
  vel::TAlbumConfig config(QStringLiteral("Leafturn.ini"), home.path());
  config.SetFileName(home.filePath(QStringLiteral("Leafturn.ini")));
  config.Maximized = false;
  vel::TFlipAlbum::SetDefaultFramePacing(false);

  vel::TMainViewer window(vel::TViewerStart{}, &config);
  window.resize(900, 650);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window, 10000)) {
    std::fputs("the window was never shown\n", stderr);
    return 3;
  }
  if (!window.OpenAlbum(QString::fromLocal8Bit(argv[1])) || !window.WaitForBook()) {
    std::fputs("the album could not be opened\n", stderr);
    return 3;
  }
  window.activateWindow();
  QTest::qWait(100);
  QTest::keyClick(window.windowHandle(), Qt::Key_T);
  QTest::qWait(100);
  if (!window.OverviewShown()) {
    std::fputs("T did not show the page overview\n", stderr);
    return 4;
  }
  window.Overview->WaitForThumbnails();
  std::printf("thumbnails: %d of %d\n", window.Overview->ThumbnailCount(),
              window.Overview->TileCount());
  const QPoint at =
      window.Overview->viewport()->mapTo(&window, window.Overview->TileRect(3).center());
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
  QTest::qWait(100);
  std::printf("overview: %s\n", window.OverviewShown() ? "shown" : "hidden");
  std::printf("indicator: %s\n", qPrintable(window.PageIndicator->text()));
  std::fflush(stdout);
  window.close();
  return prompts.Errors ? 5 : 0;
}
