// Encapsulated PostScript: we show the TIFF preview of a DOS EPS file. PostScript itself is
// never interpreted, so an EPS without a TIFF preview cannot be shown.
#include <algorithm>
#include <vector>

#include <tiffio.h>

#include "services/rare_formats.h"

namespace vel {

namespace {

// Read state over a borrowed buffer: the bytes must outlive the TIFF handle, and pos never goes
// past size.
struct TMemoryTiff {
  const uint8_t* data;
  toff_t size;
  toff_t pos = 0;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<TMemoryTiff*>(h);
  // At or past the end, and for a count of zero or less, nothing is read.
  if (n <= 0 || m->pos >= m->size) return 0;
  // Copies at most what remains: pos 90, size 100, n 32 copies 10.
  const tmsize_t count = tmsize_t(std::min<toff_t>(toff_t(n), m->size - m->pos));
  std::memcpy(buf, m->data + m->pos, size_t(count));
  m->pos += toff_t(count);
  return count;
}
// Writing is refused; the handle is opened for reading only.
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TMemoryTiff*>(h);
  toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
  // libtiff passes negative offsets as wrapped unsigned values.
  const toff_t target = base + off;
  // A wrapped negative offset that lands before the start becomes a huge value, so it fails here
  // too. Pos 10 with off -4 lands at 6. Seeking exactly to the end is allowed.
  if (target > m->size) return toff_t(-1);
  m->pos = target;
  return m->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<TMemoryTiff*>(h)->size; }
// Returning 0 tells libtiff the data cannot be mapped, so it reads through MemRead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

// Only the first error is kept, cut to 511 characters, since later messages usually follow from
// it.
int KeepTiffError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  auto* msg = static_cast<QString*>(user);
  if (msg->isEmpty()) *msg = QString::fromLocal8Bit(text);
  return 1;
}
int IgnoreTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class TEpsReader final : public TBufferedPictureReader {
 public:
  using TBufferedPictureReader::TBufferedPictureReader;

  void Decode() override {
    const QByteArray bytes = ReadPictureFileBytes(path_);
    TByteReader in(path_, bytes);
    // The file must start with these four bytes; anything else is reported as having no preview.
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
    // The preview's bytes are handed to the TIFF decoder as their own buffer.
    const TByteReader preview = in.Sub(tiffOffset, tiffLength);
    DecodeTiff(preview.Data(), preview.Size());
  }

 private:
  void DecodeTiff(const uint8_t* data, size_t size) {
    TMemoryTiff mem{data, toff_t(size)};
    QString tiffError;
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, KeepTiffError, &tiffError);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, IgnoreTiffWarning, nullptr);
    // The m flag stops libtiff from trying to map the data. The error handler writes into
    // tiffError, which must stay alive until tif is closed.
    TIFF* tif = TIFFClientOpenExt("preview", "rm", &mem, MemRead, MemWrite, MemSeek, MemClose,
                                  MemSize, MemMap, MemUnmap, opts);
    TIFFOpenOptionsFree(opts);
    // Closes tif first so the handle is not left open, and prefers libtiff's own message over the
    // generic one.
    auto fail = [&](const QString& what) {
      if (tif) TIFFClose(tif);
      ThrowPictureError(path_, QStringLiteral("the TIFF preview cannot be read: %1")
                                   .arg(tiffError.isEmpty() ? what : tiffError));
    };
    if (!tif) fail(QStringLiteral("not a TIFF file."));
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // Dimensions past the int range become 0 x 0, so the int conversion below cannot turn
    // negative.
    if (w > uint32_t(INT32_MAX) || h > uint32_t(INT32_MAX)) w = h = 0;
    try {
      EmitSize(int(w), int(h));
    } catch (...) {
      TIFFClose(tif);
      throw;
    }
    // One 32-bit pixel per point, sized in size_t; ORIENTATION_TOPLEFT fills it top row first.
    std::vector<uint32_t> raster(size_t(w) * h);
    if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
      fail(QStringLiteral("the picture data is damaged."));
    TIFFClose(tif);
    tif = nullptr;
    // The raster holds A B G R from high to low bits, that is R G B A in memory order.
    EmitBuffer(reinterpret_cast<const uint8_t*>(raster.data()), int(w), int(h),
               std::ptrdiff_t(w) * 4, TPixelLayout::RGBA32);
  }
};

}  // namespace

std::unique_ptr<TPictureReader> MakeEpsReader(const QString& path) {
  return std::make_unique<TEpsReader>(path);
}

}  // namespace vel
