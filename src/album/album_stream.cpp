// The album model: items, cover pictures, defaults and the text forms of the album format.
#include "album/album_stream.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>

#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>

#include "gfx/error.h"
#include "formats/picture_formats.h"
#include "formats/picture_transforms.h"

namespace vel {

namespace {

struct TNamedColor {
  const char* name;
  TColor32 value;
};

// The order in which ColorToText tries the names.
constexpr std::array<TNamedColor, 17> kColorNames{{
    {"Black", 0xFF000000},   {"DimGray", 0xFF3F3F3F}, {"Gray", 0xFF7F7F7F},
    {"LightGray", 0xFFBFBFBF}, {"White", 0xFFFFFFFF},  {"Maroon", 0xFF7F0000},
    {"Green", 0xFF007F00},   {"Olive", 0xFF7F7F00},   {"Navy", 0xFF00007F},
    {"Purple", 0xFF7F007F},  {"Teal", 0xFF007F7F},    {"Red", 0xFFFF0000},
    {"Lime", 0xFF00FF00},    {"Yellow", 0xFFFFFF00},  {"Blue", 0xFF0000FF},
    {"Fuchsia", 0xFFFF00FF}, {"Aqua", 0xFF00FFFF},
}};

constexpr std::array<const char*, 4> kAlignNames{"Stretch", "Tile", "Center", "BestFit"};
constexpr std::array<const char*, 6> kLayoutNames{"Custom", "One", "Two", "Four", "Six", "Eight"};
constexpr std::array<const char*, 3> kResizeModeNames{"Keep", "Limit", "Placement"};

template <typename E, size_t N>
E TextToEnum(const QString& text, const std::array<const char*, N>& names, E def) {
  // Matching ignores surrounding spaces and letter case, and the index of the first matching name
  // becomes the enum value, so each names array must list its names in the enum's numeric order;
  // text that matches no name gives def.
  const QString t = text.trimmed();
  for (size_t i = 0; i < N; ++i)
    if (t.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) return E(i);
  return def;
}

// A signed decimal within 32 bits, or "$" and one to eight hexadecimal digits; the whole
// text must be the number.
bool ParseColorNumber(const QString& t, TColor32& out) {
  // Lower-case hex digits are rejected here, so TextToColor upper-cases the text before calling
  // this.
  if (t.isEmpty()) return false;
  if (t[0] == QLatin1Char('$')) {
    const int n = int(t.size()) - 1;
    // "$" alone or more than eight digits fails, so the value always fits 32 bits; for example
    // "$FF" gives n = 2 and v = 0xFF.
    if (n < 1 || n > 8) return false;
    uint32_t v = 0;
    for (int i = 1; i <= n; ++i) {
      const char16_t c = t[i].unicode();
      uint32_t d;
      if (c >= u'0' && c <= u'9')
        d = c - u'0';
      else if (c >= u'A' && c <= u'F')
        d = c - u'A' + 10;
      else
        return false;
      v = (v << 4) | d;
    }
    out = v;
    return true;
  }
  int i = 0;
  bool negative = false;
  if (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+')) {
    negative = t[0] == QLatin1Char('-');
    i = 1;
  }
  // A bare sign with no digits is not a number.
  if (i >= t.size()) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    const QChar c = t[i];
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    v = v * 10 + (c.unicode() - '0');
    // The bound is one above INT32_MAX so that "-2147483648" can still be read, and it stops a
    // long digit string before int64 could overflow.
    if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) return false;
  }
  if (negative) v = -v;
  // "2147483648" passes the loop but fails here, while "-1" is stored as the bit pattern
  // 0xFFFFFFFF.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  out = TColor32(uint32_t(int32_t(v)));
  return true;
}

// Read by the layout reader through DefaultBackgroundAlign; it is only changed by
// SetDefaultBackgroundAlign.
TPictureAlign g_defaultBackgroundAlign = TPictureAlign::Tile;

}  // namespace

QString AlignToText(TPictureAlign value) {
  const int i = int(value);
  // A value outside the names table gives an empty string rather than a name.
  return i >= 0 && i < int(kAlignNames.size()) ? QString::fromLatin1(kAlignNames[size_t(i)])
                                               : QString();
}

TPictureAlign TextToAlign(const QString& text, TPictureAlign def) {
  return TextToEnum(text, kAlignNames, def);
}

QString LayoutToText(TPageLayout value) {
  const int i = int(value);
  return i >= 0 && i < int(kLayoutNames.size()) ? QString::fromLatin1(kLayoutNames[size_t(i)])
                                                : QString();
}

