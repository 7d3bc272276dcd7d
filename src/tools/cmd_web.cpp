// albumtool web: the album as a web album, a folder that any browser shows as the book.
#include <cstdio>

#include <QDir>

#include "tools/albumtool.h"
#include "tools/tool_common.h"
#include "web/web_export.h"

namespace vel::tool {

namespace {

const char* kHelp =
    "usage: albumtool web ALBUM OUTDIR [--force] [--password-stdin]\n"
    "Writes the album as a web album: a folder with index.html that any browser opens,\n"
    "from the disk (a double click) or from any web host, showing the album as a turning\n"
    "book with its photos, texts and sound, without loading anything from elsewhere.\n"
    "The page pictures are drawn at 1x and 2x of the page size; the photos keep their\n"
    "own bytes. A protected album is written encrypted (AES-256-GCM, the key derived\n"
    "from the album's password with PBKDF2-SHA-256); the page asks for the password.\n"
    "OUTDIR must be missing or empty; --force writes into a folder that holds other\n"
    "files (files and folders of the web album's names are replaced). The album is\n"
    "written into a new folder beside OUTDIR and moved into place when complete.\n";

}  // namespace

static int RunWeb(const std::vector<std::string>& argv) {
  if (WantsHelp(argv)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  const TArgs args = ParseArgs(argv, {}, {"--force", "--password-stdin"});
  if (args.positional.size() != 2) throw TUsageError("web needs ALBUM and OUTDIR (see --help)");
  // Made absolute, so the check, the export and the index.html path printed at the end all use the
  // same folder, whatever the working directory.
  const QString out = QFileInfo(Q(args.positional[1])).absoluteFilePath();
  TWebExportOptions options;
  options.Force = args.Has("--force");
  // Refused before the album is opened (and its password asked for).
  CheckWebTarget(out, options.Force);

  TOpenedAlbum opened(args.positional[0], args.Has("--password-stdin"));
  const TAlbumStream& album = opened.album;
  // The export gets a password only for a protected album.
  if (album.Protected) options.Password = album.Password;

  // Progress is printed only when stderr is a terminal; the carriage return keeps overwriting one
  // line.
  const bool terminal = isatty(fileno(stderr));
  // Starts at -1 so the first report, 0%, always prints. After that a line is printed only when
  // the whole percentage changes: done 3 of 7 gives 42%.
  int shown = -1;
  const auto progress = [&](int done, int total) {
    // A total of 0 reports 100% instead of dividing by zero.
    const int percent = total > 0 ? done * 100 / total : 100;
    if (percent == shown) return true;
    shown = percent;
    if (terminal) {
      std::fprintf(stderr, "\rwriting the web album: %d%%", percent);
      std::fflush(stderr);
    }
    return true;
  };
  QStringList warnings;
  ExportWebAlbum(album, out, options, progress, &warnings);
  // Ends the progress line before any warnings are printed.
  if (terminal) std::fputs("\n", stderr);
  for (const QString& w : warnings) std::fprintf(stderr, "warning: %s\n", S(w).c_str());
  if (album.Protected)
    std::fprintf(stderr, "the album is protected: the web album is encrypted and asks for its password\n");
  // The path of the written index.html is the command's result on stdout.
  std::printf("%s\n", S(QDir(out).filePath(QStringLiteral("index.html"))).c_str());
  return 0;
}

static const bool registered = RegisterCommand(
    {"web", "write the album as a web album folder (web ALBUM OUTDIR [--force])", RunWeb, true});

}  // namespace vel::tool
