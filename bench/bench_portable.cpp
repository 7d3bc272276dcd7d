// Portable self-running albums: what carrying the viewer's runtime costs in size (each
// carried part, compressed on its own), and the time from start to the first drawn spread:
// the first start (unpacking into an empty cache) and a later start (cache in place), each
// against the installed viewer opening the same album in the same run. Peak RSS per start
// from /usr/bin/time. Targets: overhead at most 25 MB; first start at most 3x, later
// starts at most 1.2x the installed viewer.
//
// Times are those of `--screenshot`: start, open, draw, then a fixed 0.2 s before the shot,
// the same for every program measured.
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "bench_common.h"
#include "formats/jpeg_writer.h"

using namespace vel;
using namespace vel::bench;

namespace {

// Folder of this benchmark's own executable, set at the start of main; the sizes and the measured
// starts find leafturn, leafturn-portable, leafturn-embed, albumtool and the runtime stage
// relative to it.
QString gBin;

// One measured start: Seconds is the elapsed wall time that /usr/bin/time reports (-1 until read),
// and PeakKB is that process's maximum resident set in kilobytes.
struct TStart {
  double Seconds = -1;
  long PeakKB = 0;
};

// Runs program with args under /usr/bin/time; fails the benchmark when it fails.
TStart Measure(const QString& program, const QStringList& args, const QString& cache) {
  QProcess p;
  // Every start runs offscreen with its own XDG_CACHE_HOME, so passing an empty folder makes the
  // portable album unpack from scratch, while passing the warm folder gives a later start.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_CACHE_HOME", cache);
  p.setProcessEnvironment(env);
  // With the format "@@ %e %M", time appends the elapsed seconds and the peak KB to stderr, after
  // anything the program itself wrote there.
  p.start("/usr/bin/time", QStringList{"-f", "@@ %e %M", program} + args);
  // Waits at most 300000 ms; a timeout or a non-zero exit ends the whole benchmark with status 1
  // instead of recording a partial figure.
  if (!p.waitForFinished(300000) || p.exitCode() != 0) {
    std::fprintf(stderr, "bench_portable: %s failed:\n%s\n", qPrintable(program),
                 p.readAllStandardError().constData());
    std::exit(1);
  }
  const QString err = QString::fromLocal8Bit(p.readAllStandardError());
  // lastIndexOf takes the final "@@ " and skips the program's own stderr; for example, "...\n@@
  // 1.42 183244\n" splits into "1.42" and "183244\n", which is why the second part is trimmed.
  const QStringList parts = err.mid(err.lastIndexOf("@@ ") + 3).split(' ');
  TStart s;
  s.Seconds = parts.value(0).toDouble();
  s.PeakKB = parts.value(1).trimmed().toLong();
  return s;
}

// Byte count of the file compressed on its own at zstd level 19, read from stdout; if zstd fails,
// the result is whatever output arrived, possibly 0.
qint64 Compressed(const QString& file) {
  QProcess p;
  p.start("zstd", {"-19", "-q", "-c", file});
  p.waitForFinished(300000);
  return p.readAllStandardOutput().size();
}

// The part of the runtime a carried file belongs to.
QString PartOf(const QString& relative) {
  // Grouping goes by file name, except for the three checks below, which look at the path relative
  // to the stage.
  const QString name = QFileInfo(relative).fileName();
  if (relative == "leafturn") return "viewer (leafturn-embed)";
  if (relative.startsWith("plugins/")) return "Qt plugins";
  if (relative.startsWith("mpg123/")) return "sound";
  // Prefixes are tried in table order and the first match wins, so "libicudata" has to stay ahead
  // of "libicu", or ICU data would be counted as ICU code.
  struct TRule {
    const char* prefix;
    const char* part;
  } static const rules[] = {
      {"libicudata", "ICU data"}, {"libicu", "ICU code"}, {"libQt6", "Qt libraries"},
      {"ld-linux", "C and C++ runtime"}, {"libc.so", "C and C++ runtime"},
      {"libm.so", "C and C++ runtime"}, {"libstdc++", "C and C++ runtime"},
      {"libgcc_s", "C and C++ runtime"}, {"libgomp", "C and C++ runtime"},
      {"libX", "X11 and xcb clients"}, {"libxcb", "X11 and xcb clients"},
      {"libxkb", "X11 and xcb clients"}, {"libSM", "X11 and xcb clients"},
      {"libICE", "X11 and xcb clients"}, {"libbsd", "X11 and xcb clients"},
      {"libmd.so", "X11 and xcb clients"}, {"libuuid", "X11 and xcb clients"},
      {"libEGL", "GL dispatch (glvnd)"}, {"libGLX", "GL dispatch (glvnd)"},
      {"libOpenGL", "GL dispatch (glvnd)"}, {"libGLdispatch", "GL dispatch (glvnd)"},
      {"libfontconfig", "fonts and text"}, {"libfreetype", "fonts and text"},
      {"libharfbuzz", "fonts and text"}, {"libgraphite", "fonts and text"},
      {"libbrotli", "fonts and text"}, {"libexpat", "fonts and text"},
      {"libmd4c", "fonts and text"}, {"libdouble-conversion", "fonts and text"},
      {"libpcre2", "GLib, D-Bus, systemd"}, {"libglib", "GLib, D-Bus, systemd"},
      {"libdbus", "GLib, D-Bus, systemd"}, {"libsystemd", "GLib, D-Bus, systemd"},
      {"libgcrypt", "GLib, D-Bus, systemd"}, {"libgpg-error", "GLib, D-Bus, systemd"},
      {"liblz4", "GLib, D-Bus, systemd"}, {"libcap", "GLib, D-Bus, systemd"},
      {"libb2", "GLib, D-Bus, systemd"},
      {"libzip", "album container (libzip, libcrypto, zlib ...)"},
      {"libcrypto", "album container (libzip, libcrypto, zlib ...)"},
      {"libz.so", "album container (libzip, libcrypto, zlib ...)"},
      {"libbz2", "album container (libzip, libcrypto, zlib ...)"},
      {"liblzma", "album container (libzip, libcrypto, zlib ...)"},
      {"libzstd", "album container (libzip, libcrypto, zlib ...)"},
      {"libjpeg", "pictures (JPEG, PNG, GIF)"}, {"libpng", "pictures (JPEG, PNG, GIF)"},
      {"libgif", "pictures (JPEG, PNG, GIF)"}};
  for (const TRule& r : rules)
    if (name.startsWith(QLatin1String(r.prefix))) return r.part;
  // Any file no rule matches is counted as sound.
  return "sound";  // mpg123, out123 and what the PulseAudio and ALSA outputs need
}

void PrintSizes() {
  // The stage is src/loader/runtime under the parent of the binary folder; every file below it,
  // including subfolders, is counted.
  const QString stage = QDir::cleanPath(gBin + "/../src/loader/runtime");
  const QString portable = gBin + "/leafturn-portable";
  const QString embed = gBin + "/leafturn-embed";
  // Keyed by part name, so all the files of one part add into a single entry.
  std::map<QString, std::pair<qint64, qint64>> parts;  // compressed, unpacked
  QDirIterator it(stage, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    auto& p = parts[PartOf(QDir(stage).relativeFilePath(file))];
    p.first += Compressed(file);
    p.second += QFileInfo(file).size();
  }
  std::vector<std::pair<QString, std::pair<qint64, qint64>>> sorted(parts.begin(), parts.end());
  // Largest compressed part first.
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
  const double mb = 1024.0 * 1024.0;
  std::printf("carried part (each file zstd -19 alone)     compressed MB   unpacked MB\n");
  qint64 sum = 0, unpacked = 0;
  for (const auto& [part, size] : sorted) {
    std::printf("  %-42s %10.2f %13.2f\n", qPrintable(part), size.first / mb, size.second / mb);
    sum += size.first;
    unpacked += size.second;
  }
  std::printf("  %-42s %10.2f %13.2f\n", "sum", sum / mb, unpacked / mb);
  // The archive lies beside the stage folder; its size is printed next to the per-file sum, for
  // comparison.
  const qint64 runtime = QFileInfo(stage + "/../runtime.tar.zst").size();
  std::printf("runtime archive (one solid zstd -19 stream):  %.2f MB\n", runtime / mb);
  std::printf("portable overhead (leafturn-portable):        %.2f MB  (target <= 25 MB)\n",
              QFileInfo(portable).size() / mb);
  // The loader's share is the portable binary minus the runtime archive and 64 more bytes; for
  // example, a 20 MB binary holding an 18 MB archive leaves about 2 MB.
  std::printf("  of it the loader:                           %.2f MB\n",
              (QFileInfo(portable).size() - runtime - 64) / mb);
  std::printf("plain overhead (leafturn-embed):              %.2f MB\n", QFileInfo(embed).size() / mb);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  gBin = QCoreApplication::applicationDirPath();
  // Only these three are checked; leafturn-embed is only sized, and if it is absent QFileInfo
  // reports 0.
  for (const char* needed : {"/leafturn-portable", "/leafturn", "/albumtool"})
    if (!QFileInfo(gBin + needed).isFile()) {
      std::fprintf(stderr, "bench_portable: %s is missing; build it first\n", needed);
      return 1;
    }
  PrintSizes();

  // An album of 12 photo-like 1600 x 1200 pictures, four to a page.
  QTemporaryDir dir;
  // Arguments for albumtool create: the album file, layout Four, then every photo path in order.
  QStringList create = {"create", dir.path() + "/album.abm", "--layout", "Four"};
  for (unsigned i = 0; i < 12; ++i) {
    const QString file = dir.path() + QString("/photo%1.jpg").arg(i);
    // Seeds run from 1 to 12, giving each picture its own content.
    SavePictureJpeg(Photo(1600, 1200, i + 1), file, 90);
    create << file;
  }
  // The create step's own result is not checked; if it produced no album, make-exe fails and the
  // check below stops the run.
  QProcess tool;
  tool.start(gBin + "/albumtool", create);
  tool.waitForFinished(300000);
  const QString album = dir.path() + "/album.abm";
  const QString exe = dir.path() + "/album-portable";
  tool.start(gBin + "/albumtool", {"make-exe", album, exe, "--portable"});
  tool.waitForFinished(300000);
  if (tool.exitCode() != 0 || !QFileInfo(exe).isFile()) {
    std::fprintf(stderr, "bench_portable: albumtool failed\n");
    return 1;
  }
  std::printf("album %.2f MB; portable album %.2f MB\n", QFileInfo(album).size() / 1048576.0,
              QFileInfo(exe).size() / 1048576.0);

  const int runs = 3;
  const QString shot = dir.path() + "/shot.png";
  const QString warm = dir.path() + "/warm-cache";
  // One unmeasured start fills the warm cache, so even the first loop's later start finds it in
  // place.
  Measure(exe, {"--screenshot", shot}, warm);  // fills the warm cache
  double installed = 1e9, first = 1e9, later = 1e9;
  long installedKB = 0, firstKB = 0, laterKB = 0;
  for (int i = 0; i < runs; ++i) {
    // The installed viewer is given the album path and shares the warm cache folder.
    const TStart a = Measure(gBin + "/leafturn", {album, "--screenshot", shot}, warm);
    // Each loop uses a new cold folder (cold0, cold1, ...), removed at the end of the loop, so
    // every first start unpacks into an empty cache.
    const TStart b = Measure(exe, {"--screenshot", shot}, dir.path() + QString("/cold%1").arg(i));
    const TStart c = Measure(exe, {"--screenshot", shot}, warm);
    // Best time and largest peak over the runs, for each of the three starts.
    installed = std::min(installed, a.Seconds);
    first = std::min(first, b.Seconds);
    later = std::min(later, c.Seconds);
    installedKB = std::max(installedKB, a.PeakKB);
    firstKB = std::max(firstKB, b.PeakKB);
    laterKB = std::max(laterKB, c.PeakKB);
    QDir(dir.path() + QString("/cold%1").arg(i)).removeRecursively();
  }
  std::printf("start to first drawn spread (best of %d)      seconds   x installed   peak RSS MB\n", runs);
  // The installed ratio is 1.0 by construction; the portable ratios divide by the installed best.
  std::printf("  installed viewer                          %8.2f   %8.2f   %10.1f\n", installed, 1.0,
              installedKB / 1024.0);
  std::printf("  portable, first start (unpacking)         %8.2f   %8.2f   %10.1f  (target <= 3x)\n",
              first, first / installed, firstKB / 1024.0);
  std::printf("  portable, later start                     %8.2f   %8.2f   %10.1f  (target <= 1.2x)\n",
              later, later / installed, laterKB / 1024.0);
  return 0;
}
