// albumtool list: the album keys and one line per item.
#include <cstdio>

#include "album/album_container.h"

#include "tools/albumtool.h"
#include "tools/tool_common.h"

namespace vel::tool {

namespace {

const char* kHelp =
    "usage: albumtool list ALBUM [--password-stdin]\n"
    "Prints the album's keys, then one line per item: page, kind, file name,\n"
    "placement, comment and the picture's size (WIDTHxHEIGHT, empty for texts and\n"
    "missing pictures), separated by tabs; a picture missing from the album is\n"
    "marked \"(missing)\" after its file name. Only the pictures' headers are read.\n"
    "ALBUM is an .abm file, a self-running album or an album folder.\n";

// One line per value: line breaks and tabs of the texts would break the listing.
std::string Flat(const QString& text) {
  QString t = text;
  t.replace("\\", "\\\\").replace("\r\n", "\\n").replace('\n', "\\n").replace('\t', "\\t");
  return S(t);
}

}  // namespace

static int RunList(const std::vector<std::string>& argv) {
  if (WantsHelp(argv)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  const TArgs args = ParseArgs(argv, {}, {"--password-stdin"});
  if (args.positional.size() != 1) throw TUsageError("list needs one ALBUM (see --help)");
  // Only the headers are read: the pictures are never extracted in full.
  const std::string path = args.positional[0];
  if (!QFileInfo::exists(Q(path))) throw TUsageError("no such file: " + path);
  TAlbumStream album;
  struct TWorkFolderCloser {
    TAlbumStream& album;
    ~TWorkFolderCloser() { CloseWorkFolder(album.WorkFolder); }
  } closer{album};
  album.PasswordAsker = ToolPasswordAsker(args.Has("--password-stdin"));
  if (!LoadAlbumHeaders(album, Q(path)))
    throw TUsageError("cannot open " + path + ": " + LoadFailureText(album));
  for (const QString& w : album.Warnings) std::fprintf(stderr, "warning: %s\n", S(w).c_str());

  auto key = [](const char* name, const std::string& value) {
    std::printf("%s=%s\n", name, value.c_str());
  };
  key("Title", Flat(album.Title));
  key("Author", Flat(album.Author));
  key("Comment", Flat(album.Comment));
  key("Copyright", Flat(album.Copyright));
  key("Protected", S(YesNoToText(album.Protected)));
  key("ItemPerPage", S(LayoutToText(album.PageLayout)));
  key("ItemCount", std::to_string(album.ItemCount));
  key("PageCount", std::to_string(album.PageCount));
  key("IncludeCovers", S(YesNoToText(album.IncludeCovers)));
  if (album.IncludeCovers) {
    key("BackgroundAlign", S(AlignToText(album.BackgroundAlign)));
    key("BackgroundColor", S(ColorToText(album.BackgroundColor)));
    key("FrontCoverAlign", S(AlignToText(album.FrontCoverAlign)));
    key("FrontCoverColor", S(ColorToText(album.FrontCoverColor)));
    key("BackCoverAlign", S(AlignToText(album.BackCoverAlign)));
    key("BackCoverColor", S(ColorToText(album.BackCoverColor)));
    key("LeftPageAlign", S(AlignToText(album.LeftPageAlign)));
    key("LeftPageColor", S(ColorToText(album.LeftPageColor)));
    key("RightPageAlign", S(AlignToText(album.RightPageAlign)));
    key("RightPageColor", S(ColorToText(album.RightPageColor)));
  }
  key("IncludeSound", S(YesNoToText(album.IncludeSound)));
  if (album.IncludeSound) key("SoundLoop", S(YesNoToText(album.SoundLoop)));
  for (const auto& item : album.Items) {
    const std::string file = Flat(item->FileName) + (item->Missing ? " (missing)" : "");
    const std::string size =
        item->HasPicture()
            ? std::to_string(item->FullWidth()) + "x" + std::to_string(item->FullHeight())
            : std::string();
    std::printf("%d\t%s\t%s\t%s\t%s\t%s\n", item->Page,
                item->Kind == TItemKind::ikText ? "Text" : "Image", file.c_str(),
                Flat(item->Placement).c_str(), Flat(item->Comment).c_str(), size.c_str());
  }
  return 0;
}

static const bool registered = RegisterCommand(
    {"list", "print an album's keys and items (list ALBUM)", RunList});

}  // namespace vel::tool
