// The book's photo view: one picture of the album shown large on the book's background,
// and what the book offers for the current picture (clipboard, saving).
#include <algorithm>
#include <cmath>

#include <QClipboard>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QToolTip>

#include "album/placement.h"
#include "gfx/error.h"
#include "formats/picture_formats.h"
#include "viewer/flip_album.h"
#include "viewer/photo_loader.h"

namespace vel {

void DropShadow(TBitmap32& picture, const TRect& r, int d) {
  auto darken = [&picture](int x0, int x1, int y0, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, picture.Width() - 1);
    y1 = std::min(y1, picture.Height() - 1);
    for (int y = y0; y <= y1; ++y) {
      TColor32* row = picture.ScanLine(y);
      for (int x = x0; x <= x1; ++x) {
        const TColor32 c = row[x];
        auto ch = [](int v) { return TColor32(std::max(0, 5 * (v / 6) - 10)); };
        row[x] = 0xFF000000u | (ch(RedOf(c)) << 16) | (ch(GreenOf(c)) << 8) | ch(BlueOf(c));
      }
    }
  };
  darken(r.right, r.right + d, r.top + d, r.bottom - 1);  // the band at the right
  darken(r.left + d, r.right + d, r.bottom, r.bottom + d);  // the band below
}

QString TFlipAlbum::RecordPath(int record) const {
  if (record < 0 || record >= int(records_.size())) return QString();
  QString folder = albumFolder_;
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder + records_[size_t(record)].FileName;
}

QString TFlipAlbum::PhotoName() const {
  // The album's own name of the picture; its work folder is private.
  if (photoIndex_ >= 0 && photoIndex_ < int(records_.size()) && RecordPath(photoIndex_) == photoFile_)
    return records_[size_t(photoIndex_)].FileName;
  return QFileInfo(photoFile_).fileName();
}

QString TFlipAlbum::CurrentPictureFile() const {
  if (photoView_) return photoFile_;
  return RecordPath(hitRecord_);
}

void TFlipAlbum::ShowAlbumView() {
  photoView_ = false;
  if (!FollowPhoto()) ShowAll();
}

void TFlipAlbum::ToggleView() {
  if (!records_.empty() && !photoView_)
    ShowPhoto(photoIndex_);
  else
    ShowAlbumView();
}

void TFlipAlbum::ShowPhoto(int index) {
  if (records_.empty()) return;
  index = std::clamp(index, 0, int(records_.size()) - 1);
  photoIndex_ = index;
  const QString path = RecordPath(index);
  if (path != photoFile_ || rerender_) {
    if (path != photoFile_) ForgetPhotoZoom();
    photoFile_ = path;
    rerender_ = false;
    const TFlipPictureRecord& r = records_[size_t(index)];
    if (showComments_)
      SetHint(PictureHint(r.Comment, r.FileName), QPoint(), false);
    else
      SetHint(QString(), QPoint(), false);
    RenderPhoto();
  }
  photoView_ = true;
  ShowAll();
}

void TFlipAlbum::EnterPhotoFromRecord(int record) {
  QToolTip::hideText();
  const QString path = RecordPath(record);
  if (path != photoFile_ || rerender_) {
    if (path != photoFile_) ForgetPhotoZoom();
    photoFile_ = path;
    photoIndex_ = record;
    rerender_ = false;
    RenderPhoto();
  }
  photoView_ = true;
  ShowAll();
  emit ViewChanged();
}

TRect TFlipAlbum::PhotoBox() const {
  // Margins and shadow scale with the buffer, so a photo looks alike on any screen.
  const int margin = int(std::lround(40 * scale_));
  const TRect box = Rect(0, 0, back_.Width() - margin, back_.Height() - geo_.top - margin);
  return box.IsEmpty() ? TRect{} : box;
}

QSize TFlipAlbum::PhotoBoxSize() const {
  const TRect b = PhotoBox();
  return QSize(b.Width(), b.Height());
}

void TFlipAlbum::SetPhotoPending(bool on) {
  if (on == photoPending_) return;
  photoPending_ = on;
  if (on) {
    busyCursor_ = cursor();
    setCursor(Qt::BusyCursor);
  } else {
    setCursor(busyCursor_);
  }
}

void TFlipAlbum::ForgetPhotoZoom() {
  photoScale_ = 0;
  photoFull_ = QSize();
  photoSharp_ = false;
  photoMessage_.clear();
}

