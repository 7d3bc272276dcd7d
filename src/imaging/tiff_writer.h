#pragma once
// The editor's own TIFF writer: one uncompressed RGB strip, little-endian, the directory
// after the pixels, 87.7 pixels per inch.
#include <QIODevice>
#include <QString>

#include "gfx/bitmap32.h"

namespace vel {

// Exactly ten bytes.
inline constexpr char kTiffSoftware[11] = "Velloria 1";

// Writes bitmap to device, which is positioned at 0 and can seek. Throws EVelloriaError
// for a picture of 65536 pixels or more on a side (the format's SHORT fields) or a write
// error.
void WriteTiff(QIODevice& device, const TBitmap32& bitmap);
// Writes the file beside path first and renames it over path when complete.
void SaveTiff(const QString& path, const TBitmap32& bitmap);

}  // namespace vel
