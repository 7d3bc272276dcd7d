#pragma once
// TSlideshow: turns the book (or shows the next picture in the photo view) every few
// seconds, stops at the end or starts over, and pauses when the user does anything. The
// beat comes from a TTicker, so tests drive it with a clock of their own.
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

class QTimer;

namespace vel {

class TFlipAlbum;

// A repeating beat.
class TTicker {
 public:
  virtual ~TTicker() = default;
  virtual void Start(int intervalMs) = 0;
  virtual void Stop() = 0;
  // Called on every beat once started.
  std::function<void()> OnTick;
};

// The beat of a QTimer.
class TTimerTicker : public TTicker {
 public:
  TTimerTicker();
  ~TTimerTicker() override;
  void Start(int intervalMs) override;
  void Stop() override;

 private:
  std::unique_ptr<QTimer> FTimer;
};

class TSlideshow : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMinInterval = 1;
  static constexpr int kMaxInterval = 60;
  static constexpr int kDefaultInterval = 5;
  enum class TState { Stopped, Playing, Paused };

  explicit TSlideshow(TFlipAlbum* book, QObject* parent = nullptr);
  ~TSlideshow() override;

  // Replaces the beat (tests give a fake one); a running show goes on with the new one.
  void SetTicker(std::unique_ptr<TTicker> ticker);
  // Seconds between turns, limited to 1..60.
  void SetInterval(int seconds);
  int Interval() const { return FInterval; }
  void SetLoop(bool on) { FLoop = on; }
  bool Loop() const { return FLoop; }
  // More pages are still on their way (the show waits for them at the last one built).
  std::function<bool()> MoreComing;
  // Turns one page forward and back to the start; the owner updates what it shows. The
  // defaults turn the book directly.
  std::function<void()> TurnNext;
  std::function<void()> TurnFirst;

  TState State() const { return FState; }
  bool IsPlaying() const { return FState == TState::Playing; }
  // Play from a stop or a pause; at the very end it starts over from the beginning.
  void Play();
  // Play when stopped or paused, pause when playing.
  void Toggle();
  // Pauses a running show (any input of the user does).
  void Pause();
  void Stop();
  // One beat (what the ticker calls).
  void Tick();
  // What the status line says about the show.
  QString StatusText() const { return FStatus; }
  // Events that count as the user's input pause the show; those listed are let through
  // (the play command itself).
  bool IsUserInput(QObject* watched, QEvent* event) const;
  QObject* PlayButton = nullptr;

 signals:
  void StateChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetState(TState state, const QString& status);

  TFlipAlbum* FBook;
  std::unique_ptr<TTicker> FTicker;
  int FInterval = kDefaultInterval;
  bool FLoop = false;
  TState FState = TState::Stopped;
  QString FStatus;
  bool FFiltering = false;
};

}  // namespace vel
