#include "gfx/affine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vel {

void TAffineTransformation::Clear() {
  std::memset(m, 0, sizeof(m));
  m[0][0] = m[1][1] = m[2][2] = 1.0;
}

void TAffineTransformation::Multiply(const double o[3][3]) {
  double r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = o[i][0] * m[0][j] + o[i][1] * m[1][j] + o[i][2] * m[2][j];
  std::memcpy(m, r, sizeof(m));
}

void TAffineTransformation::Translate(double dx, double dy) {
  const double o[3][3] = {{1, 0, dx}, {0, 1, dy}, {0, 0, 1}};
  Multiply(o);
}

void TAffineTransformation::Rotate(double cx, double cy, double degrees) {
  if (cx != 0 || cy != 0) Translate(-cx, -cy);
  const double a = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  const double o[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
  Multiply(o);
  if (cx != 0 || cy != 0) Translate(cx, cy);
}

void TAffineTransformation::Scale(double sx, double sy) {
  const double o[3][3] = {{sx, 0, 0}, {0, sy, 0}, {0, 0, 1}};
  Multiply(o);
}

TFloatPoint TAffineTransformation::Transform(double x, double y) const {
  return {m[0][0] * x + m[0][1] * y + m[0][2], m[1][0] * x + m[1][1] * y + m[1][2]};
}

bool TAffineTransformation::Inverse(double inv[3][3]) const {
  const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  if (det == 0 || !std::isfinite(det)) return false;
  inv[0][0] = m[1][1] / det;
  inv[0][1] = -m[0][1] / det;
  inv[1][0] = -m[1][0] / det;
  inv[1][1] = m[0][0] / det;
  inv[0][2] = -(inv[0][0] * m[0][2] + inv[0][1] * m[1][2]);
  inv[1][2] = -(inv[1][0] * m[0][2] + inv[1][1] * m[1][2]);
  inv[2][0] = inv[2][1] = 0;
  inv[2][2] = 1;
  return true;
}

TFloatPoint TAffineTransformation::ReverseTransformF(double x, double y) const {
  double inv[3][3];
  if (!Inverse(inv)) return {NAN, NAN};
  return {inv[0][0] * x + inv[0][1] * y + inv[0][2], inv[1][0] * x + inv[1][1] * y + inv[1][2]};
}

namespace {

// Nearest integer, halves up, taken through 12 fractional bits; out-of-range values (a
// degenerate matrix) saturate far outside any bitmap.
int RoundFixed12(double v) {
  if (!std::isfinite(v) || v > 1e9 || v < -1e9) return v < 0 ? -1000000000 : 1000000000;
  const int64_t f = std::llround(v * 4096.0);
  return int((f + 2048) >> 12);
}

int RoundEven(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::clamp(v, -1e9, 1e9);
  return int(std::nearbyint(v));  // the default rounding mode rounds ties to even
}

}  // namespace

TPoint TAffineTransformation::ReverseTransform(const TPoint& p) const {
  const TFloatPoint f = ReverseTransformF(p.x, p.y);
  return {RoundFixed12(f.x), RoundFixed12(f.y)};
}

TRect TAffineTransformation::GetTransformedBounds() const {
  const TFloatPoint c[4] = {Transform(SrcRect.left, SrcRect.top), Transform(SrcRect.right, SrcRect.top),
                            Transform(SrcRect.right, SrcRect.bottom),
                            Transform(SrcRect.left, SrcRect.bottom)};
  double minx = c[0].x, maxx = c[0].x, miny = c[0].y, maxy = c[0].y;
  for (const auto& p : c) {
    minx = std::min(minx, p.x);
    maxx = std::max(maxx, p.x);
    miny = std::min(miny, p.y);
    maxy = std::max(maxy, p.y);
  }
  return {RoundEven(minx - 0.5), RoundEven(miny - 0.5), RoundEven(maxx + 0.5), RoundEven(maxy + 0.5)};
}

namespace {

constexpr int kFrac = 24;  // fractional bits of the inverse mapping
constexpr double kOne = double(int64_t(1) << kFrac);

// Narrows [x0, x1) to about the pixels i whose fixed-point coordinate start + step * i lies
// in [0, lim): solved in floating point with a pixel to spare either side, for the caller
// to settle exactly. A constant coordinate outside empties the run.
void NarrowToSource(int64_t start, int64_t step, int64_t lim, int& x0, int& x1) {
  if (step == 0) {
    if (start < 0 || start >= lim) x1 = x0;
    return;
  }
  const double a = -double(start) / double(step), b = double(lim - start) / double(step);
  const double width = double(x1);
  x0 = std::max(x0, int(std::clamp(std::floor(std::min(a, b)) - 1, 0.0, width)));
  x1 = std::min(x1, int(std::clamp(std::ceil(std::max(a, b)) + 2, 0.0, width)));
}

inline TColor32 Bilinear(TColor32 c00, TColor32 c10, TColor32 c01, TColor32 c11, uint32_t fx,
                         uint32_t fy) {
  // fx, fy in 0..255: weight of the right column and of the lower row, in 1/256.
  const uint32_t gx = 256 - fx, gy = 256 - fy;
  const uint32_t rbT = (((c00 & 0x00FF00FF) * gx + (c10 & 0x00FF00FF) * fx) >> 8) & 0x00FF00FF;
  const uint32_t agT = ((((c00 >> 8) & 0x00FF00FF) * gx + ((c10 >> 8) & 0x00FF00FF) * fx) >> 8) & 0x00FF00FF;
  const uint32_t rbB = (((c01 & 0x00FF00FF) * gx + (c11 & 0x00FF00FF) * fx) >> 8) & 0x00FF00FF;
  const uint32_t agB = ((((c01 >> 8) & 0x00FF00FF) * gx + ((c11 >> 8) & 0x00FF00FF) * fx) >> 8) & 0x00FF00FF;
  const uint32_t rb = ((rbT * gy + rbB * fy) >> 8) & 0x00FF00FF;
  const uint32_t ag = ((agT * gy + agB * fy) >> 8) & 0x00FF00FF;
  return rb | (ag << 8);
}

// What an unturned blit reads: src itself, or (stretched) the content made from src by
// stretching it to width x height by the nearest pixel with the alpha of the content's
// outer ring cleared, read from src without making it.
struct TUnturnedSource {
  const TBitmap32& src;
  int width, height;
  bool stretched;
};

#if defined(__SSE2__)
// The same interpolation and blend rule as Bilinear + BlendPixel, four channels at once in
// 16-bit lanes. The blend's truncation toward zero is kept exactly by weighting the
// positive and the negative differences separately.
// d + (s - d) * a / 256 in each 16-bit lane (channels unpacked from bytes, a the weight of
// the lane), truncated toward zero as BlendPixel's division is: the positive and the
// negative differences are weighted apart.
inline __m128i BlendLanes(__m128i s, __m128i d, __m128i a) {
  const __m128i up = _mm_srli_epi16(_mm_mullo_epi16(_mm_subs_epu16(s, d), a), 8);
  const __m128i down = _mm_srli_epi16(_mm_mullo_epi16(_mm_subs_epu16(d, s), a), 8);
  return _mm_sub_epi16(_mm_add_epi16(d, up), down);
}

// The weights of a fraction f (0..255) as 16-bit lanes, made once: for the horizontal step
// 256 - f in the low four lanes (left pixel) and f in the high four (right pixel), for the
// vertical one v in all eight lanes.
struct TLerpWeights {
  __m128i pair[256];
  __m128i splat[257];
  TLerpWeights() {
    for (int f = 0; f < 256; ++f)
      pair[f] = _mm_set_epi16(short(f), short(f), short(f), short(f), short(256 - f),
                              short(256 - f), short(256 - f), short(256 - f));
    for (int v = 0; v <= 256; ++v) splat[v] = _mm_set1_epi16(short(v));
  }
};

const TLerpWeights& LerpWeights() {
  static const TLerpWeights weights;
  return weights;
}

// top and bottom: the left and right source pixels of each row, as in memory (left in the
// low 32 bits).
inline TColor32 BilinearBlendSse2(TColor32 dst, __m128i top, __m128i bottom, uint32_t fx,
                                  uint32_t fy, unsigned master, const TLerpWeights& w) {
  const __m128i zero = _mm_setzero_si128();
  top = _mm_unpacklo_epi8(top, zero);
  bottom = _mm_unpacklo_epi8(bottom, zero);
  // Horizontal first (left pixel in the low half, right in the high half), then vertical.
  const __m128i wx = w.pair[fx];
  __m128i t = _mm_mullo_epi16(top, wx);
  __m128i b = _mm_mullo_epi16(bottom, wx);
  t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_si128(t, 8)), 8);
  b = _mm_srli_epi16(_mm_add_epi16(b, _mm_srli_si128(b, 8)), 8);
  const __m128i s = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(t, w.splat[256 - fy]), _mm_mullo_epi16(b, w.splat[fy])), 8);
  const unsigned alpha = unsigned(_mm_extract_epi16(s, 3));
  const unsigned a = alpha * master / 256;
  if (a == 0) return dst;
  const __m128i dv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(dst)), zero);
  const __m128i r = BlendLanes(s, dv, w.splat[a]);
  return TColor32(_mm_cvtsi128_si32(_mm_packus_epi16(r, zero)));
}

