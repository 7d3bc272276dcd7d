#pragma once
// Readers of the common formats: JPEG (libjpeg-turbo), PNG (libpng), TIFF and fax
// (libtiff), GIF (giflib, first image) and Windows bitmaps (our own, with RLE4/RLE8).
#include <functional>
#include <memory>

#include <QSize>

#include "formats/picture_readers.h"

namespace vel {

std::unique_ptr<TPictureReader> MakeJpegReader(const QString& path);
std::unique_ptr<TPictureReader> MakePngReader(const QString& path);
std::unique_ptr<TPictureReader> MakeTiffReader(const QString& path);
std::unique_ptr<TPictureReader> MakeGifReader(const QString& path);
std::unique_ptr<TPictureReader> MakeBmpReader(const QString& path);

// The first image of a TIFF into picture (alpha 0, pixel limit checked before it is sized),
// read from the file at path, or from size bytes at data when data is not null (a preview
// held inside another file). Errors name path.
void DecodeTiffInto(TBitmap32& picture, const QString& path, const uint8_t* data = nullptr,
                    size_t size = 0);

// A reader that can also decode straight into a 32-bit picture, skipping the per-row
// callbacks; LoadPictureFile prefers this path. The result carries alpha 0 in every pixel.
// DecodeInto checks the pixel limit before it sizes the picture.
class TDirectPictureReader {
 public:
  virtual ~TDirectPictureReader() = default;
  virtual void DecodeInto(TBitmap32& picture) = 0;
};

// A reader that tells the size (after any orientation) and its format from the file's header
// without decoding pixels. Throws like a decode, also for a size above the limit.
class TInfoPictureReader {
 public:
  virtual ~TInfoPictureReader() = default;
  virtual TPictureInfo ReadInfo() = 0;
};

// A reader that decodes a reduced picture itself (at least ScaledPictureSize of need, see
// LoadPictureFileScaled), without holding the full size. Alpha 0 in every pixel.
class TScaledPictureReader {
 public:
  virtual ~TScaledPictureReader() = default;
  virtual void DecodeScaledInto(TBitmap32& picture, QSize need) = 0;
  // The same with alpha 255 in every pixel instead of 0, for callers that want the picture
  // opaque: saves them a pass over it. False (picture untouched) where the reader cannot.
  virtual bool DecodeScaledOpaque(TBitmap32& /*picture*/, QSize /*need*/) { return false; }
};

// A reader that decodes the whole picture into 32-bit rows; the row callbacks are served
// from that picture afterwards.
class TWholePictureReader : public TBufferedPictureReader, public TDirectPictureReader {
 public:
  using TBufferedPictureReader::TBufferedPictureReader;
  void Decode() override;
};

}  // namespace vel
