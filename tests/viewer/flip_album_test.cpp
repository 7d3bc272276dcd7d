// The book driven like a user drives it: commands, clicks, drags, keys and the pointer.
#include <QBitmap>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "gfx/error.h"
#include "formats/jpeg_writer.h"
#include "formats/picture_formats.h"
#include "viewer/book_fixture.h"

namespace vel {
namespace {

using test::TBook;

bool SameBitmap(const TBitmap32& a, const TBitmap32& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  return std::equal(a.Bits(), a.Bits() + size_t(a.Width()) * size_t(a.Height()), b.Bits());
}

TEST(FlipAlbum, EmptyBookShowsOnlyTheBackground) {
  TBook b;
  QSignalSpy changes(b.Book.get(), &TFlipAlbum::OnChange);
  b.Book->Clear();
  b.Book->BeginUpdate();
  b.Book->EndUpdate();
  EXPECT_FALSE(b.Book->CanNext());
  EXPECT_FALSE(b.Book->CanPrevious());
  EXPECT_FALSE(b.Book->HasPictures());
  EXPECT_TRUE(SameBitmap(b.Book->BackBuffer(), b.Book->RenderedBackground()));
  EXPECT_TRUE(SameBitmap(b.Book->ScreenBuffer(), b.Book->RenderedBackground()));
  EXPECT_EQ(b.Book->HitTest(b.Book->Geometry().cx + 10, b.MidY()), TFlipAlbum::htOutside);
  b.Book->NextPage();
  b.Book->PreviousPage();
  b.Book->ToggleView();
  EXPECT_FALSE(b.Book->IsPhotoView());
  EXPECT_EQ(changes.count(), 0);
}

TEST(FlipAlbum, NextAndPreviousWalkTheSpreadsAndRaiseOnChange) {
  TBook b;
  b.Build(0);  // front cover, its inside, the inside of the back cover, back cover
  QSignalSpy changes(b.Book.get(), &TFlipAlbum::OnChange);
  ASSERT_EQ(b.Book->PageCount(), 4);
  EXPECT_EQ(b.Book->Spreads(), 2);
  EXPECT_TRUE(b.Book->CanNext());
  EXPECT_FALSE(b.Book->CanPrevious());
  b.Book->PreviousPage();  // at the first spread: nothing at all
  EXPECT_EQ(changes.count(), 0);

  b.Book->NextPage();
  EXPECT_EQ(b.Book->CurrentSpread(), 1);
  EXPECT_EQ(changes.count(), 1);
  // Spread 1: the two plain inside pages, and the window shows exactly the back buffer.
  const TFlipGeometry& g = b.Book->Geometry();
  EXPECT_EQ(b.Book->BackBuffer().Pixel(g.cx - g.pw / 2, b.MidY()), test::kPaper);
  EXPECT_EQ(b.Book->BackBuffer().Pixel(g.cx + g.pw / 2, b.MidY()), test::kRightPaper);
  EXPECT_TRUE(SameBitmap(b.Book->ScreenBuffer(), b.Book->BackBuffer()));

  b.Book->NextPage();
  EXPECT_EQ(b.Book->CurrentSpread(), 2);
  EXPECT_FALSE(b.Book->CanNext());
  b.Book->NextPage();
  EXPECT_EQ(b.Book->CurrentSpread(), 2);
  EXPECT_EQ(changes.count(), 2);
  EXPECT_EQ(b.Book->BackBuffer().Pixel(g.cx - g.pw / 2, b.MidY()), test::kBackCover);

  b.Book->PreviousPage();
  b.Book->PreviousPage();
  EXPECT_EQ(b.Book->CurrentSpread(), 0);
  EXPECT_EQ(changes.count(), 4);
  EXPECT_TRUE(SameBitmap(b.Book->ScreenBuffer(), b.Book->BackBuffer()));
}

TEST(FlipAlbum, DraggingFallsBackOnTheMiddleFrameAndTurnsOnePast) {
  TBook b;
  b.Build(4);
  QSignalSpy changes(b.Book.get(), &TFlipAlbum::OnChange);
  const int mid = b.Book->Geometry().mid, last = b.Book->Geometry().last, y = b.MidY();
  ASSERT_EQ(b.Book->FrameAt(b.ColumnX(mid)), mid);

  struct Case {
    const char* name;
    int from, to;  // frame columns of press and release
    int spreadBefore, spreadAfter;
  } cases[] = {
      {"forward, released on the middle frame", last, mid, 0, 0},
      {"forward, one frame past the middle", last, mid - 1, 0, 1},
      {"forward, flung to the far left", last - 1, 0, 1, 2},
      {"backward, released on the middle frame", 0, mid, 2, 2},
      {"backward, one frame past the middle", 1, mid + 1, 2, 1},
      {"forward, dragged right back", last - 2, last, 1, 1},
  };
  int expectedChanges = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(b.Book->CurrentSpread(), c.spreadBefore) << c.name;
    // Via a frame next to the release, so the release is never mistaken for a click.
    const int via = c.to == c.from ? c.to : (c.to < c.from ? c.to + 1 : c.to - 1);
    b.Drag(QPoint(b.ColumnX(c.from), y), {QPoint(b.ColumnX(via), y)}, QPoint(b.ColumnX(c.to), y));
    EXPECT_EQ(b.Book->CurrentSpread(), c.spreadAfter) << c.name;
    EXPECT_EQ(changes.count(), ++expectedChanges) << c.name;
    EXPECT_TRUE(SameBitmap(b.Book->ScreenBuffer(), b.Book->BackBuffer())) << c.name;
  }
}

TEST(FlipAlbum, ClickingAPageTurnsIt) {
  TBook b;
  b.Build(4);
  QSignalSpy changes(b.Book.get(), &TFlipAlbum::OnChange);
  const TFlipGeometry& g = b.Book->Geometry();
  // At spread 0 the left half holds no page: a press there does nothing, the release still
  // reports a change.
  b.Click(QPoint(g.cx - g.pw / 2, b.MidY()));
  EXPECT_EQ(b.Book->CurrentSpread(), 0);
  EXPECT_EQ(changes.count(), 1);

  b.Click(QPoint(g.cx + g.pw / 2, b.MidY()));
  EXPECT_EQ(b.Book->CurrentSpread(), 1);
  b.Click(QPoint(g.cx + g.pw - 5, b.MidY()));
  EXPECT_EQ(b.Book->CurrentSpread(), 2);
  b.Click(QPoint(g.cx - g.pw / 2, b.MidY()));
  EXPECT_EQ(b.Book->CurrentSpread(), 1);
  EXPECT_EQ(changes.count(), 4);
  // Spread 1 shows the first album page (index 2) on the right.
  EXPECT_EQ(b.Book->BackBuffer().Pixel(g.cx + g.pw / 2, b.MidY()), test::AlbumPageColour(0));
}

TEST(FlipAlbum, KeysTurnAndJump) {
  TBook b;
  b.Build(6);  // 10 pages, 5 spreads
  QSignalSpy changes(b.Book.get(), &TFlipAlbum::OnChange);
  QTest::keyClick(b.Book.get(), Qt::Key_Right);
  QTest::keyClick(b.Book.get(), Qt::Key_PageDown);
  QTest::keyClick(b.Book.get(), Qt::Key_Space);
  EXPECT_EQ(b.Book->CurrentSpread(), 3);
  QTest::keyClick(b.Book.get(), Qt::Key_Left);
  QTest::keyClick(b.Book.get(), Qt::Key_PageUp);
  EXPECT_EQ(b.Book->CurrentSpread(), 1);
  EXPECT_EQ(changes.count(), 5);

  // Home and End jump straight to the closed book, without drawing a frame.
  const int frameBefore = b.Book->LastFrameDrawn();
  QTest::keyClick(b.Book.get(), Qt::Key_End);
  EXPECT_EQ(b.Book->CurrentSpread(), 5);
  EXPECT_EQ(b.Book->LastFrameDrawn(), frameBefore);
  QTest::keyClick(b.Book.get(), Qt::Key_End);
  QTest::keyClick(b.Book.get(), Qt::Key_Home);
  EXPECT_EQ(b.Book->CurrentSpread(), 0);
  EXPECT_EQ(changes.count(), 7);
  EXPECT_EQ(b.Book->BackBuffer().Pixel(b.Book->Geometry().cx + 100, b.MidY()), test::kFrontCover);
}

TEST(FlipAlbum, HitTestFindsTheTopmostPictureAndHonoursRotation) {
  TBook b;
  b.Build(2);  // album page 0 is index 2 (right of spread 1), page 1 index 3 (left of 2)
  TFlipAlbum& book = *b.Book;
  // A thin bar turned 30 degrees counter-clockwise: its right end rises.
  book.AddPicture(2, 250, 300, 300, 20, 30, QStringLiteral("/work/x/bar.jpg"), QString());
  // A page's pictures come in album order: the first is drawn on top.
  book.AddPicture(3, 170, 170, 100, 100, 0, QStringLiteral("C:\\pics\\over.jpg"), QStringLiteral("top"));
  book.AddPicture(3, 150, 150, 100, 100, 0, QStringLiteral("under.jpg"), QString());
  EXPECT_EQ(book.Pictures()[0].FileName, QStringLiteral("bar.jpg"));
  EXPECT_EQ(book.Pictures()[1].FileName, QStringLiteral("over.jpg"));
  book.NextPage();

  struct Case {
    const char* name;
    bool right;
    int px, py;
    TFlipAlbum::THitResult result;
    int record;
  } spread1[] = {
      {"bar centre", true, 250, 300, TFlipAlbum::htPicture, 0},
      {"bar's raised right end", true, 337, 252, TFlipAlbum::htPicture, 0},
      {"below the right end", true, 337, 348, TFlipAlbum::htRightPage, -1},
      {"the unrotated bar's end", true, 390, 300, TFlipAlbum::htRightPage, -1},
      {"left page", false, 250, 300, TFlipAlbum::htLeftPage, -1},
  };
  for (const Case& c : spread1) {
    const QPoint p = b.PagePoint(c.right, c.px, c.py);
    EXPECT_EQ(book.HitTest(p.x(), p.y()), c.result) << c.name;
    EXPECT_EQ(book.PictureUnderPointer(), c.record) << c.name;
  }
  book.NextPage();
  const Case spread2[] = {
      {"overlap: the one on top (registered first) wins", false, 180, 180, TFlipAlbum::htPicture, 1},
      {"only the lower one", false, 110, 110, TFlipAlbum::htPicture, 2},
      {"right page of spread 2", true, 180, 180, TFlipAlbum::htRightPage, -1},
  };
  for (const Case& c : spread2) {
    const QPoint p = b.PagePoint(c.right, c.px, c.py);
    EXPECT_EQ(book.HitTest(p.x(), p.y()), c.result) << c.name;
    EXPECT_EQ(book.PictureUnderPointer(), c.record) << c.name;
  }
  // Outside the book (bounds inclusive).
  const TFlipGeometry& g = book.Geometry();
  EXPECT_EQ(book.HitTest(g.cx - g.pw - 1, b.MidY()), TFlipAlbum::htOutside);
  EXPECT_EQ(book.HitTest(g.cx, g.top - 1), TFlipAlbum::htOutside);
  EXPECT_EQ(book.HitTest(g.cx + g.pw, g.top + g.ph), TFlipAlbum::htRightPage);
}

TEST(FlipAlbum, PointerShowsPageCursorsAndPictureHints) {
  TBook b;
  b.Build(2);
  TFlipAlbum& book = *b.Book;
  book.SetAlbumFolder(QStringLiteral("/albums/w"));
  book.AddPicture(2, 250, 300, 200, 200, 0, QStringLiteral("p.jpg"), QStringLiteral("Beach"));
  book.NextPage();
  const TFlipGeometry& g = book.Geometry();

  QTest::mouseMove(&book, QPoint(g.cx + 20, b.MidY() + 200));
  EXPECT_EQ(book.cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(book.cursor().hotSpot(), QPoint(0, 8));  // "CURSOR_PREV"
  QTest::mouseMove(&book, QPoint(g.cx - 20, b.MidY()));
  EXPECT_EQ(book.cursor().hotSpot(), QPoint(17, 8));  // "CURSOR_NEXT"
  EXPECT_TRUE(book.Hint().isEmpty());
  QTest::mouseMove(&book, b.PagePoint(true, 250, 300));
  EXPECT_EQ(book.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(book.Hint(), QStringLiteral("Beach (p.jpg)"));
  EXPECT_EQ(book.CurrentPictureFile(), QStringLiteral("/albums/w/p.jpg"));
  QTest::mouseMove(&book, QPoint(2, 2));
  EXPECT_EQ(book.cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(book.Hint().isEmpty());

  book.SetShowComments(false);
  QTest::mouseMove(&book, b.PagePoint(true, 250, 300));
  EXPECT_EQ(book.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(book.Hint().isEmpty());

  for (int n : {TFlipAlbum::crNext, TFlipAlbum::crPrev}) {
    const QCursor c = TFlipAlbum::PageCursor(n);
    EXPECT_EQ(c.bitmap().size(), QSize(32, 32));
    EXPECT_EQ(c.mask().size(), QSize(32, 32));
  }
}

TEST(FlipAlbum, PictureHintWrapsAtFortyFiveColumns) {
  struct Case {
    const char* comment;
    const char* file;
    const char* hint;
  } cases[] = {
      {"", "a.jpg", "a.jpg"},
      {"Short", "a.jpg", "Short (a.jpg)"},
      // 45 characters fit on a line; the break goes after the last blank before column 46.
      {"The quick brown fox jumps over the lazy dog and runs", "fox.jpg",
       "The quick brown fox jumps over the lazy dog \r\nand runs (fox.jpg)"},
      {"A well-known seaside-promenade in the early morning", "sea.jpg",
       "A well-known seaside-promenade in the early \r\nmorning (sea.jpg)"},
      // A word longer than a line is not cut.
      {"Averyveryveryveryveryveryveryveryveryverylongword here", "w.jpg",
       "Averyveryveryveryveryveryveryveryveryverylongword \r\nhere (w.jpg)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TFlipAlbum::PictureHint(QString::fromUtf8(c.comment), QString::fromUtf8(c.file)),
              QString::fromUtf8(c.hint))
        << c.comment;
}

TEST(FlipAlbum, BackgroundIsPlacedFromFilesAndFollowsResizes) {
  QTemporaryDir dir;
  const QString tile = dir.filePath(QStringLiteral("tile.jpg"));
  TBitmap32 pattern(50, 40, 0xFF3060A0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 25; ++x) pattern.SetPixel(x, y, 0xFFE0E0E0);
  SavePictureJpeg(pattern, tile, 100);
  const QString broken = dir.filePath(QStringLiteral("broken.jpg"));
  {
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
  }

  TBook b(300, 200);
  const TBitmap32& bg = b.Book->RenderedBackground();
  b.Book->LoadBackground(tile, TPictureAlign::Tile, 0xFF00FF00);
  EXPECT_EQ(GreenOf(bg.Pixel(5, 5)), GreenOf(bg.Pixel(55, 45)));  // tiles repeat
  EXPECT_EQ(GreenOf(bg.Pixel(30, 25)), GreenOf(bg.Pixel(280, 185)));
  EXPECT_NE(GreenOf(bg.Pixel(5, 5)), GreenOf(bg.Pixel(30, 25)));
  EXPECT_TRUE(SameBitmap(b.Book->ScreenBuffer(), bg));  // an empty book shows just that

  // A missing file leaves the colour; so does an unreadable one, which also says why.
  b.Book->LoadBackground(dir.filePath(QStringLiteral("missing.jpg")), TPictureAlign::Tile, 0xFF00FF00);
  EXPECT_EQ(bg.Pixel(150, 100), 0xFF00FF00u);
  EXPECT_THROW(b.Book->LoadBackground(broken, TPictureAlign::Stretch, 0xFF0000FF), EVelloriaError);
  EXPECT_EQ(bg.Pixel(150, 100), 0xFF0000FFu);
  EXPECT_TRUE(SameBitmap(b.Book->ScreenBuffer(), bg));

  // Centre placement over a larger window: the colour around the picture, re-rendered at
  // the new size.
  b.Book->LoadBackground(tile, TPictureAlign::Center, 0xFF102030);
  b.Book->resize(400, 300);
  QApplication::processEvents();
  ASSERT_EQ(bg.Width(), 400);
  EXPECT_EQ(bg.Pixel(10, 10), 0xFF102030u);
  EXPECT_EQ(bg.Pixel(174, 131), 0xFF102030u);  // the 50 x 40 picture stands at (175, 130)
  EXPECT_GT(GreenOf(bg.Pixel(176, 131)), 0xC0);  // its light corner
  EXPECT_LT(GreenOf(bg.Pixel(210, 160)), 0x80);  // and its blue part
  EXPECT_EQ(bg.Pixel(226, 171), 0xFF102030u);
}

// The pictures made at build time beside the programs: readable, of their sizes, not flat,
// and the tiled ones without a seam.
TEST(FlipAlbum, DefaultPicturesAreBuiltBesideThePrograms) {
  struct Case {
    const char* name;
    int w, h;
    bool tiles;
  } cases[] = {{"Bar.jpg", 256, 64, true},         {"Background.jpg", 512, 512, true},
               {"FrontCover.jpg", 500, 600, false}, {"BackCover.jpg", 500, 600, false},
               {"LeftPage.jpg", 500, 600, false},   {"RightPage.jpg", 500, 600, false}};
  for (const Case& c : cases) {
    TBitmap32 p;
    LoadPictureFile(p, QStringLiteral(VEL_BIN_DIR "/Default/") + QString::fromLatin1(c.name));
    ASSERT_EQ(p.Width(), c.w) << c.name;
    ASSERT_EQ(p.Height(), c.h) << c.name;
    int lo = 255, hi = 0;
    for (int y = 0; y < c.h; y += 3)
      for (int x = 0; x < c.w; x += 3) {
        lo = std::min<int>(lo, GreenOf(p.Pixel(x, y)));
        hi = std::max<int>(hi, GreenOf(p.Pixel(x, y)));
      }
    EXPECT_GT(hi - lo, 8) << c.name << " is a flat fill";
    if (c.tiles) {
      // Across the seam the step is no larger than between neighbouring columns inside.
      long seam = 0, inside = 0;
      for (int y = 0; y < c.h; ++y) {
        seam += std::abs(int(GreenOf(p.Pixel(c.w - 1, y))) - int(GreenOf(p.Pixel(0, y))));
        inside += std::abs(int(GreenOf(p.Pixel(c.w / 2, y))) - int(GreenOf(p.Pixel(c.w / 2 + 1, y))));
      }
      EXPECT_LE(seam, 2 * inside + 2 * c.h) << c.name;
    }
  }
}

}  // namespace
}  // namespace vel
