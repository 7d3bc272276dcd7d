// albumtool as a user runs it: real pictures, real album files, exit codes and messages.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "album/album_stream.h"
#include "album/work_folder.h"
#include "tools/testutil_tool.h"

using namespace vel;
using namespace vel::test;

namespace {

const QString kProbe = QStringLiteral(VEL_BIN_DIR "/selfrun_probe");

}  // namespace

TEST(Albumtool, EveryCommandHasHelp) {
  for (const char* command : {"create", "list", "extract", "pack", "make-exe"}) {
    const TRun r = Tool({command, "--help"});
    EXPECT_EQ(r.code, 0) << command;
    EXPECT_TRUE(r.out.startsWith(QString("usage: albumtool ") + command)) << r.out.toStdString();
  }
}

TEST(Albumtool, CreateListExtractPack) {
  QTemporaryDir dir;
  const QString a = Picture(dir, "a.png", 64, 48, qRgb(200, 30, 30));
  const QString b = Picture(dir, "b.png", 20, 60, qRgb(30, 30, 200));
  const QString sound = dir.path() + "/tune.mp3";
  QFile s(sound);
  ASSERT_TRUE(s.open(QIODevice::WriteOnly));
  s.write(QByteArray(3000, '\x33'));
  s.close();
  const QString album = dir.path() + "/out.abm";
  TRun r = Tool({"create", album, "--layout", "Custom", "--title", "Trip", "--author", "Me",
                 "--copyright", "(c) us", "--comment", "two words", "--quality", "80",
                 "--resize", "limit:32x32", "--sound", sound, "--loop", a, b});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();

  r = Tool({"list", album});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  for (const char* line : {"Title=Trip", "Author=Me", "Copyright=(c) us", "Comment=two words",
                           "Protected=No", "ItemPerPage=Custom", "ItemCount=2", "PageCount=2",
                           "IncludeSound=Yes", "SoundLoop=Yes"})
    EXPECT_TRUE(r.out.contains(QString(line) + "\n")) << line << "\n" << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QRegularExpression("\n1\tImage\ta\\.jpg\t[^\t]+,\t\n")))
      << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QRegularExpression("\n2\tImage\tb\\.jpg\t[^\t]+,\t\n")))
      << r.out.toStdString();

  TAlbumStream loaded;
  ASSERT_TRUE(loaded.Load(album));
  EXPECT_EQ(loaded.Comment, "two words");
  ASSERT_EQ(loaded.ItemCount, 2);
  EXPECT_LE(loaded.GetItem(0).Picture->Width(), 32);
  EXPECT_LE(loaded.GetItem(1).Picture->Height(), 32);
  EXPECT_EQ(ReadAll(loaded.SoundFile), ReadAll(sound));
  CloseWorkFolder(loaded.WorkFolder);

  const QString folder = dir.path() + "/unpacked";
  r = Tool({"extract", album, folder});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  QStringList files = QDir(folder).entryList(QDir::Files);
  files.sort();
  EXPECT_EQ(files, (QStringList{"LayOut.txt", "Sound.mp3", "a.jpg", "b.jpg"}));
  r = Tool({"extract", album, folder});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains("--force")) << r.err.toStdString();
  EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
  EXPECT_EQ(Tool({"extract", album, folder, "--force"}).code, 0);

  const QString repacked = dir.path() + "/re.abm";
  r = Tool({"pack", folder, repacked});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const TRun again = Tool({"list", repacked});
  EXPECT_EQ(again.out, Tool({"list", album}).out);
}

TEST(Albumtool, AutomaticLayoutsPlaceThePictures) {
  QTemporaryDir dir;
  QStringList pictures;
  for (int i = 0; i < 7; ++i)
    pictures << Picture(dir, QString("p%1.png").arg(i), 30 + i, 20, qRgb(i * 30, 100, 50));
  const std::pair<const char*, int> cases[] = {{"One", 7}, {"Two", 4},  {"Four", 2},
                                               {"Six", 2}, {"Eight", 1}};
  for (const auto& [layout, pages] : cases) {
    const QString album = dir.path() + "/" + layout + ".abm";
    ASSERT_EQ(Tool(QStringList{"create", album, "--layout", layout} + pictures).code, 0) << layout;
    const TRun r = Tool({"list", album});
    EXPECT_TRUE(r.out.contains(QString("ItemPerPage=%1\n").arg(layout))) << layout;
    EXPECT_TRUE(r.out.contains(QString("PageCount=%1\n").arg(pages))) << layout;
    EXPECT_TRUE(r.out.contains("ItemCount=7\n")) << layout;
  }
}

