// Scanner acquisition through SANE's own "test" backend, configured per test in a private
// folder (SANE_CONFIG_DIR), so no real scanner is ever probed.
#include <QDir>
#include <QProcess>

#include "editor/scanner.h"
#include "editor_fixture.h"
#include "gfx/error.h"

using namespace vel;
using veltest::EditorTest;

namespace {

class ScannerTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    ASSERT_TRUE(config_dir.isValid());
    qputenv("SANE_CONFIG_DIR", config_dir.path().toLocal8Bit());
  }
  void TearDown() override {
    qunsetenv("SANE_CONFIG_DIR");
    EditorTest::TearDown();
  }
  // The test backend with two sources scanning the given mode, depth and picture.
  void Configure(bool withTest, const QString& mode = "Color", int depth = 8,
                 bool threePass = false, const QString& picture = "Color pattern") {
    QFile dll(config_dir.filePath("dll.conf"));
    ASSERT_TRUE(dll.open(QIODevice::WriteOnly | QIODevice::Truncate));
    if (withTest) dll.write("test\n");
    dll.close();
    QFile conf(config_dir.filePath("test.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
    conf.write(QString("number_of_devices 2\nmode %1\ndepth %2\nthree-pass %3\n"
                       "resolution 25.0\ntest-picture \"%4\"\nbr_x 40.0\nbr_y 30.0\n")
                   .arg(mode)
                   .arg(depth)
                   .arg(threePass ? "true" : "false")
                   .arg(picture)
                   .toUtf8());
    conf.close();
  }
  QTemporaryDir config_dir;
};

TEST_F(ScannerTest, ScansEveryFrameFormatOfTheTestBackend) {
  struct TCase {
    const char* mode;
    int depth;
    bool threePass;
  } cases[] = {{"Gray", 8, false}, {"Gray", 16, false}, {"Gray", 1, false},
               {"Color", 8, false}, {"Color", 16, false}, {"Color", 8, true}};
  for (const TCase& c : cases) {
    Configure(true, c.mode, c.depth, c.threePass);
    const QList<TScannerSource> sources = ScannerSources();
    ASSERT_EQ(sources.size(), 2) << c.mode;
    EXPECT_EQ(sources[0].Name, "test:0");
    TBitmap32 picture;
    ASSERT_NO_THROW(picture = ScanPicture(sources[0].Name)) << c.mode << c.depth;
    // 40 x 30 mm at 25 dpi.
    EXPECT_NEAR(picture.Width(), 39, 2) << c.mode << c.depth;
    EXPECT_NEAR(picture.Height(), 30, 2) << c.mode << c.depth;
    // The pattern is not one flat colour.
    bool varied = false;
    for (int y = 0; y < picture.Height() && !varied; ++y)
      for (int x = 0; x < picture.Width() && !varied; ++x)
        varied = picture.Pixel(x, y) != picture.Pixel(0, 0);
    EXPECT_TRUE(varied) << c.mode << c.depth << c.threePass;
  }
}

TEST_F(ScannerTest, UnknownSourceFailsWithAMessage) {
  Configure(true);
  try {
    ScanPicture("nosuch:device");
    FAIL() << "no error";
  } catch (const EVelloriaError& e) {
    EXPECT_TRUE(QString(e.what()).startsWith("Unable to scan from \"nosuch:device\"")) << e.what();
  }
}

TEST_F(ScannerTest, AcquireMenuListsSourcesAndAddsImports) {
  Configure(true);
  Make();
  window->BuildAcquireMenu();
  EXPECT_TRUE(window->AcquireMenu->menuAction()->isEnabled());
  ASSERT_EQ(window->AcquireMenu->actions().size(), 2);
  // No page yet: one is made; the import goes on it.
  window->AcquireMenu->actions()[0]->trigger();
  ASSERT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join('\n').toStdString();
  ASSERT_EQ(window->PageCount(), 1);
  ASSERT_EQ(Page(0)->childCount(), 1);
  EXPECT_TRUE(Child(0, 0)->text(0).startsWith("Import "));
  EXPECT_TRUE(window->PictureSelected());
  EXPECT_TRUE(window->Modified());
  // With the album node selected, the import goes on the last page.
  window->RunCommand(cmNewPage);
  Select(window->AlbumNode());
  window->Acquire("test:1");
  EXPECT_EQ(Page(1)->childCount(), 1);
}

// SANE is an optional extra: the editor does not need it to start, and says how to get it.
TEST_F(ScannerTest, TheScannerLibraryIsLoadedOnlyWhenThere) {
  EXPECT_TRUE(ScannerLibraryProblem().isEmpty()) << ScannerLibraryProblem().toStdString();
  const QString missing = ScannerLibraryProblem("libvel-no-such-scanner.so.1");
  EXPECT_TRUE(missing.contains("libsane1")) << missing.toStdString();
  EXPECT_TRUE(missing.contains("libvel-no-such-scanner.so.1")) << missing.toStdString();
  // The C library answers dlopen but has no SANE entry points.
  EXPECT_TRUE(ScannerLibraryProblem("libc.so.6").contains("lacks")) << "libc";

  QProcess readelf;
  readelf.start("readelf", {"-d", VEL_BIN_DIR "/quillbind"});
  ASSERT_TRUE(readelf.waitForFinished(30000));
  const QString dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
  ASSERT_TRUE(dynamic.contains("NEEDED")) << dynamic.toStdString();
  EXPECT_FALSE(dynamic.contains("libsane")) << dynamic.toStdString();
}

TEST_F(ScannerTest, NoSourceLeavesTheMenuDisabled) {
  Configure(false);
  Make();
  window->BuildAcquireMenu();
  EXPECT_TRUE(window->AcquireMenu->actions().isEmpty());
  EXPECT_FALSE(window->AcquireMenu->menuAction()->isEnabled());
}

}  // namespace
