// Pages built from pictures decoded at their drawing size, on a pool of threads: the same
// pages as from full-size pictures, in the order asked for, within the memory budget.
#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "album/album_stream.h"
#include "formats/picture_formats.h"
#include "layers/page_pipeline.h"
#include "layers/page_renderer.h"

using namespace vel;

namespace {

constexpr TColor32 kLeft = 0xFF112233, kRight = 0xFFCCDDEE;

// Smooth content (nothing finer than a few dozen pixels at full size), so a full decode
// drawn small and a reduced decode must agree.
QImage Smooth(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const double u = double(x) / w, v = double(y) / h;
      row[x] = qRgb(int(127 + 120 * std::sin(u * 6.28)), int(255 * v),
                    int(127 + 120 * std::cos((u + v) * 6.28)));
    }
  }
  return image;
}

struct TPictureSpec {
  QString name;
  int w, h;
  int page;
  QString placement;  // default: a 200 x 150 layer in the page's middle
};

// An album folder of the given pictures, one item each, Custom layout.
QString MakeAlbum(const QTemporaryDir& dir, const std::vector<TPictureSpec>& pictures) {
  QByteArray layout = "[Album]\nItemPerPage=Custom\nItemCount=" +
                      QByteArray::number(qsizetype(pictures.size())) + "\n";
  for (size_t i = 0; i < pictures.size(); ++i) {
    const TPictureSpec& p = pictures[i];
    EXPECT_TRUE(Smooth(p.w, p.h).save(dir.filePath(p.name), nullptr, 95));
    const QString placement =
        p.placement.isEmpty() ? QStringLiteral("250^**^300,200,150,TRUE,0,255,,FALSE,FALSE,0,")
                              : p.placement;
    layout += "[Item" + QByteArray::number(qsizetype(i)) + "]\nPage=" +
              QByteArray::number(p.page) + "\nPlacement=" + placement.toUtf8() +
              "\nFileName=" + p.name.toUtf8() + "\n";
  }
  QFile f(dir.filePath("LayOut.txt"));
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(layout);
  return dir.path();
}

double Rmse(const TBitmap32& a, const TBitmap32& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 1e9;
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const TColor32 p = a.Pixel(x, y), q = b.Pixel(x, y);
      for (int s : {0, 8, 16}) {
        const double d = double(p >> s & 0xFF) - double(q >> s & 0xFF);
        sum += d * d;
      }
    }
  return std::sqrt(sum / (3.0 * a.Width() * a.Height()));
}

const TPageBackground kLeftBg{nullptr, TPictureAlign::Stretch, kLeft};
const TPageBackground kRightBg{nullptr, TPictureAlign::Stretch, kRight};

TEST(PagePipeline, ReducedDecodesDrawLikeFullOnesAtEveryScale) {
  // A 200 x 150 layer: these widths make libjpeg-turbo pick each scale n/8 exactly at its
  // boundary (and one pixel past the 1/8 boundary).
  QTemporaryDir dir;
  std::vector<TPictureSpec> specs;
  const int widths[] = {1600, 1601, 800, 534, 400, 320, 267, 229, 200};
  for (int i = 0; i < int(std::size(widths)); ++i)
    specs.push_back({QString("p%1.jpg").arg(i), widths[i], widths[i] * 3 / 4, i + 1, {}});
  TAlbumStream album;
  ASSERT_TRUE(album.Load(MakeAlbum(dir, specs)));
  ASSERT_EQ(album.PageCount, int(specs.size()));

  // The same album with every picture decoded at full size and held in memory.
  TAlbumStream full;
  for (const auto& item : album.Items) {
    ASSERT_FALSE(item->Picture);  // the loaded items only refer to their files
    EXPECT_EQ(item->FullWidth(), specs[size_t(item->Page - 1)].w);
    TBitmap32 picture;
    LoadPictureFile(picture, item->PictureFile);
    picture.SetAlpha(255);  // as the album reader always made its pictures
    full.AddItem(item->Page, item->Kind, &picture, item->FileName, {}, item->Placement);
  }
  full.PageCount = album.PageCount;

  for (int page = 0; page < album.PageCount; ++page) {
    const TBitmap32 reduced = RenderPage(album, page, kLeftBg, kRightBg);
    const TBitmap32 reference = RenderPage(full, page, kLeftBg, kRightBg);
    EXPECT_LT(Rmse(reduced, reference), 3.0) << "width " << widths[page];
    // Something was drawn: the layer's middle is no background.
    EXPECT_NE(reduced.Pixel(250, 300), page % 2 == 0 ? kRight : kLeft);
  }
}