TEST(Albumtool, ErrorsAreOneLineWithStatusOne) {
  QTemporaryDir dir;
  const QString a = Picture(dir, "a.png", 10, 10, qRgb(1, 2, 3));
  QFile junk(dir.path() + "/junk.abm");
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not an album");
  junk.close();
  QFile text(dir.path() + "/notes.txt");
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("hello");
  text.close();
  const QString out = dir.path() + "/x.abm";
  const QStringList cases[] = {
      {"nosuchcommand"},
      {"create", out},
      {"create", out, dir.path() + "/missing.png"},
      {"create", out, dir.path() + "/notes.txt"},
      {"create", out, "--layout", "Nine", a},
      {"create", out, "--quality", "101", a},
      {"create", out, "--resize", "limit:10", a},
      {"create", out, "--sound", dir.path() + "/none.mp3", a},
      {"create", out, "--password", "secret", a},
      {"create", out, "--bogus", a},
      {"list"},
      {"list", dir.path() + "/none.abm"},
      {"list", dir.path() + "/junk.abm"},
      {"extract", dir.path() + "/junk.abm", dir.path() + "/d"},
      {"pack", dir.path() + "/nofolder", out},
      {"make-exe", dir.path() + "/notes.txt", dir.path() + "/x.exe", "--viewer", kProbe},
      {"make-exe", a, dir.path() + "/x.exe", "--viewer", dir.path() + "/no-viewer"},
  };
  for (const QStringList& args : cases) {
    const TRun r = Tool(args);
    EXPECT_EQ(r.code, 1) << args.join(' ').toStdString();
    if (args[0] == "nosuchcommand") continue;  // followed by the command overview
    EXPECT_TRUE(r.err.startsWith("albumtool")) << r.err.toStdString();
    EXPECT_EQ(r.err.count('\n'), 1) << args.join(' ').toStdString() << ": " << r.err.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(out));
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/x.exe"));
}

TEST(Albumtool, ProtectedAlbumsTakeThePasswordFromStdin) {
  QTemporaryDir dir;
  const QString a = Picture(dir, "a.png", 16, 16, qRgb(9, 9, 9));
  const QString album = dir.path() + "/p.abm";
  ASSERT_EQ(Tool({"create", album, "--protect", "--password-stdin", a}, "pass word\n").code, 0);
  TRun r = Tool({"list", album, "--password-stdin"}, "pass word\n");
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("Protected=Yes\n"));
  r = Tool({"list", album, "--password-stdin"}, "Pass word\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Tool({"list", album, "--password-stdin"}).code, 1);  // no input at all

  r = Tool({"extract", album, dir.path() + "/out", "--password-stdin"}, "pass word\n");
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(QFileInfo::exists(dir.path() + "/out/a.jpg"));
  QProcess unzip;
  unzip.start("unzip", {"-t", "-P", "pass word", album});
  ASSERT_TRUE(unzip.waitForFinished(60000));
  EXPECT_EQ(unzip.exitCode(), 0);

  r = Tool({"pack", dir.path() + "/out", dir.path() + "/q.abm", "--protect", "--password-stdin"},
           "other\n");
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(Tool({"list", dir.path() + "/q.abm", "--password-stdin"}, "other\n").code, 0);
}

TEST(Albumtool, MakeExeWritesARunningAlbum) {
  QTemporaryDir dir;
  const QString a = Picture(dir, "a.png", 16, 16, qRgb(9, 9, 9));
  const QString album = dir.path() + "/show.abm";
  ASSERT_EQ(Tool({"create", album, "--title", "Shown", a}).code, 0);
  const QString exe = dir.path() + "/show";
  TRun r = Tool({"make-exe", album, exe, "--viewer", kProbe});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  QProcess run;
  run.start(exe, {});
  ASSERT_TRUE(run.waitForFinished(60000));
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_TRUE(run.readAllStandardOutput().contains("title: Shown"));

  // From a self-running album and from a folder, the same album comes out.
  ASSERT_EQ(Tool({"make-exe", exe, dir.path() + "/again.exe", "--viewer", kProbe}).code, 0);
  ASSERT_EQ(Tool({"extract", album, dir.path() + "/f"}).code, 0);
  ASSERT_EQ(Tool({"make-exe", dir.path() + "/f", dir.path() + "/folder.exe", "--viewer", kProbe})
                .code,
            0);
  for (const char* made : {"/again.exe", "/folder.exe"}) {
    r = Tool({"list", dir.path() + made});
    EXPECT_EQ(r.code, 0) << made << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Title=Shown\n")) << made;
  }
}
