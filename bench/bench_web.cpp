// The web album of the 200-photo album beside the PDF export of the same album in the same
// run: time and peak memory of each (every export runs in a process of its own, so its peak
// RSS is its own; its time with the album's load and without it), the web album's folder
// size beside the album file's, and the time from
// opening index.html in headless Chromium to the cover being drawn (web_cover_time.py).
//
// usage: bench_web [PICTURES] [WIDTH] [HEIGHT]
//        (default 200 pictures of 1600 x 1200, layout Six (34 pages))
// Targets: the web export no slower than the PDF export and under 300 MB; the folder at
// most the album file plus 0.3 MB a page; the cover drawn in under 1 s.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "album/album_stream.h"
#include "album/work_folder.h"
#include "bench_common.h"
#include "imaging/pdf_export.h"
#include "web/web_export.h"

extern char** environ;

using namespace vel;
using namespace vel::bench;

namespace {

struct TChild {
  double Seconds = 0;
  double PeakMb = 0;
  int Status = -1;
};

// Runs this program with args and waits for it: wall time and its own peak RSS. With out,
// the child's standard output goes to that file.
TChild RunSelf(const QStringList& args, const QString& out = {}) {
  std::vector<QByteArray> bytes{QCoreApplication::applicationFilePath().toLocal8Bit()};
  for (const QString& a : args) bytes.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& b : bytes) argv.push_back(b.data());
  argv.push_back(nullptr);
  TChild child;
  const auto t = std::chrono::steady_clock::now();
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const QByteArray outPath = out.toLocal8Bit();
  if (!out.isEmpty())
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return child;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return child;
  child.Seconds = SecondsSince(t);
  child.PeakMb = double(usage.ru_maxrss) / 1024.0;
  child.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return child;
}

qint64 FolderBytes(const QString& folder) {
  qint64 total = 0;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) total += QFileInfo(it.next()).size();
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);

  // Child runs: --make ALBUM N W H, --export web|pdf ALBUM OUT.
  if (args.size() == 5 && args[0] == "--make") {
    TAlbumStream album;
    StartSixAlbum(album);
    for (int i = 0; i < args[2].toInt(); ++i) {
      const TBitmap32 photo = Photo(args[3].toInt(), args[4].toInt(), unsigned(i));
      album.AddItem(-1, TItemKind::ikImage, &photo, QString("photo%1.jpg").arg(i), "", "");
    }
    album.Save(args[1], 0);
    return 0;
  }
  if (args.size() == 4 && args[0] == "--export") {
    TAlbumStream album;
    if (!album.Load(args[2])) return 2;
    const auto loaded = std::chrono::steady_clock::now();
    bool ok = false;
    if (args[1] == "web") {
      TWebExportOptions options;
      options.Force = true;
      ok = ExportWebAlbum(album, args[3], options);
    } else {
      ok = ExportAlbumPdf(album, args[3], TPrintOptions());
    }
    // The export alone, without the album's load (which both exports share).
    std::printf("%.4f\n", SecondsSince(loaded));
    CloseWorkFolder(album.WorkFolder);
    return ok ? 0 : 3;
  }

  const int count = args.size() > 0 ? args[0].toInt() : 200;
  const int width = args.size() > 1 ? args[1].toInt() : 1600;
  const int height = args.size() > 2 ? args[2].toInt() : 1200;
  QTemporaryDir dir;
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/data"));
  const QString file = dir.path() + "/bench.abm";
  if (RunSelf({"--make", file, QString::number(count), QString::number(width),
               QString::number(height)})
          .Status != 0)
    return 2;
  int pages = 0;
  {
    TAlbumStream album;
    if (!album.Load(file)) return 2;
    pages = album.PageCount;
    CloseWorkFolder(album.WorkFolder);
  }
  std::printf("album of %d pictures of %d x %d, layout Six: %d pages, %.1f MB\n", count, width,
              height, pages, double(QFileInfo(file).size()) / (1 << 20));

  // Alternating runs, so that a machine shared with other work treats both alike.
  constexpr int kRuns = 3;
  const QString site = dir.path() + "/site", pdf = dir.path() + "/bench.pdf";
  const QString phase = dir.path() + "/export-seconds";
  const auto exportSeconds = [&phase] {
    QFile f(phase);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toDouble() : 0.0;
  };
  std::vector<double> webSeconds, pdfSeconds, webPeak, pdfPeak, webOwn, pdfOwn;
  for (int run = 0; run < kRuns; ++run) {
    // Each web album goes into a new folder, as each PDF into a new file.
    QDir(site).removeRecursively();
    const TChild web = RunSelf({"--export", "web", file, site}, phase);
    webOwn.push_back(exportSeconds());
    const TChild print = RunSelf({"--export", "pdf", file, pdf}, phase);
    pdfOwn.push_back(exportSeconds());
    if (web.Status != 0 || print.Status != 0) return 3;
    webSeconds.push_back(web.Seconds);
    pdfSeconds.push_back(print.Seconds);
    webPeak.push_back(web.PeakMb);
    pdfPeak.push_back(print.PeakMb);
  }
  const double web = Median(webSeconds), print = Median(pdfSeconds);
  std::printf("web export %.2f s, peak RSS %.0f MB; PDF export (300 dpi) %.2f s, peak RSS "
              "%.0f MB; median of %d, each with its album load: ratio %.2f (target 1), web "
              "peak target 300 MB\n",
              web, *std::max_element(webPeak.begin(), webPeak.end()), print,
              *std::max_element(pdfPeak.begin(), pdfPeak.end()), kRuns, web / print);
  std::printf("  without the album's load: web export %.2f s, PDF export %.2f s: ratio %.2f\n",
              Median(webOwn), Median(pdfOwn), Median(webOwn) / std::max(1e-6, Median(pdfOwn)));
  const double albumMb = double(QFileInfo(file).size()) / (1 << 20);
  const double siteMb = double(FolderBytes(site)) / (1 << 20);
  std::printf("web album folder %.1f MB, album file %.1f MB: %.2f MB a page over the album "
              "(target 0.3); PDF %.1f MB\n",
              siteMb, albumMb, (siteMb - albumMb) / std::max(1, pages),
              double(QFileInfo(pdf).size()) / (1 << 20));

  const auto mb = [&](const QString& sub) { return double(FolderBytes(site + sub)) / (1 << 20); };
  std::printf("  of it: photos %.1f MB, page pictures %.1f MB (%.0f kB a page at 1x and 2x), the "
              "rest %.1f MB\n",
              mb("/photos"), mb("/pages"), mb("/pages") * 1024 / std::max(1, pages + 4),
              siteMb - mb("/photos") - mb("/pages"));

  // The cover in a browser, from file://.
  const QString script = QStringLiteral(VEL_BENCH_SOURCE_DIR "/web_cover_time.py");
  QProcess browser;
  browser.start("/usr/bin/python3", {script, site + "/index.html"});
  browser.waitForFinished(300000);
  const QString out = QString::fromUtf8(browser.readAllStandardOutput()).trimmed();
  if (browser.exitCode() == 0)
    std::printf("%s (target under 1000 ms)\n", out.toLocal8Bit().constData());
  else
    std::printf("cover time not measured: %s %s\n", out.toLocal8Bit().constData(),
                browser.readAllStandardError().constData());
  return 0;
}
