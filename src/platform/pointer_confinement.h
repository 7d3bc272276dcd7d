#pragma once
// Keeps the mouse pointer inside a rectangle of the screen while the editor previews the
// background sound. Only the X11 display can confine the pointer; elsewhere (Wayland, the
// offscreen platform) confining does nothing and says so.
#include <QRect>

namespace vel {

// Confines the pointer to rect (global, device-independent pixels), replacing any earlier
// confinement. Returns whether the pointer is now confined.
bool ConfinePointer(const QRect& rect);
// Ends the confinement; nothing when there is none.
void ReleasePointer();
bool PointerConfined();

}  // namespace vel
