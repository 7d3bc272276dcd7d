#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

TEST(InstanceLockTest, StartupCleanupRemovesOnlyNumberedFolders) {
  QTemporaryDir program;
  ASSERT_TRUE(program.isValid());
  QDir dir(program.path());
  const QStringList removed = {"20261213001122", "-5", "$1F"};
  const QStringList kept = {"12-34", "Default", "abc", ".123", "4711x"};
  for (const QString& n : removed + kept) {
    ASSERT_TRUE(dir.mkdir(n));
    QFile f(dir.filePath(n + "/file.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  {
    QFile plainFile(dir.filePath("123"));  // a numbered file, not a folder
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(dir.mkpath("777/inner"));  // a folder it cannot remove: skipped quietly

  EXPECT_TRUE(vel::StartupCleanup(program.path()));
  for (const QString& n : removed) EXPECT_FALSE(dir.exists(n)) << n.toStdString();
  for (const QString& n : kept) EXPECT_TRUE(QFile::exists(dir.filePath(n + "/file.txt"))) << n.toStdString();
  EXPECT_TRUE(QFile::exists(dir.filePath("123")));
  EXPECT_TRUE(dir.exists("777/inner"));

  // While this process holds the program locks, another copy's test finds them taken.
  vel::TInstanceLock other("LEAFTURN_MUTEX");
  EXPECT_FALSE(other.Alone());
}

}  // namespace
