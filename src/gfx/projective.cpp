/*
 * Maps a source rectangle onto a quadrilateral with corners (X0, Y0) to (X3, Y3) through a 3 x 3
 * homogeneous matrix, and draws a bitmap through its inverse by nearest-pixel sampling.
 * SetDestination stores the corners and marks the matrices stale. Require, called by Transform,
 * ReverseTransform and ReverseMatrix, rebuilds fwd_ and rev_ through PrepareTransform when they
 * are stale or the corners differ from those last prepared, and throws EVelloriaError when the
 * mapping is degenerate. The bitmap Transform narrows each clipped destination row to the span
 * whose pixel centres map inside SrcRect, then fills it by one of four loops chosen by which
 * entries of the inverse vanish.
 */
#include "gfx/projective.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/error.h"

namespace vel {

namespace {

// Row-major product out = a * b; out must be a third array, since it is written while a and b are
// still being read.
void Multiply(const double* a, const double* b, double* out) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
}

bool Invert(const double* m, double* out) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6],
               h = m[7], i = m[8];
  const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const double det = a * A + b * B + c * C;
  // Relative to the matrix's scale, so that large coordinates do not look singular.
  double scale = 0;
  for (int k = 0; k < 9; ++k) scale = std::max(scale, std::fabs(m[k]));
  // Example: multiplying every entry by 1000 multiplies det by 1e9, and the threshold scales the
  // same way. An all-zero matrix fails because det 0 <= 0.
  if (!std::isfinite(det) || std::fabs(det) <= 1e-12 * scale * scale * scale) return false;
  const double inv = 1.0 / det;
  out[0] = A * inv;
  out[1] = -(b * i - c * h) * inv;
  out[2] = (b * f - c * e) * inv;
  out[3] = B * inv;
  out[4] = (a * i - c * g) * inv;
  out[5] = -(a * f - c * d) * inv;
  out[6] = C * inv;
  out[7] = -(a * h - b * g) * inv;
  out[8] = (a * e - b * d) * inv;
  return true;
}

}  // namespace

// Require also compares the corners with those last prepared, so corners changed any other way are
// noticed as well.
void TProjectiveTransformation::SetDestination(double x0, double y0, double x1, double y1,
                                               double x2, double y2, double x3, double y3) {
  X0 = x0, Y0 = y0, X1 = x1, Y1 = y1, X2 = x2, Y2 = y2, X3 = x3, Y3 = y3;
  prepared_ = false;
}

bool TProjectiveTransformation::PrepareTransform() {
  prepared_ = false;
  if (src_.IsEmpty()) return false;
  // The unit square onto the quadrilateral (Heckbert's square-to-quad).
  double m[9];
  // Corner order on the unit square: (0, 0) to (X0, Y0), (1, 0) to (X1, Y1), (1, 1) to (X2, Y2)
  // and (0, 1) to (X3, Y3). px and py are both zero exactly for a parallelogram, which needs no
  // perspective terms; the square (0,0), (10,0), (10,10), (0,10) gives px = 0.
  const double px = X0 - X1 + X2 - X3, py = Y0 - Y1 + Y2 - Y3;
  if (px == 0 && py == 0) {
    const double a[9] = {X1 - X0, X2 - X1, X0, Y1 - Y0, Y2 - Y1, Y0, 0, 0, 1};
    std::memcpy(m, a, sizeof m);
  } else {
    const double dx1 = X1 - X2, dx2 = X3 - X2, dy1 = Y1 - Y2, dy2 = Y3 - Y2;
    const double den = dx1 * dy2 - dx2 * dy1;
    // den is zero when corners 1, 2 and 3 lie on one line.
    if (den == 0) return false;
    const double g = (px * dy2 - dx2 * py) / den;
    const double h = (dx1 * py - px * dy1) / den;
    const double a[9] = {X1 - X0 + g * X1, X3 - X0 + h * X3, X0,
                         Y1 - Y0 + g * Y1, Y3 - Y0 + h * Y3, Y0,
                         g,                h,                1};
    std::memcpy(m, a, sizeof m);
  }
  // The source rectangle onto the unit square.
  const double sw = src_.Width(), sh = src_.Height();
  // x becomes (x - left) / sw. Example: with src {10, 20, 110, 70}, x 110 goes to 1 and y 20 to 0.
  // fwd_ = m * s thus maps source pixels to the destination.
  const double s[9] = {1 / sw, 0, -src_.left / sw, 0, 1 / sh, -src_.top / sh, 0, 0, 1};
  Multiply(m, s, fwd_);
  if (!Invert(fwd_, rev_)) return false;
  for (double v : rev_)
    if (!std::isfinite(v)) return false;
  // Make the homogeneous weight positive inside the quadrilateral.
  const double cx = (X0 + X1 + X2 + X3) / 4, cy = (Y0 + Y1 + Y2 + Y3) / 4;
  const double w = rev_[6] * cx + rev_[7] * cy + rev_[8];
  if (w == 0) return false;
  // Negating the whole matrix leaves every mapped point unchanged but makes W positive at the
  // corners' mean, which the drawing's W > 0 restriction relies on.
  if (w < 0)
    for (double& v : rev_) v = -v;
  const double xs[4] = {X0, X1, X2, X3}, ys[4] = {Y0, Y1, Y2, Y3};
  std::copy(xs, xs + 4, prepX_);
  std::copy(ys, ys + 4, prepY_);
  prepared_ = true;
  return true;
}

