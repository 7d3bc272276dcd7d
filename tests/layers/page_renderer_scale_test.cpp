// Pages drawn at print resolution: the pictures' own detail, layers left to the caller, and
// the pipeline drawing the same page as the renderer.
#include <gtest/gtest.h>

#include "layers/layer_collection.h"
#include "layers/page_pipeline.h"
#include "layers/page_renderer.h"
#include "layers/text_layer.h"

using namespace vel;

namespace {

// One-pixel black and white squares: any drawing below the picture's size averages them.
TBitmap32 Checkers(int w, int h) {
  // Parity of x + y picks the colour, so every pixel differs from its four neighbours and no two
  // neighbouring pixels share a colour.
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000);
  return b;
}

// Pixels of the square (x0, y0)-(x1, y1) that are near black or near white.
int Extremes(const TBitmap32& page, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      // Only the low byte is read, which is enough for black and white; the background's low byte,
      // 0x99, falls between the two thresholds and counts as neither.
      const int g = int(page.Pixel(x, y) & 0xFF);
      n += g < 40 || g > 215;
    }
  return n;
}

struct TTwoLayerAlbum {
  TAlbumStream album;
  TTwoLayerAlbum() {
    const TBitmap32 checkers = Checkers(400, 400);
    // The caption comes first and the checkers second. The 400-pixel checkers are drawn 200 page
    // pixels square about (250, 250), so at scale 1 two picture pixels meet each page pixel.
    album.AddItem(1, TItemKind::ikText, nullptr, "", "",
                  "250^**^520,200,50,FALSE,0,255,Caption|,Arial,20,FALSE,FALSE,FALSE,"
                  "4278190335,4294967295,0,0,0,TRUE,TRUE,");
    album.AddItem(1, TItemKind::ikImage, &checkers, "c.jpg", "", "250^**^250,200,200,TRUE,0,255,,TRUE,FALSE,0,");
    album.PageCount = 1;
  }
};

}  // namespace

TEST(RenderPageAtScale, PicturesKeepTheirDetailAndTheBackgroundFillsThePage) {
  TTwoLayerAlbum a;
  const TPageBackground bg{nullptr, TPictureAlign::Stretch, 0xFF336699};
  struct Case {
    double scale;
    QSize size;
    bool sharp;
  } const cases[] = {{1.0, {500, 600}, false}, {2.0, {1000, 1200}, true}, {3.125, {1562, 1875}, true}};
  // At scale 1 the checkers are halved and must blur; from scale 2 each picture pixel gets at
  // least one page pixel. 500 x 600 at 3.125 is 1562.5 x 1875, which comes out 1562 wide.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    TPageRenderOptions o;
    o.Scale = c.scale;
    std::vector<TPictureRecord> records;
    const TBitmap32 page = RenderPage(a.album, 0, bg, bg, &records, {}, nullptr, o);
    ASSERT_EQ(QSize(page.Width(), page.Height()), c.size);
    EXPECT_EQ(page.Pixel(2, 2), 0xFF336699u);
    EXPECT_EQ(page.Pixel(page.Width() - 3, page.Height() - 3), 0xFF336699u);
    // The middle of the picture, 100 page pixels square.
    const int x0 = int(200 * c.scale), x1 = int(300 * c.scale);
    const int y0 = int(200 * c.scale), y1 = int(300 * c.scale);
    const int extremes = Extremes(page, x0, y0, x1, y1);
    const int all = (x1 - x0) * (y1 - y0);
    if (c.sharp)
      EXPECT_GT(extremes, all / 10);
    else
      EXPECT_LT(extremes, all / 20);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].X, 250) << "records stay in page coordinates";
    EXPECT_EQ(records[0].Width, 200);
  }
}

TEST(RenderPageAtScale, HiddenLayersAreLeftOutAndThePipelineDrawsTheSamePage) {
  TTwoLayerAlbum a;
  const TPageBackground bg{nullptr, TPictureAlign::Stretch, clWhite32};
  auto blueIn = [](const TBitmap32& page, double scale) {
    int n = 0;
    // The counted band, page y 500..540 and x 150..350 before scaling, lies inside the caption's
    // 200 x 50 box about (250, 520).
    for (int y = int(500 * scale); y < int(540 * scale); ++y)
      for (int x = int(150 * scale); x < int(350 * scale); ++x) {
        const TColor32 c = page.Pixel(x, y);
        n += (c & 0xFF) > 200 && ((c >> 16) & 0xFF) < 100;
      }
    return n;
  };
  int seen = 0;
  TPageRenderOptions o;
  o.Scale = 1.5;
  // The hook gets the page's layers before painting. Hiding the text layer there must leave no
  // blue in the band, and the plain render below shows the band is blue otherwise.
  o.BeforePaint = [&seen](TLayerCollection& layers) {
    for (int i = 0; i < layers.Count(); ++i)
      if (auto* t = dynamic_cast<TTextLayer*>(layers.Items(i))) {
        ++seen;
        t->SetVisible(false);
      }
  };
  const TBitmap32 without = RenderPage(a.album, 0, bg, bg, nullptr, {}, nullptr, o);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(blueIn(without, 1.5), 0);
  TPageRenderOptions plain;
  plain.Scale = 1.5;
  EXPECT_GT(blueIn(RenderPage(a.album, 0, bg, bg, nullptr, {}, nullptr, plain), 1.5), 20);

  TPageBuilder builder(a.album, bg, bg);
  builder.SetRenderOptions(o);
  builder.Start();
  TRenderedPage built;
  ASSERT_TRUE(builder.TakeNext(built, -1));
  // The builder runs the same hook once for its one page, so the count reaches 2.
  EXPECT_EQ(seen, 2);
  ASSERT_EQ(built.Picture.Width(), without.Width());
  ASSERT_EQ(built.Picture.Height(), without.Height());
  // Bits() is read as Width() x Height() pixels, so this compares the two pages pixel for pixel.
  EXPECT_TRUE(std::equal(built.Picture.Bits(),
                         built.Picture.Bits() + size_t(without.Width()) * without.Height(),
                         without.Bits()));
}
