/*
 * Decodes a picture file into a 32-bit bitmap inside the base constructor, using the reader that
 * ReaderFor picks for the file. Each subclass only chooses the progress text and writes the
 * finished bitmap in its own format. The reader calls SizeKnown to size the bitmap and clear it to
 * opaque black, then calls RowDecoded for each row, which also moves the optional progress window.
 * The SaveAs helpers build a converter, which decodes at once, and then save it.
 */
#include "viewer/convert.h"

#include <QApplication>
#include <QFileInfo>

#include "gfx/error.h"
#include "imaging/export_writers.h"
#include "formats/picture_formats.h"
#include "services/progress_form.h"

namespace vel {

TConvertPicture::TConvertPicture(const QString& file, bool showProgress,
                                 const QString& progressText) {
  // The progress window is made only when the running application is a QApplication, so a
  // console-only QCoreApplication decodes without any window.
  if (showProgress && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    FProgress = std::make_unique<TProgressFrm>(QApplication::activeWindow());
    FProgress->SetText(progressText);
    FProgress->ShowProgress();
  }
  std::unique_ptr<TPictureReader> reader = ReaderFor(file);
  if (!reader)
    throw EVelloriaError(QStringLiteral("Unable to convert \"%1\": the file type is not supported.")
                             .arg(QFileInfo(file).fileName())
                             .toStdString());
  reader->SizeKnown = [this](int width, int height) {
    FBitmap.SetSize(width, height);
    FBitmap.Clear(0xFF000000);
  };
  // Rows arrive as three bytes a pixel: row[2] goes into the red bits and row[0] into the blue
  // bits. A row index outside the bitmap is ignored, including any row that comes before SizeKnown
  // has sized it.
  reader->RowDecoded = [this](const uint8_t* row, int percent, int y) {
    if (y < 0 || y >= FBitmap.Height()) return;
    TColor32* dst = FBitmap.ScanLine(y);
    for (int x = 0; x < FBitmap.Width(); ++x, row += 3)
      dst[x] = 0xFF000000u | (TColor32(row[2]) << 16) | (TColor32(row[1]) << 8) | row[0];
    if (FProgress) FProgress->SetPosition(percent);
  };
  reader->Decode();
  // A reader that never reported a size leaves the bitmap empty, so that case fails here rather
  // than saving an empty file.
  if (FBitmap.Empty())
    throw EVelloriaError(
        QStringLiteral("Unable to convert \"%1\": the picture is empty.").arg(file).toStdString());
}

TConvertPicture::~TConvertPicture() = default;

TConvertToBMP::TConvertToBMP(const QString& file, bool showProgress)
    : TConvertPicture(file, showProgress, QStringLiteral("Converting to Bitmap ...")) {}

void TConvertToBMP::SaveToFile(const QString& path) const { SaveBmp(FBitmap, path, 24); }

TConvertToJPG::TConvertToJPG(const QString& file, bool showProgress)
    : TConvertPicture(file, showProgress, QStringLiteral("Converting to JPEG ...")) {}

void TConvertToJPG::SaveToFile(const QString& path) const {
  SaveJpeg(FBitmap, path, CompressionQuality);
}

TConvertToGIF::TConvertToGIF(const QString& file, bool showProgress)
    : TConvertPicture(file, showProgress, QStringLiteral("Converting to GIF ...")) {}

void TConvertToGIF::SaveToFile(const QString& path) const { SaveGif(FBitmap, path); }

void SaveAsBMP(const QString& source, const QString& target, bool showProgress) {
  TConvertToBMP(source, showProgress).SaveToFile(target);
}

void SaveAsJPG(const QString& source, const QString& target, int quality, bool showProgress) {
  TConvertToJPG c(source, showProgress);
  // The constructor has already decoded the picture, so the quality only has to be set before
  // SaveToFile.
  c.CompressionQuality = quality;
  c.SaveToFile(target);
}

void SaveAsGIF(const QString& source, const QString& target, bool showProgress) {
  TConvertToGIF(source, showProgress).SaveToFile(target);
}

}  // namespace vel
