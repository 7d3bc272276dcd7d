// Hostile albums of a few hundred bytes: albumtool list and render run under an address-space
// cap and must end with a message, never take the machine's memory or write without end.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "common/test_files.h"
#include "tools/testutil_tool.h"

using namespace vel::test;

namespace {

// What albumtool may take at most here; the pictures below claim gigabytes at full size.
constexpr qint64 kAddressSpaceCap = qint64(1200) << 20;

TRun CappedTool(const QStringList& args) {
  QProcess p;
  p.start("prlimit", QStringList{QString("--as=%1").arg(kAddressSpaceCap), "--", kTool} + args);
  TRun r;
  if (!p.waitForStarted(20000)) return r;
  p.closeWriteChannel();
  p.waitForFinished(120000);
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

void Write(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// A small real JPEG whose frame header claims side x side pixels (its data then ends early).
QByteArray ClaimingJpeg(int side) {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(qRgb(200, 100, 50));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return WithClaimedJpegSize(bytes, side, side);
}

// A Custom album folder: LayOut.txt with one picture item per file, page by page.
QString AlbumFolder(const QTemporaryDir& dir, const QString& name,
                    const QList<QPair<QString, QByteArray>>& files, const QList<int>& pages) {
  const QString folder = dir.filePath(name);
  QDir().mkpath(folder);
  QByteArray layout = "[Album]\r\nItemPerPage=Custom\r\nItemCount=" +
                      QByteArray::number(files.size()) + "\r\n";
  for (int i = 0; i < files.size(); ++i) {
    Write(folder + "/" + files[i].first, files[i].second);
    layout += "[Item" + QByteArray::number(i) + "]\r\nPage=" + QByteArray::number(pages[i]) +
              "\r\nPlacement=250^**^300,400,400,TRUE,0,255,,TRUE,FALSE,0,\r\nFileName=" +
              files[i].first.toUtf8() + "\r\n";
  }
  Write(folder + "/LayOut.txt", layout);
  return folder;
}

TEST(HostileAlbum, PicturesClaimingHugeSizesEndWithinTheCap) {
  QTemporaryDir dir;
  QList<QPair<QString, QByteArray>> jpegs;
  for (int i = 0; i < 4; ++i) jpegs.append({QString("big%1.jpg").arg(i), ClaimingJpeg(16384)});
  const QList<QPair<QString, QByteArray>> emfs = {{"a.emf", ClaimingEmf(16384, 16384)},
                                                  {"b.emf", ClaimingEmf(16384, 16384)}};
  const QString jpegAlbum = AlbumFolder(dir, "jpegs", jpegs, {1, 1, 2, 2});
  const QString emfAlbum = AlbumFolder(dir, "emfs", emfs, {1, 2});

  for (const QString& album : {jpegAlbum, emfAlbum}) {
    SCOPED_TRACE(album.toStdString());
    QElapsedTimer timer;
    timer.start();
    const TRun list = CappedTool({"list", album});
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    EXPECT_EQ(list.out.count("\t16384x16384\n"), album == jpegAlbum ? 4 : 2) << list.out.toStdString();

    const TRun render = CappedTool({"render", album, "--all", "--out", album + "-pages"});
    EXPECT_GE(render.code, 0) << "killed or crashed: " << render.err.toStdString();
    EXPECT_EQ(QDir(album + "-pages").entryList(QDir::Files).size(), 2);
    if (album == emfAlbum) {
      // Full size is all an enhanced metafile can be read at: 1 GiB, over the budget.
      EXPECT_EQ(render.err.count("is not shown"), 2) << render.err.toStdString();
    }
    EXPECT_LT(timer.elapsed(), 60000);
  }
}

TEST(HostilePages, PageNumbersBeyondAnyBookMakeTheAlbumDamaged) {
  QTemporaryDir dir;
  QImage small(8, 8, QImage::Format_RGB32);
  small.fill(Qt::red);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  small.save(&buffer, "JPEG");
  const struct {
    const char* name;
    QList<int> pages;
    int damaged;  // the item named
  } cases[] = {{"far", {1, 2147483647}, 1}, {"overflow", {2147483647, -1}, 0}, {"limit", {10001}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QList<QPair<QString, QByteArray>> files;
    for (int i = 0; i < c.pages.size(); ++i) files.append({QString("p%1.jpg").arg(i), jpeg});
    const QString album = AlbumFolder(dir, c.name, files, c.pages);
    for (const QStringList& args :
         {QStringList{"list", album}, QStringList{"render", album, "--all", "--out", album + "-out"}}) {
      const TRun r = CappedTool(args);
      EXPECT_EQ(r.code, 1) << r.out.toStdString();
      EXPECT_TRUE(r.err.contains("The album is damaged")) << r.err.toStdString();
      EXPECT_TRUE(r.err.contains(QString("item %1 (\"p%1.jpg\")").arg(c.damaged)))
          << r.err.toStdString();
      EXPECT_EQ(r.err.count("The album is damaged"), 1) << r.err.toStdString();
      EXPECT_TRUE(QDir(album + "-out").isEmpty());
    }
  }
  // The limit itself is a page like any other.
  const QString edge = AlbumFolder(dir, "edge", {{"e.jpg", jpeg}}, {10000});
  const TRun r = CappedTool({"list", edge});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("PageCount=10000\n"));
}

}  // namespace
