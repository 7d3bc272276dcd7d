/*
 * A page canvas widget and an album options panel, each compiled only when its macro
 * (VEL_HAVE_PAGE_EDITOR or VEL_HAVE_OPTIONS_PANEL) is undefined. The canvas keeps a page-sized
 * background bitmap and a layer collection. On paint it draws the layers onto a copy of the
 * background and scales the result to fit the widget. Mouse events are mapped to page pixels
 * before they reach the layers. The options panel holds five picture slots (background, front
 * cover, back cover, left page, right page) plus album settings, and copies them to and from a
 * TAlbumStream in that slot order.
 */
#include "editor/canvas_link.h"
#include "editor/options_link.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "album/album_config.h"
#include "album/placement.h"
#include "formats/picture_formats.h"

namespace vel {

#ifndef VEL_HAVE_PAGE_EDITOR

// The page starts opaque white, and any layer change repaints the widget. The window colour is set
// to the palette's Dark colour, so the area around the scaled page shows apart from the page.
TPageEditor::TPageEditor(QWidget* parent) : QWidget(parent), FPage(kPageWidth, kPageHeight) {
  FPage.Clear(0xFFFFFFFF);
  FLayers.OnChange = [this] { update(); };
  setFocusPolicy(Qt::ClickFocus);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Dark));
  setPalette(pal);
}

TPageEditor::~TPageEditor() { FHistory.Clear(); }

// The layer is added before it is set up. If any setup step throws, the layer is removed again and
// the exception rethrown, so the collection never keeps a half-built layer.
TCommentedImageLayer* TPageEditor::AddPictureLayer(const TBitmap32& picture, const QString& name) {
  auto* layer = FLayers.Add<TCommentedImageLayer>(this);
  try {
    layer->SetPicture(picture);
    layer->PictureName = name;
    layer->SetPosition({kPageWidth / 2.0, kPageHeight / 2.0});
    layer->SetTransparent(true);
    layer->SetTransparent(false);
  } catch (...) {
    FLayers.Remove(layer);
    throw;
  }
  return layer;
}

TCommentedTextLayer* TPageEditor::AddTextLayer() {
  auto* layer = FLayers.Add<TCommentedTextLayer>(this);
  layer->SetPosition({kPageWidth / 2.0, kPageHeight / 2.0});
  layer->SetTransparent(true);
  layer->SetTransparent(false);
  return layer;
}

// The copy takes the old picture and name, then its comment. The text from the old layer's
// SaveToString is loaded last, over the centred position AddPictureLayer gave it.
TCommentedImageLayer* TPageEditor::CopyPictureLayer(TCommentedImageLayer& old) {
  TCommentedImageLayer* layer = AddPictureLayer(old.Picture(), old.PictureName);
  layer->Comment = old.Comment;
  layer->LoadFromString(old.SaveToString());
  return layer;
}

TCommentedTextLayer* TPageEditor::CopyTextLayer(TCommentedTextLayer& old) {
  TCommentedTextLayer* layer = AddTextLayer();
  layer->Comment = old.Comment;
  layer->LoadFromString(old.SaveToString());
  return layer;
}

void TPageEditor::DrawBackground(const TBitmap32& picture, TPictureAlign placement,
                                 TColor32 colour, bool plain) {
  // Only the picture's width and height are compared, not its pixels. The -1 start values make the
  // first call always draw. A plain page is cleared to white whatever the picture, but the
  // picture's size is still cached.
  if (picture.Width() == FBgWidth && picture.Height() == FBgHeight && placement == FBgAlign &&
      colour == FBgColor && plain == FBgPlain)
    return;
  if (plain)
    FPage.Clear(0xFFFFFFFF);
  else
    PlacePicture(FPage, picture, placement, colour);
  FBgWidth = picture.Width();
  FBgHeight = picture.Height();
  FBgAlign = placement;
  FBgColor = colour;
  FBgPlain = plain;
  update();
}

// Once set, this fixed scale replaces the height-based scale for good.
void TPageEditor::SetScale(float scale) {
  FScale = scale;
  FScaleSet = true;
  update();
}

