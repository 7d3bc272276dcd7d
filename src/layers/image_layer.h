#pragma once
// TImageLayer: one picture on an album page, scaled to the layer's size and optionally with
// one exact colour keyed out to full transparency.
#include <QObject>

#include "layers/rotated_layer.h"

namespace vel {

class TImageLayer : public TRotatedLayer {
 public:
  TImageLayer(TLayerCollection* collection, QObject* ownerView = nullptr);
  ~TImageLayer() override;

  TBitmap32& Picture() { return picture_; }
  const TBitmap32& Picture() const { return picture_; }
  TColor32 TransparentColor() const { return transparentColor_; }
  void SetTransparentColor(TColor32 c);
  // The page canvas that shows the layer (none in the viewer).

  // Folder in which a picture file named by a placement string is looked up; only its bare
  // name is used there. Empty: such names are refused.
  QString PictureFolder;
  // Content pixels per page pixel: a page drawn for print at a higher resolution than the
  // page (through the collection's view mapping) keeps its picture's detail. Set before
  // the content is rendered.
  double ContentScale = 1.0;

  void SetPicture(const TBitmap32& source);
  void PictureChanged();
  void ResetSize();
  void PictureModified();
  void SetWidth(int v) override;
  void SetHeight(int v) override;

  QString SaveToString() const override;
  void LoadFromString(const QString& s) override;

 protected:
  void Render() override;

 private:
  TBitmap32 picture_;
  TColor32 transparentColor_ = clBlack32;
};

}  // namespace vel
