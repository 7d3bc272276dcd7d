#include "web/web_page_plan.h"

#include <algorithm>
#include <cmath>

#include "album/placement.h"
#include "formats/jpeg_header.h"
#include "formats/picture_formats.h"
#include "layers/image_layer.h"
#include "layers/layer_collection.h"
#include "layers/text_layer.h"

namespace vel {

namespace {

// Pages with more layers than this are drawn by the renderer alone: sorting their layers
// into parts would cost more than it saves.
constexpr int kMostPlannedLayers = 200;

// The layers see an item's picture, never a file its placement string may name.
QString WithoutPictureFile(const QString& placement) {
  QStringList fields = SplitPlacement(placement);
  if (fields.size() <= 6 || fields[6].isEmpty()) return placement;
  fields[6].clear();
  return fields.join(QLatin1Char(',')) + QLatin1Char(',');
}

// The page pixels a layer may touch: its turned outline, widened by a pixel for the
// smoothing of its edges.
TRect LayerBounds(TRotatedLayer& layer) {
  layer.UpdateTransformation();
  const double w = layer.Width(), h = layer.Height();
  double l = 1e18, t = 1e18, r = -1e18, b = -1e18;
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, {w, 0.0}, {w, h}, {0.0, h}}) {
    const TFloatPoint p = layer.LayerToView(x, y);
    l = std::min(l, p.x);
    t = std::min(t, p.y);
    r = std::max(r, p.x);
    b = std::max(b, p.y);
  }
  const auto clampInt = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
  return TRect{clampInt(std::floor(l)) - 1, clampInt(std::floor(t)) - 1,
               clampInt(std::ceil(r)) + 1, clampInt(std::ceil(b)) + 1};
}

bool Overlap(const TRect& a, const TRect& b) { return !IntersectRect(a, b).IsEmpty(); }

TRect Union(const TRect& a, const TRect& b) {
  if (a.IsEmpty()) return b;
  return TRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
}

enum class TKind { None, Rendered, Placeable };
enum class TRole { None, Base, Placed, Over };

struct TLayerEntry {
  const TAlbumItem* Item = nullptr;
  TKind Kind = TKind::None;
  TRect Bounds;
  TWebPlacedPhoto Photo;
};

}  // namespace

QSize BrowserJpegSize(const QString& path) {
  const TJpegHeader h = ReadJpegFileHeader(path);
  const TPictureLimit limit = PictureLimit();
  if (!h.Embeddable || h.Width > limit.MaxWidth || h.Height > limit.MaxHeight) return {};
  return QSize(h.Width, h.Height);
}

bool BrowserShowsJpegAsIs(const QString& path, int width, int height) {
  return BrowserJpegSize(path) == QSize(width, height);
}

bool BrowserShowsAsIs(const TAlbumItem& item) {
  return item.Kind == TItemKind::ikImage && !item.Missing && !item.PictureFile.isEmpty() &&
         item.PictureFormat.compare(QLatin1String("JPEG"), Qt::CaseInsensitive) == 0 &&
         BrowserShowsJpegAsIs(item.PictureFile, item.FullWidth(), item.FullHeight());
}

