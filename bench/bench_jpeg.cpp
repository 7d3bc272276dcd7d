// JPEG decoding speed: LoadPictureFile against djpeg on the same photos; then one camera
// photo of 6000 x 4000 decoded in full, reduced for a page (LoadPictureFileScaled) and read
// for its header only, each in a process of its own so that its peak resident memory
// (getrusage ru_maxrss) is its own.
//   bench_jpeg [FOLDER]   decodes every .jpg of FOLDER, or ten generated 2000 x 1500 photos
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "bench_common.h"
#include "formats/jpeg_writer.h"
#include "formats/picture_formats.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct TMeasure {
  double seconds = -1;  // best of the rounds
  long peakKb = -1;     // peak resident memory of the process that ran them
};

// Runs work rounds times in a child process; the best time and the child's peak resident
// memory come back through a pipe.
TMeasure InChild(int rounds, const std::function<void()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    TMeasure m;
    m.seconds = 1e100;
    for (int i = 0; i < rounds; ++i) {
      const auto start = Clock::now();
      work();
      m.seconds = std::min(m.seconds, Seconds(Clock::now() - start));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    m.peakKb = usage.ru_maxrss;
    const ssize_t written = write(fds[1], &m, sizeof m);
    _exit(written == sizeof m ? 0 : 1);
  }
  close(fds[1]);
  TMeasure m;
  if (pid < 0 || read(fds[0], &m, sizeof m) != sizeof m) m = {};
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return m;
}

// Time of a command run through the shell (best of rounds). Its memory is not reported:
// Linux starts the peak of a spawned program at the size of the process that spawned it.
TMeasure Program(int rounds, const QString& command) {
  const QByteArray line = command.toLocal8Bit();
  TMeasure m = InChild(rounds, [&] {
    if (std::system(line.constData()) != 0) std::fprintf(stderr, "failed: %s\n", line.constData());
  });
  m.peakKb = -1;
  return m;
}

void Print(const char* what, const TMeasure& m) {
  if (m.peakKb < 0)
    std::printf("  %-44s %8.2f ms\n", what, m.seconds * 1e3);
  else
    std::printf("  %-44s %8.2f ms   peak resident %7.1f MB\n", what, m.seconds * 1e3, double(m.peakKb) / 1024);
}

// The camera-photo case: one 6000 x 4000 JPEG for a page picture of 250 x 300.
int CameraPhoto(const QString& folder) {
  const QString path = folder + QStringLiteral("/camera.jpg");
  std::printf("\nmaking a photo of 6000 x 4000 at quality 90 ...\n");
  {
    const vel::TBitmap32 photo = vel::bench::Photo(6000, 4000, 7);
    vel::SavePictureJpeg(photo, path, 90);
  }  // freed before the children are forked, so none of them inherits it
  const int rounds = 3;
  std::printf("6000 x 4000 JPEG, best of %d rounds, each line in its own process:\n", rounds);
  Print("djpeg, full size (floor)", Program(rounds, QStringLiteral("djpeg -outfile /dev/null '%1'").arg(path)));
  Print("djpeg -scale 1/8 (floor)", Program(rounds, QStringLiteral("djpeg -scale 1/8 -outfile /dev/null '%1'").arg(path)));
  Print("process alone (no decode)", InChild(1, [] {}));
  Print("LoadPictureFile (full size)", InChild(rounds, [&] {
    vel::TBitmap32 picture;
    vel::LoadPictureFile(picture, path);
  }));
  QSize got;
  Print("LoadPictureFileScaled(250 x 300)", InChild(rounds, [&] {
    vel::TBitmap32 picture;
    vel::LoadPictureFileScaled(picture, path, 250, 300);
  }));
  {
    vel::TBitmap32 picture;
    vel::LoadPictureFileScaled(picture, path, 250, 300);
    got = QSize(picture.Width(), picture.Height());
  }
  Print("ReadPictureInfo (header only)", InChild(rounds * 10, [&] { vel::ReadPictureInfo(path); }));
  std::printf("  the reduced picture is %d x %d\n", got.width(), got.height());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir temp;
  QStringList files;
  if (argc > 1) {
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    for (const QString& name : dir.entryList({"*.jpg", "*.jpeg", "*.JPG"}, QDir::Files, QDir::Name))
      files << dir.filePath(name);
  } else {
    std::printf("making 10 photos of 2000 x 1500 at quality 90 ...\n");
    for (unsigned i = 0; i < 10; ++i) {
      const QString path = temp.filePath(QStringLiteral("photo%1.jpg").arg(i));
      vel::SavePictureJpeg(vel::bench::Photo(2000, 1500, unsigned(i)), path, 90);
      files << path;
    }
  }
  if (files.isEmpty()) {
    std::fprintf(stderr, "no JPEG files\n");
    return 1;
  }

  const int rounds = 5;
  double ours = 1e100, djpeg = 1e100;
  qint64 pixels = 0;
  for (int round = 0; round < rounds; ++round) {
    pixels = 0;
    auto start = Clock::now();
    for (const QString& f : files) {
      vel::TBitmap32 picture;
      vel::LoadPictureFile(picture, f);
      pixels += qint64(picture.Width()) * picture.Height();
    }
    ours = std::min(ours, Seconds(Clock::now() - start));

    start = Clock::now();
    for (const QString& f : files) {
      QProcess p;
      p.start("djpeg", {"-outfile", "/dev/null", f});
      if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        std::fprintf(stderr, "djpeg failed on %s\n", qPrintable(f));
        return 1;
      }
    }
    djpeg = std::min(djpeg, Seconds(Clock::now() - start));
  }
  std::printf("%lld files, %.1f megapixels, best of %d rounds\n", static_cast<long long>(files.size()),
              double(pixels) / 1e6, rounds);
  std::printf("LoadPictureFile: %8.1f ms  (%.1f ms per file, %.0f Mpx/s)\n", ours * 1e3,
              ours * 1e3 / double(files.size()), double(pixels) / 1e6 / ours);
  std::printf("djpeg (PPM):     %8.1f ms  (%.1f ms per file, process start included)\n",
              djpeg * 1e3, djpeg * 1e3 / double(files.size()));
  std::printf("ratio LoadPictureFile / djpeg: %.2f\n", ours / djpeg);
  return CameraPhoto(temp.path());
}
