#include "layers/image_layer.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QDir>
#include <QFileInfo>

#include "gfx/affine.h"
#include "gfx/error.h"
#include "formats/picture_formats.h"
#include "formats/picture_transforms.h"
#include "gfx/parallel.h"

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
  source_ = TPictureSource();
  picture_ = source;
  picture_.SetAlpha(255);
  PictureChanged();
}

void TImageLayer::SetPictureSource(const TPictureSource& source, TBitmap32&& held) {
  source_ = source;
  picture_ = std::move(held);
  if (source_.File.isEmpty()) source_ = TPictureSource();
  PictureChanged();
}

void TImageLayer::CopyPictureFrom(const TImageLayer& other) {
  source_ = other.source_;
  picture_ = other.picture_;
  transparentColor_ = other.transparentColor_;
  needsRender_ = true;
  Changed();
}

void TImageLayer::LoadFullPicture(TBitmap32& result) const {
  if (!HeldByReference()) {
    result = picture_;
    return;
  }
  // A picture that is not shown for the decode budget (a metafile claiming a huge canvas
  // is drawn whole) is not decoded whole for a copy, an export or an edit either.
  const QSize full(source_.Width, source_.Height);
  const QSize shown = DrawnSize();
  const int64_t cost = DecodePeakBytes(source_.Format, full, full);
  if (cost > kDefaultDecodeBudget &&
      DecodePeakBytes(source_.Format, full, shown.isEmpty() ? full : shown) > kDefaultDecodeBudget)
    throw EVelloriaError(QStringLiteral("The picture \"%1\" is not shown: reading it would need "
                                        "%2 MB, more than the memory budget of %3 MB.")
                             .arg(QFileInfo(source_.File).fileName())
                             .arg((cost + (1 << 20) - 1) >> 20)
                             .arg(kDefaultDecodeBudget >> 20)
                             .toStdString());
  TBitmap32 pixels;
  LoadPictureFile(pixels, source_.File);
  pixels.SetAlpha(255);
  result = std::move(pixels);
}

TBitmap32& TImageLayer::EditPicture() {
  if (HeldByReference()) {
    TBitmap32 full;
    LoadFullPicture(full);
    picture_ = std::move(full);
    source_ = TPictureSource();
  }
  return picture_;
}

void TImageLayer::AdoptPicture(TBitmap32&& picture) {
  source_ = TPictureSource();
  picture_ = std::move(picture);
  PictureModified();
}

QSize TImageLayer::DrawnSize() const {
  if (!HeldByReference() || PictureEmpty()) return {};
  int cw, ch;
  ContentSizeFor(width_, height_, cw, ch);
  return ScaledPictureSize(QSize(source_.Width, source_.Height), QSize(cw, ch));
}

QSize TImageLayer::HeldSizeNeeded() const {
  const QSize need = DrawnSize();
  // One pixel of rounding either way is no reason to decode again.
  if (need.isEmpty() ||
      (picture_.Width() + 1 >= need.width() && picture_.Height() + 1 >= need.height()))
    return {};
  return need;
}

void TImageLayer::SetHeldPicture(TBitmap32&& held) {
  if (!HeldByReference() || held.Empty()) return;
  picture_ = std::move(held);
  needsRender_ = true;
  Changed();
}

void TImageLayer::ReloadHeld(QSize need) {
  // A quarter more than asked leaves room for a layer that grows under the mouse, so that
  // a resize does not decode at every step.
  const QSize full(source_.Width, source_.Height);
  const QSize ask = ScaledPictureSize(full, need * 1.25).boundedTo(full);
  // A picture over the decode budget is not shown, as in the viewer.
  if (DecodePeakBytes(source_.Format, full, ask) > kDefaultDecodeBudget) return;
  TBitmap32 held;
  try {
    if (!LoadPictureFileScaled(held, source_.File, ask.width(), ask.height(), true)) return;
  } catch (const std::exception&) {
    return;  // the copy held so far is still drawn
  }
  picture_ = std::move(held);
}

void TImageLayer::FitHeldPicture() {
  const QSize need = DrawnSize();
  if (need.isEmpty()) return;
  const bool tooLarge =
      int64_t(picture_.Width()) * picture_.Height() > 4 * int64_t(need.width()) * need.height();
  if (!tooLarge && HeldSizeNeeded().isEmpty()) return;
  ReloadHeld(need);
  needsRender_ = true;
}

void TImageLayer::PictureChanged() {
  if (PictureEmpty()) return;
  if (!picture_.Empty()) transparentColor_ = picture_.Pixel(0, picture_.Height() - 1);
  ResetSize();
}

void TImageLayer::ResetSize() {
  // Without a picture there is no size to reset to; the layer keeps its own.
  if (PictureEmpty()) return;
  const bool keep = proportional_;
  proportional_ = true;
  width_ = 0;
  SetWidth(PictureWidth());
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
  if (proportional_ && !PictureEmpty())
    height_ = std::max(RoundToInt(double(width_) / PictureWidth() * PictureHeight()), 10);
  needsRender_ = true;
  Changed();
}

void TImageLayer::SetHeight(int v) {
  if (v == height_) return;
  height_ = std::max(v, 10);
  if (proportional_ && !PictureEmpty())
    width_ = std::max(RoundToInt(double(height_) / PictureHeight() * PictureWidth()), 10);
  needsRender_ = true;
  Changed();
}

