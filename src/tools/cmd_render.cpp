// albumtool render: the album's pages as PNG pictures, drawn by the viewer's page renderer.
#include <cstdio>

#include <QDir>
#include <QImage>

#include "album/self_running.h"
#include "layers/page_pipeline.h"
#include "layers/page_renderer.h"
#include "formats/picture_formats.h"
#include "tools/albumtool.h"
#include "tools/tool_common.h"

namespace vel::tool {

namespace {

const char* kHelp =
    "usage: albumtool render ALBUM (--page N | --all) --out PATH [--password-stdin]\n"
    "Renders album pages as the viewer shows them (500 x 600, page background and\n"
    "layers) and writes them as PNG. --page N writes page N (counting from 1) to the\n"
    "file PATH; --all writes every page into the folder PATH as page-001.png,\n"
    "page-002.png ... (the folder is created when missing). An album without its own\n"
    "covers gets the default page backgrounds of the installed Default folder.\n";

// The viewer's default page background: <name> in the default pictures folder, stretched,
// white where there is no picture.
TBitmap32 DefaultPagePicture(const TAlbumStream& album, const char* name) {
  // Stays empty when the file is missing or fails to load; the page background then shows its
  // white colour instead.
  TBitmap32 picture;
  const QString path = DefaultPicturesFolder(album) + QLatin1Char('/') + QLatin1String(name);
  if (!QFileInfo::exists(path)) return picture;
  try {
    LoadPictureForPlacement(picture, path, TPictureAlign::Stretch, kPageWidth, kPageHeight);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "warning: %s\n", e.what());
    // After a failed decode the picture is reset to empty, so a partly loaded picture is never
    // drawn; the warning goes to stderr and rendering goes on.
    picture.SetSize(0, 0);
  }
  return picture;
}

void WritePng(const TBitmap32& page, const QString& path) {
  // The page outlives the save: its pixels are written without a copy.
  const QImage image = page.ToQImageShared();
  // A null image also counts as a failed write and becomes a usage error that names the path.
  if (image.isNull() || !image.save(path, "PNG"))
    throw TUsageError("cannot write " + S(path));
}

}  // namespace

static int RunRender(const std::vector<std::string>& argv) {
  if (WantsHelp(argv)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  const TArgs args = ParseArgs(argv, {"--page", "--out"}, {"--all", "--password-stdin"});
  if (args.positional.size() != 1) throw TUsageError("render needs one ALBUM (see --help)");
  // Comparing the two Has results catches both mistakes at once: neither option given, or both
  // given.
  if (args.Has("--page") == args.Has("--all"))
    throw TUsageError("render needs either --page N or --all");
  if (!args.Has("--out")) throw TUsageError("render needs --out PATH");
  const QString out = Q(args.Value("--out"));
  // Stays 0 with --all; later steps use pageNumber > 0 to choose between writing one file and
  // writing a folder.
  int pageNumber = 0;
  if (args.Has("--page")) {
    bool ok = false;
    pageNumber = Q(args.Value("--page")).toInt(&ok);
    // For example "--page 0", "--page -2" and "--page x" all end here.
    if (!ok || pageNumber < 1) throw TUsageError("--page needs a page number from 1");
  }

  TOpenedAlbum opened(args.positional[0], args.Has("--password-stdin"));
  const TAlbumStream& album = opened.album;

  TPageBackground left = LeftPageBackground(album), right = RightPageBackground(album);
  // Loaded only for an album without its own covers. These bitmaps must outlive the builder,
  // because the backgrounds set below hold their addresses.
  const TBitmap32 defLeft = album.IncludeCovers ? TBitmap32() : DefaultPagePicture(album, "LeftPage.jpg");
  const TBitmap32 defRight = album.IncludeCovers ? TBitmap32() : DefaultPagePicture(album, "RightPage.jpg");
  if (!album.IncludeCovers) {
    left = TPageBackground{&defLeft, TPictureAlign::Stretch, clWhite32};
    right = TPageBackground{&defRight, TPictureAlign::Stretch, clWhite32};
  }
  std::vector<int> pages;
  if (pageNumber > 0) {
    if (pageNumber > album.PageCount)
      throw TUsageError("the album has " + std::to_string(album.PageCount) + " page(s); there is no page " +
                        std::to_string(pageNumber));
    // Page indices are counted from 0 from here on: --page 3 asks the builder for index 2.
    pages.push_back(pageNumber - 1);
  } else {
    // The folder is made only in --all mode; mkpath also returns true for a folder that already
    // exists.
    if (!QDir().mkpath(out)) throw TUsageError("cannot create the folder " + S(out));
    // PageCount is bounded by the album reader (kMaxAlbumPage).
    for (int i = 0; i < album.PageCount; ++i) pages.push_back(i);
  }
  // The pictures are decoded on every core, each at the size its page draws it; the pages
  // come out in order.
  TPageBuilder builder(album, left, right);
  builder.Start(pages);
  TRenderedPage page;
  // Loops until the builder reports no further page.
  while (builder.TakeNext(page, -1)) {
    for (const QString& w : page.Warnings) std::fprintf(stderr, "warning: %s\n", S(w).c_str());
    // The first page with an error stops the command; pages already written stay on disk.
    if (!page.Error.isEmpty())
      throw TUsageError("page " + std::to_string(page.PageIndex + 1) + ": " + S(page.Error));
    if (pageNumber > 0) {
      WritePng(page.Picture, out);
    } else {
      const QString file = QDir(out).filePath(
          QStringLiteral("page-%1.png").arg(page.PageIndex + 1, 3, 10, QLatin1Char('0')));
      WritePng(page.Picture, file);
      // Each path is printed and flushed as soon as its file is written, so a reader of stdout
      // sees every page as it comes.
      std::printf("%s\n", S(file).c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}

// The command is registered during static initialisation; the bool only exists to make that call.
static const bool registered = RegisterCommand(
    {"render", "write album pages as PNG (render ALBUM --page N | --all --out PATH)", RunRender, true});

}  // namespace vel::tool
