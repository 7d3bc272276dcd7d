#pragma once
// Pixel work shared by the readers and the scaled loads: orientation of camera pictures,
// alpha laid over white, and the area-average shrink.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <QSize>
#include <QString>

#include "gfx/bitmap32.h"

namespace vel {

// The orientation (1..8, the values of the TIFF and EXIF Orientation tag) in an APP1 payload
// of a JPEG file ("Exif\0\0" and a TIFF block). 1 when the payload is no Exif block, has no
// Orientation or an out-of-range one, or is damaged: every read is bounds-checked.
int ExifOrientation(const uint8_t* data, size_t size);

// True for the orientations that exchange width and height (5..8).
inline bool OrientationSwapsAxes(int orientation) { return orientation >= 5 && orientation <= 8; }

// Turns a picture stored in the given orientation into the upright picture every other
// program shows (2 mirror, 3 half turn, 4 flip, 5 transpose, 6 quarter turn clockwise,
// 7 transverse, 8 quarter turn anticlockwise). 1 and unknown values change nothing.
void ApplyOrientation(TBitmap32& picture, int orientation);

// A pixel with straight alpha in its top byte laid over white; the result has alpha 0.
inline TColor32 OverWhite(TColor32 c) {
  const uint32_t a = c >> 24;
  if (a == 255) return c & 0x00FFFFFFu;
  const uint32_t w = 255 * (255 - a) + 127;
  const uint32_t r = ((c >> 16 & 0xFF) * a + w) / 255, g = ((c >> 8 & 0xFF) * a + w) / 255,
                 b = ((c & 0xFF) * a + w) / 255;
  return r << 16 | g << 8 | b;
}

// The size of a reduced picture: the smallest size with the aspect of full whose width is at
// least need's width and whose height is at least need's height, never larger than full.
// A need of 0 or less on an axis places no demand on it; no demand at all gives full.
QSize ScaledPictureSize(QSize full, QSize need);

// The memory a picture's decode may hold at most, in bytes (the viewer's default budget);
// a picture that would need more is shown as not shown, in every program alike.
constexpr int64_t kDefaultDecodeBudget = int64_t(384) << 20;
// What decoding a picture of format ("JPEG", "PNG" ...) and full size for drawing at need
// holds at its peak: a JPEG is read through DCT scaling, other readers may hold the full
// picture while they shrink it.
int64_t DecodePeakBytes(const QString& format, QSize full, QSize need);

// Area-average shrink fed row by row, so a picture that arrives in rows is never held at
// its full size. Every target pixel is the mean of the source pixels whose box it covers.
// Alpha of the result is 0.
class TBoxShrinker {
 public:
  // target is sized width x height (at most the source size on each axis).
  TBoxShrinker(int sourceWidth, int sourceHeight, int width, int height, TBitmap32& target);
  // The next source row (top to bottom), sourceWidth pixels.
  void AddRow(const TColor32* row);
  // The next source row as B G R bytes.
  void AddBgrRow(const uint8_t* row);

 private:
  void Flush();
  int sw_, sh_, w_, h_;
  TBitmap32& target_;
  std::vector<int> column_;         // target column of each source column
  std::vector<uint32_t> colCount_;  // source columns in each target column
  std::vector<uint64_t> sum_;       // per target column: B, G, R
  std::vector<TColor32> bgr_;
  int y_ = 0, outRow_ = 0, rowsInBox_ = 0;
};

// source shrunk by area average to width x height (each at most the source's size).
TBitmap32 ShrinkPicture(const TBitmap32& source, int width, int height);

}  // namespace vel
