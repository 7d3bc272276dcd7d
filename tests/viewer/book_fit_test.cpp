// The book fitted to the window: stacks and shadows at the book's scale, pages shown from
// pictures rendered at the size shown, hit tests and turns at the scaled places; and the
// viewer rendering those pictures from a real album.
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "album/album_config.h"
#include "album_fixture.h"
#include "viewer_window_fixture.h"
#include "services/mp3_player.h"
#include "services/prompt_service.h"
#include "viewer/book_fixture.h"
#include "viewer/main_viewer.h"
#include "viewer/page_sharpener.h"

namespace vel {
namespace {

using test::TBook;

TEST(BookFit, StacksAndShadowsFollowTheBookOnlyWhenFitted) {
  struct TCase {
    bool fit;
    int depth;  // shadow depth below the book
  };
  // 1600 x 1200: pages of 800 x 960, 1.6 times the page.
  for (const TCase c : {TCase{false, 24}, TCase{true, 38}}) {
    TBook b(1600, 1200);
    b.Book->SetFitToWindow(c.fit);
    b.Build(2);
    b.Book->NextPage();
    const TFlipGeometry& g = b.Book->Geometry();
    ASSERT_EQ(g.pw, 800);
    const TBitmap32& back = b.Book->BackBuffer();
    const int below = g.top + g.ph;
    EXPECT_NE(back.Pixel(g.cx, below + 2), test::kBackground) << c.fit;
    EXPECT_NE(back.Pixel(g.cx, below + c.depth - 4), test::kBackground) << c.fit;
    EXPECT_EQ(back.Pixel(g.cx, below + c.depth + 2), test::kBackground) << c.fit;
    EXPECT_DOUBLE_EQ(b.Book->ShadowScale(), c.fit ? 1.6 : 1.0);
  }
}

TEST(BookFit, SharperPagesAreAskedShownAndTurnedAtTheScaledPlaces) {
  TBook b(1200, 900);  // pages of 600 x 720 from y 90
  std::vector<std::vector<std::pair<int, QSize>>> asked;
  b.Book->SetPageDetailRequest([&](const auto& pages) { asked.push_back(pages); });
  b.Build(2);
  b.Book->AddPicture(2, 250, 300, 200, 150, 0, QStringLiteral("a.jpg"), QString());
  EXPECT_TRUE(asked.empty()) << "nothing is asked while not fitted";
  b.Book->SetFitToWindow(true);
  const QSize size(600, 720);
  ASSERT_EQ(b.Book->WantedPageSize(2), size);
  // At the front cover: the inside pages are placed by the book, the first album page asked.
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), (std::vector<std::pair<int, QSize>>{{2, size}}));
  EXPECT_EQ(b.Book->PageDetail(0).Width(), 600);
  EXPECT_EQ(b.Book->PageDetail(1).Width(), 600);

  // A picture of the wrong size is not taken; one of the size shown is drawn on its page.
  constexpr TColor32 kSharp = 0xFF10E0E0;
  b.Book->SetPageDetail(2, TBitmap32(500, 600, 0xFF000000));
  EXPECT_TRUE(b.Book->PageDetail(2).Empty());
  b.Book->SetPageDetail(2, TBitmap32(600, 720, kSharp));
  b.Book->NextPage();  // turns through the sharper page
  ASSERT_EQ(b.Book->CurrentSpread(), 1);
  const TFlipGeometry& g = b.Book->Geometry();
  EXPECT_EQ(b.Book->BackBuffer().Pixel(g.cx + 300, g.top + 360), kSharp);
  EXPECT_EQ(b.Book->BackBuffer().Pixel(g.cx - 300, g.top + 360), test::kPaper);
  EXPECT_EQ(asked.back(), (std::vector<std::pair<int, QSize>>{{3, size}}));

  // The picture's top-left corner (150, 225) lies at the scaled place.
  const int x = g.cx + 150 * 600 / 500, y = g.top + 225 * 720 / 600;
  EXPECT_EQ(b.Book->HitTest(x, y), TFlipAlbum::htPicture);
  EXPECT_EQ(b.Book->HitTest(x - 2, y - 2), TFlipAlbum::htRightPage);
  QTest::mouseMove(b.Book.get(), QPoint(x + 1, y + 1));
  EXPECT_EQ(b.Book->cursor().shape(), Qt::PointingHandCursor);

  // Dragging the sharper page back turns it back.
  b.Drag(QPoint(g.cx - g.pw + 20, b.MidY()), {QPoint(g.cx, b.MidY())}, QPoint(g.cx + g.pw - 10, b.MidY()));
  EXPECT_EQ(b.Book->CurrentSpread(), 0);

  // A new window size asks again once it has settled; the old pictures show meanwhile.
  asked.clear();
  b.Book->resize(1400, 1050);
  QApplication::processEvents();
  EXPECT_EQ(b.Book->PageDetail(2).Width(), 600);
  ASSERT_TRUE(veltest::WaitFor([&] { return !asked.empty(); }));
  EXPECT_EQ(asked.back(), (std::vector<std::pair<int, QSize>>{{2, QSize(700, 840)}}));

