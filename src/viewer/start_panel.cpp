/*
 * Builds the panel shown while no album is open: a title, a hint, an Open button that calls
 * OnOpen, and a list of flat buttons for recent albums, each calling OnRecent with its file.
 * SetRecent rebuilds that list whenever it is given new files.
 */
#include "viewer/start_panel.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "icons/tool_icons.h"

namespace vel {

TStartPanel::TStartPanel(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(10);
  auto* title = new QLabel(QStringLiteral("<b>No album is open</b>"), this);
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  auto* hint = new QLabel(
      QStringLiteral("Open an album file (.abm) or a self-running album, or drop one here."),
      this);
  hint->setWordWrap(true);
  hint->setAlignment(Qt::AlignCenter);
  column->addWidget(hint);
  OpenButton = new QPushButton(ToolIcon(QStringLiteral("open")), QStringLiteral("&Open an Album..."), this);
  OpenButton->setDefault(true);
  connect(OpenButton, &QPushButton::clicked, this, [this] {
    if (OnOpen) OnOpen();
  });
  column->addWidget(OpenButton, 0, Qt::AlignHCenter);
  FRecentLabel = new QLabel(QStringLiteral("Recent albums:"), this);
  column->addSpacing(6);
  column->addWidget(FRecentLabel);
  FRecentList = new QVBoxLayout;
  FRecentList->setSpacing(2);
  column->addLayout(FRecentList);
  // Starting with an empty recent list also hides the "Recent albums" label.
  SetRecent({}, {});
}

void TStartPanel::SetRecent(const QStringList& files, const QHash<QString, QString>& titles) {
  // Deletes the previous buttons before adding new ones, so repeated calls do not stack them up.
  for (QPushButton* b : RecentButtons) delete b;
  RecentButtons.clear();
  for (const QString& file : files) {
    const QString name = QFileInfo(file).fileName();
    const QString title = titles.value(file);
    // A file with a title shows as title, dash, file name, so the title Summer with C:/a/Trip.abm
    // gives "Summer  –  Trip.abm". A file without a title shows only its name.
    auto* b = new QPushButton(title.isEmpty() ? name : title + QStringLiteral("  \u2013  ") + name, this);
    b->setFlat(true);
    b->setStyleSheet(QStringLiteral("text-align: left; padding: 3px 6px;"));
    b->setToolTip(QDir::toNativeSeparators(file));
    // Each button keeps its own copy of the path.
    connect(b, &QPushButton::clicked, this, [this, file] {
      if (OnRecent) OnRecent(file);
    });
    FRecentList->addWidget(b);
    RecentButtons << b;
  }
  FRecentLabel->setVisible(!files.isEmpty());
  // Resizes the panel to fit the new number of buttons.
  adjustSize();
}

}  // namespace vel