double TFlipAlbum::PhotoFitScale() const {
  const TRect box = PhotoBox();
  if (photoFull_.isEmpty() || box.IsEmpty()) return 0;
  const TRect fitted = FitRect(Rect(0, 0, photoFull_.width(), photoFull_.height()), box);
  return double(fitted.Width()) / photoFull_.width();
}

double TFlipAlbum::PhotoScale() const { return photoScale_ > 0 ? photoScale_ : PhotoFitScale(); }

QSize TFlipAlbum::PhotoFullSize() const { return photoFull_; }

TRect TFlipAlbum::PhotoRect() const {
  if (photoFull_.isEmpty()) return TRect{};
  if (photoScale_ <= 0) {
    const TRect box = PhotoBox();
    if (box.IsEmpty()) return TRect{};
    const TRect full = Rect(0, 0, photoFull_.width(), photoFull_.height());
    return CenterRect(FitRect(full, box), Rect(0, 0, back_.Width(), back_.Height()));
  }
  const int l = int(std::lround(photoOrigin_.x())), t = int(std::lround(photoOrigin_.y()));
  return Rect(l, t, l + int(std::lround(photoFull_.width() * photoScale_)),
              t + int(std::lround(photoFull_.height() * photoScale_)));
}

void TFlipAlbum::ClampPhotoPan() {
  if (photoScale_ <= 0 || photoFull_.isEmpty()) return;
  // A picture smaller than the view is centred on that axis; a larger one always covers
  // the view, so it can never be pushed out of sight.
  auto clamp = [](double origin, double size, double view) {
    return size <= view ? (view - size) / 2 : std::clamp(origin, view - size, 0.0);
  };
  photoOrigin_.setX(clamp(photoOrigin_.x(), photoFull_.width() * photoScale_, back_.Width()));
  photoOrigin_.setY(clamp(photoOrigin_.y(), photoFull_.height() * photoScale_, back_.Height()));
}

QSize TFlipAlbum::PhotoZoomKey() const {
  if (photoScale_ <= 0 || photoFull_.isEmpty()) return QSize();
  // Decoded in halving steps (1, 1/2, 1/4 ...) so that zooming by small steps does not
  // decode the picture again at every step; full size from half size on.
  double level = 1;
  while (level / 2 >= photoScale_ && level > 1.0 / 64) level /= 2;
  if (photoScale_ >= 0.5) level = 1;
  const QSize need(std::max(1, int(std::ceil(photoFull_.width() * level))),
                   std::max(1, int(std::ceil(photoFull_.height() * level))));
  // The fitted copy is enough while it is as large as what the zoom needs.
  const TPhotoLoader::TResult* fitted = loader_->Find(photoFile_, PhotoBoxSize());
  if (fitted && fitted->Picture.Width() >= int(std::ceil(photoFull_.width() * photoScale_)) &&
      fitted->Picture.Height() >= int(std::ceil(photoFull_.height() * photoScale_)))
    return QSize();
  return need;
}

void TFlipAlbum::RequestZoomDecode() {
  const QSize key = PhotoZoomKey();
  if (!key.isEmpty() && !photoFile_.isEmpty()) loader_->Request(photoFile_, key);
}

void TFlipAlbum::DrawPhotoMessage(const QStringList& lines, int top) {
  const int W = photo_.Width(), H = photo_.Height();
  QImage image(reinterpret_cast<uchar*>(photo_.Bits()), W, H, W * int(sizeof(TColor32)),
               QImage::Format_RGB32);
  QPainter painter(&image);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(int(std::lround(20.0 * 96.0 / 72.0 * scale_)));
  painter.setFont(font);
  painter.setPen(QColor(255, 0, 0));
  const QFontMetrics metrics(font);
  const int h = metrics.height();
  for (int i = 0; i < lines.size(); ++i)
    painter.drawText((W - metrics.horizontalAdvance(lines[i])) / 2,
                     top + i * (h + 4) + metrics.ascent(), lines[i]);
}

