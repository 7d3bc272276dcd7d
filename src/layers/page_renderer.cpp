#include "layers/page_renderer.h"

#include "layers/image_layer.h"
#include "layers/layer_collection.h"
#include "layers/rotated_layer.h"
#include "layers/text_layer.h"

namespace vel {

namespace {

void PaintBackground(TBitmap32& page, const TPageBackground& bg) {
  static const TBitmap32 kEmpty;
  PlacePicture(page, bg.Picture ? *bg.Picture : kEmpty, bg.Align, bg.Color);
}

TBitmap32 RenderItems(const std::vector<const TAlbumItem*>& items, int pageIndex,
                      const TPageBackground& left, const TPageBackground& right,
                      std::vector<TPictureRecord>* records, const QString& workFolder) {
  TBitmap32 page(kPageWidth, kPageHeight);
  // The first album page is a right-hand page.
  PaintBackground(page, pageIndex % 2 == 0 ? right : left);
  TLayerCollection layers;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const TAlbumItem* item = *it;
    if (!item || item->Page != pageIndex + 1) continue;
    if (item->Kind == TItemKind::ikText) {
      auto* layer = layers.Add<TTextLayer>();
      layer->LoadFromString(item->Placement);
    } else {
      auto* layer = layers.Add<TImageLayer>();
      layer->PictureFolder = workFolder;
      layer->LoadFromString(item->Placement);
      if (item->Picture) layer->Picture() = *item->Picture;
      else layer->Picture().SetSize(0, 0);
      if (records) {
        const TFloatPoint p = layer->Position();
        records->push_back(TPictureRecord{pageIndex + 2, RoundToInt(p.x), RoundToInt(p.y),
                                          layer->Width(), layer->Height(), layer->Angle(),
                                          item->FileName, item->Comment});
      }
    }
  }
  layers.Paint(page);
  return page;
}

}  // namespace

TBitmap32 RenderPage(const std::vector<const TAlbumItem*>& items, int pageIndex,
                     const TPageBackground& left, const TPageBackground& right,
                     std::vector<TPictureRecord>* records) {
  return RenderItems(items, pageIndex, left, right, records, QString());
}

TBitmap32 RenderPage(const TAlbumStream& album, int pageIndex, const TPageBackground& left,
                     const TPageBackground& right, std::vector<TPictureRecord>* records) {
  std::vector<const TAlbumItem*> items;
  items.reserve(album.Items.size());
  for (const auto& item : album.Items) items.push_back(item.get());
  return RenderItems(items, pageIndex, left, right, records, album.WorkFolder);
}

TPageBackground LeftPageBackground(const TAlbumStream& album) {
  return {&album.LeftPagePicture, album.LeftPageAlign, album.LeftPageColor};
}

TPageBackground RightPageBackground(const TAlbumStream& album) {
  return {&album.RightPagePicture, album.RightPageAlign, album.RightPageColor};
}

}  // namespace vel
