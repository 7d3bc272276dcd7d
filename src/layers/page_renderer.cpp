#include "layers/page_renderer.h"

#include <algorithm>
#include <cmath>

#include "album/placement.h"
#include "layers/image_layer.h"
#include "layers/layer_collection.h"
#include "layers/rotated_layer.h"
#include "layers/text_layer.h"

#include <algorithm>

namespace vel {

namespace {

void PaintBackground(TBitmap32& page, const TPageBackground& bg) {
  static const TBitmap32 kEmpty;
  PlacePictureAtScale(page, bg.Picture ? *bg.Picture : kEmpty, bg.Align, bg.Color,
                      page.Width() / double(kPageWidth));
}

// The layers of the viewer see an item's picture, never a file its placement string may
// name: that field is emptied so the named file is not decoded only to be replaced.
QString WithoutPictureFile(const QString& placement) {
  QStringList fields = SplitPlacement(placement);
  if (fields.size() <= 6 || fields[6].isEmpty()) return placement;
  fields[6].clear();
  return fields.join(QLatin1Char(',')) + QLatin1Char(',');
}

// Gives access to the content size rule of the layers.
class TContentSize : public TImageLayer {
 public:
  using TRotatedLayer::ContentSizeFor;
};

QSize ContentSize(const TImageLayer& layer) {
  int cw = 0, ch = 0;
  TContentSize::ContentSizeFor(layer.Width(), layer.Height(), cw, ch);
  return QSize(cw, ch);
}

}  // namespace

QSize ScaledNeed(const QSize& need, double scale) {
  if (scale == 1.0) return need;
  return QSize(std::max(1, RoundToInt(need.width() * scale)),
               std::max(1, RoundToInt(need.height() * scale)));
}

QSize PageSizeAt(double scale) {
  return ScaledNeed(QSize(kPageWidth, kPageHeight), scale);
}

TPageRenderOptions OptionsForSize(QSize size) {
  TPageRenderOptions options;
  if (size.isEmpty() || size == QSize(kPageWidth, kPageHeight)) return options;
  options.Scale = size.width() / double(kPageWidth);
  options.Size = size;
  return options;
}

namespace {

QString ItemLeftOut(int index, const TAlbumItem& item, const QString& why) {
  return QStringLiteral("Left out item %1 (%2): %3.")
      .arg(index)
      .arg(item.Kind == TItemKind::ikText ? QStringLiteral("a text")
                                          : QStringLiteral("\"%1\"").arg(item.FileName))
      .arg(why);
}

TBitmap32 RenderItems(const std::vector<const TAlbumItem*>& items, int pageIndex,
                      const TPageBackground& left, const TPageBackground& right,
                      std::vector<TPictureRecord>* records, const TPictureLookup& lookup,
                      QStringList* warnings, const TPageRenderOptions& options = {}) {
  const QSize size = options.Size.isEmpty() ? PageSizeAt(options.Scale) : options.Size;
  // The first album page is a right-hand page.
  const TPageBackground& background = pageIndex % 2 == 0 ? right : left;
  TBitmap32 page;
  const TBitmap32* placed = background.Picture;
  if (placed && background.Align == TPictureAlign::Stretch && placed->Width() == size.width() &&
      placed->Height() == size.height()) {
    // A background already placed at this size is the page's first pixels as it stands.
    page.CopyPixelsOf(*placed);
  } else if (!placed || placed->Empty()) {
    page.SetSize(size.width(), size.height(), background.Color);  // a plain colour
  } else {
    page.SetSize(size.width(), size.height());
    PaintBackground(page, background);
  }
  TLayerCollection layers;
  if (options.Scale != 1.0) {
    layers.HasViewMapping = true;
    layers.Mapping.ScaleX = layers.Mapping.ScaleY = RoundToInt(options.Scale * 65536);
  }
  const size_t firstRecord = records ? records->size() : 0;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const TAlbumItem* item = *it;
    if (!item || item->Page != pageIndex + 1) continue;
    // An item the layers cannot place is left out and named; the rest of the page is drawn.
    if (const QString fault = PlacementFault(item->Placement, item->Kind); !fault.isEmpty()) {
      if (warnings) *warnings << ItemLeftOut(int(items.rend() - it) - 1, *item, fault);
      continue;
    }
    if (item->Kind == TItemKind::ikText) {
      auto* layer = layers.Add<TTextLayer>();
      layer->ReleaseContent();  // rendered when it is painted
      layer->LoadFromString(item->Placement);
    } else {
      auto* layer = layers.Add<TImageLayer>();
      layer->ReleaseContent();
      layer->Picture() = TBitmap32();
      layer->ContentScale = options.Scale;
      layer->PaintedOnce = true;
      layer->LoadFromString(WithoutPictureFile(item->Placement));
      if (records) {
        const TFloatPoint p = layer->Position();
        records->push_back(TPictureRecord{pageIndex + 2, RoundToInt(p.x), RoundToInt(p.y),
                                          layer->Width(), layer->Height(), layer->Angle(),
                                          item->FileName, item->Comment});
      }
      TBitmap32* decoded = lookup ? lookup(*item) : nullptr;
      if (decoded) {
        layer->Picture() = std::move(*decoded);
      } else {
        const QSize need = ScaledNeed(ContentSize(*layer), options.Scale);
        try {
          if (!item->LoadPicture(layer->Picture(), need.width(), need.height()))
            layer->Picture().SetSize(0, 0);
        } catch (const std::exception& e) {
          layer->Picture().SetSize(0, 0);
          if (warnings) *warnings << QString::fromUtf8(e.what());
        }
      }
    }
  }
  // The layers are made from the last item up, so that the first lies on top; the records
  // follow the album's order (the photo view steps through them, the first on top).
  if (records) std::reverse(records->begin() + std::ptrdiff_t(firstRecord), records->end());
  if (options.BeforePaint) options.BeforePaint(layers);
  // Bottom to top, each layer's content and picture dropped once it is on the page: a page
  // of thousands of layers holds one layer's drawing at a time, not all of them.
  for (int i = 0; i < layers.Count(); ++i) {
    auto* layer = dynamic_cast<TRotatedLayer*>(layers.Items(i));
    if (!layer || !layer->Visible()) continue;
    layer->Paint(page);
    layer->ReleaseContent();
    if (auto* picture = dynamic_cast<TImageLayer*>(layer)) picture->Picture() = TBitmap32();
  }
  return page;
}

}  // namespace

