// Makes the default pictures that ship beside the programs: the tool bar strip, a wooden
// table top behind the book, cloth covers and paper pages. Run at build time:
//   vel_gen_defaults <output folder>
// Everything is procedural and seeded, so every build writes the same pictures.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include <QDir>
#include <QString>

#include "gfx/bitmap32.h"
#include "gfx/error.h"
#include "formats/jpeg_writer.h"

using namespace vel;

namespace {

// Value noise on a lattice that wraps every `period` cells across and `periodY` cells down,
// so that pictures tile.
class TPeriodicNoise {
 public:
  TPeriodicNoise(int period, uint32_t seed, int periodY = 0)
      : period_(period), periodY_(periodY > 0 ? periodY : period),
        values_(size_t(period_) * size_t(periodY_)) {
    uint32_t s = seed * 2654435761u + 12345u;
    for (float& v : values_) {
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      v = float(s & 0xFFFF) / 65535.0f;
    }
  }
  // u, v in cells; the result is 0..1.
  float At(double u, double v) const {
    const double fu = std::floor(u), fv = std::floor(v);
    const int iu = int(fu), iv = int(fv);
    const double tu = Smooth(u - fu), tv = Smooth(v - fv);
    const double a = Get(iu, iv), b = Get(iu + 1, iv), c = Get(iu, iv + 1), d = Get(iu + 1, iv + 1);
    return float((a + (b - a) * tu) * (1 - tv) + (c + (d - c) * tu) * tv);
  }
  int Period() const { return period_; }

 private:
  static double Smooth(double t) { return t * t * (3 - 2 * t); }
  float Get(int u, int v) const {
    u = ((u % period_) + period_) % period_;
    v = ((v % periodY_) + periodY_) % periodY_;
    return values_[size_t(v * period_ + u)];
  }
  int period_, periodY_;
  std::vector<float> values_;
};

// Fractal sum of octaves over an image of `size` pixels that tiles: octave k has period
// base * 2^k cells across the image.
double Fbm(const std::vector<TPeriodicNoise>& octaves, double x, double y, double w, double h) {
  double sum = 0, amp = 0.5, norm = 0;
  for (const TPeriodicNoise& n : octaves) {
    sum += amp * n.At(x / w * n.Period(), y / h * n.Period());
    norm += amp;
    amp *= 0.5;
  }
  return sum / norm;
}

std::vector<TPeriodicNoise> Octaves(int basePeriod, int count, uint32_t seed) {
  std::vector<TPeriodicNoise> o;
  for (int k = 0; k < count; ++k) o.emplace_back(basePeriod << k, seed + uint32_t(k) * 7919u);
  return o;
}

uint8_t Byte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

TColor32 Rgb(double r, double g, double b) { return Color32(Byte(r), Byte(g), Byte(b)); }

// A table top of warm wood, planks running across, tiling in both directions.
TBitmap32 Wood(int w, int h) {
  TBitmap32 p(w, h);
  const auto warp = Octaves(4, 4, 11);
  // Fibres: long cells along the grain (8 across, 256 down the tile).
  const TPeriodicNoise fibre(8, 23, 256);
  constexpr int kPlanks = 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double n = Fbm(warp, x, y, w, h);
      // Growth rings: stripes along x, bent by the noise; a whole number of them per tile.
      const double rings = std::fmod(y * 24.0 / h + n * 1.4 + 8.0, 1.0);
      const double ring = std::pow(std::sin(rings * std::numbers::pi), 10.0);
      // Fine fibres stretched along the grain.
      const double f = fibre.At(x / double(w) * 8, y / double(h) * 256);
      double light = 0.66 + 0.25 * (n - 0.5) - 0.16 * ring + 0.14 * (f - 0.5);
      // Plank joints: a dark seam every h / kPlanks rows.
      const int inPlank = y % (h / kPlanks);
      if (inPlank == 0) light *= 0.45;
      if (inPlank == 1) light *= 0.8;
      p.SetPixel(x, y, Rgb(150 * light + 40, 95 * light + 22, 55 * light + 10));
    }
  return p;
}

