// Time to compose one frame of a page turn at 1920 x 1080 (background, stacks, the pages
// through the projective blit, outlines), against a plain copy of the frame buffer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <QApplication>

#include "viewer/flip_album.h"

using namespace vel;
using Clock = std::chrono::steady_clock;

// Each page is a 500 x 600 pattern shifted by n, so no two pages look the same; the uint8_t casts
// wrap the channels, e.g. x = 40, n = 1 gives red 40 * 7 + 13 = 293, stored as 37.
static TBitmap32 MakePage(int n) {
  TBitmap32 page(500, 600);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 500; ++x)
      page.SetPixel(x, y, Color32(uint8_t(x * 7 + n * 13), uint8_t(y * 3 + n), uint8_t((x ^ y) + n)));
  return page;
}

int main(int argc, char** argv) {
  // The offscreen platform is chosen only when the caller has set none, so the benchmark also runs
  // without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TFlipAlbum::SetDefaultFramePacing(false);
  TFlipAlbum book;
  book.resize(1920, 1080);
  book.show();
  app.processEvents();
  book.SetBackground(MakePage(99), TPictureAlign::Tile, 0xFF808080);

  // The pages of the book are added as one batch between BeginUpdate and EndUpdate.
  book.BeginUpdate();
  book.SetLeftPage(MakePage(50), TPictureAlign::Stretch, 0xFFFFFFFF);
  book.AddFrontCoverPage();
  book.AddBlankLeftPage();
  for (int i = 0; i < 20; ++i) book.AddPage(MakePage(i));
  book.AddBlankRightPage();
  book.AddBackCoverPage();
  book.EndUpdate();
  book.NextPage();  // spread 1: pages on both sides, stacks on both sides
  book.NextPage();

  // A turn has g.last + 1 frames, indexed 0 to g.last.
  const TFlipGeometry& g = book.Geometry();
  std::printf("window 1920 x 1080, page %d x %d, %d pages, speed %d (%d frames a turn)\n", g.pw,
              g.ph, book.PageCount(), book.Speed(), g.last + 1);

  const int rounds = 20;
  // Forward frames, every frame of a turn, many times.
  std::vector<double> perFrame(size_t(g.last + 1), 1e9);
  std::vector<double> all;
  const auto t0 = Clock::now();
  // Each round composes every frame index from g.last down to 0; perFrame keeps the best time of
  // each index, and all keeps every time for the median.
  for (int r = 0; r < rounds; ++r)
    for (int a = g.last; a >= 0; --a) {
      const auto s = Clock::now();
      book.ComposeForwardFrame(a);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - s).count();
      perFrame[size_t(a)] = std::min(perFrame[size_t(a)], ms);
      all.push_back(ms);
    }
  // The average divides the whole loop's time by the frame count, e.g. 20 rounds of 30 frames
  // gives 600.
  const double frameMs =
      std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / (rounds * (g.last + 1));

  // A plain copy of a buffer of the same size.
  const TBitmap32& back = book.BackBuffer();
  // The copy is sized in pixels to the back buffer that the frames are composed into.
  std::vector<TColor32> copy(size_t(back.Width()) * size_t(back.Height()));
  const auto c0 = Clock::now();
  for (int r = 0; r < rounds * (g.last + 1); ++r) {
    std::memcpy(copy.data(), back.Bits(), copy.size() * sizeof(TColor32));
    // The empty asm with a memory clobber marks the copy as used, so the compiler cannot drop the
    // memcpy whose result is never read.
    asm volatile("" ::"r"(copy.data()) : "memory");
  }
  const double copyMs =
      std::chrono::duration<double, std::milli>(Clock::now() - c0).count() / (rounds * (g.last + 1));

  // After sorting, index size / 2 is the median, the upper middle for an even count: 600 times
  // give index 300.
  std::sort(all.begin(), all.end());
  std::printf("compose one frame: %.3f ms average, %.3f ms median (target < 8 ms)\n", frameMs,
              all[all.size() / 2]);
  // The ratio says how many plain buffer copies one composed frame costs.
  std::printf("plain buffer copy: %.3f ms; frame / copy = %.1f\n", copyMs, frameMs / copyMs);
  std::printf("best time per frame index:");
  for (int a = 0; a <= g.last; ++a) std::printf(" %d:%.2f", a, perFrame[size_t(a)]);
  std::printf(" ms\n");

  // Fitted to the window: the same frames drawn from page pictures of the size shown.
  book.SetFitToWindow(true);
  // Every page, covers and blanks included, gets a detail picture of the size the book asks for,
  // with MakePage(i) drawn stretched into its bounds.
  for (int i = 0; i < book.PageCount(); ++i) {
    const QSize size = book.WantedPageSize(i);
    TBitmap32 detail(size.width(), size.height());
    MakePage(i).DrawTo(detail, detail.BoundsRect());
    book.SetPageDetail(i, std::move(detail));
  }
  const auto f0 = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (int a = g.last; a >= 0; --a) book.ComposeForwardFrame(a);
  std::printf("fitted, pages shown from %d x %d pictures: %.3f ms a frame (target < 8 ms)\n", g.pw,
              g.ph,
              std::chrono::duration<double, std::milli>(Clock::now() - f0).count() /
                  (rounds * (g.last + 1)));
  // Fitting is turned off again, so the PNG frames below are composed unfitted.
  book.SetFitToWindow(false);

  // With a folder argument, the frames of one turn are also written there as PNG files, to
  // look at.
  if (argc > 1) {
    // A second argument names a folder of default pictures: the book is cleared, rebuilt with four
    // pages, and its spread is saved as spread.png.
    if (argc > 2) {
      // Dress the book in the default pictures of the given folder.
      const QString d = QString::fromLocal8Bit(argv[2]) + QLatin1Char('/');
      book.LoadBackground(d + QStringLiteral("Background.jpg"), TPictureAlign::Tile, 0xFF808080);
      book.LoadLeftPage(d + QStringLiteral("LeftPage.jpg"), TPictureAlign::Stretch, 0xFFFFFFFF);
      book.LoadRightPage(d + QStringLiteral("RightPage.jpg"), TPictureAlign::Stretch, 0xFFFFFFFF);
      book.LoadFrontCover(d + QStringLiteral("FrontCover.jpg"), TPictureAlign::Stretch, 0xFF7F7F7F);
      book.LoadBackCover(d + QStringLiteral("BackCover.jpg"), TPictureAlign::Stretch, 0xFF7F7F7F);
      book.Clear();
      book.BeginUpdate();
      book.AddFrontCoverPage();
      book.AddBlankLeftPage();
      for (int i = 0; i < 4; ++i) {
        TBitmap32 page(500, 600);
        // Even pages get the right-page background and odd ones the left, each with a coloured 300
        // x 220 block at (100, 120).
        if (i % 2 == 0)
          book.PaintRightPageBackground(page);
        else
          book.PaintLeftPageBackground(page);
        TBitmap32(300, 220, Color32(uint8_t(60 + 40 * i), 120, uint8_t(200 - 30 * i))).DrawTo(page, 100, 120);
        book.AddPage(std::move(page));
      }
      book.AddBlankRightPage();
      book.AddBackCoverPage();
      book.EndUpdate();
      book.NextPage();
      book.NextPage();
      book.BackBuffer().ToQImage().convertToFormat(QImage::Format_RGB32).save(
          QString::fromLocal8Bit(argv[1]) + QStringLiteral("/spread.png"));
    }
    // Every second frame of one turn is written, named with two digits, e.g. frame07.png.
    for (int a = g.last; a >= 0; a -= 2) {
      book.ComposeForwardFrame(a);
      book.BackBuffer().ToQImage().convertToFormat(QImage::Format_RGB32).save(
          QString::fromLocal8Bit(argv[1]) + QStringLiteral("/frame%1.png").arg(a, 2, 10, QLatin1Char('0')));
    }
  }
  return 0;
}
