#pragma once
// Work folders: the private folders under the application-data folder into which albums are
// unpacked and in which they are written before packing. One per load or save, named by the
// time of its birth.
#include <QString>

namespace vel {

// Local date and time "yyyyMMddhhmmss" followed by the milliseconds without leading zeros.
QString NewTimeStamp();

// AppDataSubfolder("Velloria") + "/" + NewTimeStamp(); the folder is not created.
QString NewWorkFolderName();

// Creates a new private (0700) work folder, with its marker (WorkFolderMarker), and returns
// its path. Two calls within one millisecond still get distinct folders. Throws EVelloriaError when it cannot be created.
QString CreateNewWorkFolder();

// Creates a new, empty private (0600) file AppDataSubfolder("Velloria") + "/" + time stamp
// + "." + this process's id + kTempFileTag + suffix and returns its path.
QString CreateNewTempFile(const QString& suffix);

// Deletes every file directly inside folder; subfolders stay.
void DeleteFolderFiles(const QString& folder);

// Closing an album: deletes the files of its work folder, the folder itself and its marker. Nothing
// happens for an empty path or a folder that is gone already.
void CloseWorkFolder(const QString& folder);

}  // namespace vel
