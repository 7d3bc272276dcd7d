// albumtool identify FILE...: the size of each picture as the programs would load it.
#include <cstdio>
#include <optional>

#include <QString>

#include "gfx/error.h"
#include "formats/picture_formats.h"
#include "tools/albumtool.h"

namespace {

// Prints one line per argument, flushing after each, and returns 1 when any line starts with
// "error:".
int RunIdentify(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: albumtool identify FILE...\n");
    return 1;
  }
  // A --help anywhere among the arguments wins, even after file names, and no file is read.
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      std::printf(
          "usage: albumtool identify FILE...\n\n"
          "Reads the header of each picture file as the album programs do and prints one\n"
          "line per file:\n"
          "  FILE: WIDTHxHEIGHT\n"
          "  FILE: error: MESSAGE\n"
          "Exits with 1 when any file could not be read.\n");
      return 0;
    }
  bool failed = false;
  for (const std::string& a : args) {
    const QString path = QString::fromLocal8Bit(a.c_str());
    QString result;
    // Without a reader the header is never read.
    if (!vel::ReaderFor(path)) {
      result = QStringLiteral("error: not a supported picture file");
    } else {
      try {
        // The header tells the size: no pixel is decoded.
        const std::optional<vel::TPictureInfo> info = vel::ReadPictureInfo(path);
        result = info ? QStringLiteral("%1x%2").arg(info->Width).arg(info->Height)
                      : QStringLiteral("error: not a supported picture file");
      } catch (const std::exception& e) {
        result = QStringLiteral("error: ") + QString::fromUtf8(e.what());
      }
    }
    // Failure is judged by the text's prefix, so all three error paths set it.
    if (result.startsWith(u"error:")) failed = true;
    std::printf("%s: %s\n", a.c_str(), result.toLocal8Bit().constData());
    // Flushing keeps each line visible as soon as its file is done, also when stdout is a pipe.
    std::fflush(stdout);
  }
  return failed ? 1 : 0;
}

const bool registered = vel::tool::RegisterCommand(
    {"identify", "print the size of picture files (or why they cannot be read)", RunIdentify});

}  // namespace
