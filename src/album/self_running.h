#pragma once
// Self-running albums: the viewer program with an album container appended, the marker 250
// at byte 128 and the container's offset at byte 132 (both 32-bit little-endian).
#include <QString>

namespace vel {

class TAlbumStream;

constexpr qint64 kSelfRunningMarkerPos = 128;
constexpr quint32 kSelfRunningMarker = 250;
constexpr qint64 kSelfRunningHeaderEnd = 136;

// Whether the file carries an appended album: marker 250 at 128 and an offset from 136 up
// to (not including) the end of the file. False for anything shorter or unreadable.
bool CarriesAlbum(const QString& program);

// Copies the album appended to program into container (created or truncated). False, with
// container left empty, when program carries none. Throws EVelloriaError on I/O failure.
bool ExtractAppendedAlbum(const QString& program, const QString& container);

// Whether program can carry an album: an ELF viewer must keep bytes 128..135 free (its
// program-header entry 1 is one whose offset field the loader ignores); other files (a
// Windows program) are taken as they are. On false, why says what is wrong.
bool CanCarryAlbum(const QString& program, QString* why = nullptr);

// Writes viewer + container + marker and offset to target, replacing target only once the
// new file is complete, with the run bit set. Throws EVelloriaError on failure.
void JoinSelfRunning(const QString& viewer, const QString& container, const QString& target);

// The viewer program that self-running albums carry: "leafturn-embed" beside the running
// program (the viewer without debug information, made by the build and installed with the
// programs), else "leafturn" there.
QString EmbeddedViewerProgram();

// The portable viewer program: "leafturn-portable" beside the running program. Albums that
// carry it run on 64-bit Linux desktops without Velloria: it brings the viewer's libraries
// and Qt plugins and unpacks them into the user's cache on first start.
QString PortableViewerProgram();

// The viewer program (the album's own choice, else EmbeddedViewerProgram()) and the
// default-pictures folder an album's self-running save uses.
QString ViewerProgramPath(const TAlbumStream& album);
QString DefaultPicturesFolder(const TAlbumStream& album);

// The self-running part of Save(target, 1), after WriteLayout: default covers, the
// temporary container, the joined program. WorkFolder must hold the written album.
void WriteSelfRunningAlbum(TAlbumStream& album, const QString& target);

}  // namespace vel
