#pragma once
// The ".abm" file type for the desktop: a shared-mime-info type for *.abm, desktop entries
// that open (leafturn) and edit (quillbind) an album, and leafturn as the type's default
// application, all in the user's own XDG folders.
#include <QString>
#include <QStringList>

namespace vel {

constexpr const char* kAlbumMimeType = "application/x-velloria-album";
// A self-running album: the viewer program with an album appended.
constexpr const char* kSelfRunningMimeType = "application/x-velloria-album-executable";

// Where a program runs from, for the question whether it may name itself in the file
// association: only an installed program may, since the entries must keep working after it
// has ended.
enum class TProgramPlace {
  Installed,
  SelfRunning,  // an album the user keeps, which may be moved or deleted any time
  Temporary,    // in a temporary folder, which is emptied behind its back
  BuildTree,    // in a build folder (a CMakeCache.txt in its folder or above)
};

// The system's temporary folders: /tmp, /var/tmp, /dev/shm, $TMPDIR and Qt's temp location,
// each also with its links resolved.
QStringList TemporaryFolders();

// Decides the place of programFile; selfRunning: the program carries an album. A program
// file that does not exist is taken as temporary.
TProgramPlace ProgramPlace(const QString& programFile, bool selfRunning,
                           const QStringList& temporaryFolders = TemporaryFolders());

// Writes what is missing or different in the user's folders: the type, leafturn.desktop
// and, with withEdit, quillbind.desktop (programFolder holds both programs), leafturn as the
// type's default, then updates the desktop's caches. The type and the entries that a
// package installed system-wide (SystemDataFile) are not written. An existing
// quillbind.desktop is left in place without withEdit. Returns whether anything was
// written. Every step is tried; when any failed, throws EVelloriaError naming each file or
// cache that could not be written.
bool RegisterFileTypes(bool withEdit, const QString& programFolder);

// relative (e.g. "applications/leafturn.desktop") in the system's XDG data folders
// ($XDG_DATA_DIRS, default /usr/local/share and /usr/share), or empty when none holds it.
QString SystemDataFile(const QString& relative);

// The Exec line value that starts program with one file argument, quoted for desktop
// entries so that any program path (blanks, quotes, backslashes, "%") is taken literally.
QString DesktopExec(const QString& program);

}  // namespace vel
