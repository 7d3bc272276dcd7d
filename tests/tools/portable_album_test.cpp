// Portable self-running albums (albumtool make-exe --portable): the album file starts our
// static loader, which unpacks the carried viewer runtime once into the user's cache and
// starts it; a damaged runtime and a start without display are told, never silent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "album/self_running.h"
#include "tools/testutil_tool.h"

using namespace vel;
using namespace vel::test;

namespace {

const QString kPortable = QStringLiteral(VEL_BIN_DIR "/leafturn-portable");
const QString kEmbed = QStringLiteral(VEL_BIN_DIR "/leafturn-embed");

struct TStarted {
  int code = -1;
  QString err;
};

QProcessEnvironment Environment(const QString& cache) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CACHE_HOME", cache);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}

void Start(QProcess& p, const QString& program, const QStringList& args,
           const QProcessEnvironment& env) {
  p.setProcessEnvironment(env);
  p.start(program, args);
}

TStarted Finish(QProcess& p) {
  TStarted r;
  if (!p.waitForFinished(180000)) return r;
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

TStarted RunAlbum(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  Start(p, program, args, env);
  return Finish(p);
}

// The runtimes unpacked under cache (names), and whatever else lies there.
QStringList Runtimes(const QString& cache) {
  return QDir(cache + "/velloria/runtime")
      .entryList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Whether the screenshot shows the book's front cover as drawn from the default cover
// picture (red cloth), not a plain grey cover: the right half's middle is clearly coloured.
bool ShowsColoredCover(const QString& shot) {
  const QImage image(shot);
  if (image.isNull()) return false;
  const QColor c = image.pixelColor(image.width() * 3 / 4, image.height() / 2);
  const int spread = std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
  return spread > 40;
}

mode_t Mode(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// One album, made once, and the portable and plain self-running files of it.
class PortableAlbum : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    const QString photo = Picture(*dir, "photo.png", 160, 120, qRgb(20, 160, 60));
    album = dir->path() + "/trip.abm";
    ASSERT_EQ(Tool({"create", album, "--title", "Portable trip", photo}).code, 0);
    portable = dir->path() + "/trip-portable";
    const TRun r = Tool({"make-exe", album, portable, "--portable"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }

  static QTemporaryDir* dir;
  static QString album;
  static QString portable;
};
QTemporaryDir* PortableAlbum::dir = nullptr;
QString PortableAlbum::album;
QString PortableAlbum::portable;

TEST_F(PortableAlbum, CarriesTheRuntimeAndTheAlbumAndStartsFromTheCacheOnce) {
  ASSERT_TRUE(QFileInfo(kPortable).isFile());
  // The portable viewer, then the album as it was; readers of albums find it as in any
  // self-running album, and the plain one stays the lean viewer plus the album.
  EXPECT_EQ(QFileInfo(portable).size(), QFileInfo(kPortable).size() + QFileInfo(album).size());
  EXPECT_TRUE(CarriesAlbum(portable));
  EXPECT_TRUE(QFileInfo(portable).isExecutable());
  TRun r = Tool({"list", portable});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("Title=Portable trip\n")) << r.out.toStdString();
  const QString plain = dir->path() + "/trip-plain";
  ASSERT_EQ(Tool({"make-exe", album, plain}).code, 0);
  EXPECT_LE(QFileInfo(plain).size(), QFileInfo(kEmbed).size() + QFileInfo(album).size() + 1024 * 1024);

  QTemporaryDir cache;
  const QProcessEnvironment env = Environment(cache.path());
  const QString shot = dir->path() + "/shot.png";
  TStarted s = RunAlbum(portable, {"--screenshot", shot}, env);
  ASSERT_EQ(s.code, 0) << s.err.toStdString();
  EXPECT_TRUE(ShowsColoredCover(shot));
  const QStringList runtimes = Runtimes(cache.path());
  ASSERT_EQ(runtimes.size(), 1) << runtimes.join(' ').toStdString();
  EXPECT_EQ(runtimes[0].size(), 64);  // the runtime's SHA-256
  const QString runtime = cache.path() + "/velloria/runtime/" + runtimes[0];
  EXPECT_EQ(Mode(runtime), 0700u);
  EXPECT_EQ(Mode(cache.path() + "/velloria/runtime"), 0700u);
  EXPECT_TRUE(QFileInfo(runtime + "/leafturn").isExecutable());
  EXPECT_TRUE(QFileInfo(runtime + "/plugins/platforms/libqxcb.so").isFile());
  // Print support, TIFF and GraphicsMagick are not carried.
  for (const char* absent : {"libQt6PrintSupport.so.6", "libtiff.so.6", "libGraphicsMagick-Q16.so.3"})
    EXPECT_FALSE(QFileInfo::exists(runtime + "/lib/" + absent)) << absent;

  // A later start, and another album of the same build, use the same runtime.
  const QString marker = runtime + "/unchanged";
  ASSERT_TRUE(QFile(marker).open(QIODevice::WriteOnly));
  const QString other = dir->path() + "/other-portable";
  ASSERT_EQ(Tool({"make-exe", album, other, "--portable"}).code, 0);
  s = RunAlbum(other, {"--screenshot", dir->path() + "/other.png"}, env);
  EXPECT_EQ(s.code, 0) << s.err.toStdString();
  EXPECT_EQ(Runtimes(cache.path()), runtimes);
  EXPECT_TRUE(QFileInfo::exists(marker));
}

TEST_F(PortableAlbum, TwoAlbumsStartedAtOnceShareOneRuntime) {
  QTemporaryDir cache;
  const QProcessEnvironment env = Environment(cache.path());
  QProcess first, second;
  Start(first, portable, {"--screenshot", dir->path() + "/first.png"}, env);
  Start(second, portable, {"--screenshot", dir->path() + "/second.png"}, env);
  const TStarted a = Finish(first), b = Finish(second);
  EXPECT_EQ(a.code, 0) << a.err.toStdString();
  EXPECT_EQ(b.code, 0) << b.err.toStdString();
  EXPECT_TRUE(ShowsColoredCover(dir->path() + "/first.png"));
  EXPECT_TRUE(ShowsColoredCover(dir->path() + "/second.png"));
  // One runtime in place and no half-unpacked folder left beside it.
  const QStringList runtimes = Runtimes(cache.path());
  EXPECT_EQ(runtimes.size(), 1) << runtimes.join(' ').toStdString();
}

TEST_F(PortableAlbum, ADamagedRuntimeIsRefusedWithAMessage) {
  QByteArray bytes = ReadAll(portable);
  ASSERT_FALSE(bytes.isEmpty());
  // A byte in the middle of the carried runtime.
  const qint64 at = QFileInfo(kPortable).size() / 2;
  bytes[at] = char(bytes[at] ^ 0x5A);
  const QString damaged = dir->path() + "/damaged";
  QFile f(damaged);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  f.close();
  f.setPermissions(f.permissions() | QFileDevice::ExeOwner);

  QTemporaryDir cache;
  const TStarted s = RunAlbum(damaged, {}, Environment(cache.path()));
  EXPECT_NE(s.code, 0);
  EXPECT_TRUE(s.err.contains("This album cannot be shown: the viewer it carries is damaged "
                             "(its checksum does not match)"))
      << s.err.toStdString();
  EXPECT_TRUE(Runtimes(cache.path()).isEmpty()) << Runtimes(cache.path()).join(' ').toStdString();
}

TEST_F(PortableAlbum, AStartWithoutDisplayIsToldOnTheTerminalAndTheDesktop) {
  QTemporaryDir cache, tools;
  // The desktop's message tool, as the album finds it on PATH.
  const QString told = tools.path() + "/told";
  QFile tool(tools.path() + "/notify-send");
  ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
  tool.write(QString("#!/bin/sh\nprintf '%s\\n' \"$@\" >'%1'\n").arg(told).toUtf8());
  tool.close();
  tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner);

  QProcessEnvironment env = Environment(cache.path());
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("DISPLAY", ":97");  // no server there
  env.remove("WAYLAND_DISPLAY");
  env.insert("PATH", tools.path() + ":" + env.value("PATH"));
  const TStarted s = RunAlbum(portable, {}, env);
  EXPECT_NE(s.code, 0);
  EXPECT_TRUE(s.err.contains("This album cannot be shown: no display could be reached "
                             "(DISPLAY is \":97\")"))
      << s.err.toStdString();
  const QString message = QString::fromUtf8(ReadAll(told));
  EXPECT_TRUE(message.contains("Velloria\nThis album cannot be shown: no display")) << message.toStdString();
}

}  // namespace
