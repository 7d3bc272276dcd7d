// quillbind's --help and --version answer without a display and open no window.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "vel_version.h"

TEST(QuillbindCommandLine, HelpAndVersionNeedNoDisplay) {
  struct TCase {
    const char* option;
    const char* expected;
  } cases[] = {{"--help", "usage: quillbind"}, {"-h", "usage: quillbind"},
               {"--version", "quillbind (Marlowen Velloria Editor) " VEL_VERSION "\n"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.option);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");  // would fail at once if a window were made
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VEL_BIN_DIR) + "/quillbind", {QString::fromLatin1(c.option)});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().startsWith(c.expected));
  }
}