// Shift alone resizes by one pixel, with Left and Up shrinking. Any other modifiers move the
// layer: 10 pixels, or 1 when Ctrl is held. Shift+Ctrl fails the equality test, so it moves by 1.
void TPageEditor::ArrowKey(TRotatedLayer& layer, int key, Qt::KeyboardModifiers modifiers) {
  if (modifiers == Qt::ShiftModifier) {
    const int w = layer.Width(), h = layer.Height();
    if (key == Qt::Key_Left) layer.SetWidth(w - 1);
    if (key == Qt::Key_Right) layer.SetWidth(w + 1);
    if (key == Qt::Key_Up) layer.SetHeight(h - 1);
    if (key == Qt::Key_Down) layer.SetHeight(h + 1);
    return;
  }
  const double step = (modifiers & Qt::ControlModifier) ? 1 : 10;
  TFloatPoint p = layer.Position();
  if (key == Qt::Key_Left) p.x -= step;
  if (key == Qt::Key_Right) p.x += step;
  if (key == Qt::Key_Up) p.y -= step;
  if (key == Qt::Key_Down) p.y += step;
  layer.SetPosition(p);
}

QPointF TPageEditor::PageOrigin() const {
  // With no scale set, the page is fitted so 700 page rows fill the widget height: a
  // 350-pixel-high widget gives 0.5. The origin centres the scaled page on both axes.
  const float s = FScaleSet ? FScale : height() / 700.0f;
  return {(width() - kPageWidth * s) / 2.0, (height() - kPageHeight * s) / 2.0};
}

QPoint TPageEditor::ToPage(const QPointF& p) const {
  // This undoes PageOrigin's mapping. At scale 0.5 with origin x 100, widget x 150 gives (150 -
  // 100) / 0.5 = 100; int() truncates toward zero.
  const float s = FScaleSet ? FScale : height() / 700.0f;
  const QPointF o = PageOrigin();
  return {int((p.x() - o.x()) / s), int((p.y() - o.y()) / s)};
}

void TPageEditor::paintEvent(QPaintEvent*) {
  // The layers are painted onto a copy, so FPage keeps only the background that DrawBackground
  // drew.
  TBitmap32 buffer = FPage;
  FLayers.Paint(buffer);
  QPainter painter(this);
  const float s = FScaleSet ? FScale : height() / 700.0f;
  const QPointF o = PageOrigin();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(o, QSizeF(kPageWidth * s, kPageHeight * s)), buffer.ToQImage());
}

void TPageEditor::mousePressEvent(QMouseEvent* event) {
  // Focus is taken so later arrow keys reach the canvas. The dynamic_cast passes null when nothing
  // is hit or the hit layer is not a TRotatedLayer. The context menu opens only after the layers
  // have handled the press.
  setFocus();
  const QPoint p = ToPage(event->position());
  TCustomLayer* hit = FLayers.MouseDown(event->button(), event->modifiers(), p.x(), p.y());
  if (OnLayerPressed) OnLayerPressed(dynamic_cast<TRotatedLayer*>(hit));
  if (event->button() == Qt::RightButton && OnContextMenu)
    OnContextMenu(event->globalPosition().toPoint());
}

void TPageEditor::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = ToPage(event->position());
  FLayers.MouseMove(event->modifiers(), p.x(), p.y());
}

void TPageEditor::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = ToPage(event->position());
  FLayers.MouseUp(event->button(), event->modifiers(), p.x(), p.y());
}

#endif

#ifndef VEL_HAVE_OPTIONS_PANEL

// The tabs hold empty widgets. With a null config, the slots keep their default values.
TOptionsPanel::TOptionsPanel(TAlbumConfig* config, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  for (const char* t : {"Covers", "Options", "Sound", "Comments", "Password"})
    PageControl1->addTab(new QWidget, QString::fromLatin1(t));
  column->addWidget(PageControl1);
  if (!config) return;
  // Index order is background, front cover, back cover, left page, right page, the same order
  // CopyToAlbum reads FSlots 0 to 4.
  const QString files[5] = {config->DefBackground, config->DefFrontCover, config->DefBackCover,
                            config->DefLeftPage, config->DefRightPage};
  const TPictureAlign aligns[5] = {config->DefBackgroundAlign, config->DefFrontCoverAlign,
                                   config->DefBackCoverAlign, config->DefLeftPageAlign,
                                   config->DefRightPageAlign};
  const TColor32 colours[5] = {config->DefBackgroundColor, config->DefFrontCoverColor,
                               config->DefBackCoverColor, config->DefLeftPageColor,
                               config->DefRightPageColor};
  for (int i = 0; i < 5; ++i) {
    FSlots[size_t(i)].Align = aligns[i];
    FSlots[size_t(i)].Color = colours[i];
    // Only existing files are loaded. A std::exception from loading is swallowed, leaving the slot
    // picture as LoadPictureFile left it.
    if (QFileInfo(files[i]).isFile()) {
      try {
        LoadPictureFile(FSlots[size_t(i)].Picture, files[i]);
      } catch (const std::exception&) {
      }
    }
  }
}

