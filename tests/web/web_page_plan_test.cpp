// How the web album splits a page: which photos the browser places, which layers the
// renderer draws below and above them, and the transparent overlay of those above.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

#include "album/album_stream.h"
#include "common/test_files.h"
#include "testutil_web.h"
#include "formats/jpeg_writer.h"
#include "layers/page_renderer.h"
#include "web/web_page_plan.h"

using namespace vel;
using namespace vel::test;

namespace {

// A JPEG file with an APP1 block that turns it a quarter (EXIF orientation 6).
QByteArray TurnedJpeg(const QByteArray& jpeg) {
  const QByteArray tiff = QByteArray("II*\0\x08\0\0\0", 8) + QByteArray("\x01\0", 2) +
                          QByteArray("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12) +
                          QByteArray(4, '\0');
  const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
  QByteArray app1("\xFF\xE1", 2);
  app1 += char((body.size() + 2) >> 8);
  app1 += char((body.size() + 2) & 0xFF);
  return jpeg.left(2) + app1 + body + jpeg.mid(2);
}

// A JPEG whose header is longer than the first read: two large APP2 blocks before the frame.
QByteArray LongHeaderJpeg(const QByteArray& jpeg) {
  QByteArray blocks;
  for (int i = 0; i < 2; ++i) {
    blocks += QByteArray("\xFF\xE2\xFF\xF0", 4);
    blocks += QByteArray(0xFFF0 - 2, 'x');
  }
  return jpeg.left(2) + blocks + jpeg.mid(2);
}

QString PicturePlacement(int x, int y, int w, int h, int angle = 0, int opacity = 255,
                         bool keyed = false) {
  return QStringLiteral("%1^**^%2,%3,%4,FALSE,%5,%6,,FALSE,%7,0,")
      .arg(x)
      .arg(y)
      .arg(w)
      .arg(h)
      .arg(angle)
      .arg(opacity)
      .arg(keyed ? "TRUE" : "FALSE");
}

QString TextPlacement(int x, int y, int opacity = 255, bool transparent = true) {
  return QStringLiteral("%1^**^%2,200,50,FALSE,0,%3,Caption|,Arial,20,FALSE,FALSE,FALSE,"
                        "4278190080,4294901760,2,0,0,%4,TRUE,")
      .arg(x)
      .arg(y)
      .arg(opacity)
      .arg(transparent ? "TRUE" : "FALSE");
}

class WebPagePlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jpeg_ = dir_.path() + "/p.jpg";
    WriteFileBytes(jpeg_, EncodePictureJpeg(GradientPhoto(160, 120, 1), 90));
    turned_ = dir_.path() + "/turned.jpg";
    WriteFileBytes(turned_, TurnedJpeg(ReadFileBytes(jpeg_)));
    png_ = dir_.path() + "/q.png";
    ASSERT_TRUE(GradientPhoto(160, 120, 2).ToQImage().save(png_, "PNG"));
    album_.Clear();
    album_.PageLayout = TPageLayout::Custom;
  }

  // A picture item on page 1 from one of the files above; the first added lies on top.
  const TAlbumItem* Add(const QString& file, const QString& placement, const char* format = "JPEG",
                        int w = 160, int h = 120) {
    const int i = album_.AddPictureFileItem(1, file, format, w, h, QFileInfo(file).fileName(),
                                            QString(), placement, true);
    album_.PageCount = 1;
    return &album_.GetItem(i);
  }
  const TAlbumItem* AddText(const QString& placement) {
    const int i = album_.AddItem(1, TItemKind::ikText, nullptr, "", "", placement);
    album_.PageCount = 1;
    return &album_.GetItem(i);
  }
  static std::vector<const TAlbumItem*> PlacedItems(const TWebPagePlan& plan) {
    std::vector<const TAlbumItem*> items;
    for (const TWebPlacedPhoto& p : plan.Placed) items.push_back(p.Item);
    return items;
  }

  QTemporaryDir dir_;
  QString jpeg_, turned_, png_;
  TAlbumStream album_;
};

