// Built as a static Qt plugin, registered with Qt on the first RegisterPictureFormats.
#define QT_STATICPLUGIN
#include "formats/picture_plugin.h"

#include <atomic>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QPainter>
#include <QTemporaryFile>
#include <QtPlugin>

#include "formats/picture_formats.h"

// Defined by moc for the static plugin below.
extern const QStaticPlugin qt_static_plugin_TPicturePlugin();

namespace vel {

namespace {

std::atomic<int> gRegistrations{0};

const char* const kExtensions[] = {
    "bmp", "wmf", "emf", "jpg", "jpeg", "jpe", "jfif", "gif", "png", "tga", "win",
    "vst", "vda", "icb", "tif", "tiff", "psd", "pdd", "rle", "dib", "fax", "eps",
    "pcx", "pcc", "scr", "rla", "rpf", "sgi", "rgb", "rgba", "bw",  "ppm", "pgm",
    "pbm", "cel", "pic", "pcd", "cut", "psp", "ico", "icl"};

bool IsOurExtension(const QByteArray& format) {
  const QByteArray lower = format.toLower();
  for (const char* ext : kExtensions)
    if (lower == ext) return true;
  return false;
}

class TPictureIOHandler final : public QImageIOHandler {
 public:
  explicit TPictureIOHandler(const QByteArray& format) : format_(format.toLower()) {}

  // Whatever the content, reading yields a picture (the red cross at worst).
  bool canRead() const override { return device() != nullptr; }

  bool read(QImage* image) override {
    if (done_) return false;
    done_ = true;
    auto* file = qobject_cast<QFile*>(device());
    if (file && !file->fileName().isEmpty() && IsOurExtension(QFileInfo(file->fileName()).suffix().toLatin1())) {
      *image = AutoOpenBitmap(file->fileName());
      return true;
    }
    // A device without a usable file name: the readers work on files, so the bytes go to
    // a private temporary file with the format as its extension.
    QTemporaryFile temp(QStringLiteral("%1/velloria-XXXXXX.%2")
                            .arg(QDir::tempPath(), QString::fromLatin1(format_)));
    if (!temp.open() || temp.write(device()->readAll()) < 0 || !temp.flush()) {
      *image = RedCrossImage();
      return true;
    }
    *image = AutoOpenBitmap(temp.fileName());
    return true;
  }

 private:
  QByteArray format_;
  bool done_ = false;
};

}  // namespace

class TPicturePlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "picture_plugin.json")

 public:
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override {
    if (gRegistrations.load() <= 0) return {};
    // Qt's own pictures (the styles' frames and glyphs) carry alpha that our readers drop:
    // they stay with Qt's readers, or a group box's inside turns black.
    if (auto* file = qobject_cast<QFile*>(device);
        file && (file->fileName().startsWith(QLatin1Char(':')) ||
                 file->fileName().startsWith(QLatin1String("qrc:"))))
      return {};
    if (format.isEmpty()) {
      // Asked by content alone: only a file whose name carries one of our extensions.
      auto* file = qobject_cast<QFile*>(device);
      if (!file || !IsOurExtension(QFileInfo(file->fileName()).suffix().toLatin1())) return {};
      return CanRead;
    }
    return IsOurExtension(format) ? Capabilities(CanRead) : Capabilities();
  }

  QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override {
    QByteArray ext = format;
    if (auto* file = qobject_cast<QFile*>(device); file && ext.isEmpty())
      ext = QFileInfo(file->fileName()).suffix().toLatin1();
    auto* handler = new TPictureIOHandler(ext);
    handler->setDevice(device);
    handler->setFormat(ext);
    return handler;
  }
};

QImage RedCrossImage() {
  QImage image(100, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(QPen(Qt::red, 5, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(5, 5, 95, 95);
  painter.drawLine(5, 95, 95, 5);
  return image;
}

void TAutoOpenBitmap::LoadFromFile(const QString& path) {
  try {
    TBitmap32 picture;
    LoadPictureFile(picture, path);
    if (picture.Empty()) {  // no reader for the file
      image_ = RedCrossImage();
      return;
    }
    picture.SetAlpha(0xFF);
    image_ = picture.ToQImage().convertToFormat(QImage::Format_RGB32);
    if (image_.isNull()) image_ = RedCrossImage();
  } catch (...) {
    image_ = RedCrossImage();
  }
}

QImage AutoOpenBitmap(const QString& path) {
  TAutoOpenBitmap bitmap;
  bitmap.LoadFromFile(path);
  return bitmap.Image();
}

void RegisterPictureFormats() {
  static std::once_flag once;
  std::call_once(once, [] { qRegisterStaticPluginFunction(::qt_static_plugin_TPicturePlugin()); });
  ++gRegistrations;
}

void UnregisterPictureFormats() {
  int n = gRegistrations.load();
  while (n > 0 && !gRegistrations.compare_exchange_weak(n, n - 1)) {
  }
}

bool PictureFormatsRegistered() { return gRegistrations.load() > 0; }

QStringList PluginPictureExtensions() {
  QStringList list;
  for (const char* ext : kExtensions) list << QLatin1String(ext);
  return list;
}

}  // namespace vel

#include "picture_plugin.moc"
