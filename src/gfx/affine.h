#pragma once
// TAffineTransformation: a 3 x 3 matrix mapping source (content) coordinates to target
// (view) coordinates, built by composing translations, rotations and scalings, and the
// resampling blit that draws a bitmap through it.
#include "gfx/bitmap32.h"
#include "gfx/types.h"

namespace vel {

struct TFloatRect {
  double left = 0, top = 0, right = 0, bottom = 0;
};

class TAffineTransformation {
 public:
  TAffineTransformation() { Clear(); }

  // Back to identity.
  void Clear();
  // Each of these is composed after what is already there (applied to its result).
  void Translate(double dx, double dy);
  // Rotates about (cx, cy) by `degrees`: x' = x cos a + y sin a, y' = -x sin a + y cos a
  // relative to the centre; with y pointing down a positive angle turns counter-clockwise.
  void Rotate(double cx, double cy, double degrees);
  void Scale(double sx, double sy);

  // The rectangle of source coordinates the transformation is used for.
  TRect SrcRect;

  TFloatPoint Transform(double x, double y) const;
  TFloatPoint Transform(const TFloatPoint& p) const { return Transform(p.x, p.y); }
  // Target point -> source point, float.
  TFloatPoint ReverseTransformF(double x, double y) const;
  // Whole target pixel -> whole source pixel, rounded to the nearest (halves up). The
  // result is taken in 20.12 fixed point first so that rounding noise of the matrix does
  // not decide ties.
  TPoint ReverseTransform(const TPoint& p) const;
  // Bounds of the transformed SrcRect: the corners' minimum minus 0.5 and maximum plus 0.5,
  // rounded (ties to even). Right and bottom are exclusive.
  TRect GetTransformedBounds() const;

  // Row-major matrix: x' = m[0][0] x + m[0][1] y + m[0][2], y' = m[1][0] x + ...
  double m[3][3];

  // The inverse matrix; false when the matrix is singular or not finite.
  bool Inverse(double inv[3][3]) const;
  // this := o * this: the mapping o is applied after this one.
  void Multiply(const double o[3][3]);
};

// Draws `src` into `dst` through `t`: every dst pixel inside t's transformed bounds (clipped
// to dst) maps back to source coordinates; when it falls inside src (0 <= u < width,
// 0 <= v < height) it receives the bilinear interpolation of the four neighbouring source
// pixels (the right and lower neighbours clamped to the last column and row), blended onto
// the dst pixel by BlendPixel with src.MasterAlpha. Pixels mapping outside are left alone.
void Transform(TBitmap32& dst, const TBitmap32& src, const TAffineTransformation& t);
// Draws what Transform would draw from the content bitmap made of src by DrawTo into
// contentWidth x contentHeight, its outer ring of pixels made transparent (ClearEdgeAlpha)
// and masterAlpha as its MasterAlpha, without making that bitmap where t is unturned. src
// must draw by the nearest pixel and opaque (its StretchFilter and DrawMode).
void TransformStretched(TBitmap32& dst, const TBitmap32& src, int contentWidth,
                        int contentHeight, unsigned masterAlpha, const TAffineTransformation& t);
// Clears the alpha of the outer ring of pixels (colours kept), so a blit through a
// transformation fades the picture's edges.
void ClearEdgeAlpha(TBitmap32& bitmap);
// The same drawing by the path that serves every matrix, for checking the faster paths
// Transform takes for some (an unturned matrix) against it.
void TransformGeneral(TBitmap32& dst, const TBitmap32& src, const TAffineTransformation& t);

}  // namespace vel
