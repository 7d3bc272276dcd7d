#include "services/file_association.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "gfx/error.h"
#include "platform/app_data.h"
#include "services/ini_file.h"

namespace {

QString Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(FileAssociationTest, ExecLinesTakeAnyProgramPathLiterally) {
  struct TCase {
    const char* program;
    const char* exec;
  } cases[] = {
      {"/opt/velloria/leafturn", R"("/opt/velloria/leafturn" %f)"},
      {"/my apps/leafturn", R"("/my apps/leafturn" %f)"},
      {"/a\"b/leafturn", R"("/a\\"b/leafturn" %f)"},
      {"/a$HOME`x`/leafturn", R"("/a\\$HOME\\`x\\`/leafturn" %f)"},
      {"/a\\b/leafturn", R"("/a\\\\b/leafturn" %f)"},
      {"/100%/leafturn", R"("/100%%/leafturn" %f)"},
  };
  for (const TCase& c : cases) EXPECT_EQ(vel::DesktopExec(c.program), c.exec) << c.program;
}

// A fresh user (no entries, no defaults) on a system whose data folders are a private,
// empty folder: what the machine itself has installed plays no part.
class FileAssociationFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(System.isValid());
    qputenv("XDG_DATA_DIRS", QFile::encodeName(System.path()));
    Data = vel::AppDataFolder();
    ASSERT_FALSE(Data.isEmpty());
    Config = qEnvironmentVariable("XDG_CONFIG_HOME");
    Clean();
  }
  void TearDown() override {
    Clean();
    qunsetenv("XDG_DATA_DIRS");
  }
  void Clean() {
    for (const char* folder : {"/applications", "/mime"}) {
      QFile(Data + folder).remove();  // a test may leave a file in a folder's place
      QDir(Data + folder).removeRecursively();
    }
    QFile::remove(Config + "/mimeapps.list");
  }
  QString DefaultApp() {
    vel::TIniFile list(Config + "/mimeapps.list");
    return list.ReadString("Default Applications", "application/x-velloria-album", "");
  }
  QTemporaryDir System;
  QString Data, Config;
};

TEST_F(FileAssociationFixture, WritesTheTypeAndEntriesOnceAndKeepsAnEditVerb) {
  const QString data = Data;
  ASSERT_FALSE(data.isEmpty());
  const QString apps = data + "/applications/";

  EXPECT_TRUE(vel::RegisterFileTypes(true, "/opt/velloria/"));
  const QString mime = Read(data + "/mime/packages/velloria-abm.xml");
  EXPECT_TRUE(mime.contains("<glob pattern=\"*.abm\"/>"));
  EXPECT_TRUE(mime.contains("application/x-velloria-album"));
  EXPECT_TRUE(Read(apps + "leafturn.desktop").contains("\nExec=\"/opt/velloria/leafturn\" %f\n"));
  EXPECT_TRUE(Read(apps + "leafturn.desktop").contains(
      "\nMimeType=application/x-velloria-album;application/x-velloria-album-executable;\n"));
  EXPECT_TRUE(Read(apps + "quillbind.desktop").contains("\nExec=\"/opt/velloria/quillbind\" %f\n"));
  vel::TIniFile list(qEnvironmentVariable("XDG_CONFIG_HOME") + "/mimeapps.list");
  EXPECT_EQ(list.ReadString("Default Applications", "application/x-velloria-album", ""),
            "leafturn.desktop");

  // Again, as the viewer does at every start: nothing to write, the Edit verb stays.
  EXPECT_FALSE(vel::RegisterFileTypes(false, "/opt/velloria"));
  EXPECT_TRUE(QFile::exists(apps + "quillbind.desktop"));

  // Moved programs are written anew.
  EXPECT_TRUE(vel::RegisterFileTypes(false, "/usr/lib/velloria"));
  EXPECT_TRUE(Read(apps + "leafturn.desktop").contains("Exec=\"/usr/lib/velloria/leafturn\" %f"));

  EXPECT_THROW(vel::RegisterFileTypes(false, "/opt/x\nExec=evil"), vel::EVelloriaError);

  // The entries are what the desktop accepts.
  if (!QStandardPaths::findExecutable("desktop-file-validate").isEmpty()) {
    for (const char* entry : {"leafturn.desktop", "quillbind.desktop"}) {
      QProcess validate;
      validate.setProcessChannelMode(QProcess::MergedChannels);
      validate.start("desktop-file-validate", {apps + entry});
      ASSERT_TRUE(validate.waitForFinished(30000));
      EXPECT_EQ(validate.exitCode(), 0) << entry;
      EXPECT_EQ(validate.readAll(), QByteArray()) << entry;
    }
  }
}