// Two neighbouring destination pixels d[0] and d[1] at once, each from its own four source
// pixels (left and right of a row adjacent in memory), by exactly the steps above. A pixel
// whose interpolated alpha comes to 0 keeps its value, as above.
inline void BilinearBlend2Sse2(TColor32* d, const TColor32* topA, const TColor32* bottomA,
                               const TColor32* topB, const TColor32* bottomB, uint32_t fxA,
                               uint32_t fyA, uint32_t fxB, uint32_t fyB, unsigned master,
                               const TLerpWeights& w) {
  const __m128i zero = _mm_setzero_si128();
  auto row = [&](const TColor32* p, uint32_t fx) {
    return _mm_mullo_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero),
        w.pair[fx]);
  };
  // Left halves of both pixels plus right halves of both: A in the low lanes, B high.
  const __m128i mtA = row(topA, fxA), mtB = row(topB, fxB);
  const __m128i mbA = row(bottomA, fxA), mbB = row(bottomB, fxB);
  const __m128i t = _mm_srli_epi16(
      _mm_add_epi16(_mm_unpacklo_epi64(mtA, mtB), _mm_unpackhi_epi64(mtA, mtB)), 8);
  const __m128i b = _mm_srli_epi16(
      _mm_add_epi16(_mm_unpacklo_epi64(mbA, mbB), _mm_unpackhi_epi64(mbA, mbB)), 8);
  const __m128i gy = _mm_unpacklo_epi64(w.splat[256 - fyA], w.splat[256 - fyB]);
  const __m128i fy = _mm_unpacklo_epi64(w.splat[fyA], w.splat[fyB]);
  const __m128i s =
      _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(t, gy), _mm_mullo_epi16(b, fy)), 8);
  const unsigned aA = unsigned(_mm_extract_epi16(s, 3)) * master / 256;
  const unsigned aB = unsigned(_mm_extract_epi16(s, 7)) * master / 256;
  if (aA == 0 && aB == 0) return;
  const __m128i dv =
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)), zero);
  const __m128i r = BlendLanes(s, dv, _mm_unpacklo_epi64(w.splat[aA], w.splat[aB]));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(r, zero));
}

