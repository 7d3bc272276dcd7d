#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include "platform/app_data.h"

namespace {

TEST(InstanceLockTest, NumberNames) {
  struct TCase {
    const char* name;
    bool number;
  } cases[] = {
      {"20261213001122", true}, {"-5", true},   {"+7", true},        {"$1F", true},
      {"$ffffffffffffffff", true},              {"12-34", false},    {"Default", false},
      {"abc", false},           {"", false},    {"$", false},        {"-", false},
      {"1.5", false},           {"$xyz", false}, {"99999999999999999999", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(vel::IsNumberName(c.name), c.number) << c.name;
}

TEST(InstanceLockTest, OnlyTheFirstHolderIsAloneWhileAnyHolds) {
  const QString name = "TEST_LOCK_" + QString::number(QCoreApplication::applicationPid());
  auto first = std::make_unique<vel::TInstanceLock>(name);
  EXPECT_TRUE(first->Alone());
  {
    vel::TInstanceLock second(name);
    EXPECT_FALSE(second.Alone());
    first.reset();
    vel::TInstanceLock third(name);
    EXPECT_FALSE(third.Alone()) << "the second copy still runs";
  }
  vel::TInstanceLock fourth(name);
  EXPECT_TRUE(fourth.Alone());
}

void Touch(const QString& path, const QByteArray& text = {}) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(text);
}

// Only numbered folders that carry a work-folder marker of a process that has ended are
// removed; anything else in the data folder is somebody's and stays.
TEST(InstanceLockTest, RemovesOnlyStaleMarkedWorkFolders) {
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  QDir dir(data.path());
  const QByteArray ownPid = QByteArray::number(QCoreApplication::applicationPid());
  const QByteArray endedPid = "2147483647";  // above any pid_max
  const QByteArray runningPid = QByteArray::number(qint64(::getppid()));
  struct TCase {
    const char* name;
    const char* marker;  // nullptr: no marker
    bool removed;
  } cases[] = {
      {"20261213001122", "own", true},  // a leftover of an earlier process with our id
      {"$1F", "ended", true},
      {"-5", "empty", true},
      {"20261213001123", "running", false},  // albumtool or a copy in another session
      {"2023", nullptr, false},              // a user's folder, or one from before markers
      {"5", nullptr, false},
      {"12-34", "ended", false},
      {"Default", "ended", false},
      {"abc", "ended", false},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(dir.mkdir(c.name));
    Touch(dir.filePath(QString(c.name) + "/photo.jpg"), "x");
    if (!c.marker) continue;
    const QByteArray m = c.marker;
    Touch(vel::WorkFolderMarker(dir.filePath(c.name)),
          m == "own" ? ownPid : m == "ended" ? endedPid : m == "running" ? runningPid : "");
  }
  Touch(dir.filePath("123"));  // a numbered file, not a folder
  Touch(vel::WorkFolderMarker(dir.filePath("123")), endedPid);
  // A folder that still holds a folder cannot be removed: skipped quietly.
  ASSERT_TRUE(dir.mkpath("777/inner"));
  Touch(vel::WorkFolderMarker(dir.filePath("777")), endedPid);
  // A marker that is a link says nothing about the folder.
  ASSERT_TRUE(dir.mkdir("888"));
  Touch(dir.filePath("elsewhere"), endedPid);
  ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), vel::WorkFolderMarker(dir.filePath("888"))));

  EXPECT_EQ(vel::RemoveStaleWorkFolders(data.path()), 3);
  for (const TCase& c : cases) {
    EXPECT_EQ(dir.exists(c.name), !c.removed) << c.name;
    EXPECT_EQ(QFile::exists(dir.filePath(QString(c.name) + "/photo.jpg")), !c.removed) << c.name;
    if (c.marker) {
      EXPECT_EQ(QFile::exists(vel::WorkFolderMarker(dir.filePath(c.name))), !c.removed) << c.name;
    }
  }
  EXPECT_TRUE(QFile::exists(dir.filePath("123")));
  EXPECT_TRUE(dir.exists("777/inner"));
  EXPECT_TRUE(dir.exists("888"));
}

