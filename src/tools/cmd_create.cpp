// albumtool create: an album of pictures, laid out automatically or one picture a page.
#include <cstdio>

#include <QFileInfo>

#include "album/placement.h"
#include "tools/albumtool.h"
#include "tools/tool_common.h"

namespace vel::tool {

namespace {

const char* kHelp =
    "usage: albumtool create OUT.abm [options] PICTURE...\n"
    "Makes an album of the pictures, in the order given.\n"
    "  --layout L       Custom|One|Two|Four|Six|Eight (default Six; Custom puts one\n"
    "                   picture on each page)\n"
    "  --title T, --author A, --copyright C, --comment C   album texts\n"
    "  --quality Q      JPEG quality 0..100 of the album pictures (default 90)\n"
    "  --resize R       keep | limit:WxH | placement (default limit:800x600)\n"
    "  --sound F.mp3    background sound; --loop repeats it\n"
    "  --protect        protect the album with a password, asked on the terminal\n"
    "  --password-stdin read the password from the first line of standard input (the\n"
    "                   album is protected, --protect or not)\n"
    "  --encryption E   aes256 (default) or classic: the weak ZIP encryption that older\n"
    "                   viewers read, which can be broken without the password\n";

// Trims the text and parses it as a whole integer, accepting only low..high inclusive; anything
// else throws TUsageError naming what, e.g. "101" for quality 0..100 gives "bad quality '101'".
int ParseInt(const std::string& text, const char* what, int low, int high) {
  bool ok = false;
  const int v = Q(text).trimmed().toInt(&ok);
  if (!ok || v < low || v > high)
    throw TUsageError(std::string("bad ") + what + " '" + text + "'");
  return v;
}

}  // namespace

// Sets up a TAlbumStream from the options, adds the pictures in argument order and only then
// saves; every bad option or file throws TUsageError before Save, so no album file is written for
// a failed run.
static int RunCreate(const std::vector<std::string>& argv) {
  if (WantsHelp(argv)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  const TArgs args = ParseArgs(
      argv, {"--layout", "--title", "--author", "--copyright", "--comment", "--quality",
             "--resize", "--sound", "--encryption"},
      {"--loop", "--protect", "--password-stdin"});
  // positional[0] is the output and the rest are pictures, hence at least two.
  if (args.positional.size() < 2)
    throw TUsageError("create needs OUT.abm and at least one picture (see --help)");

  TAlbumStream album;
  // Options not given keep the values Clear leaves.
  album.Clear();
  album.Title = Q(args.Value("--title"));
  album.Author = Q(args.Value("--author"));
  album.Copyright = Q(args.Value("--copyright"));
  album.Comment = Q(args.Value("--comment"));
  if (args.Has("--layout")) {
    const QString text = Q(args.Value("--layout"));
    // TPageLayout(-1) is the fallback for unrecognised text, so a -1 result marks a bad layout
    // name.
    album.PageLayout = TextToLayout(text, TPageLayout(-1));
    if (int(album.PageLayout) == -1) throw TUsageError("bad layout '" + S(text) + "'");
  }
  if (args.Has("--quality")) album.JpegQuality = ParseInt(args.Value("--quality"), "quality", 0, 100);
  if (args.Has("--resize")) {
    const QString r = Q(args.Value("--resize")).toLower();
    if (r == "keep") {
      album.ResizeMode = TResizeMode::rmKeep;
    } else if (r == "placement") {
      album.ResizeMode = TResizeMode::rmPlacement;
    } else if (r.startsWith("limit:") && r.mid(6).split('x').size() == 2) {
      const QStringList wh = r.mid(6).split('x');
      album.ResizeMode = TResizeMode::rmLimit;
      album.MaxWidth = ParseInt(S(wh[0]), "width", 1, 65535);
      album.MaxHeight = ParseInt(S(wh[1]), "height", 1, 65535);
    } else {
      throw TUsageError("bad resize mode '" + args.Value("--resize") + "'");
    }
  }
  if (args.Has("--sound")) {
    const QString sound = Q(args.Value("--sound"));
    if (!QFileInfo(sound).isFile()) throw TUsageError("no such sound file: " + S(sound));
    album.IncludeSound = true;
    album.SoundFile = QFileInfo(sound).absoluteFilePath();
    album.SoundLoop = args.Has("--loop");
  } else if (args.Has("--loop")) {
    throw TUsageError("--loop needs --sound");
  }
  const bool protect = WantsProtection(args, "create");
  album.Encryption = EncryptionOption(args, protect);
  if (protect) {
    album.Protected = true;
    // The password is only asked for when the album is protected.
    album.Password = NewAlbumPassword(args.Has("--password-stdin"));
  }

  for (size_t i = 1; i < args.positional.size(); ++i) {
    const std::string& path = args.positional[i];
    if (!QFileInfo(Q(path)).isFile()) throw TUsageError("no such picture: " + path);
    const int index = album.AddItemFromFile(-1, TItemKind::ikImage, Q(path), "", "");
    if (index < 0) throw TUsageError("cannot read the picture " + path);
    TAlbumItem& item = album.GetItem(index);
    // The file exists and was added but holds no picture the readers recognise.
    if (!item.HasPicture())
      throw TUsageError("not a picture file of a known format: " + path);
    if (album.PageLayout == TPageLayout::Custom) {
      // One picture a page, as the reader places loose pictures.
      item.Page = int(album.Items.size());
      // Each page is placed as a one-picture layout from the picture's full size.
      item.Placement = AutoPlacementString(
          AutoPlaceRect(0, TPageLayout::One, item.FullWidth(), item.FullHeight()));
    }
  }
  album.Save(Q(args.positional[0]), 0);
  // Warnings gathered while saving are reported after the file is written.
  for (const QString& w : album.Warnings) std::fprintf(stderr, "warning: %s\n", S(w).c_str());
  return 0;
}

static const bool registered = RegisterCommand(
    {"create", "make an album of pictures (create OUT.abm [options] PICTURE...)", RunCreate});

}  // namespace vel::tool
