/*
 * Writes a 32-bit picture as a BMP, JPEG or GIF file through a QSaveFile, so the target is
 * replaced only once the file is complete. Each writer opens the file with OpenTarget, writes its
 * data, then calls Commit, which flushes and commits. Any failure throws through Fail with the
 * path and a cause; the cause of a failed write comes from errno through WriteFailureText. The GIF
 * writer first reduces the colours with ReduceByPopularity, then gives giflib a callback that
 * writes into the same QSaveFile.
 */
#include "imaging/export_writers.h"

#include <gif_lib.h>

#include <cerrno>

#include <QSaveFile>

#include "gfx/error.h"
#include "imaging/gif_palette.h"
#include "formats/jpeg_writer.h"
#include "platform/file_errors.h"

namespace vel {

namespace {

[[noreturn]] void Fail(const QString& path, const QString& why) {
  throw EVelloriaError(
      QStringLiteral("Unable to write \"%1\": %2").arg(path, why).toStdString());
}

// Opens the target; errno is then clear, so that a failed write tells its own cause.
void OpenTarget(QSaveFile& file, const QString& path) {
  if (!file.open(QIODevice::WriteOnly)) Fail(path, file.errorString());
  errno = 0;
}

void Commit(QSaveFile& file, const QString& path) {
  // A failed flush of the last buffered bytes (a full disk) is not told by commit(), which
  // would put a short file in place.
  errno = 0;
  if (!file.flush() || !file.commit()) Fail(path, WriteFailureText(file, errno));
}

// Little-endian, low byte first, as the BMP header fields require.
void Put16(QByteArray& b, uint32_t v) {
  b.append(char(v & 0xFF));
  b.append(char((v >> 8) & 0xFF));
}
void Put32(QByteArray& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

int GifWrite(GifFileType* gif, const GifByteType* data, int length) {
  auto* file = static_cast<QSaveFile*>(gif->UserData);
  return int(file->write(reinterpret_cast<const char*>(data), length));
}

}  // namespace

void SaveBmp(const TBitmap32& picture, const QString& path, int bitsPerPixel) {
  if (bitsPerPixel != 24 && bitsPerPixel != 32) Fail(path, QStringLiteral("unsupported depth"));
  const int w = picture.Width(), h = picture.Height();
  const int bytes = bitsPerPixel / 8;
  // Each row is padded to a multiple of 4 bytes. For example, a width of 5 at 24 bits gives 15
  // bytes, and (15 + 3) & ~3 = 16.
  const uint32_t stride = (uint32_t(w) * uint32_t(bytes) + 3u) & ~3u;
  const uint64_t imageSize = uint64_t(stride) * uint64_t(h);
  // 54 is the 14-byte file header plus the 40-byte information header. The file size field is 32
  // bits, so a picture that is too large is refused before any file is opened.
  if (imageSize + 54 > 0xFFFFFFFFull) Fail(path, QStringLiteral("the picture is too large"));

  QByteArray head;
  head.append("BM");
  Put32(head, uint32_t(54 + imageSize));
  Put32(head, 0);
  Put32(head, 54);
  Put32(head, 40);
  Put32(head, uint32_t(w));
  // A positive height means the rows are stored from bottom to top, which is why the loop below
  // starts at the last scan line.
  Put32(head, uint32_t(h));
  Put16(head, 1);
  Put16(head, uint32_t(bitsPerPixel));
  Put32(head, 0);  // BI_RGB
  Put32(head, uint32_t(imageSize));
  Put32(head, 3780);  // 96 dpi in pixels per metre
  Put32(head, 3780);
  Put32(head, 0);
  Put32(head, 0);

  QSaveFile file(path);
  OpenTarget(file, path);
  file.write(head);
  QByteArray row(int(stride), '\0');
  for (int y = h - 1; y >= 0; --y) {
    const TColor32* src = picture.ScanLine(y);
    char* dst = row.data();
    for (int x = 0; x < w; ++x) {
      // The low three bytes of the ARGB value go out as B, G, R. Alpha is dropped.
      const TColor32 c = src[x];
      *dst++ = char(c & 0xFF);
      *dst++ = char((c >> 8) & 0xFF);
      *dst++ = char((c >> 16) & 0xFF);
      if (bytes == 4) *dst++ = 0;
    }
    // A short row write throws here, so Commit is never reached and the QSaveFile is discarded
    // without replacing the target.
    if (file.write(row) != row.size()) Fail(path, WriteFailureText(file, errno));
  }
  Commit(file, path);
}

void SaveJpeg(const TBitmap32& picture, const QString& path, int quality) {
  SavePictureJpeg(picture, path, quality);
}

void SaveGif(const TBitmap32& picture, const QString& path) {
  if (picture.Empty()) Fail(path, QStringLiteral("the picture is empty"));
  // Screen and image sizes in GIF are 16-bit fields.
  if (picture.Width() > 0xFFFF || picture.Height() > 0xFFFF)
    Fail(path, QStringLiteral("the picture is too large for GIF"));
  const TPopularityPalette reduced = ReduceByPopularity(picture);

  QSaveFile file(path);
  OpenTarget(file, path);
  int error = 0;
  // giflib writes through GifWrite with the QSaveFile as UserData. GifWrite returns the byte count
  // that was written, so a short write reaches giflib as a write error.
  GifFileType* gif = EGifOpen(&file, GifWrite, &error);
  if (!gif) Fail(path, QString::fromLatin1(GifErrorString(error)));

  GifColorType colors[kGifPaletteSize];
  for (int i = 0; i < kGifPaletteSize; ++i) {
    const TColor32 c = reduced.Colors[size_t(i)];
    colors[i].Red = GifByteType((c >> 16) & 0xFF);
    colors[i].Green = GifByteType((c >> 8) & 0xFF);
    colors[i].Blue = GifByteType(c & 0xFF);
  }
  ColorMapObject* map = GifMakeMapObject(kGifPaletteSize, colors);
  bool ok = map != nullptr;
  EGifSetGifVersion(gif, false);  // GIF87a: no extension blocks are written
  // Colour resolution 8, background index 0, and the 256-entry global palette.
  ok = ok && EGifPutScreenDesc(gif, reduced.Width, reduced.Height, 8, 0, map) == GIF_OK;
  // One image at the origin, not interlaced, with no local palette.
  ok = ok && EGifPutImageDesc(gif, 0, 0, reduced.Width, reduced.Height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < reduced.Height; ++y) {
    // EGifPutLine takes a non-const pointer. Rows go from top to bottom, matching Indices.
    auto* line = const_cast<GifPixelType*>(reduced.Indices.data() + size_t(y) * size_t(reduced.Width));
    ok = EGifPutLine(gif, line, reduced.Width) == GIF_OK;
  }
  // Both are taken before the gif is freed by EGifCloseFile, whose own writes may change errno.
  const int lastError = gif->Error;
  const int writeErrno = errno;
  GifFreeMapObject(map);
  int closeError = 0;
  // The close runs even after a failure, so giflib's state and handle are released.
  if (EGifCloseFile(gif, &closeError) != GIF_OK) ok = false;
  if (!ok) {
    // A failed write (a full disk) is told with the system's cause, not giflib's guess.
    const int e = lastError ? lastError : closeError;
    // No giflib code, giflib's write error, or a device error all count as a failed write.
    const bool writeFailed =
        !e || e == E_GIF_ERR_WRITE_FAILED || file.error() != QFileDevice::NoError;
    const QString why = writeFailed ? WriteFailureText(file, writeErrno)
                                    : QString::fromLatin1(GifErrorString(e));
    // Drops the partial file so the target stays as it was.
    file.cancelWriting();
    Fail(path, why);
  }
  Commit(file, path);
}

}  // namespace vel