void TProjectiveTransformation::Require() {
  const bool same = prepX_[0] == X0 && prepX_[1] == X1 && prepX_[2] == X2 && prepX_[3] == X3 &&
                    prepY_[0] == Y0 && prepY_[1] == Y1 && prepY_[2] == Y2 && prepY_[3] == Y3;
  if (prepared_ && same) return;
  if (!PrepareTransform())
    throw EVelloriaError("The projective transformation is degenerate.");
}

TFloatPoint TProjectiveTransformation::Transform(TFloatPoint p) {
  Require();
  const double w = fwd_[6] * p.x + fwd_[7] * p.y + fwd_[8];
  return {(fwd_[0] * p.x + fwd_[1] * p.y + fwd_[2]) / w,
          (fwd_[3] * p.x + fwd_[4] * p.y + fwd_[5]) / w};
}

TFloatPoint TProjectiveTransformation::ReverseTransform(TFloatPoint p) {
  Require();
  const double w = rev_[6] * p.x + rev_[7] * p.y + rev_[8];
  return {(rev_[0] * p.x + rev_[1] * p.y + rev_[2]) / w,
          (rev_[3] * p.x + rev_[4] * p.y + rev_[5]) / w};
}

const double* TProjectiveTransformation::ReverseMatrix() {
  Require();
  return rev_;
}

TRect TProjectiveTransformation::GetTransformedBounds() const {
  const double xs[4] = {X0, X1, X2, X3}, ys[4] = {Y0, Y1, Y2, Y3};
  const auto [xmin, xmax] = std::minmax_element(xs, xs + 4);
  const auto [ymin, ymax] = std::minmax_element(ys, ys + 4);
  // Reads only the corners, so it works without Require even for a degenerate mapping. Example: x
  // corners 0.2 and 9.7 give left 0 and right 10.
  return TRect{int(std::floor(*xmin)), int(std::floor(*ymin)), int(std::ceil(*xmax)),
               int(std::ceil(*ymax))};
}

void Transform(TBitmap32& dst, const TBitmap32& src, TProjectiveTransformation& t) {
  Transform(dst, src, t, dst.BoundsRect());
}

namespace {

// Narrows [lo, hi] to the x where a + b * x >= 0 (inclusive) or > 0 (strict).
void Restrict(double a, double b, double& lo, double& hi) {
  if (b > 0) {
    lo = std::max(lo, -a / b);
  } else if (b < 0) {
    hi = std::min(hi, -a / b);
  } else if (a < 0) {
    // With b == 0 the condition does not depend on x, so a negative a empties the range. Example:
    // a = 3, b = -1 keeps x <= 3.
    hi = lo - 1;
  }
}

}  // namespace

