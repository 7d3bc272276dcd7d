// The readers of JPEG, PNG, TIFF/fax, GIF and Windows bitmaps on real files: pixel values,
// every variant the readers claim, and damaged, truncated and hostile files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "gfx/error.h"
#include "formats/jpeg_writer.h"
#include "formats/picture_formats.h"
#include "testutil_pictures.h"

namespace vel {
namespace {

using test::AllAlphaZero;
using test::MaxChannelDifference;
using test::PatternPicture;
using test::ReadFileBytes;
using test::WriteFileBytes;

void Put16(QByteArray& b, int at, uint32_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char((v >> 8) & 0xFF);
}
void Put32(QByteArray& b, int at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
QByteArray Le16(uint32_t v) { QByteArray b(2, 0); Put16(b, 0, v); return b; }
QByteArray Le32(uint32_t v) { QByteArray b(4, 0); Put32(b, 0, v); return b; }

// A Windows bitmap with a 40-byte info header (or the 12-byte core header) around the given
// palette (B G R X entries) and pixel bytes.
QByteArray Bmp(int width, int height, int bpp, int compression, const QByteArray& palette,
               const QByteArray& pixels, int headerSize = 40, const QByteArray& masks = {}) {
  QByteArray info;
  if (headerSize == 12) {
    info = Le32(12) + Le16(uint32_t(width)) + Le16(uint32_t(height)) + Le16(1) + Le16(uint32_t(bpp));
  } else if (headerSize == 16) {
    info = Le32(16) + Le32(uint32_t(width)) + Le32(uint32_t(height)) + Le16(1) + Le16(uint32_t(bpp));
  } else {
    info = Le32(40) + Le32(uint32_t(width)) + Le32(uint32_t(height)) + Le16(1) + Le16(uint32_t(bpp)) +
           Le32(uint32_t(compression)) + Le32(uint32_t(pixels.size())) + Le32(2835) + Le32(2835) +
           Le32(uint32_t(palette.size() / 4)) + Le32(0);
  }
  const QByteArray head = info + masks + palette;
  return QByteArray("BM") + Le32(uint32_t(14 + head.size() + pixels.size())) + Le32(0) +
         Le32(uint32_t(14 + head.size())) + head + pixels;
}

QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray b;
  for (int v : values) b.append(char(v));
  return b;
}

uint32_t Crc32(const QByteArray& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : data) {
    crc ^= uint8_t(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// An uncompressed 8-bit gray TIFF, little-endian, one strip, with an orientation tag when
// orientation is not 0.
QByteArray GrayTiff(uint32_t width, uint32_t height, const QByteArray& pixels, int orientation = 0) {
  const int entries = orientation ? 9 : 8;
  const uint32_t ifd = 8, dataAt = ifd + 2 + 12 * entries + 4;
  QByteArray b = QByteArray("II") + Le16(42) + Le32(ifd) + Le16(entries);
  auto entry = [&](int tag, int type, uint32_t value) {
    b += Le16(uint32_t(tag)) + Le16(uint32_t(type)) + Le32(1) + Le32(value);
  };
  entry(256, 4, width);
  entry(257, 4, height);
  entry(258, 3, 8);            // bits per sample
  entry(259, 3, 1);            // no compression
  entry(262, 3, 1);            // black is zero
  entry(273, 4, dataAt);       // strip offset
  if (orientation) entry(274, 3, uint32_t(orientation));
  entry(278, 4, height);       // rows per strip
  entry(279, 4, uint32_t(pixels.size()));
  b += Le32(0);
  return b + pixels;
}

class CommonFormats : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString Path(const QString& name) const { return dir.filePath(name); }

  TBitmap32 Load(const QString& name) {
    TBitmap32 picture;
    LoadPictureFile(picture, Path(name));
    return picture;
  }
  // Writes bytes under a name and expects loading to fail with the file named.
  void ExpectFails(const QString& name, const QByteArray& bytes, const char* what) {
    WriteFileBytes(Path(name), bytes);
    TBitmap32 picture(2, 2, 0x11223344);
    try {
      LoadPictureFile(picture, Path(name));
      ADD_FAILURE() << what << ": no error for " << name.toStdString();
    } catch (const EVelloriaError& e) {
      EXPECT_NE(std::string(e.what()).find(Path(name).toStdString()), std::string::npos)
          << what << ": " << e.what();
    }
    EXPECT_EQ(picture.Width(), 2) << what;
  }
  bool Gm(const QStringList& args) { return test::RunProgram("gm", QStringList{"convert"} + args); }
};

TEST_F(CommonFormats, EveryOwnExtensionDecodesARealFile) {
  const TBitmap32 source = PatternPicture(16, 12);
  ASSERT_TRUE(source.ToQImage().convertToFormat(QImage::Format_RGB32).save(Path("src.png")));
  ASSERT_TRUE(source.ToQImage().convertToFormat(QImage::Format_RGB888).save(Path("src.bmp")));
  SavePictureJpeg(source, Path("src.jpg"), 100);
  for (const char* name : {"a.jpe", "a.jfif", "a.jpeg"}) QFile::copy(Path("src.jpg"), Path(name));
  for (const char* name : {"a.rle", "a.dib", "A.BMP"}) QFile::copy(Path("src.bmp"), Path(name));
  ASSERT_TRUE(Gm({Path("src.png"), Path("a.tif")}));
  ASSERT_TRUE(Gm({Path("src.png"), "-compress", "LZW", Path("a.tiff")}));
  ASSERT_TRUE(Gm({Path("src.png"), Path("a.gif")}));
  ASSERT_TRUE(Gm({Path("src.png"), "-interlace", "Line", Path("b.gif")}));
  ASSERT_TRUE(Gm({Path("src.png"), "-interlace", "Line", Path("interlaced.png")}));
  ASSERT_TRUE(Gm({Path("src.png"), "-depth", "16", Path("deep.png")}));
  ASSERT_TRUE(Gm({Path("src.png"), "-type", "Palette", "PNG8:" + Path("palette.png")}));

  struct Case {
    const char* name;
    int tolerance;
  } cases[] = {
      {"src.png", 0},  {"interlaced.png", 0}, {"deep.png", 0}, {"palette.png", 0},
      {"src.bmp", 0},  {"a.rle", 0},          {"a.dib", 0},   {"A.BMP", 0},
      {"a.tif", 0},    {"a.tiff", 0},         {"a.gif", 0},   {"b.gif", 0},
      {"src.jpg", 12}, {"a.jpe", 12},         {"a.jfif", 12}, {"a.jpeg", 12},
  };
  for (const Case& c : cases) {
    const TBitmap32 loaded = Load(c.name);
    EXPECT_LE(MaxChannelDifference(loaded, source), c.tolerance) << c.name;
    EXPECT_TRUE(AllAlphaZero(loaded)) << c.name;
  }
}

// Transparent and half-transparent pixels are laid over white before the alpha goes, in a
// PNG with alpha and in a GIF with a transparent colour; opaque pixels keep their colour.
TEST_F(CommonFormats, AlphaIsLaidOverWhite) {
  QImage rgba(3, 1, QImage::Format_ARGB32);
  rgba.setPixel(0, 0, 0x00FF0000);  // fully transparent red
  rgba.setPixel(1, 0, 0x8000FF00);  // half-transparent green
  rgba.setPixel(2, 0, 0xFF0000FF);
  ASSERT_TRUE(rgba.save(Path("alpha.png")));
  QImage gray(2, 1, QImage::Format_Grayscale8);
  gray.setPixel(0, 0, qRgb(10, 10, 10));
  gray.setPixel(1, 0, qRgb(250, 250, 250));
  ASSERT_TRUE(gray.save(Path("gray.png")));

  const TBitmap32 a = Load("alpha.png");
  EXPECT_EQ(a.Pixel(0, 0), 0x00FFFFFFu);
  EXPECT_EQ(a.Pixel(1, 0), 0x007FFF7Fu);
  EXPECT_EQ(a.Pixel(2, 0), 0x000000FFu);
  const TBitmap32 g = Load("gray.png");
  EXPECT_EQ(g.Pixel(0, 0), 0x000A0A0Au);
  EXPECT_EQ(g.Pixel(1, 0), 0x00FAFAFAu);

  // A 4 x 3 GIF whose first image (2 x 1 at 1,1: red, green) has green as its transparent
  // colour, which is also the screen's background: everything but the red pixel is white.
  QByteArray gif = QByteArray("GIF89a") + Le16(4) + Le16(3) + Bytes({0x80, 1, 0}) +
                   Bytes({255, 0, 0, 0, 255, 0});  // global palette: red, green
  gif += Bytes({0x21, 0xF9, 4, 0x01, 0, 0, 1, 0});  // graphic control: index 1 transparent
  gif += Bytes({0x2C}) + Le16(1) + Le16(1) + Le16(2) + Le16(1) + Bytes({0}) +
         Bytes({2, 2, 0x44, 0x0A, 0});  // LZW: clear, 0, 1, end
  gif += Bytes({0x3B});
  WriteFileBytes(Path("clear.gif"), gif);
  const TBitmap32 t = Load("clear.gif");
  ASSERT_EQ(t.Width(), 4);
  EXPECT_EQ(t.Pixel(1, 1), 0x00FF0000u);
  EXPECT_EQ(t.Pixel(2, 1), 0x00FFFFFFu);
  EXPECT_EQ(t.Pixel(0, 0), 0x00FFFFFFu);
  EXPECT_EQ(t.Pixel(3, 2), 0x00FFFFFFu);
}

// A JPEG with an APP1 Exif block holding only the orientation, in either byte order,
// inserted right after the start-of-image marker.
QByteArray WithExifOrientation(const QByteArray& jpeg, int orientation, bool littleEndian) {
  auto u16 = [&](int v) { return littleEndian ? Le16(uint32_t(v)) : Bytes({v >> 8 & 0xFF, v & 0xFF}); };
  auto u32 = [&](uint32_t v) {
    return littleEndian ? Le32(v) : Bytes({int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)});
  };
  QByteArray tiff = QByteArray(littleEndian ? "II" : "MM") + u16(42) + u32(8);
  tiff += u16(2);                                              // two entries
  tiff += u16(0x010F) + u16(2) + u32(4) + QByteArray("Cam", 4);  // make
  tiff += u16(0x0112) + u16(3) + u32(1) + u16(orientation) + u16(0);
  tiff += u32(0);
  const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
  const int length = int(payload.size()) + 2;
  return jpeg.left(2) + Bytes({0xFF, 0xE1, length >> 8, length & 0xFF}) + payload + jpeg.mid(2);
}

// Four quadrants of distinct colours: top left red, top right green, bottom left blue,
// bottom right white.
TBitmap32 Quadrants(int w, int h) {
  TBitmap32 p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool right = x >= w / 2, bottom = y >= h / 2;
      p.SetPixel(x, y, !bottom ? (right ? 0xFF00FF00u : 0xFFFF0000u) : (right ? 0xFFFFFFFFu : 0xFF0000FFu));
    }
  return p;
}

// Where the stored top-left and top-right quadrants show in the upright picture for each
// orientation (0 top left, 1 top right, 2 bottom left, 3 bottom right).
struct TOrientationCase {
  int orientation, topLeftShowsAt, topRightShowsAt;
};
constexpr TOrientationCase kOrientations[] = {{1, 0, 1}, {2, 1, 0}, {3, 3, 2}, {4, 2, 3},
                                              {5, 0, 2}, {6, 1, 3}, {7, 3, 1}, {8, 2, 0}};

// The colour at the centre of quadrant q of an upright picture.
TColor32 QuadrantColour(const TBitmap32& p, int q) {
  return p.Pixel((q & 1) ? p.Width() * 3 / 4 : p.Width() / 4, (q & 2) ? p.Height() * 3 / 4 : p.Height() / 4);
}

bool Near(TColor32 a, TColor32 b) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 24) return false;
  return true;
}

