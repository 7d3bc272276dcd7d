// Album Save and Load against the same work done by the standard tools in the same run:
// cjpeg + zip -9 for Save, unzip + djpeg for Load. Prints seconds and ratios.
//
// usage: bench_album [PICTURES] [WIDTH] [HEIGHT] [RUNS]
//        (default 200 pictures of 1600 x 1200, best of 3 runs: the machine is shared)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "album/album_stream.h"
#include "album/work_folder.h"

#include "bench_common.h"

using namespace vel;
using namespace vel::bench;

namespace {

// CPU seconds (user + system) of this process or of its finished children: on a shared
// machine these compare fairer than wall-clock times.
double CpuSecondsSince(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

void Run(const QString& program, const QStringList& args) {
  if (QProcess::execute(program, args) != 0) {
    std::fprintf(stderr, "%s failed\n", program.toLocal8Bit().constData());
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 200;
  const int width = argc > 2 ? std::atoi(argv[2]) : 1600;
  const int height = argc > 3 ? std::atoi(argv[3]) : 1200;
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  QTemporaryDir dir;
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/data"));
  std::printf("album of %d pictures of %d x %d, layout Six, quality 90, best of %d runs\n",
              count, width, height, runs);

  TAlbumStream album;
  StartSixAlbum(album);
  QDir().mkpath(dir.path() + "/ppm");
  for (int i = 0; i < count; ++i) {
    const TBitmap32 photo = Photo(width, height, unsigned(i));
    album.AddItem(-1, TItemKind::ikImage, &photo, QString("photo%1.jpg").arg(i), "", "");
    WritePpm(photo, dir.path() + QString("/ppm/photo%1.ppm").arg(i));
  }

  const QString file = dir.path() + "/bench.abm";
  double save = 1e9, load = 1e9, extracted = 0, saveFloor = 1e9, loadFloor = 1e9;
  double saveCpu = 1e9, loadCpu = 1e9, saveFloorCpu = 1e9, loadFloorCpu = 1e9;
  for (int run = 0; run < runs; ++run) {
    auto t = std::chrono::steady_clock::now();
    double cpu = CpuSecondsSince(RUSAGE_SELF);
    album.Save(file, 0);
    save = std::min(save, SecondsSince(t));
    saveCpu = std::min(saveCpu, CpuSecondsSince(RUSAGE_SELF) - cpu);

    // Save floor: encode every picture with cjpeg, then zip -9 the folder.
    QDir(dir.path() + "/floor").removeRecursively();
    QFile::remove(dir.path() + "/floor.zip");
    QDir().mkpath(dir.path() + "/floor");
    t = std::chrono::steady_clock::now();
    cpu = CpuSecondsSince(RUSAGE_CHILDREN);
    QStringList jpegs;
    for (int i = 0; i < count; ++i) {
      const QString out = dir.path() + QString("/floor/photo%1.jpg").arg(i);
      Run("cjpeg", {"-quality", "90", "-outfile", out,
                    dir.path() + QString("/ppm/photo%1.ppm").arg(i)});
      jpegs << out;
    }
    Run("zip", QStringList{"-q", "-9", "-j", dir.path() + "/floor.zip"} + jpegs);
    saveFloor = std::min(saveFloor, SecondsSince(t));
    saveFloorCpu = std::min(saveFloorCpu, CpuSecondsSince(RUSAGE_CHILDREN) - cpu);
  }

  // The saved pictures go before loading: the loads should not share the machine's memory
  // with a second 200-picture album that only the benchmark keeps.
  album.ClearItems();
  for (int run = 0; run < runs; ++run) {
    auto t = std::chrono::steady_clock::now();
    double cpu = CpuSecondsSince(RUSAGE_SELF);
    TAlbumStream loaded;
    double unpacked = 0;
    loaded.OnProgress = [&](TAlbumStream&, TAlbumProgressKind kind, const QString&, int) {
      if (kind == TAlbumProgressKind::pkExtract) unpacked = SecondsSince(t);
    };
    loaded.Load(file);
    loadCpu = std::min(loadCpu, CpuSecondsSince(RUSAGE_SELF) - cpu);
    if (SecondsSince(t) < load) {
      load = SecondsSince(t);
      extracted = unpacked;
    }
    if (loaded.ItemCount != count) {
      std::fprintf(stderr, "loaded %d of %d pictures\n", loaded.ItemCount, count);
      return 2;
    }
    CloseWorkFolder(loaded.WorkFolder);

    // Load floor: unzip the album, decode every picture with djpeg.
    QDir(dir.path() + "/unzipped").removeRecursively();
    t = std::chrono::steady_clock::now();
    cpu = CpuSecondsSince(RUSAGE_CHILDREN);
    Run("unzip", {"-q", file, "-d", dir.path() + "/unzipped"});
    for (int i = 0; i < count; ++i)
      Run("djpeg",
          {"-outfile", "/dev/null", dir.path() + QString("/unzipped/photo%1.jpg").arg(i)});
    loadFloor = std::min(loadFloor, SecondsSince(t));
    loadFloorCpu = std::min(loadFloorCpu, CpuSecondsSince(RUSAGE_CHILDREN) - cpu);
  }

  std::printf("album file: %.1f MB\n", double(QFile(file).size()) / (1 << 20));
  std::printf("Save %.2f s, floor (cjpeg + zip -9) %.2f s, ratio %.2f\n", save, saveFloor,
              save / saveFloor);
  std::printf("Load %.2f s (unpacking %.2f s, reading %.2f s), floor (unzip + djpeg) %.2f s, "
              "ratio %.2f\n",
              load, extracted, load - extracted, loadFloor, load / loadFloor);
  std::printf("CPU time: Save %.2f s vs %.2f s, ratio %.2f; Load %.2f s vs %.2f s, ratio %.2f\n",
              saveCpu, saveFloorCpu, saveCpu / saveFloorCpu, loadCpu, loadFloorCpu,
              loadCpu / loadFloorCpu);
  return 0;
}
