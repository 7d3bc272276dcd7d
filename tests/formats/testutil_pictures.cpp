/*
 * Builds pictures for the format tests and compares decoded results with them. It offers a smooth
 * gradient, a photo-like scene with hard-edged shapes, max and root-mean-square channel
 * differences that ignore alpha, and an alpha check. It also decodes a file row by row through a
 * reader, checking the order of its callbacks. The comparisons return a sentinel instead of
 * failing when sizes differ.
 */
#include "testutil_pictures.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>


#include "formats/picture_formats.h"

namespace vel::test {

TBitmap32 PatternPicture(int width, int height) {
  TBitmap32 picture(width, height);
  // Red runs from 0 at the first column to 255 at the last; the max with 1 keeps a one-pixel-wide
  // picture from dividing by zero.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.SetPixel(x, y, Color32(uint8_t(x * 255 / std::max(width - 1, 1)),
                                     uint8_t(y * 255 / std::max(height - 1, 1)), 0x60));
  return picture;
}

int MaxChannelDifference(const TBitmap32& a, const TBitmap32& b) {
  // INT_MAX makes any expectation of a small difference fail when sizes differ.
  if (a.Width() != b.Width() || a.Height() != b.Height()) return INT_MAX;
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const TColor32 p = a.Pixel(x, y), q = b.Pixel(x, y);
      worst = std::max({worst, std::abs(RedOf(p) - RedOf(q)), std::abs(GreenOf(p) - GreenOf(q)),
                        std::abs(BlueOf(p) - BlueOf(q))});
    }
  return worst;
}

double ColourRmse(const TBitmap32& a, const TBitmap32& b) {
  // A zero width is refused here as well, so the division below never has a zero count from that
  // side.
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.Width() == 0) return 1e9;
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const TColor32 p = a.Pixel(x, y), q = b.Pixel(x, y);
      for (int d : {RedOf(p) - RedOf(q), GreenOf(p) - GreenOf(q), BlueOf(p) - BlueOf(q)}) sum += double(d) * d;
    }
  // The mean is over three channels per pixel: one pixel off by 3 in a single channel gives sqrt(9
  // / 3), about 1.73.
  return std::sqrt(sum / (3.0 * a.Width() * a.Height()));
}

TBitmap32 PhotoLikePicture(int width, int height) {
  TBitmap32 picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      int r = int(60 + 150 * u + 30 * std::sin(v * 9));
      int g = int(40 + 120 * v + 40 * std::sin(u * 13 + v * 5));
      int b = int(90 + 80 * std::cos((u - v) * 7));
      // Each shape overwrites the shading, so its outline is a hard edge.
      if (std::hypot(u - 0.3, v - 0.4) < 0.15) r = 230, g = 210, b = 40;  // a sun
      if (u > 0.6 && u < 0.8 && v > 0.55) r = 30, g = 30, b = 35;           // a dark tower
      picture.SetPixel(x, y, Color32(uint8_t(std::clamp(r, 0, 255)), uint8_t(std::clamp(g, 0, 255)),
                                     uint8_t(std::clamp(b, 0, 255)), 0xFF));
    }
  return picture;
}

bool AllAlphaZero(const TBitmap32& picture) {
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      if (AlphaOf(picture.Pixel(x, y)) != 0) return false;
  return true;
}

TBitmap32 DecodeThroughRows(const QString& path) {
  std::unique_ptr<TPictureReader> reader = ReaderFor(path);
  EXPECT_TRUE(reader) << path.toStdString();
  // Returns an empty bitmap when no reader matches; the expectation above has already recorded the
  // failure.
  if (!reader) return {};
  TBitmap32 out;
  int sizeCalls = 0, nextRow = 0, lastPercent = 0;
  // Every row is written into the bitmap sized here, so a row arriving before this call trips the
  // count check below.
  reader->SizeKnown = [&](int w, int h) {
    ++sizeCalls;
    out.SetSize(w, h);
  };
  reader->RowDecoded = [&](const uint8_t* row, int percent, int y) {
    EXPECT_EQ(sizeCalls, 1);
    EXPECT_EQ(y, nextRow++);
    EXPECT_GE(percent, lastPercent);
    lastPercent = percent;
    for (int x = 0; x < out.Width(); ++x)
      out.SetPixel(x, y, Color32(row[3 * x + 2], row[3 * x + 1], row[3 * x], 0xFF));
  };
  reader->Decode();
  // The checks below assume that every callback has run by the time Decode returns.
  EXPECT_EQ(sizeCalls, 1);
  EXPECT_EQ(nextRow, out.Height());
  EXPECT_EQ(lastPercent, 100);
  return out;
}

}  // namespace vel::test
