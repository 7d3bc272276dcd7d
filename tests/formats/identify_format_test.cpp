// albumtool identify, run as a program on real files.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "formats/jpeg_writer.h"
#include "testutil_pictures.h"

namespace vel {
namespace {

// Result of one albumtool run. `Identify` always fills both fields: the exit code, and standard
// output decoded with the local 8-bit encoding.
struct TRun {
  int code = -1;
  QString out;
};

// Starts the built albumtool from the build's bin directory with `identify` put before the
// arguments, and waits at most 60 seconds. A timeout is recorded as a test failure, but whatever
// was captured is still returned.
TRun Identify(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(VEL_BIN_DIR "/albumtool"), QStringList{"identify"} + args);
  EXPECT_TRUE(p.waitForFinished(60000));
  return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput())};
}

TEST(AlbumtoolIdentify, OneLinePerFileAndExitCode) {
  QTemporaryDir dir;
  const QString jpg = dir.filePath("a.jpg"), png = dir.filePath("b.png"),
                bad = dir.filePath("bad.gif"), txt = dir.filePath("notes.txt");
  SavePictureJpeg(test::PatternPicture(7, 5), jpg, 90);
  ASSERT_TRUE(test::PatternPicture(3, 9).ToQImage().save(png));
  test::WriteFileBytes(bad, "GIF89a broken");
  test::WriteFileBytes(txt, "text");

  const TRun good = Identify({jpg, png});
  EXPECT_EQ(good.code, 0);
  EXPECT_EQ(good.out, jpg + ": 7x5\n" + png + ": 3x9\n");

  // Files are reported in argument order. One file that cannot be identified makes the whole run
  // exit with 1, while the readable files still get their size lines.
  const TRun mixed = Identify({txt, jpg, bad});
  EXPECT_EQ(mixed.code, 1);
  // Skipping empty parts drops the empty piece after the last newline, so three files give exactly
  // three lines.
  const QStringList lines = mixed.out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3) << mixed.out.toStdString();
  EXPECT_EQ(lines[0], txt + ": error: not a supported picture file");
  EXPECT_EQ(lines[1], jpg + ": 7x5");
  EXPECT_TRUE(lines[2].startsWith(bad + ": error: ")) << lines[2].toStdString();

  const TRun help = Identify({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.startsWith("usage: albumtool identify FILE...")) << help.out.toStdString();
  // Running with no file at all is an error too, with exit code 1.
  EXPECT_EQ(Identify({}).code, 1);
}

}  // namespace
}  // namespace vel
