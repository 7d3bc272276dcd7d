#include "imaging/gif_palette.h"

#include <gtest/gtest.h>

using vel::TBitmap32;
using vel::TColor32;

namespace {

constexpr TColor32 kGray = 0xFF808080;

TColor32 Rgb(int r, int g, int b) { return 0xFF000000u | TColor32(r << 16 | g << 8 | b); }

TEST(GifPaletteTest, FewColoursAreKeptByFrequencyTiesByFirstMetFromTheBottomRow) {
  // Rows top to bottom; counting starts at the bottom row, left to right.
  const TColor32 R = Rgb(255, 0, 0), G = Rgb(0, 255, 0), B = Rgb(0, 0, 255), W = Rgb(255, 255, 255);
  const TColor32 rows[3][4] = {{G, R, R, R},   //
                               {B, W, G, R},   //
                               {R, B, G, W}};  // bottom: R first, then B, G, W
  TBitmap32 pic(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) pic.SetPixel(x, y, rows[y][x] & 0x00FFFFFF);  // alpha ignored

  const vel::TPopularityPalette p = vel::ReduceByPopularity(pic);
  // R 5 times, G 3, B 2, W 2 (B met before W).
  ASSERT_EQ(p.Colors.size(), 256u);
  EXPECT_EQ(p.UsedColors, 4);
  EXPECT_EQ(p.Colors[0], R);
  EXPECT_EQ(p.Colors[1], G);
  EXPECT_EQ(p.Colors[2], B);
  EXPECT_EQ(p.Colors[3], W);
  for (size_t i = 4; i < 256; ++i) EXPECT_EQ(p.Colors[i], kGray) << i;
  EXPECT_EQ(p.BlueBits + p.GreenBits + p.RedBits, 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(p.Colors[p.Indices[size_t(y * 4 + x)]], rows[y][x]) << x << "," << y;
}

TEST(GifPaletteTest, ThreeHundredColoursKeepTheMostFrequentAndMapTheRestToNearest) {
  // 256 colours twice each, then 44 rare colours once each, each one step of blue away from
  // frequent colour k.
  std::vector<TColor32> pixels;
  auto frequent = [](int k) { return Rgb(k, 255 - k, 100); };
  for (int k = 0; k < 256; ++k) pixels.insert(pixels.end(), 2, frequent(k));
  for (int k = 0; k < 44; ++k) pixels.push_back(Rgb(k * 5, 255 - k * 5, 101));
  TBitmap32 pic(int(pixels.size()), 1);
  for (size_t i = 0; i < pixels.size(); ++i) pic.SetPixel(int(i), 0, pixels[i]);

  const vel::TPopularityPalette p = vel::ReduceByPopularity(pic);
  EXPECT_EQ(p.UsedColors, 256);
  for (int k = 0; k < 256; ++k) EXPECT_EQ(p.Colors[size_t(k)], frequent(k)) << k;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const TColor32 expected = i < 512 ? pixels[i] : frequent(int(i - 512) * 5);
    EXPECT_EQ(p.Colors[p.Indices[i]], expected) << i;
  }
}

// While more than 2049 colours remain, one more low bit goes, in the order blue, red,
// green, blue, red, green ...
TEST(GifPaletteTest, DropsLowBitsChannelByChannelUntilFewEnoughRemain) {
  struct TCase {
    const char* name;
    int reds, greens, blues;  // distinct values per channel (consecutive from 0)
    int blueBits, redBits, greenBits;
  } cases[] = {
      {"2048 colours stay exact", 128, 16, 1, 0, 0, 0},
      {"2304 colours lose a blue bit", 1, 9, 256, 1, 0, 0},
      {"blue first even when it changes nothing", 256, 16, 1, 1, 1, 0},
      {"then green", 256, 256, 1, 3, 3, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.reds * c.greens * c.blues;
    TBitmap32 pic(n, 1);
    int i = 0;
    for (int r = 0; r < c.reds; ++r)
      for (int g = 0; g < c.greens; ++g)
        for (int b = 0; b < c.blues; ++b) pic.SetPixel(i++, 0, Rgb(r, g, b));
    const vel::TPopularityPalette p = vel::ReduceByPopularity(pic);
    EXPECT_EQ(p.BlueBits, c.blueBits);
    EXPECT_EQ(p.RedBits, c.redBits);
    EXPECT_EQ(p.GreenBits, c.greenBits);
    // Palette colours are reduced colours.
    const TColor32 lowBits = TColor32((1u << c.redBits) - 1) << 16 |
                             TColor32((1u << c.greenBits) - 1) << 8 | ((1u << c.blueBits) - 1);
    for (int k = 0; k < p.UsedColors; ++k) EXPECT_EQ(p.Colors[size_t(k)] & lowBits, 0u);
  }
}

TEST(GifPaletteTest, EmptyPictureGivesAnAllGrayPalette) {
  const vel::TPopularityPalette p = vel::ReduceByPopularity(TBitmap32());
  EXPECT_EQ(p.UsedColors, 0);
  EXPECT_TRUE(p.Indices.empty());
  EXPECT_EQ(p.Colors[0], kGray);
}

}  // namespace
