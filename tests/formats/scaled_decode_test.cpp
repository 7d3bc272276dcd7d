// Reduced decodes and header reads: the size rule, the area-average shrink, JPEG's DCT
// scaling at every scale boundary, a JPEG header that claims a huge picture, and decodes on
// several threads at once.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <optional>
#include <utility>
#include <thread>
#include <vector>

#include "gfx/error.h"
#include "formats/jpeg_writer.h"
#include "formats/picture_formats.h"
#include "formats/picture_transforms.h"
#include "testutil_pictures.h"

namespace vel {
namespace {

using test::ColourRmse;
using test::PhotoLikePicture;
using test::ReadFileBytes;
using test::TLimitGuard;
using test::WriteFileBytes;

TEST(ScaledPictureSize, SmallestSizeThatCoversTheNeedWithTheAspectKept) {
  const struct {
    QSize full, need, expected;
  } cases[] = {
      {{6000, 4000}, {250, 300}, {450, 300}},   // the height decides
      {{6000, 4000}, {900, 300}, {900, 600}},   // the width decides
      {{6000, 4000}, {100, 0}, {100, 67}},      // no demand on the height; rounded up
      {{6000, 4000}, {0, 1}, {2, 1}},
      {{6000, 4000}, {0, 0}, {6000, 4000}},     // no demand: full size
      {{6000, 4000}, {-5, -5}, {6000, 4000}},
      {{6000, 4000}, {6000, 10}, {6000, 4000}}, // as wide as the picture: full size
      {{640, 480}, {8000, 9000}, {640, 480}},   // never enlarged
      {{10, 10}, {3, 7}, {7, 7}},
      {{5000, 1}, {10, 0}, {10, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.full.width() << "x" << c.full.height() << " need "
                                    << c.need.width() << "x" << c.need.height());
    EXPECT_EQ(ScaledPictureSize(c.full, c.need), c.expected);
  }
}

TEST(ShrinkPicture, EveryPixelIsTheMeanOfItsBox) {
  TBitmap32 source(5, 2);
  const int values[2][5] = {{10, 20, 30, 100, 200}, {40, 50, 60, 0, 101}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) source.SetPixel(x, y, Color32(uint8_t(values[y][x]), 0, 7, 0xFF));
  const TBitmap32 out = ShrinkPicture(source, 2, 1);
  ASSERT_EQ(out.Width(), 2);
  ASSERT_EQ(out.Height(), 1);
  EXPECT_EQ(out.Pixel(0, 0), Color32(35, 0, 7, 0));   // (10+20+30+40+50+60) / 6
  EXPECT_EQ(out.Pixel(1, 0), Color32(100, 0, 7, 0));  // (100+200+0+101) / 4, rounded
  EXPECT_EQ(test::MaxChannelDifference(ShrinkPicture(source, 5, 2), source), 0);
}

class ScaledDecode : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString Path(const QString& name) const { return dir.filePath(name); }
};

// At every DCT scale n/8 the reduced decode has the size libjpeg gives for n, is chosen
// exactly when the need reaches that size and not one pixel beyond, and looks like the full
// decode shrunk to the same size.
TEST_F(ScaledDecode, JpegAtEveryDctScaleBoundaryMatchesTheShrunkFullDecode) {
  // A size of whole 8 x 8 blocks keeps the two pixel grids aligned; otherwise libjpeg's last
  // column and row stand for a partial block while the shrink spreads its boxes evenly, and
  // the pictures differ by up to half a block at the far edges.
  for (const auto& [size, tolerance] : {std::pair{QSize(640, 480), 4.0}, std::pair{QSize(643, 481), 10.0}}) {
    const QString path = Path(QStringLiteral("p%1.jpg").arg(size.width()));
    SavePictureJpeg(PhotoLikePicture(size.width(), size.height()), path, 92);
    TBitmap32 full;
    LoadPictureFile(full, path);
    for (int n = 1; n <= 8; ++n) {
      SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " at " << n << "/8");
      const QSize dct((size.width() * n + 7) / 8, (size.height() * n + 7) / 8);
      TBitmap32 exact;
      ASSERT_TRUE(LoadPictureFileScaled(exact, path, dct.width(), dct.height()));
      ASSERT_EQ(QSize(exact.Width(), exact.Height()), dct);
      EXPECT_LT(ColourRmse(exact, ShrinkPicture(full, dct.width(), dct.height())), tolerance);
      EXPECT_TRUE(test::AllAlphaZero(exact));
      if (n < 8) {  // one pixel more on either axis needs the next scale
        const QSize next((size.width() * (n + 1) + 7) / 8, (size.height() * (n + 1) + 7) / 8);
        TBitmap32 wider, higher;
        LoadPictureFileScaled(wider, path, dct.width() + 1, 0);
        LoadPictureFileScaled(higher, path, 0, dct.height() + 1);
        EXPECT_EQ(QSize(wider.Width(), wider.Height()), next);
        EXPECT_EQ(QSize(higher.Width(), higher.Height()), next);
      }
    }
    TBitmap32 whole;
    LoadPictureFileScaled(whole, path, 0, 0);
    EXPECT_EQ(test::MaxChannelDifference(whole, full), 0);
  }
}

// A PNG is shrunk row by row as it is decoded, an interlaced one after its full decode; both
// give the full decode shrunk, with alpha laid over white first.
TEST_F(ScaledDecode, PngReducedRowByRowAndInterlaced) {
  TBitmap32 photo = PhotoLikePicture(97, 61);
  for (int x = 0; x < 97; ++x) photo.SetPixel(x, 30, photo.Pixel(x, 30) & 0x40FFFFFFu);  // a faint line
  ASSERT_TRUE(photo.ToQImage().save(Path("plain.png")));
  ASSERT_TRUE(test::RunProgram("gm", {"convert", Path("plain.png"), "-interlace", "Line", Path("inter.png")}));
  for (const char* name : {"plain.png", "inter.png"}) {
    SCOPED_TRACE(name);
    TBitmap32 full, reduced;
    LoadPictureFile(full, Path(name));
    ASSERT_TRUE(LoadPictureFileScaled(reduced, Path(name), 20, 20));
    ASSERT_EQ(QSize(reduced.Width(), reduced.Height()), QSize(32, 20));
    EXPECT_EQ(test::MaxChannelDifference(reduced, ShrinkPicture(full, 32, 20)), 0);
  }
  TBitmap32 plain, inter;
  LoadPictureFile(plain, Path("plain.png"));
  LoadPictureFile(inter, Path("inter.png"));
  EXPECT_EQ(test::MaxChannelDifference(plain, inter), 0);
  EXPECT_EQ(plain.Pixel(50, 30), OverWhite(photo.Pixel(50, 30)));
  EXPECT_NE(plain.Pixel(50, 30), photo.Pixel(50, 30) & 0x00FFFFFFu);
}

// A JPEG whose header claims 16384 x 16384 (a few hundred bytes of file) is read at 1/8 for
// a page-sized need, while the full decode is refused by the limit before anything of its
// size is allocated.
TEST_F(ScaledDecode, HugeJpegHeaderDecodesReducedWithinTheLimit) {
  TLimitGuard guard;
  SetPictureLimit({4096, 4096});
  SavePictureJpeg(PhotoLikePicture(16, 16), Path("small.jpg"), 90);
  QByteArray bytes = ReadFileBytes(Path("small.jpg"));
  const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
  ASSERT_GT(sof, 0);
  for (int i : {5, 7}) {  // height, then width, big-endian
    bytes[sof + i] = char(0x40);
    bytes[sof + i + 1] = char(0x00);
  }
  WriteFileBytes(Path("huge.jpg"), bytes);

  const std::optional<TPictureInfo> info = ReadPictureInfo(Path("huge.jpg"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Width, 16384);
  EXPECT_EQ(info->Height, 16384);
  EXPECT_EQ(info->Format, QStringLiteral("JPEG"));

  TBitmap32 page;
  ASSERT_TRUE(LoadPictureFileScaled(page, Path("huge.jpg"), 250, 300));
  EXPECT_EQ(page.Width(), 2048);
  EXPECT_EQ(page.Height(), 2048);

  TBitmap32 full(2, 2);
  EXPECT_THROW(LoadPictureFile(full, Path("huge.jpg")), EVelloriaError);
  EXPECT_EQ(full.Width(), 2);
  // Even 1/8 above the limit: refused by the header read and the reduced decode alike.
  SetPictureLimit({1024, 1024});
  EXPECT_THROW(ReadPictureInfo(Path("huge.jpg")), EVelloriaError);
  EXPECT_THROW(LoadPictureFileScaled(page, Path("huge.jpg"), 250, 300), EVelloriaError);
  EXPECT_EQ(page.Width(), 2048);

  // A progressive JPEG keeps the coefficients of its whole picture at any scale: a claim
  // above the limit is refused at once (it used to take gigabytes and seconds).
  SetPictureLimit({4096, 4096});
  ASSERT_TRUE(test::RunProgram("gm", {"convert", Path("small.jpg"), "-interlace", "Line", Path("prog.jpg")}));
  QByteArray progressive = ReadFileBytes(Path("prog.jpg"));
  const qsizetype sof2 = progressive.indexOf(QByteArray("\xFF\xC2", 2));
  ASSERT_GT(sof2, 0);
  for (int i : {5, 7}) {
    progressive[sof2 + i] = char(0x40);
    progressive[sof2 + i + 1] = char(0x00);
  }
  WriteFileBytes(Path("hugeprog.jpg"), progressive);
  EXPECT_THROW(ReadPictureInfo(Path("hugeprog.jpg")), EVelloriaError);
  EXPECT_THROW(LoadPictureFileScaled(page, Path("hugeprog.jpg"), 250, 300), EVelloriaError);
  TBitmap32 small;
  ASSERT_TRUE(LoadPictureFileScaled(small, Path("prog.jpg"), 4, 4));  // an honest one reads
  EXPECT_EQ(small.Width(), 4);
}

// Different files decoded on four threads at once, again and again, give exactly what one
// thread gives: the readers share no state (libjpeg and libpng errors jump within each
// call, GraphicsMagick is initialised once).
TEST_F(ScaledDecode, FourThreadsDecodeLikeOne) {
  const TBitmap32 photo = PhotoLikePicture(301, 203);
  std::vector<QString> files;
  SavePictureJpeg(photo, Path("a.jpg"), 90);
  files.push_back(Path("a.jpg"));
  ASSERT_TRUE(photo.ToQImage().save(Path("b.png")));
  files.push_back(Path("b.png"));
  for (const char* target : {"c.tif", "d.gif", "e.tga", "f.pcx", "g.sgi"}) {
    ASSERT_TRUE(test::RunProgram("gm", {"convert", Path("b.png"), Path(QString::fromLatin1(target))})) << target;
    files.push_back(Path(QString::fromLatin1(target)));
  }
  ASSERT_TRUE(test::RunProgram("convert", {Path("b.png"), Path("h.psd")}));  // our own reader
  files.push_back(Path("h.psd"));

  struct TResult {
    TBitmap32 full, reduced;
    TPictureInfo info;
  };
  auto decode = [](const QString& path) {
    TResult r;
    LoadPictureFile(r.full, path);
    LoadPictureFileScaled(r.reduced, path, 90, 0);
    r.info = *ReadPictureInfo(path);
    return r;
  };
  std::vector<TResult> expected;
  for (const QString& f : files) expected.push_back(decode(f));

  constexpr int kThreads = 4, kRounds = 3;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      try {
        for (int round = 0; round < kRounds; ++round)
          for (size_t i = 0; i < files.size(); ++i) {
            const size_t k = (i + size_t(t) * 2 + size_t(round)) % files.size();  // each thread its own order
            const TResult r = decode(files[k]);
            const TResult& e = expected[k];
            if (test::MaxChannelDifference(r.full, e.full) != 0 ||
                test::MaxChannelDifference(r.reduced, e.reduced) != 0 || r.info.Width != e.info.Width ||
                r.info.Height != e.info.Height || r.info.Format != e.info.Format)
              ++mismatches[size_t(t)];
          }
      } catch (const std::exception& e) {
        errors[size_t(t)] = e.what();
      }
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
    EXPECT_EQ(errors[size_t(t)], "") << "thread " << t;
  }
}

// A part of a JPEG decoded alone has the very pixels of the full decode there, reaching left
// to a whole block; what cannot be cut that way is refused.
TEST_F(ScaledDecode, JpegRegionHasThePixelsOfTheFullDecode) {
  const QString path = Path(QStringLiteral("region.jpg"));
  SavePictureJpeg(PhotoLikePicture(1203, 907), path, 90);
  TBitmap32 full;
  LoadPictureFile(full, path);
  for (const QRect asked : {QRect(0, 0, 100, 80), QRect(517, 333, 301, 211),
                            QRect(1100, 850, 400, 400), QRect(9, 900, 1194, 7)}) {
    SCOPED_TRACE(testing::Message() << asked.x() << "," << asked.y());
    TBitmap32 part;
    QRect got;
    ASSERT_TRUE(LoadPictureRegion(part, path, asked, got));
    EXPECT_TRUE(got.contains(asked.intersected(QRect(0, 0, 1203, 907))));
    EXPECT_LE(asked.left() - got.left(), 16);
    ASSERT_EQ(QSize(part.Width(), part.Height()), got.size());
    int worst = 0;
    for (int y = 0; y < got.height(); ++y)
      for (int x = 0; x < got.width(); ++x) {
        const TColor32 a = part.Pixel(x, y), b = full.Pixel(got.left() + x, got.top() + y);
        for (int shift : {0, 8, 16})
          worst = std::max(worst, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
      }
    EXPECT_LE(worst, 1);
  }
  TBitmap32 untouched(3, 3, 0xFF123456), part(untouched);
  QRect got;
  EXPECT_FALSE(LoadPictureRegion(part, path, QRect(5000, 5000, 10, 10), got));
  const QString png = Path(QStringLiteral("region.png"));
  ASSERT_TRUE(PhotoLikePicture(64, 48).ToQImage().save(png));
  EXPECT_FALSE(LoadPictureRegion(part, png, QRect(0, 0, 10, 10), got));
  EXPECT_EQ(part.Pixel(1, 1), untouched.Pixel(1, 1));
}

}  // namespace
}  // namespace vel
