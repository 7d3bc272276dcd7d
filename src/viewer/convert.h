#pragma once
// Conversions of a picture file of any readable format into a Windows bitmap, a JPEG or a
// GIF, decoded row by row with an optional progress window. The photo view saves the
// current picture through SaveAsBMP / SaveAsJPG / SaveAsGIF.
#include <memory>

#include <QString>

#include "gfx/bitmap32.h"

namespace vel {

class TProgressFrm;

class TConvertPicture {
 public:
  virtual ~TConvertPicture();
  TConvertPicture(const TConvertPicture&) = delete;
  TConvertPicture& operator=(const TConvertPicture&) = delete;

  // The decoded picture (alpha 0xFF).
  const TBitmap32& Bitmap() const { return FBitmap; }
  // The progress window while the object lives; null when none was asked for.
  TProgressFrm* Progress() const { return FProgress.get(); }
  virtual void SaveToFile(const QString& path) const = 0;

 protected:
  // Decodes file (throws EVelloriaError; a file without a reader fails too).
  TConvertPicture(const QString& file, bool showProgress, const QString& progressText);
  TBitmap32 FBitmap;

 private:
  std::unique_ptr<TProgressFrm> FProgress;
};

class TConvertToBMP : public TConvertPicture {
 public:
  TConvertToBMP(const QString& file, bool showProgress);
  void SaveToFile(const QString& path) const override;  // uncompressed, 24 bits a pixel
};

class TConvertToJPG : public TConvertPicture {
 public:
  TConvertToJPG(const QString& file, bool showProgress);
  int CompressionQuality = 90;
  void SaveToFile(const QString& path) const override;
};

class TConvertToGIF : public TConvertPicture {
 public:
  TConvertToGIF(const QString& file, bool showProgress);
  void SaveToFile(const QString& path) const override;  // GIF87a, popularity palette
};

void SaveAsBMP(const QString& source, const QString& target, bool showProgress);
void SaveAsJPG(const QString& source, const QString& target, int quality, bool showProgress);
void SaveAsGIF(const QString& source, const QString& target, bool showProgress);

}  // namespace vel
