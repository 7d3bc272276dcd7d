#pragma once
// TProgressPacer: picks the progress reports worth drawing. Long work reports often (an
// archive every 64 KB of a file); drawing the bar and running the event loop for each would
// cost more than the work itself. A report is drawn when it is the first, when it must be
// (a start or an end), or when kIntervalMs have passed since the last one drawn.
#include <functional>
#include <utility>

#include <QElapsedTimer>

namespace vel {

class TProgressPacer {
 public:
  static constexpr qint64 kIntervalMs = 30;

  // now: milliseconds of a steady clock; by default the time since construction.
  explicit TProgressPacer(std::function<qint64()> now = {}) : now_(std::move(now)) {
    if (!now_) {
      clock_.start();
      now_ = [this] { return clock_.elapsed(); };
    }
  }
  TProgressPacer(const TProgressPacer&) = delete;
  TProgressPacer& operator=(const TProgressPacer&) = delete;

  // Whether to draw this report; a drawn one restarts the interval.
  bool Due(bool always) {
    const qint64 t = now_();
    if (!always && drawn_ && t - last_ < kIntervalMs) return false;
    drawn_ = true;
    last_ = t;
    return true;
  }

 private:
  QElapsedTimer clock_;
  std::function<qint64()> now_;
  bool drawn_ = false;
  qint64 last_ = 0;
};

}  // namespace vel