TEST_F(WebPagePlanTest, BrowserShowsOnlyUprightBaselineJpegsAsTheyAre) {
  const QString longHeader = dir_.path() + "/long.jpg", cut = dir_.path() + "/cut.jpg";
  WriteFileBytes(longHeader, LongHeaderJpeg(ReadFileBytes(jpeg_)));
  WriteFileBytes(cut, ReadFileBytes(jpeg_).left(12));
  EXPECT_EQ(BrowserJpegSize(jpeg_), QSize(160, 120));
  EXPECT_EQ(BrowserJpegSize(longHeader), QSize(160, 120));
  EXPECT_TRUE(BrowserJpegSize(turned_).isEmpty());
  EXPECT_TRUE(BrowserJpegSize(png_).isEmpty());
  EXPECT_TRUE(BrowserJpegSize(cut).isEmpty());
  EXPECT_TRUE(BrowserJpegSize(dir_.path() + "/none.jpg").isEmpty());
  EXPECT_TRUE(BrowserShowsJpegAsIs(jpeg_, 160, 120));
  EXPECT_FALSE(BrowserShowsJpegAsIs(jpeg_, 120, 160));  // not the size the album knows
}

// Bottom to top as the cases say; the album's order is the reverse (the first on top).
TEST_F(WebPagePlanTest, LayersGoBelowOrAbovePlacedPhotosOnlyWhereTheStackingStays) {
  {  // A caption over a photo: the photo is placed, the caption drawn above it.
    const TAlbumItem* text = AddText(TextPlacement(250, 150));
    const TAlbumItem* photo = Add(jpeg_, PicturePlacement(250, 150, 200, 150));
    const TWebPagePlan plan = PlanWebPage(album_, 0);
    EXPECT_EQ(PlacedItems(plan), std::vector<const TAlbumItem*>{photo});
    EXPECT_EQ(plan.Over, std::set<const TAlbumItem*>{text});
    EXPECT_TRUE(plan.PlainBase());
    EXPECT_FALSE(plan.OverBounds.IsEmpty());
    EXPECT_LT(plan.OverBounds.left, 250);
    EXPECT_GT(plan.OverBounds.right, 250);
    EXPECT_LT(plan.OverBounds.top, 150);
    EXPECT_GT(plan.OverBounds.bottom, 150);
  }
  album_.ClearItems();
  {  // A text under a photo that covers it stays below it, in the page picture.
    const TAlbumItem* photo = Add(jpeg_, PicturePlacement(250, 150, 200, 150));
    const TAlbumItem* text = AddText(TextPlacement(250, 150));
    const TWebPagePlan plan = PlanWebPage(album_, 0);
    EXPECT_EQ(PlacedItems(plan), std::vector<const TAlbumItem*>{photo});
    EXPECT_EQ(plan.Base, std::set<const TAlbumItem*>{text});
    EXPECT_TRUE(plan.Over.empty());
  }
  album_.ClearItems();
  {  // Photo, caption over it, a second photo over the caption: the second photo cannot be
     // placed, and is drawn with the caption above the first.
    const TAlbumItem* top = Add(jpeg_, PicturePlacement(250, 220, 200, 150));
    const TAlbumItem* text = AddText(TextPlacement(250, 150));
    const TAlbumItem* bottom = Add(jpeg_, PicturePlacement(250, 100, 200, 120));
    const TWebPagePlan plan = PlanWebPage(album_, 0);
    EXPECT_EQ(PlacedItems(plan), std::vector<const TAlbumItem*>{bottom});
    EXPECT_EQ(plan.Over, (std::set<const TAlbumItem*>{text, top}));
    EXPECT_TRUE(plan.Base.empty());
  }
  album_.ClearItems();
  {  // What a browser would show otherwise is drawn by the renderer: a keyed colour, a
     // picture turned by its EXIF orientation, a PNG. A photo nobody sees is in no part.
    const TAlbumItem* keyed = Add(jpeg_, PicturePlacement(100, 100, 160, 120, 0, 255, true));
    const TAlbumItem* turned = Add(turned_, PicturePlacement(300, 100, 120, 160), "JPEG", 120, 160);
    const TAlbumItem* png = Add(png_, PicturePlacement(100, 400, 160, 120), "PNG");
    Add(jpeg_, PicturePlacement(300, 400, 160, 120, 0, 0));
    const TAlbumItem* turnedLayer = Add(jpeg_, PicturePlacement(390, 520, 160, 120, 45, 128));
    const TWebPagePlan plan = PlanWebPage(album_, 0);
    EXPECT_EQ(plan.Base, (std::set<const TAlbumItem*>{keyed, turned, png}));
    ASSERT_EQ(PlacedItems(plan), std::vector<const TAlbumItem*>{turnedLayer});
    EXPECT_EQ(plan.Placed[0].Angle, 45);
    EXPECT_EQ(plan.Placed[0].Opacity, 128);
    EXPECT_EQ(plan.Placed[0].X, 390);
    EXPECT_EQ(plan.Placed[0].Width, 160);
    EXPECT_TRUE(plan.Over.empty());
    // The records are the renderer's: the hit test and the photo view rely on them.
    std::vector<TPictureRecord> records;
    RenderPage(album_, 0, TPageBackground{}, TPageBackground{}, &records);
    ASSERT_EQ(plan.Records.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(plan.Records[i].FileName, records[i].FileName);
      EXPECT_EQ(plan.Records[i].X, records[i].X);
      EXPECT_EQ(plan.Records[i].Angle, records[i].Angle);
      EXPECT_EQ(plan.Records[i].Page, records[i].Page);
    }
  }
  album_.ClearItems();
  {  // A page the renderer cannot read shows its background alone.
    Add(jpeg_, QStringLiteral("100^**^100,abc,50,FALSE,0,255,,FALSE,FALSE,0,"));
    const TWebPagePlan plan = PlanWebPage(album_, 0);
    EXPECT_TRUE(plan.Records.empty());
    EXPECT_TRUE(plan.Placed.empty());
  }
}

