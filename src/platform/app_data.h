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

// Work folders are told apart from anything else in the data folder by a marker file beside
// each one, "<folder>.work", holding the id of the process that made it: the start-up
// clean-up removes only folders that carry one, and none whose maker still runs.
QString WorkFolderMarker(const QString& folder);

// Writes the marker of folder for this process; false when it could not be written.
bool WriteWorkFolderMarker(const QString& folder);

// Temporary files of ours in the data folder (containers cut from a self-running album or
// packed for one) are named "STAMP.PID" + kTempFileTag + suffix, PID being their maker's,
// so that the start-up clean-up knows a killed program's file.
inline constexpr const char* kTempFileTag = ".velloria-temp";

// Undo snapshots: each editor keeps its snapshot files in a folder of its own,
// AppDataSubfolder("Velloria/Snapshots") + "/PID-STAMP", so that a clean-up can tell whose
// they are while other editors run.
inline constexpr const char* kSnapshotsSubfolder = "Velloria/Snapshots";

}  // namespace vel
