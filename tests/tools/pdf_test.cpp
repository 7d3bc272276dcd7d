// albumtool pdf: the PDF read back by poppler's tools, page by page against albumtool render.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cmath>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "album/album_stream.h"
#include "common/test_files.h"
#include "tools/testutil_tool.h"

using namespace vel;
using namespace vel::test;

namespace {

// A photograph-like picture: smooth gradients with some detail.
TBitmap32 Photo(int w, int h) {
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int r = 255 * x / w, g = 255 * y / h;
      const int v = int(60 + 50 * std::sin(x / 31.0) * std::cos(y / 23.0));
      b.SetPixel(x, y, 0xFF000000u | TColor32(r) << 16 | TColor32(g) << 8 | TColor32(v));
    }
  return b;
}

QString TextPlacement(int x, int y, int angle, int opacity, const QString& text,
                      bool transparent) {
  return QStringLiteral("%1^**^%2,200,50,FALSE,%3,%4,%5|,Arial,20,FALSE,FALSE,FALSE,"
                        "4280295472,4294967295,2,0,0,%6,TRUE,")
      .arg(x)
      .arg(y)
      .arg(angle)
      .arg(opacity)
      .arg(text, transparent ? "TRUE" : "FALSE");
}

// Four pages: a photo; a photo with a caption; a photo with a turned caption and a
// translucent boxed note (drawn as pixels); a caption under a photo (pixels too).
QString MakeAlbum(const QTemporaryDir& dir, bool covers, const QString& password = {}) {
  TAlbumStream album;
  album.Clear();
  album.Title = "Print test";
  album.PageLayout = TPageLayout::Custom;
  album.JpegQuality = 90;
  album.ResizeMode = TResizeMode::rmKeep;
  const TBitmap32 photo = Photo(900, 700);
  // Each page's photo stands elsewhere, so that pages are told apart.
  const auto picture = [](int page) {
    return QStringLiteral("%1^**^250,300,240,FALSE,0,255,,TRUE,FALSE,0,").arg(150 + 40 * page);
  };
  album.AddItem(1, TItemKind::ikImage, &photo, "a.jpg", "", picture(1));
  album.AddItem(2, TItemKind::ikText, nullptr, "", "",
                TextPlacement(250, 500, 0, 255, "Harbour at dawn", true));
  album.AddItem(2, TItemKind::ikImage, &photo, "b.jpg", "", picture(2));
  album.AddItem(3, TItemKind::ikText, nullptr, "", "",
                TextPlacement(250, 470, 30, 255, "Turned caption", true));
  album.AddItem(3, TItemKind::ikText, nullptr, "", "",
                TextPlacement(250, 540, 0, 128, "Boxed note", false));
  album.AddItem(3, TItemKind::ikImage, &photo, "c.jpg", "", picture(3));
  album.AddItem(4, TItemKind::ikImage, &photo, "d.jpg", "", picture(4));
  album.AddItem(4, TItemKind::ikText, nullptr, "", "",
                TextPlacement(250, 250, 0, 255, "Hidden words", true));
  if (covers) {
    album.IncludeCovers = true;
    album.FrontCoverPicture = TBitmap32(50, 60, 0xFF803020);
    album.FrontCoverColor = 0xFF803020;
    album.BackCoverPicture = TBitmap32(50, 60, 0xFF203080);
    album.BackCoverColor = 0xFF203080;
    album.LeftPageColor = album.RightPageColor = 0xFFF0F0E0;
  }
  if (!password.isEmpty()) {
    album.Protected = true;
    album.Password = password;
  }
  const QString path = dir.path() + (covers ? "/covers.abm" : "/plain.abm");
  album.Save(path, 0);
  return path;
}

