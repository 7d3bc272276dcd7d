#include "viewer/slideshow.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include "viewer/flip_album.h"

namespace vel {

TTimerTicker::TTimerTicker() : FTimer(std::make_unique<QTimer>()) {
  QObject::connect(FTimer.get(), &QTimer::timeout, [this] {
    if (OnTick) OnTick();
  });
}

TTimerTicker::~TTimerTicker() = default;

void TTimerTicker::Start(int intervalMs) { FTimer->start(intervalMs); }

void TTimerTicker::Stop() { FTimer->stop(); }

TSlideshow::TSlideshow(TFlipAlbum* book, QObject* parent) : QObject(parent), FBook(book) {
  TurnNext = [this] { FBook->NextPage(); };
  TurnFirst = [this] { FBook->FirstPage(); };
  SetTicker(std::make_unique<TTimerTicker>());
}

TSlideshow::~TSlideshow() {
  if (FFiltering && qApp) qApp->removeEventFilter(this);
}

void TSlideshow::SetTicker(std::unique_ptr<TTicker> ticker) {
  if (FTicker) FTicker->Stop();
  FTicker = std::move(ticker);
  FTicker->OnTick = [this] { Tick(); };
  if (FState == TState::Playing) FTicker->Start(FInterval * 1000);
}

void TSlideshow::SetInterval(int seconds) {
  FInterval = std::clamp(seconds, kMinInterval, kMaxInterval);
  if (FState == TState::Playing) FTicker->Start(FInterval * 1000);
}

void TSlideshow::SetState(TState state, const QString& status) {
  FState = state;
  FStatus = status;
  if (state == TState::Playing)
    FTicker->Start(FInterval * 1000);
  else
    FTicker->Stop();
  // Input is watched only while the show runs.
  const bool filter = state == TState::Playing;
  if (filter != FFiltering && qApp) {
    if (filter)
      qApp->installEventFilter(this);
    else
      qApp->removeEventFilter(this);
    FFiltering = filter;
  }
  emit StateChanged();
}

void TSlideshow::Play() {
  if (FBook->PageCount() == 0) return;
  const bool more = MoreComing && MoreComing();
  if (!FBook->CanNext() && !more) TurnFirst();
  SetState(TState::Playing,
           QStringLiteral("Slideshow: playing, every %1 s (any key or click pauses it)")
               .arg(FInterval));
}

void TSlideshow::Toggle() {
  if (FState == TState::Playing)
    Pause();
  else
    Play();
}

void TSlideshow::Pause() {
  if (FState != TState::Playing) return;
  SetState(TState::Paused, QStringLiteral("Slideshow paused - press P to go on"));
}

void TSlideshow::Stop() {
  if (FState == TState::Stopped) return;
  SetState(TState::Stopped, QString());
}

void TSlideshow::Tick() {
  if (FState != TState::Playing) return;
  // A sheet held by the mouse is the user's: the beat waits.
  if (FBook->IsDragging()) return;
  if (FBook->CanNext()) {
    TurnNext();
  } else if (MoreComing && MoreComing()) {
    return;  // the next pages are still being built
  } else if (FLoop) {
    TurnFirst();
  }
  if (!FLoop && !FBook->CanNext() && !(MoreComing && MoreComing()))
    SetState(TState::Stopped, QStringLiteral("Slideshow finished"));
}

bool TSlideshow::IsUserInput(QObject* watched, QEvent* event) const {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride: {
      const auto* key = static_cast<QKeyEvent*>(event);
      // The play key itself toggles the show; modifier keys alone are no input.
      if (key->key() == Qt::Key_P && !(key->modifiers() & ~Qt::KeypadModifier)) return false;
      if (key->key() == Qt::Key_Shift || key->key() == Qt::Key_Control ||
          key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta)
        return false;
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // A click on the play button is the play command.
      for (QObject* o = watched; o; o = o->parent())
        if (o == PlayButton) return false;
      return true;
    }
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::NativeGesture:
      return true;
    default:
      return false;
  }
}

bool TSlideshow::eventFilter(QObject* watched, QEvent* event) {
  // Each input reaches the filter once per widget it passes; only widgets count, so the
  // window system's own copies do not pause twice.
  if (FState == TState::Playing && watched->isWidgetType() && IsUserInput(watched, event))
    Pause();
  return false;
}

}  // namespace vel
