/*
 * Checks RenderPage and RenderPageAtSize against pages worked out inside the tests themselves.
 * Items are built directly through Item and passed either as a plain pointer list or in a
 * TAlbumStream, whose page colours and pictures supply the backgrounds through LeftPageBackground
 * and RightPageBackground. The parity of the page index chooses the side: index 0 draws the right
 * background, and indices 1 and 7 draw the left one. The checks cover the exact blend of a
 * rotated, semi-transparent picture and of supersampled text, stacking order, picture records,
 * unreadable placements and rendering at a larger size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "gfx/error.h"
#include "gfx/text.h"
#include "layers/page_renderer.h"

using namespace vel;

namespace {

constexpr TColor32 kLeft = 0xFF112233, kRight = 0xFFCCDDEE;

std::unique_ptr<TAlbumItem> Item(int page, TItemKind kind, const QString& placement,
                                 TBitmap32* picture = nullptr, const QString& file = {}) {
  // The picture is copied into a bitmap the item owns. The comment is built from the file name so
  // that each record can be traced back to its item.
  auto item = std::make_unique<TAlbumItem>();
  item->Page = page;
  item->Kind = kind;
  item->Placement = placement;
  item->FileName = file;
  item->Comment = QStringLiteral("comment of ") + file;
  if (picture) item->Picture = std::make_unique<TBitmap32>(*picture);
  return item;
}

TBitmap32 Gradient(int w, int h) {
  // Channels come from the coordinates through uint8_t, so x * y wraps past 255 (39 x 29 = 1131
  // gives 107), which gives the bilinear check uneven neighbours.
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, Color32(uint8_t(x * 6), uint8_t(255 - y * 8), uint8_t(x * y), 0xFF));
  return b;
}

std::vector<const TAlbumItem*> Raw(const std::vector<std::unique_ptr<TAlbumItem>>& items) {
  // The pointers do not own the items, so the vector passed in must outlive the result.
  std::vector<const TAlbumItem*> r;
  for (const auto& i : items) r.push_back(i.get());
  return r;
}

// The blend rule in plain integer arithmetic, one channel.
int BlendChannel(int d, int s, int a) { return d + (s - d) * a / 256; }

}  // namespace

// The expected page is computed here from the rules: a rotated picture layer is its
// content (the picture, outer ring transparent) mapped back from every page pixel through
// the inverse of centre-rotate-move, sampled bilinearly and blended with weight
// alpha x opacity / 256; text is supersampled coverage in the font colour.
TEST(RenderPage, MatchesAPageComputedFromTheRules) {
  const TBitmap32 pic = Gradient(40, 30);
  std::vector<std::unique_ptr<TAlbumItem>> items;
  items.push_back(Item(1, TItemKind::ikText,
                       QStringLiteral("300^**^400,120,40,FALSE,0,255,Hi|,Times New Roman,20,FALSE,FALSE,"
                                      "FALSE,3229614080,4294967040,2,0,0,FALSE,FALSE,")));
  TBitmap32 p1 = pic;
  items.push_back(Item(1, TItemKind::ikImage, QStringLiteral("100^**^120,40,30,FALSE,30,200,,TRUE,FALSE,0,"),
                       &p1, QStringLiteral("a.jpg")));
  // This item is on page 2, page index 1, so it must not reach the page drawn below or its
  // records.
  items.push_back(Item(2, TItemKind::ikImage, QStringLiteral("250^**^300,500,600,FALSE,0,255,,TRUE,FALSE,0,"),
                       &p1, QStringLiteral("other page.jpg")));
  std::vector<TPictureRecord> records;
  const TBitmap32 page = RenderPage(Raw(items), 0, TPageBackground{nullptr, TPictureAlign::Center, kLeft},
                                    TPageBackground{nullptr, TPictureAlign::Center, kRight}, &records);
  ASSERT_EQ(page.Width(), 500);
  ASSERT_EQ(page.Height(), 600);
  ASSERT_EQ(records.size(), 1u);
  // The record's Page here is one above the item's Page, and in the next test it is 3 for page
  // index 1.
  EXPECT_EQ(records[0].Page, 2);
  EXPECT_EQ(records[0].X, 100);
  EXPECT_EQ(records[0].Y, 120);
  EXPECT_EQ(records[0].Width, 40);
  EXPECT_EQ(records[0].Height, 30);
  EXPECT_EQ(records[0].Angle, 30);
  EXPECT_EQ(records[0].FileName, "a.jpg");
  EXPECT_EQ(records[0].Comment, "comment of a.jpg");

  // Picture: 40 x 30 at (100, 120), 30 degrees, opacity 200.
  const double a = 30 * std::numbers::pi / 180;
  auto content = [&](int x, int y) {
    // Reads outside the picture take the nearest edge pixel. The one-pixel outer ring keeps its
    // colour but has alpha 0, so the layer fades out over its edge.
    x = std::clamp(x, 0, 39);
    y = std::clamp(y, 0, 29);
    const TColor32 c = pic.Pixel(x, y);
    return (x == 0 || y == 0 || x == 39 || y == 29) ? (c & 0x00FFFFFF) : c;
  };
  int checked = 0;
  for (int y = 60; y < 180; ++y)
    for (int x = 40; x < 160; ++x) {
      const double dx = x - 100, dy = y - 120;
      // This inverts rotate-about-centre: the page offset from (100, 120) is turned back by 30
      // degrees and moved by half the size, so page (100, 120) lands on picture (20, 15).
      const double u = dx * std::cos(a) - dy * std::sin(a) + 20, v = dx * std::sin(a) + dy * std::cos(a) + 15;
      TColor32 want = kRight;
      if (u >= 0 && u < 40 && v >= 0 && v < 30) {
        const int x0 = int(u), y0 = int(v);
        const double fx = u - x0, fy = v - y0;
        double s[4];
        for (int ch = 0; ch < 4; ++ch) {
          const int sh = ch * 8;
          const auto c = [&](int cx, int cy) { return double((content(cx, cy) >> sh) & 0xFF); };
          s[ch] = (c(x0, y0) * (1 - fx) + c(x0 + 1, y0) * fx) * (1 - fy) +
                  (c(x0, y0 + 1) * (1 - fx) + c(x0 + 1, y0 + 1) * fx) * fy;
        }
        // Alpha is scaled by the opacity 200 out of 256, so an opaque sample gives 255 x 200 / 256
        // = 199.
        const int w = int(s[3]) * 200 / 256;
        want = 0;
        for (int ch = 0; ch < 4; ++ch)
          want |= TColor32(BlendChannel(int((kRight >> (ch * 8)) & 0xFF), int(std::lround(s[ch])), w)) << (ch * 8);
        ++checked;
      }
      const TColor32 got = page.Pixel(x, y);
      for (int ch = 0; ch < 4; ++ch)
        ASSERT_NEAR(int((got >> (ch * 8)) & 0xFF), int((want >> (ch * 8)) & 0xFF), 3)
            << x << "," << y << " channel " << ch;
    }
  // The 40 x 30 picture covers 1200 page pixels at any angle, so more than 1000 checked pixels
  // shows that the rotated area was actually compared.
  EXPECT_GT(checked, 1000);

  // Text: 120 x 40 centred at (300, 400), so content (0, 0) is page (240, 380). Background
  // FFFFFF00, "Hi" at (5, 0), level 2, colour C0800000 (opacity 192).
  TBitmap32 text(120, 40, 0xFFFFFF00);
  TFontSpec spec;
  const QFont big = MakeFont(spec, 4);
  const QFontMetrics fm(big);
  // The width of "Hi " at four times the size is divided by 4 and rounded up with one spare cell,
  // in units of 4. For example, an advance of 101 gives (25 + 1) x 4 = 104.
  const int bigW = ((fm.horizontalAdvance(QStringLiteral("Hi ")) >> 2) + 1) << 2;
  const int bigH = fm.ascent() + fm.descent();
  QImage cov(bigW, bigH, QImage::Format_Grayscale8);
  cov.fill(0);
  {
    QPainter p(&cov);
    p.setFont(big);
    p.setPen(Qt::white);
    p.drawText(QPoint(0, fm.ascent()), QStringLiteral("Hi"));
  }
  for (int gy = 0; gy < bigH / 4; ++gy)
    for (int gx = 0; gx < bigW / 4; ++gx) {
      int sum = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) sum += cov.constScanLine(gy * 4 + j)[gx * 4 + i];
      // The sixteen samples are summed and shifted right by 4, which gives their mean coverage, 0
      // to 255.
      const int c = sum >> 4;
      if (c == 0 || 5 + gx >= 120 || gy >= 40) continue;
      // The coverage becomes the ink's alpha, and the colour's opacity 0xC0 becomes the blend
      // weight.
      text.SetPixel(5 + gx, gy, BlendPixel(text.Pixel(5 + gx, gy), 0x00800000 | (TColor32(c) << 24), 0xC0));
    }
  int inked = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      const bool ring = x == 0 || y == 0 || x == 119 || y == 39;
      // Each text pixel is blended onto the right background at full weight. The outer ring is the
      // exception and shows only the background.
      const TColor32 want = ring ? kRight : BlendPixel(kRight, text.Pixel(x, y), 255);
      ASSERT_EQ(page.Pixel(240 + x, 380 + y), want) << x << "," << y;
      // Ink pulls the red byte below the text background's FF, so this counts the pixels that were
      // drawn.
      inked += !ring && RedOf(text.Pixel(x, y)) < 0xF0;
    }
  EXPECT_GT(inked, 50);
  EXPECT_EQ(page.Pixel(239, 400), kRight);
  EXPECT_EQ(page.Pixel(499, 599), kRight);
}

TEST(RenderPage, FirstItemOnTopBackgroundByParityAndRecordsInAlbumOrder) {
  TAlbumStream album;
  album.LeftPageColor = kLeft;
  album.RightPageColor = kRight;
  album.LeftPageAlign = TPictureAlign::Center;
  TBitmap32 red(10, 10, 0xFFFF0000), blue(10, 10, 0xFF0000FF), tile(2, 2, 0xFF00FF00);
  album.RightPagePicture = tile;
  album.RightPageAlign = TPictureAlign::Tile;
  album.Items.push_back(Item(2, TItemKind::ikImage, QStringLiteral("50^**^50,20,20,FALSE,0,255,,TRUE,FALSE,0,"), &red, QStringLiteral("red")));
  album.Items.push_back(Item(2, TItemKind::ikImage, QStringLiteral("55^**^50,20,20,FALSE,0,255,,TRUE,FALSE,0,"), &blue, QStringLiteral("blue")));
  album.Items.push_back(Item(1, TItemKind::ikImage, QStringLiteral("55^**^50,20,20,FALSE,0,255,,TRUE,FALSE,0,"), &blue, QStringLiteral("p1")));
  std::vector<TPictureRecord> records;
  // Page index 1 is odd, so it takes the left background, and it holds the items of Page 2.
  const TBitmap32 left = RenderPage(album, 1, LeftPageBackground(album), RightPageBackground(album), &records);
  EXPECT_EQ(left.Pixel(0, 0), kLeft);
  // Red, the first item, lies on top of blue.
  EXPECT_EQ(left.Pixel(50, 50), BlendPixel(BlendPixel(kLeft, 0xFF0000FF, 255), 0xFFFF0000, 255));
  // Blue is blended first and red over it. Red covers x 40..59 and blue 45..64, so x 62 shows blue
  // alone.
  EXPECT_EQ(left.Pixel(62, 50), BlendPixel(kLeft, 0xFF0000FF, 255));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].FileName, "red");
  EXPECT_EQ(records[1].FileName, "blue");
  EXPECT_EQ(records[0].Page, 3);
  const TBitmap32 right = RenderPage(album, 0, LeftPageBackground(album), RightPageBackground(album));
  // Page index 0 uses the right side's tiled green picture, which covers its corner.
  EXPECT_EQ(right.Pixel(0, 0), 0xFF00FF00u);
  const TBitmap32 empty = RenderPage(album, 7, LeftPageBackground(album), RightPageBackground(album));
  // A page with no items is just its background; index 7 is odd, which gives the left colour.
  EXPECT_EQ(empty.Pixel(250, 300), kLeft);
}

// An item whose placement cannot be read is left out of its page; the rest is drawn.
TEST(RenderPage, MalformedPlacementIsLeftOut) {
  std::vector<std::unique_ptr<TAlbumItem>> items;
  TBitmap32 pic(4, 4, 0xFFFFFFFF);
  const TPageBackground right{nullptr, TPictureAlign::Stretch, kRight};
  items.push_back(Item(1, TItemKind::ikImage, QStringLiteral("garbage"), &pic));
  items.push_back(Item(1, TItemKind::ikText, QStringLiteral("1^**^1,5,5,")));
  TBitmap32 page;
  // Neither the unreadable picture placement nor the short text placement may throw; both items
  // are skipped.
  ASSERT_NO_THROW(page = RenderPage(Raw(items), 0, {}, right));
  EXPECT_EQ(page.Pixel(0, 0), kRight);
  // A picture item without a picture renders as nothing.
  items.clear();
  items.push_back(Item(1, TItemKind::ikImage, QStringLiteral("50^**^50,20,20,FALSE,0,255,,TRUE,FALSE,0,")));
  page = RenderPage(Raw(items), 0, {}, {nullptr, TPictureAlign::Stretch, kRight});
  EXPECT_EQ(page.Pixel(50, 50), kRight);
}

// A page rendered larger draws its pictures from more of their pixels (not the 500 x 600
// page enlarged), keeps a tiled background's look and puts everything at the scaled place.
TEST(RenderPage, AtALargerSizePicturesAreSharpAndPlacedToScale) {
  TAlbumStream album;
  // 400 x 400 one-pixel checkerboard shown at 200 x 200 centred on (250, 300).
  TBitmap32 checker(400, 400);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x) checker.SetPixel(x, y, (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000);
  // The top-left quarter of each tile is red, so the pattern and scale of a tiled background can
  // be told apart.
  TBitmap32 tile(20, 20, 0xFF00A000);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) tile.SetPixel(x, y, 0xFFA00000);
  album.RightPagePicture = tile;
  album.RightPageAlign = TPictureAlign::Tile;
  album.Items.push_back(Item(1, TItemKind::ikImage,
                             QStringLiteral("250^**^300,200,200,TRUE,0,255,,TRUE,FALSE,0,"),
                             &checker, QStringLiteral("checker")));
  const TPageBackground left = LeftPageBackground(album), right = RightPageBackground(album);
  const TBitmap32 small = RenderPage(album, 0, left, right);
  // This is twice the page size, so the 200-page-pixel picture is drawn 400 wide, one page pixel
  // per picture pixel.
  const TBitmap32 large = RenderPageAtSize(album, 0, QSize(1000, 1200), left, right);
  ASSERT_EQ(large.Width(), 1000);
  ASSERT_EQ(large.Height(), 1200);
  // The picture spans 300..700 x 400..800 and shows its own pixels; the small page can
  // only show their average.
  for (auto [x, y] : {std::pair{350, 450}, {500, 600}, {650, 790}})
    for (int dx : {0, 1}) {
      const int got = RedOf(large.Pixel(x + dx, y)), want = RedOf(checker.Pixel(x + dx - 300, y - 400));
      EXPECT_LE(std::abs(got - want), 8) << x + dx << "," << y;
    }
  // On the small page neighbouring pixels differ by less than 64, which shows the checkers were
  // averaged.
  EXPECT_LT(std::abs(RedOf(small.Pixel(250, 300)) - RedOf(small.Pixel(251, 300))), 64);
  // Outside the picture: the tiles of the small page, twice as large.
  for (auto [x, y] : {std::pair{2, 2}, {15, 5}, {5, 15}, {255, 45}, {120, 580}})
    EXPECT_EQ(large.Pixel(2 * x + 1, 2 * y + 1), small.Pixel(x, y)) << x << "," << y;
  // No size, or the page's own, is the plain page.
  const TBitmap32 same = RenderPageAtSize(album, 0, QSize(), left, right);
  ASSERT_EQ(same.Width(), 500);
  EXPECT_TRUE(std::equal(same.Bits(), same.Bits() + 500 * 600, small.Bits()));
}