// Unturned (the source's rows map onto the target's rows): every target column takes the
// same source columns and weight, every target row the same source rows and weight. Each
// source row is interpolated across once, for all columns, and kept while target rows
// still use it; the rows are then weighted and blended two pixels at a time. The steps and
// their rounding are those of the general path, so the pixels are the same.
void TransformUnturned(TBitmap32& dst, const TUnturnedSource& source, unsigned masterAlpha,
                       const TRect& bounds, const double inv[3][3]) {
  const int sw = source.width, sh = source.height;
  const int64_t limU = int64_t(sw) << kFrac, limV = int64_t(sh) << kFrac;
  const int64_t dux = std::llround(inv[0][0] * kOne);
  const double u0 = inv[0][0] * bounds.left + inv[0][1] * bounds.top + inv[0][2];
  const int64_t ur = std::llround(u0 * kOne);
  // The columns inside the source: a run, as the mapping is linear.
  int x0 = 0, x1 = bounds.Width();
  NarrowToSource(ur, dux, limU, x0, x1);
  auto insideU = [&](int i) {
    const int64_t u = ur + dux * i;
    return u >= 0 && u < limU;
  };
  while (x0 < x1 && !insideU(x0)) ++x0;
  while (x1 > x0 && !insideU(x1 - 1)) --x1;
  if (x0 >= x1) return;
  const int n = x1 - x0;
  const int pairs = (n + 1) / 2;
  const TBitmap32& src = source.src;
  // Where a content column lies in src, and the alpha mask of its pixels.
  const auto column = [&](int c) {
    return source.stretched ? int((int64_t(c) * src.Width()) / sw) : c;
  };
  const auto ring = [&](int c, int size) {
    return source.stretched && (c == 0 || c == size - 1) ? TColor32(0x00FFFFFF) : ~TColor32(0);
  };
  // Per column: the left and right source pixels (the right one clamped onto the left at
  // the last column), their masks, whether they lie side by side unmasked, and the weight.
  struct TColumn {
    int left, right;
    TColor32 leftMask, rightMask;
    bool adjacent;
    uint8_t fx;
  };
  std::vector<TColumn> columns(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int64_t u = ur + dux * (x0 + i);
    const int c = int(u >> kFrac), c1 = c + 1 < sw ? c + 1 : c;
    TColumn& col = columns[size_t(i)];
    col.left = column(c);
    col.right = column(c1);
    col.leftMask = ring(c, sw);
    col.rightMask = ring(c1, sw);
    col.adjacent = c1 != c && col.right == col.left + 1 && col.leftMask == ~TColor32(0) &&
                   col.rightMask == ~TColor32(0);
    col.fx = uint8_t(uint32_t(u >> (kFrac - 8)) & 0xFF);
  }
  const TLerpWeights& w = LerpWeights();
  const __m128i zero = _mm_setzero_si128();
  // Two source rows interpolated across (four 16-bit channels a pixel, two pixels a
  // register), and which rows they hold.
  struct TPair {
    __m128i v;
  };
  std::vector<TPair> cache[2] = {std::vector<TPair>(size_t(pairs)),
                                 std::vector<TPair>(size_t(pairs))};
  int cached[2] = {-1, -1};
  auto across = [&](int row, int keep) -> const TPair* {
    for (int k = 0; k < 2; ++k)
      if (cached[k] == row) return cache[k].data();
    const int k = cached[0] == keep ? 1 : 0;
    const TColor32* r = src.ScanLine(source.stretched ? int((int64_t(row) * src.Height()) / sh) : row);
    const TColor32 rowMask = ring(row, sh);
    auto weighted = [&](int i) {
      const TColumn& col = columns[size_t(i)];
      const __m128i p =
          col.adjacent && rowMask == ~TColor32(0)
              ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + col.left))
              : _mm_set_epi32(0, 0, int(r[col.right] & col.rightMask & rowMask),
                              int(r[col.left] & col.leftMask & rowMask));
      return _mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), w.pair[col.fx]);
    };
    TPair* out = cache[k].data();
    for (int j = 0; j < pairs; ++j) {
      const __m128i a = weighted(2 * j);
      const __m128i b = 2 * j + 1 < n ? weighted(2 * j + 1) : zero;
      out[j].v = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)), 8);
    }
    cached[k] = row;
    return out;
  };
  // Source rows without a pixel of any alpha (most of a text's content) add nothing: a
  // target row drawn from two of them is left as it is, as the blend would leave it.
  std::vector<uint8_t> clearRow(size_t(src.Height()));
  for (int r = 0; r < src.Height(); ++r) {
    const TColor32* p = src.ScanLine(r);
    TColor32 any = 0;
    for (int x = 0; x < src.Width(); ++x) any |= p[x];
    clearRow[size_t(r)] = (any >> 24) == 0;
  }
  const auto rowClear = [&](int row) {
    return clearRow[size_t(source.stretched ? int((int64_t(row) * src.Height()) / sh) : row)] != 0;
  };
  const __m128i master = _mm_set1_epi16(short(masterAlpha));
  for (int y = bounds.top; y < bounds.bottom; ++y) {
    const double v0 = inv[1][0] * bounds.left + inv[1][1] * y + inv[1][2];
    const int64_t v = std::llround(v0 * kOne);
    if (v < 0 || v >= limV) continue;
    const int sy = int(v >> kFrac), sy1 = sy + 1 < sh ? sy + 1 : sy;
    if (rowClear(sy) && rowClear(sy1)) continue;
    const uint32_t fy = uint32_t(v >> (kFrac - 8)) & 0xFF;
    const TPair* top = across(sy, sy1);
    const TPair* bottom = across(sy1, sy);
    const __m128i gyv = w.splat[256 - fy], fyv = w.splat[fy];
    TColor32* d = dst.ScanLine(y) + bounds.left + x0;
    for (int j = 0; j < pairs; ++j) {
      const __m128i s = _mm_srli_epi16(
          _mm_add_epi16(_mm_mullo_epi16(top[j].v, gyv), _mm_mullo_epi16(bottom[j].v, fyv)), 8);
      // Each pixel's alpha in all its lanes, times the master alpha / 256; a pixel whose
      // alpha comes to 0 keeps its value through the blend below.
      const __m128i alpha =
          _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
      const __m128i av = _mm_srli_epi16(_mm_mullo_epi16(alpha, master), 8);
      const bool two = 2 * j + 1 < n;
      const __m128i dv = _mm_unpacklo_epi8(
          two ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + 2 * j))
              : _mm_cvtsi32_si128(int(d[2 * j])),
          zero);
      const __m128i r = _mm_packus_epi16(BlendLanes(s, dv, av), zero);
      if (two)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 2 * j), r);
      else
        d[2 * j] = TColor32(_mm_cvtsi128_si32(r));
    }
  }
}
#endif

