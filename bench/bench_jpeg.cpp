// JPEG decoding speed: LoadPictureFile against djpeg on the same photos.
//   bench_jpeg [FOLDER]   decodes every .jpg of FOLDER, or ten generated 2000 x 1500 photos
#include <chrono>
#include <cstdio>
#include <random>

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
  return 0;
}
