// Readers of the common formats.
#include "formats/readers_common.h"

#include "formats/picture_transforms.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <QFileInfo>
#include <QFile>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#ifndef VEL_LEAN_READERS
#include <tiffio.h>
#endif

namespace vel {

namespace {

static_assert(std::endian::native == std::endian::little,
              "TBitmap32 rows are read as B G R A bytes");

// Alpha 0 in every pixel of a row written as B G R X bytes.
inline void ClearAlpha(TColor32* row, int width) {
  for (int x = 0; x < width; ++x) row[x] &= 0x00FFFFFFu;
}

// ---------------------------------------------------------------------------------------
// JPEG (libjpeg-turbo)

// libjpeg reports fatal errors through error_exit, which must not return; we leave with
// longjmp back into DecodeJpeg, crossing only libjpeg's own C frames.
struct TJpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings (corrupt data, premature end) are not printed; the decoder goes on.
void JpegOutputMessage(j_common_ptr) {}

// A progressive file of thousands of tiny scans would keep the decoder busy for minutes.
constexpr long kMaxJpegScans = 1000;

void JpegProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxJpegScans) {
    auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message,
                  "the JPEG data has more than %ld scans", kMaxJpegScans);
    std::longjmp(err->jump, 1);
  }
}

struct TJpegSession {
  jpeg_decompress_struct cinfo{};
  TJpegError err{};
  jpeg_progress_mgr progress{};
  bool created = false;
  TJpegSession() {
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.output_message = JpegOutputMessage;
    progress.progress_monitor = JpegProgress;
  }
  ~TJpegSession() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// What a decode writes into: told the header first (where it may choose a DCT scale), then
// the output size, then a target for each output row.
class TJpegSink {
 public:
  virtual ~TJpegSink() = default;
  virtual void Header(jpeg_decompress_struct&, int /*orientation*/) {}
  virtual void Start(int width, int height) = 0;
  // Where output row y goes (B G R X bytes); i is its index within the batch of up to 16 rows.
  virtual uint8_t* RowTarget(int y, int i) = 0;
  virtual void RowsDone(int first, int count) = 0;
  // The decode ended after `rows` output rows (fewer than asked when libjpeg gave up early).
  virtual void Ended(int /*rows*/) {}
  // The fourth byte of each pixel comes as 255 instead of 0.
  bool Opaque = false;
};

// The orientation of the first APP1 Exif block kept by jpeg_save_markers.
int JpegOrientation(const jpeg_decompress_struct& cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
      return ExifOrientation(m->data, m->data_length);
  return 1;
}

// Every libjpeg call of a decode happens in here. Returns false with err.message set when
// libjpeg failed; exceptions of the sink pass through (the session frees libjpeg's state).
// With headerOnly it stops after the header (sink.Header is still called). The orientation
// of the Exif block is left in orientation.
bool DecodeJpeg(TJpegSession& s, const uint8_t* data, size_t size, TJpegSink& sink,
                std::vector<uint8_t>& cmykRow, int& orientation, bool headerOnly = false) {
  if (setjmp(s.err.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  s.cinfo.progress = &s.progress;
  // libjpeg's own buffers (the whole-picture coefficients of a progressive file) stay within
  // what a picture at the limit needs; beyond that it fails instead of exhausting memory.
  const TPictureLimit limit = PictureLimit();
  s.cinfo.mem->max_memory_to_use =
      long(std::max<int64_t>(int64_t(limit.MaxWidth) * limit.MaxHeight * 8, int64_t(64) << 20));
  jpeg_mem_src(&s.cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&s.cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&s.cinfo, TRUE);
  orientation = JpegOrientation(s.cinfo);
  const bool cmyk = s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK;
  // BGRA: libjpeg fills the fourth byte with 255.
  s.cinfo.out_color_space = cmyk ? JCS_CMYK : sink.Opaque ? JCS_EXT_BGRA : JCS_EXT_BGRX;
  sink.Header(s.cinfo, orientation);
  if (headerOnly) return true;
  jpeg_calc_output_dimensions(&s.cinfo);
  const int width = int(s.cinfo.output_width), height = int(s.cinfo.output_height);
  sink.Start(width, height);
  jpeg_start_decompress(&s.cinfo);
  if (cmyk) cmykRow.resize(size_t(width) * 4);
  // Adobe writes CMYK inverted (0 = full ink), which is what nearly every CMYK JPEG is.
  const bool inverted = s.cinfo.saw_Adobe_marker;
  const uint8_t alpha = sink.Opaque ? 255 : 0;
  while (s.cinfo.output_scanline < s.cinfo.output_height) {
    const int y = int(s.cinfo.output_scanline);
    if (cmyk) {
      JSAMPROW row = cmykRow.data();
      if (jpeg_read_scanlines(&s.cinfo, &row, 1) != 1) break;
      uint8_t* out = sink.RowTarget(y, 0);
      for (int x = 0; x < width; ++x) {
        int c = row[4 * x], m = row[4 * x + 1], ye = row[4 * x + 2], k = row[4 * x + 3];
        if (!inverted) {
          c = 255 - c;
          m = 255 - m;
          ye = 255 - ye;
          k = 255 - k;
        }
        out[4 * x] = uint8_t(ye * k / 255);
        out[4 * x + 1] = uint8_t(m * k / 255);
        out[4 * x + 2] = uint8_t(c * k / 255);
        out[4 * x + 3] = alpha;
      }
      sink.RowsDone(y, 1);
    } else {
      JSAMPROW rows[16];
      int n = int(s.cinfo.rec_outbuf_height);
      n = std::clamp(n, 1, 16);
      n = std::min(n, height - y);
      for (int i = 0; i < n; ++i) rows[i] = sink.RowTarget(y + i, i);
      const int got = int(jpeg_read_scanlines(&s.cinfo, rows, JDIMENSION(n)));
      if (got <= 0) break;
      sink.RowsDone(y, got);
    }
  }
  sink.Ended(int(s.cinfo.output_scanline));
  jpeg_finish_decompress(&s.cinfo);
  return true;
}

// Decodes into a 32-bit picture at the size the sink's Header chose.
struct TJpegBitmapSink : TJpegSink {
  const QString* path;
  TBitmap32* picture;
  void Start(int w, int h) override {
    CheckPictureSize(*path, w, h);
    picture->SetSizeForOverwrite(w, h);  // every row is decoded into, or cleared by Ended
  }
  uint8_t* RowTarget(int y, int) override { return reinterpret_cast<uint8_t*>(picture->ScanLine(y)); }
  void RowsDone(int y, int count) override {
    if (Opaque) return;
    for (int i = 0; i < count; ++i) ClearAlpha(picture->ScanLine(y + i), picture->Width());
  }
  void Ended(int rows) override {
    for (int y = std::max(rows, 0); y < picture->Height(); ++y)
      std::fill_n(picture->ScanLine(y), picture->Width(), TColor32(0));
  }
};

class TJpegReader final : public TWholePictureReader,
                          public TInfoPictureReader,
                          public TScaledPictureReader {
 public:
  using TWholePictureReader::TWholePictureReader;

  void DecodeInto(TBitmap32& picture) override {
    TJpegBitmapSink sink;
    sink.path = &path_;
    sink.picture = &picture;
    const int orientation = Run(sink, ReadPictureFileBytes(path_));
    ApplyOrientation(picture, orientation);
  }

  void DecodeScaledInto(TBitmap32& picture, QSize need) override {
    DecodeScaled(picture, need, false);
  }
  bool DecodeScaledOpaque(TBitmap32& picture, QSize need) override {
    DecodeScaled(picture, need, true);
    return true;
  }

  // The header, from the first bytes of the file where they hold it (a large Exif block
  // may push the frame header further: then the whole file).
  TPictureInfo ReadInfo() override {
    struct THeaderSink final : TJpegSink {
      int width = 0, height = 0;
      bool multipleScans = false;
      void Header(jpeg_decompress_struct& cinfo, int) override {
        width = int(std::min<JDIMENSION>(cinfo.image_width, INT32_MAX));
        height = int(std::min<JDIMENSION>(cinfo.image_height, INT32_MAX));
        multipleScans = jpeg_has_multiple_scans(&cinfo);
      }
      void Start(int, int) override {}
      uint8_t* RowTarget(int, int) override { return nullptr; }
      void RowsDone(int, int) override {}
    } sink;
    constexpr qint64 kPrefix = 256 * 1024;
    QByteArray bytes = ReadPictureFilePrefix(path_, kPrefix);
    int orientation = 1;
    bool ok = HeaderOf(sink, bytes, orientation);
    if (!ok && bytes.size() >= kPrefix) {
      bytes = ReadPictureFileBytes(path_);
      ok = HeaderOf(sink, bytes, orientation);
    }
    if (!ok) ThrowPictureError(path_, lastMessage_);
    // A JPEG of one scan is refused only when even its 1/8 decode is above the limit; one of
    // several scans (progressive) holds its full size at any scale.
    if (sink.multipleScans) CheckPictureSize(path_, sink.width, sink.height);
    else CheckPictureSize(path_, (sink.width + 7) / 8, (sink.height + 7) / 8);
    TPictureInfo info{sink.width, sink.height, QStringLiteral("JPEG")};
    if (OrientationSwapsAxes(orientation)) std::swap(info.Width, info.Height);
    return info;
  }

 private:
  bool HeaderOf(TJpegSink& sink, const QByteArray& bytes, int& orientation) {
    if (bytes.isEmpty()) {
      lastMessage_ = QStringLiteral("the file is empty.");
      return false;
    }
    TJpegSession session;
    std::vector<uint8_t> cmykRow;
    if (DecodeJpeg(session, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
                   sink, cmykRow, orientation, true))
      return true;
    lastMessage_ = QString::fromLocal8Bit(session.err.message);
    return false;
  }

  int Run(TJpegSink& sink, const QByteArray& data) {
    if (data.isEmpty()) ThrowPictureError(path_, QStringLiteral("the file is empty."));
    TJpegSession session;
    std::vector<uint8_t> cmykRow;
    int orientation = 1;
    if (!DecodeJpeg(session, reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()),
                    sink, cmykRow, orientation))
      ThrowPictureError(path_, QString::fromLocal8Bit(session.err.message));
    return orientation;
  }

  QString lastMessage_;

  // The smallest DCT scale (n/8) whose output is not below the need on either axis; the
  // full picture is never held.
  void DecodeScaled(TBitmap32& picture, QSize need, bool opaque) {
    struct TScaledSink final : TJpegBitmapSink {
      QSize need;
      void Header(jpeg_decompress_struct& cinfo, int orientation) override {
        if (OrientationSwapsAxes(orientation)) need.transpose();
        // What must be covered: the need, where the picture is that large; no demand at all
        // is the full size.
        QSize target(std::min<int64_t>(std::max(need.width(), 0), cinfo.image_width),
                     std::min<int64_t>(std::max(need.height(), 0), cinfo.image_height));
        if (target.width() <= 0 && target.height() <= 0)
          target = QSize(int(cinfo.image_width), int(cinfo.image_height));
        // A file of several scans (progressive) keeps the coefficients of the whole picture
        // whatever the scale: its full size must be within the limit.
        if (jpeg_has_multiple_scans(&cinfo))
          CheckPictureSize(*path, int(std::min<JDIMENSION>(cinfo.image_width, INT32_MAX)),
                           int(std::min<JDIMENSION>(cinfo.image_height, INT32_MAX)));
        cinfo.scale_denom = 8;
        for (unsigned n = 1; n <= 8; ++n) {
          cinfo.scale_num = n;
          jpeg_calc_output_dimensions(&cinfo);
          if (int(cinfo.output_width) >= target.width() && int(cinfo.output_height) >= target.height())
            break;
        }
      }
    } sink;
    sink.path = &path_;
    sink.picture = &picture;
    sink.need = need;
    sink.Opaque = opaque;
    const int orientation = Run(sink, ReadPictureFileBytes(path_));
    ApplyOrientation(picture, orientation);
  }
};

// ---------------------------------------------------------------------------------------
// PNG (libpng)

struct TPngSource {
  const QByteArray* data;
  qsizetype pos = 0;
  char message[256] = "";
};

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  auto* src = static_cast<TPngSource*>(png_get_error_ptr(png));
  std::snprintf(src->message, sizeof src->message, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, size_t count) {
  auto* src = static_cast<TPngSource*>(png_get_io_ptr(png));
  if (qsizetype(count) > src->data->size() - src->pos) png_error(png, "the file is truncated");
  std::memcpy(out, src->data->constData() + src->pos, count);
  src->pos += qsizetype(count);
}

struct TPngSession {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_bytep> rows;
  // A reduced decode of a non-interlaced picture: one row at a time into the shrink.
  std::optional<TBoxShrinker> shrink;
  std::vector<uint32_t> row;
  ~TPngSession() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// Every libpng call of a decode happens in here; png_longjmp lands back in this frame, so
// everything with a destructor lives in the session. A need other than the full size
// (LoadPictureFileScaled) reduces the picture; an interlaced one is decoded in full first.
bool DecodePng(TPngSession& s, TPngSource& src, const QString& path, TBitmap32& picture,
               std::optional<QSize> need = std::nullopt) {
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, PngError, PngWarning);
  if (!s.png) return false;
  if (setjmp(png_jmpbuf(s.png))) return false;
  s.info = png_create_info_struct(s.png);
  if (!s.info) png_error(s.png, "out of memory");
  png_set_read_fn(s.png, &src, PngRead);
  png_read_info(s.png, s.info);
  const png_uint_32 w = png_get_image_width(s.png, s.info);
  const png_uint_32 h = png_get_image_height(s.png, s.info);
  CheckPictureSize(path, int(std::min<png_uint_32>(w, INT32_MAX)),
                   int(std::min<png_uint_32>(h, INT32_MAX)));
  // Every kind of PNG ends as B G R A (transparency chunks become alpha, opaque kinds get
  // 255), then laid over white.
  png_set_expand(s.png);
  png_set_strip_16(s.png);
  png_set_gray_to_rgb(s.png);
  png_set_bgr(s.png);
  png_set_filler(s.png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  if (png_get_rowbytes(s.png, s.info) != size_t(w) * 4) png_error(s.png, "unexpected row layout");
  const QSize full{int(w), int(h)};
  const QSize target = need ? ScaledPictureSize(full, *need) : full;
  if (target != full && png_get_interlace_type(s.png, s.info) == PNG_INTERLACE_NONE) {
    s.shrink.emplace(full.width(), full.height(), target.width(), target.height(), picture);
    s.row.resize(w);
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(s.png, reinterpret_cast<png_bytep>(s.row.data()), nullptr);
      for (uint32_t& p : s.row) p = OverWhite(p);
      s.shrink->AddRow(s.row.data());
    }
    png_read_end(s.png, nullptr);
    return true;
  }
  picture.SetSize(int(w), int(h));
  s.rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y)
    s.rows[y] = reinterpret_cast<png_bytep>(picture.ScanLine(int(y)));
  png_read_image(s.png, s.rows.data());
  png_read_end(s.png, nullptr);
  TColor32* p = picture.Bits();
  for (size_t i = 0, n = size_t(w) * h; i < n; ++i) p[i] = OverWhite(p[i]);
  if (target != full) picture = ShrinkPicture(picture, target.width(), target.height());
  return true;
}

class TPngReader final : public TWholePictureReader,
                         public TInfoPictureReader,
                         public TScaledPictureReader {
 public:
  using TWholePictureReader::TWholePictureReader;
  // The IHDR chunk, which a PNG file must begin with.
  TPictureInfo ReadInfo() override {
    const QByteArray b = ReadPictureFilePrefix(path_, 24);
    const auto* d = reinterpret_cast<const uint8_t*>(b.constData());
    if (b.size() < 24 || std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(d + 12, "IHDR", 4) != 0)
      ThrowPictureError(path_, QStringLiteral("PNG data: not a PNG file"));
    auto be = [&](int at) { return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3]; };
    const int w = int(std::min<uint32_t>(be(16), INT32_MAX)), h = int(std::min<uint32_t>(be(20), INT32_MAX));
    CheckPictureSize(path_, w, h);
    return TPictureInfo{w, h, QStringLiteral("PNG")};
  }
  void DecodeInto(TBitmap32& picture) override {
    const QByteArray data = ReadPictureFileBytes(path_);
    TPngSource src{&data};
    TPngSession session;
    if (!DecodePng(session, src, path_, picture))
      ThrowPictureError(path_, QStringLiteral("PNG data: %1").arg(QString::fromUtf8(src.message)));
  }
  // Row by row into the shrink, so the full picture is never held (unless interlaced).
  void DecodeScaledInto(TBitmap32& picture, QSize need) override {
    const QByteArray data = ReadPictureFileBytes(path_);
    TPngSource src{&data};
    TPngSession session;
    if (!DecodePng(session, src, path_, picture, need))
      ThrowPictureError(path_, QStringLiteral("PNG data: %1").arg(QString::fromUtf8(src.message)));
  }
};

