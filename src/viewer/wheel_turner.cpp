#include "viewer/wheel_turner.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QTouchEvent>
#include <QWheelEvent>

#include "viewer/flip_album.h"

namespace vel {

TWheelTurner::TWheelTurner(TFlipAlbum* book, QObject* parent) : QObject(parent), FBook(book) {
  // Touches come to the filter as they are, not turned into mouse presses: a swipe that
  // begins on a picture must not open the photo view.
  FBook->setAttribute(Qt::WA_AcceptTouchEvents);
  Clock = [] {
    return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count());
  };
  Turn = [this](int direction) {
    if (direction > 0)
      FBook->NextPage();
    else
      FBook->PreviousPage();
  };
}

bool TWheelTurner::TurnOnce(int direction) {
  FAccum = 0;
  if (FBook->PageCount() == 0 || FBook->IsDragging()) return false;
  if (direction > 0 ? !FBook->CanNext() : !FBook->CanPrevious()) return false;
  Turn(direction);
  // The guard runs from the end of the turn: what queued up while the sheet moved is
  // dropped, not played back as more turns.
  FGuardUntil = Clock() + kGuardMs;
  return true;
}

bool TWheelTurner::Add(int step, int notch) {
  const int64_t now = Clock();
  if (now - FLast > kIdleMs) FAccum = 0;
  FLast = now;
  if (now < FGuardUntil) {
    FAccum = 0;
    return false;
  }
  if (step == 0) return false;
  // A change of direction starts a new notch.
  if ((FAccum > 0 && step < 0) || (FAccum < 0 && step > 0)) FAccum = 0;
  FAccum += step;
  if (std::abs(FAccum) < notch) return false;
  return TurnOnce(FAccum > 0 ? 1 : -1);
}

bool TWheelTurner::Wheel(QPoint angleDelta, QPoint pixelDelta) {
  const bool pixels = !pixelDelta.isNull();
  const QPoint d = pixels ? pixelDelta : angleDelta;
  // The larger axis decides: a sideways swipe turns as the wheel does.
  const int step = std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
  return Add(-step, pixels ? kPixelNotch : kNotch);
}

bool TWheelTurner::Swipe(QPointF delta, qreal angle) {
  if (!delta.isNull()) {
    if (std::abs(delta.x()) < std::abs(delta.y())) return false;
    // Fingers moving left bring the next page, as dragging the sheet's corner does.
    return Add(-int(std::lround(delta.x())), kPixelNotch);
  }
  const double horizontal = std::cos(angle * M_PI / 180.0);
  if (std::abs(horizontal) < 0.5) return false;
  const int64_t now = Clock();
  if (now < FGuardUntil) return false;
  return TurnOnce(horizontal < 0 ? 1 : -1);
}

bool TWheelTurner::IsSwipe(QPointF d) {
  return std::abs(d.x()) >= kSwipeDistance && std::abs(d.x()) > 2 * std::abs(d.y());
}

void TWheelTurner::Follow(QPointF at) {
  FTouchLast = at;
  if (!FHolding) {
    const QPointF d = at - FTouchStart;
    if (!IsSwipe(d)) return;
    // The finger moving left takes the right page's sheet (forward), moving right the left
    // page's; the sheet is taken where the finger came down, as a mouse press there would.
    FHolding = FBook->BeginDrag(d.x() < 0, FTouchStart);
    if (!FHolding) return;
  }
  FBook->DragTo(at);
}

bool TWheelTurner::Touch(QPointF from, QPointF to) {
  const QPointF d = to - from;
  if (IsSwipe(d)) {
    // The finger moving left takes the right page's corner over: forward.
    if (Clock() < FGuardUntil) return false;
    return TurnOnce(d.x() < 0 ? 1 : -1);
  }
  if ((d.x() * d.x() + d.y() * d.y()) > kSwipeDistance * kSwipeDistance) return false;
  // A tap: the click the book knows (turn, open a picture, leave the photo view).
  const QPointF global = FBook->mapToGlobal(to);
  QMouseEvent press(QEvent::MouseButtonPress, to, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(FBook, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, to, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(FBook, &release);
  return false;
}

bool TWheelTurner::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
      auto* touch = static_cast<QTouchEvent*>(event);
      // Touch pads' touches come as wheel and gesture events; only a screen's are ours.
      if (touch->device() && touch->device()->type() != QInputDevice::DeviceType::TouchScreen)
        return false;
      if (event->type() == QEvent::TouchCancel) {
        // The window system took the touch back (it may name no point): the sheet falls back.
        FTouching = false;
        if (FHolding) FBook->CancelDrag();
        FHolding = false;
      } else if (!touch->points().isEmpty()) {
        const QPointF at = touch->points().first().position();
        if (event->type() == QEvent::TouchBegin) {
          // A touch whose end never came lets its sheet fall back.
          if (FHolding) FBook->CancelDrag();
          FTouchStart = FTouchLast = at;
          FTouching = true;
          FHolding = false;
        } else if (FTouching) {
          Follow(at);
          if (event->type() == QEvent::TouchEnd) {
            FTouching = false;
            // Lifting the finger lets go of the sheet as releasing the mouse does.
            if (FHolding)
              FBook->EndDrag(at);
            else
              Touch(FTouchStart, FTouchLast);
            FHolding = false;
          }
        }
      }
      event->accept();
      return true;
    }
    default:
      break;
  }
  if (event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    // Ctrl with the wheel zooms: not ours.
    if (wheel->modifiers() & Qt::ControlModifier) return false;
    if (wheel->phase() == Qt::ScrollEnd || wheel->phase() == Qt::ScrollBegin) Reset();
    // The deltas follow the system's scroll direction (natural scrolling included): what
    // scrolls a document on, turns the book on.
    const QPoint angle = wheel->angleDelta(), pixels = wheel->pixelDelta();
    Wheel(angle, pixels);
    wheel->accept();
    return true;
  }
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() != Qt::SwipeNativeGesture) return false;
    Swipe(gesture->delta(), gesture->value());
    gesture->accept();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vel
