// Autodesk Animator pictures (.cel, .pic): a 32-byte header, a palette of 256 six-bit
// RGB triplets and one byte per pixel, rows top to bottom.
#include <vector>

#include "formats/rare_formats.h"

namespace vel {

namespace {

class TCelReader final : public TBufferedPictureReader {
 public:
  using TBufferedPictureReader::TBufferedPictureReader;

  void Decode() override {
    const QByteArray bytes = ReadPictureFileBytes(path_);
    TByteReader in(path_, bytes);
    if (in.Size() < 32 || in.U16LE() != 0x9119)
      in.Fail(QStringLiteral("this is not an Autodesk Animator picture."));
    const int width = in.U16LE();
    const int height = in.U16LE();
    in.Skip(4);  // placement offsets
    const int bitsPerPixel = in.U8();
    const int compression = in.U8();
    in.Seek(32);
    if (bitsPerPixel != 8 || compression != 0)
      in.Fail(QStringLiteral("only uncompressed 256-colour Animator pictures are supported."));
    EmitSize(width, height);

    const uint8_t* pal = in.Take(768);
    uint8_t bgr[256][3];
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) {
        // Six bits per channel: spread 0..63 over 0..255.
        const int v = pal[3 * i + c] & 63;
        bgr[i][2 - c] = uint8_t(v << 2 | v >> 4);
      }
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
      const uint8_t* src = in.Take(size_t(width));
      for (int x = 0; x < width; ++x) {
        uint8_t* o = &row[3 * size_t(x)];
        o[0] = bgr[src[x]][0];
        o[1] = bgr[src[x]][1];
        o[2] = bgr[src[x]][2];
      }
      EmitRow(row.data(), y);
    }
  }
};

}  // namespace

std::unique_ptr<TPictureReader> MakeCelReader(const QString& path) {
  return std::make_unique<TCelReader>(path);
}

}  // namespace vel