void TFlipAlbum::PhotoDecoded(const QString& path, QSize box) {
  if (path == photoFile_ && !box.isEmpty() && box == PhotoZoomKey()) {
    // The sharp copy for the zoom has come.
    if (!loader_->Wait(path, box)) return;
    RenderPhoto();
    if (photoView_) ShowAll();
    return;
  }
  if (!photoPending_ || path != photoFile_ || box != PhotoBoxSize()) return;
  // The notice is posted just before the result is stored; that wait is a moment.
  if (!loader_->Wait(path, box)) return;
  RenderPhoto();
  if (photoView_) ShowAll();
}

void TFlipAlbum::PhotoRegionDecoded(const QString& path) {
  if (path != photoFile_ || photoSharp_ || photoFile_.isEmpty()) return;
  RenderPhoto();
  if (photoView_) ShowAll();
}

void TFlipAlbum::PrefetchPhoto(int record) {
  const QString path = RecordPath(record);
  const QSize box = PhotoBoxSize();
  if (path.isEmpty() || box.isEmpty()) return;
  // Held at most: the photo on show, the one after it and this one.
  loader_->Keep({{photoFile_, box}, {RecordPath(photoIndex_ + 1), box}, {path, box}});
  loader_->Request(path, box);
}

void TFlipAlbum::WaitForPhoto() {
  if (photoPending_ && loader_->Wait(photoFile_, PhotoBoxSize()))
    PhotoDecoded(photoFile_, PhotoBoxSize());
  const QSize zoom = PhotoZoomKey();
  // The part in view comes first; the whole picture when the part cannot be had.
  if (!zoom.isEmpty() && !photoSharp_ && photoMessage_.isEmpty() &&
      loader_->WaitRegion(photoFile_)) {
    RenderPhoto();
    if (photoView_) ShowAll();
  }
  if (!zoom.isEmpty() && !photoSharp_ && photoMessage_.isEmpty() &&
      loader_->Wait(photoFile_, zoom))
    PhotoDecoded(photoFile_, zoom);
}

