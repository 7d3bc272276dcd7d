#pragma once
// Text measurement and drawing into a TBitmap32. Glyph coverage comes from Qt (QFont and
// QPainter, white on black into an 8-bit image); extents come from the same font. Point
// sizes become pixels at a fixed 96 dpi so that a page renders alike on every machine.
// Needs a QGuiApplication.
#include <QFont>
#include <QString>

#include "gfx/bitmap32.h"

namespace vel {

struct TFontStyles {
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  friend bool operator==(const TFontStyles&, const TFontStyles&) = default;
};

struct TFontSpec {
  QString Name = QStringLiteral("Times New Roman");
  int Size = 20;  // points
  TFontStyles Style;
};

struct TSize {
  int cx = 0, cy = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

// Character height in pixels of a point size at 96 dpi, rounded (20 points -> 27).
int PointsToPixels(int points);
// The QFont for a spec, `scale` times its point size. "Times New Roman" and "Arial" resolve
// to their metric-compatible Liberation faces; a name that is not installed falls back to
// the system default.
QFont MakeFont(const TFontSpec& spec, int scale = 1);
// Width (sum of advances) and height (ascent + descent) of a text.
TSize TextExtent(const QFont& font, const QString& text);
// Draws `text` with its top-left corner at (x, y) into dst by antialias level `level`
// (clamped to 0..4; 1..4 supersample by 2^level in each direction) in `color`, whose alpha
// is the text's opacity. Glyph pixels are blended by the blend rule.
void RenderText(TBitmap32& dst, int x, int y, const QString& text, const TFontSpec& font,
                int level, TColor32 color);

}  // namespace vel