// The target pixels a blit can touch and the inverse mapping; false when it draws nothing
// (an empty bitmap or area, a singular or absurd matrix).
bool BlitArea(const TBitmap32& dst, const TBitmap32& src, const TAffineTransformation& t,
              TRect& bounds, double inv[3][3]) {
  if (src.Empty() || dst.Empty()) return false;
  bounds = IntersectRect(t.GetTransformedBounds(), dst.BoundsRect());
  if (bounds.IsEmpty() || !t.Inverse(inv)) return false;
  for (const double v : {inv[0][0], inv[0][1], inv[0][2], inv[1][0], inv[1][1], inv[1][2]})
    if (!std::isfinite(v) || std::fabs(v) > 1e6) return false;
  return true;
}

// Draws source through t when there is nothing to draw or t is unturned, and says so;
// false leaves a turned t to the caller.
bool DrawIfUnturned([[maybe_unused]] TBitmap32& dst, [[maybe_unused]] const TUnturnedSource& source,
                    [[maybe_unused]] unsigned masterAlpha,
                    [[maybe_unused]] const TAffineTransformation& t) {
#if defined(__SSE2__)
  TRect bounds;
  double inv[3][3];
  if (masterAlpha == 0 || !BlitArea(dst, source.src, t, bounds, inv)) return true;
  if (inv[0][1] != 0 || inv[1][0] != 0) return false;
  TransformUnturned(dst, source, masterAlpha, bounds, inv);
  dst.Changed();
  return true;
#else
  return false;
#endif
}

}  // namespace

