/*
 * Tests the TIFF writer: the exact bytes of a 3 x 2 picture, a read-back through libtiff, and the
 * width limit. The layout check walks header, resolution values, bits per sample, software string,
 * pixels and the 15-entry directory at their fixed offsets.
 */
#include "imaging/tiff_writer.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include "gfx/error.h"

using namespace vel;

namespace {

// Little-endian readers for 16- and 32-bit fields, as the "II" byte order needs.
uint32_t Le16(const QByteArray& b, int at) { return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8; }
uint32_t Le32(const QByteArray& b, int at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

// Each channel depends on the position, so every pixel can be identified; alpha 0x80 never appears
// in the file.
TBitmap32 Sample(int w, int h) {
  TBitmap32 b(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, 0x80000000u | TColor32(10 + x) << 16 | TColor32(100 + y) << 8 | TColor32(200 + x + y));
  return b;
}

TEST(TiffWriterTest, ThreeByTwoIsLaidOutByteForByte) {
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  WriteTiff(buffer, Sample(3, 2));
  const QByteArray b = buffer.data();
  // 58 bytes before the directory, a 2-byte entry count, 15 entries of 12 bytes and a 4-byte
  // next-directory offset: 58 + 2 + 180 + 4 = 244.
  ASSERT_EQ(b.size(), 244);
  EXPECT_EQ(b.left(2), "II");
  EXPECT_EQ(Le16(b, 2), 42u);
  EXPECT_EQ(Le32(b, 4), 58u);
  EXPECT_EQ(Le32(b, 8), 877u);
  EXPECT_EQ(Le32(b, 12), 10u);
  EXPECT_EQ(Le32(b, 16), 877u);
  EXPECT_EQ(Le32(b, 20), 10u);
  EXPECT_EQ(Le16(b, 24), 8u);
  EXPECT_EQ(Le16(b, 28), 8u);
  EXPECT_EQ(b.mid(30, 10), QByteArray(kTiffSoftware, 10));
  // Pixels: red, green, blue from the top row.
  EXPECT_EQ(uint8_t(b[40]), 10);
  EXPECT_EQ(uint8_t(b[41]), 100);
  EXPECT_EQ(uint8_t(b[42]), 200);
  // Row 1 starts 9 bytes after the first pixel (3 pixels of 3 bytes) and column 1 adds 3; red is
  // 10 + 1 = 11, blue at +5 is 200 + 1 + 1 = 202.
  EXPECT_EQ(uint8_t(b[40 + 9 + 3]), 11);  // row 1, column 1
  EXPECT_EQ(uint8_t(b[40 + 9 + 5]), 202);
  EXPECT_EQ(Le16(b, 58), 15u);
  // Each row is tag, type, count and value or offset: bits per sample (258) points at offset 24,
  // the resolutions (282, 283) at 8 and 16, the strip (273) at 40 with 18 = 3 x 2 x 3 bytes (279),
  // and the software string (305) at 30.
  const uint32_t expected[15][4] = {
      {254, 4, 1, 0},  {256, 3, 1, 3},  {257, 3, 1, 2},  {258, 3, 3, 24}, {259, 3, 1, 1},
      {262, 3, 1, 2},  {273, 4, 1, 40}, {277, 3, 1, 3},  {278, 4, 1, 2},  {279, 4, 1, 18},
      {282, 5, 1, 8},  {283, 5, 1, 16}, {284, 3, 1, 1},  {296, 3, 1, 2},  {305, 2, 10, 30}};
  for (int i = 0; i < 15; ++i) {
    const int at = 60 + 12 * i;
    EXPECT_EQ(Le16(b, at), expected[i][0]) << i;
    EXPECT_EQ(Le16(b, at + 2), expected[i][1]) << i;
    EXPECT_EQ(Le32(b, at + 4), expected[i][2]) << i;
    EXPECT_EQ(Le32(b, at + 8), expected[i][3]) << i;
  }
  EXPECT_EQ(Le32(b, 240), 0u);
}

TEST(TiffWriterTest, LibtiffReadsTheFileBack) {
  QTemporaryDir dir;
  const QString path = dir.filePath("p.tif");
  const TBitmap32 picture = Sample(5, 3);
  SaveTiff(path, picture);
  TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
  ASSERT_NE(tif, nullptr);
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  ASSERT_EQ(w, 5u);
  ASSERT_EQ(h, 3u);
  float xres = 0;
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
  // 877 / 10 from the resolution rationals.
  EXPECT_NEAR(xres, 87.7, 1e-4);
  std::vector<uint32_t> raster(15);
  // Top-left orientation gives rows in picture order; each value is packed ABGR and read with the
  // TIFFGet macros.
  ASSERT_TRUE(TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0));
  TIFFClose(tif);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint32_t p = raster[size_t(y * 5 + x)];  // ABGR
      const TColor32 c = picture.Pixel(x, y);
      EXPECT_EQ(TIFFGetR(p), (c >> 16) & 0xFF);
      EXPECT_EQ(TIFFGetG(p), (c >> 8) & 0xFF);
      EXPECT_EQ(TIFFGetB(p), c & 0xFF);
    }
}

// 65535 is the largest width accepted: one more must fail, name the limit in its message and
// create no file.
TEST(TiffWriterTest, APictureWiderThanTheFormatAllowsIsAClearErrorAndNoFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("wide.tif");
  TBitmap32 wide(65536, 1, 0xFF000000);
  try {
    SaveTiff(path, wide);
    FAIL() << "no error";
  } catch (const EVelloriaError& e) {
    EXPECT_NE(std::string(e.what()).find("65535"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(QFile::exists(path));
  TBitmap32 widest(65535, 1, 0xFF000000);
  EXPECT_NO_THROW(SaveTiff(path, widest));
}

}  // namespace