// Every EXIF orientation turns the picture upright, in the full and the reduced decode and
// in the size the header reports.
TEST_F(CommonFormats, JpegExifOrientationIsApplied) {
  SavePictureJpeg(Quadrants(64, 32), Path("plain.jpg"), 95);
  const QByteArray plain = ReadFileBytes(Path("plain.jpg"));
  for (const TOrientationCase& c : kOrientations)
    for (bool little : {false, true}) {
      SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << (little ? " II" : " MM"));
      const QString name = QStringLiteral("o%1%2.jpg").arg(c.orientation).arg(little);
      WriteFileBytes(Path(name), WithExifOrientation(plain, c.orientation, little));
      const bool swapped = c.orientation >= 5;
      const TBitmap32 p = Load(name);
      ASSERT_EQ(p.Width(), swapped ? 32 : 64);
      ASSERT_EQ(p.Height(), swapped ? 64 : 32);
      EXPECT_TRUE(Near(QuadrantColour(p, c.topLeftShowsAt), 0x00FF0000u));
      EXPECT_TRUE(Near(QuadrantColour(p, c.topRightShowsAt), 0x0000FF00u));
      EXPECT_TRUE(AllAlphaZero(p));

      const std::optional<TPictureInfo> info = ReadPictureInfo(Path(name));
      ASSERT_TRUE(info);
      EXPECT_EQ(info->Width, p.Width());
      EXPECT_EQ(info->Height, p.Height());

      TBitmap32 half;
      ASSERT_TRUE(LoadPictureFileScaled(half, Path(name), p.Width() / 2, p.Height() / 2));
      ASSERT_EQ(half.Width(), p.Width() / 2);
      ASSERT_EQ(half.Height(), p.Height() / 2);
      EXPECT_TRUE(Near(QuadrantColour(half, c.topLeftShowsAt), 0x00FF0000u));
      EXPECT_TRUE(Near(QuadrantColour(half, c.topRightShowsAt), 0x0000FF00u));
    }
  // A damaged Exif block, or one without the orientation, leaves the picture as stored.
  QByteArray damaged = WithExifOrientation(plain, 6, false);
  damaged[2 + 4 + 6 + 4] = char(0x7F);  // the IFD offset points far outside the block
  WriteFileBytes(Path("damaged.jpg"), damaged);
  EXPECT_EQ(Load("damaged.jpg").Width(), 64);
  WriteFileBytes(Path("nine.jpg"), WithExifOrientation(plain, 9, true));
  EXPECT_EQ(Load("nine.jpg").Width(), 64);
}

