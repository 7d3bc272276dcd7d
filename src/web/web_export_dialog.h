#pragma once
// "Export as Web Album..." of both programs: where to write (a folder), then the export with
// a progress window whose Cancel leaves nothing behind.
#include <functional>

#include <QString>

#include "web/web_export.h"

class QAction;
class QMenu;
class QWidget;

namespace vel {

class TAlbumConfig;

// Options that show the book as the program does: its default covers and pages.
TWebExportOptions WebOptionsFromConfig(const TAlbumConfig& config);

// Asks for the folder of the web album, proposing "<album name> web" beside albumFile. A
// folder that holds files is written into only when the user agrees (force is then set).
// Empty when the user cancelled.
QString AskWebAlbumFolder(QWidget* parent, const QString& albumFile, bool& force);

// Writes the web album with a progress window. Errors and warnings go to the prompt
// service; a finished export says where it is. False when cancelled or failed.
bool RunWebAlbumExport(QWidget* parent, const TAlbumStream& album, const QString& target,
                       const TWebExportOptions& options);

// Adds "Export as &Web Album..." to menu before `before` (at the end when null): enabled as
// `enabled` says whenever the menu opens; when chosen it asks for the folder (proposed
// beside albumFile()) and runs `run`(folder, force).
QAction* AddWebExportItem(QWidget* owner, QMenu* menu, QAction* before,
                          std::function<bool()> enabled, std::function<QString()> albumFile,
                          std::function<void(const QString& target, bool force)> run);

}  // namespace vel
