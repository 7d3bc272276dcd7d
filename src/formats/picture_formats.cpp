// Extension table, pixel limit, LoadPictureFile and the buffered-reader base.
#include "formats/picture_formats.h"

#include <atomic>
#include <cstring>

#include <QFile>
#include <QFileInfo>

#include "gfx/error.h"
#include "formats/picture_readers.h"
#include "formats/picture_transforms.h"
#include "formats/readers_common.h"

namespace vel {

namespace {

// Atomics, so SetPictureLimit may run while readers on other threads check sizes; each axis is
// stored and loaded on its own.
std::atomic<int> gMaxWidth{16384};
std::atomic<int> gMaxHeight{16384};

// The lower-cased extension with its dot (".jpg"), or empty when the name has none. Only the
// last path component counts, so "a.b/c" has no extension.
QString ExtensionOf(const QString& name) {
  const qsizetype slash = name.lastIndexOf(u'/');
  const qsizetype dot = name.lastIndexOf(u'.');
  // A dot before the last slash belongs to a folder name, so "x.v1/photo" gives empty, while
  // "a/b.JPG" gives ".jpg".
  if (dot < 0 || dot < slash) return {};
  return name.mid(dot).toLower();
}

}  // namespace

TPictureLimit PictureLimit() { return TPictureLimit{gMaxWidth.load(), gMaxHeight.load()}; }

void SetPictureLimit(TPictureLimit limit) {
  gMaxWidth = limit.MaxWidth;
  gMaxHeight = limit.MaxHeight;
}

// Gives the message "Cannot read <path>: <what>"; CheckPictureSize's "Picture too large" message
// is built separately and does not use this prefix.
void ThrowPictureError(const QString& path, const QString& what) {
  throw EVelloriaError(QStringLiteral("Cannot read %1: %2").arg(path, what).toStdString());
}

QByteArray ReadPictureFileBytes(const QString& path) {
  // Whole files are parsed in memory; anything larger cannot be a picture within the limit.
  constexpr qint64 kMaxPictureFileBytes = qint64(2) << 30;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) ThrowPictureError(path, file.errorString());
  if (file.size() > kMaxPictureFileBytes) ThrowPictureError(path, QStringLiteral("the file is too large."));
  QByteArray bytes = file.readAll();
  // readAll returns whatever it got before a failure, so the error is checked afterwards rather
  // than trusting the byte count.
  if (file.error() != QFileDevice::NoError) ThrowPictureError(path, file.errorString());
  return bytes;
}

QByteArray ReadPictureFilePrefix(const QString& path, qint64 maxBytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) ThrowPictureError(path, file.errorString());
  // A file shorter than maxBytes simply gives fewer bytes; only a read error throws.
  QByteArray bytes = file.read(maxBytes);
  if (file.error() != QFileDevice::NoError) ThrowPictureError(path, file.errorString());
  return bytes;
}

void CheckPictureSize(const QString& path, int width, int height) {
  // A zero or negative size is refused before the limit is looked at; with the default limit,
  // 20000 x 100 is refused because its width exceeds 16384, even though its area is small.
  if (width <= 0 || height <= 0)
    ThrowPictureError(path,
                      QStringLiteral("the picture has no pixels (%1 x %2).").arg(width).arg(height));
  const TPictureLimit limit = PictureLimit();
  if (width > limit.MaxWidth || height > limit.MaxHeight)
    throw EVelloriaError(
        QStringLiteral("Picture too large: %1 is %2 x %3 pixels; the limit is %4 x %5 pixels.")
            .arg(path)
            .arg(width)
            .arg(height)
            .arg(limit.MaxWidth)
            .arg(limit.MaxHeight)
            .toStdString());
}

void TBufferedPictureReader::EmitSize(int width, int height) {
  // The check comes first, so a refused size never reaches width_, height_ or the SizeKnown
  // callback; height_ is then used by EmitRow to compute the percent.
  CheckPictureSize(path_, width, height);
  width_ = width;
  height_ = height;
  if (SizeKnown) SizeKnown(width, height);
}

void TBufferedPictureReader::EmitRow(const uint8_t* bgrRow, int rowNumber) {
  // The row is handed on unchanged, so the reader must already deliver B G R bytes.
  if (RowDecoded) RowDecoded(bgrRow, RowPercent(rowNumber, height_), rowNumber);
}

