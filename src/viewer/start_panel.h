#pragma once
// TStartPanel: what the viewer shows while no album is open: a button to open one and the
// recent albums, each by its title and file name, to open with one click.
#include <functional>

#include <QFrame>
#include <QHash>
#include <QStringList>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vel {

class TStartPanel : public QFrame {
  Q_OBJECT

 public:
  explicit TStartPanel(QWidget* parent = nullptr);

  // The recent albums, most recent first, and the titles known for them.
  void SetRecent(const QStringList& files, const QHash<QString, QString>& titles);

  std::function<void()> OnOpen;
  std::function<void(const QString& file)> OnRecent;

  QPushButton* OpenButton = nullptr;
  // One button per recent album, in list order.
  QList<QPushButton*> RecentButtons;

 private:
  QLabel* FRecentLabel = nullptr;
  QVBoxLayout* FRecentList = nullptr;
};

}  // namespace vel
