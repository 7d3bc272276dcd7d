#pragma once
// Small pictures for the format tests: a known pattern, files written from it, and helpers
// to damage files.
#include <QByteArray>
#include <QString>

#include "gfx/bitmap32.h"
#include "common/test_files.h"
#include "formats/picture_formats.h"

namespace vel::test {

// w x h with distinct, smooth colours (opaque): red grows with x, green with y, blue fixed.
TBitmap32 PatternPicture(int width = 16, int height = 12);

// Restores the pixel limit when a test that changes it ends.
struct TLimitGuard {
  TPictureLimit saved = PictureLimit();
  ~TLimitGuard() { SetPictureLimit(saved); }
};

// Largest difference of one colour channel between two pictures of equal size (alpha
// ignored); INT_MAX when the sizes differ.
int MaxChannelDifference(const TBitmap32& a, const TBitmap32& b);

// Root mean square difference of the colour channels (alpha ignored); a huge value when the
// sizes differ.
double ColourRmse(const TBitmap32& a, const TBitmap32& b);

// w x h that looks like a photograph to a decoder: smooth shading, soft waves and a few
// hard-edged shapes (opaque).
TBitmap32 PhotoLikePicture(int width, int height);

// True when every pixel has alpha 0.
bool AllAlphaZero(const TBitmap32& picture);

// Decodes through ReaderFor, checking the reader contract on the way: the size once before
// any row, every row top to bottom, percent rising to 100. The result is opaque.
TBitmap32 DecodeThroughRows(const QString& path);

}  // namespace vel::test
