#pragma once
// The user's application-data folder: $XDG_DATA_HOME (default ~/.local/share). Our files
// live in its subfolder "Velloria": settings, work folders, temporary containers, snapshots.
#include <QString>

namespace vel {

// The user's data folder, or empty when neither XDG_DATA_HOME nor HOME gives one.
QString AppDataFolder();

// AppDataFolder()/name, created with any missing parents (new folders are private, 0700)
// before it is returned. Throws EVelloriaError when the folder cannot be created.
QString AppDataSubfolder(const QString& name);

}  // namespace vel
