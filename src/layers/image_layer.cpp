#include "layers/image_layer.h"

#include <QDir>
#include <QFileInfo>

#include "gfx/error.h"
#include "formats/picture_formats.h"

namespace vel {

TImageLayer::TImageLayer(TLayerCollection* collection, QObject* ownerView)
    : TRotatedLayer(collection, ownerView) {
  transparentColor_ = clBlack32;
  picture_.SetSize(width_, height_);
  needsRender_ = true;
}

TImageLayer::~TImageLayer() = default;

void TImageLayer::SetTransparentColor(TColor32 c) {
  if (c == transparentColor_) return;
  transparentColor_ = c;
  needsRender_ = true;
  Changed();
}

void TImageLayer::SetPicture(const TBitmap32& source) {
  picture_ = source;
  picture_.SetAlpha(255);
  PictureChanged();
}

void TImageLayer::PictureChanged() {
  if (picture_.Empty()) return;
  transparentColor_ = picture_.Pixel(0, picture_.Height() - 1);
  ResetSize();
}

void TImageLayer::ResetSize() {
  // Without a picture there is no size to reset to; the layer keeps its own.
  if (picture_.Empty()) return;
  const bool keep = proportional_;
  proportional_ = true;
  width_ = 0;
  SetWidth(picture_.Width());
  proportional_ = keep;
}

void TImageLayer::PictureModified() {
  needsRender_ = true;
  Changed();
}

void TImageLayer::SetWidth(int v) {
  if (v == width_) return;
  width_ = std::max(v, 10);
  // An empty picture has no aspect ratio: the height stays as it is.
  if (proportional_ && !picture_.Empty())
    height_ = std::max(RoundToInt(double(width_) / picture_.Width() * picture_.Height()), 10);
  needsRender_ = true;
  Changed();
}

void TImageLayer::SetHeight(int v) {
  if (v == height_) return;
  height_ = std::max(v, 10);
  if (proportional_ && !picture_.Empty())
    width_ = std::max(RoundToInt(double(height_) / picture_.Height() * picture_.Width()), 10);
  needsRender_ = true;
  Changed();
}

void TImageLayer::Render() {
  int cw, ch;
  if (ContentScale == 1.0)
    ContentSizeFor(width_, height_, cw, ch);
  else
    ContentSizeFor(RoundToInt(width_ * ContentScale), RoundToInt(height_ * ContentScale), cw, ch);
  content_.SetSize(cw, ch);
  transformation_.SrcRect = TRect{0, 0, width_, height_};
  content_.Clear(0);
  if (picture_.Empty() || width_ <= 1 || height_ <= 1 || content_.Empty()) return;
  picture_.DrawTo(content_, content_.BoundsRect());
  if (transparent_) {
    const TColor32 key = transparentColor_;
    for (int y = 0; y < content_.Height(); ++y) {
      TColor32* row = content_.ScanLine(y);
      for (int x = 0; x < content_.Width(); ++x)
        if (row[x] == key) row[x] = 0;
    }
  }
}

QString TImageLayer::SaveToString() const {
  QString s = SaveCommonFields();
  const auto add = [&s](const QString& f) { s += f + QLatin1Char(','); };
  add(QString());  // picture file name: the picture travels separately
  add(BoolToText(proportional_));
  add(BoolToText(transparent_));
  add(QString::number(transparentColor_));
  return s;
}

void TImageLayer::LoadFromString(const QString& s) {
  LoadPlacement(s, [this](const QStringList& f) {
    const QString file = DecodeLayerText(PlacementField(f, 6));
    if (!file.isEmpty()) {
      // A placement string comes from an album: it may only name a picture beside it.
      const QString bare = QFileInfo(file).fileName();
      if (PictureFolder.isEmpty() || bare.isEmpty() || bare == QLatin1String(".."))
        throw EVelloriaError(
            QStringLiteral("Unable to load the picture \"%1\"").arg(file).toStdString());
      LoadPictureFile(picture_, QDir(PictureFolder).filePath(bare));
    }
    proportional_ = TextToBool(PlacementField(f, 7));
    transparent_ = TextToBool(PlacementField(f, 8));
    transparentColor_ = FieldToColor(PlacementField(f, 9));
  });
}

}  // namespace vel
