/*
 * Keeps the mouse pointer inside a screen rectangle on X11 by grabbing it with a confine-to window
 * over that rectangle; without XCB support nothing is ever confined. ConfinePointer first releases
 * any earlier grab, so at most one confinement exists, held in g_confineWindow until
 * ReleasePointer ungrabs and destroys the window; PointerConfined reads the same variable.
 */
#include "platform/pointer_confinement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#ifdef VEL_HAVE_XCB
#include <cstdlib>

#include <xcb/xcb.h>
#endif

namespace vel {

#ifdef VEL_HAVE_XCB

namespace {

// The unmapped-to-the-user window whose area confines the pointer: an input-only window
// at the bottom of the stacking order, so it takes no clicks from the windows above it.
xcb_window_t g_confineWindow = XCB_NONE;

xcb_connection_t* Connection() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // A non-GUI application or a platform other than X11 gives null, and confinement then fails.
  if (!app) return nullptr;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

bool ConfinePointer(const QRect& rect) {
  ReleasePointer();
  xcb_connection_t* c = Connection();
  if (!c || rect.isEmpty()) return false;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return false;
  const QScreen* qs = QGuiApplication::screenAt(rect.center());
  // Qt rectangles are in device-independent pixels, X in physical ones: with ratio 2, a 100x50
  // rectangle at (10,10) becomes 200x100 at (20,20).
  const double dpr = qs ? qs->devicePixelRatio() : 1.0;
  const int x = int(rect.x() * dpr), y = int(rect.y() * dpr);
  // At least one pixel each way, so a tiny rectangle still makes a valid window.
  const int w = std::max(1, int(rect.width() * dpr)), h = std::max(1, int(rect.height() * dpr));

  const xcb_window_t window = xcb_generate_id(c);
  const uint32_t overrideRedirect = 1;
  xcb_create_window(c, 0, window, screen->root, int16_t(x), int16_t(y), uint16_t(w),
                    uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                    XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
  const uint32_t below = XCB_STACK_MODE_BELOW;
  xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
  xcb_map_window(c, window);
  // Events over our own windows reach them as usual (owner events); others are dropped.
  const xcb_grab_pointer_cookie_t cookie =
      xcb_grab_pointer(c, 1, screen->root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, window,
                       XCB_NONE, XCB_CURRENT_TIME);
  // Waiting for the reply makes the grab synchronous; a status other than success, such as another
  // client already holding a grab, counts as failure.
  xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(c, cookie, nullptr);
  const bool ok = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(reply);
  if (!ok) {
    // The unused window is destroyed so that no stray window is left behind.
    xcb_destroy_window(c, window);
    xcb_flush(c);
    return false;
  }
  // Recorded only after the grab succeeded, so PointerConfined never reports a failed attempt.
  g_confineWindow = window;
  xcb_flush(c);
  return true;
}

void ReleasePointer() {
  if (g_confineWindow == XCB_NONE) return;
  if (xcb_connection_t* c = Connection()) {
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_destroy_window(c, g_confineWindow);
    xcb_flush(c);
  }
  // Cleared even when the connection is gone and nothing could be destroyed.
  g_confineWindow = XCB_NONE;
}

bool PointerConfined() { return g_confineWindow != XCB_NONE; }

#else

bool ConfinePointer(const QRect&) { return false; }
void ReleasePointer() {}
bool PointerConfined() { return false; }

#endif

}  // namespace vel