void TBufferedPictureReader::EmitBuffer(const uint8_t* pixels, int width, int height,
                                        std::ptrdiff_t stride, TPixelLayout layout) {
  // One row buffer is reused for every row, so a RowDecoded callback must copy what it needs
  // before returning; stride lets padded source rows be stepped over.
  row_.resize(size_t(width) * 3);
  uint8_t* out = row_.data();
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = pixels + std::ptrdiff_t(y) * stride;
    switch (layout) {
      case TPixelLayout::BGR24:
        std::memcpy(out, in, size_t(width) * 3);
        break;
      case TPixelLayout::RGB24:
        for (int x = 0; x < width; ++x) {
          // Swaps the first and third bytes: a pixel R=10 G=20 B=30 comes out as 30, 20, 10.
          out[3 * x] = in[3 * x + 2];
          out[3 * x + 1] = in[3 * x + 1];
          out[3 * x + 2] = in[3 * x];
        }
        break;
      case TPixelLayout::BGRA32:
        for (int x = 0; x < width; ++x) {
          // The fourth byte (alpha) is skipped.
          out[3 * x] = in[4 * x];
          out[3 * x + 1] = in[4 * x + 1];
          out[3 * x + 2] = in[4 * x + 2];
        }
        break;
      case TPixelLayout::RGBA32:
        for (int x = 0; x < width; ++x) {
          out[3 * x] = in[4 * x + 2];
          out[3 * x + 1] = in[4 * x + 1];
          out[3 * x + 2] = in[4 * x];
        }
        break;
      case TPixelLayout::Gray8:
        // One grey value fills B, G and R alike.
        for (int x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
        break;
    }
    // Percent here is based on the height passed to EmitBuffer, not on height_.
    if (RowDecoded) RowDecoded(out, RowPercent(y, height), y);
  }
}

std::unique_ptr<TPictureReader> ReaderFor(const QString& path) {
  // Only the file name is examined, so dots in folder names never count; the extension is already
  // lower-cased, so "PHOTO.JPEG" picks the JPEG reader.
  const QString ext = ExtensionOf(QFileInfo(path).fileName());
  if (ext.isEmpty()) return nullptr;
  if (ext == u".jpg" || ext == u".jpe" || ext == u".jpeg" || ext == u".jfif")
    return MakeJpegReader(path);
  if (ext == u".png") return MakePngReader(path);
  if (ext == u".tif" || ext == u".tiff" || ext == u".fax") return MakeTiffReader(path);
  if (ext == u".gif") return MakeGifReader(path);
  if (ext == u".bmp" || ext == u".rle" || ext == u".dib") return MakeBmpReader(path);
  static const char* const kRare[] = {
      "eps", "psd", "pdd", "tga", "win", "vst", "vda", "icb", "pcx", "pcc", "scr",
      "rla", "rpf", "sgi", "rgb", "rgba", "bw", "ppm", "pgm", "pbm", "cel", "pic",
      "pcd", "cut", "psp", "ico", "cur", "ani", "icl", "exe", "dll", "wmf", "emf"};
  // The rare table holds names without the dot, so ".psd" is compared as "psd"; an extension that
  // matches nothing, such as ".xyz", yields null.
  const QString bare = ext.mid(1);
  for (const char* r : kRare)
    if (bare == QLatin1String(r)) return MakeRareReader(path, bare);
  return nullptr;
}

namespace {

// The format name of the reader ReaderFor picks.
QString FormatNameOf(const QString& path) {
  // Mirrors ReaderFor's table and must change with it; any other extension is named by the rare
  // reader's table.
  const QString ext = ExtensionOf(QFileInfo(path).fileName());
  if (ext == u".jpg" || ext == u".jpe" || ext == u".jpeg" || ext == u".jfif") return QStringLiteral("JPEG");
  if (ext == u".png") return QStringLiteral("PNG");
  if (ext == u".tif" || ext == u".tiff" || ext == u".fax") return QStringLiteral("TIFF");
  if (ext == u".gif") return QStringLiteral("GIF");
  if (ext == u".bmp" || ext == u".rle" || ext == u".dib") return QStringLiteral("BMP");
  return RareFormatName(ext.mid(1));
}

// Thrown by a size callback to end a decode once the size is known.
struct TSizeKnownStop {};

// loaded becomes picture, which keeps its drawing properties.
void TakeOver(TBitmap32& picture, TBitmap32&& loaded) {
  // The move assignment replaces every property of picture, so these four are saved first,
  // restored afterwards, and Changed is called only once they are back.
  const TDrawMode drawMode = picture.DrawMode;
  const unsigned masterAlpha = picture.MasterAlpha;
  const TStretchFilter filter = picture.StretchFilter;
  const TColor32 outer = picture.OuterColor;
  picture = std::move(loaded);
  picture.DrawMode = drawMode;
  picture.MasterAlpha = masterAlpha;
  picture.StretchFilter = filter;
  picture.OuterColor = outer;
  picture.Changed();
}

}  // namespace

