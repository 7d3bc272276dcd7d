// The readers of the rarer picture formats, on real files: written by ImageMagick where it
// can write the format, otherwise built byte by byte here from the format's layout.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <array>
#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "gfx/error.h"
#include "formats/picture_formats.h"
#include "formats/jpeg_writer.h"
#include "formats/picture_readers.h"
#include "formats/picture_transforms.h"
#include "formats/rare_formats.h"
#include "testutil_pictures.h"

namespace vel {
namespace {

using test::DecodeThroughRows;
using test::MaxChannelDifference;
using test::PatternPicture;
using test::TLimitGuard;
using test::ReadFileBytes;
using test::RunProgram;
using test::WriteFileBytes;

// Little- and big-endian byte writers for the hand-made files.
struct TBytes {
  QByteArray b;
  TBytes& u8(int v) { b.append(char(v)); return *this; }
  TBytes& u16(int v) { return u8(v & 0xFF).u8(v >> 8 & 0xFF); }
  TBytes& u32(uint32_t v) { return u16(int(v & 0xFFFF)).u16(int(v >> 16)); }
  TBytes& u16be(int v) { return u8(v >> 8 & 0xFF).u8(v & 0xFF); }
  TBytes& u32be(uint32_t v) { return u16be(int(v >> 16)).u16be(int(v & 0xFFFF)); }
  TBytes& raw(const QByteArray& a) { b.append(a); return *this; }
  TBytes& zeros(int n) { b.append(QByteArray(n, '\0')); return *this; }
  TBytes& pad(int to) { return zeros(int(to - b.size())); }
  int size() const { return int(b.size()); }
};

// Expects the file to be refused with an EVelloriaError naming it.
void ExpectRefused(const QString& path) {
  TBitmap32 picture(3, 3, 0x12345678);
  try {
    LoadPictureFile(picture, path);
    ADD_FAILURE() << "no error for " << path.toStdString();
  } catch (const EVelloriaError& e) {
    EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
  }
  EXPECT_EQ(picture.Width(), 3);
}

TColor32 Rgb(int r, int g, int b) { return Color32(uint8_t(r), uint8_t(g), uint8_t(b), 0xFF); }

class RareFormats : public ::testing::Test {
 public:
  QTemporaryDir dir;
  QString Path(const QString& name) const { return dir.filePath(name); }

