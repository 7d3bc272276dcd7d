#pragma once
// Colour reduction by popularity for GIF exports (viewer and editor alike): the 256 most
// frequent colours become the palette, every pixel takes its nearest entry, no dithering.
#include <cstdint>
#include <vector>

#include "gfx/bitmap32.h"

namespace vel {

constexpr int kGifPaletteSize = 256;
// Distinct colours are counted again with one more dropped bit while more than this many
// remain.
constexpr int kPopularityColorLimit = 2049;
constexpr TColor32 kGifFillColor = 0xFF808080;

struct TPopularityPalette {
  int Width = 0, Height = 0;
  // kGifPaletteSize opaque colours, most frequent first, unused entries kGifFillColor.
  std::vector<TColor32> Colors;
  // Number of entries taken from the picture (the rest are fill).
  int UsedColors = 0;
  // Low bits dropped from blue, green and red at the final precision.
  int BlueBits = 0, GreenBits = 0, RedBits = 0;
  // One palette index per pixel, rows from top to bottom.
  std::vector<uint8_t> Indices;
};

// Reduces the RGB of picture (alpha ignored). Colours are counted from the bottom row up,
// each row from left to right; of equally frequent colours the one met first comes first.
TPopularityPalette ReduceByPopularity(const TBitmap32& picture);

}  // namespace vel
