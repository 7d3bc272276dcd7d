#pragma once
// The viewer's File > "Export as Web Album...": the open album read again from its file (a
// protected album asks for its password, as opening it does, and is written encrypted) and
// written as a web album with the covers the book shows.
#include <QString>

class QMenu;
class QAction;

namespace vel {

class TMainViewer;

// Adds the item to menu before `before` (at the end when null), enabled while an album is
// open.
void AddWebExportAction(TMainViewer& viewer, QMenu* menu, QAction* before = nullptr);

// The command's steps after the folder was chosen, for tests. False when there is no album,
// its password was not given, the user cancelled or it failed (then a message says why).
bool ExportOpenAlbumAsWeb(TMainViewer& viewer, const QString& target, bool force);

}  // namespace vel
