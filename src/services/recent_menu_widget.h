#pragma once
// The recent-files menu both programs show under File and in their open button's menu.
#include <functional>

#include <QString>
#include <QStringList>

class QMenu;

namespace vel {

// Fills menu with one "&1. path" item per file (a path's "&" shown as such) that calls
// open(path); the menu and its item are disabled while the list is empty.
void FillRecentFilesMenu(QMenu* menu, const QStringList& files,
                         const std::function<void(const QString&)>& open);

}  // namespace vel