TEST(PagePipeline, PagesComeInTheOrderAskedWhateverTheirDecodeCost) {
  QTemporaryDir dir;
  // Page 1 holds a large PNG (a slow full decode), the others small JPEGs.
  std::vector<TPictureSpec> specs = {{"slow.png", 2400, 1800, 1, {}},
                                     {"slow2.png", 2000, 1500, 1, {}}};
  for (int i = 0; i < 6; ++i) specs.push_back({QString("q%1.jpg").arg(i), 64 + i, 48, 2 + i, {}});
  TAlbumStream album;
  ASSERT_TRUE(album.Load(MakeAlbum(dir, specs)));
  ASSERT_EQ(album.PageCount, 7);

  const std::vector<std::vector<int>> orders = {{}, {3, 2, 0, 6, 1, 5, 4}, {0, 1}};
  for (const auto& order : orders) {
    TPageBuilder builder(album, kLeftBg, kRightBg);
    builder.SetThreadCount(4);
    builder.Start(order);
    std::vector<int> want = order;
    if (want.empty())
      for (int i = 0; i < album.PageCount; ++i) want.push_back(i);
    EXPECT_EQ(builder.Total(), int(want.size()));
    std::vector<int> got;
    TRenderedPage page;
    while (!builder.Done()) {
      if (!builder.TakeNext(page, 50)) continue;
      got.push_back(page.PageIndex);
      EXPECT_TRUE(page.Error.isEmpty()) << page.Error.toStdString();
      // The same page as the renderer draws it alone.
      std::vector<TPictureRecord> records;
      const TBitmap32 alone = RenderPage(album, page.PageIndex, kLeftBg, kRightBg, &records);
      EXPECT_EQ(Rmse(page.Picture, alone), 0.0) << page.PageIndex;
      ASSERT_EQ(page.Records.size(), records.size());
      for (size_t r = 0; r < records.size(); ++r)
        EXPECT_EQ(page.Records[r].FileName, records[r].FileName);
    }
    EXPECT_EQ(got, want);
    EXPECT_FALSE(builder.TakeNext(page, 0));
    EXPECT_TRUE(builder.Warnings().isEmpty()) << builder.Warnings().join('\n').toStdString();
  }
}

TEST(PagePipeline, PicturesBeyondTheBudgetAreReducedOrMissingWithAMessage) {
  QTemporaryDir dir;
  // A 3000 x 2250 layer: 27 MB at its drawing size, over a 16 MB budget. The JPEG can be
  // read at a smaller DCT scale; the PNG can only be read at full size.
  const QString big = QStringLiteral("250^**^300,3000,2250,TRUE,0,255,,FALSE,FALSE,0,");
  const std::vector<TPictureSpec> specs = {{"huge.jpg", 3200, 2400, 1, big},
                                           {"huge.png", 2600, 1950, 2, big},
                                           {"fine.jpg", 300, 200, 3, {}}};
  TAlbumStream album;
  ASSERT_TRUE(album.Load(MakeAlbum(dir, specs)));
  TPageBuilder builder(album, kLeftBg, kRightBg);
  builder.SetMemoryBudget(int64_t(16) << 20);
  builder.Start();
  std::vector<TRenderedPage> pages(3);
  for (TRenderedPage& p : pages) ASSERT_TRUE(builder.TakeNext(p, -1));
  EXPECT_TRUE(builder.Done());

  ASSERT_EQ(pages[0].Warnings.size(), 1);
  EXPECT_TRUE(pages[0].Warnings[0].contains("\"huge.jpg\" is shown at a reduced size"));
  EXPECT_NE(pages[0].Picture.Pixel(250, 300), kRight);  // drawn all the same
  ASSERT_EQ(pages[1].Warnings.size(), 1);
  EXPECT_TRUE(pages[1].Warnings[0].contains("\"huge.png\" is not shown"));
  EXPECT_TRUE(pages[2].Warnings.isEmpty());
  EXPECT_EQ(builder.Warnings().size(), 2);
}

