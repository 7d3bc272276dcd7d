#pragma once
// TWheelTurner: turns the book with the mouse wheel (without Ctrl, which zooms) and with a
// horizontal swipe on a touch pad. One notch turns one page; a short guard after each turn
// drops what a fast wheel queued meanwhile, and a touch pad's small pixel steps add up to a
// notch. On a touch screen a sideways swipe takes hold of the sheet as the mouse does and the
// sheet follows the finger; a tap is the click it always was. Installed as an event filter
// on the book.
#include <cstdint>
#include <functional>

#include <QObject>
#include <QPoint>
#include <QPointF>

namespace vel {

class TFlipAlbum;

class TWheelTurner : public QObject {
  Q_OBJECT

 public:
  // Angle units of one wheel notch, and the pixels of a touch pad that count as one.
  static constexpr int kNotch = 120;
  static constexpr int kPixelNotch = 100;
  // After a turn, wheel input is dropped this long (ms).
  static constexpr int kGuardMs = 150;
  // A pause this long (ms) forgets a partial notch.
  static constexpr int kIdleMs = 400;
  // A touch that moves this far (logical pixels), mostly sideways, is a swipe; less is a tap.
  static constexpr int kSwipeDistance = 40;

  explicit TWheelTurner(TFlipAlbum* book, QObject* parent = nullptr);

  // Milliseconds of a steady clock; tests set their own.
  std::function<int64_t()> Clock;
  // Turns one page: +1 forward, -1 back. The default turns the book.
  std::function<void(int)> Turn;

  // One wheel step: angle delta (notches x 120) and the touch pad's pixel delta (null when
  // the device has none). Positive y is away from the user, positive x to the left; both
  // turn back. Returns true when a page was turned.
  bool Wheel(QPoint angleDelta, QPoint pixelDelta);
  // A touch pad swipe: its distance moved (pixels; null when unknown) and otherwise the
  // direction as an angle in degrees (0 right, 180 left).
  bool Swipe(QPointF delta, qreal angle);
  // A touch on the screen from `from` to `to` (the book's coordinates) that has not taken
  // hold of a sheet, at its end: a swipe turns (where the book cannot be dragged: the photo
  // view, a zoomed spread, off the book), a tap clicks there. Returns true when a page was
  // turned.
  bool Touch(QPointF from, QPointF to);
  // Forgets a partial notch (the end of a touch pad scroll).
  void Reset() { FAccum = 0; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Adds a step (positive forward) of a device whose notch is `notch`; turns at a notch.
  bool Add(int step, int notch);
  bool TurnOnce(int direction);
  // The finger of a touch is at `at`: once the touch is a swipe the book's sheet on the side
  // it takes is held and follows the finger.
  void Follow(QPointF at);
  static bool IsSwipe(QPointF d);

  TFlipAlbum* FBook;
  int FAccum = 0;
  int64_t FLast = INT64_MIN / 2;
  int64_t FGuardUntil = INT64_MIN / 2;
  QPointF FTouchStart, FTouchLast;
  bool FTouching = false;
  bool FHolding = false;  // the touch holds a sheet of the book
};

}  // namespace vel
