#pragma once
// TImageLayer: one picture on an album page, scaled to the layer's size and optionally with
// one exact colour keyed out to full transparency.
#include <vector>

#include <QObject>
#include <QSize>

#include "layers/rotated_layer.h"

namespace vel {

// The file a picture layer's picture comes from, when the layer holds it by reference:
// the pixels it keeps are then a copy at the size it is drawn, and the full picture is
// decoded from the file only for what needs it at its own size.
struct TPictureSource {
  QString File;     // empty: the layer owns its picture at full size
  QString Format;   // the reader's format name ("JPEG", "PNG" ...)
  int Width = 0;    // the full upright size
  int Height = 0;
  // The file is an album's own saved picture (not a file the user inserted): saving it
  // unchanged at its own size copies its bytes instead of compressing it again.
  bool FromAlbum = false;
};

class TImageLayer : public TRotatedLayer {
 public:
  TImageLayer(TLayerCollection* collection, QObject* ownerView = nullptr);
  ~TImageLayer() override;

  // The pixels the layer holds: the full picture, or for a picture held by reference
  // (Source), a copy at least as large as the layer draws it. Whatever needs the picture at
  // its own size uses PictureWidth/PictureHeight, LoadFullPicture or EditPicture.
  TBitmap32& Picture() { return picture_; }
  const TBitmap32& Picture() const { return picture_; }
  const TPictureSource& Source() const { return source_; }
  bool HeldByReference() const { return !source_.File.isEmpty(); }
  // The picture's own size.
  int PictureWidth() const { return HeldByReference() ? source_.Width : picture_.Width(); }
  int PictureHeight() const { return HeldByReference() ? source_.Height : picture_.Height(); }
  bool PictureEmpty() const { return PictureWidth() <= 0 || PictureHeight() <= 0; }
  // The full picture: decoded from the source file, or a copy of the owned one. Throws
  // what reading the file throws.
  void LoadFullPicture(TBitmap32& result) const;
  // The full picture for changing in place: a picture held by reference is decoded at its
  // own size first and owned from then on. Call PictureModified after the change.
  TBitmap32& EditPicture();
  // Takes picture (full size) as the layer's own, leaving size and key colour alone.
  void AdoptPicture(TBitmap32&& picture);
  // A picture held by reference: the file and the pixels decoded from it, opaque (as
  // ReadLayerPicture gives them). Sets the key colour and the size as SetPicture does.
  void SetPictureSource(const TPictureSource& source, TBitmap32&& held);
  // Takes other's picture as it is held (reference and pixels) and its key colour.
  void CopyPictureFrom(const TImageLayer& other);
  // The size the held copy must have for the layer's current size: empty when the layer
  // owns its picture or the copy is large enough.
  QSize HeldSizeNeeded() const;
  // Replaces the held copy (decoded from Source at HeldSizeNeeded or larger, opaque).
  void SetHeldPicture(TBitmap32&& held);
  // Drops a held copy far larger than the layer now needs, decoding a smaller one.
  void FitHeldPicture();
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
  // The layer is painted once and then dropped (a page built for showing or printing):
  // an unturned picture then goes onto the page in one pass, without a content bitmap.
  bool PaintedOnce = false;
  void Paint(TBitmap32& buffer) override;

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
  // The size a held copy must have for the layer's current size; empty when the layer owns
  // its picture.
  QSize DrawnSize() const;
  // Decodes the held copy anew at least at need (with some room to grow); keeps the old
  // one when the file cannot be read.
  void ReloadHeld(QSize need);
  // The size the content is rendered at.
  void ContentSize(int& cw, int& ch) const;
  // The content's size, the held copy made large enough for it; false when there is
  // nothing to draw.
  bool ReadyToDraw(int& cw, int& ch);
  // Paints a layer painted once without rendering its content; false when it needs the
  // content after all (keyed colour, turned, selected, nothing to draw).
  bool PaintDirect(TBitmap32& buffer);

  TBitmap32 picture_;
  TPictureSource source_;
  TColor32 transparentColor_ = clBlack32;
};

// The size a picture of size full is held at by a layer that draws it fitted into box; an
// empty box stands for a layer at the picture's own size. Never larger than full.
QSize HeldSizeFor(QSize full, QSize box);

// Reads a picture file for a layer that holds it by reference: the header (source), then
// the pixels decoded at least at HeldSizeFor(full size, box), alpha opaque; none (held
// empty) for a picture over the decode budget. Returns false for a file no reader takes; throws what reading throws. Safe to call from several
// threads at once.
bool ReadLayerPicture(const QString& path, QSize box, TPictureSource& source, TBitmap32& held);

// Decodes, on every core, the held copies the given layers need for their current sizes
// (HeldSizeNeeded); a copy that cannot be decoded stays as it was.
void DecodeHeldPictures(const std::vector<TImageLayer*>& layers);

}  // namespace vel
