#pragma once
// Renders one album page into a 500 x 600 picture: the page background by the page's
// parity, then the page's picture and text layers, the first item of the page on top.
// The viewer builds its book from these pages; `albumtool render` writes them out.
#include <functional>
#include <vector>

#include <QSize>
#include <QStringList>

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

class TLayerCollection;

// A page drawn at another resolution than the screen's, as for print.
struct TPageRenderOptions {
  // Output pixels per page pixel. The page comes out PageSizeAt(Scale) large and every
  // picture is decoded and drawn at Scale times its drawing size; the backgrounds must be
  // given at that scale already (placed over the whole larger page).
  double Scale = 1.0;
  // The page's pixel size when it is not PageSizeAt(Scale) exactly (a window's size).
  QSize Size;
  // Sees the page's layers once they are loaded, before they are painted; a layer it hides
  // is left out of the picture (the caller draws it another way).
  std::function<void(TLayerCollection& layers)> BeforePaint;
};

// Every picture is decoded at the size its layer draws it, and freed with the page.
// Renders album page `pageIndex` (0-based; its items have Page == pageIndex + 1). Even
// indices are right-hand pages (first album page is a right-hand page) and get `right`,
// odd ones get `left`. When `records` is given, one record per picture layer is appended
// in the album's order of the items (the first of the page, which is drawn on top, first).
// Throws EVelloriaError (or EListIndexError) when an item's placement string is malformed.
TBitmap32 RenderPage(const TAlbumStream& album, int pageIndex, const TPageBackground& left,
                     const TPageBackground& right, std::vector<TPictureRecord>* records = nullptr);

// The same from a list of items (only those with Page == pageIndex + 1 are used, walked
// from the last to the first).
TBitmap32 RenderPage(const std::vector<const TAlbumItem*>& items, int pageIndex,
                     const TPageBackground& left, const TPageBackground& right,
                     std::vector<TPictureRecord>* records = nullptr,
                     const TPageRenderOptions& options = {});

// Supplies the decoded picture of a picture item for drawing, or null to have it decoded
// on the spot at its drawing size. The page takes the picture over (moves it out).
using TPictureLookup = std::function<TBitmap32*(const TAlbumItem& item)>;

// The same, with the pictures taken from lookup where it has them. Pictures that cannot be
// read show as missing, with one line each in warnings when given.
TBitmap32 RenderPage(const TAlbumStream& album, int pageIndex, const TPageBackground& left,
                     const TPageBackground& right, std::vector<TPictureRecord>* records,
                     const TPictureLookup& lookup, QStringList* warnings);

// The same page rendered at `size` (its width / 500 is the scale; the height should be 600
// times that): the backgrounds placed at that size (PlacePictureAtScale), the pictures placed at that scale and drawn from pictures
// decoded for it (lookup as above, at PictureDrawSize times the scale), the text drawn at
// its own size and enlarged. No records. An empty or 500 x 600 size renders as above.
TBitmap32 RenderPageAtSize(const TAlbumStream& album, int pageIndex, QSize size,
                           const TPageBackground& left, const TPageBackground& right,
                           const TPictureLookup& lookup = {}, QStringList* warnings = nullptr);
TBitmap32 RenderPageAtSize(const std::vector<const TAlbumItem*>& items, int pageIndex, QSize size,
                           const TPageBackground& left, const TPageBackground& right);

// PlacePicture on a target `scale` times the size it was laid out for: a tiled or centred
// picture is enlarged (or reduced) by the scale first, so the target looks the same.
void PlacePictureAtScale(TBitmap32& target, const TBitmap32& picture, TPictureAlign align,
                         TColor32 color, double scale);
// Pixel size of a page drawn at scale (500 x 600 at 1).
QSize PageSizeAt(double scale);
// The options that draw a page `size` large (width / 500 the scale); none for an empty or
// 500 x 600 size.
TPageRenderOptions OptionsForSize(QSize size);

// RenderPage with options; the records stay in page coordinates.
TBitmap32 RenderPage(const TAlbumStream& album, int pageIndex, const TPageBackground& left,
                     const TPageBackground& right, std::vector<TPictureRecord>* records,
                     const TPictureLookup& lookup, QStringList* warnings,
                     const TPageRenderOptions& options);

// The size at which the layer of a picture item draws its picture (the layer's content
// size: its Width x Height, capped as the layer caps its content). Throws as the layer's
// LoadFromString for a malformed placement string.
QSize PictureDrawSize(const TAlbumItem& item);
// A drawing size at scale (each side rounded, at least 1).
QSize ScaledNeed(const QSize& need, double scale);

// The left and right backgrounds of an album (its own left/right page triples).
TPageBackground LeftPageBackground(const TAlbumStream& album);
TPageBackground RightPageBackground(const TAlbumStream& album);

}  // namespace vel
