// TAutoOpenBitmap and QImageReader reading our formats through the registered plugin.
#include "formats/picture_plugin.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>

#include "formats/jpeg_writer.h"
#include "formats/picture_formats.h"
#include "testutil_pictures.h"

namespace vel {
namespace {

using test::PatternPicture;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Recognises the 100 x 100 placeholder given for unreadable files by sample pixels. It must be red
// on both diagonals and near the centre, and white in the corners, at the edge middles and just
// above the centre, away from the lines.
bool IsRedCross(const QImage& image) {
  if (image.size() != QSize(100, 100)) return false;
  auto red = [&](int x, int y) { return image.pixel(x, y) == qRgb(255, 0, 0); };
  auto white = [&](int x, int y) { return image.pixel(x, y) == qRgb(255, 255, 255); };
  return red(5, 5) && red(50, 50) && red(95, 95) && red(5, 95) && red(95, 5) && red(52, 52) &&
         red(30, 70) && white(0, 0) && white(50, 10) && white(10, 50) && white(50, 90) &&
         white(99, 50) && white(50, 45);
}

class PicturePlugin : public ::testing::Test {
 protected:
  // `QImageReader` plugins need a `QGuiApplication`. It is made once per process and never
  // deleted, and `argc` and `argv` are static because Qt keeps references to them.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
  }
  // Registration is counted, so this unregisters until nothing remains. A failed test then cannot
  // leave the formats registered for the next one.
  void TearDown() override {
    while (PictureFormatsRegistered()) UnregisterPictureFormats();
  }
  QTemporaryDir dir;
  QString Path(const QString& name) const { return dir.filePath(name); }

  // A picture Qt cannot read on its own: an uncompressed 24-bit Truevision file, 2 x 1.
  QString MakeTga(const QString& name) {
    // An 18-byte header, all zero except the fields set below. Multi-byte fields are
    // little-endian, so width 2 lives in the low byte at offset 12.
    QByteArray tga(18, 0);
    tga[2] = 2;    // true colour
    tga[12] = 2;   // width 2
    tga[14] = 1;   // height 1
    tga[16] = 24;  // bits per pixel
    tga[17] = 0x20;  // top-left origin
    tga += QByteArray("\x00\x00\xFF\xFF\x00\x00", 6);  // red, blue (B G R)
    WriteFileBytes(Path(name), tga);
    return Path(name);
  }
};

TEST_F(PicturePlugin, AutoOpenBitmapGivesThePictureOpaqueOrTheRedCross) {
  SavePictureJpeg(PatternPicture(30, 20), Path("ok.jpg"), 95);
  const QImage ok = AutoOpenBitmap(Path("ok.jpg"));
  ASSERT_EQ(ok.size(), QSize(30, 20));
  // The placeholder path aside, the image is made fully opaque even though `TBitmap32` loads carry
  // alpha 0.
  EXPECT_EQ(qAlpha(ok.pixel(3, 3)), 255);
  EXPECT_NEAR(qRed(ok.pixel(29, 0)), 255, 8);

  // The first 40 bytes of a valid JPEG make a damaged copy.
  WriteFileBytes(Path("damaged.jpg"), ReadFileBytes(Path("ok.jpg")).left(40));
  WriteFileBytes(Path("notes.txt"), "text");
  // A damaged file, a file of no picture type, a missing file with an extension and a missing name
  // without one all give the red cross, never a null image.
  for (const char* name : {"damaged.jpg", "notes.txt", "missing.png", "nothing"})
    EXPECT_TRUE(IsRedCross(AutoOpenBitmap(Path(name)))) << name;

  const TPictureLimit saved = PictureLimit();
  // A 10 x 10 limit makes the 30 x 20 file too large, which also yields the cross. The saved limit
  // is put back for later tests.
  SetPictureLimit({10, 10});
  EXPECT_TRUE(IsRedCross(AutoOpenBitmap(Path("ok.jpg"))));
  SetPictureLimit(saved);
}

TEST_F(PicturePlugin, QImageReaderReadsOurTypesOnlyWhileRegistered) {
  const QString tga = MakeTga("two.tga");
  // Before registration, Qt's own readers cannot read this file.
  EXPECT_TRUE(QImageReader(tga).read().isNull());  // Qt alone cannot

  RegisterPictureFormats();
  QImageReader reader(tga);
  const QImage image = reader.read();
  ASSERT_EQ(image.size(), QSize(2, 1)) << reader.errorString().toStdString();
  EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 255));
  // QImage loads by file name go the same way; so does a buffer with the format named.
  EXPECT_EQ(QImage(tga).size(), QSize(2, 1));
  QBuffer buffer;
  buffer.setData(ReadFileBytes(tga));
  // A buffer has no file name, so the format key "tga" is passed explicitly.
  EXPECT_EQ(QImageReader(&buffer, "tga").read().size(), QSize(2, 1));

  // A damaged file of our types still gives a picture: the red cross.
  WriteFileBytes(Path("bad.tga"), "garbage");
  WriteFileBytes(Path("bad.tif"), "garbage");
  EXPECT_TRUE(IsRedCross(QImageReader(Path("bad.tga")).read()));
  EXPECT_TRUE(IsRedCross(QImageReader(Path("bad.tif")).read()));
  WriteFileBytes(Path("bad.jpg"), "garbage");
  WriteFileBytes(Path("bad.png"), "garbage");
  EXPECT_TRUE(IsRedCross(QImageReader(Path("bad.jpg")).read()));
  EXPECT_TRUE(IsRedCross(QImageReader(Path("bad.png")).read()));

  // One unregister balances the single register above, so the format is gone again.
  UnregisterPictureFormats();
  EXPECT_TRUE(QImageReader(tga).read().isNull());
}

TEST_F(PicturePlugin, RegistrationsAreCounted) {
  const QString tga = MakeTga("two.tga");
  RegisterPictureFormats();  // main window
  RegisterPictureFormats();  // settings dialog
  // Two registrations and one removal leave a count of one, so reading still works.
  UnregisterPictureFormats();  // the dialog closes
  EXPECT_TRUE(PictureFormatsRegistered());
  EXPECT_EQ(QImageReader(tga).read().size(), QSize(2, 1));
  UnregisterPictureFormats();
  // Unregistering at zero leaves the count at zero rather than below it, so the next single
  // register makes the formats registered again.
  UnregisterPictureFormats();  // one too many changes nothing
  EXPECT_FALSE(PictureFormatsRegistered());
  RegisterPictureFormats();
  EXPECT_TRUE(PictureFormatsRegistered());
}

TEST_F(PicturePlugin, EveryTypeOfTheOpenDialogsHasAKey) {
  const QStringList keys = PluginPictureExtensions();
  // `mid(2)` strips the "*." so each pattern of the combined filter list is compared with a bare
  // extension key.
  for (const QString& pattern : PictureFilterString().split(u'|')[1].split(u';'))
    EXPECT_TRUE(keys.contains(pattern.mid(2))) << pattern.toStdString();
  RegisterPictureFormats();
  const QList<QByteArray> supported = QImageReader::supportedImageFormats();
  // Once registered, Qt's list of supported formats contains these keys, including rare and alias
  // extensions.
  for (const char* ext : {"tga", "psd", "pcx", "tif", "fax", "rle", "dib", "cel", "icl"})
    EXPECT_TRUE(supported.contains(ext)) << ext;
}

}  // namespace
}  // namespace vel