std::optional<TPictureInfo> ReadPictureInfo(const QString& path) {
  std::unique_ptr<TPictureReader> reader = ReaderFor(path);
  if (!reader) return std::nullopt;
  // Readers that parse their own header answer directly; the rest run Decode until SizeKnown
  // fires, and the thrown TSizeKnownStop unwinds out of the decoder before any pixel is stored.
  if (auto* header = dynamic_cast<TInfoPictureReader*>(reader.get())) return header->ReadInfo();
  // The other readers tell the size (checked against the limit) before any pixel; most of
  // them as soon as they have parsed their header.
  TPictureInfo info{0, 0, FormatNameOf(path)};
  reader->SizeKnown = [&](int w, int h) {
    info.Width = w;
    info.Height = h;
    throw TSizeKnownStop{};
  };
  try {
    reader->Decode();
  } catch (const TSizeKnownStop&) {
    return info;
  }
  // Decode finished without ever reporting a size.
  ThrowPictureError(path, QStringLiteral("the picture has no size."));
}

bool LoadPictureFileScaled(TBitmap32& picture, const QString& path, int minWidth, int minHeight,
                           bool opaque) {
  std::unique_ptr<TPictureReader> reader = ReaderFor(path);
  if (!reader) return false;
  const QSize need(minWidth, minHeight);
  TBitmap32 loaded;
  bool alphaSet = false;
  if (auto* scaled = dynamic_cast<TScaledPictureReader*>(reader.get())) {
    // The opaque decode is tried first when asked for; when it returns false, a plain scaled
    // decode runs, and alphaSet records whether alpha is already 255.
    alphaSet = opaque && scaled->DecodeScaledOpaque(loaded, need);
    if (!alphaSet) scaled->DecodeScaledInto(loaded, need);
  } else if (auto* direct = dynamic_cast<TDirectPictureReader*>(reader.get())) {
    TBitmap32 full;
    direct->DecodeInto(full);
    // A full decode is shrunk only when the target differs; when the need asks for the full size
    // or more, the decoded bitmap is moved over as is.
    const QSize target = ScaledPictureSize(QSize(full.Width(), full.Height()), need);
    if (target == QSize(full.Width(), full.Height())) loaded = std::move(full);
    else loaded = ShrinkPicture(full, target.width(), target.height());
  } else {
    std::optional<TBoxShrinker> shrink;
    // The shrinker is created once the size is known and writes into loaded; rows arriving before
    // that find no shrinker and are dropped.
    reader->SizeKnown = [&](int w, int h) {
      CheckPictureSize(path, w, h);
      const QSize target = ScaledPictureSize(QSize(w, h), need);
      shrink.emplace(w, h, target.width(), target.height(), loaded);
    };
    reader->RowDecoded = [&](const uint8_t* row, int, int) {
      if (shrink) shrink->AddBgrRow(row);
    };
    reader->Decode();
  }
  // The reader, whose callbacks capture loaded and shrink by reference, is released before loaded
  // is moved away.
  reader.reset();
  // When no opaque decode set it, alpha is set to 255 over the whole result afterwards.
  if (opaque && !alphaSet) loaded.SetAlpha(255);
  TakeOver(picture, std::move(loaded));
  return true;
}

void LoadPictureFile(TBitmap32& picture, const QString& path) {
  std::unique_ptr<TPictureReader> reader = ReaderFor(path);
  // No reader: nothing is touched, so the caller's picture keeps its content.
  if (!reader) return;
  // Decoded into a fresh bitmap and taken over only when complete, so a failure leaves the
  // caller's picture as it was.
  TBitmap32 loaded;
  if (auto* direct = dynamic_cast<TDirectPictureReader*>(reader.get())) {
    direct->DecodeInto(loaded);
  } else {
    int width = 0, height = 0;
    reader->SizeKnown = [&](int w, int h) {
      CheckPictureSize(path, w, h);
      width = w;
      height = h;
      // The bitmap is sized from the reported size; width and height also bound the rows that
      // follow.
      loaded.SetSize(w, h);
    };
    reader->RowDecoded = [&](const uint8_t* row, int, int y) {
      // Rows outside 0..height-1 are ignored, including any that come before SizeKnown, while
      // height is still 0.
      if (y < 0 || y >= height) return;
      TColor32* dst = loaded.ScanLine(y);
      for (int x = 0; x < width; ++x)
        dst[x] = TColor32(row[3 * x]) | TColor32(row[3 * x + 1]) << 8 |
                 TColor32(row[3 * x + 2]) << 16;
    };
    reader->Decode();
  }
  reader.reset();
  TakeOver(picture, std::move(loaded));
}

