#include "gfx/text.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cmath>
#include <vector>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace vel {

namespace {

// Bounds that keep absurd sizes from placement strings from exhausting memory: a glyph
// height of at most kMaxPixelSize before supersampling, and supersampled line images of at
// most kMaxLargePixels pixels (a larger line is drawn at a lower level instead).
constexpr int kMaxPixelSize = 2000;
constexpr int64_t kMaxLargePixels = int64_t(64) << 20;

QString ResolveFamily(const QString& name) {
  // fontconfig normally maps these aliases itself; naming the metric-compatible faces keeps
  // the result independent of the local fontconfig setup.
  static const struct {
    const char* alias;
    const char* face;
  } kAliases[] = {{"Times New Roman", "Liberation Serif"},
                  {"Arial", "Liberation Sans"},
                  {"Courier New", "Liberation Mono"}};
  // Whether each face is installed, asked once: the font database's answer costs far more
  // than drawing a short line, and a page may hold thousands of texts.
  static std::atomic<int> installed[std::size(kAliases)];  // 0 not asked, 1 yes, 2 no
  for (size_t i = 0; i < std::size(kAliases); ++i) {
    const auto& a = kAliases[i];
    if (name.compare(QLatin1String(a.alias), Qt::CaseInsensitive) == 0) {
      const QString face = QLatin1String(a.face);
      int known = installed[i].load(std::memory_order_relaxed);
      if (known == 0) {
        known = QFontDatabase::hasFamily(face) ? 1 : 2;
        installed[i].store(known, std::memory_order_relaxed);
      }
      if (known == 1) return face;
    }
  }
  return name;
}

}  // namespace

int PointsToPixels(int points) {
  // MulDiv(points, 96, 72), rounded half away from zero.
  const int64_t n = int64_t(points) * 96;
  const int64_t q = (std::llabs(n) + 36) / 72;
  const int64_t r = n < 0 ? -q : q;
  return int(std::clamp<int64_t>(r, -kMaxPixelSize * 16, kMaxPixelSize * 16));
}

QFont MakeFont(const TFontSpec& spec, int scale) {
  QFont f(ResolveFamily(spec.Name));
  const int px = std::clamp(std::abs(PointsToPixels(spec.Size)), 1, kMaxPixelSize);
  f.setPixelSize(px * std::max(scale, 1));
  f.setBold(spec.Style.Bold);
  f.setItalic(spec.Style.Italic);
  f.setUnderline(spec.Style.Underline);
  f.setStrikeOut(spec.Style.StrikeOut);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
  return f;
}

TSize TextExtent(const QFont& font, const QString& text) {
  const QFontMetrics fm(font);
  return {fm.horizontalAdvance(text), fm.ascent() + fm.descent()};
}

namespace {

// Draws `text` into an 8-bit coverage image of w x h whose (0, 0) is the text's point
// (ox, oy). Alpha8 is the raster engine's native glyph-mask format: drawing opaque white
// there leaves exactly the white-on-black grey levels.
// From 8 x 8 supersampling on, the block average alone smooths the edges, and drawing the
// large glyphs without antialiasing is several times faster.
QImage Coverage(const QFont& font, const QString& text, int w, int h, int ox, int oy,
                bool antialias) {
  QImage img(w, h, QImage::Format_Alpha8);
  if (img.isNull()) return img;
  img.fill(0);
  QPainter p(&img);
  p.setRenderHint(QPainter::TextAntialiasing, antialias);
  p.setRenderHint(QPainter::Antialiasing, antialias);
  p.setFont(font);
  p.setPen(Qt::white);
  const QFontMetrics fm(font);
  p.drawText(QPoint(-ox, fm.ascent() - oy), text);
  p.end();
  return img;
}

}  // namespace

void RenderText(TBitmap32& dst, int x, int y, const QString& text, const TFontSpec& spec,
                int level, TColor32 color) {
  if (dst.Empty() || text.isEmpty()) return;
  level = std::clamp(level, 0, 4);
  const TColor32 rgb = color & 0x00FFFFFF;
  const unsigned opacity = AlphaOf(color);
  const QString measured = text + QLatin1Char(' ');
  for (;; --level) {
    const int s = 1 << level;
    const QFont font = MakeFont(spec, s);
    TSize ext = TextExtent(font, measured);
    if (level > 0) ext.cx = ((ext.cx >> level) + 1) << level;
    const int gw = ext.cx >> level, gh = ext.cy >> level;
    // Only the part of the glyph bitmap that lands on dst is made.
    const int gx0 = std::max(0, -x), gy0 = std::max(0, -y);
    const int gx1 = std::min(gw, dst.Width() - x), gy1 = std::min(gh, dst.Height() - y);
    if (gx1 <= gx0 || gy1 <= gy0) return;
    const int64_t large = int64_t(gx1 - gx0) * (gy1 - gy0) * s * s;
    if (large > kMaxLargePixels && level > 0) continue;
    if (large > kMaxLargePixels) return;
    const QImage img = Coverage(font, text, (gx1 - gx0) * s, (gy1 - gy0) * s, gx0 * s, gy0 * s,
                                level < 3);
    if (img.isNull()) return;
    const int shift = 2 * level;
    const uchar* bits = img.constBits();
    const qsizetype stride = img.bytesPerLine();
    std::vector<unsigned> sums(size_t(gx1 - gx0));
    for (int gy = gy0; gy < gy1; ++gy) {
      TColor32* d = dst.ScanLine(y + gy);
      std::fill(sums.begin(), sums.end(), 0u);
      for (int j = 0; j < s; ++j) {
        const uchar* row = bits + stride * ((gy - gy0) * s + j);
        for (int gx = 0; gx < gx1 - gx0; ++gx) {
          unsigned sum = 0;
          for (int i = 0; i < s; ++i) sum += row[gx * s + i];
          sums[size_t(gx)] += sum;
        }
      }
      for (int gx = gx0; gx < gx1; ++gx) {
        const unsigned cov = sums[size_t(gx - gx0)] >> shift;
        if (cov == 0) continue;
        TColor32& px = d[x + gx];
        px = BlendPixel(px, rgb | (TColor32(cov) << 24), opacity);
      }
    }
    dst.Changed();
    return;
  }
}

}  // namespace vel
