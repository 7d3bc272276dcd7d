// The book's photo view on real JPEG files in a real album folder.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/test_files.h"
#include "album/placement.h"
#include "gfx/error.h"
#include "formats/jpeg_writer.h"
#include "formats/picture_formats.h"
#include "viewer/book_fixture.h"
#include "viewer/photo_loader.h"

namespace vel {
namespace {

using test::TBook;

constexpr TColor32 kPhotoA = 0xFFD02020;  // 400 x 300
constexpr TColor32 kPhotoB = 0xFF2040D0;  // 1200 x 200, a panorama

bool Near(TColor32 a, TColor32 b, int tolerance = 6) {
  return std::abs(RedOf(a) - RedOf(b)) <= tolerance &&
         std::abs(GreenOf(a) - GreenOf(b)) <= tolerance &&
         std::abs(BlueOf(a) - BlueOf(b)) <= tolerance;
}

TColor32 Darkened(TColor32 c) {
  auto ch = [](int v) { return uint8_t(std::max(0, 5 * (v / 6) - 10)); };
  return Color32(ch(RedOf(c)), ch(GreenOf(c)), ch(BlueOf(c)));
}

// A book at 800 x 600 (page top 60) over an album folder with two pictures on the first
// spread: a.jpg on album page 0 (right), b.jpg on album page 1 (left of spread 2).
struct TPhotoBook : TBook {
  QTemporaryDir Dir;
  TPhotoBook() : TBook(800, 600) {
    SavePictureJpeg(TBitmap32(400, 300, kPhotoA), Dir.filePath(QStringLiteral("a.jpg")), 95);
    SavePictureJpeg(TBitmap32(1200, 200, kPhotoB), Dir.filePath(QStringLiteral("b.jpg")), 95);
    Build(2);
    Book->SetAlbumFolder(Dir.path());
    Book->AddPicture(2, 250, 300, 400, 300, 0, QStringLiteral("a.jpg"), QStringLiteral("Red"));
    Book->AddPicture(3, 250, 300, 400, 100, 0, QStringLiteral("b.jpg"), QString());
  }
  QString A() const { return Dir.filePath(QStringLiteral("a.jpg")); }
  QString B() const { return Dir.filePath(QStringLiteral("b.jpg")); }
};

TEST(PhotoView, ToggleShowsTheFirstPictureFittedCentredAndShadowed) {
  TPhotoBook b;
  QSignalSpy changes(b.Book.get(), &TFlipAlbum::OnChange);
  b.Book->ToggleView();
  b.Book->WaitForPhoto();
  ASSERT_TRUE(b.Book->IsPhotoView());
  EXPECT_EQ(b.Book->CurrentPhotoIndex(), 0);
  EXPECT_EQ(b.Book->CurrentPictureFile(), b.A());
  EXPECT_EQ(b.Book->Hint(), QStringLiteral("Red (a.jpg)"));
  EXPECT_EQ(changes.count(), 0);

  // Box 760 x 500 (page top 60): 400 x 300 is enlarged to 667 x 500 at (66, 50).
  const TBitmap32& p = b.Book->PhotoBuffer();
  const TColor32 bg = test::kBackground;
  EXPECT_TRUE(Near(p.Pixel(400, 300), kPhotoA));
  EXPECT_TRUE(Near(p.Pixel(67, 51), kPhotoA));
  EXPECT_TRUE(Near(p.Pixel(731, 548), kPhotoA));
  EXPECT_EQ(p.Pixel(65, 300), bg);
  EXPECT_EQ(p.Pixel(400, 49), bg);
  // Shadow of depth 10: right band columns 733..743 from row 60, lower band rows 550..560
  // from column 76.
  EXPECT_EQ(p.Pixel(733, 300), Darkened(bg));
  EXPECT_EQ(p.Pixel(743, 300), Darkened(bg));
  EXPECT_EQ(p.Pixel(744, 300), bg);
  EXPECT_EQ(p.Pixel(735, 59), bg);
  EXPECT_EQ(p.Pixel(735, 60), Darkened(bg));
  EXPECT_EQ(p.Pixel(400, 560), Darkened(bg));
  EXPECT_EQ(p.Pixel(400, 561), bg);
  EXPECT_EQ(p.Pixel(75, 555), bg);
  EXPECT_EQ(p.Pixel(76, 555), Darkened(bg));
  EXPECT_TRUE(std::equal(p.Bits(), p.Bits() + 800 * 600, b.Book->ScreenBuffer().Bits()));

  b.Book->ToggleView();
  EXPECT_FALSE(b.Book->IsPhotoView());
  EXPECT_TRUE(std::equal(b.Book->BackBuffer().Bits(), b.Book->BackBuffer().Bits() + 800 * 600,
                         b.Book->ScreenBuffer().Bits()));
  b.Book->ToggleView();  // back to the picture last shown
  EXPECT_EQ(b.Book->CurrentPhotoIndex(), 0);
  EXPECT_EQ(changes.count(), 0);
}

TEST(PhotoView, StepsThroughPicturesAndStopsAtTheEnds) {
  TPhotoBook b;
  QSignalSpy changes(b.Book.get(), &TFlipAlbum::OnChange);
  b.Book->ShowPhoto(-1);  // limited to the first
  EXPECT_EQ(b.Book->CurrentPhotoIndex(), 0);
  EXPECT_FALSE(b.Book->CanPrevious());
  EXPECT_TRUE(b.Book->CanNext());
  b.Book->NextPage();
  b.Book->WaitForPhoto();
  EXPECT_EQ(b.Book->CurrentPhotoIndex(), 1);
  EXPECT_EQ(b.Book->Hint(), QStringLiteral("b.jpg"));
  // The panorama is fitted by its width: 760 x 127 at (20, 236).
  const TBitmap32& p = b.Book->PhotoBuffer();
  EXPECT_TRUE(Near(p.Pixel(21, 300), kPhotoB));
  EXPECT_TRUE(Near(p.Pixel(400, 237), kPhotoB));
  EXPECT_EQ(p.Pixel(19, 300), test::kBackground);
  EXPECT_EQ(p.Pixel(400, 234), test::kBackground);
  b.Book->NextPage();  // the last picture stays, the change is still reported
  EXPECT_EQ(b.Book->CurrentPhotoIndex(), 1);
  EXPECT_FALSE(b.Book->CanNext());
  EXPECT_TRUE(b.Book->CanPrevious());
  EXPECT_EQ(changes.count(), 2);
  QTest::keyClick(b.Book.get(), Qt::Key_Left);
  EXPECT_EQ(b.Book->CurrentPhotoIndex(), 0);
  QTest::keyClick(b.Book.get(), Qt::Key_Escape);
  EXPECT_FALSE(b.Book->IsPhotoView());
  EXPECT_EQ(changes.count(), 4);
  // Back in the album view the book lies open at the picture shown last (page 2).
  EXPECT_EQ(b.Book->CurrentSpread(), 1);
}

TEST(PhotoView, MissingPictureShowsTheTwoLineMessage) {
  TPhotoBook b;
  ASSERT_TRUE(QFile::remove(b.B()));
  b.Book->ShowPhoto(1);
  b.Book->WaitForPhoto();
  ASSERT_TRUE(b.Book->IsPhotoView());
  EXPECT_EQ(b.Book->CurrentPictureFile(), b.B());
  const TBitmap32& p = b.Book->PhotoBuffer();
  const TBitmap32& bg = b.Book->RenderedBackground();
  int redAbove = 0, redBelow = 0, changedElsewhere = 0;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      const TColor32 c = p.Pixel(x, y);
      const bool red = RedOf(c) > 200 && GreenOf(c) < 60 && BlueOf(c) < 60;
      if (red && y < 300) ++redAbove;
      if (red && y >= 300) ++redBelow;
      if (c != bg.Pixel(x, y) && (y < 300 - 45 || y > 300 + 45)) ++changedElsewhere;
    }
  EXPECT_GT(redAbove, 100);  // "Unable to load picture from"
  EXPECT_GT(redBelow, 100);  // the path
  EXPECT_EQ(changedElsewhere, 0);
  // Stepping on still works.
  b.Book->PreviousPage();
  b.Book->WaitForPhoto();
  EXPECT_TRUE(Near(b.Book->PhotoBuffer().Pixel(400, 300), kPhotoA));
}

TEST(PhotoView, ClicksEnterAndLeaveAndRightClickShowsTheMenu) {
  TPhotoBook b;
  QMenu menu;
  menu.addAction(QStringLiteral("&Copy"));
  b.Book->SetPopUpMenu(&menu);
  QSignalSpy changes(b.Book.get(), &TFlipAlbum::OnChange);
  b.Book->NextPage();
  ASSERT_EQ(changes.count(), 1);

  const QPoint onA = b.PagePoint(true, 250, 300);
  b.Click(onA, Qt::RightButton);
  EXPECT_TRUE(menu.isVisible());
  EXPECT_FALSE(b.Book->IsPhotoView());
  EXPECT_EQ(b.Book->CurrentPictureFile(), b.A());  // the picture under the pointer
  menu.hide();
  EXPECT_EQ(changes.count(), 2);

  b.Click(onA);  // the press opens the photo; its release lands in the photo view
  EXPECT_TRUE(b.Book->IsPhotoView());
  EXPECT_EQ(b.Book->CurrentPhotoIndex(), 0);
  EXPECT_EQ(changes.count(), 2);
  // Anywhere: back to the album, once no second click has made it a double click.
  b.Click(QPoint(5, 5));
  EXPECT_TRUE(b.Book->IsPhotoView());
  for (int i = 0; i < 200 && b.Book->IsPhotoView(); ++i) QTest::qWait(10);
  EXPECT_FALSE(b.Book->IsPhotoView());
  EXPECT_EQ(b.Book->CurrentSpread(), 1);
  EXPECT_EQ(changes.count(), 3);
}

TEST(PhotoView, ResizeRendersThePhotoAgain) {
  TPhotoBook b;
  b.Book->ShowPhoto(0);
  b.Book->resize(1000, 700);
  QApplication::processEvents();
  b.Book->WaitForPhoto();
  const TBitmap32& p = b.Book->PhotoBuffer();
  ASSERT_EQ(p.Width(), 1000);
  ASSERT_EQ(p.Height(), 700);
  // Page top 70: box 960 x 590, 4:3 gives 787 x 590 at (106, 55).
  EXPECT_TRUE(Near(p.Pixel(107, 56), kPhotoA));
  EXPECT_EQ(p.Pixel(105, 300), test::kBackground);
  EXPECT_TRUE(std::equal(p.Bits(), p.Bits() + 1000 * 700, b.Book->ScreenBuffer().Bits()));
}

TEST(PhotoView, CopyAndSaveActOnTheCurrentPicture) {
  TPhotoBook b;
  std::vector<std::pair<QString, QString>> saved;
  b.Book->SetJpgSaver([&saved](const QString& s, const QString& t) { saved.emplace_back(s, t); });
  b.Book->SetBmpSaver([&saved](const QString& s, const QString& t) { saved.emplace_back(s, t); });
  // Album view with nothing under the pointer: nothing to copy or save.
  b.Book->SavePictureAsJPG(QStringLiteral("/tmp/none.jpg"));
  QGuiApplication::clipboard()->clear();
  b.Book->CopyPicture();
  EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
  EXPECT_TRUE(saved.empty());

  b.Book->ShowPhoto(0);
  b.Book->CopyPicture();
  const QImage copied = QGuiApplication::clipboard()->image();
  ASSERT_EQ(copied.size(), QSize(400, 300));
  EXPECT_TRUE(Near(copied.pixel(200, 150), kPhotoA));
  EXPECT_EQ(qAlpha(copied.pixel(200, 150)), 255);
  b.Book->SavePictureAsJPG(QStringLiteral("/out/x.jpg"));
  b.Book->SavePictureAsBMP(QStringLiteral("/out/x.bmp"));
  b.Book->SavePictureAsGIF(QStringLiteral("/out/x.gif"));  // no saver set: nothing
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0], std::make_pair(b.A(), QStringLiteral("/out/x.jpg")));
  EXPECT_EQ(saved[1].second, QStringLiteral("/out/x.bmp"));

  ASSERT_TRUE(QFile::remove(b.A()));
  EXPECT_THROW(b.Book->CopyPicture(), EVelloriaError);
}