TPageLayout TextToLayout(const QString& text, TPageLayout def) {
  return TextToEnum(text, kLayoutNames, def);
}

QString ResizeModeToText(TResizeMode value) {
  const int i = int(value);
  return i >= 0 && i < int(kResizeModeNames.size())
             ? QString::fromLatin1(kResizeModeNames[size_t(i)])
             : QString();
}

TResizeMode TextToResizeMode(const QString& text, TResizeMode def) {
  return TextToEnum(text, kResizeModeNames, def);
}

QString YesNoToText(bool value) { return value ? QStringLiteral("Yes") : QStringLiteral("No"); }

bool TextToYesNo(const QString& text, bool def) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return def;
  // Any non-empty text other than "Yes", in any case, reads as false, not as def.
  return t.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
}

QString ColorToText(TColor32 value) {
  // The first entry with an equal value wins, in kColorNames order.
  for (const auto& c : kColorNames)
    if (c.value == value) return QString::fromLatin1(c.name);
  // Unnamed colours become "$" and eight upper-case hex digits, for example 0x12345678 gives
  // "$12345678", which TextToColor reads back.
  return QStringLiteral("$%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

TColor32 TextToColor(const QString& text, TColor32 def) {
  // Upper-casing once lets names match case-insensitively and lets "$ff" reach ParseColorNumber as
  // "$FF".
  const QString t = text.trimmed().toUpper();
  if (t.isEmpty()) return def;
  for (const auto& c : kColorNames)
    if (t == QString::fromLatin1(c.name).toUpper()) return c.value;
  TColor32 v = 0;
  // Text that is neither a name nor a number keeps def.
  return ParseColorNumber(t, v) ? v : def;
}

TItemKind TextToKind(const QString& text, TItemKind def) {
  const QString t = text.trimmed();
  if (t.compare(QLatin1String("IMAGE"), Qt::CaseInsensitive) == 0) return TItemKind::ikImage;
  if (t.compare(QLatin1String("TEXT"), Qt::CaseInsensitive) == 0) return TItemKind::ikText;
  return def;
}

int PicturesPerPage(TPageLayout layout) {
  switch (layout) {
    // Custom counts as one picture per page.
    case TPageLayout::Custom:
    case TPageLayout::One:
      return 1;
    case TPageLayout::Two:
      return 2;
    case TPageLayout::Four:
      return 4;
    case TPageLayout::Six:
      return 6;
    case TPageLayout::Eight:
      return 8;
  }
  // Reached only for a value outside the enum.
  return 0;
}

TColor32 OpaqueButtonFaceColor() {
  // The palette is only asked when the running application is a QGuiApplication, so console runs
  // such as albumtool get the fixed colour.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return TColor32(QGuiApplication::palette().color(QPalette::Button).rgb()) | 0xFF000000u;
  return 0xFFF0F0F0u;
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  // The 64-bit product of two 32-bit values cannot overflow.
  const int64_t p = int64_t(number) * int64_t(numerator);
  const int64_t d = denominator;
  // Round the magnitude half up, then give it the sign of the true quotient.
  const int64_t ap = p < 0 ? -p : p, ad = d < 0 ? -d : d;
  // For MulDiv(5, 1, 2): ap = 5, ad = 2, q = (5 + 1) / 2 = 3, and MulDiv(-5, 1, 2) gives -3, so
  // halves round away from zero.
  int64_t q = (ap + ad / 2) / ad;
  if ((p < 0) != (d < 0)) q = -q;
  // A quotient outside 32 bits reports -1, the same as a zero divisor, so callers cannot tell -1
  // apart from these failures.
  if (q < std::numeric_limits<int32_t>::min() || q > std::numeric_limits<int32_t>::max())
    return -1;
  return int(q);
}

void SetDefaultBackgroundAlign(TPictureAlign align) { g_defaultBackgroundAlign = align; }
TPictureAlign DefaultBackgroundAlign() { return g_defaultBackgroundAlign; }

QString EscapeLayoutText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // Backslashes are doubled first so that an escaped "\n" cannot be mistaken for a real
    // backslash followed by n; for example a single backslash, then "x", then CR LF becomes two
    // backslashes, "x", backslash-n.
    if (c == QLatin1Char('\\')) {
      out += QLatin1String("\\\\");
    } else if (c == QLatin1Char('\r')) {
      // CR LF and a lone CR are both one line break.
      if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
      out += QLatin1String("\\n");
    } else if (c == QLatin1Char('\n')) {
      out += QLatin1String("\\n");
    } else {
      out += c;
    }
  }
  return out;
}

