// JPEG writer (libjpeg-turbo), fed straight from the 32-bit rows.
#include "formats/jpeg_writer.h"

#include <algorithm>
#include <cerrno>
#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <QSaveFile>

#include <jpeglib.h>

#include "gfx/error.h"

namespace vel {

namespace {

static_assert(std::endian::native == std::endian::little,
              "TBitmap32 rows are written as B G R X bytes");

struct TJpegWriteError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void WriteErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJpegWriteError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void WriteOutputMessage(j_common_ptr) {}

struct TJpegCompressSession {
  jpeg_compress_struct cinfo{};
  TJpegWriteError err{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bool created = false;
  TJpegCompressSession() {
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = WriteErrorExit;
    err.pub.output_message = WriteOutputMessage;
  }
  ~TJpegCompressSession() {
    if (created) jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
};

// Every libjpeg call happens in here, so error_exit's longjmp crosses only libjpeg frames.
bool Compress(TJpegCompressSession& s, const TBitmap32& picture, int quality) {
  if (setjmp(s.err.jump)) return false;
  jpeg_create_compress(&s.cinfo);
  s.created = true;
  jpeg_mem_dest(&s.cinfo, &s.buffer, &s.size);
  s.cinfo.image_width = JDIMENSION(picture.Width());
  s.cinfo.image_height = JDIMENSION(picture.Height());
  s.cinfo.input_components = 4;
  s.cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&s.cinfo);
  jpeg_set_quality(&s.cinfo, quality, TRUE);
  jpeg_start_compress(&s.cinfo, TRUE);
  while (s.cinfo.next_scanline < s.cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(
        reinterpret_cast<const JSAMPLE*>(picture.ScanLine(int(s.cinfo.next_scanline))));
    jpeg_write_scanlines(&s.cinfo, &row, 1);
  }
  jpeg_finish_compress(&s.cinfo);
  return true;
}

[[noreturn]] void Fail(const QString& path, const QString& what) {
  throw EVelloriaError(QStringLiteral("Cannot save %1: %2").arg(path, what).toStdString());
}

// Encodes into the session's buffer; false with why set on failure.
bool Encode(TJpegCompressSession& session, const TBitmap32& picture, int quality, QString& why) {
  if (picture.Empty()) {
    why = QStringLiteral("the picture is empty.");
    return false;
  }
  if (picture.Width() > JPEG_MAX_DIMENSION || picture.Height() > JPEG_MAX_DIMENSION) {
    why = QStringLiteral("the picture is too large for JPEG (%1 x %2 pixels).")
              .arg(picture.Width())
              .arg(picture.Height());
    return false;
  }
  if (Compress(session, picture, std::clamp(quality, 0, 100))) return true;
  why = QString::fromLocal8Bit(session.err.message);
  return false;
}

}  // namespace

void SavePictureJpeg(const TBitmap32& picture, const QString& path, int quality) {
  TJpegCompressSession session;
  QString why;
  if (!Encode(session, picture, quality, why)) Fail(path, why);
  QSaveFile file(path);
  // Unbuffered, a failed write is told with the system's cause (a full disk says so), not
  // as an unknown error of a later flush.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) Fail(path, file.errorString());
  // The system's own word for a failed write (a full disk, a file too large), taken
  // before anything else can change it.
  auto cause = [&file] {
    const int error = errno;
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : file.errorString();
  };
  errno = 0;
  if (file.write(reinterpret_cast<const char*>(session.buffer), qint64(session.size)) !=
      qint64(session.size))
    Fail(path, cause());
  errno = 0;
  if (!file.commit()) Fail(path, cause());
}

QByteArray EncodePictureJpeg(const TBitmap32& picture, int quality) {
  TJpegCompressSession session;
  QString why;
  if (!Encode(session, picture, quality, why))
    throw EVelloriaError(QStringLiteral("Cannot encode the picture as JPEG: %1").arg(why).toStdString());
  return QByteArray(reinterpret_cast<const char*>(session.buffer), qsizetype(session.size));
}

}  // namespace vel