TEST(PhotoView, CommentsOffLeavesNoHint) {
  TPhotoBook b;
  b.Book->SetShowComments(false);
  b.Book->ShowPhoto(0);
  EXPECT_TRUE(b.Book->Hint().isEmpty());
  EXPECT_TRUE(b.Book->toolTip().isEmpty());
}

TEST(PhotoView, ClearLeavesThePhotoView) {
  TPhotoBook b;
  b.Book->ShowPhoto(1);
  b.Book->Clear();
  EXPECT_FALSE(b.Book->IsPhotoView());
  EXPECT_EQ(b.Book->CurrentPhotoIndex(), -1);
  EXPECT_TRUE(b.Book->CurrentPictureFile().isEmpty());
  EXPECT_FALSE(b.Book->HasPictures());
}

// A smooth photo-like picture: gradients and a soft pattern, so a reduced decode and a full
// decode shrunk to the same rectangle agree closely.
TBitmap32 SmoothPhoto(int w, int h) {
  TBitmap32 p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double s = std::sin(x * 12.0 / w) * std::cos(y * 9.0 / h);
      p.ScanLine(y)[x] = Color32(uint8_t(x * 255 / w), uint8_t(y * 255 / h),
                                 uint8_t(128 + 100 * s));
    }
  return p;
}

