// Encapsulated PostScript: we show the TIFF preview of a DOS EPS file. PostScript itself is
// never interpreted, so an EPS without a TIFF preview cannot be shown.
#include "formats/rare_formats.h"
#include "formats/readers_common.h"

namespace vel {

namespace {

class TEpsReader final : public TWholePictureReader {
 public:
  using TWholePictureReader::TWholePictureReader;

  void DecodeInto(TBitmap32& picture) override {
    const QByteArray bytes = ReadPictureFileBytes(path_);
    TByteReader in(path_, bytes);
    if (!in.Match("\xC5\xD0\xD3\xC6", 4)) {
      in.Fail(QStringLiteral("the EPS file has no TIFF preview; PostScript itself is not "
                             "rendered."));
    }
    in.Skip(20);
    const uint32_t tiffOffset = in.U32LE();
    const uint32_t tiffLength = in.U32LE();
    if (tiffOffset == 0 || tiffLength == 0)
      in.Fail(QStringLiteral("the EPS file has no TIFF preview; PostScript itself is not "
                             "rendered."));
    const TByteReader preview = in.Sub(tiffOffset, tiffLength);
    DecodeTiffInto(picture, path_, preview.Data(), preview.Size());
  }
};

}  // namespace

std::unique_ptr<TPictureReader> MakeEpsReader(const QString& path) {
  return std::make_unique<TEpsReader>(path);
}

}  // namespace vel
