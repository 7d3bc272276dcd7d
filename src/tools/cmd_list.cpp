// albumtool list: the album keys and one line per item.
#include <cstdio>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "album/album_container.h"
#include "layers/rotated_layer.h"

#include "tools/albumtool.h"
#include "tools/tool_common.h"

namespace vel::tool {

namespace {

const char* kHelp =
    "usage: albumtool list ALBUM [--json] [--password-stdin]\n"
    "Prints the album's keys, then one line per item: page, kind, file name,\n"
    "placement, comment and the picture's size (WIDTHxHEIGHT, empty for texts and\n"
    "missing pictures), separated by tabs; a picture missing from the album is\n"
    "marked \"(missing)\" after its file name. Only the pictures' headers are read.\n"
    "ALBUM is an .abm file, a self-running album or an album folder.\n"
    "\n"
    "  --json  one JSON object instead: \"keys\" (the album's keys as above) and\n"
    "          \"items\", each with page, kind, file, missing, comment, text (texts),\n"
    "          position {x, y} (the centre in page pixels), size {width, height},\n"
    "          angle, opacity, locked, pictureSize {width, height} (null when unknown)\n"
    "          and placement (the raw string)\n";

// One line per value: line breaks and tabs of the texts would break the listing.
std::string Flat(const QString& text) {
  // Backslashes are doubled first, so the escapes added next stay distinct: a real tab becomes \t,
  // a literal backslash-t becomes \\t; "\r\n" is replaced before a lone '\n' so it gives one \n.
  QString t = text;
  t.replace("\\", "\\\\").replace("\r\n", "\\n").replace('\n', "\\n").replace('\t', "\\t");
  return S(t);
}

// The fields every placement string begins with (picture and text layers alike), read
// leniently: a field that is missing or not a number comes out as null, so one odd item
// does not hide the others.
QJsonObject ItemJson(const TAlbumItem& item) {
  const bool text = item.Kind == TItemKind::ikText;
  QJsonObject o{{"page", item.Page},
                {"kind", text ? "Text" : "Image"},
                {"file", item.FileName},
                {"missing", item.Missing},
                {"comment", item.Comment},
                {"placement", item.Placement}};
  // The fields are taken by index: 0 position, 1 width, 2 height, 3 locked, 4 angle, 5 opacity
  // and, for texts, 6 the text.
  const QStringList f = SplitPlacement(item.Placement);
  // An absent or non-integer field gives null: " 45 " gives 45, "4.5" or a missing index gives
  // null.
  auto number = [&f](int i) -> QJsonValue {
    bool ok = false;
    const int v = i < f.size() ? f[i].trimmed().toInt(&ok) : 0;
    return ok ? QJsonValue(v) : QJsonValue();
  };
  QJsonValue position;
  // The position is parsed only when field 0 holds the "^**^" separator; otherwise it stays null.
  if (!f.isEmpty() && f[0].contains(QLatin1String("^**^"))) {
    const TFloatPoint p = TextToPoint(f[0]);
    position = QJsonObject{{"x", p.x}, {"y", p.y}};
  }
  o.insert("position", position);
  o.insert("size", QJsonObject{{"width", number(1)}, {"height", number(2)}});
  o.insert("angle", number(4));
  o.insert("opacity", number(5));
  o.insert("locked", f.size() > 3 ? QJsonValue(TextToBool(f[3])) : QJsonValue());
  if (text) o.insert("text", f.size() > 6 ? QJsonValue(DecodeLayerText(f[6])) : QJsonValue());
  // Null when the item has no picture, e.g. texts and missing pictures.
  o.insert("pictureSize", item.HasPicture() ? QJsonValue(QJsonObject{{"width", item.FullWidth()},
                                                                     {"height", item.FullHeight()}})
                                            : QJsonValue());
  return o;
}

}  // namespace

// Loads only the album's headers, collects its keys in a fixed order, then prints either one JSON
// object or key=value lines followed by tab-separated item lines.
static int RunList(const std::vector<std::string>& argv) {
  if (WantsHelp(argv)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  const TArgs args = ParseArgs(argv, {}, {"--password-stdin", "--json"});
  if (args.positional.size() != 1) throw TUsageError("list needs one ALBUM (see --help)");
  // Only the headers are read: the pictures are never extracted in full.
  const std::string path = args.positional[0];
  if (!QFileInfo::exists(Q(path))) throw TUsageError("no such file: " + path);
  TAlbumStream album;
  // Closes the work folder on every exit, including the TUsageError thrown when loading fails.
  struct TWorkFolderCloser {
    TAlbumStream& album;
    ~TWorkFolderCloser() { CloseWorkFolder(album.WorkFolder); }
  } closer{album};
  album.PasswordAsker = ToolPasswordAsker(args.Has("--password-stdin"));
  if (!LoadAlbumHeaders(album, Q(path)))
    throw TUsageError("cannot open " + path + ": " + LoadFailureText(album));
  for (const QString& w : album.Warnings) std::fprintf(stderr, "warning: %s\n", S(w).c_str());

  // A vector rather than a map keeps the listing order for the text output.
  std::vector<std::pair<const char*, QString>> keys;
  auto key = [&keys](const char* name, const QString& value) { keys.emplace_back(name, value); };
  key("Title", album.Title);
  key("Author", album.Author);
  key("Comment", album.Comment);
  key("Copyright", album.Copyright);
  key("Protected", YesNoToText(album.Protected));
  key("ItemPerPage", LayoutToText(album.PageLayout));
  key("ItemCount", QString::number(album.ItemCount));
  key("PageCount", QString::number(album.PageCount));
  key("IncludeCovers", YesNoToText(album.IncludeCovers));
  // The cover alignment and colour keys are listed only when the album has covers.
  if (album.IncludeCovers) {
    key("BackgroundAlign", AlignToText(album.BackgroundAlign));
    key("BackgroundColor", ColorToText(album.BackgroundColor));
    key("FrontCoverAlign", AlignToText(album.FrontCoverAlign));
    key("FrontCoverColor", ColorToText(album.FrontCoverColor));
    key("BackCoverAlign", AlignToText(album.BackCoverAlign));
    key("BackCoverColor", ColorToText(album.BackCoverColor));
    key("LeftPageAlign", AlignToText(album.LeftPageAlign));
    key("LeftPageColor", ColorToText(album.LeftPageColor));
    key("RightPageAlign", AlignToText(album.RightPageAlign));
    key("RightPageColor", ColorToText(album.RightPageColor));
  }
  key("IncludeSound", YesNoToText(album.IncludeSound));
  if (album.IncludeSound) key("SoundLoop", YesNoToText(album.SoundLoop));

  if (args.Has("--json")) {
    QJsonObject keyObject;
    // QJsonObject keeps its keys sorted by name, so the JSON keys do not follow the text order.
    for (const auto& [name, value] : keys) keyObject.insert(QLatin1String(name), value);
    QJsonArray items;
    for (const auto& item : album.Items) items.append(ItemJson(*item));
    const QJsonObject root{{"keys", keyObject}, {"items", items}};
    std::fputs(QJsonDocument(root).toJson(QJsonDocument::Indented).constData(), stdout);
    return 0;
  }
  // Values are flattened so a multi-line title cannot break the one-key-per-line format.
  for (const auto& [name, value] : keys) std::printf("%s=%s\n", name, Flat(value).c_str());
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
