// Opening an album of camera photos in the viewer, against a floor measured in the same
// run: unzip of the album plus djpeg of every picture, one after another in one thread.
//
// The album: PHOTOS photos of WIDTH x HEIGHT (default twelve of 6000 x 4000, 24 megapixels),
// saved with their own size (rmKeep). Each run opens it in a fresh process, as leafturn
// would be started, and reports the time until OpenAlbum returns with the first spread
// shown, the time until every page is in the book, and that process's peak resident
// memory. Then the photo view: the time until an 8000 x 6000 photo appears in a window of
// 1600 x 1000. Figures only; targets: viewer at most 0.6 x the floor, under 400 MB, the
// photo within 250 ms.
//
// usage: bench_open [PHOTOS] [WIDTH] [HEIGHT] [RUNS]   (default 12 6000 4000 3)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "album/album_config.h"
#include "album/album_stream.h"
#include "album/placement.h"
#include "album/work_folder.h"
#include "formats/jpeg_writer.h"
#include "viewer/flip_album.h"
#include "viewer/main_viewer.h"

#include "bench_common.h"

extern char** environ;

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

// The child: the viewer's window opens the album; prints "first all" in seconds.
int OpenInViewer(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString album = QString::fromLocal8Bit(argv[2]);
  TFlipAlbum::SetDefaultFramePacing(false);
  TAlbumConfig config(QStringLiteral("bench_open.ini"));
  config.PlayBackgroundSound = false;
  config.CheckAssociations = false;
  TMainViewer window(TViewerStart{}, &config);
  window.resize(1280, 800);
  window.show();
  QApplication::processEvents();
  const auto t0 = std::chrono::steady_clock::now();
  if (!window.OpenAlbum(album)) return 2;
  const double first = SecondsSince(t0);
  if (!window.WaitForBook()) return 3;
  const double all = SecondsSince(t0);
  if (window.FlipAlbum1->PageCount() < 6) return 4;
  std::printf("%f %f\n", first, all);
  std::fflush(stdout);
  window.CloseAlbum();
  QFile::remove(config.FileName());
  return 0;
}

struct TChildRun {
  double First = 0, All = 0;
  long PeakKb = 0;
};