// Book cloth: a fine plain weave with some mottling, and a blind-embossed double frame.
TBitmap32 Cloth(int w, int h, double r, double g, double b, uint32_t seed) {
  TBitmap32 p(w, h);
  const auto mottle = Octaves(3, 4, seed);
  const auto slub = Octaves(16, 2, seed + 101);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Threads 3 pixels wide; warp over weft on one checker colour, weft over warp on the other.
      const bool warpOnTop = ((x / 3) + (y / 3)) % 2 == 0;
      const double across = std::sin(((warpOnTop ? x : y) % 3 + 0.5) / 3.0 * std::numbers::pi);
      double light = 0.78 + 0.22 * across;
      light *= 0.9 + 0.2 * Fbm(mottle, x, y, w, h);
      light *= 0.95 + 0.1 * slub[1].At(x / double(w) * 32, y / double(h) * 256);
      p.SetPixel(x, y, Rgb(r * light, g * light, b * light));
    }
  // Two embossed frames: a dark groove with a light lip below and right of it.
  auto frame = [&p](int inset, double dark, double lightLip) {
    auto scale = [&p](int x, int y, double f) {
      if (x < 0 || y < 0 || x >= p.Width() || y >= p.Height()) return;
      const TColor32 c = p.Pixel(x, y);
      p.SetPixel(x, y, Rgb(RedOf(c) * f, GreenOf(c) * f, BlueOf(c) * f));
    };
    const int l = inset, t = inset, rr = p.Width() - 1 - inset, bb = p.Height() - 1 - inset;
    for (int x = l; x <= rr; ++x) {
      scale(x, t, dark), scale(x, bb, dark);
      scale(x, t + 1, lightLip), scale(x, bb + 1, lightLip);
    }
    for (int y = t; y <= bb; ++y) {
      scale(l, y, dark), scale(rr, y, dark);
      scale(l + 1, y, lightLip), scale(rr + 1, y, lightLip);
    }
  };
  frame(26, 0.6, 1.25);
  frame(34, 0.75, 1.15);
  return p;
}

// Paper: warm off-white with fibres and faint clouding, shaded towards the spine.
TBitmap32 Paper(int w, int h, bool spineOnRight, uint32_t seed) {
  TBitmap32 p(w, h);
  const auto cloud = Octaves(4, 4, seed);
  const auto fibres = Octaves(64, 2, seed + 31);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double light = 1.0 + 0.025 * (Fbm(cloud, x, y, w, h) - 0.5) +
                     0.02 * (fibres[1].At(x / double(w) * 128, y / double(h) * 128) - 0.5);
      const int fromSpine = spineOnRight ? w - 1 - x : x;
      if (fromSpine < 48) light *= 1.0 - 0.12 * std::pow(1.0 - fromSpine / 48.0, 2.0);
      p.SetPixel(x, y, Rgb(248 * light, 242 * light, 228 * light));
    }
  return p;
}

// The tool bar strip: brushed light metal, tiling sideways.
TBitmap32 Bar(int w, int h) {
  TBitmap32 p(w, h);
  const TPeriodicNoise streaks(4, 77);
  const TPeriodicNoise fine(64, 78);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double t = double(y) / (h - 1);
      double light = 236 - 34 * t + 10 * std::exp(-std::pow((t - 0.15) / 0.1, 2));
      light += 6 * (streaks.At(x / double(w) * 4, y * 1.7) - 0.5);
      light += 4 * (fine.At(x / double(w) * 64, y * 0.9) - 0.5);
      p.SetPixel(x, y, Rgb(light, light + 1, light + 4));
    }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  struct TOutput {
    const char* name;
    std::function<TBitmap32()> make;
  } outputs[] = {
      {"Bar.jpg", [] { return Bar(256, 64); }},
      {"Background.jpg", [] { return Wood(512, 512); }},
      {"FrontCover.jpg", [] { return Cloth(500, 600, 112, 28, 38, 5); }},
      {"BackCover.jpg", [] { return Cloth(500, 600, 112, 28, 38, 6); }},
      {"LeftPage.jpg", [] { return Paper(500, 600, true, 7); }},
      {"RightPage.jpg", [] { return Paper(500, 600, false, 8); }},
  };
  try {
    for (const TOutput& o : outputs)
      SavePictureJpeg(o.make(), QDir(folder).filePath(QString::fromLatin1(o.name)), 90);
  } catch (const EVelloriaError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
