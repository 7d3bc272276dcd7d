#pragma once
// A real TFlipAlbum in a shown window, built the way the main window builds it, with pages
// of plain colours so that a pixel tells which page was drawn where.
#include <cmath>
#include <memory>

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include "gfx/bitmap32.h"
#include "viewer/flip_album.h"

namespace vel::test {

constexpr TColor32 kBackground = 0xFF204060;
constexpr TColor32 kFrontCover = 0xFFC00000;
constexpr TColor32 kBackCover = 0xFF800080;
constexpr TColor32 kPaper = 0xFFF0E0C0;  // the left-page picture (the edge-on sheet)
constexpr TColor32 kRightPaper = 0xFFE0F0E0;

// Colour of album page i (0-based): distinct and far from the colours above.
inline TColor32 AlbumPageColour(int i) { return Color32(uint8_t(20 + 30 * i), 200, uint8_t(40 + 10 * i)); }

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "book_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = qApp ? nullptr : new QApplication(argc, argv);
  (void)app;
  return *static_cast<QApplication*>(QApplication::instance());
}

// Whether this process is the child that RunAtScaleTwo started.
inline bool AtScaleTwo() { return qgetenv("QT_SCALE_FACTOR") == "2"; }

// Runs the test named `filter` in a child process of this program whose screen has two
// device pixels per point, and expects it to pass.
inline void RunAtScaleTwo(const char* filter) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
  child.setProcessEnvironment(env);
  child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--gtest_filter=") + filter});
  ASSERT_TRUE(child.waitForFinished(60000));
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

struct TBook {
  std::unique_ptr<TFlipAlbum> Book;

  explicit TBook(int w = 800, int h = 600) {
    App();
    TFlipAlbum::SetDefaultFramePacing(false);
    Book = std::make_unique<TFlipAlbum>();
    Book->resize(w, h);
    Book->show();
    QApplication::processEvents();
    Book->SetBackground(TBitmap32(), TPictureAlign::Tile, kBackground);
  }

  // Covers, `albumPages` album pages of plain colours, and the blank filler pages; the
  // lifecycle order of the main window. Each page i gets the pictures added by `pictures`.
  void Build(int albumPages) {
    TFlipAlbum& b = *Book;
    b.Clear();
    b.BeginUpdate();
    b.SetFrontCover(TBitmap32(), TPictureAlign::Stretch, kFrontCover);
    b.SetBackCover(TBitmap32(), TPictureAlign::Stretch, kBackCover);
    b.SetLeftPage(TBitmap32(40, 48, kPaper), TPictureAlign::Stretch, 0xFFFFFFFF);
    b.SetRightPage(TBitmap32(), TPictureAlign::Stretch, kRightPaper);
    b.AddFrontCoverPage();
    b.EndUpdate();
    b.BeginUpdate();
    b.AddBlankLeftPage();
    for (int i = 0; i < albumPages; ++i) b.AddPage(TBitmap32(500, 600, AlbumPageColour(i)));
    if (albumPages % 2 == 1) b.AddBlankLeftPage();
    b.AddBlankRightPage();
    b.AddBackCoverPage();
    b.EndUpdate();
  }

  // The widget x of the middle of frame column k (FrameAt gives k there).
  int ColumnX(int k) const {
    const TFlipGeometry& g = Book->Geometry();
    const double column = 2.0 * g.pw / (g.last + 1);
    return int(std::lround(g.cx - g.pw + (k + 0.5) * column));
  }
  int MidY() const { return Book->Geometry().top + Book->Geometry().ph / 2; }
  // Widget point of page point (px, py) on the right or left page.
  QPoint PagePoint(bool right, int px, int py) const {
    const TFlipGeometry& g = Book->Geometry();
    const int x0 = right ? g.cx : g.cx - g.pw;
    return QPoint(x0 + int(std::lround(px * g.pw / 500.0)), g.top + int(std::lround(py * g.ph / 600.0)));
  }

  void Click(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(Book.get(), button, {}, p);
    QTest::mouseRelease(Book.get(), button, {}, p);
  }
  void Drag(QPoint from, const std::vector<QPoint>& via, QPoint to) {
    QTest::mousePress(Book.get(), Qt::LeftButton, {}, from);
    for (const QPoint& p : via) QTest::mouseMove(Book.get(), p);
    QTest::mouseMove(Book.get(), to);
    QTest::mouseRelease(Book.get(), Qt::LeftButton, {}, to);
  }
};

}  // namespace vel::test
