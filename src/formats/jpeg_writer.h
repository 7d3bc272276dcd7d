#pragma once
// JPEG files of album pictures and exports.
#include <QByteArray>
#include <QString>

#include "gfx/bitmap32.h"

namespace vel {

// Writes picture as a baseline JPEG (alpha dropped) at quality 0..100 (clamped). The file
// is written beside the target and renamed over it only when complete. Throws
// EVelloriaError naming the file on failure (also for an empty picture).
void SavePictureJpeg(const TBitmap32& picture, const QString& path, int quality);

// The same JPEG in memory. Throws EVelloriaError saying why (not naming a file) for an
// empty picture, one too large for JPEG, or a failure of the encoder.
QByteArray EncodePictureJpeg(const TBitmap32& picture, int quality);

}  // namespace vel