  // The pattern written as PNG, then converted by ImageMagick into "CODER:name". Targa
  // and Photo-CD files come from GraphicsMagick ("gm" first in options): ImageMagick 6
  // writes Targa rows top-down while marking them bottom-up.
  QString Convert(const TBitmap32& picture, const QString& target, QStringList options = {}) {
    const QString png = Path(QStringLiteral("source.png"));
    EXPECT_TRUE(picture.ToQImage().save(png));
    const QString out = Path(target.section(u':', -1));
    QString program = QStringLiteral("convert");
    if (!options.isEmpty() && options.front() == u"gm") {
      program = QStringLiteral("gm");
      options.front() = QStringLiteral("convert");
    }
    const QStringList args = (program == u"gm" ? QStringList{options.takeFirst()} : QStringList{}) +
                             QStringList{png} + options +
                             QStringList{target.section(u':', 0, 0) + u':' + out};
    EXPECT_TRUE(RunProgram(program, args)) << target.toStdString();
    return out;
  }
  QString Write(const QString& name, const QByteArray& bytes) {
    WriteFileBytes(Path(name), bytes);
    return Path(name);
  }
};

TBitmap32 GrayPattern(int w, int h) {
  TBitmap32 p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = (x * 15 + y * 7) & 0xFF;
      p.SetPixel(x, y, Rgb(v, v, v));
    }
  return p;
}

TBitmap32 BlackWhitePattern(int w, int h) {
  TBitmap32 p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.SetPixel(x, y, (x + 2 * y) % 3 ? Rgb(255, 255, 255) : Rgb(0, 0, 0));
  return p;
}

// Every extension that GraphicsMagick reads for us, from a file ImageMagick wrote in that
// format, comes back pixel for pixel.
TEST_F(RareFormats, LosslessFormatsWrittenByImageMagickReadBackExactly) {
  struct TCase {
    const char* target;
    int kind;  // 0 colour, 1 gray, 2 black and white
    QStringList options;
  };
  const TCase cases[] = {
      {"TGA:a.tga", 0, {"gm"}}, {"TGA:a.win", 0, {"gm"}}, {"TGA:a.vst", 0, {"gm", "-compress", "RLE"}},
      {"TGA:a.vda", 0, {"gm", "-type", "Palette"}}, {"TGA:a.icb", 1, {"gm", "-type", "Grayscale"}}, {"PCX:a.pcx", 0, {}}, {"PCX:a.pcc", 0, {}},
      {"PCX:a.scr", 2, {"-type", "Palette"}}, {"SGI:a.sgi", 0, {}}, {"SGI:a.rgb", 0, {"-compress", "RLE"}},
      {"SGI:a.rgba", 0, {"-alpha", "set"}}, {"SGI:a.bw", 1, {"-type", "Grayscale"}},
      {"PPM:a.ppm", 0, {}}, {"PGM:a.pgm", 1, {}}, {"PBM:a.pbm", 2, {}},
      {"PPM:plain.ppm", 0, {"-compress", "none"}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.target);
    const TBitmap32 source = c.kind == 0 ? PatternPicture(19, 13)
                             : c.kind == 1 ? GrayPattern(19, 13)
                                           : BlackWhitePattern(19, 13);
    const TBitmap32 back = DecodeThroughRows(Convert(source, QString::fromLatin1(c.target), c.options));
    EXPECT_EQ(MaxChannelDifference(source, back), 0);
  }
}

// Decoding through GraphicsMagick leaves the program's signal handling alone.
TEST_F(RareFormats, MagickDecodingKeepsTheProgramsSignalHandlers) {
  DecodeThroughRows(Convert(PatternPicture(4, 4), QStringLiteral("PPM:s.ppm")));
  for (int sig : {SIGINT, SIGTERM, SIGQUIT}) {
    struct sigaction current {};
    ASSERT_EQ(sigaction(sig, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL) << sig;
  }
}

// GraphicsMagick is an optional extra, loaded when one of its formats is read: the
// programs do not link it, and without it the message says what to install.
TEST_F(RareFormats, GraphicsMagickIsLoadedOnlyWhenNeeded) {
  EXPECT_TRUE(MagickLibraryProblem().isEmpty()) << MagickLibraryProblem().toStdString();
  const QString missing = MagickLibraryProblem("libvel-no-such-magick.so.3");
  EXPECT_TRUE(missing.contains("libgraphicsmagick-q16-3")) << missing.toStdString();
  EXPECT_TRUE(MagickLibraryProblem("libc.so.6").contains("lacks"));
  for (const char* program : {"leafturn", "quillbind", "albumtool"}) {
    QProcess readelf;
    readelf.start("readelf", {"-d", QStringLiteral(VEL_BIN_DIR "/") + program});
    ASSERT_TRUE(readelf.waitForFinished(30000));
    const QString dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
    ASSERT_TRUE(dynamic.contains("NEEDED")) << program;
    EXPECT_FALSE(dynamic.contains("GraphicsMagick")) << program << dynamic.toStdString();
  }
}

// A Photo-CD always holds its base picture at 768 x 512; colours go through Photo YCC with
// its own gamma and chroma subsampling, so a flat colour comes back near, not exact.
TEST_F(RareFormats, PhotoCdBaseResolutionAndColour) {
  const TBitmap32 source(768, 512, Rgb(200, 60, 40));
  const TBitmap32 back = DecodeThroughRows(Convert(source, QStringLiteral("PCD:a.pcd"), {"gm"}));
  ASSERT_EQ(back.Width(), 768);
  ASSERT_EQ(back.Height(), 512);
  const TColor32 mid = back.Pixel(384, 256);
  EXPECT_NEAR(RedOf(mid), 200, 25);
  EXPECT_NEAR(GreenOf(mid), 60, 25);
  EXPECT_NEAR(BlueOf(mid), 40, 25);
}

// The extension never lets GraphicsMagick guess another format from the content: an SVG or
// PostScript file named like a Targa or a bitmap map is refused, not rendered.
TEST_F(RareFormats, ContentOfAnotherFormatIsRefusedNotSniffed) {
  const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                         "<rect width=\"8\" height=\"8\"/></svg>";
  const QByteArray ps = "%!PS-Adobe-3.0\n0 0 moveto 10 10 lineto stroke showpage\n";
  const QByteArray png = [] {
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    QImage(4, 4, QImage::Format_RGB32).save(&buf, "PNG");
    return b;
  }();
  for (const char* name : {"svg.tga", "ps.pcx", "ps.sgi", "png.ppm", "svg.wmf", "ps.pcd", "svg.emf"}) {
    SCOPED_TRACE(name);
    const QString n = QString::fromLatin1(name);
    ExpectRefused(Write(n, n.startsWith(u"svg") ? svg : n.startsWith(u"ps") ? ps : png));
  }
}

// A tiny Windows metafile: a red rectangle drawn with a red brush.
QByteArray RedRectangleWmf() {
  TBytes records;
  records.u32(7).u16(0x02FC).u16(0).u32(0x000000FF).u16(0);  // CreateBrushIndirect, red
  records.u32(4).u16(0x012D).u16(0);                           // SelectObject 0
  records.u32(7).u16(0x041B).u16(50).u16(80).u16(0).u16(0);    // Rectangle
  records.u32(3).u16(0);                                       // end of file
  TBytes header;
  header.u16(1).u16(9).u16(0x300).u32(uint32_t(9 + records.size() / 2)).u16(1).u32(7).u16(0);
  TBytes placeable;
  placeable.u32(0x9AC6CDD7).u16(0).u16(0).u16(0).u16(80).u16(50).u16(96).u32(0);
  uint16_t sum = 0;
  for (int i = 0; i < placeable.size(); i += 2)
    sum ^= uint16_t(uint8_t(placeable.b[i]) | uint8_t(placeable.b[i + 1]) << 8);
  placeable.u16(sum);
  return placeable.b + header.b + records.b;
}

TEST_F(RareFormats, WindowsMetafileIsRendered) {
  const TBitmap32 wmf = DecodeThroughRows(Write(QStringLiteral("rect.wmf"), RedRectangleWmf()));
  ASSERT_GT(wmf.Width(), 10);
  ASSERT_GT(wmf.Height(), 10);
  const TColor32 mid = wmf.Pixel(wmf.Width() / 2, wmf.Height() / 2);
  EXPECT_GT(RedOf(mid), 200);
  EXPECT_LT(GreenOf(mid), 60);
}

// An enhanced metafile of 40 x 30 pixels: a red rectangle on the left half, a blue polygon
// on the top right and a green bitmap stretched over the bottom right. With scale 10 the
// drawing is made in tenths of a pixel and mapped back by window and viewport extents.
QByteArray EnhancedMetafile(int scale) {
  std::vector<QByteArray> records;
  auto record = [&](int type, const QByteArray& body) {
    records.push_back(TBytes().u32(uint32_t(type)).u32(uint32_t(8 + body.size())).raw(body).b);
  };
  if (scale != 1) {
    record(17, TBytes().u32(8).b);  // anisotropic mapping
    record(9, TBytes().u32(uint32_t(40 * scale)).u32(uint32_t(30 * scale)).b);
    record(11, TBytes().u32(40).u32(30).b);
  }
  record(39, TBytes().u32(1).u32(0).u32(0x000000FF).u32(0).b);  // red brush
  record(37, TBytes().u32(1).b);
  record(37, TBytes().u32(0x80000008).b);  // no pen
  record(43, TBytes().u32(0).u32(0).u32(uint32_t(20 * scale)).u32(uint32_t(30 * scale)).b);
  record(39, TBytes().u32(2).u32(0).u32(0x00FF0000).u32(0).b);  // blue brush
  record(37, TBytes().u32(2).b);
  TBytes polygon;
  polygon.zeros(16).u32(4);
  for (auto [x, y] : {std::pair{20, 0}, {40, 0}, {40, 15}, {20, 15}}) polygon.u16(x * scale).u16(y * scale);
  record(86, polygon.b);
  TBytes blit;  // StretchDIBits of a 2 x 2 green bitmap
  blit.zeros(16).u32(uint32_t(20 * scale)).u32(uint32_t(15 * scale)).u32(0).u32(0).u32(2).u32(2);
  blit.u32(80).u32(40).u32(120).u32(16).u32(0).u32(0x00CC0020).u32(uint32_t(20 * scale)).u32(uint32_t(15 * scale));
  blit.u32(40).u32(2).u32(2).u16(1).u16(24).zeros(24);
  for (int row = 0; row < 2; ++row) blit.u8(0).u8(255).u8(0).u8(0).u8(255).u8(0).u16(0);
  record(81, blit.b);
  record(14, TBytes().u32(0).u32(16).u32(20).b);
  int total = 88;
  for (const QByteArray& r : records) total += int(r.size());
  TBytes header;
  header.u32(1).u32(88).u32(0).u32(0).u32(39).u32(29).u32(0).u32(0).u32(1058).u32(793);
  header.u32(0x464D4520).u32(0x10000).u32(uint32_t(total)).u32(uint32_t(records.size() + 1)).u16(3).u16(0);
  header.u32(0).u32(0).u32(0).u32(1024).u32(768).u32(270).u32(203);
  QByteArray out = header.b;
  for (const QByteArray& r : records) out += r;
  return out;
}

TEST_F(RareFormats, EnhancedMetafileShapesAndBitmapsInBothMappings) {
  for (int scale : {1, 10}) {
    SCOPED_TRACE(scale);
    const TBitmap32 p = DecodeThroughRows(Write(QStringLiteral("a.emf"), EnhancedMetafile(scale)));
    ASSERT_EQ(p.Width(), 40);
    ASSERT_EQ(p.Height(), 30);
    EXPECT_EQ(p.Pixel(5, 15), Rgb(255, 0, 0));
    EXPECT_EQ(p.Pixel(30, 5), Rgb(0, 0, 255));
    EXPECT_EQ(p.Pixel(30, 25), Rgb(0, 255, 0));
  }
}

// Bounds at the far corner of the 32-bit plane: the picture is still the bounds' own area,
// with the rectangle drawn in it.
TEST_F(RareFormats, EnhancedMetafileWithBoundsAtInt32Min) {
  const uint32_t lo = 0x80000000u;  // INT32_MIN
  TBytes records;
  records.u32(39).u32(24).u32(1).u32(0).u32(0x000000FF).u32(0);  // red brush
  records.u32(37).u32(12).u32(1);
  records.u32(37).u32(12).u32(0x80000008);  // no pen
  records.u32(43).u32(24).u32(lo).u32(lo).u32(lo + 6).u32(lo + 4);
  records.u32(14).u32(20).u32(0).u32(16).u32(20);
  TBytes file;
  file.u32(1).u32(88).u32(lo).u32(lo).u32(lo + 9).u32(lo + 7).u32(0).u32(0).u32(1058).u32(793);
  file.u32(0x464D4520).u32(0x10000).u32(uint32_t(88 + records.size())).u32(6).u16(0).u16(0);
  file.u32(0).u32(0).u32(0).u32(1024).u32(768).u32(270).u32(203);
  file.raw(records.b);
  const TBitmap32 p = DecodeThroughRows(Write(QStringLiteral("min.emf"), file.b));
  ASSERT_EQ(p.Width(), 10);
  ASSERT_EQ(p.Height(), 8);
  EXPECT_EQ(p.Pixel(2, 2), Rgb(255, 0, 0));
  EXPECT_EQ(p.Pixel(8, 6), Rgb(255, 255, 255));
}

// An Alias/Wavefront picture: a 740-byte big-endian header, a table of row offsets (bottom
// row first), then per row and channel a 16-bit length and run-length data (a negative
// count n: -n literal bytes; otherwise one byte repeated count + 1 times).
QByteArray AliasRla(int w, int h, const std::function<TColor32(int, int)>& pixel) {
  TBytes head;
  for (int i = 0; i < 2; ++i) head.u16be(0).u16be(w - 1).u16be(0).u16be(h - 1);
  head.u16be(0).u16be(0).u16be(3).u16be(0).u16be(0).u16be(0xFFFE);
  head.raw("2.2").pad(44).pad(140).u32be(0).pad(548).pad(580).raw("rgb").pad(612).u16be(0).pad(658);
  head.u16be(8).u16be(0).u16be(8).u16be(0).u16be(8).pad(736).u32be(0);
  std::vector<QByteArray> rows;
  for (int y = h - 1; y >= 0; --y) {
    TBytes row;
    for (int c = 0; c < 3; ++c) {
      TBytes run;
      if (c == 2) {  // blue is one value per row: a repeat
        run.u8(w - 1).u8(BlueOf(pixel(0, y)));
      } else {
        run.u8(256 - w);
        for (int x = 0; x < w; ++x) run.u8(c == 0 ? RedOf(pixel(x, y)) : GreenOf(pixel(x, y)));
      }
      row.u16be(run.size()).raw(run.b);
    }
    rows.push_back(row.b);
  }
  TBytes out;
  out.raw(head.b);
  uint32_t offset = uint32_t(740 + 4 * h);
  for (const QByteArray& r : rows) {
    out.u32be(offset);
    offset += uint32_t(r.size());
  }
  for (const QByteArray& r : rows) out.raw(r);
  return out.b;
}

TEST_F(RareFormats, AliasWavefrontRowsComeBottomUpWithRuns) {
  const auto pixel = [](int x, int y) { return Rgb(10 * x + 50 * y, 200 - 10 * x, 7 * y + 3); };
  for (const char* name : {"a.rla", "a.rpf"}) {
    const TBitmap32 p = DecodeThroughRows(Write(QString::fromLatin1(name), AliasRla(5, 3, pixel)));
    ASSERT_EQ(p.Width(), 5);
    ASSERT_EQ(p.Height(), 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(p.Pixel(x, y), pixel(x, y)) << x << "," << y;
  }
}

// --- Dr. Halo -------------------------------------------------------------------------

// Rows of indices, each packed as literal runs and repeats the way the format stores them.
QByteArray HaloCut(int w, const std::vector<std::vector<uint8_t>>& rows) {
  TBytes out;
  out.u16(w).u16(int(rows.size())).u16(0);
  for (const auto& row : rows) {
    TBytes line;
    // first half literal, second half one repeat of its first value
    const int half = w / 2;
    line.u8(half);
    for (int x = 0; x < half; ++x) line.u8(row[size_t(x)]);
    line.u8(0x80 | (w - half)).u8(row[size_t(half)]);
    line.u8(0);
    out.u16(line.size()).raw(line.b);
  }
  return out.b;
}

TEST_F(RareFormats, DrHaloTakesColoursFromItsPaletteFileOrShowsGrays) {
  const std::vector<std::vector<uint8_t>> rows = {{0, 1, 2, 3, 3, 3}, {2, 2, 1, 1, 1, 1}};
  const QString cut = Write(QStringLiteral("halo.cut"), HaloCut(6, rows));

  TBitmap32 gray = DecodeThroughRows(cut);
  ASSERT_EQ(gray.Width(), 6);
  ASSERT_EQ(gray.Height(), 2);
  EXPECT_EQ(gray.Pixel(0, 0), Rgb(0, 0, 0));
  EXPECT_EQ(gray.Pixel(3, 0), Rgb(255, 255, 255));
  EXPECT_EQ(gray.Pixel(1, 0), Rgb(85, 85, 85));

  // Palette: 40-byte header, 16-bit triples scaled by the maxima (here 63).
  TBytes pal;
  pal.raw("AH").u16(0).u16(0).u8(0).u8(0).u16(0).u16(0).u16(3).u16(63).u16(63).u16(63).raw("Dr. Halo").zeros(12);
  const int colours[4][3] = {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 0}};
  for (const auto& c : colours) pal.u16(c[0]).u16(c[1]).u16(c[2]);
  Write(QStringLiteral("HALO.PAL"), pal.b);
  const TBitmap32 coloured = DecodeThroughRows(cut);
  EXPECT_EQ(coloured.Pixel(0, 0), Rgb(255, 0, 0));
  EXPECT_EQ(coloured.Pixel(5, 0), Rgb(255, 255, 0));
  EXPECT_EQ(coloured.Pixel(0, 1), Rgb(0, 0, 255));
  EXPECT_EQ(coloured.Pixel(4, 1), Rgb(0, 255, 0));
}

// --- Autodesk Animator --------------------------------------------------------------

QByteArray AnimatorCel(int w, int h, const std::function<int(int, int)>& index) {
  TBytes out;
  out.u16(0x9119).u16(w).u16(h).u16(0).u16(0).u8(8).u8(0).u32(uint32_t(w * h)).zeros(16);
  for (int i = 0; i < 256; ++i) out.u8(i & 63).u8(63 - (i & 63)).u8(i >> 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.u8(index(x, y));
  return out.b;
}

TEST_F(RareFormats, AnimatorCelAndPicSpreadSixBitPalettes) {
  for (const char* name : {"a.cel", "a.PIC"}) {
    const TBitmap32 p = DecodeThroughRows(Write(QString::fromLatin1(name), AnimatorCel(5, 3, [](int x, int y) { return x * 50 + y; })));
    ASSERT_EQ(p.Width(), 5);
    ASSERT_EQ(p.Height(), 3);
    EXPECT_EQ(p.Pixel(0, 0), Rgb(0, 255, 0));         // index 0: (0, 63, 0)
    EXPECT_EQ(p.Pixel(1, 2), Rgb(0xD3, 0x2C, 0x34));  // index 52: (52, 11, 13)
    EXPECT_EQ(p.Pixel(4, 0), Rgb(0x20, 0xDF, 0xCB));  // index 200: (8, 55, 50)
  }
}

// --- Photoshop ----------------------------------------------------------------------

TEST_F(RareFormats, PhotoshopMergedPictureInItsColourModes) {
  const TBitmap32 colour = PatternPicture(21, 9);
  EXPECT_EQ(MaxChannelDifference(colour, DecodeThroughRows(Convert(colour, QStringLiteral("PSD:rle.psd")))), 0);
  EXPECT_EQ(MaxChannelDifference(colour, DecodeThroughRows(Convert(colour, QStringLiteral("PSD:raw.pdd"), {"-compress", "none"}))), 0);
  EXPECT_EQ(MaxChannelDifference(colour, DecodeThroughRows(Convert(colour, QStringLiteral("PSD:deep.psd"), {"-depth", "16"}))), 0);
  const TBitmap32 gray = GrayPattern(21, 9);
  EXPECT_EQ(MaxChannelDifference(gray, DecodeThroughRows(Convert(gray, QStringLiteral("PSD:gray.psd"), {"-type", "Grayscale"}))), 0);
  const TBitmap32 bw = BlackWhitePattern(21, 9);
  EXPECT_EQ(MaxChannelDifference(bw, DecodeThroughRows(Convert(bw, QStringLiteral("PSD:bw.psd"), {"-type", "Palette"}))), 0);
  // Lab pixels (white, middle gray, red) by hand, uncompressed.
  TBytes lab;
  lab.raw("8BPS").u16be(1).zeros(6).u16be(3).u32be(1).u32be(3).u16be(8).u16be(9).u32be(0).u32be(0).u32be(0).u16be(0);
  lab.u8(255).u8(128).u8(136).u8(128).u8(128).u8(208).u8(128).u8(128).u8(195);
  const TBitmap32 labPicture = DecodeThroughRows(Write(QStringLiteral("lab.psd"), lab.b));
  EXPECT_EQ(labPicture.Pixel(0, 0), Rgb(255, 255, 255));
  EXPECT_NEAR(RedOf(labPicture.Pixel(1, 0)), 119, 1);
  EXPECT_GT(RedOf(labPicture.Pixel(2, 0)), 245);
  EXPECT_LT(GreenOf(labPicture.Pixel(2, 0)), 10);
  // CMYK goes through ink amounts, so only nearly exact.
  EXPECT_LE(MaxChannelDifference(colour, DecodeThroughRows(Convert(colour, QStringLiteral("PSD:cmyk.psd"), {"-colorspace", "CMYK"}))), 3);
}

// --- Encapsulated PostScript ---------------------------------------------------------

QByteArray DosEps(const QByteArray& postscript, const QByteArray& tiff) {
  TBytes out;
  out.u8(0xC5).u8(0xD0).u8(0xD3).u8(0xC6);
  out.u32(30).u32(uint32_t(postscript.size())).u32(0).u32(0);
  out.u32(tiff.isEmpty() ? 0 : uint32_t(30 + postscript.size())).u32(uint32_t(tiff.size())).u16(0xFFFF);
  return out.b + postscript + tiff;
}

TEST_F(RareFormats, EpsShowsItsTiffPreviewAndNeverRunsPostScript) {
  const TBitmap32 source = PatternPicture(13, 11);
  const QByteArray tiff = ReadFileBytes(Convert(source, QStringLiteral("TIFF:preview.tif"), {"-compress", "LZW"}));
  const QByteArray ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 13 11\nshowpage\n";
  EXPECT_EQ(MaxChannelDifference(source, DecodeThroughRows(Write(QStringLiteral("a.eps"), DosEps(ps, tiff)))), 0);

  for (const QByteArray& bytes : {ps, DosEps(ps, {})}) {
    const QString plain = Write(QStringLiteral("plain.eps"), bytes);
    TBitmap32 picture;
    try {
      LoadPictureFile(picture, plain);
      ADD_FAILURE() << "an EPS without preview was accepted";
    } catch (const EVelloriaError& e) {
      EXPECT_NE(std::string(e.what()).find("no TIFF preview"), std::string::npos) << e.what();
    }
  }
}

// --- Icons, cursors, icon libraries ---------------------------------------------------

// One icon image as Windows stores it: a BITMAPINFOHEADER with the doubled height, the
// palette, the colour rows bottom-up and the 1-bit AND mask.
QByteArray DibIcon(int w, int h, int bits, const std::function<uint32_t(int, int)>& pixel,
                   const std::function<bool(int, int)>& masked, std::vector<uint32_t> palette = {}) {
  TBytes out;
  out.u32(40).u32(uint32_t(w)).u32(uint32_t(2 * h)).u16(1).u16(bits).u32(0).u32(0).u32(0).u32(0);
  out.u32(uint32_t(palette.size())).u32(0);
  for (uint32_t c : palette) out.u32(c);
  const int stride = (w * bits + 31) / 32 * 4;
  for (int y = h - 1; y >= 0; --y) {
    QByteArray row(stride, '\0');
    for (int x = 0; x < w; ++x) {
      const uint32_t v = pixel(x, y);
      if (bits == 32) for (int i = 0; i < 4; ++i) row[4 * x + i] = char(v >> (8 * i));
      else if (bits == 24) for (int i = 0; i < 3; ++i) row[3 * x + i] = char(v >> (8 * i));
      else if (bits == 8) row[x] = char(v);
      else if (bits == 4) row[x / 2] = char(row[x / 2] | v << (x % 2 ? 0 : 4));
      else row[x / 8] = char(row[x / 8] | v << (7 - x % 8));
    }
    out.raw(row);
  }
  const int maskStride = (w + 31) / 32 * 4;
  for (int y = h - 1; y >= 0; --y) {
    QByteArray row(maskStride, '\0');
    for (int x = 0; x < w; ++x)
      if (masked(x, y)) row[x / 8] = char(row[x / 8] | 0x80 >> (x % 8));
    out.raw(row);
  }
  return out.b;
}

QByteArray PngBytes(const QImage& image) {
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  image.save(&buf, "PNG");
  return b;
}

// An .ico (type 1) or .cur (type 2) file of the given images.
QByteArray IconFile(const std::vector<QByteArray>& images, int type = 1) {
  TBytes out;
  out.u16(0).u16(type).u16(int(images.size()));
  uint32_t offset = uint32_t(6 + 16 * images.size());
  for (const QByteArray& image : images) {
    out.u8(0).u8(0).u8(0).u8(0).u16(type == 2 ? 3 : 1).u16(type == 2 ? 4 : 32);
    out.u32(uint32_t(image.size())).u32(offset);
    offset += uint32_t(image.size());
  }
  for (const QByteArray& image : images) out.raw(image);
  return out.b;
}

// 16 x 16 four-bit: a red square on a masked (transparent) ring.
QByteArray SmallFourBitIcon() {
  auto ring = [](int x, int y) { return x < 2 || y < 2 || x > 13 || y > 13; };
  return DibIcon(16, 16, 4, [ring](int x, int y) { return ring(x, y) ? 0u : 1u; }, ring,
                 {0x000000, 0xFF0000, 0x00FF00, 0xFFFFFF});
}

// 32 x 32 with alpha: left half opaque green, right half half-transparent red.
QByteArray LargeAlphaIcon() {
  return DibIcon(32, 32, 32, [](int x, int) { return x < 16 ? 0xFF00FF00u : 0x80FF0000u; },
                 [](int, int) { return false; });
}

void ExpectLargeAlphaIcon(const TBitmap32& p) {
  ASSERT_EQ(p.Width(), 32);
  ASSERT_EQ(p.Height(), 32);
  EXPECT_EQ(p.Pixel(3, 5), Rgb(0, 255, 0));
  EXPECT_EQ(p.Pixel(20, 30), Rgb(255, 127, 127));  // half red over white
}

TEST_F(RareFormats, IconsAndCursorsPickTheLargestDeepestImageAndDrawMasksOnWhite) {
  // Of several images, the largest and deepest, wherever it stands.
  ExpectLargeAlphaIcon(DecodeThroughRows(Write(QStringLiteral("two.ico"), IconFile({SmallFourBitIcon(), LargeAlphaIcon()}))));

  // Palette colours with the AND mask; a cursor is read the same way.
  const TBitmap32 four = DecodeThroughRows(Write(QStringLiteral("four.cur"), IconFile({SmallFourBitIcon()}, 2)));
  ASSERT_EQ(four.Width(), 16);
  EXPECT_EQ(four.Pixel(8, 8), Rgb(255, 0, 0));
  EXPECT_EQ(four.Pixel(0, 0), Rgb(255, 255, 255));

  // One-bit and 24-bit images, 32-bit without alpha falling back to the mask.
  const TBitmap32 mono = DecodeThroughRows(Write(QStringLiteral("mono.ico"),
      IconFile({DibIcon(8, 8, 1, [](int x, int) { return uint32_t(x & 1); }, [](int, int y) { return y == 0; },
                        {0x000000, 0xFFFFFF})})));
  EXPECT_EQ(mono.Pixel(0, 3), Rgb(0, 0, 0));
  EXPECT_EQ(mono.Pixel(1, 3), Rgb(255, 255, 255));
  EXPECT_EQ(mono.Pixel(0, 0), Rgb(255, 255, 255));  // masked black shows white
  EXPECT_EQ(mono.Pixel(1, 0), Rgb(0, 0, 0));        // masked white inverts the screen
  const TBitmap32 rgb = DecodeThroughRows(Write(QStringLiteral("rgb.ico"),
      IconFile({DibIcon(4, 3, 24, [](int x, int y) { return uint32_t(x * 60 << 16 | y * 100); }, [](int, int) { return false; })})));
  EXPECT_EQ(rgb.Pixel(3, 2), Rgb(180, 0, 200));
  const TBitmap32 noAlpha = DecodeThroughRows(Write(QStringLiteral("noalpha.ico"),
      IconFile({DibIcon(4, 4, 32, [](int, int) { return 0x00123456u; }, [](int x, int) { return x == 0; })})));
  EXPECT_EQ(noAlpha.Pixel(1, 1), Rgb(0x12, 0x34, 0x56));
  EXPECT_EQ(noAlpha.Pixel(0, 1), Rgb(0xED, 0xCB, 0xA9));

  // An image stored as PNG inside the icon, also written by ImageMagick.
  QImage png(48, 40, QImage::Format_ARGB32);
  png.fill(qRgba(0, 0, 255, 255));
  png.setPixel(0, 0, qRgba(0, 0, 0, 0));
  const TBitmap32 fromPng = DecodeThroughRows(Write(QStringLiteral("png.ico"), IconFile({SmallFourBitIcon(), PngBytes(png)})));
  ASSERT_EQ(fromPng.Width(), 48);
  ASSERT_EQ(fromPng.Height(), 40);
  EXPECT_EQ(fromPng.Pixel(5, 5), Rgb(0, 0, 255));
  EXPECT_EQ(fromPng.Pixel(0, 0), Rgb(255, 255, 255));
  const TBitmap32 pattern = PatternPicture(24, 24);
  EXPECT_EQ(MaxChannelDifference(pattern, DecodeThroughRows(Convert(pattern, QStringLiteral("ICO:im.ico")))), 0);
}

// RIFF "ACON" with an "anih" header, a "fram" list of whole icon files.
QByteArray AnimatedCursor(const std::vector<QByteArray>& frames) {
  auto chunk = [](const char* id, const QByteArray& data) {
    TBytes c;
    c.raw(QByteArray(id, 4)).u32(uint32_t(data.size())).raw(data);
    if (data.size() % 2) c.u8(0);
    return c.b;
  };
  TBytes anih;
  anih.u32(36).u32(uint32_t(frames.size())).u32(uint32_t(frames.size())).zeros(16).u32(10).u32(1);
  QByteArray fram = "fram";
  for (const QByteArray& f : frames) fram += chunk("icon", f);
  const QByteArray body = QByteArray("ACON") + chunk("LIST", QByteArray("INFOINAM") + QByteArray("\3\0\0\0ab\0\0", 8)) +
                          chunk("anih", anih.b) + chunk("LIST", fram);
  return QByteArray("RIFF") + TBytes().u32(uint32_t(body.size())).b + body;
}

TEST_F(RareFormats, AnimatedCursorShowsItsFirstFrame) {
  const QByteArray odd = IconFile({DibIcon(3, 3, 24, [](int, int) { return 0xFF0000u; }, [](int, int) { return false; })}, 2) + '\0';
  ASSERT_EQ(odd.size() % 2, 1) << "the first frame should need chunk padding";
  const TBitmap32 p = DecodeThroughRows(Write(QStringLiteral("a.ani"), AnimatedCursor({odd, IconFile({LargeAlphaIcon()}, 2)})));
  ASSERT_EQ(p.Width(), 3);
  EXPECT_EQ(p.Pixel(1, 1), Rgb(255, 0, 0));
}

// A minimal 32-bit Windows program with one .rsrc section: an icon group naming two icons.
QByteArray PeWithIcons(const std::vector<QByteArray>& icons, bool pe32plus = false) {
  const uint32_t sectionRva = 0x1000, sectionFile = 0x200;
  // Resource section: root (2 types), type dirs, name dirs (language level), data entries.
  TBytes res;
  const int n = int(icons.size());
  auto dir = [&](int ids) { res.u32(0).u32(0).u16(0).u16(0).u16(0).u16(ids); };
  // offsets of the parts, laid out in order
  const uint32_t root = 0, iconType = 16 + 2 * 8, groupType = iconType + 16 + uint32_t(n) * 8;
  const uint32_t langs = groupType + 16 + 8;  // n + 1 language dirs of one entry each
  const uint32_t data = langs + uint32_t(n + 1) * 24;
  const uint32_t blobs = data + uint32_t(n + 1) * 16;
  (void)root;
  dir(2);
  res.u32(3).u32(0x80000000u | iconType).u32(14).u32(0x80000000u | groupType);
  dir(n);
  for (int i = 0; i < n; ++i) res.u32(uint32_t(i + 1)).u32(0x80000000u | (langs + uint32_t(i) * 24));
  dir(1);
  res.u32(1).u32(0x80000000u | (langs + uint32_t(n) * 24));
  for (int i = 0; i <= n; ++i) {
    dir(1);
    res.u32(0x409).u32(data + uint32_t(i) * 16);
  }
  TBytes group;
  group.u16(0).u16(1).u16(n);
  for (int i = 0; i < n; ++i) group.u8(0).u8(0).u8(0).u8(0).u16(1).u16(32).u32(uint32_t(icons[size_t(i)].size())).u16(i + 1);
  std::vector<QByteArray> all = icons;
  all.push_back(group.b);
  uint32_t at = blobs;
  for (const QByteArray& b : all) {
    res.u32(sectionRva + at).u32(uint32_t(b.size())).u32(0).u32(0);
    at += uint32_t((b.size() + 3) & ~3);
  }
  for (const QByteArray& b : all) res.raw(b).pad((res.size() + 3) & ~3);

  TBytes pe;
  pe.raw("MZ").pad(0x3C).u32(0x40).pad(0x40);
  const int optionalSize = pe32plus ? 240 : 224;
  pe.raw(QByteArray("PE\0\0", 4)).u16(pe32plus ? 0x8664 : 0x14C).u16(1).u32(0).u32(0).u32(0).u16(optionalSize).u16(0x2102);
  const int optional = pe.size();
  pe.u16(pe32plus ? 0x20B : 0x10B).pad(optional + (pe32plus ? 108 : 92)).u32(16);
  pe.zeros(2 * 8).u32(sectionRva).u32(uint32_t(res.size())).pad(optional + optionalSize);
  pe.raw(QByteArray(".rsrc\0\0\0", 8)).u32(uint32_t(res.size())).u32(sectionRva).u32(uint32_t(res.size())).u32(sectionFile).zeros(16);
  pe.pad(int(sectionFile)).raw(res.b);
  return pe.b;
}

// A 16-bit (NE) icon library: resource table with RT_ICON and RT_GROUP_ICON entries.
QByteArray NeWithIcons(const std::vector<QByteArray>& icons) {
  const int shift = 4, n = int(icons.size());
  TBytes table;
  table.u16(shift);
  const uint32_t dataStart = 0x200;
  std::vector<uint32_t> offsets;
  TBytes group;
  group.u16(0).u16(1).u16(n);
  for (int i = 0; i < n; ++i) group.u8(0).u8(0).u8(0).u8(0).u16(1).u16(4).u32(uint32_t(icons[size_t(i)].size())).u16(i + 1);
  std::vector<QByteArray> all = icons;
  all.push_back(group.b);
  uint32_t at = dataStart;
  for (const QByteArray& b : all) {
    offsets.push_back(at);
    at += uint32_t((b.size() + 15) & ~15);
  }
  table.u16(0x8003).u16(n).u32(0);
  for (int i = 0; i < n; ++i)
    table.u16(int(offsets[size_t(i)] >> shift)).u16(int((icons[size_t(i)].size() + 15) >> shift)).u16(0x30).u16(0x8000 | (i + 1)).u16(0).u16(0);
  table.u16(0x800E).u16(1).u32(0);
  table.u16(int(offsets[size_t(n)] >> shift)).u16(int((group.size() + 15) >> shift)).u16(0x30).u16(0x8001).u16(0).u16(0);
  table.u16(0);
  TBytes ne;
  ne.raw("MZ").pad(0x3C).u32(0x40).pad(0x40);
  ne.raw("NE").pad(0x40 + 0x24).u16(0x40).pad(0x80).raw(table.b);
  for (size_t i = 0; i < all.size(); ++i) ne.pad(int(offsets[i])).raw(all[i]);
  return ne.b;
}

TEST_F(RareFormats, IconLibrariesShowTheBestImageOfTheirFirstIconGroup) {
  for (const char* name : {"lib.dll", "prog.exe", "prog64.exe", "old.icl"}) {
    SCOPED_TRACE(name);
    const QString n = QString::fromLatin1(name);
    const std::vector<QByteArray> icons = {SmallFourBitIcon(), LargeAlphaIcon()};
    const QByteArray bytes = n.endsWith(u".icl") ? NeWithIcons(icons) : PeWithIcons(icons, n.contains(u"64"));
    ExpectLargeAlphaIcon(DecodeThroughRows(Write(n, bytes)));
  }
  // A program without resources has no icon to show.
  QByteArray bare = PeWithIcons({SmallFourBitIcon()});
  bare[0x40 + 24 + 96 + 16] = 0;  // resource directory address cleared
  bare[0x40 + 24 + 96 + 17] = 0;
  ExpectRefused(Write(QStringLiteral("bare.exe"), bare));
}

// --- Paint Shop Pro ------------------------------------------------------------------

// A Paint Shop Pro file of format major (3 = Paint Shop Pro 5, 4 and later = 6 and later).
// Format 3 block headers carry the first chunk's length; later chunks carry their own.
struct TPspWriter {
  int major;
  int compression;  // 0 none, 1 run-length, 2 zlib

  QByteArray Block(int id, const QByteArray& chunk, const QByteArray& rest = {}) const {
    TBytes b;
    b.raw(QByteArray("~BK\0", 4)).u16(id);
    if (major < 4) b.u32(uint32_t(chunk.size()));
    b.u32(uint32_t(chunk.size() + rest.size())).raw(chunk).raw(rest);
    return b.b;
  }
  // A chunk: from format 4 on it begins with its length, that length included.
  QByteArray Chunk(const QByteArray& fields) const {
    return major < 4 ? fields : TBytes().u32(uint32_t(fields.size() + 4)).b + fields;
  }
  QByteArray Compress(const QByteArray& plane) const {
    if (compression == 2) return qCompress(plane).mid(4);  // zlib stream without Qt's length
    if (compression == 0) return plane;
    TBytes out;  // runs of equal bytes as repeats, everything else as literals of one
    for (int i = 0; i < plane.size();) {
      int n = 1;
      while (i + n < plane.size() && n < 127 && plane[i + n] == plane[i]) ++n;
      if (n > 1) out.u8(128 + n).u8(uint8_t(plane[i]));
      else out.u8(1).u8(uint8_t(plane[i]));
      i += n;
    }
    return out.b;
  }
  QByteArray Channel(const QByteArray& plane, int bitmapType, int channelType) const {
    const QByteArray data = Compress(plane);
    return Block(5, Chunk(TBytes().u32(uint32_t(data.size())).u32(uint32_t(plane.size())).u16(bitmapType).u16(channelType).b), data);
  }
  // One raster layer at (x, y) of w x h with the given channels (type, plane).
  QByteArray Layer(int x, int y, int w, int h, int opacity, const std::vector<std::pair<int, QByteArray>>& channels,
                   bool withMask = false, const QByteArray& mask = {}) const {
    QByteArray chans;
    for (const auto& [type, plane] : channels) chans += Channel(plane, 0, type);
    if (withMask) chans += Channel(mask, 1, 0);
    const int count = int(channels.size()) + (withMask ? 1 : 0);
    TBytes info;
    if (major >= 4) info.u16(6).raw("Raster");
    else info.raw("Raster").pad(256);
    info.u8(major >= 4 ? 1 : 0).u32(uint32_t(x)).u32(uint32_t(y)).u32(uint32_t(x) + uint32_t(w)).u32(uint32_t(y) + uint32_t(h));
    info.u32(0).u32(0).u32(uint32_t(w)).u32(uint32_t(h)).u8(opacity).u8(0).u8(1).u8(0).u8(0).zeros(32).u8(0).u8(0).u8(0).u16(5).zeros(40);
    if (major < 4) return Block(4, info.u16(1).u16(count).b, chans);
    return Block(4, Chunk(info.b), Chunk(TBytes().u16(1).u16(count).b) + chans);
  }
  QByteArray File(int w, int h, int depth, bool gray, const QByteArray& layers, const QByteArray& palette = {}) const {
    TBytes f;
    f.raw("Paint Shop Pro Image File\n\x1a").pad(32).u16(major).u16(0);
    TBytes attrs;
    attrs.u32(uint32_t(w)).u32(uint32_t(h)).zeros(8).u8(1).u16(compression).u16(depth).u16(1).u32(depth <= 8 ? 1u << depth : 0).u8(gray ? 1 : 0).u32(0).u32(0).u16(1);
    f.raw(Block(0, Chunk(attrs.b)));
    f.raw(Block(1, Chunk(QByteArray(4, '\0'))));  // a creator block to skip
    if (!palette.isEmpty()) f.raw(Block(2, Chunk(TBytes().u32(uint32_t(palette.size() / 4)).b), palette));
    f.raw(Block(3, {}, layers));
    return f.b;
  }
};

QByteArray Plane(int w, int h, const std::function<int(int, int)>& value) {
  QByteArray p;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.append(char(value(x, y)));
  return p;
}

QByteArray PatternPsp(const TPspWriter& psp, const TBitmap32& pattern) {
  const int w = pattern.Width(), h = pattern.Height();
  return psp.File(w, h, 24, false, psp.Layer(0, 0, w, h, 255, {
      {1, Plane(w, h, [&](int x, int y) { return RedOf(pattern.Pixel(x, y)); })},
      {2, Plane(w, h, [&](int x, int y) { return GreenOf(pattern.Pixel(x, y)); })},
      {3, Plane(w, h, [&](int x, int y) { return BlueOf(pattern.Pixel(x, y)); })}}));
}

TEST_F(RareFormats, PaintShopProInEveryFormatVersionAndCompression) {
  const TBitmap32 pattern = PatternPicture(23, 17);
  for (int major : {3, 4, 6})
    for (int compression : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "format " << major << " compression " << compression);
      const QByteArray file = PatternPsp(TPspWriter{major, compression}, pattern);
      EXPECT_EQ(MaxChannelDifference(pattern, DecodeThroughRows(Write(QStringLiteral("a.psp"), file))), 0);
    }
}

TEST_F(RareFormats, PaintShopProPalettesGraysAndStackedLayers) {
  // 8-bit with a palette of B G R reserved entries.
  const TPspWriter psp{6, 1};
  const QByteArray palette = TBytes().u32(0x00FF0000).u32(0x0000FF00).u32(0x000000FF).b;
  const TBitmap32 indexed = DecodeThroughRows(Write(QStringLiteral("pal.psp"),
      psp.File(4, 2, 8, false, psp.Layer(0, 0, 4, 2, 255, {{0, Plane(4, 2, [](int x, int) { return x % 3; })}}), palette)));
  EXPECT_EQ(indexed.Pixel(0, 0), Rgb(255, 0, 0));
  EXPECT_EQ(indexed.Pixel(1, 1), Rgb(0, 255, 0));
  EXPECT_EQ(indexed.Pixel(2, 0), Rgb(0, 0, 255));

  const TBitmap32 gray = DecodeThroughRows(Write(QStringLiteral("gray.psp"),
      psp.File(4, 2, 8, true, psp.Layer(0, 0, 4, 2, 255, {{0, Plane(4, 2, [](int x, int y) { return 60 * x + y; })}}))));
  EXPECT_EQ(gray.Pixel(3, 1), Rgb(181, 181, 181));

  // A red background and, above it, a 2 x 2 blue layer at (1, 1) whose mask leaves one
  // pixel clear and one half covered; the uncovered part of the picture stays white.
  const auto solid = [](int v) { return [v](int, int) { return v; }; };
  const QByteArray layers =
      psp.Layer(0, 0, 3, 3, 255, {{1, Plane(3, 3, solid(255))}, {2, Plane(3, 3, solid(0))}, {3, Plane(3, 3, solid(0))}}) +
      psp.Layer(1, 1, 2, 2, 255, {{1, Plane(2, 2, solid(0))}, {2, Plane(2, 2, solid(0))}, {3, Plane(2, 2, solid(255))}},
                true, Plane(2, 2, [](int x, int y) { return x == 0 && y == 0 ? 0 : x == 1 && y == 1 ? 128 : 255; }));
  const TBitmap32 stacked = DecodeThroughRows(Write(QStringLiteral("layers.psp"), psp.File(4, 3, 24, false, layers)));
  EXPECT_EQ(stacked.Pixel(0, 0), Rgb(255, 0, 0));
  EXPECT_EQ(stacked.Pixel(1, 1), Rgb(255, 0, 0));
  EXPECT_EQ(stacked.Pixel(2, 1), Rgb(0, 0, 255));
  EXPECT_EQ(stacked.Pixel(2, 2), Rgb(127, 0, 128));
  EXPECT_EQ(stacked.Pixel(3, 0), Rgb(255, 255, 255));
}

// A layer placed at the far end of the 32-bit range lies outside the picture: nothing of it
// is drawn, and finding that out overflows no arithmetic (checked by the sanitizer build).
TEST_F(RareFormats, PaintShopProLayerAtTheEndOfTheCoordinateRange) {
  const TPspWriter psp{6, 0};
  const auto solid = [](int v) { return [v](int, int) { return v; }; };
  const QByteArray layers =
      psp.Layer(0, 0, 3, 3, 255, {{1, Plane(3, 3, solid(255))}, {2, Plane(3, 3, solid(0))}, {3, Plane(3, 3, solid(0))}}) +
      psp.Layer(INT32_MAX, INT32_MAX, 2, 2, 255, {{1, Plane(2, 2, solid(0))}, {2, Plane(2, 2, solid(0))}, {3, Plane(2, 2, solid(255))}});
  const TBitmap32 p = DecodeThroughRows(Write(QStringLiteral("far.psp"), psp.File(3, 3, 24, false, layers)));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(p.Pixel(x, y), Rgb(255, 0, 0)) << x << "," << y;
}

// --- Damaged and hostile files ---------------------------------------------------------

// Every reader refuses truncated files, files of the wrong kind and absurd sizes with an
// error naming the file, and leaves the target picture alone.
// One intact small file of every reader, named by extension.
std::map<QString, QByteArray> SmallFilesOfEveryReader(RareFormats& t) {
  std::map<QString, QByteArray> good;
  const TBitmap32 pattern = PatternPicture(30, 20);
  for (const char* target : {"PCX:g.pcx", "SGI:g.sgi", "PPM:g.ppm", "PSD:g.psd", "ICO:g.ico"}) {
    const QString path = t.Convert(pattern, QString::fromLatin1(target));
    good[QFileInfo(path).suffix()] = ReadFileBytes(path);
  }
  good[QStringLiteral("tga")] = ReadFileBytes(t.Convert(pattern, QStringLiteral("TGA:g.tga"), {"gm", "-compress", "RLE"}));
  good[QStringLiteral("cel")] = AnimatorCel(30, 20, [](int x, int) { return x; });
  good[QStringLiteral("cut")] = HaloCut(30, std::vector<std::vector<uint8_t>>(20, std::vector<uint8_t>(30, 1)));
  good[QStringLiteral("eps")] = DosEps("%!", ReadFileBytes(t.Convert(pattern, QStringLiteral("TIFF:p.tif"))));
  good[QStringLiteral("ani")] = AnimatedCursor({IconFile({LargeAlphaIcon()}, 2)});
  good[QStringLiteral("cur")] = IconFile({SmallFourBitIcon(), PngBytes(pattern.ToQImage())}, 2);
  good[QStringLiteral("dll")] = PeWithIcons({LargeAlphaIcon()});
  good[QStringLiteral("icl")] = NeWithIcons({LargeAlphaIcon()});
  good[QStringLiteral("wmf")] = RedRectangleWmf();
  good[QStringLiteral("emf")] = EnhancedMetafile(10);
  good[QStringLiteral("rla")] = AliasRla(30, 20, [&](int x, int y) { return pattern.Pixel(x, y); });
  good[QStringLiteral("psp")] = PatternPsp(TPspWriter{6, 2}, pattern);
  return good;
}

// For one file of every reader (the common formats too): the header read gives the size of
// the full decode and the reader's name, and the reduced decode is the full decode shrunk
// by area average (a JPEG: within a small difference, its DCT scaling differs a little).
TEST_F(RareFormats, HeaderSizesAndReducedDecodesOfEveryFormat) {
  std::map<QString, QByteArray> files = SmallFilesOfEveryReader(*this);
  const TBitmap32 pattern = test::PhotoLikePicture(64, 48);
  for (const char* target : {"PNG:c.png", "GIF:c.gif", "TIFF:c.tif", "BMP3:c.bmp"}) {
    const QString path = Convert(pattern, QString::fromLatin1(target));
    files[QFileInfo(path).suffix()] = ReadFileBytes(path);
  }
  SavePictureJpeg(pattern, Path("c.jpg"), 90);
  files[QStringLiteral("jpg")] = ReadFileBytes(Path("c.jpg"));
  const std::map<QString, QString> names = {
      {"jpg", "JPEG"}, {"png", "PNG"}, {"gif", "GIF"}, {"tif", "TIFF"}, {"bmp", "BMP"},
      {"pcx", "PCX"}, {"sgi", "SGI"}, {"ppm", "PNM"}, {"psd", "PSD"}, {"ico", "ICO"},
      {"tga", "TGA"}, {"cel", "CEL"}, {"cut", "CUT"}, {"eps", "EPS"}, {"ani", "ANI"},
      {"cur", "CUR"}, {"dll", "ICL"}, {"icl", "ICL"}, {"wmf", "WMF"}, {"emf", "EMF"},
      {"rla", "RLA"}, {"psp", "PSP"}};
  EXPECT_EQ(files.size(), names.size());
  for (const auto& [ext, bytes] : files) {
    SCOPED_TRACE(ext.toStdString());
    const QString path = Write(QStringLiteral("every.") + ext, bytes);
    TBitmap32 full;
    LoadPictureFile(full, path);
    const std::optional<TPictureInfo> info = ReadPictureInfo(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(QSize(info->Width, info->Height), QSize(full.Width(), full.Height()));
    EXPECT_EQ(info->Format, names.count(ext) ? names.at(ext) : QString());

    const QSize need(full.Width() / 4, 0);
    TBitmap32 reduced;
    ASSERT_TRUE(LoadPictureFileScaled(reduced, path, need.width(), need.height()));
    EXPECT_TRUE(test::AllAlphaZero(reduced));
    if (ext == u"jpg") {
      EXPECT_GE(reduced.Width(), need.width());
      EXPECT_LT(test::ColourRmse(reduced, ShrinkPicture(full, reduced.Width(), reduced.Height())), 6.0);
    } else {
      const QSize target = ScaledPictureSize(QSize(full.Width(), full.Height()), need);
      ASSERT_EQ(QSize(reduced.Width(), reduced.Height()), target);
      EXPECT_EQ(MaxChannelDifference(reduced, ShrinkPicture(full, target.width(), target.height())), 0);
    }
  }
  // A file without a reader: no info, and the picture stays.
  TBitmap32 kept(2, 2);
  EXPECT_FALSE(ReadPictureInfo(Write(QStringLiteral("notes.txt"), "text")));
  EXPECT_FALSE(LoadPictureFileScaled(kept, Path(QStringLiteral("notes.txt")), 1, 1));
  EXPECT_EQ(kept.Width(), 2);
}

TEST_F(RareFormats, DamagedFilesAreRefusedWithTheirName) {
  const std::map<QString, QByteArray> good = SmallFilesOfEveryReader(*this);
  for (const auto& [ext, bytes] : good) {
    SCOPED_TRACE(ext.toStdString());
    ASSERT_GT(bytes.size(), 40);
    DecodeThroughRows(Write(QStringLiteral("good.") + ext, bytes));  // the intact file reads
    ExpectRefused(Write(QStringLiteral("empty.") + ext, {}));
    ExpectRefused(Write(QStringLiteral("head.") + ext, bytes.left(5)));
    ExpectRefused(Write(QStringLiteral("half.") + ext, bytes.left(bytes.size() / 2)));
    ExpectRefused(Write(QStringLiteral("noise.") + ext, QByteArray(300, '\xA7')));
  }
}

// Truncated, bit-flipped and overwritten copies of every reader's file either decode or
// fail with EVelloriaError; nothing else escapes and nothing crashes. VEL_MUTATION_ROUNDS
// raises the number of copies per file for longer runs under the sanitizers;
// VEL_RARE_SEED_DIR names a folder that receives the intact files as fuzzing seeds.
TEST_F(RareFormats, MutatedFilesDecodeOrFailCleanly) {
  TLimitGuard guard;
  SetPictureLimit({2048, 2048});
  const std::map<QString, QByteArray> good = SmallFilesOfEveryReader(*this);
  const int rounds = qEnvironmentVariableIsSet("VEL_MUTATION_ROUNDS")
                         ? qEnvironmentVariableIntValue("VEL_MUTATION_ROUNDS")
                         : 25;
  const QString seeds = qEnvironmentVariable("VEL_RARE_SEED_DIR");
  if (!seeds.isEmpty())
    for (const auto& [ext, bytes] : good) WriteFileBytes(QDir(seeds).filePath(QStringLiteral("rare.") + ext), bytes);
  std::mt19937 random(20261213);
  for (const auto& [ext, bytes] : good) {
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
      QByteArray copy = bytes;
      const int kind = round % 3;
      if (kind == 0) {
        copy.truncate(int(random() % uint32_t(copy.size())));
      } else {
        const int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i) {
          const int at = int(random() % uint32_t(copy.size()));
          copy[at] = kind == 1 ? char(copy[at] ^ (1 << (random() % 8)))
                               : char(std::array<uint8_t, 4>{0x00, 0xFF, 0x7F, 0x80}[random() % 4]);
        }
      }
      const QString path = Write(QStringLiteral("mutated.") + ext, copy);
      TBitmap32 picture;
      try {
        LoadPictureFile(picture, path);
      } catch (const EVelloriaError&) {
        ++refused;
      } catch (const std::exception& e) {
        ADD_FAILURE() << ext.toStdString() << " round " << round << ": " << e.what();
      }
    }
    RecordProperty(ext.toStdString() + "_refused", refused);
  }
}

TEST_F(RareFormats, AbsurdSizesAreRefusedBeforeAnyLargeAllocation) {
  // Headers claiming 60000 x 60000 with a few bytes of data: each must fail on the pixel
  // limit (or on truncation), never try to allocate the claimed picture.
  TBytes tga;
  tga.u8(0).u8(0).u8(2).zeros(9).u16(60000).u16(60000).u8(24).u8(0x20).zeros(64);
  TBytes psd;
  psd.raw("8BPS").u16be(1).zeros(6).u16be(3).u32be(60000).u32be(60000).u16be(8).u16be(3).u32be(0).u32be(0).u32be(0).u16be(0).zeros(64);
  TBytes cel;
  cel.u16(0x9119).u16(60000).u16(60000).zeros(4).u8(8).u8(0).zeros(20);
  TBytes cut;
  cut.u16(60000).u16(60000).u16(0).zeros(64);
  TBytes ico;
  ico.u16(0).u16(1).u16(1).zeros(8).u32(40).u32(22).u32(40).u32(1000000).u32(2000000).u16(1).u16(32).zeros(64);
  const TPspWriter pspWriter{6, 0};
  const QByteArray psp = pspWriter.File(60000, 60000, 24, false, pspWriter.Layer(0, 0, 1, 1, 255, {{1, "a"}, {2, "b"}, {3, "c"}}));
  TBytes pgm;
  pgm.raw("P5 60000 60000 255\n").zeros(64);
  for (const auto& [name, bytes] : std::vector<std::pair<const char*, QByteArray>>{
           {"big.tga", tga.b}, {"big.psd", psd.b}, {"big.cel", cel.b}, {"big.cut", cut.b},
           {"big.ico", ico.b}, {"big.pgm", pgm.b}, {"big.psp", psp}}) {
    SCOPED_TRACE(name);
    ExpectRefused(Write(QString::fromLatin1(name), bytes));
  }
}

}  // namespace
}  // namespace vel