void TFlipAlbum::RenderPhoto() {
  const int W = back_.Width(), H = back_.Height();
  photo_.SetSize(W, H);
  SetPhotoPending(false);
  photoMessage_.clear();
  if (photo_.Empty()) return;
  std::copy(background_.Bits(), background_.Bits() + size_t(W) * size_t(H), photo_.Bits());
  if (photoFile_.isEmpty()) return;
  const TRect box = PhotoBox();
  if (box.IsEmpty()) return;  // no room for a picture in so small a window
  const QSize key(box.Width(), box.Height());
  // The shown picture and its neighbours stay decoded at this size; the one ahead is
  // decoded while this one is looked at.
  const QString next = photoIndex_ >= 0 ? RecordPath(photoIndex_ + 1) : QString();
  const QString previous = photoIndex_ > 0 ? RecordPath(photoIndex_ - 1) : QString();
  const QSize zoomKey = PhotoZoomKey();
  loader_->Keep({{photoFile_, key}, {next, key}, {previous, key}, {photoFile_, zoomKey}});
  TPhotoLoader::TResult* decoded = loader_->Find(photoFile_, key);
  if (!decoded) {
    // Shown on the background alone until the decode arrives (PhotoDecoded).
    loader_->Request(photoFile_, key);
    SetPhotoPending(true);
    return;
  }
  if (next != photoFile_) loader_->Request(next, key);
  bool shown = false;
  try {
    if (!decoded->Picture.Empty()) {
      photoFull_ = QSize(decoded->FullWidth, decoded->FullHeight);
      ClampPhotoPan();
      // Fitted by the full size, so a reduced decode lands where the full picture would.
      const TRect placed = PhotoRect();
      // Zoomed: drawn from the copy decoded for the zoom once it is there, and from the
      // fitted copy enlarged meanwhile.
      TBitmap32* picture = &decoded->Picture;
      photoSharp_ = photoScale_ <= 0 || zoomKey.isEmpty();
      if (!zoomKey.isEmpty()) {
        loader_->Request(photoFile_, zoomKey);
        if (TPhotoLoader::TResult* zoom = loader_->Find(photoFile_, zoomKey)) {
          if (!zoom->Picture.Empty()) {
            picture = &zoom->Picture;
            photoSharp_ = true;
          } else {
            photoMessage_ = zoom->Error.isEmpty()
                                ? QStringLiteral("Unable to load picture from %1").arg(PhotoName())
                                : QString(zoom->Error).replace(photoFile_, PhotoName());
          }
        }
      }
      // While the whole picture is decoded at its own size, the part in view is decoded
      // first (a fraction of the work) and drawn over the enlarged copy.
      // A picture beyond the picture limit is never shown at its own pixels, not even in
      // parts: its zoom is refused with the limit's message whichever decode ends first.
      const TPictureLimit limit = PictureLimit();
      const bool withinLimit =
          photoFull_.width() <= limit.MaxWidth && photoFull_.height() <= limit.MaxHeight;
      TPhotoLoader::TRegion* part = nullptr;
      if (!photoSharp_ && photoMessage_.isEmpty() && zoomKey == photoFull_ && withinLimit) {
        const QRect view = QRect(0, 0, W, H).intersected(
            QRect(placed.left, placed.top, placed.Width(), placed.Height()));
        const double s = PhotoScale();
        const QRect wanted(int(std::floor((view.left() - placed.left) / s)),
                           int(std::floor((view.top() - placed.top) / s)),
                           int(std::ceil(view.width() / s)) + 1,
                           int(std::ceil(view.height() / s)) + 1);
        if (!wanted.isEmpty()) {
          // A margin, so that a little panning stays sharp.
          loader_->RequestRegion(photoFile_, wanted.adjusted(-64, -64, 64, 64));
          part = loader_->FindRegion(
              photoFile_, wanted.intersected(QRect(QPoint(0, 0), photoFull_)));
        }
      }
      DropShadow(photo_, placed, int(std::lround(10 * scale_)));
      // Fitted, the picture is stretched smoothly. Zoomed to its own pixels or beyond they
      // are shown as they are, and so is the enlarged copy for the moment it is up.
      const bool smooth = photoScale_ <= 0 || (photoSharp_ && photoScale_ < 1);
      picture->StretchFilter = smooth ? TStretchFilter::sfLinear : TStretchFilter::sfNearest;
      picture->DrawTo(photo_, placed);
      if (part) {
        const double s = PhotoScale();
        const int l = placed.left + int(std::lround(part->Got.left() * s));
        const int t = placed.top + int(std::lround(part->Got.top() * s));
        TBitmap32& pixels = part->Picture;
        pixels.StretchFilter = s < 1 ? TStretchFilter::sfLinear : TStretchFilter::sfNearest;
        pixels.DrawTo(photo_, Rect(l, t, l + int(std::lround(part->Got.width() * s)),
                                   t + int(std::lround(part->Got.height() * s))));
        photoSharp_ = true;
      }
      shown = true;
    }
  } catch (const std::exception&) {
    shown = false;
  }
  if (shown) {
    if (photoScale_ > 0 && !photoMessage_.isEmpty())
      DrawPhotoMessage({photoMessage_}, H - int(std::lround(40 * scale_)));
    return;
  }
  // The message: two centred lines in red, the file path below the first.
  const int h = QFontMetrics([this] {
                  QFont font(QStringLiteral("Arial"));
                  font.setPixelSize(int(std::lround(20.0 * 96.0 / 72.0 * scale_)));
                  return font;
                }()).height();
  DrawPhotoMessage({QStringLiteral("Unable to load picture from"), PhotoName()}, H / 2 - h - 2);
}

void TFlipAlbum::CopyPicture() {
  const QString file = CurrentPictureFile();
  if (file.isEmpty()) return;
  TBitmap32 picture;
  LoadPictureFile(picture, file);
  if (picture.Empty())
    throw EVelloriaError(QStringLiteral("Unable to load picture from \"%1\".").arg(file).toStdString());
  picture.SetAlpha(0xFF);
  QGuiApplication::clipboard()->setImage(picture.ToQImage().convertToFormat(QImage::Format_RGB32));
}

void TFlipAlbum::SavePictureAsBMP(const QString& target) {
  const QString file = CurrentPictureFile();
  if (!file.isEmpty() && bmpSaver_) bmpSaver_(file, target);
}

void TFlipAlbum::SavePictureAsJPG(const QString& target) {
  const QString file = CurrentPictureFile();
  if (!file.isEmpty() && jpgSaver_) jpgSaver_(file, target);
}

void TFlipAlbum::SavePictureAsGIF(const QString& target) {
  const QString file = CurrentPictureFile();
  if (!file.isEmpty() && gifSaver_) gifSaver_(file, target);
}

}  // namespace vel