void TImageLayer::ContentSize(int& cw, int& ch) const {
  if (ContentScale == 1.0)
    ContentSizeFor(width_, height_, cw, ch);
  else
    ContentSizeFor(RoundToInt(width_ * ContentScale), RoundToInt(height_ * ContentScale), cw, ch);
}

void TImageLayer::Paint(TBitmap32& buffer) {
  if (!PaintedOnce || !PaintDirect(buffer)) PaintLayer(buffer);
}

bool TImageLayer::ReadyToDraw(int& cw, int& ch) {
  ContentSize(cw, ch);
  transformation_.SrcRect = TRect{0, 0, width_, height_};
  // A held copy smaller than the layer now draws is decoded anew, larger.
  if (const QSize need = HeldSizeNeeded(); !need.isEmpty()) ReloadHeld(need);
  return !picture_.Empty() && width_ > 1 && height_ > 1 && cw > 0 && ch > 0;
}

bool TImageLayer::PaintDirect(TBitmap32& buffer) {
  if (!needsRender_ || transparent_ || selected_ || angle_ != 0 ||
      picture_.DrawMode != TDrawMode::dmOpaque || picture_.StretchFilter != TStretchFilter::sfNearest)
    return false;
  int cw, ch;
  if (!ReadyToDraw(cw, ch)) return false;
  UpdateTransformation();
  TransformStretched(buffer, picture_, cw, ch, unsigned(Opacity()), ContentTransformation(cw, ch));
  return true;
}

void TImageLayer::Render() {
  int cw, ch;
  if (!ReadyToDraw(cw, ch)) {
    content_.SetSize(cw, ch);  // cleared
    return;
  }
  // The picture covers the content: drawn opaque, or blended onto a cleared one.
  if (picture_.DrawMode == TDrawMode::dmOpaque) content_.SetSizeForOverwrite(cw, ch);
  else content_.SetSize(cw, ch);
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
      // Held by reference like every album picture: only its header is read now, and
      // the pixels are decoded at the size the layer draws them, never at a size the
      // file merely claims.
      const QString path = QDir(PictureFolder).filePath(bare);
      const std::optional<TPictureInfo> info = ReadPictureInfo(path);
      if (!info)
        throw EVelloriaError(
            QStringLiteral("Unable to load the picture \"%1\"").arg(file).toStdString());
      source_ = TPictureSource{QFileInfo(path).absoluteFilePath(), info->Format, info->Width,
                               info->Height, false};
      picture_ = TBitmap32();
      if (const QSize need = DrawnSize(); !need.isEmpty()) ReloadHeld(need);
    }
    proportional_ = TextToBool(PlacementField(f, 7));
    transparent_ = TextToBool(PlacementField(f, 8));
    transparentColor_ = FieldToColor(PlacementField(f, 9));
  });
}

QSize HeldSizeFor(QSize full, QSize box) {
  if (full.isEmpty()) return {};
  if (box.isEmpty()) {
    int cw, ch;
    TRotatedLayer::ContentSizeFor(full.width(), full.height(), cw, ch);
    return ScaledPictureSize(full, QSize(cw, ch));
  }
  const double s = std::min({1.0, double(box.width()) / full.width(),
                             double(box.height()) / full.height()});
  const QSize fitted(std::max(1, int(std::ceil(full.width() * s))),
                     std::max(1, int(std::ceil(full.height() * s))));
  return ScaledPictureSize(full, fitted);
}

bool ReadLayerPicture(const QString& path, QSize box, TPictureSource& source, TBitmap32& held) {
  const std::optional<TPictureInfo> info = ReadPictureInfo(path);
  if (!info) return false;
  const QSize full(info->Width, info->Height);
  const QSize need = HeldSizeFor(full, box);
  TBitmap32 pixels;
  // A picture over the decode budget (a metafile claiming a huge canvas is drawn whole) is
  // taken without pixels and not shown, as in the viewer.
  if (DecodePeakBytes(info->Format, full, need) <= kDefaultDecodeBudget &&
      !LoadPictureFileScaled(pixels, path, need.width(), need.height(), true))
    return false;
  source = TPictureSource{QFileInfo(path).absoluteFilePath(), info->Format, info->Width,
                          info->Height, false};
  held = std::move(pixels);
  return true;
}

void DecodeHeldPictures(const std::vector<TImageLayer*>& layers) {
  std::vector<TImageLayer*> wanted;
  std::vector<QSize> needs;
  for (TImageLayer* layer : layers) {
    const QSize need = layer ? layer->HeldSizeNeeded() : QSize();
    if (need.isEmpty()) continue;
    const TPictureSource& source = layer->Source();
    if (DecodePeakBytes(source.Format, QSize(source.Width, source.Height), need) >
        kDefaultDecodeBudget)
      continue;  // not shown, as in the viewer
    wanted.push_back(layer);
    needs.push_back(need);
  }
  std::vector<TBitmap32> decoded(wanted.size());
  ParallelFor(int(wanted.size()), [&](int i) {
    try {
      LoadPictureFileScaled(decoded[size_t(i)], wanted[size_t(i)]->Source().File,
                            needs[size_t(i)].width(), needs[size_t(i)].height(), true);
    } catch (const std::exception&) {
      decoded[size_t(i)] = TBitmap32();  // drawn from what the layer holds
    }
  });
  for (size_t i = 0; i < wanted.size(); ++i)
    wanted[i]->SetHeldPicture(std::move(decoded[i]));
}

}  // namespace vel
