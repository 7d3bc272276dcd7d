#pragma once
// Geometry shared by both programs: how a cover or background picture fills a target by
// its placement, where automatic layouts put pictures on a page, and size limits.
#include <cstdint>

#include <QString>

#include "album/album_stream.h"
#include "gfx/bitmap32.h"
#include "gfx/types.h"

namespace vel {

constexpr int kPageWidth = 500;
constexpr int kPageHeight = 600;

// (0, 0, w, h): the largest size of the source's aspect ratio inside the box.
TRect FitRect(const TRect& source, const TRect& box);
// (0, 0, w, h): a size of the source's aspect ratio that covers the box. An empty source
// or box gives the box's size.
TRect CoverRect(const TRect& source, const TRect& box);
// Inner's size moved to the centre of outer (halves truncated toward zero).
TRect CenterRect(const TRect& inner, const TRect& outer);

// Draws picture into the whole of target by placement; colour fills what Center and an
// empty picture leave uncovered. Pixels are copied, never blended.
void PlacePicture(TBitmap32& target, const TBitmap32& picture, TPictureAlign placement,
                  TColor32 colour);

// Where picture number i (0-based over the whole album) of size w x h stands on its page.
TRect AutoPlaceRect(int i, TPageLayout layout, int w, int h);
// The placement string of a locked, upright, opaque picture layer filling r.
QString AutoPlacementString(const TRect& r);

// Why the layers cannot read placement as the placement string of an item of kind (too
// few fields, a position or number that does not read); empty when they can.
QString PlacementFault(const QString& placement, TItemKind kind);

// Shrinks picture in place, keeping its aspect ratio, to fit maxW x maxH (nearest
// neighbour; the result is opaque). Pictures that fit, and limits that are not positive,
// leave it untouched.
void ShrinkToFit(TBitmap32& picture, int maxW, int maxH);
// Resizes picture in place to exactly w x h (nearest neighbour; the result is opaque). A
// picture of that size already is left alone.
void ResizePicture(TBitmap32& picture, int w, int h);
// The same shrinking into copy (opaque, alpha 255); does nothing when maxW or maxH is not
// positive.
void ShrinkCopy24(const TBitmap32& picture, TBitmap32& copy, int maxW, int maxH);

}  // namespace vel

namespace vel {

// Reads a cover or background picture reduced to what PlacePicture(target of at most
// targetW x targetH, picture, align, ...) can show, so that the drawn result stays that of
// the full picture: Stretch and BestFit get a picture decoded at least as large as they
// draw it; Tile keeps the top-left part one target in size, Center the middle part (cut
// by the same amount on both sides, so it lands on the same pixels). Tile and Center need
// the full decode for a moment, one picture at a time; a picture whose full decode would
// pass maxFullBytes is read reduced to the target instead (its drawing then differs).
// Alpha is 255. Errors as LoadPictureFile.
void LoadPictureForPlacement(TBitmap32& picture, const QString& path, TPictureAlign align,
                             int targetW, int targetH,
                             int64_t maxFullBytes = int64_t(512) << 20);

}  // namespace vel