TWebPagePlan PlanWebPage(const TAlbumStream& album, int pageIndex,
                         const std::set<const TAlbumItem*>* asIs) {
  TWebPagePlan plan;
  plan.PageIndex = pageIndex;
  std::vector<TLayerEntry> layers;  // bottom to top
  try {
    TLayerCollection scratch;
    // The first item of a page lies on top: walked from the last, as the renderer does.
    for (auto it = album.Items.rbegin(); it != album.Items.rend(); ++it) {
      const TAlbumItem& item = **it;
      if (item.Page != pageIndex + 1) continue;
      if (!PlacementFault(item.Placement, item.Kind).isEmpty()) {
        plan.HasFaults = true;
        continue;
      }
      TLayerEntry entry;
      entry.Item = &item;
      if (item.Kind == TItemKind::ikText) {
        auto* layer = scratch.Add<TTextLayer>();
        layer->LoadFromString(item.Placement);
        layer->RenderIfNeeded();  // an auto-sized text learns its size
        layer->ReleaseContent();
        entry.Bounds = LayerBounds(*layer);
        entry.Kind = layer->Opacity() > 0 ? TKind::Rendered : TKind::None;
      } else {
        auto* layer = scratch.Add<TImageLayer>();
        layer->ReleaseContent();
        layer->Picture() = TBitmap32();
        layer->LoadFromString(WithoutPictureFile(item.Placement));
        const TFloatPoint p = layer->Position();
        plan.Records.push_back(TPictureRecord{pageIndex + 2, RoundToInt(p.x), RoundToInt(p.y),
                                              layer->Width(), layer->Height(), layer->Angle(),
                                              item.FileName, item.Comment});
        entry.Bounds = LayerBounds(*layer);
        entry.Photo = TWebPlacedPhoto{&item, p.x, p.y, layer->Width(), layer->Height(),
                                      layer->Angle(), layer->Opacity()};
        if (layer->Opacity() == 0 || item.Missing || !item.HasPicture() || layer->Width() <= 1 ||
            layer->Height() <= 1)
          entry.Kind = TKind::None;  // the renderer draws nothing of it
        else if (!layer->Transparent() && (asIs ? asIs->count(&item) > 0 : BrowserShowsAsIs(item)))
          entry.Kind = TKind::Placeable;
        else
          entry.Kind = TKind::Rendered;
      }
      layers.push_back(entry);
    }
  } catch (const std::exception& e) {
    // As the renderer: a page that cannot be read shows its background alone.
    TWebPagePlan failed;
    failed.PageIndex = pageIndex;
    failed.Error = QString::fromUtf8(e.what());
    return failed;
  }
  std::reverse(plan.Records.begin(), plan.Records.end());

  const int n = int(layers.size());
  if (n > kMostPlannedLayers)
    for (TLayerEntry& e : layers)
      if (e.Kind == TKind::Placeable) e.Kind = TKind::Rendered;
  // A rendered layer may go into the base when no placed photo and no layer of the
  // overlay below it overlaps it, and into the overlay when no photo to be placed above it
  // overlaps it. Texts go into the overlay where they may (a small transparent picture
  // beside the page's background, which then stays the side's own), pictures into the
  // base. A layer that may go into neither turns the photos above it that overlap it into
  // layers the renderer draws, and the parts are sorted again.
  std::vector<TRole> role(size_t(n), TRole::None);
  const auto overlapsBelow = [&](int k) {
    for (int j = 0; j < k; ++j)
      if ((role[size_t(j)] == TRole::Placed || role[size_t(j)] == TRole::Over) &&
          Overlap(layers[size_t(j)].Bounds, layers[size_t(k)].Bounds))
        return true;
    return false;
  };
  const auto photoAbove = [&](int k, bool demote) {
    bool found = false;
    for (int j = k + 1; j < n; ++j)
      if (layers[size_t(j)].Kind == TKind::Placeable &&
          Overlap(layers[size_t(j)].Bounds, layers[size_t(k)].Bounds)) {
        found = true;
        if (demote) layers[size_t(j)].Kind = TKind::Rendered;
      }
    return found;
  };
  for (bool again = true; again;) {
    again = false;
    for (int k = 0; k < n && !again; ++k) {
      const TLayerEntry& e = layers[size_t(k)];
      TRole& r = role[size_t(k)];
      if (e.Kind == TKind::None) {
        r = TRole::None;
      } else if (e.Kind == TKind::Placeable) {
        r = TRole::Placed;
      } else {
        const bool canBase = !overlapsBelow(k), canOver = !photoAbove(k, false);
        const bool text = e.Item->Kind == TItemKind::ikText;
        if (canBase && (!text || !canOver))
          r = TRole::Base;
        else if (canOver)
          r = TRole::Over;
        else
          again = photoAbove(k, true);
      }
    }
  }
  const TRect page{0, 0, kPageWidth, kPageHeight};
  for (int k = 0; k < n; ++k) {
    const TLayerEntry& e = layers[size_t(k)];
    switch (role[size_t(k)]) {
      case TRole::Base:
        plan.Base.insert(e.Item);
        break;
      case TRole::Placed:
        plan.Placed.push_back(e.Photo);
        break;
      case TRole::Over:
        plan.Over.insert(e.Item);
        plan.OverBounds = Union(plan.OverBounds, IntersectRect(e.Bounds, page));
        break;
      case TRole::None:
        break;
    }
  }
  if (plan.Over.empty() || plan.OverBounds.IsEmpty()) {
    plan.Over.clear();
    plan.OverBounds = TRect();
  }
  return plan;
}

