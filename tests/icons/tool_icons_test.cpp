// The drawn tool bar icon set: every SVG of the resource is valid, on the shared 24 x 24
// grid, and drawn sharp at device pixel ratio 2.
#include "icons/tool_icons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSvgRenderer>

#include "common/tool_icon_check.h"

using namespace vel;

namespace {

void App() {
  static int argc = 1;
  static char name[] = "tool_icons_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

TEST(ToolIconsTest, EveryIconOfTheSetIsAValidSvgDrawnSharp) {
  App();
  InitToolIcons();
  const QStringList files = QDir(QStringLiteral(":/icons")).entryList(QDir::Files);
  ASSERT_FALSE(files.isEmpty());
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    ASSERT_TRUE(file.endsWith(QLatin1String(".svg")));
    QSvgRenderer renderer(QStringLiteral(":/icons/") + file);
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 24, 24));
    EXPECT_TRUE(veltest::SharpDrawnIcon(ToolIcon(file.chopped(4))));
  }
}

// Other parts of the programs name these icons by resource path.
TEST(ToolIconsTest, IconsNamedByPathAreThere) {
  App();
  InitToolIcons();
  for (const char* name : {"play", "pause", "mute", "overview", "goto", "print", "pdf"}) {
    const QString path = QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name));
    EXPECT_TRUE(QFile::exists(path)) << name;
    EXPECT_TRUE(veltest::SharpDrawnIcon(QIcon(path))) << name;
  }
}

}  // namespace
