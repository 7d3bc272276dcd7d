// Items read from an album folder refer to their picture files: headers read at load, pixels
// decoded on demand; saves copy what they need not change; cover pictures are held reduced
// but draw as the full ones; page numbers stay within a book.
#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTransform>

#include "album/album_stream.h"
#include "album/placement.h"
#include "album/work_folder.h"
#include "formats/picture_formats.h"
#include "gfx/error.h"
#include "testutil_album.h"

using namespace vel;
using namespace vel::test;

namespace {

// Content with detail at every scale, so any resampling or shifting shows.
QImage Noisy(int w, int h, int seed) {
  QImage image(w, h, QImage::Format_RGB32);
  uint32_t s = uint32_t(seed) * 2654435761u + 1;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      row[x] = qRgb(int(s >> 24), (x * 255) / w, (y * 255) / h);
    }
  }
  return image;
}

QString UnzipEntry(const QString& archive, const QString& entry, const QString& into) {
  QDir().mkpath(into);
  RunProgram("unzip", {"-o", "-q", archive, entry, "-d", into});
  return into + "/" + entry;
}

class PictureReference : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString Path(const QString& name) const { return dir.filePath(name); }
  void Layout(const QByteArray& text) { WriteFile(Path("LayOut.txt"), text); }
};

TEST_F(PictureReference, LoadReadsHeadersAndDecodesOnDemand) {
  ASSERT_TRUE(Noisy(640, 480, 1).save(Path("a.jpg"), "JPEG", 92));
  ASSERT_TRUE(Noisy(300, 200, 2).save(Path("b.png")));
  // A picture whose header is whole but whose data ends early: the load takes it (no pixel
  // is decoded), its decode later reports the damage or shows what there is.
  QByteArray cut = ReadFile(Path("a.jpg"));
  WriteFile(Path("cut.jpg"), cut.left(cut.size() / 3));
  Layout("[Album]\nItemPerPage=Four\nItemCount=3\n[Item0]\nFileName=a.jpg\n"
         "[Item1]\nFileName=b.png\n[Item2]\nFileName=cut.jpg\n");
  TAlbumStream album;
  ASSERT_TRUE(album.Load(dir.path()));
  ASSERT_EQ(album.ItemCount, 3);
  const struct {
    int w, h;
    const char* format;
  } want[] = {{640, 480, "JPEG"}, {300, 200, "PNG"}, {640, 480, "JPEG"}};
  for (int i = 0; i < 3; ++i) {
    const TAlbumItem& item = album.GetItem(i);
    EXPECT_FALSE(item.Picture) << i;
    EXPECT_EQ(item.FullWidth(), want[i].w) << i;
    EXPECT_EQ(item.FullHeight(), want[i].h) << i;
    EXPECT_EQ(item.PictureFormat, want[i].format) << i;
    // The automatic placement is computed from the header's size.
    EXPECT_EQ(item.Placement, AutoPlacementString(AutoPlaceRect(i, TPageLayout::Four,
                                                                want[i].w, want[i].h)));
  }
  // Decoded at the size asked: JPEG through DCT scaling (a quarter here), PNG shrunk.
  TBitmap32 p;
  ASSERT_TRUE(album.GetItem(0).LoadPicture(p, 160, 120));
  EXPECT_EQ(p.Width(), 160);
  EXPECT_EQ(p.Height(), 120);
  EXPECT_EQ(p.Pixel(5, 5) >> 24, 255u);
  ASSERT_TRUE(album.GetItem(1).LoadPicture(p, 100, 0));
  EXPECT_EQ(p.Width(), 100);
  EXPECT_EQ(p.Height(), 67);
  ASSERT_TRUE(album.GetItem(0).LoadPicture(p, 0, 0));
  EXPECT_EQ(p.Width(), 640);

  // An in-memory picture shrinks the same way and stays as it is.
  TAlbumStream made;
  const TBitmap32 big(400, 300, 0xFF336699);
  made.AddItem(1, TItemKind::ikImage, &big, "m.jpg", "", "");
  ASSERT_TRUE(made.GetItem(0).LoadPicture(p, 100, 75));
  EXPECT_EQ(p.Width(), 100);
  EXPECT_EQ(made.GetItem(0).Picture->Width(), 400);
  EXPECT_EQ(made.GetItem(0).FullWidth(), 400);
}