void Transform(TBitmap32& dst, const TBitmap32& src, const TAffineTransformation& t) {
  if (!DrawIfUnturned(dst, TUnturnedSource{src, src.Width(), src.Height(), false},
                      src.MasterAlpha, t))
    TransformGeneral(dst, src, t);
}

void ClearEdgeAlpha(TBitmap32& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  if (w == 0 || h == 0) return;
  for (const int y : {0, h - 1})
    for (TColor32* p = bitmap.ScanLine(y), *end = p + w; p != end; ++p) *p &= 0x00FFFFFF;
  for (int y = 0; y < h; ++y) {
    TColor32* row = bitmap.ScanLine(y);
    row[0] &= 0x00FFFFFF;
    row[w - 1] &= 0x00FFFFFF;
  }
}

void TransformStretched(TBitmap32& dst, const TBitmap32& src, int contentWidth,
                        int contentHeight, unsigned masterAlpha, const TAffineTransformation& t) {
  if (contentWidth <= 0 || contentHeight <= 0 ||
      DrawIfUnturned(dst, TUnturnedSource{src, contentWidth, contentHeight, true}, masterAlpha, t))
    return;
  // Turned: the content is made and drawn.
  TBitmap32 content;
  content.SetSizeForOverwrite(contentWidth, contentHeight);
  src.DrawTo(content, content.BoundsRect());
  ClearEdgeAlpha(content);
  content.MasterAlpha = masterAlpha;
  Transform(dst, content, t);
}