TEST(PagePipeline, AnItemThatCannotBePlacedIsLeftOutWithAWarning) {
  QTemporaryDir dir;
  TAlbumStream album;
  ASSERT_TRUE(album.Load(MakeAlbum(dir, {{"a.jpg", 40, 30, 1, "broken"},
                                         {"b.jpg", 40, 30, 2, {}}})));
  TPageBuilder builder(album, kLeftBg, kRightBg);
  builder.Start();
  TRenderedPage page;
  ASSERT_TRUE(builder.TakeNext(page, -1));
  EXPECT_TRUE(page.Error.isEmpty());
  ASSERT_EQ(page.Warnings.size(), 1);
  EXPECT_TRUE(page.Warnings.front().startsWith("Left out item 0 (\"a.jpg\")"))
      << page.Warnings.front().toStdString();
  EXPECT_TRUE(page.Records.empty());
  EXPECT_EQ(page.Picture.Pixel(10, 10), kRight);
  ASSERT_TRUE(builder.TakeNext(page, -1));
  EXPECT_TRUE(page.Error.isEmpty());
  EXPECT_EQ(page.PageIndex, 1);
}

}  // namespace

// Pages built at a larger size decode their pictures for that size: the same page as the
// renderer makes at that size from the full pictures, in the order asked.
TEST(PagePipeline, PagesAtALargerSizeMatchTheRendererAtThatSize) {
  QTemporaryDir dir;
  TAlbumStream album;
  ASSERT_TRUE(album.Load(MakeAlbum(dir, {{"a.jpg", 1600, 1200, 1, {}}, {"b.jpg", 900, 600, 2, {}}})));
  TAlbumStream full;
  for (const auto& item : album.Items) {
    TBitmap32 picture;
    LoadPictureFile(picture, item->PictureFile);
    picture.SetAlpha(255);
    full.AddItem(item->Page, item->Kind, &picture, item->FileName, {}, item->Placement);
  }
  full.PageCount = album.PageCount;

  // Page backgrounds of their own on each side, a tiled one and a stretched one: the
  // builder places each once for all pages of its side.
  TBitmap32 tile(7, 5), sheet(50, 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 50; ++x) {
      if (x < 7 && y < 5) tile.SetPixel(x, y, Color32(uint8_t(x * 30), uint8_t(y * 50), 90));
      sheet.SetPixel(x, y, Color32(uint8_t(x * 5), 40, uint8_t(y * 4)));
    }
  const TPageBackground left{&tile, TPictureAlign::Tile, kLeft};
  const TPageBackground right{&sheet, TPictureAlign::Stretch, kRight};

  const QSize size(1100, 1320);
  TPageBuilder builder(album, left, right);
  builder.SetPageSize(size);
  builder.Start({1, 0});
  for (const int expected : {1, 0}) {
    TRenderedPage page;
    ASSERT_TRUE(builder.TakeNext(page, -1));
    EXPECT_EQ(page.PageIndex, expected);
    ASSERT_EQ(page.Picture.Width(), size.width());
    ASSERT_EQ(page.Picture.Height(), size.height());
    const TBitmap32 reference = RenderPageAtSize(full, expected, size, left, right);
    EXPECT_LT(Rmse(page.Picture, reference), 3.0) << "page " << expected;
    // The corner shows the side's own background.
    EXPECT_EQ(page.Picture.Pixel(3, 3), reference.Pixel(3, 3)) << "page " << expected;
  }
  EXPECT_TRUE(builder.Done());
}