TEST_F(CommonFormats, TiffOrientationIsApplied) {
  // 4 x 2 gray, stored rows: 10 20 30 40 / 50 60 70 80.
  const QByteArray pixels = Bytes({10, 20, 30, 40, 50, 60, 70, 80});
  // The upright picture, row by row, for each orientation.
  const std::map<int, std::vector<std::vector<int>>> upright = {
      {1, {{10, 20, 30, 40}, {50, 60, 70, 80}}},
      {2, {{40, 30, 20, 10}, {80, 70, 60, 50}}},
      {3, {{80, 70, 60, 50}, {40, 30, 20, 10}}},
      {4, {{50, 60, 70, 80}, {10, 20, 30, 40}}},
      {5, {{10, 50}, {20, 60}, {30, 70}, {40, 80}}},
      {6, {{50, 10}, {60, 20}, {70, 30}, {80, 40}}},
      {7, {{80, 40}, {70, 30}, {60, 20}, {50, 10}}},
      {8, {{40, 80}, {30, 70}, {20, 60}, {10, 50}}},
  };
  for (const auto& [orientation, rows] : upright) {
    SCOPED_TRACE(orientation);
    const QString name = QStringLiteral("o%1.tif").arg(orientation);
    WriteFileBytes(Path(name), GrayTiff(4, 2, pixels, orientation));
    const TBitmap32 p = Load(name);
    ASSERT_EQ(p.Height(), int(rows.size()));
    ASSERT_EQ(p.Width(), int(rows[0].size()));
    for (int y = 0; y < p.Height(); ++y)
      for (int x = 0; x < p.Width(); ++x) {
        const uint32_t v = uint32_t(rows[size_t(y)][size_t(x)]);
        EXPECT_EQ(p.Pixel(x, y), v << 16 | v << 8 | v) << x << "," << y;
      }
    const std::optional<TPictureInfo> info = ReadPictureInfo(Path(name));
    ASSERT_TRUE(info);
    EXPECT_EQ(QSize(info->Width, info->Height), QSize(p.Width(), p.Height()));
  }
}

