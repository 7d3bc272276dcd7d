#include "formats/jpeg_header.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "formats/picture_transforms.h"

namespace vel {

namespace {

// Walks the markers up to the scan; have(end) makes sure d holds the bytes before end.
TJpegHeader ParseJpegHeader(const QByteArray& d, const std::function<bool(qsizetype)>& have) {
  TJpegHeader h;
  const auto byte = [&d](qsizetype at) { return uint8_t(d[at]); };
  if (!have(2) || byte(0) != 0xFF || byte(1) != 0xD8) return h;
  qsizetype at = 2;
  bool frame = false;
  while (have(at + 4)) {
    if (byte(at) != 0xFF) return h;
    const uint8_t marker = byte(at + 1);
    if (marker == 0xFF) {  // a fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a body
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) break;  // the scan starts: the header is read
    const int length = byte(at + 2) << 8 | byte(at + 3);
    if (length < 2 || !have(at + 2 + length)) return h;
    const auto* body = reinterpret_cast<const uint8_t*>(d.constData() + at + 4);
    const int size = length - 2;
    if (marker == 0xE1 && size >= 6 && std::memcmp(body, "Exif\0\0", 6) == 0)
      h.Orientation = ExifOrientation(body, size_t(size));
    const bool frameMarker = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                             marker != 0xC8 && marker != 0xCC;
    if (frameMarker) {
      // Lossless, hierarchical and arithmetic-coded frames are not for other readers.
      if (frame || size < 6 || marker > 0xC2) return h;
      frame = true;
      h.Height = body[1] << 8 | body[2];
      h.Width = body[3] << 8 | body[4];
      h.Components = body[5];
    }
    at += 2 + length;
  }
  h.Embeddable = frame && h.Width > 0 && h.Height > 0 &&
                 (h.Components == 1 || h.Components == 3) && h.Orientation == 1;
  return h;
}

}  // namespace

TJpegHeader ReadJpegHeader(const QByteArray& d) {
  return ParseJpegHeader(d, [&d](qsizetype end) { return end <= d.size(); });
}

TJpegHeader ReadJpegFileHeader(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // The header usually fits the first read; bodies that reach further are read on demand.
  QByteArray d = file.read(1 << 16);
  return ParseJpegHeader(d, [&](qsizetype end) {
    if (end > d.size() && end - d.size() <= (qsizetype(1) << 26) && !file.atEnd())
      d += file.read(std::max<qsizetype>(end - d.size(), 1 << 16));
    return end <= d.size();
  });
}

}  // namespace vel