TBitmap32 RenderPage(const std::vector<const TAlbumItem*>& items, int pageIndex,
                     const TPageBackground& left, const TPageBackground& right,
                     std::vector<TPictureRecord>* records, const TPageRenderOptions& options) {
  return RenderItems(items, pageIndex, left, right, records, {}, nullptr, options);
}

TBitmap32 RenderPage(const TAlbumStream& album, int pageIndex, const TPageBackground& left,
                     const TPageBackground& right, std::vector<TPictureRecord>* records,
                     const TPictureLookup& lookup, QStringList* warnings) {
  std::vector<const TAlbumItem*> items;
  items.reserve(album.Items.size());
  for (const auto& item : album.Items) items.push_back(item.get());
  return RenderItems(items, pageIndex, left, right, records, lookup, warnings);
}

TBitmap32 RenderPage(const TAlbumStream& album, int pageIndex, const TPageBackground& left,
                     const TPageBackground& right, std::vector<TPictureRecord>* records,
                     const TPictureLookup& lookup, QStringList* warnings,
                     const TPageRenderOptions& options) {
  std::vector<const TAlbumItem*> items;
  items.reserve(album.Items.size());
  for (const auto& item : album.Items) items.push_back(item.get());
  return RenderItems(items, pageIndex, left, right, records, lookup, warnings, options);
}

TBitmap32 RenderPage(const TAlbumStream& album, int pageIndex, const TPageBackground& left,
                     const TPageBackground& right, std::vector<TPictureRecord>* records) {
  return RenderPage(album, pageIndex, left, right, records, {}, nullptr);
}

void PlacePictureAtScale(TBitmap32& target, const TBitmap32& picture, TPictureAlign align,
                         TColor32 color, double scale) {
  const bool keepsSize = align == TPictureAlign::Tile || align == TPictureAlign::Center;
  if (!keepsSize || picture.Empty() || std::abs(scale - 1.0) < 1e-9) {
    PlacePicture(target, picture, align, color);
    return;
  }
  // Tiles and a centred picture grow with the page, so it looks as it does at 500 x 600.
  TBitmap32 scaled(std::max(1, int(std::lround(picture.Width() * scale))),
                   std::max(1, int(std::lround(picture.Height() * scale))));
  TBitmap32 source = picture;
  source.StretchFilter = TStretchFilter::sfLinear;
  source.DrawMode = TDrawMode::dmOpaque;
  source.DrawTo(scaled, scaled.BoundsRect());
  PlacePicture(target, scaled, align, color);
}

TBitmap32 RenderPageAtSize(const TAlbumStream& album, int pageIndex, QSize size,
                           const TPageBackground& left, const TPageBackground& right,
                           const TPictureLookup& lookup, QStringList* warnings) {
  std::vector<const TAlbumItem*> items;
  items.reserve(album.Items.size());
  for (const auto& item : album.Items) items.push_back(item.get());
  return RenderItems(items, pageIndex, left, right, nullptr, lookup, warnings,
                     OptionsForSize(size));
}

TBitmap32 RenderPageAtSize(const std::vector<const TAlbumItem*>& items, int pageIndex, QSize size,
                           const TPageBackground& left, const TPageBackground& right) {
  return RenderItems(items, pageIndex, left, right, nullptr, {}, nullptr, OptionsForSize(size));
}

QSize PictureDrawSize(const TAlbumItem& item) {
  TLayerCollection layers;
  auto* layer = layers.Add<TImageLayer>();
  // An item that cannot be placed is left out of its page: it draws at no size.
  if (!PlacementFault(item.Placement, item.Kind).isEmpty()) return QSize();
  layer->LoadFromString(WithoutPictureFile(item.Placement));
  return ContentSize(*layer);
}

TPageBackground LeftPageBackground(const TAlbumStream& album) {
  return {&album.LeftPagePicture, album.LeftPageAlign, album.LeftPageColor};
}

TPageBackground RightPageBackground(const TAlbumStream& album) {
  return {&album.RightPagePicture, album.RightPageAlign, album.RightPageColor};
}

}  // namespace vel