// Snapshot folders ("PID-STAMP") and temporary files ("STAMP.PID.velloria-temp.EXT") are
// removed only when they name a process that has ended; loose snapshot files only when
// asked (no editor runs); links and other names never.
TEST(InstanceLockTest, RemovesOnlySnapshotFoldersAndTempFilesOfEndedProcesses) {
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  QDir dir(data.path());
  const QString own = QString::number(QCoreApplication::applicationPid());
  const QString running = QString::number(qint64(::getppid()));
  const QString ended = "2147483647";  // above any pid_max
  struct TCase {
    QString name;
    bool removed;
  };
  const TCase folders[] = {
      {ended + "-20240101120000123", true}, {own + "-20240101120000123", false},
      {running + "-20240101120000123", false}, {"abc-20240101120000123", false},
      {ended, false}, {ended + "-x1", false}, {"-" + ended, false},
  };
  for (const TCase& c : folders) {
    ASSERT_TRUE(dir.mkpath("Snapshots/" + c.name));
    Touch(dir.filePath("Snapshots/" + c.name + "/20240101120000AB.u"), "pixels");
  }
  // A link to a folder elsewhere is not followed.
  ASSERT_TRUE(dir.mkpath("elsewhere"));
  Touch(dir.filePath("elsewhere/keep.u"), "x");
  ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), dir.filePath("Snapshots/" + ended + "-1")));
  Touch(dir.filePath("Snapshots/2024010112000001.u"), "loose");

  EXPECT_EQ(vel::RemoveStaleSnapshots(dir.filePath("Snapshots"), false), 1);
  for (const TCase& c : folders)
    EXPECT_EQ(dir.exists("Snapshots/" + c.name), !c.removed) << c.name.toStdString();
  EXPECT_TRUE(QFile::exists(dir.filePath("elsewhere/keep.u")));
  EXPECT_TRUE(QFile::exists(dir.filePath("Snapshots/2024010112000001.u")));
  EXPECT_EQ(vel::RemoveStaleSnapshots(dir.filePath("Snapshots"), true), 1);
  EXPECT_FALSE(QFile::exists(dir.filePath("Snapshots/2024010112000001.u")));

  const TCase files[] = {
      {"20240101120000123." + ended + ".velloria-temp.abm", true},
      {"20240101120000124." + own + ".velloria-temp.abm", false},
      {"20240101120000125." + running + ".velloria-temp.abm", false},
      {"x." + ended + ".velloria-temp.abm", false},
      {"20240101120000126.velloria-temp.abm", false},
      {"20240101120000127.abm", false},
  };
  for (const TCase& c : files) Touch(dir.filePath(c.name), "PK");
  ASSERT_TRUE(dir.mkdir("1." + ended + ".velloria-temp.abm"));
  EXPECT_EQ(vel::RemoveStaleTempFiles(data.path()), 1);
  for (const TCase& c : files)
    EXPECT_EQ(QFile::exists(dir.filePath(c.name)), !c.removed) << c.name.toStdString();
  EXPECT_TRUE(dir.exists("1." + ended + ".velloria-temp.abm"));
}

// The clean-up works in our data folder only: numbered folders in the working directory
// (where a self-running album may lie) are never looked at.
TEST(InstanceLockTest, StartupCleanupWorksInTheDataFolderOnly) {
  const QString data = vel::AppDataSubfolder("Velloria");
  const QString stale = data + "/20260101000000123";
  ASSERT_TRUE(QDir().mkpath(stale));
  Touch(stale + "/1.jpg");
  ASSERT_TRUE(vel::WriteWorkFolderMarker(stale));
  const QString unmarked = data + "/20260101000000124";
  ASSERT_TRUE(QDir().mkpath(unmarked));

  QTemporaryDir user;
  ASSERT_TRUE(user.isValid());
  QDir userDir(user.path());
  ASSERT_TRUE(userDir.mkpath("2023"));
  Touch(userDir.filePath("2023/photo.jpg"));
  ASSERT_TRUE(userDir.mkpath("5"));
  Touch(vel::WorkFolderMarker(userDir.filePath("5")), "2147483647");
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(user.path()));

  const bool ran = vel::StartupCleanup();
  QDir::setCurrent(cwd);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(QFileInfo::exists(stale));
  EXPECT_FALSE(QFileInfo::exists(vel::WorkFolderMarker(stale)));
  EXPECT_TRUE(QFileInfo::exists(unmarked));
  EXPECT_TRUE(QFile::exists(userDir.filePath("2023/photo.jpg")));
  EXPECT_TRUE(userDir.exists("5"));

  // While this process holds the program locks, another copy's test finds them taken.
  vel::TInstanceLock other("LEAFTURN_MUTEX");
  EXPECT_FALSE(other.Alone());
}

}  // namespace