#ifndef VEL_LEAN_READERS
// ---------------------------------------------------------------------------------------
// TIFF and fax (libtiff), first image of the file

int TiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* message = static_cast<QByteArray*>(user);
  if (message->isEmpty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    *message = module && *module ? QByteArray(module) + ": " + text : QByteArray(text);
  }
  return 1;
}

int TiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Bytes in memory as a read-only libtiff client.
struct TTiffMemory {
  const uint8_t* data;
  toff_t size;
  toff_t pos = 0;
};

tmsize_t TiffMemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<TTiffMemory*>(h);
  if (n <= 0 || m->pos >= m->size) return 0;
  const tmsize_t count = tmsize_t(std::min<toff_t>(toff_t(n), m->size - m->pos));
  std::memcpy(buf, m->data + m->pos, size_t(count));
  m->pos += toff_t(count);
  return count;
}
tmsize_t TiffMemWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t TiffMemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TTiffMemory*>(h);
  const toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
  // libtiff passes negative offsets as wrapped unsigned values.
  const toff_t target = base + off;
  if (target > m->size) return toff_t(-1);
  m->pos = target;
  return m->pos;
}
int TiffMemClose(thandle_t) { return 0; }
toff_t TiffMemSize(thandle_t h) { return static_cast<TTiffMemory*>(h)->size; }
int TiffMemMap(thandle_t, void**, toff_t*) { return 0; }
void TiffMemUnmap(thandle_t, void*, toff_t) {}

