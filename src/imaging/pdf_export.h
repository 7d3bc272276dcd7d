#pragma once
// Album pages for print and PDF: every page drawn at the print resolution from the album's
// full-size pictures, with text layers written as real (selectable) text where that looks
// the same as the page, and the album's own covers first and last.
#include <functional>

#include <QString>
#include <QStringList>

#include "album/album_stream.h"

class QPagedPaintDevice;
class QPainter;

namespace vel {

// A page or cover background for print: the picture as the album or the program holds it
// (reduced for a 500 x 600 page, may be null) and the file it came from, read again at the
// print resolution when its placement stretches it over the page (may be empty).
struct TPrintBackground {
  const TBitmap32* Picture = nullptr;
  QString File;
  TPictureAlign Align = TPictureAlign::Stretch;
  TColor32 Color = clWhite32;
};

struct TPrintOptions {
  // Pixels per inch of the pages' pictures; a page is 500 x 600 pixels at 96 per inch.
  int Dpi = 300;
  // Album pages counted from 1; LastPage 0 is the last page. The covers are printed with
  // the whole album only.
  int FirstPage = 1;
  int LastPage = 0;
  // Page backgrounds of an album without its own (the programs' default pages).
  TPrintBackground DefaultLeft, DefaultRight;
  // PDF export: pictures whose own resolution on the page exceeds this many pixels per inch
  // are stored at it (re-encoded); 0 stores every picture as it is.
  int MaxPictureDpi = 0;
  // Not empty: the PDF is encrypted (AES-256, the PDF 2.0 security handler) and opens,
  // prints and copies with this password alone.
  QString Password;
};

constexpr int kMinPrintDpi = 50;
constexpr int kMaxPrintDpi = 600;

// (pages done, pages in all); returns false to cancel. Called often enough to keep a window
// alive.
using TPrintProgress = std::function<bool(int done, int total)>;

// The number of pages PrintAlbum draws with these options (covers included). Throws
// EVelloriaError for a page range outside the album or a resolution outside
// kMinPrintDpi..kMaxPrintDpi.
int PrintPageCount(const TAlbumStream& album, const TPrintOptions& options);

// Draws the pages onto painter, active on device, one page per device page, each album
// page scaled to fit the device's page and centred. False when progress cancelled.
// Pictures that cannot be read show as missing, with one line each in warnings. Throws
// EVelloriaError for a page that cannot be built and as PrintPageCount.
bool PrintAlbum(const TAlbumStream& album, QPagedPaintDevice& device, QPainter& painter,
                const TPrintOptions& options, const TPrintProgress& progress = {},
                QStringList* warnings = nullptr);

// Writes the pages as a PDF file: each page of the album page's size at 96 pixels per inch
// (5.21 x 6.25 inches). An album's unchanged JPEG pictures are stored as their own bytes,
// placed with their layer's position, size, turn and opacity; other pictures without loss;
// text layers as text. options.Dpi is not used (MaxPictureDpi limits pictures). The file is written beside target and renamed
// over it only when complete: a cancelled or failed export leaves no file and an older
// target as it was. False when cancelled; throws EVelloriaError with a message naming the
// file when it cannot be written, and as PrintAlbum.
bool ExportAlbumPdf(const TAlbumStream& album, const QString& target, const TPrintOptions& options,
                    const TPrintProgress& progress = {}, QStringList* warnings = nullptr);

}  // namespace vel
