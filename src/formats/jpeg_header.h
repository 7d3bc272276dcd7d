#pragma once
// What the header of a JPEG file says about showing its bytes unchanged elsewhere (a PDF
// page, a browser): a baseline or progressive picture of one or three components, upright
// as stored.
#include <QByteArray>
#include <QString>

namespace vel {

struct TJpegHeader {
  int Width = 0, Height = 0, Components = 0, Orientation = 1;
  // Baseline or progressive, one or three components, EXIF orientation 1 (or none).
  bool Embeddable = false;
};

// The header of the JPEG in d (the whole file, or at least its header).
TJpegHeader ReadJpegHeader(const QByteArray& d);
// The header of a JPEG file, reading no more of it than the header takes. A file that
// cannot be read gives a header that is not embeddable.
TJpegHeader ReadJpegFileHeader(const QString& path);

}  // namespace vel
