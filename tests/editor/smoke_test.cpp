// Starts the real quillbind on a virtual X display with an album, moves its picture with
// the arrow key, saves with Ctrl+S and checks the saved placement.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "album/album_stream.h"
#include "layers/image_layer.h"
#include "layers/rotated_layer.h"

using namespace vel;

namespace {

// Static argc and argv stay valid for as long as the application object lives, which Qt requires.
// One is made only when no earlier test made it already.
TEST(SmokeTest, QuillbindMovesAPictureWithTheKeysAndSavesWithCtrlS) {
  static int argc = 1;
  static char name[] = "smoke_test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
  // Without a virtual X server the test is skipped, not failed.
  if (xvfb.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  const QString quillbind = QStringLiteral(VEL_BIN_DIR) + "/quillbind";
  ASSERT_TRUE(QFileInfo(quillbind).isExecutable()) << "build quillbind first";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  // One page holding one picture, free to move, centred on the page.
  TBitmap32 picture(80, 60, 0xFF3070C0);
  // A stand-alone layer is used only to produce the placement text for the album item: the
  // picture, centred at 250,300.
  TImageLayer probe(nullptr);
  probe.SetPicture(picture);
  probe.SetPosition({250, 300});
  TAlbumStream album;
  album.PageCount = 1;
  album.JpegQuality = 90;
  album.AddItem(1, TItemKind::ikImage, &picture, "blue.jpg", "", probe.SaveToString());
  const QString path = dir.filePath("smoke.abm");
  ASSERT_TRUE(album.Save(path, 0));
  // Any old screenshot is deleted first, so a file left by an earlier run cannot pass the check
  // below.
  const QString shot = QDir(QStringLiteral(VEL_BIN_DIR) + "/..").absoluteFilePath("quillbind_smoke.png");
  QFile::remove(shot);

  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  // "-a" lets xvfb-run pick a free display, and "-s" passes the screen size to the server. The
  // expected result is only a change of x by 10.
  p.start(xvfb, {"-a", "-s", "-screen 0 1280x900x24", quillbind, "--keys",
                 "Down,Down,Right,Ctrl+S", "--screenshot", shot, path});
  ASSERT_TRUE(p.waitForStarted(10000));
  // On timeout the child is killed, so it does not outlive the test, and its merged output is
  // reported.
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished(5000);
    FAIL() << "quillbind did not finish: " << p.readAll().toStdString();
  }
  const QString output = QString::fromUtf8(p.readAll());
  EXPECT_EQ(p.exitCode(), 0) << output.toStdString();
  EXPECT_FALSE(QImage(shot).isNull()) << output.toStdString();

  TAlbumStream saved;
  ASSERT_TRUE(saved.Load(path));
  ASSERT_EQ(saved.Items.size(), 1u);
  // The first comma-separated field of the placement is the centre. From 250,300 it must be
  // 260,300.
  const TFloatPoint centre = TextToPoint(saved.Items[0]->Placement.section(',', 0, 0));
  EXPECT_DOUBLE_EQ(centre.x, 260);
  EXPECT_DOUBLE_EQ(centre.y, 300);
  // Loading unpacks into a work folder, and the test removes that folder itself.
  QDir(saved.WorkFolder).removeRecursively();

  // The viewer opens what the editor saved.
  const QString leafturn = QStringLiteral(VEL_BIN_DIR) + "/leafturn";
  // If the viewer is not built, the test ends here as passed.
  if (!QFileInfo(leafturn).isExecutable()) return;
  const QString view = QDir(QStringLiteral(VEL_BIN_DIR) + "/..").absoluteFilePath("quillbind_smoke_view.png");
  QFile::remove(view);
  p.start(xvfb, {"-a", "-s", "-screen 0 1024x768x24", leafturn, "--screenshot", view, path});
  ASSERT_TRUE(p.waitForStarted(10000));
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
  EXPECT_FALSE(QImage(view).isNull());
}

}  // namespace