void Transform(TBitmap32& dst, const TBitmap32& src, TProjectiveTransformation& t,
               const TRect& clipIn) {
  if (src.Empty()) throw EVelloriaError("The picture to transform is empty.");
  const TRect sr = t.SrcRect();
  // These throws ensure that every clamp below to il..ir and it..ib stays inside src.
  if (sr.IsEmpty() || IntersectRect(sr, src.BoundsRect()) != sr)
    throw EVelloriaError("The source rectangle lies outside the picture.");
  const double* r = t.ReverseMatrix();
  TRect clip = IntersectRect(IntersectRect(clipIn, dst.BoundsRect()), t.GetTransformedBounds());
  if (clip.IsEmpty()) return;

  const double l = sr.left, tp = sr.top, rt = sr.right, bt = sr.bottom;
  const int il = sr.left, it = sr.top, ir = sr.right - 1, ib = sr.bottom - 1;
  const int srcStride = src.Width();
  const TColor32* sbits = src.Bits();
  double big = 0;
  for (int k = 0; k < 9; ++k) big = std::max(big, std::fabs(r[k]));
  // Entries this small relative to the largest count as zero, as in Invert.
  auto zero = [big](double v) { return std::fabs(v) <= 1e-12 * big; };

  // When the weight does not change down a column (every quadrilateral whose left and right
  // edges are vertical, as the frames of a page turn are), the column terms are computed
  // once: no division per pixel, and an upright mapping reads one source row per row.
  const bool columnWeight = zero(r[7]);
  // columnU: U does not depend on y either, so each column has one source x, kept in sxTab.
  // upright adds r[3] and r[6] being zero, so V and W do not depend on x and a whole row reads one
  // source row.
  const bool columnU = columnWeight && zero(r[1]);
  const bool upright = columnU && zero(r[3]) && zero(r[6]);
  const int n = clip.Width();
  std::vector<float> av, bv;
  std::vector<int> sxTab;
  if (columnWeight) {
    av.resize(size_t(n));
    bv.resize(size_t(n));
    sxTab.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      const double fx = clip.left + i + 0.5;
      const double w = r[6] * fx + r[8];
      // With r[7] taken as zero, V / W splits into a[x] + fy * b[x] per column. inv is 0 where W
      // <= 0, avoiding a division by zero.
      const double inv = w > 0 ? 1.0 / w : 0.0;
      av[size_t(i)] = float((r[3] * fx + r[5]) * inv);
      bv[size_t(i)] = float(r[4] * inv);
      sxTab[size_t(i)] = int(std::clamp(std::floor((r[0] * fx + r[2]) * inv), double(il), double(ir)));
    }
  }

  for (int y = clip.top; y < clip.bottom; ++y) {
    const double fy = y + 0.5;
    // Homogeneous source coordinates along the row: U = u0 + ua * fx, and so on.
    const double u0 = r[1] * fy + r[2], ua = r[0];
    const double v0 = r[4] * fy + r[5], va = r[3];
    const double w0 = r[7] * fy + r[8], wa = r[6];
    // The span of centres fx inside the source: l*W <= U < rt*W, tp*W <= V < bt*W, W > 0.
    double lo = clip.left + 0.5, hi = clip.right - 0.5;
    // The five restrictions are W >= 1e-9, U >= l*W, U <= rt*W, V >= tp*W and V <= bt*W.
    // Multiplying the bounds by W keeps each inequality because W is positive there.
    Restrict(w0 - 1e-9, wa, lo, hi);
    Restrict(u0 - l * w0, ua - l * wa, lo, hi);
    Restrict(rt * w0 - u0, rt * wa - ua, lo, hi);
    Restrict(v0 - tp * w0, va - tp * wa, lo, hi);
    Restrict(bt * w0 - v0, bt * wa - va, lo, hi);
    if (lo > hi) continue;
    // Pixel x has its centre at x + 0.5.
    const int x0 = std::max(clip.left, int(std::ceil(lo - 0.5)));
    const int x1 = std::min(clip.right - 1, int(std::floor(hi - 0.5)));
    if (x0 > x1) continue;
    TColor32* d = dst.ScanLine(y);
    if (upright) {
      const int sy = int(std::clamp(std::floor(v0 / w0), double(it), double(ib)));
      const TColor32* srow = sbits + size_t(sy) * size_t(srcStride);
      const int* sx = sxTab.data() - clip.left;
      for (int x = x0; x <= x1; ++x) d[x] = srow[sx[x]];
    } else if (columnU) {
      const int* sx = sxTab.data() - clip.left;
      const float* a = av.data() - clip.left;
      const float* b = bv.data() - clip.left;
      const float ffy = float(fy);
      for (int x = x0; x <= x1; ++x) {
        const int sy = std::clamp(int(a[x] + ffy * b[x]), it, ib);
        d[x] = sbits[size_t(sy) * size_t(srcStride) + size_t(sx[x])];
      }
    } else if (wa == 0 && r[7] == 0) {
      // Affine: step in 16.16 fixed point.
      const double inv = 1.0 / w0;
      const double fx = x0 + 0.5;
      int64_t uf = int64_t(std::floor((u0 + ua * fx) * inv * 65536.0));
      int64_t vf = int64_t(std::floor((v0 + va * fx) * inv * 65536.0));
      const int64_t du = int64_t(std::llround(ua * inv * 65536.0));
      const int64_t dv = int64_t(std::llround(va * inv * 65536.0));
      for (int x = x0; x <= x1; ++x, uf += du, vf += dv) {
        const int sx = std::clamp(int(uf >> 16), il, ir);
        const int sy = std::clamp(int(vf >> 16), it, ib);
        d[x] = sbits[size_t(sy) * size_t(srcStride) + size_t(sx)];
      }
    } else {
      const double fx = x0 + 0.5;
      float U = float(u0 + ua * fx), V = float(v0 + va * fx), W = float(w0 + wa * fx);
      const float fua = float(ua), fva = float(va), fwa = float(wa);
      for (int x = x0; x <= x1; ++x) {
        // Recomputed from the row start every 64 pixels so float error cannot build up.
        if (((x - x0) & 63) == 0) {
          const double gx = x + 0.5;
          U = float(u0 + ua * gx), V = float(v0 + va * gx), W = float(w0 + wa * gx);
        }
        const float inv = 1.0f / W;
        const int sx = std::clamp(int(U * inv), il, ir);
        const int sy = std::clamp(int(V * inv), it, ib);
        d[x] = sbits[size_t(sy) * size_t(srcStride) + size_t(sx)];
        U += fua, V += fva, W += fwa;
      }
    }
  }
  // Notifies whenever the clip was not empty, even if no row had a pixel inside the source.
  dst.Changed();
}

}  // namespace vel