QString UnescapeLayoutText(const QString& text) {
  // Text without a backslash cannot hold an escape and is returned as it is.
  if (!text.contains(QLatin1Char('\\'))) return text;
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A trailing lone backslash and pairs other than "\\" and "\n" fall through and are copied as
    // they stand.
    if (c == QLatin1Char('\\') && i + 1 < text.size()) {
      const QChar n = text[i + 1];
      if (n == QLatin1Char('\\')) {
        out += QLatin1Char('\\');
        ++i;
        continue;
      }
      if (n == QLatin1Char('n')) {
        out += QLatin1Char('\n');
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

TAlbumStream::TAlbumStream() = default;
TAlbumStream::~TAlbumStream() = default;

// Only album settings and fixed pictures are reset; Items stay until ClearItems.
void TAlbumStream::Clear() {
  Title.clear();
  Author.clear();
  Comment.clear();
  Copyright.clear();
  SoundFile.clear();
  for (QString* f : {&FrontCoverFile, &BackCoverFile, &LeftPageFile, &RightPageFile,
                     &BackgroundFile})
    f->clear();
  SoundLoop = false;
  for (TBitmap32* p : {&BarPicture, &BackgroundPicture, &FrontCoverPicture, &BackCoverPicture,
                       &LeftPagePicture, &RightPagePicture})
    p->SetSize(0, 0);
  BackgroundAlign = TPictureAlign::Tile;
  // The background colour follows the running system, unlike the fixed cover and page colours
  // below.
  BackgroundColor = OpaqueButtonFaceColor();
  FrontCoverAlign = TPictureAlign::Stretch;
  FrontCoverColor = 0xFF7F7F7F;
  BackCoverAlign = TPictureAlign::Stretch;
  BackCoverColor = 0xFF7F7F7F;
  LeftPageAlign = TPictureAlign::Stretch;
  LeftPageColor = 0xFFFFFFFF;
  RightPageAlign = TPictureAlign::Stretch;
  RightPageColor = 0xFFFFFFFF;
  ResizeMode = TResizeMode::rmLimit;
  JpegQuality = kDefaultJpegQuality;
  MaxWidth = kDefaultMaxWidth;
  MaxHeight = kDefaultMaxHeight;
  PageLayout = TPageLayout::Six;
  IncludeCovers = false;
  IncludeSound = false;
}

void TAlbumStream::ClearItems() {
  // ItemCount mirrors Items.size() and must be kept in step with it.
  Items.clear();
  ItemCount = 0;
}

int TAlbumStream::AppendItem(int page, TItemKind kind, std::unique_ptr<TBitmap32> picture,
                             const QString& fileName, const QString& comment,
                             const QString& placement) {
  auto item = std::make_unique<TAlbumItem>();
  item->Page = page;
  item->Kind = kind;
  item->Placement = placement;
  item->Comment = comment;
  item->FileName = fileName;
  item->Picture = std::move(picture);
  Items.push_back(std::move(item));
  // The new item is always last, so its index is size - 1.
  ItemCount = int(Items.size());
  return ItemCount - 1;
}

int TAlbumStream::AddItem(int page, TItemKind kind, const TBitmap32* picture,
                          const QString& fileName, const QString& comment,
                          const QString& placement) {
  std::unique_ptr<TBitmap32> copy;
  // Text items never carry a picture, whatever picture is passed.
  if (kind == TItemKind::ikImage) {
    try {
      // A null picture gives an empty bitmap, so HasPicture is false while the item still counts
      // as an image.
      copy = picture ? std::make_unique<TBitmap32>(*picture) : std::make_unique<TBitmap32>();
    } catch (const std::bad_alloc&) {
      copy.reset();  // the item is appended without a picture
    }
  }
  return AppendItem(page, kind, std::move(copy), fileName, comment, placement);
}

int TAlbumStream::AddItemFromFile(int page, TItemKind kind, const QString& path,
                                  const QString& comment, const QString& placement) {
  if (kind == TItemKind::ikText)
    return AddItem(page, TItemKind::ikText, nullptr, QString(), comment, placement);
  // Only the header is read: the pixels are decoded when and at the size they are drawn.
  std::optional<TPictureInfo> info;
  try {
    info = ReadPictureInfo(path);
  } catch (const std::exception&) {
    // A reader error appends nothing and returns -1, unlike an unreadable format below.
    return -1;
  }
  if (!info) {
    // A file no reader takes reads as an empty picture.
    return AppendItem(page, TItemKind::ikImage, std::make_unique<TBitmap32>(),
                      QFileInfo(path).fileName(), comment, placement);
  }
  // Picture is null, so the fields set below make this a file-referencing item that LoadPicture
  // decodes on demand.
  const int index = AppendItem(page, TItemKind::ikImage, nullptr, QFileInfo(path).fileName(),
                               comment, placement);
  TAlbumItem& item = *Items[size_t(index)];
  item.PictureFile = QFileInfo(path).absoluteFilePath();
  item.PictureFormat = info->Format;
  item.PictureWidth = info->Width;
  item.PictureHeight = info->Height;
  return index;
}

int TAlbumStream::AddPictureFileItem(int page, const QString& path, const QString& format,
                                     int width, int height, const QString& fileName,
                                     const QString& comment, const QString& placement,
                                     bool keepJpegBytes) {
  // The header values are taken as given; the file itself is not opened here.
  const int index = AppendItem(page, TItemKind::ikImage, nullptr, fileName, comment, placement);
  TAlbumItem& item = *Items[size_t(index)];
  item.PictureFile = QFileInfo(path).absoluteFilePath();
  item.PictureFormat = format;
  item.PictureWidth = width;
  item.PictureHeight = height;
  item.KeepJpegBytes = keepJpegBytes;
  return index;
}

bool TAlbumItem::HasPicture() const {
  // An in-memory picture takes precedence over PictureFile.
  if (Picture) return !Picture->Empty();
  return !PictureFile.isEmpty();
}

bool TAlbumItem::SavedAsItIs() const {
  // Only file-referencing items qualify; the need passed is an empty QSize, checked against
  // kDefaultDecodeBudget.
  if (Picture || PictureFile.isEmpty()) return false;
  return DecodePeakBytes(PictureFormat, QSize(PictureWidth, PictureHeight), QSize()) >
         kDefaultDecodeBudget;
}

int TAlbumItem::FullWidth() const {
  if (Picture) return Picture->Width();
  return PictureFile.isEmpty() ? 0 : PictureWidth;
}

int TAlbumItem::FullHeight() const {
  if (Picture) return Picture->Height();
  return PictureFile.isEmpty() ? 0 : PictureHeight;
}

bool TAlbumItem::LoadPicture(TBitmap32& result, int minWidth, int minHeight) const {
  if (Picture) {
    if (Picture->Empty()) {
      result.SetSize(0, 0);
      return false;
    }
    const QSize size = ScaledPictureSize(QSize(Picture->Width(), Picture->Height()),
                                         QSize(minWidth, minHeight));
    // The layers draw with the pixels' alpha: an opaque picture is shrunk and stays
    // opaque; one with any other alpha is given as it is, at its own size.
    bool opaque = true;
    const size_t n = size_t(Picture->Width()) * size_t(Picture->Height());
    // The scan stops at the first pixel whose alpha is not 255.
    for (size_t i = 0; i < n && opaque; ++i) opaque = Picture->Bits()[i] >> 24 == 255;
    // The picture is copied at full size when it has any non-opaque pixel or when the wanted size
    // is not smaller in both dimensions.
    if (!opaque || (size.width() >= Picture->Width() && size.height() >= Picture->Height())) {
      result = *Picture;
    } else {
      result = ShrinkPicture(*Picture, size.width(), size.height());
      // Forcing alpha back to 255 keeps the shrunk copy opaque, like its source.
      result.SetAlpha(255);
    }
    return true;
  }
  if (PictureFile.isEmpty()) {
    result.SetSize(0, 0);
    return false;
  }
  TBitmap32 decoded;
  if (!LoadPictureFileScaled(decoded, PictureFile, minWidth, minHeight, true)) {
    result.SetSize(0, 0);
    return false;
  }
  // The result is replaced only after a successful decode; every failure path leaves it empty.
  result = std::move(decoded);
  return true;
}

TAlbumItem& TAlbumStream::GetItem(int index) {
  if (index < 0 || size_t(index) >= Items.size())
    throw EListIndexError("List index out of bounds (" + std::to_string(index) + ")");
  return *Items[size_t(index)];
}

void TAlbumStream::ReportProgress(TAlbumProgressKind kind, int percent, const QString& message) {
  // The callback takes message before percent, the reverse of this method's order; nothing happens
  // when OnProgress is unset.
  if (OnProgress) OnProgress(*this, kind, message, percent);
}

}  // namespace vel
