/*
 * Builds a fixed 338x68 borderless tool window whose raised panel holds a label and a 0..100 bar.
 * Each show resets the bar and centres the window over the owner's window, else the active window,
 * else the primary screen. ShowProgress then paints it at once.
 */
#include "services/progress_form.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

namespace vel {

TProgressFrm::TProgressFrm(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FOwner(owner) {
  setFixedSize(338, 68);
  FPanel = new QFrame(this);
  FPanel->setGeometry(0, 0, 338, 68);
  FPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  FPanel->setLineWidth(2);
  Label1 = new QLabel(FPanel);
  Label1->setGeometry(16, 8, 305, 14);
  ProgressBar1 = new QProgressBar(FPanel);
  ProgressBar1->setGeometry(16, 24, 305, 25);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setTextVisible(false);
}

void TProgressFrm::SetText(const QString& text) { Label1->setText(text); }
QString TProgressFrm::Text() const { return Label1->text(); }

void TProgressFrm::SetPosition(int percent) {
  // Out-of-range values are clamped, so 150 shows as 100 and -5 as 0.
  ProgressBar1->setValue(std::clamp(percent, 0, 100));
}
int TProgressFrm::Position() const { return ProgressBar1->value(); }

void TProgressFrm::showEvent(QShowEvent* event) {
  ProgressBar1->setValue(0);
  QWidget* over = FOwner ? FOwner->window() : QApplication::activeWindow();
  QRect area;
  // Without an owner the active window can be this window itself, and centring on its own frame is
  // skipped in favour of the screen.
  if (over && over != this)
    area = over->frameGeometry();
  else if (QScreen* s = QGuiApplication::primaryScreen())
    area = s->availableGeometry();
  if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
  QWidget::showEvent(event);
}

void TProgressFrm::ShowProgress() {
  show();
  raise();
  // User input is excluded, so clicks cannot reach other widgets during this pass. repaint then
  // draws the window synchronously.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  repaint();
}

}  // namespace vel
