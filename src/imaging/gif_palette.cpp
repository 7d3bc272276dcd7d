/*
 * Reduces a picture to a GIF palette. It drops low bits from blue, red and green in turn until at
 * most kPopularityColorLimit distinct colours remain. It then takes the 256 most frequent of those
 * as the palette and maps each pixel to its nearest entry by squared RGB distance. The same mask
 * is applied when counting and when mapping, so the lookup cache and the palette hold the same
 * reduced colours.
 */
#include "imaging/gif_palette.h"

#include <algorithm>
#include <unordered_map>

namespace vel {

namespace {

struct TColorCount {
  uint32_t Rgb;
  int Count;
};

uint32_t Mask(int redBits, int greenBits, int blueBits) {
  // Clears the low bits of one channel. For example, bits = 3 gives (0xFF << 3) & 0xFF = 0xF8, and
  // 8 gives 0.
  const uint32_t r = (0xFFu << redBits) & 0xFFu;
  const uint32_t g = (0xFFu << greenBits) & 0xFFu;
  const uint32_t b = (0xFFu << blueBits) & 0xFFu;
  return (r << 16) | (g << 8) | b;
}

// Counts the distinct masked colours in the picture's counting order; stops early once
// more than kPopularityColorLimit are found, since the caller then drops another bit anyway.
std::vector<TColorCount> CountColors(const TBitmap32& picture, uint32_t mask) {
  std::unordered_map<uint32_t, int> where;
  std::vector<TColorCount> counts;
  // Counts from the bottom row up. Together with the stable sort, this order decides which of
  // equally frequent colours comes first.
  for (int y = picture.Height() - 1; y >= 0; --y) {
    const TColor32* row = picture.ScanLine(y);
    for (int x = 0; x < picture.Width(); ++x) {
      const uint32_t c = row[x] & mask;
      // where maps each colour to its index in counts, so counts keeps the order in which colours
      // are first met.
      auto [it, inserted] = where.try_emplace(c, int(counts.size()));
      if (inserted) {
        counts.push_back({c, 1});
        // Returns with limit + 1 entries. The caller only needs to see that the limit was passed.
        if (counts.size() > size_t(kPopularityColorLimit)) return counts;
      } else {
        ++counts[size_t(it->second)].Count;
      }
    }
  }
  return counts;
}

int Distance(uint32_t a, uint32_t b) {
  const int dr = int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF);
  const int dg = int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF);
  const int db = int(a & 0xFF) - int(b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

}  // namespace

TPopularityPalette ReduceByPopularity(const TBitmap32& picture) {
  TPopularityPalette out;
  out.Width = picture.Width();
  out.Height = picture.Height();
  out.Colors.assign(kGifPaletteSize, kGifFillColor);

  int bits[3] = {0, 0, 0};  // blue, red, green: the order in which bits are dropped
  int step = 0;
  std::vector<TColorCount> counts;
  for (;;) {
    const uint32_t mask = Mask(bits[1], bits[2], bits[0]);
    counts = CountColors(picture, mask);
    if (counts.size() <= size_t(kPopularityColorLimit)) break;
    if (bits[0] == 8 && bits[1] == 8 && bits[2] == 8) break;  // cannot happen: one colour
    // step cycles through blue, red, green. After four steps: blue 2, red 1, green 1.
    ++bits[step % 3];
    ++step;
  }
  out.BlueBits = bits[0];
  out.RedBits = bits[1];
  out.GreenBits = bits[2];
  const uint32_t mask = Mask(out.RedBits, out.GreenBits, out.BlueBits);

  // The stable sort keeps first-met order among equal counts.
  std::stable_sort(counts.begin(), counts.end(), [](const TColorCount& a, const TColorCount& b) {
    return a.Count > b.Count;
  });
  out.UsedColors = int(std::min(counts.size(), size_t(kGifPaletteSize)));
  for (int i = 0; i < out.UsedColors; ++i) out.Colors[size_t(i)] = 0xFF000000u | counts[size_t(i)].Rgb;

  // Caches the nearest index per masked colour, so the 256-entry search runs once for each
  // distinct colour.
  std::unordered_map<uint32_t, uint8_t> nearest;
  out.Indices.resize(size_t(out.Width) * size_t(out.Height));
  for (int y = 0; y < out.Height; ++y) {
    const TColor32* row = picture.ScanLine(y);
    uint8_t* dst = out.Indices.data() + size_t(y) * size_t(out.Width);
    for (int x = 0; x < out.Width; ++x) {
      const uint32_t c = row[x] & mask;
      auto it = nearest.find(c);
      if (it == nearest.end()) {
        int best = 0;
        int bestDist = Distance(c, out.Colors[0]);
        // Stops at an exact match. The strict < keeps the lower index on ties.
        for (int i = 1; i < kGifPaletteSize && bestDist > 0; ++i) {
          const int d = Distance(c, out.Colors[size_t(i)]);
          if (d < bestDist) {
            best = i;
            bestDist = d;
          }
        }
        it = nearest.emplace(c, uint8_t(best)).first;
      }
      dst[x] = it->second;
    }
  }
  return out;
}

}  // namespace vel
