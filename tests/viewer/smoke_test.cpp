// Starts the real leafturn on a virtual X display, turns a sheet and saves a screenshot of
// the window into the build folder (leafturn_smoke.png).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "album_fixture.h"

namespace {

TEST(SmokeTest, LeafturnShowsAnAlbumOnARealDisplay) {
  int argc = 1;
  char name[] = "smoke_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);

  const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
  if (xvfb.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  const QString leafturn = QStringLiteral(VEL_BIN_DIR) + "/leafturn";
  ASSERT_TRUE(QFileInfo(leafturn).isExecutable()) << "build leafturn first";

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  veltest::TAlbumSpec spec;
  spec.Pages = 3;
  spec.Title = "Smoke";
  const QString album = dir.filePath("smoke.abm");
  veltest::SaveAlbum(album, spec);

  const QString shot = QDir(QStringLiteral(VEL_BIN_DIR) + "/..").absoluteFilePath("leafturn_smoke.png");
  QFile::remove(shot);
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(xvfb, {"-a", "-s", "-screen 0 1024x768x24", leafturn, "--turn", "1", "--screenshot",
                 shot, album});
  ASSERT_TRUE(p.waitForStarted(10000));
  const bool finished = p.waitForFinished(120000);
  if (!finished) p.kill();
  ASSERT_TRUE(finished) << p.readAll().toStdString();
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();

  const QImage image(shot);
  ASSERT_FALSE(image.isNull()) << "no screenshot at " << shot.toStdString();
  EXPECT_GE(image.width(), 200);
  EXPECT_GE(image.height(), 200);
  // Something was drawn: the picture is not a single colour.
  const QRgb first = image.pixel(image.width() / 2, image.height() / 2);
  bool varied = false;
  for (int y = 0; y < image.height() && !varied; y += 7)
    for (int x = 0; x < image.width() && !varied; x += 7) varied = image.pixel(x, y) != first;
  EXPECT_TRUE(varied);
}

}  // namespace