TBitmap32 RenderWebLayers(const TAlbumStream& album, int pageIndex,
                          const std::set<const TAlbumItem*>& keep, const TPageBackground& left,
                          const TPageBackground& right, double scale,
                          const std::map<const TAlbumItem*, TBitmap32>& pictures,
                          QStringList* warnings) {
  // The renderer's layers, bottom to top: the page's items that it can place.
  std::vector<const TAlbumItem*> order;
  for (auto it = album.Items.rbegin(); it != album.Items.rend(); ++it)
    if ((*it)->Page == pageIndex + 1 && PlacementFault((*it)->Placement, (*it)->Kind).isEmpty())
      order.push_back(it->get());
  TPageRenderOptions options;
  options.Scale = scale;
  options.BeforePaint = [&](TLayerCollection& layers) {
    for (int k = 0; k < layers.Count() && k < int(order.size()); ++k)
      if (!keep.count(order[size_t(k)])) layers.Items(k)->SetVisible(false);
  };
  TBitmap32 given;
  const TPictureLookup lookup = [&](const TAlbumItem& item) -> TBitmap32* {
    if (!keep.count(&item)) {
      given = TBitmap32();  // left out: nothing to decode
      return &given;
    }
    const auto it = pictures.find(&item);
    if (it == pictures.end()) return nullptr;
    given = it->second;
    return &given;
  };
  return RenderPage(album, pageIndex, left, right, nullptr, lookup, warnings, options);
}

TBitmap32 RenderWebOverlay(const TAlbumStream& album, const TWebPagePlan& plan, double scale,
                           const std::map<const TAlbumItem*, TBitmap32>& pictures) {
  // The layers drawn over a page of colour B give B (1 - A) + C in every channel: over
  // black and over white they tell the coverage A and the colour C / A.
  const TPageBackground black{nullptr, TPictureAlign::Stretch, 0xFF000000u};
  const TPageBackground white{nullptr, TPictureAlign::Stretch, 0xFFFFFFFFu};
  const TBitmap32 onBlack =
      RenderWebLayers(album, plan.PageIndex, plan.Over, black, black, scale, pictures, nullptr);
  const TBitmap32 onWhite =
      RenderWebLayers(album, plan.PageIndex, plan.Over, white, white, scale, pictures, nullptr);
  const TRect r = IntersectRect(
      TRect{int(std::floor(plan.OverBounds.left * scale)), int(std::floor(plan.OverBounds.top * scale)),
            int(std::ceil(plan.OverBounds.right * scale)), int(std::ceil(plan.OverBounds.bottom * scale))},
      onBlack.BoundsRect());
  TBitmap32 out(std::max(0, r.Width()), std::max(0, r.Height()));
  for (int y = 0; y < out.Height(); ++y) {
    const TColor32* b = onBlack.ScanLine(r.top + y) + r.left;
    const TColor32* w = onWhite.ScanLine(r.top + y) + r.left;
    TColor32* o = out.ScanLine(y);
    for (int x = 0; x < out.Width(); ++x) {
      int a = 0;
      for (int shift = 0; shift < 24; shift += 8)
        a = std::max(a, 255 - (int(w[x] >> shift & 0xFF) - int(b[x] >> shift & 0xFF)));
      a = std::clamp(a, 0, 255);
      if (a == 0) {
        o[x] = 0;
        continue;
      }
      TColor32 c = TColor32(a) << 24;
      for (int shift = 0; shift < 24; shift += 8)
        c |= TColor32(std::min(255, (int(b[x] >> shift & 0xFF) * 255 + a / 2) / a)) << shift;
      o[x] = c;
    }
  }
  return out;
}

}  // namespace vel