QString Output(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(120000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Root-mean-square difference of two pictures of one size over R, G and B, each pixel
// compared with the nearest match within one pixel of it in the other picture (two
// renderers may put an edge half a pixel apart); -1 when the sizes differ.
double RmseNear(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return -1;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      double best = 1e9;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int u = x + dx, v = y + dy;
          if (u < 0 || v < 0 || u >= b.width() || v >= b.height()) continue;
          const QRgb q = b.pixel(u, v);
          double d = 0;
          for (const int c : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
            d += double(c) * c;
          best = std::min(best, d);
        }
      sum += best;
    }
  return std::sqrt(sum / (3.0 * a.width() * a.height()));
}

QImage PdfPage(const QString& pdf, int page, const QString& prefix, int dpi = 96) {
  const QString n = QString::number(page);
  Output("pdftoppm", {"-r", QString::number(dpi), "-f", n, "-l", n, "-singlefile", "-png", pdf, prefix});
  return QImage(prefix + ".png").convertToFormat(QImage::Format_RGB32);
}

// How far a page of pdf lies from what `albumtool render` draws of that page of album
// (RmseNear); -1 when either picture cannot be had.
double PdfPageAgainstRender(const QString& album, const QString& pdf, int page,
                            const QString& prefix) {
  const QString png = prefix + "-render.png";
  const TRun rendered = Tool({"render", album, "--page", QString::number(page), "--out", png});
  EXPECT_EQ(rendered.code, 0) << rendered.err.toStdString();
  if (rendered.code != 0) return -1;
  return RmseNear(PdfPage(pdf, page, prefix), QImage(png).convertToFormat(QImage::Format_RGB32));
}

// albumtool with files limited to `bytes`, as on a disk that fills up while it writes.
TRun ToolOnAFullDisk(const QStringList& args, rlim_t bytes) {
  QProcess p;
  p.setChildProcessModifier([bytes] {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the run
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  p.start(kTool, args);
  p.waitForFinished(120000);
  TRun r;
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

// Readers repair a broken cross-reference table without a word, so it is checked here:
// every object it lists must start where it says. Returns the objects listed.
int CheckCrossReferences(const QString& pdf) {
  QFile f(pdf);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray d = f.readAll();
  const qsizetype sx = d.lastIndexOf("startxref");
  EXPECT_GE(sx, 0);
  const qsizetype x = d.mid(sx + 9, 24).trimmed().split('\n').value(0).toLongLong();
  EXPECT_TRUE(d.mid(x, 4) == "xref") << x;
  const qsizetype head = d.indexOf('\n', x) + 1, first = d.indexOf('\n', head) + 1;
  const int count = d.mid(head, first - head - 1).split(' ').value(1).toInt();
  int listed = 0;
  for (int i = 0; i < count; ++i) {
    const QByteArray e = d.mid(first + qsizetype(i) * 20, 20);
    if (e[17] != 'n') continue;
    ++listed;
    const qsizetype at = e.left(10).toLongLong();
    EXPECT_TRUE(d.mid(at).startsWith(QByteArray::number(i) + " 0 obj")) << "object " << i;
  }
  return listed;
}

}  // namespace

TEST(AlbumtoolPdf, PagesTextAndPicturesReadBack) {
  QTemporaryDir dir;
  const QString album = MakeAlbum(dir, false);
  const QString pdf = dir.path() + "/album.pdf";
  const TRun r = Tool({"pdf", album, pdf});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();

  const QString info = Output("pdfinfo", {pdf});
  EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+4\n"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+375 x 450 pts"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Print test"))) << info.toStdString();
  EXPECT_GT(CheckCrossReferences(pdf), 10);

  // The album's photos are stored as they are: JPEG at their own size, and the very bytes
  // of the album's entries.
  const QString images = Output("pdfimages", {"-list", pdf});
  EXPECT_EQ(images.count(QRegularExpression("\\s900\\s+700\\s+rgb\\s+3\\s+8\\s+jpeg")), 4)
      << images.toStdString();
  const QString files = dir.path() + "/files";
  ASSERT_EQ(Tool({"extract", album, files}).code, 0);
  Output("pdfimages", {"-j", pdf, dir.path() + "/img"});
  QStringList entries;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) entries << name;
  for (const QString& out : QDir(dir.path()).entryList({"img-*.jpg"}, QDir::Files, QDir::Name)) {
    const QByteArray bytes = ReadFileBytes(dir.path() + "/" + out);
    for (const QString& e : QStringList(entries))
      if (bytes == ReadFileBytes(files + "/" + e)) entries.removeAll(e);
  }
  EXPECT_TRUE(entries.isEmpty()) << "not found as they are: " << entries.join(' ').toStdString();

  // Text layers are text, turned, translucent on a box or under a photo alike.
  const QString text = Output("pdftotext", {"-raw", pdf, "-"});
  for (const char* words : {"Harbour at dawn", "Turned caption", "Boxed note", "Hidden words"})
    EXPECT_TRUE(text.contains(words)) << words << "\n" << text.toStdString();

  // Each page looks like the viewer's page (and not like another one).
  double other = 0;
  for (const int page : {1, 2, 3, 4}) {
    const QString png = dir.path() + QString("/render%1.png").arg(page);
    const TRun rendered = Tool({"render", album, "--page", QString::number(page), "--out", png});
    ASSERT_EQ(rendered.code, 0) << rendered.err.toStdString();
    const QImage shown = QImage(png).convertToFormat(QImage::Format_RGB32);
    const double rmse = RmseNear(PdfPage(pdf, page, dir.path() + QString("/pdf%1").arg(page)), shown);
    EXPECT_GE(rmse, 0) << "page " << page;
    EXPECT_LT(rmse, 6.0) << "page " << page;
    if (page == 3) other = RmseNear(PdfPage(pdf, 1, dir.path() + "/pdf1"), shown);
  }
  EXPECT_GT(other, 20.0) << other;

  // --dpi stores the photos finer than asked for at that resolution: a 300 x 240 layer at
  // 150 dpi holds 469 x 375 pixels.
  const QString capped = dir.path() + "/capped.pdf";
  ASSERT_EQ(Tool({"pdf", album, capped, "--dpi", "150"}).code, 0);
  const QString cappedImages = Output("pdfimages", {"-list", capped});
  EXPECT_EQ(cappedImages.count(QRegularExpression("\\s469\\s+375\\s+rgb\\s+3\\s+8\\s+jpeg")), 4)
      << cappedImages.toStdString();
  EXPECT_LT(QFileInfo(capped).size(), QFileInfo(pdf).size());
}

// Turned and translucent photos keep their bytes; a colour-keyed one is stored without loss
// with its transparency; all three look as the viewer shows them.
TEST(AlbumtoolPdf, TurnedTranslucentAndKeyedPicturesLookAsOnThePage) {
  QTemporaryDir dir;
  TAlbumStream album;
  album.Clear();
  album.PageLayout = TPageLayout::Custom;
  album.ResizeMode = TResizeMode::rmKeep;
  const TBitmap32 photo = Photo(600, 400);
  TBitmap32 keyed(200, 200, 0xFF00FF00);
  for (int y = 50; y < 150; ++y)
    for (int x = 50; x < 150; ++x) keyed.SetPixel(x, y, 0xFFC03010);
  album.AddItem(1, TItemKind::ikImage, &photo, "turned.jpg", "",
                "250^**^200,300,200,FALSE,30,255,,TRUE,FALSE,0,");
  album.AddItem(1, TItemKind::ikImage, &photo, "faded.jpg", "",
                "250^**^450,300,200,FALSE,0,128,,TRUE,FALSE,0,");
  album.AddItem(1, TItemKind::ikImage, &keyed, "keyed.png", "",
                QString("120^**^300,150,150,FALSE,0,255,,TRUE,TRUE,%1,").arg(0xFF00FF00u));
  const QString path = dir.filePath("turned.abm");
  album.Save(path, 0);
  const QString pdf = dir.filePath("turned.pdf");
  const TRun r = Tool({"pdf", path, pdf});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();

  const QString images = Output("pdfimages", {"-list", pdf});
  EXPECT_EQ(images.count(QRegularExpression("\\s600\\s+400\\s+rgb\\s+3\\s+8\\s+jpeg")), 2)
      << images.toStdString();
  // The keyed picture: its colours without loss, and a mask for the keyed colour.
  EXPECT_TRUE(images.contains(QRegularExpression("\\s200\\s+200\\s+rgb\\s+3\\s+8\\s+image")))
      << images.toStdString();
  EXPECT_TRUE(images.contains(QRegularExpression("smask\\s+200\\s+200\\s+gray\\s+1\\s+1\\s+image")))
      << images.toStdString();

  const double rmse = PdfPageAgainstRender(path, pdf, 1, dir.filePath("page"));
  EXPECT_GE(rmse, 0);
  EXPECT_LT(rmse, 6.0);
}

TEST(AlbumtoolPdf, CoversRangesAndPasswords) {
  QTemporaryDir dir;
  const QString album = MakeAlbum(dir, true, "secret");
  struct Case {
    QStringList extra;
    int pages;
    QRgb first;  // centre of the first PDF page
  } const cases[] = {
      {{}, 6, qRgb(0x80, 0x30, 0x20)},          // front cover, four pages, back cover
      {{"--pages", "2-3"}, 2, qRgb(0xF0, 0xF0, 0xE0)},  // pages only, no covers
      {{"--pages", "4"}, 1, qRgb(0xF0, 0xF0, 0xE0)},
  };
  for (const Case& c : cases) {
    const QString pdf = dir.path() + "/out.pdf";
    // Unprotected, so that the readers below need no password (encryption: its own test).
    const TRun r = Tool(QStringList{"pdf", album, pdf, "--dpi", "72", "--password-stdin",
                                    "--no-encrypt"} + c.extra,
                        "secret\n");
    ASSERT_EQ(r.code, 0) << c.extra.join(' ').toStdString() << r.err.toStdString();
    const QString info = Output("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QString("Pages:\\s+%1\n").arg(c.pages))))
        << c.extra.join(' ').toStdString() << info.toStdString();
    EXPECT_GT(CheckCrossReferences(pdf), c.pages) << c.extra.join(' ').toStdString();
    const QImage first = PdfPage(pdf, 1, dir.path() + "/first");
    // Page 2 of the album (the range's first) has its photo over the centre; its corner
    // shows the page colour, as the cover's centre shows the cover's.
    const QRgb got = c.extra.isEmpty() ? first.pixel(250, 300) : first.pixel(10, 10);
    EXPECT_NEAR(qRed(got), qRed(c.first), 10) << c.extra.join(' ').toStdString();
    EXPECT_NEAR(qGreen(got), qGreen(c.first), 10);
    EXPECT_NEAR(qBlue(got), qBlue(c.first), 10);
  }
}

TEST(AlbumtoolPdf, MistakesLeaveNoFile) {
  QTemporaryDir dir;
  const QString album = MakeAlbum(dir, false);
  // A folder nobody may write to; root writes anywhere but in /proc.
  const bool root = geteuid() == 0;
  const QString locked = root ? QStringLiteral("/proc") : dir.path() + "/locked";
  if (!root) {
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_EQ(chmod(QFile::encodeName(locked).constData(), 0555), 0);
  }
  const QString pdf = dir.path() + "/out.pdf";
  struct Case {
    QStringList args;
    const char* message;
  } const cases[] = {
      {{"pdf", album, locked + "/out.pdf"}, "Unable to write the PDF file"},
      {{"pdf", album, pdf, "--pages", "3-2"}, "--pages needs a range"},
      {{"pdf", album, pdf, "--pages", "x"}, "--pages needs a range"},
      {{"pdf", album, pdf, "--pages", "2-9"}, "no page 9"},
      {{"pdf", album, pdf, "--dpi", "10"}, "--dpi needs a number from 50 to 600"},
      {{"pdf", album, pdf, "--password", "x"}, "not taken on the command line"},
      {{"pdf", album}, "needs ALBUM and OUT.pdf"},
      {{"pdf", dir.path() + "/none.abm", pdf}, "no such file"},
  };
  for (const Case& c : cases) {
    const TRun r = Tool(c.args);
    EXPECT_EQ(r.code, 1) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
  }
  if (!root) {
    chmod(QFile::encodeName(locked).constData(), 0755);
    EXPECT_TRUE(QDir(locked).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
  }
  EXPECT_FALSE(QFile::exists(pdf));
  EXPECT_EQ(Tool({"pdf", "--help"}).code, 0);
  const TRun typo = Tool({"pdf", album, pdf, "--no-encrypt", "--dpi", "601"});
  EXPECT_EQ(typo.code, 1);
  EXPECT_FALSE(QFile::exists(pdf));

  // The disk fills up: the message, no half file, and an older file of that name intact.
  // The limit lets every file of the album through (each photo is a quarter of the PDF at
  // most), not the PDF.
  ASSERT_EQ(Tool({"pdf", album, pdf}).code, 0);
  const rlim_t limit = rlim_t(QFileInfo(pdf).size() * 2 / 3);
  WriteFileBytes(pdf, "older");
  const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
  const TRun full = ToolOnAFullDisk({"pdf", album, pdf}, limit);
  EXPECT_EQ(full.code, 1);
  EXPECT_TRUE(full.err.contains("Unable to write the PDF file")) << full.err.toStdString();
  EXPECT_EQ(ReadFileBytes(pdf), "older");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
}

// An album of one page of text whose covers, and with pages its page pictures too, show
// picture placed by align, exported as a PDF at 300 dpi; returns the PDF's path.
QString ExportCoverAlbum(const QTemporaryDir& dir, const TBitmap32& picture, TPictureAlign align,
                         bool pages) {
  TAlbumStream album;
  album.Clear();
  album.Title = "Covers";
  album.PageLayout = TPageLayout::Custom;
  album.AddItem(1, TItemKind::ikText, nullptr, "", "",
                TextPlacement(250, 300, 0, 255, "One page", true));
  album.IncludeCovers = true;
  album.FrontCoverPicture = album.BackCoverPicture = picture;
  album.FrontCoverAlign = album.BackCoverAlign = align;
  if (pages) {
    album.LeftPagePicture = album.RightPagePicture = picture;
    album.LeftPageAlign = album.RightPageAlign = align;
  }
  const QString path = dir.filePath("covers.abm");
  album.Save(path, 0);
  const QString pdf = dir.filePath("covers.pdf");
  const TRun r = Tool({"pdf", path, pdf});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  return pdf;
}

// A tiled cover keeps the size of its tiles on the page at any dpi: at 300 dpi the tiles
// are drawn from the picture enlarged, so the page read back at 96 dpi repeats every 50
// pixels as the book's cover does.
TEST(AlbumtoolPdf, TiledCoverKeepsItsTileSize) {
  QTemporaryDir dir;
  TBitmap32 tile(50, 60, 0xFFC02020);
  for (int y = 0; y < 60; ++y)
    for (int x = 25; x < 50; ++x) tile.SetPixel(x, y, 0xFF2020C0);
  const QString pdf = ExportCoverAlbum(dir, tile, TPictureAlign::Tile, false);
  const QImage cover = PdfPage(pdf, 1, dir.filePath("cover"));
  ASSERT_FALSE(cover.isNull());
  for (const int x : {10, 60, 110, 210}) {
    EXPECT_GT(qRed(cover.pixel(x, 30)), 150) << x;
    EXPECT_GT(qBlue(cover.pixel(x + 25, 30)), 150) << x + 25;
  }
}

// A stretched cover and page picture are read again from the album's files at the print
// size: the album holds them reduced to 500 x 600, where stripes two pixels wide are lost.
TEST(AlbumtoolPdf, StretchedCoverAndPageAreReadAtThePrintSize) {
  QTemporaryDir dir;
  TBitmap32 stripes(1200, 1440);
  for (int y = 0; y < 1440; ++y)
    for (int x = 0; x < 1200; ++x) stripes.SetPixel(x, y, x / 2 % 2 ? 0xFFFFFFFF : 0xFF000000);
  const QString pdf = ExportCoverAlbum(dir, stripes, TPictureAlign::Stretch, true);
  // The front cover, then album page 1 (a right-hand page), at the export's 300 dpi.
  for (const int page : {1, 2}) {
    const QImage shown = PdfPage(pdf, page, dir.filePath(QString("page%1").arg(page)), 300);
    ASSERT_GT(shown.width(), 1000) << page;
    // How far a row strays from its mean: the stripes' contrast.
    double sum = 0, spread = 0;
    for (int x = 0; x < shown.width(); ++x) sum += qGray(shown.pixel(x, 200));
    const double mean = sum / shown.width();
    for (int x = 0; x < shown.width(); ++x) spread += std::abs(qGray(shown.pixel(x, 200)) - mean);
    EXPECT_GT(spread / shown.width(), 70) << "page " << page;
  }
}

// The PDF of a protected album is encrypted with its password unless asked otherwise.
TEST(AlbumtoolPdf, ProtectedAlbumGivesAnEncryptedPdf) {
  QTemporaryDir dir;
  const QString album = MakeAlbum(dir, false, "se cret");
  const QString pdf = dir.path() + "/locked.pdf";
  TRun r = Tool({"pdf", album, pdf, "--dpi", "72", "--password-stdin"}, "se cret\n");
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const auto run = [](const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.start(args.front(), args.mid(1));
    p.waitForFinished(120000);
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  };
  QString out;
  EXPECT_NE(run({"pdftotext", pdf, "-"}), 0);
  EXPECT_NE(run({"pdftotext", "-upw", "wrong", pdf, "-"}), 0);
  ASSERT_EQ(run({"pdftotext", "-upw", "se cret", pdf, "-"}, &out), 0);
  EXPECT_TRUE(out.contains("Harbour at dawn")) << out.toStdString();
  ASSERT_EQ(run({"pdfinfo", "-upw", "se cret", pdf}, &out), 0);
  EXPECT_TRUE(out.contains(QRegularExpression("Encrypted:\\s+yes.*AES-256"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QRegularExpression("Pages:\\s+4\n"))) << out.toStdString();
  // The pictures are still there once the file is opened.
  ASSERT_EQ(run({"pdfimages", "-upw", "se cret", "-list", pdf}, &out), 0);
  EXPECT_GE(out.count(" jpeg "), 4) << out.toStdString();

  const QString open = dir.path() + "/open.pdf";
  r = Tool({"pdf", album, open, "--dpi", "72", "--password-stdin", "--no-encrypt"}, "se cret\n");
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("the PDF is not")) << r.err.toStdString();
  ASSERT_EQ(run({"pdfinfo", open}, &out), 0);
  EXPECT_TRUE(out.contains(QRegularExpression("Encrypted:\\s+no"))) << out.toStdString();
}

// A text layer whose font cannot show one of its characters goes as the layer's pixels;
// the others stay text.
TEST(AlbumtoolPdf, TextTheFontCannotShowGoesAsPixels) {
  QTemporaryDir dir;
  TAlbumStream album;
  album.Clear();
  album.PageLayout = TPageLayout::Custom;
  album.AddItem(1, TItemKind::ikText, nullptr, "", "",
                TextPlacement(250, 200, 0, 255, "Plain words", true));
  album.AddItem(1, TItemKind::ikText, nullptr, "", "",
                TextPlacement(250, 400, 0, 255, QString::fromUtf8("Tea \xe6\xbc\xa2"), true));
  const QString path = dir.filePath("glyphs.abm");
  album.Save(path, 0);
  const QString pdf = dir.filePath("glyphs.pdf");
  const TRun r = Tool({"pdf", path, pdf});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QString text = Output("pdftotext", {"-raw", pdf, "-"});
  EXPECT_TRUE(text.contains("Plain words")) << text.toStdString();
  EXPECT_FALSE(text.contains("Tea")) << text.toStdString();
  const double rmse = PdfPageAgainstRender(path, pdf, 1, dir.filePath("page"));
  EXPECT_GE(rmse, 0);
  EXPECT_LT(rmse, 6.0);
}
