// albumtool pdf: the album's pages as one PDF file, for print or another viewer.
#include <cstdio>

#include <QDir>

#include "album/self_running.h"
#include "imaging/pdf_export.h"
#include "tools/albumtool.h"
#include "tools/tool_common.h"

namespace vel::tool {

namespace {

const char* kHelp =
    "usage: albumtool pdf ALBUM OUT.pdf [--dpi N] [--pages A-B] [--password-stdin]\n"
    "                    [--no-encrypt]\n"
    "Writes the album's pages as a PDF file, one PDF page per album page at the page's\n"
    "size (500 x 600 pixels at 96 per inch: 5.21 x 6.25 inches), with the album's own\n"
    "front and back covers first and last when it has them. The album's JPEG pictures\n"
    "are stored as they are (their own bytes, placed, turned and faded as on the page),\n"
    "other pictures without loss; text layers are text in their fonts. --dpi N (50 to\n"
    "600) stores pictures finer than N pixels per inch on the page at N instead, for a\n"
    "smaller file. --pages A-B\n"
    "writes album pages A to B only (counting from 1; \"A\" alone is one page), without\n"
    "covers. The file is written beside OUT.pdf and renamed over it when complete.\n"
    "The PDF of a protected album is encrypted (AES-256) with the album's password:\n"
    "it opens and prints with that password only. --no-encrypt writes it unprotected.\n";

// "A-B" or "A" into first and last page.
void ParsePages(const std::string& text, int& first, int& last) {
  // "3-7" gives 3 and 7, "5" gives 5 and 5; "7-3", "0-2", "-3" (an empty first part) and "1-2-3"
  // (three parts, ok1 left false) all throw.
  const QString s = Q(text).trimmed();
  const QStringList parts = s.split(QLatin1Char('-'));
  bool ok1 = false, ok2 = true;
  if (parts.size() == 1) {
    first = last = parts[0].toInt(&ok1);
  } else if (parts.size() == 2) {
    first = parts[0].trimmed().toInt(&ok1);
    last = parts[1].trimmed().toInt(&ok2);
  }
  if (!ok1 || !ok2 || first < 1 || last < first)
    throw TUsageError("--pages needs a range of page numbers from 1, such as 3-7");
}

}  // namespace

// Checks the options, opens the album, points the default pages at the viewer's pictures and
// exports the PDF with a progress callback and collected warnings.
static int RunPdf(const std::vector<std::string>& argv) {
  if (WantsHelp(argv)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  const TArgs args = ParseArgs(argv, {"--dpi", "--pages"}, {"--password-stdin", "--no-encrypt"});
  if (args.positional.size() != 2) throw TUsageError("pdf needs ALBUM and OUT.pdf (see --help)");
  TPrintOptions options;
  if (args.Has("--dpi")) {
    bool ok = false;
    options.MaxPictureDpi = Q(args.Value("--dpi")).toInt(&ok);
    // The range comes from kMinPrintDpi and kMaxPrintDpi, so the message always names the current
    // bounds.
    if (!ok || options.MaxPictureDpi < kMinPrintDpi || options.MaxPictureDpi > kMaxPrintDpi)
      throw TUsageError("--dpi needs a number from " + std::to_string(kMinPrintDpi) + " to " +
                        std::to_string(kMaxPrintDpi));
  }
  if (args.Has("--pages")) ParsePages(args.Value("--pages"), options.FirstPage, options.LastPage);
  // Made absolute before the album is opened.
  const QString out = QFileInfo(Q(args.positional[1])).absoluteFilePath();
  if (QFileInfo(out).isDir()) throw TUsageError(S(out) + " is a folder");

  TOpenedAlbum opened(args.positional[0], args.Has("--password-stdin"));
  const TAlbumStream& album = opened.album;
  // The page count is known only once the album is open, so the range is checked here.
  if (options.LastPage > album.PageCount)
    throw TUsageError("the album has " + std::to_string(album.PageCount) +
                      " page(s); there is no page " + std::to_string(options.LastPage));
  if (album.PageCount == 0) throw TUsageError("the album has no pages");
  // An album without its own covers is printed on the default pages, as the viewer shows it.
  const QString defaults = DefaultPicturesFolder(album);
  options.DefaultLeft.File = defaults + QStringLiteral("/LeftPage.jpg");
  options.DefaultRight.File = defaults + QStringLiteral("/RightPage.jpg");

  // Progress on stderr, on one line when it is a terminal.
  const bool terminal = isatty(fileno(stderr));
  int shown = -1;
  // Prints each page count once; on a terminal "\r" rewrites the same line, otherwise one line per
  // page from 1. It returns true every time.
  const auto progress = [&](int done, int total) {
    if (done == shown || total <= 0) return true;
    shown = done;
    if (terminal)
      std::fprintf(stderr, "\rpage %d of %d", done, total);
    else if (done > 0)
      std::fprintf(stderr, "page %d of %d\n", done, total);
    std::fflush(stderr);
    return true;
  };
  // The PDF is encrypted with the album's own password unless --no-encrypt is given.
  if (album.Protected && !args.Has("--no-encrypt")) options.Password = album.Password;
  if (album.Protected && args.Has("--no-encrypt"))
    std::fprintf(stderr,
                 "albumtool: note: the album is protected, the PDF is not (--no-encrypt)\n");
  QStringList warnings;
  ExportAlbumPdf(album, out, options, progress, &warnings);
  // Ends the line the "\r" progress kept rewriting.
  if (terminal) std::fputs("\n", stderr);
  for (const QString& w : warnings) std::fprintf(stderr, "warning: %s\n", S(w).c_str());
  // The written path goes to stdout, apart from progress and warnings on stderr.
  std::printf("%s\n", S(out).c_str());
  return 0;
}

// true sets needsGui, so main runs this command under a QGuiApplication on the offscreen platform
// for the text layers' fonts.
static const bool registered = RegisterCommand(
    {"pdf", "write the album's pages as a PDF file (pdf ALBUM OUT.pdf [--dpi N] [--pages A-B])",
     RunPdf, true});

}  // namespace vel::tool
