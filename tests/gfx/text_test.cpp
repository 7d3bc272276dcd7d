/*
 * Tests the text helpers: converting points to pixels at 96 dpi, building fonts with family
 * aliases and a fallback, measuring text extents, and rendering text into a bitmap where glyph
 * coverage becomes alpha in the text colour. The rendering tests draw "Hello" through one helper
 * and compare levels, colours and clipping pixel by pixel.
 */
#include <gtest/gtest.h>

#include <QFontInfo>

#include "gfx/text.h"

using namespace vel;

TEST(Text, PointsBecomePixelsAt96Dpi) {
  // 20 * 96 / 72 = 26.67 rounds to 27; 12 and 9 points give exactly 16 and 12.
  EXPECT_EQ(PointsToPixels(20), 27);
  EXPECT_EQ(PointsToPixels(12), 16);
  EXPECT_EQ(PointsToPixels(9), 12);
  // A default spec gives 27 pixels, the same as 20 points.
  EXPECT_EQ(MakeFont(TFontSpec{}).pixelSize(), 27);
  // The second argument multiplies the pixel size, here 27 * 16.
  EXPECT_EQ(MakeFont(TFontSpec{}, 16).pixelSize(), 27 * 16);
}

TEST(Text, AliasesResolveToLiberationAndUnknownNamesFallBack) {
  EXPECT_EQ(QFontInfo(MakeFont({QStringLiteral("Times New Roman"), 20, {}})).family(),
            QStringLiteral("Liberation Serif"));
  EXPECT_EQ(QFontInfo(MakeFont({QStringLiteral("Arial"), 20, {}})).family(),
            QStringLiteral("Liberation Sans"));
  const QFont unknown = MakeFont({QStringLiteral("No Such Font 12345"), 20, {}});
  // An unknown family still resolves to some installed font that can be measured.
  EXPECT_FALSE(QFontInfo(unknown).family().isEmpty());
  EXPECT_GT(TextExtent(unknown, QStringLiteral("Ag")).cx, 0);
}

TEST(Text, ExtentGrowsWithTextAndStyle) {
  const QFont f = MakeFont(TFontSpec{});
  const TSize a = TextExtent(f, QStringLiteral("Ag"));
  // The extent height is at least the 27-pixel size.
  EXPECT_GE(a.cy, 27);
  EXPECT_LT(a.cy, 40);
  EXPECT_GT(TextExtent(f, QStringLiteral("AgAg")).cx, a.cx);
  // An empty string measures zero wide.
  EXPECT_EQ(TextExtent(f, QString()).cx, 0);
}

namespace {

TBitmap32 Draw(int level, TColor32 color, TColor32 background = 0) {
  TBitmap32 b(120, 40, background);
  // Draws at (5, 2) into a 120 x 40 bitmap filled with the given background.
  RenderText(b, 5, 2, QStringLiteral("Hello"), TFontSpec{}, level, color);
  return b;
}

}  // namespace

TEST(Text, CoverageGivesAlphaInTheTextColour) {
  for (const int level : {0, 2, 4}) {
    const TBitmap32 b = Draw(level, 0xFF0000FF);
    int covered = 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        const TColor32 p = b.Pixel(x, y);
        if (p == 0) continue;
        ++covered;
        // Blended towards the transparent background: red and green stay 0.
        EXPECT_EQ(p & 0x00FFFF00, 0u) << level;
        EXPECT_GE(BlueOf(p), AlphaOf(p));
        // No glyph pixel lands left of or above the drawing origin.
        EXPECT_GE(x, 5);
        EXPECT_GE(y, 2);
      }
    EXPECT_GT(covered, 100) << level;
  }
}

TEST(Text, LevelsOutsideTheRangeActAsTheNearestEnd) {
  const TBitmap32 l4 = Draw(4, 0xFF000000, 0xFFFFFFFF), l7 = Draw(7, 0xFF000000, 0xFFFFFFFF);
  // Level 7 renders the same as 4 and level -1 the same as 0, while 0 and 4 differ.
  EXPECT_TRUE(std::equal(l4.Bits(), l4.Bits() + 120 * 40, l7.Bits()));
  const TBitmap32 l0 = Draw(0, 0xFF000000, 0xFFFFFFFF), lm = Draw(-1, 0xFF000000, 0xFFFFFFFF);
  EXPECT_TRUE(std::equal(l0.Bits(), l0.Bits() + 120 * 40, lm.Bits()));
  EXPECT_FALSE(std::equal(l0.Bits(), l0.Bits() + 120 * 40, l4.Bits()));
}

TEST(Text, TranslucentColourHalfCoversTheBackground) {
  const TBitmap32 opaque = Draw(0, 0xFF000000, 0xFFFFFFFF);
  const TBitmap32 half = Draw(0, 0x80000000, 0xFFFFFFFF);
  int darkest = 255;
  for (int i = 0; i < 120 * 40; ++i) darkest = std::min<int>(darkest, RedOf(opaque.Bits()[i]));
  EXPECT_LE(darkest, 2);
  int darkestHalf = 255;
  for (int i = 0; i < 120 * 40; ++i) darkestHalf = std::min<int>(darkestHalf, RedOf(half.Bits()[i]));
  // Full coverage 255 at opacity 128: a = 127, 255 - 255 * 127 / 256 = 129.
  EXPECT_EQ(darkestHalf, 129);
}

TEST(Text, ClipsAtTheBitmapEdgesAndBoundsHugeSizes) {
  TBitmap32 b(30, 10, 0);
  // Text far off the top-left, a letter at the right edge and an enormous size must all be clipped
  // or bounded without failing.
  RenderText(b, -20, -15, QStringLiteral("Clipped text"), TFontSpec{}, 4, 0xFF000000);
  RenderText(b, 25, 5, QStringLiteral("W"), TFontSpec{}, 4, 0xFF000000);
  TFontSpec huge;
  huge.Size = 2000000000;
  RenderText(b, 0, 0, QStringLiteral("Huge"), huge, 4, 0xFF000000);
  // Something must still reach the 30 x 10 bitmap.
  EXPECT_GT(std::count_if(b.Bits(), b.Bits() + 300, [](TColor32 p) { return p != 0; }), 0);
}
