// Readers of the common formats.
#include "services/readers_common.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <QFile>

#include <jpeglib.h>

namespace vel {

namespace {

static_assert(std::endian::native == std::endian::little,
              "TBitmap32 rows are read as B G R A bytes");

QByteArray ReadWholeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) ThrowPictureError(path, file.errorString());
  QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) ThrowPictureError(path, file.errorString());
  return data;
}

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

// What a decode writes into: the size first, then a target for each output row.
class TJpegSink {
 public:
  virtual ~TJpegSink() = default;
  virtual void Start(int width, int height) = 0;
  // Where output row y goes; i is its index within the current batch of up to 16 rows.
  virtual uint8_t* RowTarget(int y, int i) = 0;
  virtual void RowsDone(int first, int count) = 0;
};

// Every libjpeg call of a decode happens in here. Returns false with err.message set when
// libjpeg failed; exceptions of the sink pass through (the session frees libjpeg's state).
// Wants B G R (3 bytes) or B G R X (4 bytes) per pixel from RowTarget.
bool DecodeJpeg(TJpegSession& s, const QByteArray& data, bool fourBytes, TJpegSink& sink,
                std::vector<uint8_t>& cmykRow) {
  if (setjmp(s.err.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  s.cinfo.progress = &s.progress;
  jpeg_mem_src(&s.cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&s.cinfo, TRUE);
  const bool cmyk = s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK;
  s.cinfo.out_color_space = cmyk ? JCS_CMYK : (fourBytes ? JCS_EXT_BGRX : JCS_EXT_BGR);
  jpeg_calc_output_dimensions(&s.cinfo);
  const int width = int(s.cinfo.output_width), height = int(s.cinfo.output_height);
  sink.Start(width, height);
  jpeg_start_decompress(&s.cinfo);
  if (cmyk) cmykRow.resize(size_t(width) * 4);
  // Adobe writes CMYK inverted (0 = full ink), which is what nearly every CMYK JPEG is.
  const bool inverted = s.cinfo.saw_Adobe_marker;
  const int step = fourBytes ? 4 : 3;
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
        out[step * x] = uint8_t(ye * k / 255);
        out[step * x + 1] = uint8_t(m * k / 255);
        out[step * x + 2] = uint8_t(c * k / 255);
        if (fourBytes) out[step * x + 3] = 0;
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
  jpeg_finish_decompress(&s.cinfo);
  return true;
}

class TJpegReader final : public TPictureReader, public TDirectPictureReader {
 public:
  explicit TJpegReader(const QString& path) : TPictureReader(path) {}

  void Decode() override {
    struct TRowSink final : TJpegSink {
      TJpegReader* self;
      std::vector<uint8_t> buffer;  // up to 16 rows of B G R
      int width = 0, height = 0;
      void Start(int w, int h) override {
        CheckPictureSize(self->path_, w, h);
        width = w;
        height = h;
        buffer.resize(size_t(w) * 3 * 16);
        if (self->SizeKnown) self->SizeKnown(w, h);
      }
      uint8_t* RowTarget(int, int i) override {
        return buffer.data() + size_t(i) * size_t(width) * 3;
      }
      void RowsDone(int y, int count) override {
        for (int i = 0; i < count; ++i)
          if (self->RowDecoded)
            self->RowDecoded(buffer.data() + size_t(i) * size_t(width) * 3,
                             RowPercent(y + i, height), y + i);
      }
    } sink;
    sink.self = this;
    Run(sink, false);
  }

  void DecodeInto(TBitmap32& picture) override {
    struct TBitmapSink final : TJpegSink {
      TJpegReader* self;
      TBitmap32* picture;
      void Start(int w, int h) override {
        CheckPictureSize(self->path_, w, h);
        picture->SetSize(w, h);
      }
      uint8_t* RowTarget(int y, int) override {
        return reinterpret_cast<uint8_t*>(picture->ScanLine(y));
      }
      void RowsDone(int y, int count) override {
        for (int i = 0; i < count; ++i) ClearAlpha(picture->ScanLine(y + i), picture->Width());
      }
    } sink;
    sink.self = this;
    sink.picture = &picture;
    Run(sink, true);
  }

 private:
  void Run(TJpegSink& sink, bool fourBytes) {
    const QByteArray data = ReadWholeFile(path_);
    if (data.isEmpty()) ThrowPictureError(path_, QStringLiteral("the file is empty."));
    TJpegSession session;
    std::vector<uint8_t> cmykRow;
    if (!DecodeJpeg(session, data, fourBytes, sink, cmykRow))
      ThrowPictureError(path_, QString::fromLocal8Bit(session.err.message));
  }
};

}  // namespace

std::unique_ptr<TPictureReader> MakeJpegReader(const QString& path) {
  return std::make_unique<TJpegReader>(path);
}
std::unique_ptr<TPictureReader> MakePngReader(const QString&) { return nullptr; }
std::unique_ptr<TPictureReader> MakeTiffReader(const QString&) { return nullptr; }
std::unique_ptr<TPictureReader> MakeGifReader(const QString&) { return nullptr; }
std::unique_ptr<TPictureReader> MakeBmpReader(const QString&) { return nullptr; }

}  // namespace vel
