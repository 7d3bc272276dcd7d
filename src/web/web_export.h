#pragma once
// The web album: a folder with a static web site that shows an album as the same turning
// book as the viewer, from the disk (file://) or from any web host, without requests to
// other hosts. The photos keep their own bytes; the browser places the album's upright
// JPEG photos on the pages from those files, and the page renderer draws the rest of each
// page at 1x and 2x of the page size (web_page_plan.h). A protected album is written
// encrypted.
#include <cstdint>
#include <functional>
#include <vector>

#include <QString>
#include <QStringList>

#include "album/album_stream.h"

namespace vel {

// A cover, page or background picture the programs use for albums without their own.
struct TWebCover {
  QString File;
  TPictureAlign Align = TPictureAlign::Stretch;
  TColor32 Color = clWhite32;
};

struct TWebExportOptions {
  // Non-empty: every file that holds a picture, a text or the sound is encrypted under a
  // key derived from this password (web_cipher.h); the page asks for it.
  QString Password;
  int Iterations = 600000;
  // Write into a folder that exists and is not empty (our files replace theirs).
  bool Force = false;
  // The default background, front cover, back cover, left page and right page, in this
  // order, for an album without its own (the viewer's settings); empty: the pictures of the
  // Default folder beside the programs, as the settings have them at first. With
  // AlwaysUseDefaults they are used even for an album that has its own.
  std::vector<TWebCover> Defaults;
  bool AlwaysUseDefaults = false;
  // Bytes of decoded pictures in flight while the pages are drawn.
  int64_t MemoryBudget = int64_t(128) << 20;
};

// (steps done, steps in all); returns false to cancel.
using TWebProgress = std::function<bool(int done, int total)>;

// Throws EVelloriaError when target cannot take a web album: a file, or a folder that is
// not empty (without force).
void CheckWebTarget(const QString& target, bool force);

// Writes the web album of album into the folder target. The site is built in a new folder
// beside target and moved into place when complete, so a failed or cancelled export
// leaves nothing behind (and a folder written into with force as it was, but for the
// files moved in already when a move fails). False when cancelled. Pictures that cannot
// be read show as missing, with one line each in warnings. Throws EVelloriaError with a
// message naming the file that could not be written, and as CheckWebTarget.
bool ExportWebAlbum(const TAlbumStream& album, const QString& target,
                    const TWebExportOptions& options, const TWebProgress& progress = {},
                    QStringList* warnings = nullptr);

// The texts of a page for people who cannot see it: its text layers' lines and its
// pictures' comments, in the order they stand on the page (top-most first).
QString PageAltText(const TAlbumStream& album, int pageIndex);

// JSON text made safe inside a <script> element and a JavaScript file: "<", ">", "&" and
// the two line separators written as \u escapes.
QByteArray ScriptSafeJson(const QByteArray& json);

}  // namespace vel
