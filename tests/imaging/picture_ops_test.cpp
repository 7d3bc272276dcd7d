/*
 * Tests the quick picture operations (flip, mirror, grayscale, negative) on 32-bit bitmaps, the
 * 24-bit routines they must match, picture export and the export format dialog. Helpers build
 * pictures whose columns or rows each carry one letter-coded colour and read them back as strings,
 * so expected results are written as letter sequences such as "EDCBA". Exported files are checked
 * by other readers: Qt's image loader, the djpeg tool and giflib.
 */
#include "imaging/picture_ops.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "gfx/error.h"

using namespace vel;

namespace {

// Columns (or rows) of a picture as letters: each distinct colour one letter.
TColor32 Letter(char c) { return 0xFF000000u | TColor32(c) << 16 | TColor32(c * 3 & 0xFF) << 8 | TColor32(255 - c); }

// Column x takes the colour of letters[x]; row 0 has its alpha top bit cleared (0xFF becomes
// 0x7F), so reading row 0 back through ColumnsOf shows whether an operation leaves every pixel
// opaque.
TBitmap32 Columns(const char* letters, int height) {
  const int w = int(strlen(letters));
  TBitmap32 b(w, height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, Letter(letters[x]) & (y == 0 ? 0x7FFFFFFF : 0xFFFFFFFF));
  return b;
}

// Every pixel of row y takes the colour of letters[y], fully opaque.
TBitmap32 Rows(const char* letters, int width) {
  const int h = int(strlen(letters));
  TBitmap32 b(width, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < width; ++x) b.SetPixel(x, y, Letter(letters[y]));
  return b;
}

// Decodes a row back to letters from the red channel, where Letter stores the character code, and
// expects alpha 0xFF on every pixel.
std::string ColumnsOf(const TBitmap32& b, int row) {
  std::string s;
  for (int x = 0; x < b.Width(); ++x) {
    const TColor32 c = b.Pixel(x, row);
    EXPECT_EQ(c >> 24, 0xFFu);
    s += char((c >> 16) & 0xFF);
  }
  return s;
}

// Decodes a column back to letters from the red channel; unlike ColumnsOf it does not check alpha.
std::string RowsOf(const TBitmap32& b, int column) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) s += char((b.Pixel(column, y) >> 16) & 0xFF);
  return s;
}

TEST(QuickOperationTest, FlipsAndMirrorsWalkAsTheRoutinesDo) {
  struct Case {
    int kind;
    const char* in;
    const char* out;
  };
  // A horizontal mirror reflects the right half onto the left and keeps the right half: "ABCD"
  // becomes "DCCD", and with odd width the middle column stays, so "ABCDE" becomes "EDCDE".
  const Case horizontal[] = {
      {qoFlipHorizontal, "ABCDE", "EDCBA"}, {qoMirrorHorizontal, "ABCDE", "EDCDE"},
      {qoFlipHorizontal, "ABC", "CBA"},     {qoMirrorHorizontal, "ABC", "CBC"},
      {qoMirrorHorizontal, "ABCD", "DCCD"},
  };
  for (const Case& c : horizontal) {
    SCOPED_TRACE(std::string(QuickOperationName(c.kind)) + " " + c.in);
    // Two heights, so row 0 with its lowered alpha and the ordinary rows below it are both
    // checked.
    for (int h : {2, 3}) {
      TBitmap32 b = Columns(c.in, h);
      QuickOperation(b, c.kind);
      ASSERT_EQ(b.Width(), int(strlen(c.in)));
      ASSERT_EQ(b.Height(), h);
      for (int y = 0; y < h; ++y) EXPECT_EQ(ColumnsOf(b, y), c.out);
    }
  }
  // A vertical mirror reflects the top half onto the bottom: "ABCD" becomes "ABBA" and "ABCDE"
  // becomes "ABCBA".
  const Case vertical[] = {
      {qoFlipVertical, "ABCDE", "EDCBA"}, {qoMirrorVertical, "ABCDE", "ABCBA"},
      {qoFlipVertical, "AB", "BA"},       {qoMirrorVertical, "AB", "AA"},
      {qoMirrorVertical, "ABCD", "ABBA"}, {qoMirrorVertical, "ABC", "ABA"},
  };
  for (const Case& c : vertical) {
    SCOPED_TRACE(std::string(QuickOperationName(c.kind)) + " " + c.in);
    for (int w : {3, 5}) {
      TBitmap32 b = Rows(c.in, w);
      QuickOperation(b, c.kind);
      for (int x = 0; x < w; ++x) EXPECT_EQ(RowsOf(b, x), c.out);
    }
  }
}