double Rmse(const TBitmap32& a, const TBitmap32& b, const TRect& r) {
  double sum = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const TColor32 p = a.Pixel(x, y), q = b.Pixel(x, y);
      for (int d : {RedOf(p) - RedOf(q), GreenOf(p) - GreenOf(q), BlueOf(p) - BlueOf(q)})
        sum += d * d;
    }
  return std::sqrt(sum / (3.0 * r.Width() * r.Height()));
}

TEST(PhotoView, DecodesForTheWindowOnAWorkerAndMatchesAFullDecode) {
  TPhotoBook b;
  const QString big = b.Dir.filePath(QStringLiteral("big.jpg"));
  SavePictureJpeg(SmoothPhoto(2400, 1800), big, 95);
  b.Book->AddPicture(2, 100, 100, 80, 60, 0, QStringLiteral("big.jpg"), QString());

  b.Book->ShowPhoto(2);
  // Not decoded yet: the busy cursor is up until the worker's result is shown.
  EXPECT_TRUE(b.Book->PhotoPending());
  EXPECT_EQ(b.Book->cursor().shape(), Qt::BusyCursor);
  b.Book->WaitForPhoto();
  EXPECT_FALSE(b.Book->PhotoPending());
  EXPECT_NE(b.Book->cursor().shape(), Qt::BusyCursor);

  // Box 760 x 500: fitted 667 x 500; the JPEG decodes at 3/8 (900 x 675), not 2400 x 1800.
  const QSize box = b.Book->PhotoBoxSize();
  ASSERT_EQ(box, QSize(760, 500));
  const TPhotoLoader::TResult* decoded = b.Book->PhotoLoader().Find(big, box);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->Picture.Width(), 900);
  EXPECT_EQ(decoded->Picture.Height(), 675);
  EXPECT_EQ(decoded->FullWidth, 2400);
  EXPECT_EQ(decoded->FullHeight, 1800);

  // The same picture decoded in full and stretched into the same rectangle.
  TBitmap32 full;
  LoadPictureFile(full, big);
  full.SetAlpha(0xFF);
  full.StretchFilter = TStretchFilter::sfLinear;
  TBitmap32 expected(800, 600, test::kBackground);
  const TRect fitted = CenterRect(FitRect(full.BoundsRect(), Rect(0, 0, 760, 500)),
                                  Rect(0, 0, 800, 600));
  ASSERT_EQ(fitted, Rect(66, 50, 733, 550));
  full.DrawTo(expected, fitted);
  EXPECT_LT(Rmse(b.Book->PhotoBuffer(), expected, fitted), 3.0);
}

