// Dr. Halo pictures (.cut): 8-bit colour indices, run-length encoded row by row. The
// colours live in a palette file of the same name with the extension .pal; without one the
// indices are shown as a gray ramp.
#include <algorithm>
#include <vector>

#include <QDir>
#include <QFileInfo>

#include "formats/rare_formats.h"

namespace vel {

namespace {

// The palette file beside the picture (any case of ".pal"), or an empty path.
QString PaletteFileFor(const QString& path) {
  const QFileInfo info(path);
  const QDir dir = info.dir();
  const QString base = info.completeBaseName();
  const QStringList found = dir.entryList({base + QStringLiteral(".pal")}, QDir::Files,
                                          QDir::Name | QDir::IgnoreCase);
  for (const QString& name : found)
    if (name.compare(base + QStringLiteral(".pal"), Qt::CaseInsensitive) == 0) return dir.filePath(name);
  return {};
}

// A Dr. Halo palette: 40-byte header "AH" ... then 16-bit R G B triples in 512-byte blocks,
// a triple never crossing a block boundary. False when the file is no such palette.
bool ReadHaloPalette(const QString& palPath, uint8_t (&bgr)[256][3]) {
  QByteArray bytes;
  try {
    bytes = ReadPictureFileBytes(palPath);
  } catch (const EVelloriaError&) {
    return false;
  }
  TByteReader in(palPath, bytes);
  if (in.Size() < 40 || !in.Match("AH", 2)) return false;
  in.Seek(12);
  const int maxIndex = in.U16LE();
  int maxColor[3] = {in.U16LE(), in.U16LE(), in.U16LE()};
  for (int& m : maxColor) m = std::max(m, 1);
  in.Seek(40);
  for (int i = 0; i <= std::min(maxIndex, 255); ++i) {
    if (512 - in.Pos() % 512 < 6) in.Skip(512 - in.Pos() % 512);
    if (in.Left() < 6) break;
    for (int c = 0; c < 3; ++c)
      bgr[i][2 - c] = uint8_t(std::min(int(in.U16LE()), maxColor[c]) * 255 / maxColor[c]);
  }
  return true;
}

class TCutReader final : public TBufferedPictureReader {
 public:
  using TBufferedPictureReader::TBufferedPictureReader;

  void Decode() override {
    const QByteArray bytes = ReadPictureFileBytes(path_);
    TByteReader in(path_, bytes);
    if (in.Size() < 6) in.Fail(QStringLiteral("this is not a Dr. Halo picture."));
    const int width = in.U16LE();
    const int height = in.U16LE();
    in.Skip(2);
    EmitSize(width, height);
    if (in.Left() < uint64_t(height) * 2) in.Truncated();  // every row has its length

    std::vector<uint8_t> indices(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
      const uint16_t length = in.U16LE();
      TByteReader line = in.Sub(in.Pos(), std::min<uint64_t>(length, in.Left()));
      in.Skip(line.Size());
      uint8_t* dst = &indices[size_t(y) * width];
      int x = 0;
      while (line.Left() > 0) {
        const uint8_t code = line.U8();
        if (code == 0) break;
        const int count = code & 0x7F;
        if (code & 0x80) {
          const uint8_t value = line.U8();
          for (int i = 0; i < count && x < width; ++i) dst[x++] = value;
        } else {
          const uint8_t* run = line.Take(count);
          for (int i = 0; i < count && x < width; ++i) dst[x++] = run[i];
        }
      }
    }

    uint8_t palette[256][3] = {};
    const QString palPath = PaletteFileFor(path_);
    if (palPath.isEmpty() || !ReadHaloPalette(palPath, palette)) {
      // Without colours the indices still show the picture's shapes when spread over grays.
      const int maxIndex = std::max(1, int(*std::max_element(indices.begin(), indices.end())));
      for (int i = 0; i < 256; ++i)
        palette[i][0] = palette[i][1] = palette[i][2] = uint8_t(std::min(i, maxIndex) * 255 / maxIndex);
    }
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
      const uint8_t* src = &indices[size_t(y) * width];
      for (int x = 0; x < width; ++x) std::memcpy(&row[3 * size_t(x)], palette[src[x]], 3);
      EmitRow(row.data(), y);
    }
  }
};

}  // namespace

std::unique_ptr<TPictureReader> MakeCutReader(const QString& path) {
  return std::make_unique<TCutReader>(path);
}

}  // namespace vel
