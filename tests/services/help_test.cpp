#include "services/help.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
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