// Width, height and orientation (1..8) of the current directory.
void TiffHeader(TIFF* tif, uint32_t& w, uint32_t& h, int& orientation) {
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  uint16_t o = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &o);
  orientation = o >= 1 && o <= 8 ? int(o) : 1;
}

// Opens a TIFF file (or bytes in memory) with our error handler and memory bounds.
TIFF* OpenTiff(const QString& path, TTiffMemory* memory, QByteArray& message) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, TiffError, &message);
  TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarning, nullptr);
  // libtiff's own buffers (strips, tiles) stay within what a picture at the limit needs.
  const TPictureLimit limit = PictureLimit();
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      options, tmsize_t(std::max<int64_t>(int64_t(limit.MaxWidth) * limit.MaxHeight * 8,
                                          int64_t(64) << 20)));
  TIFF* tif = memory ? TIFFClientOpenExt("TIFF", "rm", memory, TiffMemRead, TiffMemWrite,
                                         TiffMemSeek, TiffMemClose, TiffMemSize, TiffMemMap,
                                         TiffMemUnmap, options)
                     : TIFFOpenExt(QFile::encodeName(path).constData(), "r", options);
  TIFFOpenOptionsFree(options);
  return tif;
}

#endif  // VEL_LEAN_READERS

}  // namespace

