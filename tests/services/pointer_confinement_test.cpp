/*
 * Checks ConfinePointer, PointerConfined and ReleasePointer. Off X11 confinement must fail and
 * report nothing confined. On X11 the test warps the pointer through xcb and reads back where it
 * landed, which shows whether the rectangle holds it. When the X11 case starts elsewhere and
 * xvfb-run exists, it reruns this same binary on a virtual display, filtered to that one case.
 */
#include "platform/pointer_confinement.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>

#if __has_include(<xcb/xcb.h>)
// Defined only when the xcb header exists, so the helper and the X11 case compile out otherwise.
#define VEL_TEST_XCB 1
#include <xcb/xcb.h>
#endif

using namespace vel;

namespace {

// Creates one QGuiApplication on the first call and never deletes it, so every later caller reuses
// it; argc and argv are static because QGuiApplication keeps referring to them.
QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "pointer_confinement_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  return *app;
}

// Only an explicit "xcb" counts; an unset variable leads to the offscreen branch.
bool OnX11() { return qEnvironmentVariable("QT_QPA_PLATFORM") == "xcb"; }

#ifdef VEL_TEST_XCB
// Warps the pointer to (x, y) of the screen and reads where it ended.
QPoint WarpAndRead(xcb_connection_t* c, int x, int y) {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_warp_pointer(c, XCB_NONE, screen->root, 0, 0, 0, 0, int16_t(x), int16_t(y));
  xcb_query_pointer_reply_t* r =
      xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
  // xcb allocates the reply with malloc, hence std::free; a failed query gives (-1, -1), which no
  // rectangle used here contains.
  const QPoint p = r ? QPoint(r->root_x, r->root_y) : QPoint(-1, -1);
  std::free(r);
  return p;
}
#endif

TEST(PointerConfinementTest, WithoutX11NothingIsConfined) {
  if (OnX11()) GTEST_SKIP() << "runs on the offscreen platform";
  App();
  EXPECT_FALSE(ConfinePointer(QRect(10, 10, 20, 20)));
  EXPECT_FALSE(PointerConfined());
  ReleasePointer();
}

#ifdef VEL_TEST_XCB
TEST(PointerConfinementTest, ConfinesThePointerOnX11UntilReleased) {
  if (!OnX11()) {
    // Run this case again on a virtual X display.
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    App();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // "-a" picks a free display number, "-s" passes the 800x600 24-bit screen to the server, and
    // the filter runs only this case in the child.
    p.start(xvfb, {"-a", "-s", "-screen 0 800x600x24", QCoreApplication::applicationFilePath(),
                   "--gtest_filter=PointerConfinementTest.ConfinesThePointerOnX11UntilReleased"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    // Checks gtest's summary line too, so an exit code of 0 alone is not enough.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    return;
  }
  App();
  auto* x11 = App().nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(x11, nullptr);
  xcb_connection_t* c = x11->connection();
  // Covers x 100 to 139 and y 120 to 149; the warps to (5, 5) and (700, 500) both fall outside and
  // must be pulled into it.
  const QRect rect(100, 120, 40, 30);
  ASSERT_TRUE(ConfinePointer(rect));
  EXPECT_TRUE(PointerConfined());
  const QPoint held = WarpAndRead(c, 5, 5);
  EXPECT_TRUE(rect.contains(held)) << held.x() << "," << held.y();
  EXPECT_TRUE(rect.contains(WarpAndRead(c, 700, 500)));
  // A second confinement replaces the first.
  const QRect other(300, 300, 20, 20);
  ASSERT_TRUE(ConfinePointer(other));
  EXPECT_TRUE(other.contains(WarpAndRead(c, 5, 5)));
  ReleasePointer();
  EXPECT_FALSE(PointerConfined());
  // After release the pointer reaches exactly the point it was sent to.
  EXPECT_EQ(WarpAndRead(c, 5, 5), QPoint(5, 5));
}
#endif

}  // namespace
