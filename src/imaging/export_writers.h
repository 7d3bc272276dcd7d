#pragma once
// Picture exports of both programs: Windows bitmap, JPEG and GIF87a files of a 32-bit
// picture at its own size. Each file is written beside the target first and renamed over
// it only when complete; failures throw EVelloriaError naming the file.
#include <QString>

#include "gfx/bitmap32.h"

namespace vel {

// Uncompressed Windows bitmap (14-byte file header, 40-byte information header), rows from
// bottom to top. bitsPerPixel is 24 (B G R, rows padded to 4 bytes) or 32 (B G R and a
// fourth byte of 0).
void SaveBmp(const TBitmap32& picture, const QString& path, int bitsPerPixel = 24);

// Baseline colour JPEG of the picture's RGB.
void SaveJpeg(const TBitmap32& picture, const QString& path, int quality = 90);

// Single-image GIF87a, not interlaced, global palette of 256 entries, 8 bits per pixel,
// colours reduced by popularity (imaging/gif_palette.h).
void SaveGif(const TBitmap32& picture, const QString& path);

}  // namespace vel