namespace {

// Decodes the rows and columns of region only (libjpeg-turbo crops the columns to whole
// blocks and skips the rows above without their colour work). Like DecodeJpeg, nothing in
// here owns memory, since libjpeg's errors jump out of it. Returns false with the
// message set when libjpeg failed, and with an empty result when the file cannot be cut
// this way (not upright, not YCbCr or greyscale).
bool DecodeJpegRegion(TJpegSession& s, const uint8_t* data, size_t size, QRect region,
                      TBitmap32& picture, QRect& got, std::vector<uint8_t>& row) {
  if (setjmp(s.err.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  s.cinfo.progress = &s.progress;
  jpeg_mem_src(&s.cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&s.cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&s.cinfo, TRUE);
  const bool plain =
      s.cinfo.jpeg_color_space == JCS_YCbCr || s.cinfo.jpeg_color_space == JCS_GRAYSCALE;
  if (JpegOrientation(s.cinfo) != 1 || !plain || jpeg_has_multiple_scans(&s.cinfo)) return true;
  region = region.intersected(QRect(0, 0, int(s.cinfo.image_width), int(s.cinfo.image_height)));
  if (region.isEmpty()) return true;
  s.cinfo.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&s.cinfo);
  // Smooth upsampling draws each pixel from its neighbours, which a cut leaves out at its
  // edges: the cut reaches a block further on either side and those columns are dropped.
  const int imageWidth = int(s.cinfo.output_width);
  const int from = std::max(0, region.left() - 16);
  const int to = std::min(imageWidth, region.right() + 1 + 16);
  JDIMENSION x = JDIMENSION(from), w = JDIMENSION(to - from);
  jpeg_crop_scanline(&s.cinfo, &x, &w);
  const int cutWidth = int(s.cinfo.output_width);
  const int dropLeft = int(x) > 0 ? std::min(16, region.left() - int(x)) : 0;
  const int keepRight = int(x) + cutWidth < imageWidth ? int(x) + cutWidth - 16 : imageWidth;
  got = QRect(int(x) + dropLeft, region.top(), keepRight - int(x) - dropLeft, region.height());
  if (got.width() <= 0) {
    got = QRect();
    jpeg_abort_decompress(&s.cinfo);
    return true;
  }
  picture.SetSize(got.width(), got.height());
  row.resize(size_t(cutWidth) * 4);
  JSAMPROW rowPointer = row.data();
  // Rows likewise: skipped up to a block row before the region, the rest read.
  const int blockRows = s.cinfo.max_v_samp_factor * DCTSIZE;
  const int skip = std::max(0, (region.top() / blockRows - 1) * blockRows);
  if (skip > 0) jpeg_skip_scanlines(&s.cinfo, JDIMENSION(skip));
  for (int y = skip; y < region.top(); ++y)
    if (jpeg_read_scanlines(&s.cinfo, &rowPointer, 1) != 1) break;
  for (int y = 0; y < got.height(); ++y) {
    if (jpeg_read_scanlines(&s.cinfo, &rowPointer, 1) != 1) break;
    std::memcpy(picture.ScanLine(y), row.data() + size_t(dropLeft) * 4,
                size_t(got.width()) * 4);
    ClearAlpha(picture.ScanLine(y), got.width());
  }
  jpeg_abort_decompress(&s.cinfo);
  return true;
}

}  // namespace

bool LoadPictureRegion(TBitmap32& picture, const QString& path, QRect region, QRect& got) {
  // Only what the JPEG reader would read: a JPEG name and JPEG data.
  const QString ext = QFileInfo(path).suffix().toLower();
  if (ext != u"jpg" && ext != u"jpe" && ext != u"jpeg" && ext != u"jfif") return false;
  const QByteArray data = ReadPictureFileBytes(path);
  if (data.size() < 2 || uint8_t(data[0]) != 0xFF || uint8_t(data[1]) != 0xD8) return false;
  CheckPictureSize(path, region.width(), region.height());
  TJpegSession session;
  TBitmap32 result;
  QRect cut;
  std::vector<uint8_t> row;
  if (!DecodeJpegRegion(session, reinterpret_cast<const uint8_t*>(data.constData()),
                        size_t(data.size()), region, result, cut, row))
    ThrowPictureError(path, QString::fromLocal8Bit(session.err.message));
  if (cut.isEmpty() || result.Empty()) return false;
  picture = std::move(result);
  got = cut;
  return true;
}

#ifndef VEL_LEAN_READERS
void DecodeTiffInto(TBitmap32& picture, const QString& path, const uint8_t* data, size_t size) {
  QByteArray message;
  TTiffMemory memory{data, toff_t(size)};
  TIFF* tif = OpenTiff(path, data ? &memory : nullptr, message);
  auto fail = [&](const QString& fallback) {
    ThrowPictureError(path, (data ? QStringLiteral("the TIFF preview cannot be read: ") : QString()) +
                                (message.isEmpty() ? fallback
                                                   : QStringLiteral("TIFF data: %1")
                                                         .arg(QString::fromLocal8Bit(message))));
  };
  if (!tif) fail(QStringLiteral("not a TIFF file."));
  struct TClose {
    TIFF* t;
    ~TClose() { TIFFClose(t); }
  } close{tif};
  uint32_t w = 0, h = 0;
  int orientation = 1;
  TiffHeader(tif, w, h, orientation);
  if (OrientationSwapsAxes(orientation))
    CheckPictureSize(path, int(std::min<uint32_t>(h, INT32_MAX)), int(std::min<uint32_t>(w, INT32_MAX)));
  else
    CheckPictureSize(path, int(std::min<uint32_t>(w, INT32_MAX)), int(std::min<uint32_t>(h, INT32_MAX)));
  char why[1024] = "";
  if (!TIFFRGBAImageOK(tif, why))
    fail(QStringLiteral("unsupported TIFF picture: %1").arg(QString::fromLocal8Bit(why)));
  picture.SetSize(int(w), int(h));
  // Asking for the file's own orientation gives the rows as stored; we turn them upright
  // ourselves, since libtiff does not turn the quarter-turn orientations.
  if (!TIFFReadRGBAImageOriented(tif, w, h, picture.Bits(), orientation, 1))
    fail(QStringLiteral("damaged TIFF data."));
  // libtiff gives A B G R from the top byte down, alpha premultiplied; we keep A R G B with
  // alpha 0, laid over white.
  TColor32* p = picture.Bits();
  const size_t n = size_t(w) * h;
  for (size_t i = 0; i < n; ++i) {
    const TColor32 v = p[i];
    const uint32_t white = 255 - (v >> 24);
    const uint32_t r = std::min<uint32_t>((v & 0xFFu) + white, 255),
                   g = std::min<uint32_t>((v >> 8 & 0xFFu) + white, 255),
                   b = std::min<uint32_t>((v >> 16 & 0xFFu) + white, 255);
    p[i] = r << 16 | g << 8 | b;
  }
  ApplyOrientation(picture, orientation);
}

namespace {

class TTiffReader final : public TWholePictureReader, public TInfoPictureReader {
 public:
  using TWholePictureReader::TWholePictureReader;
  void DecodeInto(TBitmap32& picture) override { DecodeTiffInto(picture, path_); }
  // The first directory only.
  TPictureInfo ReadInfo() override {
    QByteArray message;
    TIFF* tif = OpenTiff(path_, nullptr, message);
    if (!tif)
      ThrowPictureError(path_, message.isEmpty() ? QStringLiteral("not a TIFF file.")
                                                 : QStringLiteral("TIFF data: %1").arg(QString::fromLocal8Bit(message)));
    uint32_t w = 0, h = 0;
    int orientation = 1;
    TiffHeader(tif, w, h, orientation);
    TIFFClose(tif);
    TPictureInfo info{int(std::min<uint32_t>(w, INT32_MAX)), int(std::min<uint32_t>(h, INT32_MAX)),
                      QStringLiteral("TIFF")};
    if (OrientationSwapsAxes(orientation)) std::swap(info.Width, info.Height);
    CheckPictureSize(path_, info.Width, info.Height);
    return info;
  }
};

#else
// The viewer that self-running albums carry reads no TIFF (albums hold JPEG pictures).
void DecodeTiffInto(TBitmap32&, const QString& path, const uint8_t*, size_t) {
  ThrowPictureError(path, QStringLiteral("TIFF pictures are not read here."));
}

namespace {
#endif  // VEL_LEAN_READERS

// ---------------------------------------------------------------------------------------
// GIF (giflib): the first image, on the logical screen filled with the background colour

struct TGifSource {
  const QByteArray* data;
  qsizetype pos = 0;
};

int GifRead(GifFileType* gif, GifByteType* out, int count) {
  auto* src = static_cast<TGifSource*>(gif->UserData);
  const qsizetype n = std::clamp<qsizetype>(src->data->size() - src->pos, 0, count);
  std::memcpy(out, src->data->constData() + src->pos, size_t(n));
  src->pos += n;
  return int(n);
}

// Reads a file through giflib a piece at a time (header reads).
int GifFileRead(GifFileType* gif, GifByteType* out, int count) {
  auto* file = static_cast<QFile*>(gif->UserData);
  const qint64 n = file->read(reinterpret_cast<char*>(out), count);
  return n < 0 ? 0 : int(n);
}

class TGifReader final : public TWholePictureReader, public TInfoPictureReader {
 public:
  using TWholePictureReader::TWholePictureReader;
  void DecodeInto(TBitmap32& picture) override {
    const QByteArray data = ReadPictureFileBytes(path_);
    TGifSource src{&data};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, GifRead, &error);
    if (!gif) Fail(error);
    struct TClose {
      GifFileType* g;
      ~TClose() { DGifCloseFile(g, nullptr); }
    } close{gif};
    const int transparent = ToFirstImage(gif);
    ReadFirstImage(gif, picture, transparent);
  }

