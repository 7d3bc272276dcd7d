// PDF export of an album at print resolution against its floor in the same run: the same
// page pixels JPEG-encoded once (quality 90, one file a page). Each is run three times and
// the medians compared. Prints times, file sizes, their ratios, the peak memory of the
// export, and the CPU time that building and encoding the pages need spread over this
// machine's cores (what no export can do without).
//
// usage: bench_pdf [PICTURES] [WIDTH] [HEIGHT] [DPI]
//        (default 200 pictures of 1600 x 1200, layout Six (34 pages), 300 dpi)
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QTemporaryDir>

#include "album/album_stream.h"
#include "album/work_folder.h"
#include "bench_common.h"
#include "formats/jpeg_writer.h"
#include "imaging/pdf_export.h"
#include "layers/page_pipeline.h"

using namespace vel;
using namespace vel::bench;

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

// CPU time of the calling thread alone.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const bool making = argc > 1 && QString(argv[1]) == "--make";
  const int count = argc > 1 && !making ? std::atoi(argv[1]) : 200;
  const int width = argc > 2 ? std::atoi(argv[2]) : 1600;
  const int height = argc > 3 ? std::atoi(argv[3]) : 1200;
  const int dpi = argc > 4 ? std::atoi(argv[4]) : 300;
  QTemporaryDir dir;
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/data"));

  // The album is made by a second run of this program, so that the peak memory of this one
  // is the export's.
  const QString file = dir.path() + "/bench.abm";
  if (argc > 2 && QString(argv[1]) == "--make") {
    const QString target = QString::fromLocal8Bit(argv[2]);
    const int n = std::atoi(argv[3]), w = std::atoi(argv[4]), h = std::atoi(argv[5]);
    TAlbumStream album;
    StartSixAlbum(album);
    for (int i = 0; i < n; ++i) {
      const TBitmap32 photo = Photo(w, h, unsigned(i));
      album.AddItem(-1, TItemKind::ikImage, &photo, QString("photo%1.jpg").arg(i), "", "");
    }
    album.Save(target, 0);
    return 0;
  }
  if (QProcess::execute(QCoreApplication::applicationFilePath(),
                        {"--make", file, QString::number(count), QString::number(width),
                         QString::number(height)}) != 0)
    return 2;
  TAlbumStream album;
  if (!album.Load(file)) return 2;
  std::printf("album of %d pictures of %d x %d, layout Six: %d pages, exported at %d dpi\n",
              count, width, height, album.PageCount, dpi);

  // Three runs of each, exports first (so the peak memory is the export's); the medians
  // are compared, as a machine shared with other work varies from run to run.
  constexpr int kRuns = 3;
  TPrintOptions options;
  options.Dpi = dpi;
  const QString pdf = dir.path() + "/bench.pdf";
  const double rssBefore = PeakRssMb();
  std::vector<double> exportWalls, exportCpus;
  for (int run = 0; run < kRuns; ++run) {
    const auto t = std::chrono::steady_clock::now();
    const double cpu = CpuSeconds();
    if (!ExportAlbumPdf(album, pdf, options)) return 2;
    exportWalls.push_back(SecondsSince(t));
    exportCpus.push_back(CpuSeconds() - cpu);
  }
  const double rssExport = PeakRssMb();
  const double pdfMb = double(QFile(pdf).size()) / (1 << 20);

  // The floor: the same pages, rendered untimed, each JPEG-encoded once.
  const TBitmap32 none;
  const TPageBackground white{&none, TPictureAlign::Stretch, clWhite32};
  TPageRenderOptions render;
  render.Scale = dpi / 96.0;
  std::vector<double> floorWalls, floorCpus, renderWalls, renderCpus;
  qint64 jpegBytes = 0;
  for (int run = 0; run < kRuns; ++run) {
    TPageBuilder builder(album, white, white);
    builder.SetRenderOptions(render);
    builder.Start();
    TRenderedPage page;
    double floorWall = 0, floorCpu = 0, renderWall = 0;
    jpegBytes = 0;
    int pages = 0;
    // What building the pages alone costs (decoding and composing), for the breakdown.
    auto r = std::chrono::steady_clock::now();
    const double renderCpu0 = CpuSeconds();
    while (builder.TakeNext(page, -1)) {
      renderWall += SecondsSince(r);
      const QString jpeg = dir.path() + QString("/page%1.jpg").arg(pages++);
      const auto t = std::chrono::steady_clock::now();
      const double cpu = ThreadCpuSeconds();
      SavePictureJpeg(page.Picture, jpeg, 90);
      floorWall += SecondsSince(t);
      floorCpu += ThreadCpuSeconds() - cpu;
      jpegBytes += QFile(jpeg).size();
      QFile::remove(jpeg);
      r = std::chrono::steady_clock::now();
    }
    floorWalls.push_back(floorWall);
    floorCpus.push_back(floorCpu);
    renderWalls.push_back(renderWall);
    renderCpus.push_back(CpuSeconds() - renderCpu0 - floorCpu);
  }
  const double jpegMb = double(jpegBytes) / (1 << 20);
  CloseWorkFolder(album.WorkFolder);

  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto list = [](const std::vector<double>& v) {
    QStringList parts;
    for (const double x : v) parts << QString::number(x, 'f', 2);
    return parts.join(QStringLiteral(", ")).toStdString();
  };
  const double exportWall = median(exportWalls), exportCpu = median(exportCpus);
  const double floorWall = median(floorWalls), floorCpu = median(floorCpus);
  const double renderWall = median(renderWalls), renderCpu = median(renderCpus);
  std::printf("runs: export %s s; floor %s s\n", list(exportWalls).c_str(),
              list(floorWalls).c_str());
  std::printf("page pictures %d x %d\n", PageSizeAt(render.Scale).width(),
              PageSizeAt(render.Scale).height());
  std::printf("PDF export %.2f s (CPU %.2f s), median of %d; floor (JPEG-encoding the pages "
              "once) %.2f s (CPU %.2f s): ratio %.2f (target 2)\n",
              exportWall, exportCpu, kRuns, floorWall, floorCpu, exportWall / floorWall);
  std::printf("  building the same pages alone (decoding on every core, composing): %.2f s "
              "(CPU %.2f s); export / (build + floor) = %.2f\n",
              renderWall, renderCpu, exportWall / (renderWall + floorWall));
  // However well the export overlaps building and encoding, it needs their CPU time spread
  // over the cores there are.
  const int cores = std::max(1, QThread::idealThreadCount());
  const double bound = std::max(renderWall, (renderCpu + floorCpu) / cores);
  std::printf("  CPU time of building and encoding spread over %d cores: %.2f s, ratio %.2f\n",
              cores, bound, bound / floorWall);
  std::printf("PDF file %.1f MB, the pages' JPEGs %.1f MB: ratio %.2f (target 1.5)\n", pdfMb,
              jpegMb, pdfMb / jpegMb);
  std::printf("peak RSS: %.0f MB before the export, %.0f MB after it\n", rssBefore, rssExport);
  return 0;
}