void TOptionsPanel::ShowFirstTab() { PageControl1->setCurrentIndex(0); }

// Cover slots, the size limits, the sound fields and the password are written only when their
// switch is on. Otherwise the album keeps whatever those fields held before.
void TOptionsPanel::CopyToAlbum(TAlbumStream& album, TPageLayout layout) const {
  album.IncludeCovers = FIncludeCovers;
  if (FIncludeCovers) {
    album.BackgroundPicture = FSlots[0].Picture;
    album.BackgroundAlign = FSlots[0].Align;
    album.BackgroundColor = FSlots[0].Color;
    album.FrontCoverPicture = FSlots[1].Picture;
    album.FrontCoverAlign = FSlots[1].Align;
    album.FrontCoverColor = FSlots[1].Color;
    album.BackCoverPicture = FSlots[2].Picture;
    album.BackCoverAlign = FSlots[2].Align;
    album.BackCoverColor = FSlots[2].Color;
    album.LeftPagePicture = FSlots[3].Picture;
    album.LeftPageAlign = FSlots[3].Align;
    album.LeftPageColor = FSlots[3].Color;
    album.RightPagePicture = FSlots[4].Picture;
    album.RightPageAlign = FSlots[4].Align;
    album.RightPageColor = FSlots[4].Color;
  }
  album.PageLayout = layout;
  album.JpegQuality = JpegQuality;
  album.ResizeMode = ResizeMode;
  if (ResizeMode == TResizeMode::rmLimit) {
    album.MaxWidth = MaxWidth;
    album.MaxHeight = MaxHeight;
  }
  album.IncludeSound = FIncludeSound;
  if (FIncludeSound) {
    album.SoundFile = FSoundFile;
    album.SoundLoop = FSoundLoop;
  }
  album.Title = Title;
  album.Author = Author;
  album.Copyright = Copyright;
  album.Comment = Comment;
  album.Protected = Protected;
  if (Protected) album.Password = Password;
}

// Unlike CopyToAlbum, this copies all five slots whatever IncludeCovers says. The sound file and
// password are emptied when disabled. MaxWidth and MaxHeight keep their earlier values unless the
// mode is rmLimit.
void TOptionsPanel::CopyFromAlbum(const TAlbumStream& album) {
  FIncludeCovers = album.IncludeCovers;
  const TBitmap32* pictures[5] = {&album.BackgroundPicture, &album.FrontCoverPicture,
                                  &album.BackCoverPicture, &album.LeftPagePicture,
                                  &album.RightPagePicture};
  const TPictureAlign aligns[5] = {album.BackgroundAlign, album.FrontCoverAlign,
                                   album.BackCoverAlign, album.LeftPageAlign,
                                   album.RightPageAlign};
  const TColor32 colours[5] = {album.BackgroundColor, album.FrontCoverColor,
                               album.BackCoverColor, album.LeftPageColor, album.RightPageColor};
  for (int i = 0; i < 5; ++i) {
    FSlots[size_t(i)].Picture = *pictures[i];
    FSlots[size_t(i)].Align = aligns[i];
    FSlots[size_t(i)].Color = colours[i];
  }
  // The layout is kept as the enum's integer value.
  FLayoutIndex = int(album.PageLayout);
  JpegQuality = album.JpegQuality;
  ResizeMode = album.ResizeMode;
  if (ResizeMode == TResizeMode::rmLimit) {
    MaxWidth = album.MaxWidth;
    MaxHeight = album.MaxHeight;
  }
  FIncludeSound = album.IncludeSound;
  FSoundFile = album.IncludeSound ? album.SoundFile : QString();
  FSoundLoop = album.IncludeSound && album.SoundLoop;
  Title = album.Title;
  Author = album.Author;
  Copyright = album.Copyright;
  Comment = album.Comment;
  Protected = album.Protected;
  Password = album.Protected ? album.Password : QString();
}

#endif

}  // namespace vel