  // The logical screen and the first image's descriptor; no pixel data is read.
  TPictureInfo ReadInfo() override {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) ThrowPictureError(path_, file.errorString());
    int error = 0;
    GifFileType* gif = DGifOpen(&file, GifFileRead, &error);
    if (!gif) Fail(error);
    struct TClose {
      GifFileType* g;
      ~TClose() { DGifCloseFile(g, nullptr); }
    } close{gif};
    ToFirstImage(gif);
    const QSize size = CanvasSize(gif);
    return TPictureInfo{size.width(), size.height(), QStringLiteral("GIF")};
  }

 private:
  [[noreturn]] void Fail(int error) {
    const char* text = GifErrorString(error);
    ThrowPictureError(path_, QStringLiteral("GIF data: %1")
                                 .arg(text ? QString::fromLatin1(text) : QStringLiteral("error %1").arg(error)));
  }

  // Walks the records up to the first image's descriptor (read, with its colour map).
  // Returns the transparent colour index of that image's graphic control, or -1.
  int ToFirstImage(GifFileType* gif) {
    int transparent = -1;
    for (;;) {
      GifRecordType type;
      if (DGifGetRecordType(gif, &type) == GIF_ERROR) Fail(gif->Error);
      if (type == TERMINATE_RECORD_TYPE) ThrowPictureError(path_, QStringLiteral("the GIF file holds no image."));
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) Fail(gif->Error);
        // Graphic control: length, flags (bit 0: a transparent colour), delay, index.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
          transparent = (block[1] & 1) ? block[4] : -1;
        while (block)
          if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) Fail(gif->Error);
        continue;
      }
      if (type != IMAGE_DESC_RECORD_TYPE) continue;
      if (DGifGetImageDesc(gif) == GIF_ERROR) Fail(gif->Error);
      return transparent;
    }
  }

  // The logical screen, grown to hold the first image; checked against the limit.
  QSize CanvasSize(GifFileType* gif) {
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0)
      ThrowPictureError(path_, QStringLiteral("the GIF image has no pixels."));
    const int64_t right = int64_t(d.Left) + d.Width, bottom = int64_t(d.Top) + d.Height;
    const int64_t w = std::max<int64_t>(gif->SWidth, right), h = std::max<int64_t>(gif->SHeight, bottom);
    const QSize size(int(std::min<int64_t>(w, INT32_MAX)), int(std::min<int64_t>(h, INT32_MAX)));
    CheckPictureSize(path_, size.width(), size.height());
    return size;
  }

  // A transparent index shows what lies below the picture: white, as everywhere else.
  void ReadFirstImage(GifFileType* gif, TBitmap32& picture, int transparent) {
    const GifImageDesc& d = gif->Image;
    const QSize size = CanvasSize(gif);
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    TColor32 palette[256] = {};
    if (map)
      for (int i = 0; i < map->ColorCount && i < 256; ++i)
        palette[i] = Color32(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue, 0);
    picture.SetSize(size.width(), size.height());
    if (transparent >= 0) picture.Clear(0x00FFFFFFu);
    else if (gif->SColorMap && !d.ColorMap) picture.Clear(palette[gif->SBackGroundColor & 0xFF]);
    std::vector<GifPixelType> line(size_t(d.Width));
    auto readRow = [&](int y) {
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) Fail(gif->Error);
      TColor32* row = picture.ScanLine(d.Top + y) + d.Left;
      for (int x = 0; x < d.Width; ++x)
        if (int(line[size_t(x)]) != transparent) row[x] = palette[line[size_t(x)]];
    };
    if (d.Interlace) {
      static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < d.Height; y += kStep[pass]) readRow(y);
    } else {
      for (int y = 0; y < d.Height; ++y) readRow(y);
    }
  }
};

