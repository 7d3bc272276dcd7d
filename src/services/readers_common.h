#pragma once
// Readers of the common formats: JPEG (libjpeg-turbo), PNG (libpng), TIFF and fax
// (libtiff), GIF (giflib, first image) and Windows bitmaps (our own, with RLE4/RLE8).
#include <functional>
#include <memory>

#include "services/picture_readers.h"

namespace vel {

std::unique_ptr<TPictureReader> MakeJpegReader(const QString& path);
std::unique_ptr<TPictureReader> MakePngReader(const QString& path);
std::unique_ptr<TPictureReader> MakeTiffReader(const QString& path);
std::unique_ptr<TPictureReader> MakeGifReader(const QString& path);
std::unique_ptr<TPictureReader> MakeBmpReader(const QString& path);

// A reader that can also decode straight into a 32-bit picture, skipping the per-row
// callbacks; LoadPictureFile prefers this path. The result carries alpha 0 in every pixel.
// DecodeInto checks the pixel limit before it sizes the picture.
class TDirectPictureReader {
 public:
  virtual ~TDirectPictureReader() = default;
  virtual void DecodeInto(TBitmap32& picture) = 0;
};

}  // namespace vel
