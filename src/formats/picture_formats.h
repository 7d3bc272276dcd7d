#pragma once
// Picture files: which extensions are read, by which reader, and how a file becomes a
// 32-bit picture. Every reading of a picture file goes through LoadPictureFile.
#include <functional>
#include <memory>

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
// master alpha, filter and outer colour stay). A file without a reader leaves the picture
// exactly as it was. Errors of the reader pass on to the caller, and the picture then also
// stays as it was. Pictures above PictureLimit() are refused before they are decoded.
void LoadPictureFile(TBitmap32& picture, const QString& path);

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