TEST_F(WebPagePlanTest, OverlayOverAnyPageGivesWhatTheRendererDraws) {
  // Half transparent layers with their own colours: a caption on a coloured ground, a
  // picture at a third of its opacity, over a placed photo.
  AddText(TextPlacement(250, 140, 160, false));
  Add(png_, PicturePlacement(280, 170, 160, 120, 20, 90), "PNG");
  Add(jpeg_, PicturePlacement(250, 150, 320, 240));
  const TWebPagePlan plan = PlanWebPage(album_, 0);
  ASSERT_EQ(plan.Over.size(), 2u);
  const double scale = 2;
  const std::map<const TAlbumItem*, TBitmap32> none;
  const TBitmap32 overlay = RenderWebOverlay(album_, plan, scale, none);
  ASSERT_FALSE(overlay.Empty());
  for (const TColor32 ground : {0xFF3080C0u, 0xFFF0E0D0u}) {
    const TPageBackground page{nullptr, TPictureAlign::Stretch, ground};
    const TBitmap32 drawn = RenderWebLayers(album_, 0, plan.Over, page, page, scale, none, nullptr);
    int worst = 0;
    for (int y = 0; y < overlay.Height(); ++y)
      for (int x = 0; x < overlay.Width(); ++x) {
        const TColor32 o = overlay.Pixel(x, y);
        const TColor32 d = drawn.Pixel(plan.OverBounds.left * 2 + x, plan.OverBounds.top * 2 + y);
        const double a = (o >> 24) / 255.0;
        for (int shift = 0; shift < 24; shift += 8) {
          const double c = (o >> shift & 0xFF) * a + (ground >> shift & 0xFF) * (1 - a);
          worst = std::max(worst, std::abs(int(std::lround(c)) - int(d >> shift & 0xFF)));
        }
      }
    EXPECT_LE(worst, 3) << std::hex << ground;
  }
  // Outside the overlay the layers draw nothing.
  const TPageBackground page{nullptr, TPictureAlign::Stretch, 0xFF3080C0u};
  const TBitmap32 drawn = RenderWebLayers(album_, 0, plan.Over, page, page, scale, none, nullptr);
  for (int y = 0; y < drawn.Height(); y += 7) {
    for (int x = 0; x < drawn.Width(); x += 7) {
      const bool inside = x >= plan.OverBounds.left * 2 && x < plan.OverBounds.right * 2 &&
                          y >= plan.OverBounds.top * 2 && y < plan.OverBounds.bottom * 2;
      if (!inside) {
        ASSERT_EQ(drawn.Pixel(x, y) & 0xFFFFFF, 0x3080C0u) << x << "," << y;
      }
    }
  }
}

}  // namespace
