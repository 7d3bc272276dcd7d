// Page rendering: a page of eight rotated, translucent 800 x 600 pictures and two text
// layers at antialias level 4, as the viewer renders every album page once when it opens
// an album. Prints the time per page, per rotated-layer blit, and the blit against a plain
// copy of the same number of pixels.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <QGuiApplication>
#include <QImage>

#include "bench_common.h"
#include "gfx/affine.h"
#include "layers/page_renderer.h"

using namespace vel;

// CPU time of this thread: the machine may be shared, and "one core" is what counts.
struct Clock {
  using duration = std::chrono::nanoseconds;
  static duration now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  }
};

namespace {

double Ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  std::vector<std::unique_ptr<TAlbumItem>> items;
  const int angles[8] = {-25, -12, -5, 3, 8, 15, 30, 45};
  for (int i = 0; i < 8; ++i) {
    auto item = std::make_unique<TAlbumItem>();
    item->Page = 1;
    item->Kind = TItemKind::ikImage;
    const int cx = 130 + (i % 2) * 240, cy = 90 + (i / 2) * 140;
    item->Placement = QStringLiteral("%1^**^%2,220,165,FALSE,%3,200,,TRUE,FALSE,0,").arg(cx).arg(cy).arg(angles[i]);
    item->Picture = std::make_unique<TBitmap32>(bench::Photo(800, 600, unsigned(i)));
    items.push_back(std::move(item));
  }
  for (int i = 0; i < 2; ++i) {
    auto item = std::make_unique<TAlbumItem>();
    item->Page = 1;
    item->Kind = TItemKind::ikText;
    item->Placement = QStringLiteral(
        "250^**^%1,200,50,FALSE,%2,255,Summer by the sea|day %3|,Times New Roman,20,FALSE,FALSE,"
        "FALSE,4278190080,4294967295,4,1,0,TRUE,TRUE,").arg(200 + i * 250).arg(i * 10).arg(i + 1);
    items.push_back(std::move(item));
  }
  std::vector<const TAlbumItem*> raw;
  for (const auto& i : items) raw.push_back(i.get());
  const TBitmap32 paper(64, 64, 0xFFF4EEDD);
  const TPageBackground bg{&paper, TPictureAlign::Tile, clWhite32};

  // Warm-up (fonts, caches); "--out FILE" keeps the page as PNG to look at.
  const TBitmap32 sample = RenderPage(raw, 0, bg, bg);
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--out") == 0) sample.ToQImage().save(QString::fromLocal8Bit(argv[i + 1]));
  const int pages = 40;
  auto t0 = Clock::now();
  for (int i = 0; i < pages; ++i) RenderPage(raw, 0, bg, bg);
  const double perPage = Ms(Clock::now() - t0) / pages;
  // The same page split into its pictures and its text.
  auto timed = [&](std::vector<const TAlbumItem*> part) {
    const auto s0 = Clock::now();
    for (int i = 0; i < pages; ++i) RenderPage(part, 0, bg, bg);
    return Ms(Clock::now() - s0) / pages;
  };
  const double picturesOnly = timed({raw.begin(), raw.begin() + 8});
  const double textOnly = timed({raw.begin() + 8, raw.end()});
  const double emptyPage = timed({});
  if (argc > 1 && std::strcmp(argv[1], "--page-only") == 0) {  // for profiling
    std::printf("page: %.2f ms\n", perPage);
    return 0;
  }

  // One rotated blit of a 220 x 165 layer content, and the pixels it writes.
  TBitmap32 content = bench::Photo(220, 165, 9);
  content.MasterAlpha = 200;
  TAffineTransformation t;
  t.Translate(-110, -82.5);
  t.Rotate(0, 0, 15);
  t.Translate(250, 300);
  t.SrcRect = content.BoundsRect();
  TBitmap32 page(500, 600, 0xFFFFFFFF);
  long written = 0;
  {
    TBitmap32 probe(500, 600, 0);
    TBitmap32 marker(220, 165, 0xFFFFFFFF);
    Transform(probe, marker, t);
    for (int i = 0; i < 500 * 600; ++i) written += probe.Bits()[i] != 0;
  }
  const int blits = 2000;
  t0 = Clock::now();
  for (int i = 0; i < blits; ++i) Transform(page, content, t);
  const double perBlit = Ms(Clock::now() - t0) / blits;

  std::vector<TColor32> from(size_t(written), 0xFF123456);
  std::vector<TColor32> to(static_cast<size_t>(written));
  t0 = Clock::now();
  for (int i = 0; i < blits; ++i) {
    from[size_t(i) % from.size()] ^= 1;  // keeps the copies from being folded away
    std::memcpy(to.data(), from.data(), size_t(written) * sizeof(TColor32));
  }
  const double perCopy = Ms(Clock::now() - t0) / blits;
  volatile TColor32 sink = to[size_t(written) / 2];
  (void)sink;

  std::printf("page (8 rotated 800x600 pictures at 220x165, opacity 200, 2 text layers level 4): %.2f ms\n",
              perPage);
  std::printf("  of which: background only %.2f ms, pictures only %.2f ms, text only %.2f ms\n",
              emptyPage, picturesOnly, textOnly);
  std::printf("rotated blit 220x165 at 15 degrees, opacity 200: %.3f ms (%ld pixels, %.1f Mpixel/s)\n",
              perBlit, written, written / perBlit / 1000.0);
  std::printf("plain copy of the same pixels: %.4f ms; blit / copy = %.1f\n", perCopy, perBlit / perCopy);
  return 0;
}
