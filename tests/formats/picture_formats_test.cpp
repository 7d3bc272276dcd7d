// Extension tables, LoadPictureFile and the readers of the common formats, on real files.
#include "formats/picture_formats.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "gfx/error.h"
#include "formats/jpeg_writer.h"
#include "formats/picture_readers.h"
#include "testutil_pictures.h"

namespace vel {
namespace {

using test::AllAlphaZero;
using test::DecodeThroughRows;
using test::MaxChannelDifference;
using test::PatternPicture;
using test::TLimitGuard;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Loads a file and expects an EVelloriaError whose message names the file.
std::string LoadError(const QString& path) {
  TBitmap32 picture;
  try {
    LoadPictureFile(picture, path);
  } catch (const EVelloriaError& e) {
    EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
    return e.what();
  }
  // Reached only when `LoadPictureFile` returned without throwing. The empty string returned here
  // also makes the callers' `find` checks fail.
  ADD_FAILURE() << "no error for " << path.toStdString();
  return {};
}

// The extension after the last dot decides, case-insensitively. Dots in directory names do not
// count: "/dir.jpg/noext" is false. A trailing space or a second extension also makes a name
// false. Icon, cursor and program files are refused here even though readers exist for them.
TEST(IsPictureFile, ListOfTheLayoutFile) {
  struct Case {
    const char* name;
    bool expected;
  } cases[] = {
      {"a.bmp", true},        {"a.wmf", true},        {"a.emf", true},
      {"a.jfif", true},       {"a.jpg", true},        {"a.jpe", true},
      {"a.jpeg", true},       {"a.rle", true},        {"a.dib", true},
      {"a.win", true},        {"a.vst", true},        {"a.vda", true},
      {"a.tga", true},        {"a.icb", true},        {"a.tiff", true},
      {"a.tif", true},        {"a.fax", true},        {"a.eps", true},
      {"a.pcx", true},        {"a.pcc", true},        {"a.scr", true},
      {"a.rpf", true},        {"a.rla", true},        {"a.sgi", true},
      {"a.rgba", true},       {"a.rgb", true},        {"a.bw", true},
      {"a.psd", true},        {"a.pdd", true},        {"a.ppm", true},
      {"a.pgm", true},        {"a.pbm", true},        {"a.cel", true},
      {"a.pic", true},        {"a.pcd", true},        {"a.gif", true},
      {"a.cut", true},        {"a.psp", true},        {"a.png", true},
      {"Photo.JPG", true},    {"x.y.Png", true},      {"/dir.jpg/pic.tif", true},
      // readable, but not album pictures
      {"a.ico", false},       {"a.icl", false},       {"a.cur", false},
      {"a.ani", false},       {"a.exe", false},       {"a.dll", false},
      // no extension, parts of an extension, more than one
      {"jpg", false},         {"a", false},           {"a.", false},
      {"a.jp", false},        {"a.pe", false},        {"a.g", false},
      {"a.jpgx", false},      {"a.jpg.txt", false},   {"a.jpg ", false},
      {"/dir.jpg/noext", false}, {"", false},         {"a.bmp x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPictureFile(QString::fromUtf8(c.name)), c.expected) << c.name;
}

TEST(ReaderFor, EveryExtensionOfTheTableHasAReaderOrGoesToTheRareReaders) {
  // The common formats always have a reader here; the rare ones depend on MakeRareReader.
  const char* common[] = {"bmp", "rle", "dib", "jpg", "jpe", "jpeg", "jfif",
                          "gif", "png", "tif", "tiff", "fax"};
  for (const char* ext : common) {
    // Each common extension is tried in lower and upper case, and the reader must keep the exact
    // path it was made for.
    for (const QString& name : {QStringLiteral("x.") + QLatin1String(ext),
                                QStringLiteral("X.") + QString::fromLatin1(ext).toUpper()}) {
      auto reader = ReaderFor(name);
      ASSERT_TRUE(reader) << name.toStdString();
      EXPECT_EQ(reader->Path(), name);
    }
  }
  const char* rare[] = {"eps", "psd", "pdd", "tga", "win", "vst", "vda", "icb", "pcx",
                        "pcc", "scr", "rla", "rpf", "sgi", "rgb", "rgba", "bw",  "ppm",
                        "pgm", "pbm", "cel", "pic", "pcd", "cut", "psp", "ico", "cur",
                        "ani", "icl", "exe", "dll", "wmf", "emf"};
  for (const char* ext : rare) {
    const QString name = QStringLiteral("x.") + QLatin1String(ext);
    // For the rare extensions `ReaderFor` only has to agree with `MakeRareReader`, so the test
    // holds whether or not the rare readers give a reader for that name.
    EXPECT_EQ(bool(ReaderFor(name)), bool(MakeRareReader(name, QLatin1String(ext)))) << ext;
  }
  // Near misses: no dot, an empty extension, an extension with an extra letter, and a dot that
  // sits only in a directory name.
  for (const char* name : {"x.txt", "x", "x.", "x.jpgg", "x.abm", "jpg.d/x"})
    EXPECT_FALSE(ReaderFor(QString::fromUtf8(name))) << name;
}

TEST(PictureFilterString, PairsInOrder) {
  const QStringList parts = PictureFilterString().split(u'|');
  // The filter alternates description and pattern list, separated by '|', giving 28 pairs: "All
  // Supported Files" plus 27 formats. Pair k sits at parts[2k] and parts[2k+1], so parts[54] and
  // parts[55] are the last pair.
  ASSERT_EQ(parts.size(), 2 * 28);
  EXPECT_EQ(parts[0], "All Supported Files");
  // The combined list includes *.ico and *.icl, although `IsPictureFile` above returns false for
  // both.
  EXPECT_EQ(parts[1],
            "*.bmp;*.wmf;*.emf;*.jfif;*.jpg;*.jpe;*.jpeg;*.rle;*.dib;*.win;*.vst;*.vda;*.tga;"
            "*.icb;*.tiff;*.tif;*.fax;*.eps;*.pcx;*.pcc;*.scr;*.rpf;*.rla;*.sgi;*.rgba;*.rgb;"
            "*.bw;*.psd;*.pdd;*.ppm;*.pgm;*.pbm;*.cel;*.pic;*.pcd;*.gif;*.cut;*.psp;*.png;"
            "*.ico;*.icl");
  EXPECT_EQ(parts[2], "Windows Bitmap (*.bmp)");
  EXPECT_EQ(parts[3], "*.bmp");
  EXPECT_EQ(parts[6], "JPEG Image (*.jpg,*.jpe,*.jpeg,*.jfif)");
  EXPECT_EQ(parts[7], "*.jpg;*.jpe;*.jpeg;*.jfif");
  EXPECT_EQ(parts[12], "Truevision Image (*.tga,*.win,*.vst,*.vda,*.icb)");
  EXPECT_EQ(parts[13], "*.tga;*.win;*.vst;*.vda;*.icb");
  EXPECT_EQ(parts[28], "Word 5.x Screen Capture Image (*.scr)");
  EXPECT_EQ(parts[54], "Icon Library (*.icl)");
  EXPECT_EQ(parts[55], "*.icl");
  // Every single-format pattern is part of "All Supported Files".
  const QStringList all = parts[1].split(u';');
  // Starting at 3 skips the combined list at index 1 and visits only the pattern fields of the
  // single formats.
  for (int i = 3; i < parts.size(); i += 2)
    for (const QString& pattern : parts[i].split(u';'))
      EXPECT_TRUE(all.contains(pattern)) << pattern.toStdString();
}

// Each test gets its own temporary directory, removed with the fixture.
class PictureFiles : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString Path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(PictureFiles, JpegRoundTripThroughLoadPictureFileAndTheReaderContract) {
  // 37 x 21 leaves partial blocks on the right and bottom edges, so the encoder's padding is
  // exercised.
  const TBitmap32 source = PatternPicture(37, 21);  // not a multiple of the 8 x 8 blocks
  const QString path = Path("photo.JPG");
  SavePictureJpeg(source, path, 100);
  // Every JPEG starts with the start-of-image marker FF D8, followed by the FF of the next marker.
  EXPECT_EQ(ReadFileBytes(path).left(3), QByteArray("\xFF\xD8\xFF"));

  TBitmap32 loaded;
  LoadPictureFile(loaded, path);
  ASSERT_EQ(loaded.Width(), 37);
  ASSERT_EQ(loaded.Height(), 21);
  // JPEG stays lossy even at quality 100, so up to 12 per channel is tolerated.
  EXPECT_LE(MaxChannelDifference(loaded, source), 12);
  // Loaded pictures carry alpha 0 in every pixel.
  EXPECT_TRUE(AllAlphaZero(loaded));

  // The same file through the callbacks: size once first, then every row in order.
  const TBitmap32 viaRows = DecodeThroughRows(path);
  // Decoding through the row callbacks must give exactly the same pixels as `LoadPictureFile`.
  EXPECT_EQ(MaxChannelDifference(viaRows, loaded), 0);
}

TEST_F(PictureFiles, JpegQualityChangesTheFileAndGrayJpegsRead) {
  const TBitmap32 source = PatternPicture(64, 64);
  SavePictureJpeg(source, Path("q10.jpg"), 10);
  SavePictureJpeg(source, Path("q95.jpg"), 95);
  SavePictureJpeg(source, Path("qlow.jpg"), -5);  // clamped, still a file
  // For the same 64 x 64 pattern, a lower quality must give a smaller file.
  EXPECT_LT(ReadFileBytes(Path("q10.jpg")).size(), ReadFileBytes(Path("q95.jpg")).size());
  TBitmap32 low;
  LoadPictureFile(low, Path("qlow.jpg"));
  EXPECT_EQ(low.Width(), 64);

  // A one-channel JPEG made by Qt.
  QImage gray(9, 5, QImage::Format_Grayscale8);
  gray.fill(200);
  ASSERT_TRUE(gray.save(Path("gray.jpeg"), "JPEG", 95));
  TBitmap32 loaded;
  LoadPictureFile(loaded, Path("gray.jpeg"));
  ASSERT_EQ(loaded.Width(), 9);
  // Two opposite corners are checked. A gray source must spread into equal red, green and blue
  // with alpha 0.
  for (TColor32 p : {loaded.Pixel(0, 0), loaded.Pixel(8, 4)}) {
    EXPECT_NEAR(RedOf(p), 200, 2);
    EXPECT_EQ(RedOf(p), GreenOf(p));
    EXPECT_EQ(RedOf(p), BlueOf(p));
    EXPECT_EQ(AlphaOf(p), 0);
  }
}

TEST_F(PictureFiles, SavePictureJpegFailuresNameTheFile) {
  const QString inMissingDir = Path("no/such/dir/x.jpg");
  // Two ways to fail: an empty picture, and a path inside directories that do not exist. Both must
  // throw an error naming the path.
  for (const auto& [picture, path] :
       {std::pair{TBitmap32(), Path("empty.jpg")}, std::pair{PatternPicture(), inMissingDir}}) {
    try {
      SavePictureJpeg(picture, path, 90);
      ADD_FAILURE() << "saved " << path.toStdString();
    } catch (const EVelloriaError& e) {
      EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
    }
  }
  // The failed save of the empty picture must not leave a file behind.
  EXPECT_FALSE(QFile::exists(Path("empty.jpg")));
}

// A name without a reader is not an error. `LoadPictureFile` returns quietly, without touching
// size, pixels or `OnChange`. The extension-less missing file takes this path, unlike the missing
// .jpg further down.
TEST_F(PictureFiles, FileWithoutReaderLeavesThePictureAlone) {
  WriteFileBytes(Path("notes.txt"), "hello");
  TBitmap32 picture(3, 2, 0x12345678);
  picture.MasterAlpha = 77;
  int changes = 0;
  picture.OnChange = [&] { ++changes; };
  LoadPictureFile(picture, Path("notes.txt"));
  LoadPictureFile(picture, Path("missing-without-extension"));
  EXPECT_EQ(picture.Width(), 3);
  EXPECT_EQ(picture.Pixel(2, 1), 0x12345678u);
  EXPECT_EQ(changes, 0);
}

// Loading replaces size and pixels, but `MasterAlpha` and `DrawMode` survive. `OnChange` fires
// exactly once per load.
TEST_F(PictureFiles, LoadKeepsThePicturesOwnSettingsAndSignalsOnce) {
  SavePictureJpeg(PatternPicture(5, 4), Path("a.jpg"), 90);
  TBitmap32 picture(1, 1);
  picture.MasterAlpha = 99;
  picture.DrawMode = TDrawMode::dmBlend;
  int changes = 0;
  picture.OnChange = [&] { ++changes; };
  LoadPictureFile(picture, Path("a.jpg"));
  EXPECT_EQ(picture.Width(), 5);
  EXPECT_EQ(picture.MasterAlpha, 99u);
  EXPECT_EQ(picture.DrawMode, TDrawMode::dmBlend);
  EXPECT_EQ(changes, 1);
}

// A reader that throws must leave the target's size and pixels as they were.
TEST_F(PictureFiles, FailedLoadLeavesThePictureAsItWas) {
  WriteFileBytes(Path("bad.jpg"), "not a jpeg at all");
  TBitmap32 picture(3, 2, 0x12345678);
  EXPECT_THROW(LoadPictureFile(picture, Path("bad.jpg")), EVelloriaError);
  EXPECT_EQ(picture.Width(), 3);
  EXPECT_EQ(picture.Pixel(0, 0), 0x12345678u);
}

TEST_F(PictureFiles, PixelLimitRefusesBeforeDecoding) {
  TLimitGuard guard;
  SavePictureJpeg(PatternPicture(40, 30), Path("big.jpg"), 90);
  // The limit is compared with the header's size: 40 x 30 against 40 x 29 is refused, with both
  // numbers in the message. A limit of exactly 40 x 30 is accepted, so the bound includes its own
  // value.
  SetPictureLimit({40, 29});
  const std::string message = LoadError(Path("big.jpg"));
  EXPECT_NE(message.find("Picture too large"), std::string::npos) << message;
  EXPECT_NE(message.find("40 x 30"), std::string::npos) << message;
  SetPictureLimit({40, 30});
  TBitmap32 picture;
  LoadPictureFile(picture, Path("big.jpg"));
  EXPECT_EQ(picture.Height(), 30);
}

// A missing .jpg does have a reader, so it is an error whose message names the path.
TEST_F(PictureFiles, MissingFileIsAnErrorNamingIt) { LoadError(Path("missing.jpg")); }

}  // namespace
}  // namespace vel
