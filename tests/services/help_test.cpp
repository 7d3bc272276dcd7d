#include "services/help.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QTemporaryDir>

#include "services/prompt_service.h"

namespace {

void Touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<html></html>");
}

class HelpTest : public ::testing::Test {
 protected:
  // OpenHelp looks beside the running program, which needs the application object.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "help_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) App = new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete App;
    App = nullptr;
  }
  static inline QCoreApplication* App = nullptr;
  void SetUp() override {
    ASSERT_TRUE(Root.isValid());
    // Nothing from the machine's own data folders.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(Root.filePath("system")));
  }
  void TearDown() override {
    vel::SetUrlOpener({});
    qunsetenv("XDG_DATA_DIRS");
  }
  QTemporaryDir Root;
};

// The page beside the programs wins over the package's folder, which wins over the XDG
// data folders; a page found nowhere is not made up.
TEST_F(HelpTest, FindsThePageBesideTheProgramsThenInThePackageThenInXdg) {
  const QString programs = Root.filePath("usr/lib/velloria");
  QDir().mkpath(programs);
  EXPECT_EQ(vel::HelpPagePath("leafturn", programs), QString());

  Touch(Root.filePath("system/velloria/help/leafturn.html"));
  EXPECT_EQ(vel::HelpPagePath("leafturn", programs),
            Root.filePath("system/velloria/help/leafturn.html"));

  Touch(Root.filePath("usr/share/velloria/help/leafturn.html"));
  EXPECT_EQ(vel::HelpPagePath("leafturn", programs),
            Root.filePath("usr/share/velloria/help/leafturn.html"));

  Touch(programs + "/help/leafturn.html");
  EXPECT_EQ(vel::HelpPagePath("Leafturn", programs), programs + "/help/leafturn.html");
  EXPECT_EQ(vel::HelpPagePath("quillbind", programs), QString());
}

// The test program lies in the build folder's bin, beside the help pages the build copies
// there: those are what the opener is handed.
TEST_F(HelpTest, HandsTheBuiltPageToTheDesktopAndSaysWhenNothingCanShowIt) {
  vel::TScriptedPrompts prompts;
  vel::TScopedPrompts scope(&prompts);
  for (const char* program : {"leafturn", "quillbind"}) {
    QList<QUrl> handed;
    vel::SetUrlOpener([&](const QUrl& url) { handed << url; return true; });
    EXPECT_TRUE(vel::OpenHelp(program));
    ASSERT_EQ(handed.size(), 1);
    EXPECT_TRUE(handed[0].isLocalFile());
    EXPECT_TRUE(QFileInfo(handed[0].toLocalFile()).isFile()) << handed[0].toString().toStdString();
    EXPECT_TRUE(handed[0].toLocalFile().endsWith(QString("/help/") + program + ".html"));
    EXPECT_TRUE(prompts.Errors().isEmpty());
  }

  // No browser: the message names the page so that it can be opened by hand.
  vel::SetUrlOpener([](const QUrl&) { return false; });
  EXPECT_FALSE(vel::OpenHelp("leafturn"));
  ASSERT_EQ(prompts.Errors().size(), 1);
  EXPECT_TRUE(prompts.Errors()[0].startsWith("Unable to show the Leafturn help: no web browser"));
  EXPECT_TRUE(prompts.Errors()[0].contains("/help/leafturn.html"));
}

// The desktop's opener (xdg-open) starting is no proof that the page is shown: it ends
// with a failure status when it finds no browser, and that is reported, naming the page.
TEST_F(HelpTest, AnOpenerThatFailsIsReportedByItsExitStatus) {
  vel::TScriptedPrompts prompts;
  vel::TScopedPrompts scope(&prompts);
  struct TCase {
    const char* script;  // body of the opener; empty: no such program
    bool started;
    QString error;  // what the message says besides the page, empty for none
  } cases[] = {
      {"exit 4", true, "ended with exit status 4"},
      {"exit 0", true, ""},
      {"kill -9 $$", true, "stopped abnormally"},
      {"", false, "could not be started"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.script);
    prompts.Log.clear();
    const QString opener = Root.filePath("opener.sh");
    const QString marker = Root.filePath("handed");
    QFile::remove(opener);
    QFile::remove(marker);
    if (*c.script) {
      QFile f(opener);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QString("#!/bin/sh\necho \"$1\" > \"%1\"\n%2\n").arg(marker, c.script).toUtf8());
      f.close();
      ASSERT_TRUE(QFile::setPermissions(opener, QFile::permissions(opener) | QFile::ExeOwner));
    }
    vel::SetHelpOpenerProgram(opener);
    EXPECT_EQ(vel::OpenHelp("leafturn"), c.started);
    if (c.started) {
      // The opener ends on its own time; its file URL was handed over.
      QElapsedTimer t;
      t.start();
      while (!QFileInfo::exists(marker) && t.elapsed() < 5000) QCoreApplication::processEvents();
      for (int i = 0; i < 50 && prompts.Errors().isEmpty(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
      }
      QFile f(marker);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_TRUE(f.readAll().trimmed().endsWith("/help/leafturn.html"));
    }
    if (c.error.isEmpty()) {
      EXPECT_TRUE(prompts.Errors().isEmpty());
    } else {
      ASSERT_EQ(prompts.Errors().size(), 1);
      EXPECT_TRUE(prompts.Errors()[0].startsWith("Unable to show the Leafturn help: "));
      EXPECT_TRUE(prompts.Errors()[0].contains(c.error)) << prompts.Errors()[0].toStdString();
      EXPECT_TRUE(prompts.Errors()[0].contains("/help/leafturn.html"));
    }
  }
  vel::SetHelpOpenerProgram(QString());
}

TEST_F(HelpTest, AMissingPageIsReportedAndNothingIsOpened) {
  vel::TScriptedPrompts prompts;
  vel::TScopedPrompts scope(&prompts);
  bool called = false;
  vel::SetUrlOpener([&](const QUrl&) { return called = true; });
  EXPECT_FALSE(vel::OpenHelp("nosuchprogram"));
  EXPECT_FALSE(called);
  ASSERT_EQ(prompts.Errors().size(), 1);
  EXPECT_TRUE(prompts.Errors()[0].startsWith(
      "The Nosuchprogram help is not installed: \"nosuchprogram.html\" was not found in"));
}

}  // namespace