TEST_F(CommonFormats, FaxTiffInGroup4) {
  QImage bw(40, 8, QImage::Format_RGB32);
  bw.fill(Qt::white);
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 8; ++y) bw.setPixel(x, y, qRgb(0, 0, 0));
  ASSERT_TRUE(bw.save(Path("bw.png")));
  ASSERT_TRUE(Gm({Path("bw.png"), "-monochrome", "-compress", "Group4", "TIFF:" + Path("page.fax")}));
  const TBitmap32 page = Load("page.fax");
  ASSERT_EQ(page.Width(), 40);
  EXPECT_EQ(page.Pixel(5, 3), 0x00000000u);
  EXPECT_EQ(page.Pixel(30, 3), 0x00FFFFFFu);
}

TEST_F(CommonFormats, HandMadeTiffAndGifPixels) {
  WriteFileBytes(Path("g.tif"), GrayTiff(3, 2, Bytes({0, 128, 255, 1, 2, 3})));
  const TBitmap32 t = Load("g.tif");
  ASSERT_EQ(t.Width(), 3);
  EXPECT_EQ(t.Pixel(1, 0), 0x00808080u);
  EXPECT_EQ(t.Pixel(2, 1), 0x00030303u);

  // A GIF whose first frame (2 x 1 at 1,1) is smaller than its 4 x 3 screen; the rest of the
  // screen shows the background colour (index 1, green). Two frames: only the first counts.
  QByteArray gif = QByteArray("GIF89a") + Le16(4) + Le16(3) + Bytes({0x80, 1, 0}) +
                   Bytes({255, 0, 0, 0, 255, 0});  // global palette: red, green
  const QByteArray frame = Bytes({0x2C}) + Le16(1) + Le16(1) + Le16(2) + Le16(1) + Bytes({0}) +
                           Bytes({2, 2, 0x04, 0x0A, 0});  // LZW: clear, 0, 0, end
  gif += frame + frame + Bytes({0x3B});
  WriteFileBytes(Path("frames.gif"), gif);
  const TBitmap32 g = Load("frames.gif");
  ASSERT_EQ(g.Width(), 4);
  ASSERT_EQ(g.Height(), 3);
  EXPECT_EQ(g.Pixel(0, 0), 0x0000FF00u);
  EXPECT_EQ(g.Pixel(1, 1), 0x00FF0000u);
  EXPECT_EQ(g.Pixel(2, 1), 0x00FF0000u);
  EXPECT_EQ(g.Pixel(3, 1), 0x0000FF00u);
}

