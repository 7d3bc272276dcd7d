/*
 * Tests the BMP, JPEG and GIF writers by reading the files back: header bytes directly, JPEG
 * settings through libjpeg, and GIF palette and raster through giflib. Each test writes into its
 * own temporary folder. Failed writes must throw EVelloriaError, create no file and leave an
 * existing file as it was.
 */
#include "imaging/export_writers.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <csetjmp>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <jpeglib.h>

#include "gfx/error.h"

using vel::TBitmap32;
using vel::TColor32;

namespace {

// A 5 x 3 picture of distinct, easily told colours (width 5 makes 24-bit rows need padding).
TBitmap32 Sample() {
  TBitmap32 pic(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) pic.SetPixel(x, y, 0x40000000u | TColor32(x * 50) << 16 | TColor32(y * 100) << 8 | 77);
  return pic;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  // An unreadable file yields an empty array, making later size checks fail instead of crashing.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

uint32_t Le32(const QByteArray& b, int at) {
  // Reads a little-endian 32-bit field, as BMP headers store them.
  return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

class ExportWritersTest : public ::testing::Test {
 protected:
  // A folder that could not be made would make every path below meaningless, so the test stops
  // early.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QTemporaryDir dir;
};

TEST_F(ExportWritersTest, BmpIsUncompressedBottomUpAtTheRequestedDepth) {
  const TBitmap32 pic = Sample();
  for (int bits : {24, 32}) {
    SCOPED_TRACE(bits);
    const QString path = dir.filePath(QString("p%1.bmp").arg(bits));
    vel::SaveBmp(pic, path, bits);
    const QByteArray b = ReadAll(path);
    // 5 pixels of 3 bytes are 15, padded to 16; at 4 bytes 20 needs no padding.
    const int stride = bits == 24 ? 16 : 20;
    // 54 bytes are the 14-byte file header plus the 40-byte info header.
    ASSERT_EQ(b.size(), 54 + stride * 3);
    EXPECT_EQ(b.left(2), "BM");
    // Offset 2 holds the file size, 10 the pixel data offset, 14 the info header size, 28 the bit
    // depth and 30 the compression.
    EXPECT_EQ(Le32(b, 2), uint32_t(b.size()));
    EXPECT_EQ(Le32(b, 10), 54u);
    EXPECT_EQ(Le32(b, 14), 40u);
    EXPECT_EQ(uint8_t(b[28]), bits);
    EXPECT_EQ(Le32(b, 30), 0u) << "uncompressed";
    // First stored row is the bottom one: pixel (0, 2) as B G R.
    EXPECT_EQ(uint8_t(b[54]), 77);
    EXPECT_EQ(uint8_t(b[55]), 200);
    EXPECT_EQ(uint8_t(b[56]), 0);

    QImage back(path);
    ASSERT_FALSE(back.isNull());
    ASSERT_EQ(back.size(), QSize(5, 3));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(back.pixel(x, y) & 0xFFFFFF, pic.Pixel(x, y) & 0xFFFFFF);
  }
}

struct TJpegError {
  // The error manager comes first so the c->err pointer can be cast back to the whole struct.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

TEST_F(ExportWritersTest, JpegIsBaselineColourAtQuality90) {
  TBitmap32 pic(32, 16, 0xFF3366CC);
  const QString path = dir.filePath("p.jpg");
  vel::SaveJpeg(pic, path, 90);

  FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
  ASSERT_NE(f, nullptr);
  jpeg_decompress_struct cinfo{};
  TJpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  // Jumps back into the test instead of letting libjpeg's default handler end the program.
  err.mgr.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<TJpegError*>(c->err)->jump, 1); };
  // setjmp returns nonzero only when the handler jumps, after which the decoder and file are
  // released before failing.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    FAIL() << "not a JPEG";
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  EXPECT_EQ(cinfo.image_width, 32u);
  EXPECT_EQ(cinfo.image_height, 16u);
  // Three components mean a colour image, not greyscale.
  EXPECT_EQ(cinfo.num_components, 3);
  EXPECT_FALSE(cinfo.progressive_mode);
  // The standard luminance table scaled to quality 90: 16 -> 3, 11 -> 2, 61 -> 12.
  ASSERT_NE(cinfo.quant_tbl_ptrs[0], nullptr);
  EXPECT_EQ(cinfo.quant_tbl_ptrs[0]->quantval[0], 3);
  EXPECT_EQ(cinfo.quant_tbl_ptrs[0]->quantval[1], 2);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
}

TEST_F(ExportWritersTest, GifIsVersion87aWithA256EntryPaletteAndExactFewColours) {
  const TBitmap32 pic = Sample();
  const QString path = dir.filePath("p.gif");
  vel::SaveGif(pic, path);
  // The first six bytes give the GIF version.
  EXPECT_EQ(ReadAll(path).left(6), "GIF87a");

  int error = 0;
  GifFileType* gif = DGifOpenFileName(QFile::encodeName(path).constData(), &error);
  ASSERT_NE(gif, nullptr) << GifErrorString(error);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->SWidth, 5);
  EXPECT_EQ(gif->SHeight, 3);
  EXPECT_EQ(gif->ImageCount, 1);
  ASSERT_NE(gif->SColorMap, nullptr);
  EXPECT_EQ(gif->SColorMap->ColorCount, 256);
  EXPECT_EQ(gif->SColorMap->BitsPerPixel, 8);
  const SavedImage& image = gif->SavedImages[0];
  EXPECT_FALSE(image.ImageDesc.Interlace);
  // No extension blocks are written, so there is no transparency or delay data.
  EXPECT_EQ(image.ExtensionBlockCount, 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // The raster is row by row, 5 indices per row; 15 colours fit the palette, so each must come
      // back exact.
      const GifColorType c = gif->SColorMap->Colors[image.RasterBits[y * 5 + x]];
      EXPECT_EQ(TColor32(c.Red << 16 | c.Green << 8 | c.Blue), pic.Pixel(x, y) & 0xFFFFFF);
    }
  DGifCloseFile(gif, &error);
}

TEST_F(ExportWritersTest, FailuresThrowAndLeaveNoFileBehind) {
  const TBitmap32 pic = Sample();
  // The folder does not exist, so opening the file fails for all three formats.
  const QString missing = dir.filePath("no/such/folder/p");
  EXPECT_THROW(vel::SaveBmp(pic, missing + ".bmp"), vel::EVelloriaError);
  EXPECT_THROW(vel::SaveJpeg(pic, missing + ".jpg"), vel::EVelloriaError);
  EXPECT_THROW(vel::SaveGif(pic, missing + ".gif"), vel::EVelloriaError);
  // An empty picture is rejected and must not leave a file behind.
  EXPECT_THROW(vel::SaveGif(TBitmap32(), dir.filePath("empty.gif")), vel::EVelloriaError);
  EXPECT_FALSE(QFile::exists(dir.filePath("empty.gif")));

  // A failed write keeps the previous file.
  const QString kept = dir.filePath("kept.gif");
  vel::SaveGif(pic, kept);
  const QByteArray before = ReadAll(kept);
  // The failing write targets a file that already exists, which must keep its bytes.
  EXPECT_THROW(vel::SaveGif(TBitmap32(), kept), vel::EVelloriaError);
  EXPECT_EQ(ReadAll(kept), before);
}

}  // namespace
