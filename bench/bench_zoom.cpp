// Zoom to 100 % on a 24-megapixel photo in the photo view at 1920 x 1080: the time from the
// double click to the sharp picture on screen (the full-size decode and the draw), beside
// the floor of decoding the same file once at full size. Peak memory is counted from after
// the test photo was written.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <QApplication>
#include <QTemporaryDir>

#include "bench_common.h"
#include "formats/jpeg_writer.h"
#include "formats/picture_formats.h"
#include "viewer/flip_album.h"

using namespace vel;
using namespace vel::bench;
using Clock = std::chrono::steady_clock;

namespace {

// Peak resident memory since the last reset, in MB (Linux).
double PeakRssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// CPU milliseconds of every thread of this process: on a busy machine they tell what the
// wall time would be on an idle one better than the wall time does.
double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TFlipAlbum::SetDefaultFramePacing(false);
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("photo.jpg"));
  {
    const TBitmap32 photo = Photo(6000, 4000, 7);
    SavePictureJpeg(photo, file, 90);
  }
  ResetPeakRss();

  const int rounds = 5;
  std::vector<double> floor, floorCpu, scaled, sharp, sharpCpu;
  for (int r = 0; r < rounds; ++r) {
    const auto f0 = Clock::now();
    const double c0 = CpuMs();
    TBitmap32 full;
    LoadPictureFile(full, file);
    floor.push_back(SecondsSince(f0) * 1000);
    floorCpu.push_back(CpuMs() - c0);
  }
  for (int r = 0; r < rounds; ++r) {
    // A new book each round: nothing decoded is left from the round before.
    TFlipAlbum book;
    book.resize(1920, 1080);
    book.show();
    app.processEvents();
    book.SetAlbumFolder(dir.path());
    book.BeginUpdate();
    book.AddFrontCoverPage();
    book.AddBlankLeftPage();
    book.AddPage(TBitmap32(500, 600, 0xFFFFFFFF));
    book.AddBlankRightPage();
    book.AddBackCoverPage();
    book.EndUpdate();
    book.AddPicture(2, 250, 300, 300, 200, 0, QStringLiteral("photo.jpg"), QString());
    book.ShowPhoto(0);
    book.WaitForPhoto();
    const auto t0 = Clock::now();
    const double c0 = CpuMs();
    book.ToggleZoom(QPointF(960, 540));
    scaled.push_back(SecondsSince(t0) * 1000);
    book.WaitForPhoto();
    sharp.push_back(SecondsSince(t0) * 1000);
    sharpCpu.push_back(CpuMs() - c0);
    if (!book.PhotoSharp() || book.PhotoScale() != 1.0) {
      std::fprintf(stderr, "the zoom did not end sharp at 100 %%\n");
      return 1;
    }
  }
  std::printf("photo 6000 x 4000 (24 MP) JPEG, window 1920 x 1080, %d rounds\n", rounds);
  std::printf("floor, one full-size decode: %.1f ms median (%.1f ms CPU)\n", Median(floor),
              Median(floorCpu));
  std::printf("zoom to 100 %%: enlarged copy shown after %.1f ms, sharp picture after %.1f ms "
              "median (%.1f ms CPU; target < 250 ms); sharp / floor = %.2f\n",
              Median(scaled), Median(sharp), Median(sharpCpu), Median(sharp) / Median(floor));
  std::printf("peak RSS: %.0f MB (the full picture alone is %.0f MB)\n", PeakRssMb(),
              6000.0 * 4000 * 4 / (1 << 20));
  return 0;
}
