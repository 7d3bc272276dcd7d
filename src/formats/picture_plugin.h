#pragma once
// The picture formats as seen by Qt: QImageReader (and with it the open dialogs' previews
// and every QImage/QPixmap load by file name) reads the types of the open dialogs' filter
// through LoadPictureFile while the formats are registered.
#include <QImage>
#include <QString>

#include "gfx/bitmap32.h"

namespace vel {

// 100 x 100 white with a red cross: two lines 5 pixels wide from (5, 5) to (95, 95) and
// from (5, 95) to (95, 5). Shown in place of any picture that fails to load.
QImage RedCrossImage();

// A bitmap whose LoadFromFile goes through LoadPictureFile and never throws: any failure
// (no reader, damaged file, too large) leaves the red cross instead. The result is opaque.
class TAutoOpenBitmap {
 public:
  void LoadFromFile(const QString& path);
  const QImage& Image() const { return image_; }

 private:
  QImage image_;
};

// TAutoOpenBitmap as a function.
QImage AutoOpenBitmap(const QString& path);

// Registration is counted: every RegisterPictureFormats is matched by one
// UnregisterPictureFormats, and the formats stay while any registration is left (a dialog
// that registers and unregisters does not take the formats from its main window).
void RegisterPictureFormats();
void UnregisterPictureFormats();
bool PictureFormatsRegistered();

// The file name extensions (lower case, no dot) that QImageReader reads through us.
QStringList PluginPictureExtensions();

}  // namespace vel
