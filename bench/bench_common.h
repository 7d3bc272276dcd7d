#pragma once
// What the benchmarks share: photo-like test pictures and a stopwatch.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "album/album_stream.h"
#include "gfx/bitmap32.h"

namespace vel::bench {

inline double SecondsSince(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The middle of an odd number of runs (the upper middle of an even number).
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// An empty album as the album and PDF benchmarks make theirs: layout Six, pictures kept
// at their own size, JPEG quality 90.
inline void StartSixAlbum(TAlbumStream& album) {
  album.Clear();
  album.Title = "Bench";
  album.PageLayout = TPageLayout::Six;
  album.ResizeMode = TResizeMode::rmKeep;
  album.JpegQuality = 90;
}

// A photo-like picture: smooth light and colour with some grain, so JPEG sizes and decoding
// costs are those of real photographs. Opaque.
inline TBitmap32 Photo(int width, int height, unsigned seed) {
  TBitmap32 picture(width, height);
  unsigned state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    TColor32* row = picture.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int grain = int(state >> 28) - 8;
      const int r = std::clamp(x * 255 / width + int(seed * 37 % 64) + grain, 0, 255);
      const int g = std::clamp(y * 255 / height + (x ^ y) % 32 + grain, 0, 255);
      const int b = std::clamp((x + y) * 128 / (width + height) + int(seed % 96) + grain, 0, 255);
      row[x] = 0xFF000000u | TColor32(r) << 16 | TColor32(g) << 8 | TColor32(b);
    }
  }
  return picture;
}

// The picture as a binary PPM, the input of cjpeg floors; a failed write ends the benchmark.
inline void WritePpm(const TBitmap32& picture, const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) std::exit(2);
  f.write(QString("P6\n%1 %2\n255\n").arg(picture.Width()).arg(picture.Height()).toLatin1());
  QByteArray row(picture.Width() * 3, '\0');
  for (int y = 0; y < picture.Height(); ++y) {
    const TColor32* src = picture.ScanLine(y);
    for (int x = 0; x < picture.Width(); ++x) {
      row[3 * x] = char(src[x] >> 16);
      row[3 * x + 1] = char(src[x] >> 8);
      row[3 * x + 2] = char(src[x]);
    }
    f.write(row);
  }
}

}  // namespace vel::bench