bool IsPictureFile(const QString& name) {
  static const QString kList = QStringLiteral(
      ".bmp .wmf .emf .jfif .jpg .jpe .jpeg .rle .dib .win .vst .vda .tga .icb .tiff .tif "
      ".fax .eps .pcx .pcc .scr .rpf .rla .sgi .rgba .rgb .bw .psd .pdd .ppm .pgm .pbm .cel "
      ".pic .pcd .gif .cut .psp .png ");
  const QString ext = ExtensionOf(name);
  if (ext.isEmpty()) return false;
  // Each entry ends with a blank, so the lookup needs a whole extension: ".jp " is not found
  // inside ".jpg ", and "x.PNG" finds ".png ".
  return kList.contains(ext + u' ');
}

QString PictureFilterString() {
  static const char* const kPairs[][2] = {
      {"All Supported Files",
       "*.bmp;*.wmf;*.emf;*.jfif;*.jpg;*.jpe;*.jpeg;*.rle;*.dib;*.win;*.vst;*.vda;*.tga;*.icb;"
       "*.tiff;*.tif;*.fax;*.eps;*.pcx;*.pcc;*.scr;*.rpf;*.rla;*.sgi;*.rgba;*.rgb;*.bw;*.psd;"
       "*.pdd;*.ppm;*.pgm;*.pbm;*.cel;*.pic;*.pcd;*.gif;*.cut;*.psp;*.png;*.ico;*.icl"},
      {"Windows Bitmap (*.bmp)", "*.bmp"},
      {"Windows Metafile (*.wmf,*.emf)", "*.wmf;*.emf"},
      {"JPEG Image (*.jpg,*.jpe,*.jpeg,*.jfif)", "*.jpg;*.jpe;*.jpeg;*.jfif"},
      {"CompuServe GIF Image (*.gif)", "*.gif"},
      {"Portable Network Graphic Image (*.png)", "*.png"},
      {"Truevision Image (*.tga,*.win,*.vst,*.vda,*.icb)", "*.tga;*.win;*.vst;*.vda;*.icb"},
      {"Tagged Image File Format Image (*.tif,*.tiff)", "*.tif;*.tiff"},
      {"Photoshop Image (*.psd,*.pdd)", "*.psd;*.pdd"},
      {"Run Length Encoded Bitmap (*.rle)", "*.rle"},
      {"Device Independent Bitmap (*.dib)", "*.dib"},
      {"GFI Fax Image (*.fax)", "*.fax"},
      {"Encapsulated Postscript Image (*.eps)", "*.eps"},
      {"ZSoft Paintbrush Image (*.pcx,*.pcc)", "*.pcx;*.pcc"},
      {"Word 5.x Screen Capture Image (*.scr)", "*.scr"},
      {"Alias/Wavefront Image (*.rla,*.rpf)", "*.rla;*.rpf"},
      {"SGI True Color Image (*.sgi,*.rgb)", "*.sgi;*.rgb"},
      {"SGI True Color Image with Alpha (*.rgba)", "*.rgba"},
      {"SGI Black/White Image (*.bw)", "*.bw"},
      {"Portable Pixel Map Image (*.ppm)", "*.ppm"},
      {"Portable Gray Map Image (*.pgm)", "*.pgm"},
      {"Portable Bitmap Image (*.pbm)", "*.pbm"},
      {"Autodesk Image (*.cel,*.pic)", "*.cel;*.pic"},
      {"Kodak Photo-CD Image (*.pcd)", "*.pcd"},
      {"Dr. Halo Image (*.cut)", "*.cut"},
      {"Paintshop Pro Image (*.psp)", "*.psp"},
      {"Windows Icon (*.ico)", "*.ico"},
      {"Icon Library (*.icl)", "*.icl"},
  };
  QStringList parts;
  for (const auto& pair : kPairs) {
    // Description and pattern are appended in turn, so the result reads "All Supported
    // Files|*.bmp;...|Windows Bitmap (*.bmp)|*.bmp|...".
    parts << QLatin1String(pair[0]) << QLatin1String(pair[1]);
  }
  // Joined with "|" only between items, so there is none at either end.
  return parts.join(u'|');
}

}  // namespace vel
