// Starts the real leafturn on a virtual X display, turns a sheet and saves a screenshot of
// the window into the build folder (leafturn_smoke.png).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "album_fixture.h"

namespace {

struct TRun {
  int ExitCode = -1;
  QString Output;
};

// Runs program (with args) on a virtual display; empty Output and ExitCode -1 on a hang.
TRun RunOnDisplay(const QString& xvfb, const QString& program, const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(xvfb, QStringList{"-a", "-s", "-screen 0 1024x768x24", program} + args);
  TRun run;
  if (!p.waitForStarted(10000)) return run;
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished(5000);
    run.Output = "timed out: " + p.readAll();
    return run;
  }
  run.Output = p.readAll();
  run.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  return run;
}

void ExpectDrawnScreenshot(const QString& shot) {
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

class SmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "smoke_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    leafturn = QStringLiteral(VEL_BIN_DIR) + "/leafturn";
    ASSERT_TRUE(QFileInfo(leafturn).isExecutable()) << "build leafturn first";
    ASSERT_TRUE(dir.isValid());
  }
  QString Screenshot(const QString& name) const {
    const QString shot = QDir(QStringLiteral(VEL_BIN_DIR) + "/..").absoluteFilePath(name);
    QFile::remove(shot);
    return shot;
  }
  QString xvfb, leafturn;
  QTemporaryDir dir;
};

TEST_F(SmokeTest, LeafturnShowsAnAlbumOnARealDisplay) {
  veltest::TAlbumSpec spec;
  spec.Pages = 3;
  spec.Title = "Smoke";
  const QString album = dir.filePath("smoke.abm");
  veltest::SaveAlbum(album, spec);
  const QString shot = Screenshot("leafturn_smoke.png");
  const TRun run = RunOnDisplay(xvfb, leafturn, {"--turn", "1", "--screenshot", shot, album});
  EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
  ExpectDrawnScreenshot(shot);
}

// A self-running album is leafturn itself: started without an album argument it opens the
// album it carries.
TEST_F(SmokeTest, SelfRunningAlbumOpensItself) {
  veltest::TAlbumSpec spec;
  spec.Pages = 2;
  spec.Mode = 1;
  spec.ViewerProgram = leafturn;
  const QString exe = dir.filePath("album.exe");
  veltest::SaveAlbum(exe, spec);
  ASSERT_TRUE(QFileInfo(exe).isExecutable());
  const QString shot = Screenshot("leafturn_self_running.png");
  const TRun run = RunOnDisplay(xvfb, exe, {"--screenshot", shot});
  EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
  ExpectDrawnScreenshot(shot);
}

// On a real display: open an album, press T for the page overview, click its fourth
// thumbnail (page 3) and the status line says where the book now is.
TEST_F(SmokeTest, OverviewClickTurnsTheBookThere) {
  const QString probe = QStringLiteral(VEL_BIN_DIR) + "/leafturn_overview_probe";
  ASSERT_TRUE(QFileInfo(probe).isExecutable()) << "build leafturn_overview_probe first";
  veltest::TAlbumSpec spec;
  spec.Pages = 6;
  const QString album = dir.filePath("overview.abm");
  veltest::SaveAlbum(album, spec);
  const TRun run = RunOnDisplay(xvfb, probe, {album});
  EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
  EXPECT_TRUE(run.Output.contains("thumbnails: 8 of 8")) << run.Output.toStdString();
  EXPECT_TRUE(run.Output.contains("overview: hidden")) << run.Output.toStdString();
  EXPECT_TRUE(run.Output.contains("indicator: Pages 2-3 of 6")) << run.Output.toStdString();
}

// The real leafturn on a virtual display, with a real held key: Right is held for a second
// (the X server repeats it meanwhile). The page shown a little after the release (once the
// turn under way has ended) is still the page a second later: no queued turns run on.
TEST_F(SmokeTest, HeldArrowKeyStopsWithTheKey) {
  const QString xdotool = QStandardPaths::findExecutable("xdotool");
  ASSERT_FALSE(xdotool.isEmpty()) << "xdotool is not installed (scripts/setup installs it)";
  ASSERT_FALSE(QStandardPaths::findExecutable("import").isEmpty()) << "ImageMagick's import";
  veltest::TAlbumSpec spec;
  spec.Pages = 40;
  const QString album = dir.filePath("held.abm");
  veltest::SaveAlbum(album, spec);
  const QString script = dir.filePath("hold.sh");
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The window is named after the album once its book is complete.
    f.write(R"(#!/bin/sh
"$1" "$2" &
viewer=$!
window=$(timeout 60 xdotool search --sync --name "Marlowen Velloria - held.abm" | head -n 1)
[ -n "$window" ] || { kill $viewer; echo "no window"; exit 3; }
xdotool mousemove 0 0
xdotool windowfocus --sync "$window"
sleep 0.5
import -window root "$3/before.png"
xdotool keydown Right
sleep 1
xdotool keyup Right
sleep 0.6
import -window root "$3/after.png"
sleep 1
import -window root "$3/later.png"
kill $viewer
wait $viewer
exit 0
)");
  }
  ASSERT_TRUE(QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner));
  const TRun run = RunOnDisplay(xvfb, script, {leafturn, album, dir.path()});
  ASSERT_EQ(run.ExitCode, 0) << run.Output.toStdString();
  const QImage before(dir.filePath("before.png")), after(dir.filePath("after.png")),
      later(dir.filePath("later.png"));
  ASSERT_FALSE(before.isNull() || after.isNull() || later.isNull()) << run.Output.toStdString();
  auto differing = [](const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return qint64(a.width()) * a.height();
    qint64 n = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
  };
  // Pages were turned while the key was down ...
  EXPECT_GT(differing(before, after), 5000);
  // ... and none after it came up.
  EXPECT_EQ(differing(after, later), 0);
}

}  // namespace
