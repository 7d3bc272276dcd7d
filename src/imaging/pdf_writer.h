#pragma once
// The PDF of an album's pages through cairo's PDF surface: backgrounds and pictures placed
// as the page places them, an album's unchanged JPEG pictures embedded as their own bytes,
// other pictures without loss, text layers as text in their fonts.
#include <QIODevice>
#include <QStringList>

#include "imaging/pdf_export.h"

namespace vel {

struct TPdfPages {
  int First = 0, Last = -1;  // 0-based album pages
  bool Covers = false;       // the album's front cover first and back cover last
};

// Writes the pages to out, one PDF page of 375 x 450 points (500 x 600 pixels at 96 per
// inch) each. Pictures whose own resolution on the page exceeds options.MaxPictureDpi (0:
// no limit) are embedded at that resolution instead. progress(done, total) is asked after
// every page; false from it cancels (the result is then false). Pictures that cannot be read
// are left out, with one line each in warnings. Throws EVelloriaError when a page cannot be
// built or the PDF cannot be written.
bool WriteAlbumPdf(const TAlbumStream& album, const TPdfPages& pages, const TPrintOptions& options,
                   QIODevice& out, const TPrintProgress& progress, QStringList* warnings);

}  // namespace vel