TEST_F(CommonFormats, BitmapVariants) {
  const QByteArray bw = Bytes({0, 0, 0, 0, 255, 255, 255, 0});
  const QByteArray pal16 = [] {
    QByteArray p;
    for (int i = 0; i < 16; ++i) p += Bytes({i * 16, i * 8, i, 0});
    return p;
  }();
  struct Case {
    const char* name;
    QByteArray file;
    std::vector<TColor32> expected;  // row by row, top first
  } cases[] = {
      // 1 bit, 3 x 2, bottom-up: the bottom row comes first in the file.
      {"1bit.bmp", Bmp(3, 2, 1, 0, bw, Bytes({0xA0, 0, 0, 0, 0x40, 0, 0, 0})),
       {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF}},
      // 1 bit top-down (negative height)
      {"topdown.bmp", Bmp(3, -2, 1, 0, bw, Bytes({0xA0, 0, 0, 0, 0x40, 0, 0, 0})),
       {0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000}},
      {"4bit.bmp", Bmp(3, 1, 4, 0, pal16, Bytes({0x1F, 0x20, 0, 0})),
       {0x010810, 0x0F78F0, 0x021020}},
      {"8bit.dib", Bmp(2, 1, 8, 0, pal16, Bytes({15, 3, 0, 0})), {0x0F78F0, 0x031830}},
      // 16 bit 5-5-5 by default: 0x7C00 is full red, 0x001F full blue, 0x0210 half green
      {"16bit.bmp", Bmp(3, 1, 16, 0, {}, Bytes({0x00, 0x7C, 0x1F, 0x00, 0x00, 0x02, 0, 0})),
       {0xFF0000, 0x0000FF, 0x008300}},
      // 16 bit 5-6-5 by bit fields
      {"565.bmp", Bmp(2, 1, 16, 3, {}, Bytes({0xE0, 0x07, 0x1F, 0x00}), 40,
                      Le32(0xF800) + Le32(0x07E0) + Le32(0x001F)),
       {0x00FF00, 0x0000FF}},
      {"24bit.bmp", Bmp(1, 2, 24, 0, {}, Bytes({1, 2, 3, 0, 4, 5, 6, 0})), {0x060504, 0x030201}},
      // 32 bit: the X byte is ignored, alpha still 0
      {"32bit.bmp", Bmp(1, 1, 32, 0, {}, Bytes({1, 2, 3, 0xFF})), {0x030201}},
      {"32fields.bmp", Bmp(1, 1, 32, 3, {}, Bytes({0x11, 0x22, 0x33, 0x44}), 40,
                           Le32(0xFF) + Le32(0xFF00) + Le32(0xFF0000)),
       {0x112233}},
      // OS/2 core header with 3-byte palette entries
      {"core.bmp", Bmp(2, 1, 8, 0, Bytes({9, 8, 7, 6, 5, 4}), Bytes({1, 0, 0, 0}), 12),
       {0x040506, 0x070809}},
      // the short OS/2 2.x header: no compression field, 4-byte palette entries
      {"os2.bmp", Bmp(2, 1, 8, 0, Bytes({9, 8, 7, 0, 5, 4, 3, 0, 1, 1, 1, 1}), Bytes({1, 0, 0, 0}), 16),
       {0x030405, 0x070809}},
      // RLE8, 4 x 2 bottom-up: bottom row "3 x index 1, then index 2", top row by an absolute
      // run of 3 and a skipped last pixel (palette entry 0)
      {"rle8.rle",
       Bmp(4, 2, 8, 1, pal16, Bytes({3, 1, 1, 2, 0, 0, 0, 3, 4, 5, 6, 0, 0, 0, 0, 1})),
       {0x042040, 0x052850, 0x063060, 0x000000,
        0x010810, 0x010810, 0x010810, 0x021020}},
      // RLE4, 6 x 1: a run of 3 alternating nibbles 1,2,1 then an absolute run 3,4,5
      {"rle4.bmp", Bmp(6, 1, 4, 2, pal16, Bytes({3, 0x12, 0, 3, 0x34, 0x50, 0, 1})),
       {0x010810, 0x021020, 0x010810, 0x031830, 0x042040, 0x052850}},
  };
  for (const Case& c : cases) {
    const QString name = QString::fromLatin1(c.name);
    WriteFileBytes(Path(name), c.file);
    TBitmap32 loaded;
    try {
      loaded = Load(name);
    } catch (const EVelloriaError& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
      continue;
    }
    ASSERT_EQ(size_t(loaded.Width()) * size_t(loaded.Height()), c.expected.size()) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_EQ(loaded.Bits()[i], c.expected[i]) << c.name << " pixel " << i;
  }
}

