#pragma once
// How the web album draws one album page. Pictures that the browser can show as they are
// (an album's own JPEG file, upright as stored, without a keyed colour) are not drawn into
// the page picture: the page refers to the photo file the folder holds for the photo view,
// and the browser places it by the layer's centre, size, angle and opacity. The page
// renderer draws the rest in two parts, the page background with the layers that belong
// below the placed photos, and a transparent overlay with those that belong above them.
// The stacking of the page is kept: a layer only moves below or above a placed photo when
// the two do not overlap, and a placed photo that would have to lie between two parts is
// drawn by the renderer instead.
#include <map>
#include <set>
#include <vector>

#include <QString>
#include <QStringList>

#include "album/album_stream.h"
#include "layers/page_renderer.h"

namespace vel {

struct TWebPlacedPhoto {
  const TAlbumItem* Item = nullptr;
  double X = 0, Y = 0;  // centre, page pixels
  int Width = 0, Height = 0;
  int Angle = 0;    // degrees, counter-clockwise on the page
  int Opacity = 255;
};

struct TWebPagePlan {
  int PageIndex = -1;
  // As the page renderer gives them for the page (album order, the top-most first).
  std::vector<TPictureRecord> Records;
  // Placed by the browser, bottom to top.
  std::vector<TWebPlacedPhoto> Placed;
  // Drawn by the renderer below the placed photos (with the background) and above them.
  std::set<const TAlbumItem*> Base, Over;
  // Page pixels (500 x 600) the overlay's layers cover, within the page.
  TRect OverBounds;
  // The page has items the renderer leaves out (it names them while drawing the base).
  bool HasFaults = false;
  // The page cannot be read at all: it shows its background alone, and this says why.
  QString Error;

  // The base is the side's page background alone.
  bool PlainBase() const { return Base.empty() && !HasFaults; }
};

// The size of a JPEG file that a browser shows as the renderer shows it: baseline or
// progressive, one or three components, no EXIF turn, within the picture limit. Empty for
// any other file.
QSize BrowserJpegSize(const QString& path);
// The same, and the file is width x height as the album says.
bool BrowserShowsJpegAsIs(const QString& path, int width, int height);
// The same for the picture of an item: its own JPEG file. Safe to call from several threads.
bool BrowserShowsAsIs(const TAlbumItem& item);

// The plan of album page pageIndex (0-based). asIs: the items for which BrowserShowsAsIs
// holds, found before; null: asked here.
TWebPagePlan PlanWebPage(const TAlbumStream& album, int pageIndex,
                         const std::set<const TAlbumItem*>* asIs = nullptr);

// The page drawn by the page renderer at scale with only the items of keep (the others
// left out), over the backgrounds given; the pictures come from pictures where it has them
// (copied), the rest is decoded on the spot. Pictures that cannot be read show as missing,
// with a line in warnings when given. Throws as the renderer.
TBitmap32 RenderWebLayers(const TAlbumStream& album, int pageIndex,
                          const std::set<const TAlbumItem*>& keep, const TPageBackground& left,
                          const TPageBackground& right, double scale,
                          const std::map<const TAlbumItem*, TBitmap32>& pictures,
                          QStringList* warnings);

// The overlay of a plan at scale, cropped to its OverBounds: straight alpha, found by
// drawing the layers over black and over white.
TBitmap32 RenderWebOverlay(const TAlbumStream& album, const TWebPagePlan& plan, double scale,
                           const std::map<const TAlbumItem*, TBitmap32>& pictures);

}  // namespace vel
