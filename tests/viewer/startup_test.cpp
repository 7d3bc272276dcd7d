// Starts the real leafturn as a user would (offscreen) and looks at what it leaves behind:
// the start-up clean-up, the file association, the command line, the exit status of
// unattended runs and the signals that end it.
#include <gtest/gtest.h>

#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "album_fixture.h"
#include "platform/app_data.h"
#include "vel_version.h"

namespace {

struct TRun {
  int ExitCode = -1;  // -2: crashed or killed, -1: did not finish
  QString Out, Err;
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "startup_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    leafturn = QStringLiteral(VEL_BIN_DIR) + "/leafturn";
    ASSERT_TRUE(QFileInfo(leafturn).isExecutable()) << "build leafturn first";
    ASSERT_TRUE(home.isValid() && work.isValid());
    // Each test its own data, settings and lock folders: leafturn must find itself alone.
    for (const char* sub : {"data", "config", "run"}) ASSERT_TRUE(QDir(home.path()).mkpath(sub));
  }

  QString Data() const { return home.filePath("data"); }
  QString VelloriaData() const { return Data() + "/Velloria"; }

  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", Data());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    return env;
  }

  void Start(QProcess& p, const QString& program, const QStringList& args,
             const QProcessEnvironment& env) const {
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work.path());
    p.start(program, args);
  }

  TRun Run(const QString& program, const QStringList& args) const {
    return Run(program, args, Environment());
  }
  TRun Run(const QString& program, const QStringList& args, const QProcessEnvironment& env) const {
    QProcess p;
    Start(p, program, args, env);
    TRun run;
    if (!p.waitForStarted(10000)) return run;
    if (!p.waitForFinished(120000)) {
      p.kill();
      p.waitForFinished(5000);
      return run;
    }
    run.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    run.Out = QString::fromUtf8(p.readAllStandardOutput());
    run.Err = QString::fromUtf8(p.readAllStandardError());
    return run;
  }

  // Numbered folders and markers in our data folder: what open albums leave.
  QStringList WorkFolderTraces() const {
    QStringList traces;
    for (const QFileInfo& e : QDir(VelloriaData()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
      bool number = false;
      e.fileName().toLongLong(&number);
      if ((e.isDir() && number) || e.fileName().endsWith(".work")) traces << e.fileName();
    }
    return traces;
  }

  QString Settings() const {
    QFile f(VelloriaData() + "/Leafturn.ini");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  QString leafturn;
  QTemporaryDir home, work;
};

void Touch(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write("photo");
}

// A self-running album lies among the user's folders, whose names may be numbers; the
// clean-up must only ever remove the stale work folders in our own data folder.
TEST_F(StartupTest, CleanupLeavesTheUsersFoldersAndRemovesOnlyStaleWorkFolders) {
  veltest::TAlbumSpec spec;
  spec.Pages = 2;
  spec.Mode = 1;
  spec.ViewerProgram = leafturn;
  const QString album = work.filePath("Holiday");
  veltest::SaveAlbum(album, spec);
  QDir user(work.path());
  ASSERT_TRUE(user.mkpath("2023") && user.mkpath("5"));
  Touch(user.filePath("2023/photo.jpg"));

  ASSERT_TRUE(QDir().mkpath(VelloriaData()));
  const QString stale = VelloriaData() + "/20250101000000001";
  const QString unmarked = VelloriaData() + "/20250101000000002";
  ASSERT_TRUE(QDir().mkpath(stale) && QDir().mkpath(unmarked));
  Touch(stale + "/p1.jpg");
  Touch(unmarked + "/p1.jpg");
  {
    QFile marker(vel::WorkFolderMarker(stale));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("2147483647\n");  // a process that has ended
  }

  const TRun run = Run(album, {"--screenshot", work.filePath("shot.png")});
  EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  EXPECT_TRUE(QFile::exists(user.filePath("2023/photo.jpg")));
  EXPECT_TRUE(user.exists("5"));
  EXPECT_TRUE(QFile::exists(album));
  EXPECT_FALSE(QFileInfo::exists(stale));
  EXPECT_TRUE(QFile::exists(unmarked + "/p1.jpg"));
  // The run's own work folder went when the album closed; only the unmarked one is left.
  EXPECT_EQ(WorkFolderTraces(), QStringList{"20250101000000002"});
  // A self-running album never names itself in the file association.
  EXPECT_FALSE(QFileInfo::exists(Data() + "/applications/leafturn.desktop"));
}

// A viewer started from a build folder does not register either (CheckAssociations is on
// by default).
TEST_F(StartupTest, ABuildOfTheViewerDoesNotRegisterTheFileType) {
  veltest::SaveAlbum(work.filePath("a.abm"), veltest::TAlbumSpec{});
  const TRun run = Run(leafturn, {"--screenshot", work.filePath("shot.png"), "a.abm"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  EXPECT_TRUE(Settings().contains("CheckAssociations=Yes")) << Settings().toStdString();
  EXPECT_FALSE(QFileInfo::exists(Data() + "/applications/leafturn.desktop"));
  EXPECT_FALSE(QFileInfo::exists(Data() + "/mime/packages/velloria-abm.xml"));
}

// --help and --version answer without any window system and touch no settings; an unknown
// option is refused.
TEST_F(StartupTest, InformationOptionsAndUnknownOptions) {
  QProcessEnvironment noDisplay = Environment();
  noDisplay.insert("QT_QPA_PLATFORM", "xcb");
  noDisplay.remove("DISPLAY");
  noDisplay.remove("WAYLAND_DISPLAY");
  struct TCase {
    QStringList args;
    const char* out;
  } cases[] = {
      {{"--help"}, "Usage: leafturn"},
      {{"-h"}, "Usage: leafturn"},
      {{"--version"}, "leafturn (Marlowen Velloria) " VEL_VERSION "\n"},
      {{"some.abm", "--help"}, "Usage: leafturn"},
  };
  for (const TCase& c : cases) {
    const TRun run = Run(leafturn, c.args, noDisplay);
    EXPECT_EQ(run.ExitCode, 0) << c.args.join(' ').toStdString() << ": " << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(c.out)) << run.Out.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(VelloriaData() + "/Leafturn.ini"));

  for (const QStringList& args : {QStringList{"--bogus"}, QStringList{"-x", "a.abm"},
                                   QStringList{"--turn", "many", "a.abm"},
                                   QStringList{"--screenshot"}}) {
    const TRun run = Run(leafturn, args);
    EXPECT_EQ(run.ExitCode, 2) << args.join(' ').toStdString() << ": " << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("leafturn: ")) << run.Err.toStdString();
  }
  const TRun unknown = Run(leafturn, {"--bogus"});
  EXPECT_TRUE(unknown.Err.contains("unknown option \"--bogus\"")) << unknown.Err.toStdString();
  EXPECT_FALSE(Settings().contains("bogus"));
}

// A relative album path with non-ASCII letters enters as the absolute path of the same file:
// it opens, and the recent list holds it whole.
TEST_F(StartupTest, ARelativeNonAsciiAlbumPathRoundTrips) {
  const QString name = QString::fromUtf8("Été 2023.abm");
  veltest::SaveAlbum(work.filePath(name), veltest::TAlbumSpec{});
  const TRun run = Run(leafturn, {"--screenshot", "shot.png", name});
  EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  EXPECT_TRUE(QFile::exists(work.filePath("shot.png")));
  const QString absolute = QDir(work.path()).absoluteFilePath(name);
  EXPECT_TRUE(Settings().contains("=" + absolute + "\n")) << Settings().toStdString();
  // The album argument after "--" may begin with a dash.
  veltest::SaveAlbum(work.filePath("-dash.abm"), veltest::TAlbumSpec{});
  EXPECT_EQ(Run(leafturn, {"--screenshot", "shot2.png", "--", "-dash.abm"}).ExitCode, 0);
}

// An unattended run that could not show its album fails, though it still saves the window.
TEST_F(StartupTest, ScreenshotFailsWhenNoAlbumWasShown) {
  veltest::TAlbumSpec locked;
  locked.Password = "secret";
  veltest::SaveAlbum(work.filePath("locked.abm"), locked);
  Touch(work.filePath("notalbum.abm"));
  veltest::SaveAlbum(work.filePath("good.abm"), veltest::TAlbumSpec{});
  struct TCase {
    const char* album;
    bool shown;
  } cases[] = {
      {"locked.abm", false},    // its password question is declined
      {"notalbum.abm", false},  // fails to open
      {"missing.abm", false},
      {"good.abm", true},
  };
  for (const TCase& c : cases) {
    const TRun run = Run(leafturn, {"--screenshot", "shot.png", c.album});
    if (c.shown) {
      EXPECT_EQ(run.ExitCode, 0) << c.album << ": " << run.Err.toStdString();
    } else {
      EXPECT_NE(run.ExitCode, 0) << c.album;
      EXPECT_NE(run.ExitCode, -1) << c.album << " did not finish";
    }
    EXPECT_TRUE(WorkFolderTraces().isEmpty()) << c.album;
  }
}

// SIGTERM, SIGHUP and SIGINT end the viewer as its Close does: the open album's work folder
// (decrypted pictures in a protected album) is gone and the exit is clean.
TEST_F(StartupTest, SignalsCloseTheAlbumAndQuit) {
  veltest::SaveAlbum(work.filePath("a.abm"), veltest::TAlbumSpec{});
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    QProcess p;
    Start(p, leafturn, {"a.abm"}, Environment());
    ASSERT_TRUE(p.waitForStarted(10000));
    // The album is open once its work folder holds its pictures.
    QElapsedTimer timer;
    timer.start();
    QString folder;
    while (folder.isEmpty() && timer.elapsed() < 60000 && p.state() == QProcess::Running) {
      for (const QString& trace : WorkFolderTraces())
        if (!trace.endsWith(".work") && QFile::exists(VelloriaData() + "/" + trace + "/p1.jpg"))
          folder = VelloriaData() + "/" + trace;
      if (folder.isEmpty()) QThread::msleep(50);
    }
    ASSERT_FALSE(folder.isEmpty()) << "signal " << sig << ": the album never opened";
    // Made by our own code, so a later clean-up may remove it once this copy has ended.
    EXPECT_TRUE(QFile::exists(vel::WorkFolderMarker(folder)));
    QThread::msleep(300);  // into the event loop, past the opening
    ASSERT_EQ(::kill(pid_t(p.processId()), sig), 0);
    ASSERT_TRUE(p.waitForFinished(30000)) << "signal " << sig << " did not end leafturn";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "signal " << sig;
    EXPECT_EQ(p.exitCode(), 0) << "signal " << sig << ": " << p.readAllStandardError().toStdString();
    EXPECT_TRUE(WorkFolderTraces().isEmpty()) << "signal " << sig;
    // It closed as the window does: its settings were written.
    EXPECT_TRUE(Settings().contains("a.abm")) << "signal " << sig;
  }
}

}  // namespace