// Runs this program as the viewer child and measures its peak resident memory.
TChildRun RunViewerChild(const char* self, const QString& album, const QString& out) {
  const QByteArray albumBytes = album.toLocal8Bit(), outBytes = out.toLocal8Bit();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outBytes.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<char*> args = {const_cast<char*>(self), const_cast<char*>("--viewer-child"),
                             const_cast<char*>(albumBytes.constData()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self, &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start the viewer child\n");
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the viewer child failed (%d)\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::exit(2);
  }
  TChildRun run;
  run.PeakKb = usage.ru_maxrss;
  QFile f(out);
  if (f.open(QIODevice::ReadOnly)) {
    const QList<QByteArray> parts = f.readAll().simplified().split(' ');
    if (parts.size() >= 2) {
      run.First = parts[0].toDouble();
      run.All = parts[1].toDouble();
    }
  }
  return run;
}

// Time until an 8000 x 6000 photo appears in the photo view of a 1600 x 1000 book, and its
// floor: djpeg of the same file at the scale the view decodes it (2/8).
double PhotoViewSeconds(const QTemporaryDir& dir, double& floor) {
  const QString folder = dir.filePath(QStringLiteral("photo"));
  QDir().mkpath(folder);
  const QString file = QDir(folder).filePath(QStringLiteral("big.jpg"));
  {
    const TBitmap32 photo = Photo(8000, 6000, 7);
    SavePictureJpeg(photo, file, 90);
  }
  floor = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    Run("djpeg", {"-scale", "2/8", "-outfile", "/dev/null", file});
    floor = std::min(floor, SecondsSince(t0));
  }
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    TFlipAlbum book;
    book.resize(1600, 1000);
    book.show();
    QApplication::processEvents();
    book.SetAlbumFolder(folder);
    book.BeginUpdate();
    book.AddFrontCoverPage();
    book.AddBlankLeftPage();
    book.AddPage(TBitmap32(TFlipAlbum::kPageWidth, TFlipAlbum::kPageHeight, 0xFFFFFFFF));
    book.AddPicture(2, 250, 300, 400, 300, 0, QStringLiteral("big.jpg"), QString());
    book.EndUpdate();
    const auto t0 = std::chrono::steady_clock::now();
    book.ShowPhoto(0);
    book.WaitForPhoto();
    best = std::min(best, SecondsSince(t0));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  if (argc >= 3 && std::strcmp(argv[1], "--viewer-child") == 0) return OpenInViewer(argc, argv);

  QTemporaryDir dir;
  // The children's settings and work folders stay out of the user's own folders.
  qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
  QApplication app(argc, argv);
  const int photos = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
  const int width = argc > 2 ? std::atoi(argv[2]) : 6000;
  const int height = argc > 3 ? std::atoi(argv[3]) : 4000;
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;

  const QString albumFile = dir.filePath("bench.abm");
  {
    // One photo a page, written one at a time so making the album never holds them all.
    TAlbumStream album;
    album.ResizeMode = TResizeMode::rmKeep;
    album.JpegQuality = 90;
    for (int p = 1; p <= photos; ++p) {
      const QString file = dir.filePath(QString("photo%1.jpg").arg(p));
      SavePictureJpeg(Photo(width, height, unsigned(p)), file, 90);
      album.AddItemFromFile(p, TItemKind::ikImage, file, QString(),
                            AutoPlacementString(TRect{50, 75, 450, 375}));
    }
    album.PageCount = photos;
    if (!album.Save(albumFile, 0)) return 2;
  }
  std::printf("album: %d pages, one %d x %d JPEG each, %.1f MB\n", photos, width, height,
              QFileInfo(albumFile).size() / 1e6);

  double floorBest = 1e9, unzipBest = 1e9, loadBest = 1e9;
  TChildRun best{1e9, 1e9, 0};
  long peakKb = 0;
  for (int run = 0; run < runs; ++run) {
    // Floor: the standard tools unpack the archive and decode every picture.
    {
      QTemporaryDir out;
      const auto t0 = std::chrono::steady_clock::now();
      Run("unzip", {"-q", "-o", albumFile, "-d", out.path()});
      unzipBest = std::min(unzipBest, SecondsSince(t0));
      for (const QString& name : QDir(out.path()).entryList({"*.jpg"}, QDir::Files))
        Run("djpeg", {"-outfile", "/dev/null", QDir(out.path()).filePath(name)});
      floorBest = std::min(floorBest, SecondsSince(t0));
    }
    // What loading alone (unpack, read the layout and the headers) costs of that.
    {
      const auto t0 = std::chrono::steady_clock::now();
      TAlbumStream album;
      if (!album.Load(albumFile)) return 2;
      loadBest = std::min(loadBest, SecondsSince(t0));
      CloseWorkFolder(album.WorkFolder);
    }
    const TChildRun r = RunViewerChild(argv[0], albumFile, dir.filePath("child.txt"));
    best.First = std::min(best.First, r.First);
    best.All = std::min(best.All, r.All);
    peakKb = std::max(peakKb, r.PeakKb);
  }
  std::printf("floor  (unzip + djpeg, one thread):  %.3f s\n", floorBest);
  std::printf("  of which unzip:                     %.3f s\n", unzipBest);
  std::printf("album Load alone (no pages built):   %.3f s\n", loadBest);
  std::printf("viewer first spread (OpenAlbum):     %.3f s   ratio %.2f\n", best.First,
              best.First / floorBest);
  std::printf("viewer all pages (book complete):    %.3f s   ratio %.2f   (target <= 0.6)\n",
              best.All, best.All / floorBest);
  std::printf("viewer peak resident memory:         %.0f MB      (target < 400)\n",
              peakKb / 1024.0);
  double photoFloor = 0;
  const double photo = PhotoViewSeconds(dir, photoFloor);
  std::printf("photo view, 8000 x 6000 in 1600 x 1000: %.0f ms   (target <= 250; djpeg -scale 2/8: %.0f ms)\n",
              photo * 1000, photoFloor * 1000);
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) > 0) std::printf("load average during the run: %.1f\n", load[0]);
  return 0;
}
