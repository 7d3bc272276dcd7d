#include "testutil_pictures.h"

#include <climits>
#include <cstdlib>

#include <gtest/gtest.h>


#include "formats/picture_formats.h"

namespace vel::test {

TBitmap32 PatternPicture(int width, int height) {
  TBitmap32 picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.SetPixel(x, y, Color32(uint8_t(x * 255 / std::max(width - 1, 1)),
                                     uint8_t(y * 255 / std::max(height - 1, 1)), 0x60));
  return picture;
}

int MaxChannelDifference(const TBitmap32& a, const TBitmap32& b) {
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

bool AllAlphaZero(const TBitmap32& picture) {
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      if (AlphaOf(picture.Pixel(x, y)) != 0) return false;
  return true;
}

TBitmap32 DecodeThroughRows(const QString& path) {
  std::unique_ptr<TPictureReader> reader = ReaderFor(path);
  EXPECT_TRUE(reader) << path.toStdString();
  if (!reader) return {};
  TBitmap32 out;
  int sizeCalls = 0, nextRow = 0, lastPercent = 0;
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
  EXPECT_EQ(sizeCalls, 1);
  EXPECT_EQ(nextRow, out.Height());
  EXPECT_EQ(lastPercent, 100);
  return out;
}

}  // namespace vel::test