TEST(PhotoView, TheNextPictureIsDecodedAheadAndShownAtOnce) {
  TPhotoBook b;
  b.Book->ShowPhoto(0);
  b.Book->WaitForPhoto();
  // Showing a.jpg asked for b.jpg at the same box.
  ASSERT_TRUE(b.Book->PhotoLoader().Wait(b.B(), b.Book->PhotoBoxSize()));
  b.Book->NextPage();
  EXPECT_FALSE(b.Book->PhotoPending());
  EXPECT_TRUE(Near(b.Book->PhotoBuffer().Pixel(400, 300), kPhotoB));
  EXPECT_TRUE(Near(b.Book->ScreenBuffer().Pixel(400, 300), kPhotoB));
}

TEST(PhotoView, ADecodeArrivingAfterLeavingTheViewStaysOffScreen) {
  TPhotoBook b;
  b.Book->ShowPhoto(0);
  b.Book->ToggleView();  // back to the album before the decode arrives
  ASSERT_TRUE(b.Book->PhotoLoader().Wait(b.A(), b.Book->PhotoBoxSize()));
  QApplication::processEvents();
  EXPECT_FALSE(b.Book->IsPhotoView());
  EXPECT_FALSE(b.Book->PhotoPending());
  EXPECT_NE(b.Book->cursor().shape(), Qt::BusyCursor);
  EXPECT_TRUE(std::equal(b.Book->BackBuffer().Bits(), b.Book->BackBuffer().Bits() + 800 * 600,
                         b.Book->ScreenBuffer().Bits()));
  // Coming back shows the photo decoded meanwhile, without waiting.
  b.Book->ToggleView();
  EXPECT_TRUE(Near(b.Book->ScreenBuffer().Pixel(400, 300), kPhotoA));
}

