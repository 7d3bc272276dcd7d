#pragma once
// TProjectiveTransformation: maps a source rectangle onto a quadrilateral (a perspective
// transform), forward and back, and the blit that draws a bitmap through it.
#include "gfx/bitmap32.h"
#include "gfx/types.h"

namespace vel {

class TProjectiveTransformation {
 public:
  // Destination corners of the source's top-left (0), top-right (1), bottom-right (2) and
  // bottom-left (3) corner.
  double X0 = 0, X1 = 0, X2 = 0, X3 = 0;
  double Y0 = 0, Y1 = 0, Y2 = 0, Y3 = 0;

  void SetSrcRect(const TRect& rect) {
    src_ = rect;
    prepared_ = false;
  }
  const TRect& SrcRect() const { return src_; }
  void SetDestination(double x0, double y0, double x1, double y1, double x2, double y2,
                      double x3, double y3);

  // Computes both matrices; false when the source rectangle is empty or the quadrilateral
  // is degenerate (no inverse). Every other call prepares on demand and throws
  // EVelloriaError in those cases.
  bool PrepareTransform();

  // Source point -> destination point.
  TFloatPoint Transform(TFloatPoint p);
  // Destination point -> source point.
  TFloatPoint ReverseTransform(TFloatPoint p);
  // The integer rectangle holding the quadrilateral.
  TRect GetTransformedBounds() const;

  // The reverse matrix (row-major, 3 x 3), normalised so that its third row is positive
  // inside the quadrilateral.
  const double* ReverseMatrix();

 private:
  void Require();
  TRect src_;
  bool prepared_ = false;
  double fwd_[9] = {};
  double rev_[9] = {};
  // Destination corners the matrices were prepared for.
  double prepX_[4] = {}, prepY_[4] = {};
};

// Draws the source part of src through t into dst, replacing the pixels the quadrilateral
// covers (nearest-neighbour sampling at pixel centres), clipped to dst and to clip. Throws
// EVelloriaError when src is empty, the source rectangle lies outside src or the
// quadrilateral is degenerate; dst is then unchanged.
void Transform(TBitmap32& dst, const TBitmap32& src, TProjectiveTransformation& t);
void Transform(TBitmap32& dst, const TBitmap32& src, TProjectiveTransformation& t,
               const TRect& clip);

}  // namespace vel