// ---------------------------------------------------------------------------------------
// Windows bitmap (.bmp, .rle, .dib): 1/4/8/16/24/32 bits, RLE4/RLE8, bit fields,
// bottom-up and top-down, with or without the 14-byte file header.

inline uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
inline uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// One channel of a bit-field pixel scaled to 0..255.
struct TBitField {
  uint32_t mask = 0;
  int shift = 0, bits = 0;
  explicit TBitField(uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (bits < 32 - shift && ((m >> (shift + bits)) & 1)) ++bits;
  }
  uint8_t Of(uint32_t v) const {
    if (!bits) return 0;
    const uint32_t c = (v & mask) >> shift;
    if (bits >= 8) return uint8_t(c >> (bits - 8));
    const uint32_t max = (1u << bits) - 1;
    return uint8_t(c * 255 / max);
  }
};

class TBmpReader final : public TWholePictureReader, public TInfoPictureReader {
 public:
  using TWholePictureReader::TWholePictureReader;

  // The info header, read as DecodeInto reads it.
  TPictureInfo ReadInfo() override {
    const QByteArray file = ReadPictureFilePrefix(path_, 64);
    const auto* data = reinterpret_cast<const uint8_t*>(file.constData());
    const size_t size = size_t(file.size());
    size_t dib = 0;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') dib = 14;
    else if (size < 4 || !IsHeaderSize(U32(data))) ThrowPictureError(path_, QStringLiteral("not a Windows bitmap."));
    if (dib + 16 > size) Truncated();
    const uint32_t headerSize = U32(data + dib);
    if (!IsHeaderSize(headerSize)) ThrowPictureError(path_, QStringLiteral("unknown bitmap header (%1 bytes).").arg(headerSize));
    const uint8_t* h = data + dib;
    int64_t width, height;
    if (headerSize == 12) {
      width = U16(h + 4);
      height = int16_t(U16(h + 6));
    } else {
      width = int32_t(U32(h + 4));
      height = int32_t(U32(h + 8));
    }
    if (height < 0) height = -height;
    const int w = int(std::clamp<int64_t>(width, 0, INT32_MAX)), ht = int(std::clamp<int64_t>(height, 0, INT32_MAX));
    CheckPictureSize(path_, w, ht);
    return TPictureInfo{w, ht, QStringLiteral("BMP")};
  }

