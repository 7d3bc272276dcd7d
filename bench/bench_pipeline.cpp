// Albums of camera photos through albumtool, beside the floor of the standard tools in the
// same run: `albumtool list` (headers only) and `albumtool render --all` (pictures decoded at
// their page size on every core) against `unzip` plus `djpeg` of every picture in one
// thread. Prints wall-clock seconds and peak resident memory of each program; no
// assertions (the machine is shared).
//
// usage: bench_pipeline [PICTURES] [WIDTH] [HEIGHT]
//        (default 12 photos of 6000 x 4000, saved with --resize keep)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "bench_common.h"

using namespace vel;
using namespace vel::bench;

namespace {

struct TMeasure {
  double seconds = 0;
  double peakMb = 0;  // largest resident set of the program or any program it ran
  int status = -1;
};

// Runs argv with stdout to /dev/null; wall time and the child's peak RSS from wait4.
TMeasure Measure(const std::vector<std::string>& argv) {
  TMeasure m;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (FILE* devnull = std::fopen("/dev/null", "w")) dup2(fileno(devnull), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    m.seconds = SecondsSince(start);
    m.peakMb = double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return m;
}

void Print(const char* what, const TMeasure& m, const TMeasure& floor) {
  std::printf("%-28s %7.2f s (%.2fx the floor)  peak %7.1f MB%s\n", what, m.seconds,
              floor.seconds > 0 ? m.seconds / floor.seconds : 0.0, m.peakMb,
              m.status == 0 ? "" : "  [FAILED]");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 12;
  const int width = argc > 2 ? std::atoi(argv[2]) : 6000;
  const int height = argc > 3 ? std::atoi(argv[3]) : 4000;
  const std::string tool = (QCoreApplication::applicationDirPath() + "/albumtool").toStdString();
  QTemporaryDir dir;
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/data"));
  const std::string base = dir.path().toStdString();
  std::printf("album of %d photos of %d x %d, quality 90, saved with --resize keep, %d cores\n",
              count, width, height, int(sysconf(_SC_NPROCESSORS_ONLN)));

  // The photos: made once, encoded by cjpeg as a camera would have.
  std::vector<std::string> create = {tool, "create", base + "/photos.abm", "--resize", "keep"};
  for (int i = 0; i < count; ++i) {
    const QString ppm = dir.path() + QString("/photo%1.ppm").arg(i);
    const QString jpg = dir.path() + QString("/photo%1.jpg").arg(i);
    WritePpm(Photo(width, height, unsigned(i)), ppm);
    if (QProcess::execute("cjpeg", {"-quality", "90", "-outfile", jpg, ppm}) != 0) return 2;
    QFile::remove(ppm);
    create.push_back(jpg.toStdString());
  }
  const TMeasure made = Measure(create);
  if (made.status != 0) {
    std::fprintf(stderr, "albumtool create failed\n");
    return 2;
  }
  std::printf("album file: %.1f MB (create: %.2f s, peak %.1f MB)\n",
              double(QFile(dir.path() + "/photos.abm").size()) / (1 << 20), made.seconds,
              made.peakMb);

  // Floor: unzip the album, then djpeg every picture, one after the other.
  const std::string floorScript = "unzip -q -o '" + base + "/photos.abm' -d '" + base +
                                  "/floor' && for f in '" + base +
                                  "'/floor/*.jpg; do djpeg -outfile /dev/null \"$f\" || exit 1; "
                                  "done";
  const TMeasure floor = Measure({"sh", "-c", floorScript});
  const TMeasure list = Measure({tool, "list", base + "/photos.abm"});
  const TMeasure render =
      Measure({tool, "render", base + "/photos.abm", "--all", "--out", base + "/pages"});
  const int pages = int(QDir(dir.path() + "/pages").entryList(QDir::Files).size());

  std::printf("%-28s %7.2f s                    peak %7.1f MB\n", "floor (unzip + djpeg)",
              floor.seconds, floor.peakMb);
  Print("albumtool list", list, floor);
  Print("albumtool render --all", render, floor);
  std::printf("pages rendered: %d\n", pages);
  return 0;
}
