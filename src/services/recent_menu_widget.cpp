/*
 * Rebuilds a recent-files menu from scratch on each call: clears it, adds items numbered from 1,
 * and ties each item to open with its own path.
 */
#include "services/recent_menu_widget.h"

#include <QMenu>

namespace vel {

void FillRecentFilesMenu(QMenu* menu, const QStringList& files,
                         const std::function<void(const QString&)>& open) {
  menu->clear();
  for (int i = 0; i < files.size(); ++i) {
    const QString path = files[i];
    QString shown = path;
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));  // a path's "&" is no mnemonic
    QAction* a = menu->addAction(QStringLiteral("&%1. ").arg(i + 1) + shown);
    // path and open are captured by value, so each item keeps its path after the caller's list
    // changes.
    QObject::connect(a, &QAction::triggered, menu, [open, path] { open(path); });
  }
  menu->setEnabled(!files.isEmpty());
  if (menu->menuAction()) menu->menuAction()->setEnabled(!files.isEmpty());
}

}  // namespace vel
