#pragma once
// TProgressFrm: the small borderless progress window of long operations (picture exports).
// Users set the text, show it, move the bar and hide it (or free it) when done.
#include <QWidget>

class QLabel;
class QProgressBar;
class QFrame;

namespace vel {

class TProgressFrm : public QWidget {
 public:
  explicit TProgressFrm(QWidget* owner = nullptr);

  void SetText(const QString& text);
  QString Text() const;
  void SetPosition(int percent);  // 0..100
  int Position() const;

  // Shows the window centred over its owner (or the active window), bar at 0, and paints it
  // at once so it is seen during work that blocks the event loop.
  void ShowProgress();

  QLabel* Label1;
  QProgressBar* ProgressBar1;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* FOwner;
  QFrame* FPanel;
};

}  // namespace vel