// What a package installed for everyone is not copied into the user's folders (the copy
// would hide the package's and outlive it), and the user's default is left as it was.
TEST_F(FileAssociationFixture, LeavesWhatThePackageInstalledAndTheUsersDefault) {
  struct TCase {
    QStringList system;  // files the package installed
    QStringList written; // user files written by RegisterFileTypes(true, ...)
  } cases[] = {
      {{"applications/leafturn.desktop", "applications/quillbind.desktop",
        "mime/packages/velloria-abm.xml"},
       {}},
      // A package without the editor: the user's own Edit entry is still written.
      {{"applications/leafturn.desktop", "mime/packages/velloria-abm.xml"},
       {"applications/quillbind.desktop"}},
  };
  for (const TCase& c : cases) {
    Clean();
    QDir(System.path()).removeRecursively();
    for (const QString& file : c.system) {
      QDir().mkpath(QFileInfo(System.filePath(file)).path());
      QFile f(System.filePath(file));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(vel::RegisterFileTypes(true, "/usr/lib/velloria"), !c.written.isEmpty());
    for (const char* file : {"applications/leafturn.desktop", "applications/quillbind.desktop",
                             "mime/packages/velloria-abm.xml"})
      EXPECT_EQ(QFile::exists(Data + '/' + file), c.written.contains(file)) << file;
    EXPECT_EQ(DefaultApp(), "");
    EXPECT_FALSE(QFile::exists(Config + "/mimeapps.list"));
    EXPECT_EQ(vel::SystemDataFile("applications/leafturn.desktop"),
              System.filePath("applications/leafturn.desktop"));
  }
}

// A folder that cannot be written or a cache tool that fails does not stop the other steps;
// the error names each thing that could not be done.
TEST_F(FileAssociationFixture, GoesOnPastWhatCannotBeWrittenAndSaysWhat) {
  // A file where the applications folder should be: nothing can be written into it (also
  // for root, whom permission bits would not stop).
  QDir().mkpath(Data);
  {
    QFile blocker(Data + "/applications");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  // A MIME cache tool that fails, found first on the PATH.
  QTemporaryDir tools;
  ASSERT_TRUE(tools.isValid());
  {
    QFile tool(tools.filePath("update-mime-database"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\necho \"cache is read-only\" >&2\nexit 3\n");
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(tools.path()) + ':' + path);
  QString message;
  try {
    vel::RegisterFileTypes(true, "/opt/velloria");
  } catch (const vel::EVelloriaError& e) {
    message = QString::fromUtf8(e.what());
  }
  qputenv("PATH", path);
  EXPECT_TRUE(message.startsWith("The .abm file type could not be fully registered:")) << message.toStdString();
  EXPECT_TRUE(message.contains("leafturn.desktop")) << message.toStdString();
  EXPECT_TRUE(message.contains("quillbind.desktop")) << message.toStdString();
  EXPECT_TRUE(message.contains("update-mime-database")) << message.toStdString();
  EXPECT_TRUE(message.contains("cache is read-only")) << message.toStdString();
  // The type itself was written; no default names an entry that is not there.
  EXPECT_TRUE(QFile::exists(Data + "/mime/packages/velloria-abm.xml"));
  EXPECT_EQ(DefaultApp(), "");
}

// Only an installed program may name itself in the association: entries that start a
// self-running album, a temporary copy or a build would break once that file moves or goes.
TEST(FileAssociationTest, OnlyAnInstalledProgramMayRegister) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  QDir dir(root.path());
  ASSERT_TRUE(dir.mkpath("opt/velloria") && dir.mkpath("build/src/bin") && dir.mkpath("link"));
  const auto touch = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
  };
  const QString installed = dir.filePath("opt/velloria/leafturn");
  const QString built = dir.filePath("build/src/bin/leafturn");
  ASSERT_TRUE(touch(installed) && touch(built) && touch(dir.filePath("build/CMakeCache.txt")));
  // A link in an install-looking folder that leads into a build.
  ASSERT_TRUE(QFile::link(built, dir.filePath("link/leafturn")));

  using vel::TProgramPlace;
  // The test's folders lie in the system's temporary folder; without it as temporary the
  // other rules show.
  const QStringList noTemporary;
  struct TCase {
    QString program;
    bool selfRunning;
    QStringList temporary;
    TProgramPlace place;
  } cases[] = {
      {installed, false, noTemporary, TProgramPlace::Installed},
      {installed, true, noTemporary, TProgramPlace::SelfRunning},
      {built, false, noTemporary, TProgramPlace::BuildTree},
      {dir.filePath("link/leafturn"), false, noTemporary, TProgramPlace::BuildTree},
      {installed, false, vel::TemporaryFolders(), TProgramPlace::Temporary},
      {installed, false, {dir.filePath("opt")}, TProgramPlace::Temporary},
      {dir.filePath("opt/velloria/gone"), false, noTemporary, TProgramPlace::Temporary},
      {QString(), false, noTemporary, TProgramPlace::Temporary},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(vel::ProgramPlace(c.program, c.selfRunning, c.temporary), c.place)
        << c.program.toStdString() << (c.selfRunning ? " self-running" : "");

  // A folder merely named like a temporary one is not one.
  EXPECT_EQ(vel::ProgramPlace(installed, false, {dir.filePath("op")}), TProgramPlace::Installed);
  EXPECT_TRUE(vel::TemporaryFolders().contains("/tmp"));
}

}  // namespace
