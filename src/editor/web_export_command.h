#pragma once
// The editor's File > "Export as Web Album...": the album as it stands in the window (saved
// or not) written as a web album, encrypted when the album has a password.
#include <QString>

class QMenu;
class QAction;

namespace vel {

class TMainEditor;

// Adds the item to menu before `before` (at the end when null), enabled while the album has
// pages.
void AddWebExportCommand(TMainEditor& editor, QMenu* menu, QAction* before = nullptr);

// The command's steps after the folder was chosen, for tests. False when there is nothing
// to export, the user cancelled or it failed (then a message says why).
bool ExportEditedAlbumAsWeb(TMainEditor& editor, const QString& target, bool force);

}  // namespace vel
