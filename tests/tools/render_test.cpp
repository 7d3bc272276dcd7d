// albumtool render on albums made by albumtool create: real files, PNG pages read back.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "tools/testutil_tool.h"

using namespace vel::test;

namespace {

// Colour at the page centre, where an automatically placed picture of a one-picture page
// always lies.
QRgb Centre(const QString& png) {
  // A page of any other size, or a file that cannot be read (a null image of size 0x0), gives 0,
  // which is black, so the caller's colour check fails instead of reading outside the image;
  // 250,300 is the middle of a 500x600 page.
  const QImage page(png);
  if (page.size() != QSize(500, 600)) return 0;
  return page.pixel(250, 300);
}

// Each channel may differ by up to 12 either way: for a wanted red of 200, any red from 188 to 212
// passes.
void ExpectNear(QRgb got, QRgb want) {
  EXPECT_NEAR(qRed(got), qRed(want), 12);
  EXPECT_NEAR(qGreen(got), qGreen(want), 12);
  EXPECT_NEAR(qBlue(got), qBlue(want), 12);
}

}  // namespace

TEST(AlbumtoolRender, WritesEveryPageOrOne) {
  QTemporaryDir dir;
  const QString a = Picture(dir, "a.png", 64, 48, qRgb(200, 30, 30));
  const QString b = Picture(dir, "b.png", 20, 60, qRgb(30, 30, 200));
  const QString album = dir.path() + "/out.abm";
  TRun r = Tool({"create", album, "--layout", "Custom", a, b});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();

  // With the Custom layout the two pictures come out as two pages, named page-001.png and
  // page-002.png, in picture order.
  const QString folder = dir.path() + "/pages";
  r = Tool({"render", album, "--all", "--out", folder});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"page-001.png", "page-002.png"}));
  ExpectNear(Centre(folder + "/page-001.png"), qRgb(200, 30, 30));
  ExpectNear(Centre(folder + "/page-002.png"), qRgb(30, 30, 200));

  // One page written to a file path must match, pixel for pixel, the same page written by --all.
  r = Tool({"render", album, "--page", "2", "--out", dir.path() + "/two.png"});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(QImage(dir.path() + "/two.png"), QImage(folder + "/page-002.png"));
}

TEST(AlbumtoolRender, ProtectedAlbumsAndMistakes) {
  QTemporaryDir dir;
  const QString a = Picture(dir, "a.png", 64, 48, qRgb(30, 200, 30));
  const QString album = dir.path() + "/locked.abm";
  // The password is read from standard input including its newline; the same album given a wrong
  // one later makes render exit with 1.
  ASSERT_EQ(Tool({"create", album, "--layout", "One", "--protect", "--password-stdin", a}, "secret\n").code, 0);
  const QString png = dir.path() + "/p.png";
  TRun r = Tool({"render", album, "--page", "1", "--out", png, "--password-stdin"}, "secret\n");
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  ExpectNear(Centre(png), qRgb(30, 200, 30));
  EXPECT_EQ(Tool({"render", album, "--page", "1", "--out", png, "--password-stdin"}, "wrong\n").code, 1);

  // Every case must exit with 1 and name its message on standard error; each is fed the password,
  // whether or not it asks for it.
  struct Case {
    QStringList args;
    const char* message;
  } const cases[] = {
      {{"render", album, "--out", png}, "either --page N or --all"},
      {{"render", album, "--all", "--page", "1", "--out", png}, "either --page N or --all"},
      {{"render", album, "--page", "1"}, "--out"},
      {{"render", album, "--page", "0", "--out", png}, "page number"},
      {{"render", album, "--page", "2", "--out", png, "--password-stdin"}, "no page 2"},
      {{"render", dir.path() + "/none.abm", "--all", "--out", png}, "no such file"},
      {{"render", album, "--page", "1", "--out", dir.path() + "/no/such/dir/p.png", "--password-stdin"},
       "cannot write"},
  };
  for (const auto& k : cases) {
    r = Tool(k.args, "secret\n");
    EXPECT_EQ(r.code, 1) << k.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(k.message))) << r.err.toStdString();
  }
  EXPECT_EQ(Tool({"render", "--help"}).code, 0);
}
