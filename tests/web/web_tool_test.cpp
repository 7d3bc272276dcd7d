// albumtool web as a user runs it: the target folder rules, a protected album's password and
// what is left when it fails.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The build passes the tool's folder as VEL_BIN_DIR, which is joined with "/albumtool" at compile
// time.
const QString kTool = QStringLiteral(VEL_BIN_DIR "/albumtool");

struct TRun {
  int code = -1;
  QString err;
};

// Runs the tool with args, feeds input on stdin, then waits up to 20 s to start and 120 s to
// finish. The code is -1 unless the process exited normally, and only stderr is kept.
TRun Tool(const QStringList& args, const QByteArray& input = {}) {
  QProcess p;
  p.start(kTool, args);
  p.waitForStarted(20000);
  if (!input.isEmpty()) p.write(input);
  // Stdin is closed even without input, so a tool reading a password sees end of input instead of
  // waiting.
  p.closeWriteChannel();
  p.waitForFinished(120000);
  TRun r;
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

QStringList Entries(const QString& folder) {
  // Hidden entries count, so any leftover temporary file shows up when listings are compared.
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

class WebToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three JPEGs with hues 0, 90 and 180, whose names hold spaces, an ampersand, quotes and a
    // non-ASCII letter.
    for (int i = 0; i < 3; ++i) {
      QImage image(120, 90, QImage::Format_RGB32);
      image.fill(QColor::fromHsv(i * 90, 200, 200));
      pictures << dir.filePath(QString("photo %1 & \"é\".jpg").arg(i));
      ASSERT_TRUE(image.save(pictures.last(), "JPEG"));
    }
  }
  // Creates an album from all pictures. A non-empty password goes to stdin with a trailing
  // newline.
  QString Album(const QString& name, const QByteArray& password = {}) {
    const QString album = dir.filePath(name);
    QStringList args{"create", album, "--layout", "Two"};
    if (!password.isEmpty()) args << "--password-stdin";
    EXPECT_EQ(Tool(args + pictures, password.isEmpty() ? QByteArray() : password + "\n").code, 0);
    return album;
  }
  QTemporaryDir dir;
  QStringList pictures;
};

TEST_F(WebToolTest, AFolderWithFilesIsRefusedWithoutForce) {
  const QString album = Album("a.abm");
  const QString out = dir.filePath("site");
  ASSERT_TRUE(QDir().mkpath(out));
  QFile keep(out + "/keep.txt");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  // A snapshot of the parent folder shows that a refusal leaves nothing beside the target.
  const QStringList before = Entries(dir.path());
  const TRun refused = Tool({"web", album, out});
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(refused.err.contains("not empty")) << refused.err.toStdString();
  EXPECT_EQ(Entries(out), QStringList{"keep.txt"});
  EXPECT_EQ(Entries(dir.path()), before);

  EXPECT_EQ(Tool({"web", album, out, "--force"}).code, 0);
  EXPECT_TRUE(QFile::exists(out + "/index.html"));
  EXPECT_TRUE(QFile::exists(out + "/keep.txt"));
  // An empty folder, or none, is written without asking.
  EXPECT_EQ(Tool({"web", album, dir.filePath("new/../fresh")}).code, 0);
  EXPECT_TRUE(QFile::exists(dir.filePath("fresh/index.html")));
}

TEST_F(WebToolTest, AProtectedAlbumTakesItsPasswordAndAWrongOneWritesNothing) {
  const QString album = Album("locked.abm", "right one");
  const QStringList before = Entries(dir.path());
  const TRun wrong = Tool({"web", album, dir.filePath("site"), "--password-stdin"}, "wrong\n");
  EXPECT_NE(wrong.code, 0);
  EXPECT_EQ(Entries(dir.path()), before);

  const TRun right = Tool({"web", album, dir.filePath("site"), "--password-stdin"}, "right one\n");
  ASSERT_EQ(right.code, 0) << right.err.toStdString();
  EXPECT_TRUE(right.err.contains("encrypted"));
  EXPECT_TRUE(QFile::exists(dir.filePath("site/key.js")));
  // Encrypted output carries key.js and no plain photos folder.
  EXPECT_FALSE(QDir(dir.filePath("site/photos")).exists());
}

TEST_F(WebToolTest, AFileAsTargetIsRefused) {
  const QString album = Album("a.abm");
  const TRun r = Tool({"web", album, pictures[0]});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains("is a file")) << r.err.toStdString();
}

}  // namespace
