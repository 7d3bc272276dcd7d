// PDF export of an album against img2pdf in the same run (it wraps the same JPEG files into
// a PDF without decoding them: the floor of a PDF that keeps the photos), and the save and
// load of the album protected with AES-256 against the classic ZIP encryption. Each is run
// three times and the medians compared; every step runs in a process of its own under
// /usr/bin/time, so each peak memory is that step's.
//
// usage: bench_pdf [PICTURES] [WIDTH] [HEIGHT]
//        (default 200 pictures of 1600 x 1200, layout Six)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include "album/album_stream.h"
#include "album/work_folder.h"
#include "bench_common.h"
#include "imaging/pdf_export.h"

using namespace vel;
using namespace vel::bench;

namespace {

constexpr const char* kPassword = "bench password";

// One run of a step: wall seconds and peak memory in MB, from /usr/bin/time; a step that
// prints "@@ seconds" on its output times itself (the part after its set-up).
struct TStep {
  double seconds = 0;
  double peakMb = 0;
};

TStep Timed(const QString& program, const QStringList& args) {
  QProcess p;
  p.start("/usr/bin/time", QStringList{"-f", "@@ %e %M"} + QStringList{program} + args);
  p.waitForFinished(-1);
  const QString err = QString::fromLocal8Bit(p.readAllStandardError());
  const auto m = QRegularExpression("@@ ([0-9.]+) ([0-9]+)").match(err);
  if (p.exitCode() != 0 || !m.hasMatch()) {
    std::fprintf(stderr, "failed: %s %s\n%s", program.toLocal8Bit().constData(),
                 args.join(' ').toLocal8Bit().constData(), err.toLocal8Bit().constData());
    std::exit(2);
  }
  const auto own = QRegularExpression("@@ ([0-9.]+)").match(QString::fromLocal8Bit(p.readAllStandardOutput()));
  return {own.hasMatch() ? own.captured(1).toDouble() : m.captured(1).toDouble(),
          m.captured(2).toDouble() / 1024.0};
}

TStep Median(std::vector<TStep> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const TStep& a, const TStep& b) { return a.seconds < b.seconds; });
  TStep m = runs[runs.size() / 2];
  for (const TStep& r : runs) m.peakMb = std::max(m.peakMb, r.peakMb);
  return m;
}

TStep Runs(const QString& program, const QStringList& args) {
  std::vector<TStep> runs;
  for (int i = 0; i < 3; ++i) runs.push_back(Timed(program, args));
  return Median(runs);
}

bool LoadWithPassword(TAlbumStream& album, const QString& file) {
  album.PasswordAsker = [](const QString&, const QString&, QString& password) {
    password = kPassword;
    return true;
  };
  return album.Load(file);
}