void TransformGeneral(TBitmap32& dst, const TBitmap32& src, const TAffineTransformation& t) {
  TRect bounds;
  double inv[3][3];
  if (!BlitArea(dst, src, t, bounds, inv)) return;
  const int sw = src.Width(), sh = src.Height();
  const int64_t limU = int64_t(sw) << kFrac, limV = int64_t(sh) << kFrac;
  const int64_t dux = std::llround(inv[0][0] * kOne), dvx = std::llround(inv[1][0] * kOne);
  const unsigned master = src.MasterAlpha;
  if (master == 0) return;
#if defined(__SSE2__)
  const TLerpWeights& weights = LerpWeights();
#endif
  for (int y = bounds.top; y < bounds.bottom; ++y) {
    const double u0 = inv[0][0] * bounds.left + inv[0][1] * y + inv[0][2];
    const double v0 = inv[1][0] * bounds.left + inv[1][1] * y + inv[1][2];
    const int64_t ur = std::llround(u0 * kOne), vr = std::llround(v0 * kOne);
    // The span of the row that maps inside the source: solved in floating point, then
    // settled exactly on the fixed-point values, so the loop below needs no checks.
    int x0 = 0, x1 = bounds.Width();
    NarrowToSource(ur, dux, limU, x0, x1);
    NarrowToSource(vr, dvx, limV, x0, x1);
    auto inside = [&](int i) {
      const int64_t u = ur + dux * i, v = vr + dvx * i;
      return u >= 0 && v >= 0 && u < limU && v < limV;
    };
    while (x0 < x1 && !inside(x0)) ++x0;
    while (x1 > x0 && !inside(x1 - 1)) --x1;
    if (x0 >= x1) continue;
    int64_t u = ur + dux * x0, v = vr + dvx * x0;
    TColor32* d = dst.ScanLine(y) + bounds.left;
    int i = x0;
#if defined(__SSE2__)
    // Pairs of pixels while both have a right and a lower neighbour in the source.
    for (; i + 1 < x1; i += 2, u += 2 * dux, v += 2 * dvx) {
      const int64_t u2 = u + dux, v2 = v + dvx;
      const int sxA = int(u >> kFrac), syA = int(v >> kFrac);
      const int sxB = int(u2 >> kFrac), syB = int(v2 >> kFrac);
      if (sxA + 1 >= sw || sxB + 1 >= sw || syA + 1 >= sh || syB + 1 >= sh) break;
      const TColor32* rA = src.ScanLine(syA) + sxA;
      const TColor32* rB = src.ScanLine(syB) + sxB;
      BilinearBlend2Sse2(d + i, rA, rA + sw, rB, rB + sw, uint32_t(u >> (kFrac - 8)) & 0xFF,
                         uint32_t(v >> (kFrac - 8)) & 0xFF, uint32_t(u2 >> (kFrac - 8)) & 0xFF,
                         uint32_t(v2 >> (kFrac - 8)) & 0xFF, master, weights);
    }
#endif
    for (; i < x1; ++i, u += dux, v += dvx) {
      // Inside the span every pixel maps inside the source (the mapping is linear).
      const int sx = int(u >> kFrac), sy = int(v >> kFrac);
      const int sx1 = sx + 1 < sw ? sx + 1 : sx, sy1 = sy + 1 < sh ? sy + 1 : sy;
      const TColor32* r0 = src.ScanLine(sy);
      const TColor32* r1 = src.ScanLine(sy1);
      const uint32_t fx = uint32_t(u >> (kFrac - 8)) & 0xFF, fy = uint32_t(v >> (kFrac - 8)) & 0xFF;
      const TColor32 c00 = r0[sx], c10 = r0[sx1], c01 = r1[sx], c11 = r1[sx1];
      if (((c00 | c10 | c01 | c11) >> 24) == 0) continue;  // fully transparent: D stays
#if defined(__SSE2__)
      // Inside the picture the right pixel follows the left one in memory.
      const __m128i top = sx1 != sx ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + sx))
                                    : _mm_set_epi32(0, 0, int(c10), int(c00));
      const __m128i bottom = sx1 != sx
                                 ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1 + sx))
                                 : _mm_set_epi32(0, 0, int(c11), int(c01));
      d[i] = BilinearBlendSse2(d[i], top, bottom, fx, fy, master, weights);
#else
      d[i] = BlendPixel(d[i], Bilinear(c00, c10, c01, c11, fx, fy), master);
#endif
    }
  }
  dst.Changed();
}

}  // namespace vel