TEST_F(PictureReference, SavesCopyUnchangedJpegsAndShrinkWhatTheRulesShrink) {
  ASSERT_TRUE(Noisy(640, 480, 3).save(Path("photo.jpg"), "JPEG", 88));
  ASSERT_TRUE(Noisy(200, 100, 4).save(Path("drawing.png")));
  ASSERT_TRUE(Noisy(600, 600, 5).save(Path("FrontCover.jpg"), "JPEG", 90));
  Layout("[Album]\nItemPerPage=Custom\nItemCount=2\nFrontCoverAlign=Center\n"
         "[Item0]\nPage=1\nPlacement=250^**^300,320,240,TRUE,0,255,,TRUE,FALSE,0,\n"
         "FileName=photo.jpg\n[Item1]\nPage=2\n"
         "Placement=250^**^300,200,100,TRUE,0,255,,TRUE,FALSE,0,\nFileName=drawing.png\n");
  TAlbumStream album;
  ASSERT_TRUE(album.Load(dir.path()));
  ASSERT_TRUE(album.IncludeCovers);
  // Center on a 500 x 600 page: 100 columns (50 each side) can never show.
  EXPECT_EQ(album.FrontCoverPicture.Width(), 500);
  EXPECT_EQ(album.FrontCoverPicture.Height(), 600);

  const struct {
    TResizeMode mode;
    bool copied;      // photo.jpg byte for byte
    QSize photo;      // its saved size
  } cases[] = {{TResizeMode::rmKeep, true, {640, 480}},
               {TResizeMode::rmLimit, false, {320, 240}},
               {TResizeMode::rmPlacement, false, {320, 240}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    album.ResizeMode = c.mode;
    album.MaxWidth = 320;
    album.MaxHeight = 300;
    const QString target = dir.filePath(QString("saved%1.abm").arg(int(c.mode)));
    ASSERT_TRUE(album.Save(target, 0));
    const QString out = dir.filePath(QString("out%1").arg(int(c.mode)));
    const QString photo = UnzipEntry(target, "photo.jpg", out);
    EXPECT_EQ(ReadFile(photo) == ReadFile(Path("photo.jpg")), c.copied);
    EXPECT_EQ(QImage(photo).size(), c.photo);
    // The PNG is saved as a JPEG of its own size (rmLimit leaves it: it fits).
    const QImage drawing(UnzipEntry(target, "drawing.jpg", out), "JPEG");
    EXPECT_EQ(drawing.size(), QSize(200, 100));
    // The cover was not changed: its file goes in as it was, not the reduced picture.
    EXPECT_EQ(ReadFile(UnzipEntry(target, "FrontCover.jpg", out)), ReadFile(Path("FrontCover.jpg")));
  }

  // A cover the caller replaced is saved from the new picture.
  album.FrontCoverPicture = TBitmap32(50, 40, 0xFF00FF00);
  const QString target = dir.filePath("replaced.abm");
  ASSERT_TRUE(album.Save(target, 0));
  EXPECT_EQ(QImage(UnzipEntry(target, "FrontCover.jpg", dir.filePath("rep"))).size(),
            QSize(50, 40));
}

TEST(CoverPictures, HeldReducedButDrawnAsTheFullOnes) {
  QTemporaryDir dir;
  // Lossless files, so the full picture is known exactly; odd and even overhangs.
  const QSize sizes[] = {{1301, 901}, {1200, 1500}, {640, 800}, {300, 200}, {520, 605}};
  for (const QSize size : sizes) {
    const QString path = dir.filePath(QString("c%1x%2.png").arg(size.width()).arg(size.height()));
    ASSERT_TRUE(Noisy(size.width(), size.height(), size.width()).save(path));
    TBitmap32 full;
    LoadPictureFile(full, path);
    full.SetAlpha(255);
    for (const TPictureAlign align : {TPictureAlign::Tile, TPictureAlign::Center,
                                      TPictureAlign::Stretch, TPictureAlign::BestFit}) {
      SCOPED_TRACE(size.width());
      SCOPED_TRACE(int(align));
      TBitmap32 reduced;
      LoadPictureForPlacement(reduced, path, align, kPageWidth, kPageHeight);
      EXPECT_LE(reduced.Width(), std::max(full.Width(), kPageWidth * 2));
      TBitmap32 a(kPageWidth, kPageHeight), b(kPageWidth, kPageHeight);
      PlacePicture(a, full, align, 0xFF808080);
      PlacePicture(b, reduced, align, 0xFF808080);
      if (align == TPictureAlign::Tile || align == TPictureAlign::Center) {
        // Exactly the same pixels.
        EXPECT_LE(reduced.Width(), std::max(kPageWidth + 1, std::min(full.Width(), kPageWidth)));
        bool same = true;
        for (int y = 0; y < kPageHeight && same; ++y)
          for (int x = 0; x < kPageWidth && same; ++x) same = a.Pixel(x, y) == b.Pixel(x, y);
        EXPECT_TRUE(same);
      } else {
        // Resampled from a picture at least as large as drawn: the picture's place and
        // colours stay (the noise makes any shift plain).
        int64_t diff = 0;
        for (int y = 0; y < kPageHeight; ++y)
          for (int x = 0; x < kPageWidth; ++x)
            diff += std::abs(int(a.Pixel(x, y) >> 8 & 0xFF) - int(b.Pixel(x, y) >> 8 & 0xFF));
        EXPECT_LT(double(diff) / (kPageWidth * kPageHeight), 6.0);
      }
    }
  }
}

TEST_F(PictureReference, PageNumbersBeyondABookMakeTheAlbumDamaged) {
  const struct {
    QByteArray pages;  // Page keys of the items, "-" for none
    const char* error; // empty: loads
    int pageCount;
  } cases[] = {
      {"1 2147483647", "item 1 (a text) stands on page 2147483647", 0},
      {"2147483647 -1", "item 0 (a text) stands on page 2147483647", 0},
      {"10001", "item 0 (a text) stands on page 10001", 0},
      {"10000 -1", "its items would need 10001 pages", 0},
      {"10000", "", 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages.toStdString());
    const QList<QByteArray> pages = c.pages.split(' ');
    QByteArray layout = "[Album]\nItemPerPage=Custom\nItemCount=" +
                        QByteArray::number(pages.size()) + "\n";
    for (int i = 0; i < pages.size(); ++i)
      layout += "[Item" + QByteArray::number(i) + "]\nKind=Text\nPage=" + pages[i] +
                "\nPlacement=x\n";
    Layout(layout);
    TAlbumStream album;
    if (*c.error) {
      try {
        album.Load(dir.path());
        ADD_FAILURE() << "loaded";
      } catch (const EVelloriaError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("The album is damaged:")) << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.error)) << e.what();
      }
    } else {
      ASSERT_TRUE(album.Load(dir.path()));
      EXPECT_EQ(album.PageCount, c.pageCount);
    }
  }
  // Items without a page (none, -1, 0 or below) each get a page after the last one.
  Layout("[Album]\nItemPerPage=Custom\nItemCount=4\n[Item0]\nKind=Text\nPage=9997\n"
         "[Item1]\nKind=Text\n[Item2]\nKind=Text\nPage=0\n[Item3]\nKind=Text\nPage=-7\n");
  TAlbumStream album;
  ASSERT_TRUE(album.Load(dir.path()));
  EXPECT_EQ(album.PageCount, 10000);
  EXPECT_EQ(album.GetItem(3).Page, 10000);
}

}  // namespace