// The steps, each run as a process of its own.
int RunStep(const QStringList& a) {
  const QString step = a.value(0);
  if (step == "--make" && a.size() == 5) {
    TAlbumStream album;
    StartSixAlbum(album);
    for (int i = 0; i < a[2].toInt(); ++i) {
      const TBitmap32 photo = Photo(a[3].toInt(), a[4].toInt(), unsigned(i));
      album.AddItem(-1, TItemKind::ikImage, &photo, QString("photo%1.jpg").arg(i), "", "");
    }
    return album.Save(a[1], 0) ? 0 : 2;
  }
  if (step == "--pdf" && a.size() == 3) {
    TAlbumStream album;
    if (!LoadWithPassword(album, a[1])) return 2;
    // The export alone: img2pdf starts from the album's files as well.
    const auto start = std::chrono::steady_clock::now();
    const bool done = ExportAlbumPdf(album, a[2], TPrintOptions());
    std::printf("@@ %.3f\n", SecondsSince(start));
    CloseWorkFolder(album.WorkFolder);
    return done ? 0 : 2;
  }
  if (step == "--protect" && a.size() == 4) {  // SOURCE TARGET aes256|classic
    TAlbumStream album;
    if (!LoadWithPassword(album, a[1])) return 2;
    const QString folder = album.WorkFolder;
    album.Protected = true;
    album.Password = kPassword;
    album.Encryption = a[3] == "classic" ? TZipEncryption::Classic : TZipEncryption::Aes256;
    const bool saved = album.Save(a[2], 0);
    CloseWorkFolder(folder);
    return saved ? 0 : 2;
  }
  if (step == "--open" && a.size() == 2) {
    TAlbumStream album;
    const bool loaded = LoadWithPassword(album, a[1]);
    CloseWorkFolder(album.WorkFolder);
    return loaded ? 0 : 2;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (!args.isEmpty() && args[0].startsWith("--")) return RunStep(args);

  const int count = args.size() > 0 ? args[0].toInt() : 200;
  const int width = args.size() > 1 ? args[1].toInt() : 1600;
  const int height = args.size() > 2 ? args[2].toInt() : 1200;
  QTemporaryDir dir;
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/data"));
  const QString self = QCoreApplication::applicationFilePath();
  const QString file = dir.path() + "/bench.abm";
  Timed(self, {"--make", file, QString::number(count), QString::number(width),
               QString::number(height)});

  // img2pdf gets the album's own JPEG files, in album order.
  const QString folder = dir.path() + "/files";
  if (QProcess::execute("unzip", {"-q", file, "-d", folder}) != 0) return 2;
  QStringList photos;
  for (int i = 0; i < count; ++i) photos << folder + QString("/photo%1.jpg").arg(i);
  TAlbumStream album;
  if (!album.Load(file)) return 2;
  std::printf("album of %d pictures of %d x %d, layout Six: %d pages\n", count, width, height,
              album.PageCount);
  CloseWorkFolder(album.WorkFolder);

  const QString pdf = dir.path() + "/bench.pdf", floorPdf = dir.path() + "/img2pdf.pdf";
  const TStep exported = Runs(self, {"--pdf", file, pdf});
  const TStep floor = Runs("img2pdf", QStringList{"-o", floorPdf} + photos);
  const double pdfMb = double(QFile(pdf).size()) / (1 << 20);
  const double floorMb = double(QFile(floorPdf).size()) / (1 << 20);
  std::printf("PDF export %.2f s (the album open), img2pdf %.2f s (the album's files): ratio "
              "%.2f (target 2)\n",
              exported.seconds,
              floor.seconds, exported.seconds / floor.seconds);
  std::printf("PDF file %.1f MB, img2pdf's %.1f MB: ratio %.2f (target 1.1)\n", pdfMb, floorMb,
              pdfMb / floorMb);
  std::printf("peak RSS: export %.0f MB (target under 200), img2pdf %.0f MB\n", exported.peakMb,
              floor.peakMb);

  // Protection: the same album saved and opened with each scheme.
  const QString aes = dir.path() + "/aes.abm", classic = dir.path() + "/classic.abm";
  const TStep saveAes = Runs(self, {"--protect", file, aes, "aes256"});
  const TStep saveClassic = Runs(self, {"--protect", file, classic, "classic"});
  const TStep openAes = Runs(self, {"--open", aes});
  const TStep openClassic = Runs(self, {"--open", classic});
  std::printf("save AES-256 %.2f s, classic %.2f s: ratio %.2f (target 1.2); peak RSS %.0f / "
              "%.0f MB\n",
              saveAes.seconds, saveClassic.seconds, saveAes.seconds / saveClassic.seconds,
              saveAes.peakMb, saveClassic.peakMb);
  std::printf("load AES-256 %.2f s, classic %.2f s: ratio %.2f (target 1.2); peak RSS %.0f / "
              "%.0f MB\n",
              openAes.seconds, openClassic.seconds, openAes.seconds / openClassic.seconds,
              openAes.peakMb, openClassic.peakMb);
  return 0;
}
