#pragma once
// TTextLayer: a block of text on an album page, rendered line by line in one font with an
// alignment, an optional background colour and antialiasing by supersampling. By default
// the layer sizes itself to its text.
#include <QObject>
#include <QStringList>

#include <vector>

#include "gfx/text.h"
#include "layers/rotated_layer.h"

namespace vel {

class TTextLayer : public TRotatedLayer {
 public:
  TTextLayer(TLayerCollection* collection, QObject* ownerView = nullptr);
  ~TTextLayer() override;

  const QStringList& Lines() const { return lines_; }
  // Every line followed by CR LF.
  QString GetText() const;
  void SetText(const QString& s);

  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  int AntialiasLevel() const { return antialiasLevel_; }
  void SetAntialiasLevel(int v);
  QString FontName() const { return font_.Name; }
  void SetFontName(const QString& v);
  int FontSize() const { return font_.Size; }
  void SetFontSize(int v);
  TFontStyles FontStyle() const { return font_.Style; }
  void SetFontStyle(const TFontStyles& v);
  TColor32 FontColor() const { return fontColor_; }
  void SetFontColor(TColor32 v);
  TColor32 BackColor() const { return backColor_; }
  void SetBackColor(TColor32 v);
  uint8_t HorzAlign() const { return horzAlign_; }
  void SetHorzAlign(uint8_t v);
  uint8_t VertAlign() const { return vertAlign_; }
  void SetVertAlign(uint8_t v);
  // Height of "Ag" in the layer's font, as measured at the last render.
  int LineHeight() const { return lineHeight_; }
  const TFontSpec& Font() const { return font_; }

  // Where each line is drawn in the content (its top-left corner), by the alignment rules
  // and the size of the last render; lines placed wholly outside the content are left out.
  struct TLinePlace {
    int Line = 0;
    int X = 0;
    int Y = 0;
  };
  std::vector<TLinePlace> LinePlaces() const;

  QString SaveToString() const override;
  void LoadFromString(const QString& s) override;

 protected:
  void Render() override;

 private:
  QStringList lines_;
  bool autoSize_ = true;
  int antialiasLevel_ = 0;
  TFontSpec font_;
  TColor32 fontColor_ = clBlack32;
  TColor32 backColor_ = clWhite32;
  uint8_t horzAlign_ = 0;
  uint8_t vertAlign_ = 0;
  int lineHeight_ = 0;
  // The size of Content at the last render (its pixels may have been let go since); the
  // size Content is created at before that.
  int renderedWidth_ = 200;
  int renderedHeight_ = 200;
};

}  // namespace vel
