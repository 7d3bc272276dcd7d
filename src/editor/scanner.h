#pragma once
// Scanner and camera acquisition through SANE: the sources it reports and one picture
// scanned from a source. Without SANE installed (or in the build) there are no sources.
#include <QList>
#include <QString>

#include "gfx/bitmap32.h"

namespace vel {

struct TScannerSource {
  QString Name;   // SANE device name, as sane_open takes it
  QString Label;  // what the menu shows: vendor, model and kind
};

// The local sources (network scanners are not searched: that can take a long time);
// empty when SANE finds none or is not part of the build.
QList<TScannerSource> ScannerSources();

// SANE's library, loaded at run time when scanning is first asked for.
inline constexpr const char kSaneLibrary[] = "libsane.so.1";

// Empty when the scanner library (soname) can be used; otherwise a message fit to show a
// person that says what is missing and how to get it.
QString ScannerLibraryProblem(const char* soname = kSaneLibrary);

// Scans one picture from the source with its current settings. Throws EVelloriaError with
// a message fit to show a person when the source cannot be opened or the scan fails.
TBitmap32 ScanPicture(const QString& source);

}  // namespace vel
