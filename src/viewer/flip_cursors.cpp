// The book's two page cursors: 32 x 32 monochrome arrows, black with a white rim.
#include <cstdlib>

#include <QBitmap>
#include <QImage>

#include "viewer/flip_album.h"

namespace vel {

namespace {

// Inside the arrow whose tip is at (0, 8) and which points left: a head 9 pixels long and
// 17 high, then a shaft 7 high to x = 17.
bool InLeftArrow(int x, int y) {
  const int dy = std::abs(y - 8);
  if (x >= 0 && x <= 8) return dy <= x;
  if (x > 8 && x <= 17) return dy <= 3;
  return false;
}

QCursor MakeArrow(bool pointsRight) {
  QImage bits(32, 32, QImage::Format_MonoLSB), mask(32, 32, QImage::Format_MonoLSB);
  bits.setColorCount(2);
  mask.setColorCount(2);
  bits.setColor(0, qRgb(255, 255, 255));
  bits.setColor(1, qRgb(0, 0, 0));
  mask.setColor(0, qRgb(255, 255, 255));
  mask.setColor(1, qRgb(0, 0, 0));
  bits.fill(0);
  mask.fill(0);
  auto inside = [pointsRight](int x, int y) {
    return InLeftArrow(pointsRight ? 17 - x : x, y);
  };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      if (inside(x, y)) {
        mask.setPixel(x, y, 1);
        // The rim stays white (shown, not black), the inside black.
        const bool rim = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) ||
                         !inside(x, y + 1);
        bits.setPixel(x, y, rim ? 0 : 1);
      }
    }
  return pointsRight ? QCursor(QBitmap::fromImage(bits), QBitmap::fromImage(mask), 17, 8)
                     : QCursor(QBitmap::fromImage(bits), QBitmap::fromImage(mask), 0, 8);
}

}  // namespace

QCursor TFlipAlbum::PageCursor(int number) {
  // "CURSOR_NEXT" points right, "CURSOR_PREV" left; made once, on first use.
  // Kept for the program's life: a cursor must not outlive the application object.
  static const QCursor* next = new QCursor(MakeArrow(true));
  static const QCursor* prev = new QCursor(MakeArrow(false));
  if (number == crNext) return *next;
  if (number == crPrev) return *prev;
  return QCursor();
}

}  // namespace vel