TEST_F(CommonFormats, AFailedWriteNamesTheCauseTheSystemGave) {
  // Files may not grow past a few bytes here, as on a full disk: the message says why.
  const TBitmap32 source = PatternPicture(200, 150);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 512;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    SavePictureJpeg(source, Path("full.jpg"), 90);
  } catch (const EVelloriaError& e) {
    message = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_NE(message.find("full.jpg"), std::string::npos) << message;
  EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
  EXPECT_FALSE(QFile::exists(Path("full.jpg")));
}

TEST_F(CommonFormats, DamagedTruncatedAndHostileFilesFailWithTheFileNamed) {
  const TBitmap32 source = PatternPicture(40, 30);
  SavePictureJpeg(source, Path("ok.jpg"), 90);
  ASSERT_TRUE(source.ToQImage().convertToFormat(QImage::Format_RGB32).save(Path("ok.png")));
  ASSERT_TRUE(source.ToQImage().convertToFormat(QImage::Format_RGB888).save(Path("ok.bmp")));
  ASSERT_TRUE(Gm({Path("ok.png"), Path("ok.gif")}));
  ASSERT_TRUE(Gm({Path("ok.png"), Path("ok.tif")}));
  const QByteArray jpg = ReadFileBytes(Path("ok.jpg")), png = ReadFileBytes(Path("ok.png")),
                   bmp = ReadFileBytes(Path("ok.bmp")), gif = ReadFileBytes(Path("ok.gif")),
                   tif = ReadFileBytes(Path("ok.tif"));

  // Wrong magic and empty files, for every reader.
  for (const char* ext : {"jpg", "png", "bmp", "dib", "rle", "gif", "tif", "fax"}) {
    ExpectFails(QStringLiteral("garbage.%1").arg(ext), "this is no picture, just text", ext);
    ExpectFails(QStringLiteral("empty.%1").arg(ext), {}, ext);
  }
  // Swapped formats: the extension decides the reader, the content must then match.
  ExpectFails("png-as.jpg", png, "png named jpg");
  ExpectFails("jpg-as.gif", jpg, "jpg named gif");

  // Truncated inside the header and inside the pixel data.
  for (int cut : {2, 10, 30}) {
    ExpectFails(QStringLiteral("cut%1.jpg").arg(cut), jpg.left(cut), "jpg header");
    ExpectFails(QStringLiteral("cut%1.png").arg(cut), png.left(cut), "png header");
    ExpectFails(QStringLiteral("cut%1.bmp").arg(cut), bmp.left(cut), "bmp header");
    ExpectFails(QStringLiteral("cut%1.gif").arg(cut), gif.left(cut), "gif header");
    ExpectFails(QStringLiteral("cut%1.tif").arg(cut), tif.left(cut), "tif header");
  }
  ExpectFails("half.png", png.left(png.size() / 2), "png data");
  ExpectFails("half.bmp", bmp.left(bmp.size() / 2), "bmp data");
  ExpectFails("half.gif", gif.left(gif.size() / 2), "gif data");

  // Absurd sizes: refused by the limit (or as invalid) before anything of that size exists.
  QByteArray bigBmp = bmp;
  Put32(bigBmp, 18, 1000000);
  Put32(bigBmp, 22, 1000000);
  ExpectFails("huge.bmp", bigBmp, "bmp 1000000 x 1000000");
  QByteArray zeroBmp = bmp;
  Put32(zeroBmp, 18, 0);
  ExpectFails("zero.bmp", zeroBmp, "bmp zero width");
  QByteArray minBmp = bmp;
  Put32(minBmp, 22, 0x80000000u);
  ExpectFails("intmin.bmp", minBmp, "bmp height INT_MIN");

  QByteArray bigGif = gif;
  Put16(bigGif, 6, 65535);
  Put16(bigGif, 8, 65535);
  ExpectFails("huge.gif", bigGif, "gif 65535 x 65535");

  // IHDR width and height are big-endian at 16 and 20, followed by the chunk's CRC.
  for (uint32_t size : {1000000u, 0u}) {
    QByteArray p = png;
    for (int at : {16, 20})
      for (int i = 0; i < 4; ++i) p[at + i] = char((size >> (24 - 8 * i)) & 0xFF);
    const uint32_t crc = Crc32(p.mid(12, 17));
    for (int i = 0; i < 4; ++i) p[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
    ExpectFails(QStringLiteral("size%1.png").arg(size), p, "png size");
  }

  // SOF0 of our own JPEG: height and width (big-endian) after the precision byte.
  const int sof = int(jpg.indexOf("\xFF\xC0"));
  ASSERT_GT(sof, 0);
  for (uint16_t size : {uint16_t(65000), uint16_t(0)}) {
    QByteArray j = jpg;
    for (int at : {sof + 5, sof + 7}) {
      j[at] = char(size >> 8);
      j[at + 1] = char(size & 0xFF);
    }
    ExpectFails(QStringLiteral("size%1.jpg").arg(size), j, "jpg size");
  }

  ExpectFails("huge.tif", GrayTiff(1000000, 1000000, Bytes({1, 2, 3})), "tif 1000000 x 1000000");
  ExpectFails("zero.tif", GrayTiff(0, 5, Bytes({1, 2, 3})), "tif zero width");
  ExpectFails("short.tif", GrayTiff(30, 30, Bytes({1, 2, 3})), "tif strip shorter than the picture");
}

TEST_F(CommonFormats, TruncatedJpegGivesAPictureOrAnErrorNeverACrash) {
  SavePictureJpeg(PatternPicture(64, 64), Path("whole.jpg"), 90);
  const QByteArray jpg = ReadFileBytes(Path("whole.jpg"));
  for (double part : {0.5, 0.8, 0.99}) {
    WriteFileBytes(Path("part.jpg"), jpg.left(qsizetype(jpg.size() * part)));
    TBitmap32 picture;
    try {
      LoadPictureFile(picture, Path("part.jpg"));
      EXPECT_EQ(picture.Width(), 64);  // the missing part is filled by the decoder
    } catch (const EVelloriaError& e) {
      EXPECT_NE(std::string(e.what()).find("part.jpg"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vel