TEST(PhotoView, PointingAtAPictureDecodesItForTheClickThatOpensIt) {
  TPhotoBook b;
  b.Book->NextPage();  // spread 1: a.jpg on the right page
  QTest::mouseMove(b.Book.get(), b.PagePoint(true, 250, 300));
  ASSERT_TRUE(b.Book->PhotoLoader().Wait(b.A(), b.Book->PhotoBoxSize()));
  b.Click(b.PagePoint(true, 250, 300));
  ASSERT_TRUE(b.Book->IsPhotoView());
  EXPECT_FALSE(b.Book->PhotoPending());
  EXPECT_TRUE(Near(b.Book->ScreenBuffer().Pixel(400, 300), kPhotoA));
}

TEST(PhotoView, DropShadowDarkensTwoBandsInsideThePicture) {
  TBitmap32 p(12, 12, 0x00606060);
  DropShadow(p, Rect(2, 2, 6, 6), 3);  // bands: x 6..9 / y 5..5, and x 5..9 / y 6..9
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool right = x >= 6 && x <= 9 && y >= 5 && y <= 5;
      const bool below = x >= 5 && x <= 9 && y >= 6 && y <= 9;
      EXPECT_EQ(p.Pixel(x, y), right || below ? 0xFF464646u : 0x00606060u)
          << x << "," << y;
    }
  TBitmap32 edge(4, 4, 0xFF000000);
  DropShadow(edge, Rect(-5, -5, 3, 3), 10);  // reaches far outside: clipped
  EXPECT_EQ(edge.Pixel(3, 3), 0xFF000000u);
}

TEST(PhotoView, APictureOverTheDecodeBudgetIsNotShown) {
  // An enhanced metafile of its header and end record, claiming a 16383 x 16383 canvas:
  // it can only be drawn whole (1 GiB), over the budget the pages are built in.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("huge.emf");
  vel::test::WriteFileBytes(path, vel::test::ClaimingEmf(16383, 16383));
  TPhotoLoader loader;
  const QSize box(760, 500);
  loader.Request(path, box);
  ASSERT_TRUE(loader.Wait(path, box));
  const TPhotoLoader::TResult* result = loader.Find(path, box);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->Picture.Empty());
  EXPECT_TRUE(result->Error.contains("is not shown")) << result->Error.toStdString();
}

}  // namespace
}  // namespace vel
