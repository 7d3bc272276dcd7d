// Zoom in the photo view (keys, Ctrl+wheel, double click, panning, the limits) and of the
// open spread in the book, on real JPEG files.
#include <cmath>

#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "formats/jpeg_writer.h"
#include "viewer/book_fixture.h"

namespace vel {
namespace {

using test::TBook;

// 2400 x 1800 of 16-pixel black and white squares: only a decode of the picture's own
// pixels shows them at 100 %; the fitted copy (about a quarter of the size) cannot.
TBitmap32 Checker(int w, int h) {
  TBitmap32 p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.SetPixel(x, y, (x / 16 + y / 16) % 2 ? 0xFFFFFFFF : 0xFF000000);
  return p;
}

// An 800 x 600 book (photo box 760 x 500) over a folder of pictures, one record each.
struct TZoomBook : TBook {
  QTemporaryDir Dir;
  explicit TZoomBook(const std::vector<std::pair<QString, TBitmap32>>& pictures) : TBook(800, 600) {
    Build(2);
    Book->SetAlbumFolder(Dir.path());
    for (const auto& [name, picture] : pictures) {
      SavePictureJpeg(picture, Dir.filePath(name), 95);
      Book->AddPicture(2, 250, 300, 200, 150, 0, name, QString());
    }
    Book->ShowPhoto(0);
    Book->WaitForPhoto();
  }
  void Key(Qt::Key key) { QTest::keyClick(Book.get(), key); }
  void Wheel(QPoint at, int delta, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
    QWheelEvent e(QPointF(at), QPointF(Book->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Book.get(), &e);
  }
  // The picture point shown at window point p.
  QPointF PicturePoint(QPoint p) const {
    const TRect r = Book->PhotoRect();
    return (QPointF(p) - QPointF(r.left, r.top)) / Book->PhotoScale();
  }
};

TEST(Zoom, PhotoStepsAroundThePointerBetweenFitAndFourTimesItsPixels) {
  TZoomBook b({{QStringLiteral("c.jpg"), Checker(2400, 1800)}});
  const double fit = b.Book->PhotoFitScale();
  ASSERT_NEAR(fit, 500.0 / 1800, 1e-3);
  EXPECT_FALSE(b.Book->IsZoomed());

  struct TStep {
    const char* what;
    std::function<void()> act;
    double scale;  // expected, in units of the fitted scale when below 0
    bool fixedPoint = false;  // zooming in about the pointer keeps what it points at
  };
  const QPoint at(300, 200);
  const std::vector<TStep> steps = {
      {"minus at fit stays fitted", [&] { b.Key(Qt::Key_Minus); }, -1},
      {"plus", [&] { b.Key(Qt::Key_Plus); }, -1.25},
      {"ctrl+wheel one notch", [&] { b.Wheel(at, 120); }, -1.25 * 1.25, true},
      {"ctrl+wheel back", [&] { b.Wheel(at, -120); }, -1.25},
      {"plain wheel is not zoom", [&] { b.Wheel(at, 120, Qt::NoModifier); }, -1.25},
      {"many notches end at four", [&] { for (int i = 0; i < 40; ++i) b.Wheel(at, 120); }, 4, true},
      {"zero fits", [&] { b.Key(Qt::Key_0); }, -1},
  };
  for (const TStep& s : steps) {
    const QPointF before = b.PicturePoint(at);
    const double beforeScale = b.Book->PhotoScale();
    s.act();
    const double want = s.scale < 0 ? -s.scale * fit : s.scale;
    EXPECT_NEAR(b.Book->PhotoScale(), want, 1e-6) << s.what;
    EXPECT_EQ(b.Book->IsZoomed(), s.scale != -1) << s.what;
    if (s.fixedPoint) {
      const QPointF after = b.PicturePoint(at);
      // The picture is placed at whole window pixels, before and after.
      const double tolerance = 0.5 / beforeScale + 0.5 / b.Book->PhotoScale();
      EXPECT_NEAR(after.x(), before.x(), tolerance) << s.what;
      EXPECT_NEAR(after.y(), before.y(), tolerance) << s.what;
    }
  }
}

TEST(Zoom, DoubleClickShowsTheOwnPixelsDecodedAndPanningStopsAtTheEdges) {
  TZoomBook b({{QStringLiteral("c.jpg"), Checker(2400, 1800)}});
  const QPoint centre(400, 300);
  QTest::mouseDClick(b.Book.get(), Qt::LeftButton, {}, centre);
  ASSERT_DOUBLE_EQ(b.Book->PhotoScale(), 1.0);
  EXPECT_TRUE(b.Book->IsPhotoView());
  b.Book->WaitForPhoto();
  EXPECT_TRUE(b.Book->PhotoSharp());
  TRect r = b.Book->PhotoRect();
  EXPECT_EQ(r.Width(), 2400);
  EXPECT_EQ(r.Height(), 1800);
  // Square centres of both colours, each where the full picture puts it.
  const TBitmap32& shown = b.Book->PhotoBuffer();
  int black = 0, white = 0;
  for (int py = 8; py < 1800; py += 16)
    for (int px = 8; px < 2400; px += 16) {
      const int x = px + r.left, y = py + r.top;
      if (x < 0 || y < 0 || x >= 800 || y >= 600) continue;
      const bool isWhite = (px / 16 + py / 16) % 2;
      EXPECT_LT(std::abs(int(RedOf(shown.Pixel(x, y))) - (isWhite ? 255 : 0)), 40) << x << "," << y;
      (isWhite ? white : black)++;
    }
  EXPECT_GT(black, 100);
  EXPECT_GT(white, 100);

  // Panning: by the API and by dragging, never beyond the picture's edges.
  struct TPan {
    QPointF by;
    int left, top;  // expected picture rectangle origin
  };
  for (const TPan& p : {TPan{{5000, 5000}, 0, 0}, TPan{{-100, -50}, -100, -50},
                        TPan{{-5000, -5000}, 800 - 2400, 600 - 1800}}) {
    b.Book->PanBy(p.by);
    r = b.Book->PhotoRect();
    EXPECT_EQ(r.left, p.left);
    EXPECT_EQ(r.top, p.top);
  }
  QTest::mousePress(b.Book.get(), Qt::LeftButton, {}, QPoint(400, 300));
  QTest::mouseMove(b.Book.get(), QPoint(450, 330));
  QTest::mouseMove(b.Book.get(), QPoint(500, 360));
  QTest::mouseRelease(b.Book.get(), Qt::LeftButton, {}, QPoint(500, 360));
  r = b.Book->PhotoRect();
  EXPECT_EQ(r.left, 800 - 2400 + 100);
  EXPECT_EQ(r.top, 600 - 1800 + 60);
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  EXPECT_TRUE(b.Book->IsPhotoView()) << "a drag is no click";

  // A second double click fits again; the next picture starts fitted.
  QTest::mouseDClick(b.Book.get(), Qt::LeftButton, {}, centre);
  EXPECT_FALSE(b.Book->IsZoomed());
  EXPECT_DOUBLE_EQ(b.Book->PhotoScale(), b.Book->PhotoFitScale());
}

TEST(Zoom, TinyAndOversizedPicturesZoomWithoutHarm) {
  TZoomBook b({{QStringLiteral("dot.jpg"), TBitmap32(1, 1, 0xFF30C030)},
               {QStringLiteral("wide.jpg"), TBitmap32(20000, 8, 0xFF3050D0)}});
  // One pixel fills the box far beyond four times its size: no zoom is left to do.
  ASSERT_GT(b.Book->PhotoFitScale(), 4.0);
  b.Key(Qt::Key_Plus);
  b.Wheel(QPoint(400, 300), 120);
  QTest::mouseDClick(b.Book.get(), Qt::LeftButton, {}, QPoint(400, 300));
  EXPECT_FALSE(b.Book->IsZoomed());
  EXPECT_TRUE(b.Book->PhotoMessage().isEmpty());

  // Wider than the picture limit: fitted from a reduced decode, its own pixels refused
  // with the limit's message while the reduced copy stays on show.
  b.Book->NextPage();
  b.Book->WaitForPhoto();
  EXPECT_EQ(b.Book->PhotoFullSize(), QSize(20000, 8));
  QTest::mouseDClick(b.Book.get(), Qt::LeftButton, {}, QPoint(400, 300));
  ASSERT_DOUBLE_EQ(b.Book->PhotoScale(), 1.0);
  b.Book->WaitForPhoto();
  EXPECT_FALSE(b.Book->PhotoSharp());
  EXPECT_TRUE(b.Book->PhotoMessage().startsWith(QStringLiteral("Picture too large")))
      << b.Book->PhotoMessage().toStdString();
  const TRect r = b.Book->PhotoRect();
  EXPECT_EQ(RedOf(b.Book->PhotoBuffer().Pixel(400, r.top + 4)) < 0x60, true);
}

TEST(Zoom, TheOpenSpreadZoomsPansAndATurnResetsIt) {
  TBook b(800, 600);
  b.Build(2);
  b.Book->NextPage();
  const TFlipGeometry g = b.Book->Geometry();
  const QPoint at(g.cx + g.pw / 2, b.MidY());
  // The plain wheel is offered to the owner and zooms nothing.
  int plain = 0;
  QObject::connect(b.Book.get(), &TFlipAlbum::PlainWheel, [&plain](QWheelEvent*) { ++plain; });
  QWheelEvent notch(QPointF(at), QPointF(b.Book->mapToGlobal(at)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(b.Book.get(), &notch);
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(b.Book->SpreadZoom(), 1.0);

  const QPointF spreadPoint = b.Book->WindowToSpread(at);
  QWheelEvent e(QPointF(at), QPointF(b.Book->mapToGlobal(at)), QPoint(), QPoint(0, 240),
                Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(b.Book.get(), &e);
  EXPECT_NEAR(b.Book->SpreadZoom(), 1.25 * 1.25, 1e-9);
  const QPointF after = b.Book->WindowToSpread(at);
  EXPECT_NEAR(after.x(), spreadPoint.x(), 0.5);
  EXPECT_NEAR(after.y(), spreadPoint.y(), 0.5);
  // The window shows the right page there, enlarged.
  EXPECT_EQ(b.Book->ScreenBuffer().Pixel(at.x(), at.y()), test::AlbumPageColour(0));

  // A drag pans and turns nothing; the view never leaves the buffer.
  b.Drag(at, {at + QPoint(-100, 0)}, at + QPoint(-5000, -5000));
  EXPECT_EQ(b.Book->CurrentSpread(), 1);
  const double z = b.Book->SpreadZoom();
  EXPECT_NEAR(b.Book->SpreadOrigin().x(), 800 - 800 / z, 1e-6);
  EXPECT_NEAR(b.Book->SpreadOrigin().y(), 600 - 600 / z, 1e-6);
  b.Drag(at, {}, at + QPoint(5000, 5000));
  EXPECT_EQ(b.Book->SpreadOrigin(), QPointF(0, 0));

  // Zero fits; zooming again and turning resets the zoom and turns.
  QTest::keyClick(b.Book.get(), Qt::Key_0);
  EXPECT_EQ(b.Book->SpreadZoom(), 1.0);
  QTest::keyClick(b.Book.get(), Qt::Key_Plus);
  EXPECT_GT(b.Book->SpreadZoom(), 1.0);
  b.Book->NextPage();
  EXPECT_EQ(b.Book->SpreadZoom(), 1.0);
  EXPECT_EQ(b.Book->CurrentSpread(), 2);
  EXPECT_TRUE(std::equal(b.Book->BackBuffer().Bits(),
                         b.Book->BackBuffer().Bits() + 800 * 600, b.Book->ScreenBuffer().Bits()));
}

}  // namespace
}  // namespace vel