  // Off again: the 500 x 600 pages, nothing held.
  b.Book->SetFitToWindow(false);
  EXPECT_TRUE(b.Book->PageDetail(2).Empty());
  EXPECT_TRUE(asked.back().empty());
}

// On a screen of two device pixels per point the pages are wanted at device pixels, shown
// pixel for pixel, and the pointer finds a picture's corner at its place there. The checks
// run in a child process of this program started with the scale factor set.
TEST(BookFitHiDpi, PagesAreWantedAndShownAtDevicePixels) {
  if (!test::AtScaleTwo()) {
    test::RunAtScaleTwo("BookFitHiDpi.PagesAreWantedAndShownAtDevicePixels");
    return;
  }
  TBook b(600, 450);  // 1200 x 900 device pixels: pages of 600 x 720
  ASSERT_DOUBLE_EQ(b.Book->BufferScale(), 2.0);
  std::vector<std::pair<int, QSize>> asked;
  b.Book->SetPageDetailRequest([&](const auto& pages) { asked = pages; });
  b.Book->SetFitToWindow(true);
  b.Build(2);
  b.Book->AddPicture(2, 250, 300, 200, 150, 0, QStringLiteral("a.jpg"), QString());
  b.Book->NextPage();
  const QSize size(600, 720);
  ASSERT_EQ(b.Book->WantedPageSize(2), size);
  EXPECT_DOUBLE_EQ(b.Book->ShadowScale(), 1.2);
  // A two-colour page: its columns must land on device pixels unchanged.
  TBitmap32 detail(600, 720, 0xFF2020E0);
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 600; x += 2) detail.SetPixel(x, y, 0xFFE0E020);
  b.Book->SetPageDetail(2, detail);
  const TFlipGeometry& g = b.Book->Geometry();
  const QImage shown = b.Book->grab().toImage();
  ASSERT_EQ(shown.size(), QSize(1200, 900));
  int best = 0;  // columns that match, at the best offset of at most a pixel
  for (int offset : {-1, 0, 1}) {
    int same = 0;
    for (int x = 100; x < 140; ++x)
      same += (shown.pixel(g.cx + x + offset, g.top + 300) | 0xFF000000u) == detail.Pixel(x, 300);
    best = std::max(best, same);
  }
  EXPECT_GE(best, 38);
  // The picture's top-left corner (150, 225) is at device (cx + 180, top + 270): window
  // points are half of that.
  QTest::mouseMove(b.Book.get(), QPoint((g.cx + 182) / 2, (g.top + 272) / 2));
  EXPECT_EQ(b.Book->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseMove(b.Book.get(), QPoint((g.cx + 176) / 2, (g.top + 266) / 2));
  EXPECT_NE(b.Book->cursor().shape(), Qt::PointingHandCursor);
}

TEST(BookFit, TheViewerRendersTheAlbumPagesAtTheSizeShown) {
  test::App();
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("prog/Default");
  TFlipAlbum::SetDefaultFramePacing(false);
  TMp3Player::Instance().SetOutputDriver("test");
  TScriptedPrompts prompts;
  TScopedPrompts usePrompts{&prompts};
  const QString file = dir.filePath("a.abm");
  veltest::TAlbumSpec spec;
  spec.Pages = 2;
  veltest::SaveAlbum(file, spec);

  for (const bool fit : {true, false}) {
    TAlbumConfig config("Leafturn.ini", dir.filePath("prog"));
    config.Maximized = false;
    config.FitBookToWindow = fit;
    config.Save();
    TMainViewer w(TViewerStart{}, &config);
    w.resize(1300, 1000);
    w.show();
    ASSERT_TRUE(w.OpenAlbum(file) && w.WaitForBook());
    TFlipAlbum& book = *w.FlipAlbum1;
    book.NextPage();
    QTest::qWait(300);  // the size settles
    w.PageSharpener->Finish();
    const QSize wanted = book.WantedPageSize(2);
    if (!fit) {
      EXPECT_TRUE(wanted.isEmpty());
      EXPECT_TRUE(book.PageDetail(2).Empty());
      EXPECT_FALSE(w.PageSharpener->Busy());
      continue;
    }
    ASSERT_FALSE(wanted.isEmpty());
    const TBitmap32& detail = book.PageDetail(2);
    ASSERT_EQ(QSize(detail.Width(), detail.Height()), wanted);
    // The page's picture (placed at 100..400 x 100..300) at the scaled place, the page
    // background around it; the same colours as the 500 x 600 page.
    const double k = wanted.width() / 500.0;
    const TBitmap32& page = book.PageAt(2);
    for (auto [px, py] : {std::pair{250, 200}, {50, 50}, {450, 550}}) {
      const TColor32 small = page.Pixel(px, py), large = detail.Pixel(int(px * k), int(py * k));
      EXPECT_LE(std::abs(RedOf(small) - RedOf(large)), 8) << px << "," << py;
      EXPECT_LE(std::abs(GreenOf(small) - GreenOf(large)), 8) << px << "," << py;
    }
    // Closing lets the album go.
    w.CloseAlbum();
    EXPECT_FALSE(w.PageSharpener->Busy());
  }
}

}  // namespace
}  // namespace vel
