#include "services/file_association.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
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

TEST(FileAssociationTest, WritesTheTypeAndEntriesOnceAndKeepsAnEditVerb) {
  const QString data = vel::AppDataFolder();
  ASSERT_FALSE(data.isEmpty());
  const QString apps = data + "/applications/";

  EXPECT_TRUE(vel::RegisterFileTypes(true, "/opt/velloria/"));
  const QString mime = Read(data + "/mime/packages/velloria-abm.xml");
  EXPECT_TRUE(mime.contains("<glob pattern=\"*.abm\"/>"));
  EXPECT_TRUE(mime.contains("application/x-velloria-album"));
  EXPECT_TRUE(Read(apps + "leafturn.desktop").contains("\nExec=\"/opt/velloria/leafturn\" %f\n"));
  EXPECT_TRUE(Read(apps + "leafturn.desktop").contains("\nMimeType=application/x-velloria-album;\n"));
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
