#pragma once
// Renders one album page into a 500 x 600 picture: the page background by the page's
// parity, then the page's picture and text layers, the first item of the page on top.
// The viewer builds its book from these pages; `albumtool render` writes them out.
#include <vector>

#include <QString>

#include "album/album_stream.h"
#include "album/placement.h"
#include "gfx/bitmap32.h"

namespace vel {

// One picture layer of a rendered page, for the book's hit test.
struct TPictureRecord {
  int Page = 0;     // index in the book's page list: album page i (0-based) is i + 2
  int X = 0;        // centre, rounded to the nearest integer (ties to even)
  int Y = 0;
  int Width = 0;
  int Height = 0;
  int Angle = 0;
  QString FileName;
  QString Comment;
};

// A page background: picture, placement and the colour of what the picture leaves free.
// The picture is not owned and may be null (then it counts as empty).
struct TPageBackground {
  const TBitmap32* Picture = nullptr;
  TPictureAlign Align = TPictureAlign::Stretch;
  TColor32 Color = 0;
};

// Renders album page `pageIndex` (0-based; its items have Page == pageIndex + 1). Even
// indices are right-hand pages (first album page is a right-hand page) and get `right`,
// odd ones get `left`. When `records` is given, one record per picture layer is appended
// in the order the layers were created (last item of the page first).
// Throws EVelloriaError (or EListIndexError) when an item's placement string is malformed.
TBitmap32 RenderPage(const TAlbumStream& album, int pageIndex, const TPageBackground& left,
                     const TPageBackground& right, std::vector<TPictureRecord>* records = nullptr);

// The same from a list of items (only those with Page == pageIndex + 1 are used, walked
// from the last to the first).
TBitmap32 RenderPage(const std::vector<const TAlbumItem*>& items, int pageIndex,
                     const TPageBackground& left, const TPageBackground& right,
                     std::vector<TPictureRecord>* records = nullptr);

// The left and right backgrounds of an album (its own left/right page triples).
TPageBackground LeftPageBackground(const TAlbumStream& album);
TPageBackground RightPageBackground(const TAlbumStream& album);

}  // namespace vel