TEST(QuickOperationTest, GrayscaleAndNegativeComputeEachPixel) {
  struct Case {
    int kind;
    TColor32 in, out;
  };
  // The grey levels expected here equal the mean of the largest and smallest channel: (200 + 50) /
  // 2 = 125, (255 + 0) / 2 = 127. Negative inverts each colour channel and always yields alpha
  // 0xFF, as 0x12345678 to 0xFFCBA987 shows.
  const Case cases[] = {
      {qoGrayscale, 0xFFC86432, 0xFF7D7D7D},  // (200,100,50) -> 125
      {qoGrayscale, 0x00FF0000, 0xFF7F7F7F},  // pure red -> 127, alpha becomes 255
      {qoGrayscale, 0xFFFFFFFF, 0xFFFFFFFF},
      {qoNegative, 0xFF0080FF, 0xFFFF7F00},
      {qoNegative, 0x12345678, 0xFFCBA987},
  };
  for (const Case& c : cases) {
    TBitmap32 b(3, 2, c.in);
    // One black pixel among the others: grayscale keeps it black, negative turns it white.
    b.SetPixel(2, 1, 0xFF000000);
    QuickOperation(b, c.kind);
    EXPECT_EQ(b.Pixel(0, 0), c.out) << QuickOperationName(c.kind) << std::hex << " " << c.in;
    EXPECT_EQ(b.Pixel(1, 1), c.out);
    EXPECT_EQ(b.Pixel(2, 1), c.kind == qoNegative ? 0xFFFFFFFFu : 0xFF000000u);
  }
  // Negative twice gives the picture back.
  TBitmap32 b = Columns("ABCDE", 3);
  QuickOperation(b, qoNegative);
  QuickOperation(b, qoNegative);
  EXPECT_EQ(ColumnsOf(b, 1), "ABCDE");
}

// The one-pass operations on 32-bit pixels give exactly what the 24-bit routines give, on
// sizes with odd and even sides, many bands and alpha that must not leak through.
TEST(QuickOperationTest, OnePassOperationsMatchTheRoutines) {
  using TRoutine = void (*)(const TBitmap24&, TBitmap24&);
  // The mirror cases are expected to equal what FlipHorizontal or FlipVertical give when source
  // and target are the same bitmap.
  const struct {
    int kind;
    TRoutine routine;
    bool inPlace;
  } cases[] = {{qoFlipHorizontal, FlipHorizontal, false}, {qoFlipVertical, FlipVertical, false},
               {qoMirrorHorizontal, FlipHorizontal, true}, {qoMirrorVertical, FlipVertical, true},
               {qoGrayscale, Grayscale, false},          {qoNegative, Negative, false}};
  for (const QSize size : {QSize(1, 1), QSize(7, 5), QSize(64, 333), QSize(301, 130)}) {
    TBitmap32 source(size.width(), size.height());
    // Fixed-seed linear congruential sequence: pixels, alpha included, look random yet repeat on
    // every run.
    uint32_t state = 12345;
    for (int i = 0; i < size.width() * size.height(); ++i) {
      state = state * 1664525u + 1013904223u;
      source.Bits()[i] = state;
    }
    for (const auto& c : cases) {
      // The 24-bit copy has no alpha, so comparing with FromBitmap24 of the routine's output also
      // shows that source alpha does not reach the result.
      TBitmap24 w = ToBitmap24(source), t;
      if (c.inPlace) {
        c.routine(w, w);
      } else {
        c.routine(w, t);
        w = std::move(t);
      }
      TBitmap32 expected, result;
      FromBitmap24(w, expected);
      // Kept to prove that the two-argument QuickOperation leaves its source untouched.
      const TBitmap32 before = source;
      QuickOperation(source, result, c.kind);
      ASSERT_EQ(result.Width(), size.width());
      EXPECT_TRUE(std::equal(result.Bits(), result.Bits() + size.width() * size.height(),
                             expected.Bits()))
          << "kind " << c.kind << " at " << size.width() << " x " << size.height();
      EXPECT_TRUE(std::equal(source.Bits(), source.Bits() + size.width() * size.height(),
                             before.Bits()));
    }
  }
}

TEST(QuickOperationTest, RoutinesIntoAnotherTargetLeaveTheSourceAlone) {
  TBitmap24 s = ToBitmap24(Columns("ABC", 2));
  const TBitmap24 copy = s;
  TBitmap24 t;
  FlipHorizontal(s, t);
  EXPECT_EQ(s.Bits, copy.Bits);
  EXPECT_EQ(t.Width, 3);
  EXPECT_EQ(t.Height, 2);
  // Solarize with threshold 128 inverts each byte at or above it (200 becomes 55) and leaves lower
  // ones (100 stays 100).
  Solarize(s, t, 128);
  for (size_t i = 0; i < s.Bits.size(); ++i)
    EXPECT_EQ(t.Bits[i], s.Bits[i] >= 128 ? 255 - s.Bits[i] : s.Bits[i]);
}