  void DecodeInto(TBitmap32& picture) override {
    const QByteArray file = ReadPictureFileBytes(path_);
    const auto* data = reinterpret_cast<const uint8_t*>(file.constData());
    const size_t size = size_t(file.size());

    size_t dib = 0;  // offset of the info header
    int64_t bitsOffset = -1;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
      if (size < 18) Truncated();
      bitsOffset = U32(data + 10);
      dib = 14;
    } else if (size < 4 || !IsHeaderSize(U32(data))) {
      ThrowPictureError(path_, QStringLiteral("not a Windows bitmap."));
    }
    const uint32_t headerSize = U32(data + dib);
    if (!IsHeaderSize(headerSize)) ThrowPictureError(path_, QStringLiteral("unknown bitmap header (%1 bytes).").arg(headerSize));
    if (dib + headerSize > size) Truncated();
    const uint8_t* h = data + dib;

    int64_t width, height;
    int bpp;
    uint32_t compression = 0, colorsUsed = 0;
    int paletteEntrySize = 4;
    if (headerSize == 12) {  // OS/2 core header
      width = U16(h + 4);
      height = int16_t(U16(h + 6));
      bpp = U16(h + 10);
      paletteEntrySize = 3;
    } else {
      width = int32_t(U32(h + 4));
      height = int32_t(U32(h + 8));
      bpp = U16(h + 14);
      if (headerSize >= 40) {  // the short OS/2 header ends after the bit count
        compression = U32(h + 16);
        colorsUsed = U32(h + 32);
      }
    }
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0)
      ThrowPictureError(path_, QStringLiteral("the picture has no pixels (%1 x %2).").arg(width).arg(height));
    CheckPictureSize(path_, int(std::min<int64_t>(width, INT32_MAX)), int(std::min<int64_t>(height, INT32_MAX)));
    const int w = int(width), ht = int(height);

    // Bit fields follow a 40-byte header; larger headers carry them inside.
    size_t afterHeader = dib + headerSize;
    uint32_t masks[3] = {0, 0, 0};
    const bool bitfields = compression == 3 || compression == 6;
    if (bitfields) {
      if (headerSize >= 52) {
        masks[0] = U32(h + 40), masks[1] = U32(h + 44), masks[2] = U32(h + 48);
      } else {
        const size_t count = compression == 6 ? 4 : 3;
        if (afterHeader + 4 * count > size) Truncated();
        for (int i = 0; i < 3; ++i) masks[i] = U32(data + afterHeader + 4 * size_t(i));
        afterHeader += 4 * count;
      }
    } else if (bpp == 16) {
      masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bpp == 32) {
      masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }

    const bool rle8 = compression == 1, rle4 = compression == 2;
    const bool supported =
        (compression == 0 && (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32)) ||
        (rle8 && bpp == 8) || (rle4 && bpp == 4) || (bitfields && (bpp == 16 || bpp == 32));
    if (!supported)
      ThrowPictureError(path_, QStringLiteral("unsupported bitmap (%1 bits, compression %2).").arg(bpp).arg(compression));

    TColor32 palette[256] = {};
    if (bpp <= 8) {
      int64_t count = colorsUsed ? colorsUsed : (int64_t(1) << bpp);
      count = std::min<int64_t>(count, 256);
      const size_t avail = size > afterHeader ? (size - afterHeader) / size_t(paletteEntrySize) : 0;
      if (bitsOffset >= 0 && uint64_t(bitsOffset) > afterHeader)
        count = std::min<int64_t>(count, (bitsOffset - int64_t(afterHeader)) / paletteEntrySize);
      count = std::min<int64_t>(count, int64_t(avail));
      for (int64_t i = 0; i < count; ++i) {
        const uint8_t* e = data + afterHeader + size_t(i) * size_t(paletteEntrySize);
        palette[i] = Color32(e[2], e[1], e[0], 0);
      }
      if (bitsOffset < 0)
        bitsOffset = int64_t(afterHeader) + (colorsUsed ? std::min<int64_t>(colorsUsed, 256) : (int64_t(1) << bpp)) * paletteEntrySize;
    }
    if (bitsOffset < 0) bitsOffset = int64_t(afterHeader);
    if (uint64_t(bitsOffset) >= size) Truncated();
    const uint8_t* bits = data + bitsOffset;
    const size_t bitsSize = size - size_t(bitsOffset);

    picture.SetSize(w, ht);
    auto rowOf = [&](int fileRow) { return picture.ScanLine(topDown ? fileRow : ht - 1 - fileRow); };

    if (rle8 || rle4) {
      DecodeRle(bits, bitsSize, rle4, w, ht, palette, rowOf);
      return;
    }
    const size_t stride = ((size_t(w) * size_t(bpp) + 31) / 32) * 4;
    if (stride * size_t(ht) > bitsSize) Truncated();
    const TBitField r(masks[0]), g(masks[1]), b(masks[2]);
    for (int y = 0; y < ht; ++y) {
      const uint8_t* in = bits + size_t(y) * stride;
      TColor32* out = rowOf(y);
      switch (bpp) {
        case 1:
          for (int x = 0; x < w; ++x) out[x] = palette[(in[x >> 3] >> (7 - (x & 7))) & 1];
          break;
        case 4:
          for (int x = 0; x < w; ++x) out[x] = palette[(in[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
          break;
        case 8:
          for (int x = 0; x < w; ++x) out[x] = palette[in[x]];
          break;
        case 24:
          for (int x = 0; x < w; ++x) out[x] = Color32(in[3 * x + 2], in[3 * x + 1], in[3 * x], 0);
          break;
        case 16:
          for (int x = 0; x < w; ++x) {
            const uint32_t v = U16(in + 2 * x);
            out[x] = Color32(r.Of(v), g.Of(v), b.Of(v), 0);
          }
          break;
        case 32:
          for (int x = 0; x < w; ++x) {
            const uint32_t v = U32(in + 4 * x);
            out[x] = Color32(r.Of(v), g.Of(v), b.Of(v), 0);
          }
          break;
      }
    }
  }

 private:
  static bool IsHeaderSize(uint32_t n) {
    return n == 12 || n == 16 || n == 40 || n == 52 || n == 56 || n == 64 || n == 108 || n == 124;
  }

  [[noreturn]] void Truncated() { ThrowPictureError(path_, QStringLiteral("the file is truncated.")); }

  // Pixels the run codes skip keep palette entry 0.
  template <class RowOf>
  void DecodeRle(const uint8_t* in, size_t size, bool rle4, int w, int h, const TColor32* palette,
                 RowOf rowOf) {
    for (int y = 0; y < h; ++y) {
      TColor32* row = rowOf(y);
      for (int x = 0; x < w; ++x) row[x] = palette[0];
    }
    size_t pos = 0;
    int x = 0, y = 0;
    auto put = [&](int index) {
      if (x < w && y < h) rowOf(y)[x] = palette[index];
      ++x;
    };
    while (y < h) {
      if (pos + 2 > size) Truncated();
      const int count = in[pos], value = in[pos + 1];
      pos += 2;
      if (count > 0) {
        for (int i = 0; i < count; ++i) put(rle4 ? ((i & 1) ? value & 15 : value >> 4) : value);
      } else if (value == 0) {
        x = 0;
        ++y;
      } else if (value == 1) {
        return;
      } else if (value == 2) {
        if (pos + 2 > size) Truncated();
        x += in[pos];
        y += in[pos + 1];
        pos += 2;
      } else {
        const size_t bytes = rle4 ? (size_t(value) + 1) / 2 : size_t(value);
        if (pos + bytes > size) Truncated();
        for (int i = 0; i < value; ++i)
          put(rle4 ? ((i & 1) ? in[pos + size_t(i / 2)] & 15 : in[pos + size_t(i / 2)] >> 4) : in[pos + size_t(i)]);
        pos += (bytes + 1) & ~size_t(1);
      }
    }
  }
};

}  // namespace

void TWholePictureReader::Decode() {
  TBitmap32 picture;
  DecodeInto(picture);
  EmitSize(picture.Width(), picture.Height());
  EmitBuffer(reinterpret_cast<const uint8_t*>(picture.Bits()), picture.Width(),
             picture.Height(), std::ptrdiff_t(picture.Width()) * 4, TPixelLayout::BGRA32);
}

std::unique_ptr<TPictureReader> MakeJpegReader(const QString& path) {
  return std::make_unique<TJpegReader>(path);
}
std::unique_ptr<TPictureReader> MakePngReader(const QString& path) {
  return std::make_unique<TPngReader>(path);
}
std::unique_ptr<TPictureReader> MakeTiffReader([[maybe_unused]] const QString& path) {
#ifndef VEL_LEAN_READERS
  return std::make_unique<TTiffReader>(path);
#else
  return nullptr;
#endif
}
std::unique_ptr<TPictureReader> MakeGifReader(const QString& path) {
  return std::make_unique<TGifReader>(path);
}
std::unique_ptr<TPictureReader> MakeBmpReader(const QString& path) {
  return std::make_unique<TBmpReader>(path);
}

}  // namespace vel
