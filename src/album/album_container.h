#pragma once
// Limits and helpers of the album container (TAlbumStream::Load, Save, Unpack, Pack are
// declared with the album in album_stream.h).
#include <QString>

#include "album/album_stream.h"

namespace vel {

// Album passwords: 1 to 80 characters.
constexpr int kMaxPasswordLength = 80;
inline constexpr const char* kPasswordTooLong = "Passwords must be 80 characters or less.";

// An archive is refused when its entries would expand to more than this in all ...
constexpr qint64 kMaxAlbumBytes = qint64(4) << 30;
// ... or when an entry above kBombRatioFloor bytes expands more than kMaxPackRatio times.
constexpr qint64 kBombRatioFloor = qint64(8) << 20;
constexpr qint64 kMaxPackRatio = 1000;
// All entries together expand to at most kMaxExpansion times the archive's size (at least
// kMinExpansionBound, at most kMaxAlbumBytes): photos hardly compress, so only a crafted
// archive comes near it.
constexpr qint64 kMaxExpansion = 200;
constexpr qint64 kMinExpansionBound = qint64(64) << 20;
// Where a save to target writes its archive before it is renamed over target: a hidden
// file beside it, named after it and this process (".NAME.PID.velloria-part").
QString PartialSavePath(const QString& target);
// Removes from folder the partial saves (and libzip's temporary files of them) of
// processes that no longer run, as a killed save leaves them. Returns how many.
int RemoveStalePartialSaves(const QString& folder);

// Throws EVelloriaError when target exists and may not be written (read-only, or the
// user lacks the right): a save never replaces such a file.
void RefuseReadOnlyTarget(const QString& target);
// What an archive of archiveBytes may expand to in all.
qint64 ExpansionBound(qint64 archiveBytes);

// The file name an archive entry is extracted under: the last part of its path, with "/"
// and "\" both taken as separators; empty when nothing usable remains ("", ".", "..").
QString BareEntryName(const QString& entryName);

// How a file that is not a folder holds an album, judged by its content whatever its name:
// a ZIP archive (an .abm renamed) or a program with an album appended.
enum class TAlbumFileKind { None, Container, SelfRunning };
TAlbumFileKind AlbumFileKind(const QString& path);

// Load for listing: the album's keys, items and picture sizes as Load gives them (same
// password question, same errors), while of an archive only the layout and the fixed
// pictures are extracted in full and every other entry only as far as its header. The
// items' picture files are then cut short: such an album is for reading sizes, never for
// decoding or saving. A folder is read as Load reads it.
bool LoadAlbumHeaders(TAlbumStream& album, const QString& path);

}  // namespace vel
