#pragma once
// The ".abm" file type for the desktop: a shared-mime-info type for *.abm, desktop entries
// that open (leafturn) and edit (quillbind) an album, and leafturn as the type's default
// application, all in the user's own XDG folders.
#include <QString>

namespace vel {

constexpr const char* kAlbumMimeType = "application/x-velloria-album";

// Writes what is missing or different: the type, leafturn.desktop and, with withEdit,
// quillbind.desktop; programFolder holds both programs. An existing quillbind.desktop is
// left in place without withEdit. Returns whether anything was written. Throws
// EVelloriaError naming the file that could not be written.
bool RegisterFileTypes(bool withEdit, const QString& programFolder);

// The Exec line value that starts program with one file argument, quoted for desktop
// entries so that any program path (blanks, quotes, backslashes, "%") is taken literally.
QString DesktopExec(const QString& program);

}  // namespace vel
