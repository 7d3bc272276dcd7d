#pragma once
// Picture files: which extensions are read, by which reader, and how a file becomes a
// 32-bit picture. Every reading of a picture file goes through LoadPictureFile.
#include <functional>
#include <memory>
#include <optional>

#include <QRect>
#include <QString>

#include "gfx/bitmap32.h"

namespace vel {

// A decoder for one file. SizeKnown is called once before any row; RowDecoded for every row
// from top to bottom with one row of 24-bit pixels (B G R order, as wide as the picture),
// the percent done (0..100) and the row number. Decode throws EVelloriaError (naming the
// file) on damaged or unsupported content.
class TPictureReader {
 public:
  virtual ~TPictureReader() = default;
  std::function<void(int width, int height)> SizeKnown;
  std::function<void(const uint8_t* row, int percent, int rowNumber)> RowDecoded;
  virtual void Decode() = 0;
  const QString& Path() const { return path_; }

 protected:
  explicit TPictureReader(QString path) : path_(std::move(path)) {}
  QString path_;

 private:
  TPictureReader(const TPictureReader&) = delete;
};

// The reader for a file by its lower-cased extension, or null.
std::unique_ptr<TPictureReader> ReaderFor(const QString& path);

// Reads a picture file into picture (alpha 0 in every pixel; the picture's draw mode,
// master alpha, filter and outer colour stay). A JPEG or TIFF is turned upright by its
// EXIF or TIFF orientation, so it shows as every other program shows it; pictures with
// alpha (PNG, GIF transparency, TIFF, icons, the GraphicsMagick formats) are laid over
// white before the alpha is dropped. A file without a reader leaves the picture
// exactly as it was. Errors of the reader pass on to the caller, and the picture then also
// stays as it was. Pictures above PictureLimit() are refused before they are decoded.
void LoadPictureFile(TBitmap32& picture, const QString& path);

// What the header of a picture file tells, without decoding its pixels.
struct TPictureInfo {
  int Width = 0;   // the upright size: an EXIF or TIFF orientation that turns the picture
  int Height = 0;  // by a quarter exchanges the stored width and height
  QString Format;  // the reader: "JPEG", "PNG", "TIFF", "GIF", "BMP", "TGA", "PSD", "EMF" ...
};

// The size and format of a picture file from its header, for the same files and with the
// same errors as LoadPictureFile; nullopt for a file without a reader. Throws "Picture too
// large" when the picture cannot be decoded within PictureLimit() at any size we would hold
// (for a JPEG of one scan: not even at 1/8; for a progressive JPEG, whose decoder holds the
// whole picture's coefficients at any scale, and every other format: at its full size). Nothing of the
// picture's size is allocated. JPEG, PNG, GIF, TIFF and BMP read their headers only (the
// first bytes, the GIF records up to the first image, the first TIFF directory); the
// GraphicsMagick formats are pinged (the file is read, no pixel decoded); our own readers
// of Photoshop, Paint Shop Pro, Autodesk, Dr. Halo and enhanced metafiles read the file
// and stop at their headers, while the icon files (.ico .cur .ani .icl .exe .dll) and the
// TIFF preview of EPS are decoded in full to learn the size. Safe to call from several
// threads at once.
std::optional<TPictureInfo> ReadPictureInfo(const QString& path);

// Reads a picture file reduced for drawing at minWidth x minHeight or less (an upright size,
// as ReadPictureInfo reports it). The result keeps the picture's aspect and is at least
// ScaledPictureSize(full size, need) (picture_transforms.h): at least minWidth wide and
// minHeight high where the picture is that large, never larger than the full size; a need
// of 0 or less on an axis places no demand on it, and no demand at all reads the full size.
// JPEG decodes through the DCT scaling of libjpeg-turbo at the smallest scale n/8 whose
// output is not below that size on either axis (so up to 8/7 of it), without ever holding
// the full picture; the pixel limit then applies to the decoded size only, so a JPEG that
// claims 16384 x 16384 is read at 1/8 (a progressive JPEG keeps the coefficients of the
// whole picture: its full size must be within the limit). Every other format is decoded
// and shrunk at once by area average to exactly that size: a PNG that is not interlaced
// row by row as libpng
// delivers its rows, so the full picture is never held; the GraphicsMagick formats and our
// own readers row by row from their decoders' buffers (which do hold the full picture);
// TIFF, GIF, BMP and EPS from a full decode. Except for JPEG the limit applies to the full
// size. Orientation and alpha over white as in LoadPictureFile.
// Returns false, leaving picture as it was, for a file without a reader; errors as
// LoadPictureFile (the picture then stays as it was). Safe to call from several threads
// at once, for different pictures. With opaque, every pixel's alpha is 255 instead of 0.
bool LoadPictureFileScaled(TBitmap32& picture, const QString& path, int minWidth, int minHeight,
                           bool opaque = false);

// The part region (in the upright picture's pixels, at full size) of a JPEG file, decoded
// without the rest of the picture: what a view zoomed to the picture's own pixels shows
// first. got receives the part decoded (whole blocks: it may reach further left than
// region). Returns false, leaving picture as it was, for other formats and for JPEGs that
// cannot be cut this way (turned by their Exif orientation, CMYK, progressive); errors as
// LoadPictureFile. Safe to call from several threads at once.
bool LoadPictureRegion(TBitmap32& picture, const QString& path, QRect region, QRect& got);

// The extension list of the album readers (".bmp .wmf ... .png ", ending with a blank).
bool IsPictureFile(const QString& name);

// The filter of the picture-open dialogs, description and pattern pairs separated by "|".
QString PictureFilterString();

// Pictures above this many pixels in width or height are refused before decoding.
struct TPictureLimit {
  int MaxWidth = 16384;
  int MaxHeight = 16384;
};
TPictureLimit PictureLimit();
void SetPictureLimit(TPictureLimit limit);

}  // namespace vel