// ---- exports, read back by other readers -----------------------------------------------

class ExportTest : public ::testing::Test {
 protected:
  // Removed with the fixture, together with everything written into it.
  QTemporaryDir dir;
  TBitmap32 picture = Columns("ABCDE", 3);
};

TEST_F(ExportTest, EveryFormatIsReadBackByAnotherReader) {
  // A red pixel in the bottom-right corner, found again in every format to check orientation.
  picture.SetPixel(4, 2, 0xFFFF0000);
  const QString bmp = dir.filePath("p.bmp"), jpg = dir.filePath("p.jpg"),
                gif = dir.filePath("p.gif");
  WritePictureExport(picture, bmp, efBmp);
  WritePictureExport(picture, jpg, efJpeg);
  WritePictureExport(picture, gif, efGif);

  QFile f(bmp);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray b = f.readAll();
  EXPECT_EQ(b.left(2), "BM");
  // Byte 28 of a BMP header is the bits-per-pixel field.
  EXPECT_EQ(uint8_t(b[28]), 32);  // bits per pixel
  // A 54-byte header plus 5 x 3 pixels of 4 bytes is 114; 32-bit rows need no padding.
  EXPECT_EQ(b.size(), 54 + 5 * 3 * 4);
  const QImage fromBmp(bmp);
  ASSERT_EQ(fromBmp.size(), QSize(5, 3));
  EXPECT_EQ(fromBmp.pixel(4, 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(fromBmp.pixel(0, 0) & 0xFFFFFF, Letter('A') & 0xFFFFFF);

  // Needs djpeg on the path; its PPM header "P6\n5 3\n255\n" confirms a 5 x 3 picture.
  QProcess djpeg;
  djpeg.start("djpeg", {"-pnm", jpg});
  ASSERT_TRUE(djpeg.waitForFinished());
  EXPECT_EQ(djpeg.exitCode(), 0);
  EXPECT_TRUE(djpeg.readAllStandardOutput().startsWith("P6\n5 3\n255\n"));

  int error = 0;
  GifFileType* g = DGifOpenFileName(gif.toLocal8Bit().constData(), &error);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(DGifSlurp(g), GIF_OK);
  EXPECT_EQ(g->SWidth, 5);
  EXPECT_EQ(g->ImageCount, 1);
  EXPECT_EQ(g->SColorMap->ColorCount, 256);
  // Row 2, column 4 of a 5-wide raster is index 2 * 5 + 4 = 14, the red pixel.
  const GifColorType red = g->SColorMap->Colors[g->SavedImages[0].RasterBits[2 * 5 + 4]];
  EXPECT_EQ(red.Red, 255);
  EXPECT_EQ(red.Green, 0);
  DGifCloseFile(g, &error);
  QFile gf(gif);
  ASSERT_TRUE(gf.open(QIODevice::ReadOnly));
  EXPECT_EQ(gf.read(6), "GIF87a");
}

TEST_F(ExportTest, AReadOnlyFolderLeavesNoFile) {
  QDir(dir.path()).mkdir("ro");
  const QString ro = dir.filePath("ro");
  QFile::setPermissions(ro, QFile::ReadOwner | QFile::ExeOwner);
  // Processes whose rights ignore file modes could still write here, so the test would prove
  // nothing.
  if (QFileInfo(ro).isWritable()) GTEST_SKIP() << "running with rights that ignore modes";
  for (int format : {efBmp, efJpeg, efGif, efTiff})
    EXPECT_THROW(WritePictureExport(picture, ro + "/p.x", format), EVelloriaError);
  // Hidden files are listed too, so no partial or temporary file may remain after the failure.
  EXPECT_TRUE(QDir(ro).entryList(QDir::Files | QDir::Hidden).isEmpty());
  // Write access is restored so QTemporaryDir can delete the folder.
  QFile::setPermissions(ro, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(ExportFormatDialogTest, ExtensionsAndFilters) {
  QString ext, filter;
  ASSERT_TRUE(ExportFormatDialog(efTiff, ext, filter));
  EXPECT_EQ(ext, "tif");
  EXPECT_EQ(filter, "TIFF Images (*.tif)|*.tif");
  ASSERT_TRUE(ExportFormatDialog(efBmp, ext, filter));
  EXPECT_EQ(filter, "Bitmap Images (*.bmp)|*.bmp");
  // The filter has the form "description|pattern"; format 4 is rejected with false.
  EXPECT_FALSE(ExportFormatDialog(4, ext, filter));
}

}  // namespace
