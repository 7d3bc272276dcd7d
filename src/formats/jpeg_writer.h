#pragma once
// JPEG files of album pictures and exports.
#include <QString>

#include "gfx/bitmap32.h"

namespace vel {

// Writes picture as a baseline JPEG (alpha dropped) at quality 0..100 (clamped). The file
// is written beside the target and renamed over it only when complete. Throws
// EVelloriaError naming the file on failure (also for an empty picture).
void SavePictureJpeg(const TBitmap32& picture, const QString& path, int quality);

}  // namespace vel
