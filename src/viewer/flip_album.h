#pragma once
// TFlipAlbum: the viewer's book. It shows the album's page pictures as a book lying open on
// a background, turns sheets with a perspective animation (Next/Previous, click or drag), and
// has a second view that shows one picture of the album large (the photo view).
//
// The owner renders every page once into a 500 x 600 picture and hands pages, covers and one
// record per picture layer to the book; from then on the book works only on those. All
// drawing goes into 32-bit buffers at device pixels; the window shows a copy of them.
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <QCursor>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include "album/album_stream.h"
#include "gfx/bitmap32.h"
#include "gfx/types.h"


namespace vel {

// How long a hint (a picture's comment, a tool bar button's hint) stays up, in ms.
constexpr int kHintHidePause = 5000;

class TPhotoLoader;
class TProjectiveTransformation;

// One picture layer of a page, for the hit test and the photo view.
struct TFlipPictureRecord {
  int Page = 0;              // index in the page list
  int CenterX = 0, CenterY = 0;  // page coordinates (0..500, 0..600)
  int Width = 0, Height = 0;
  int Angle = 0;             // whole degrees
  QString FileName;          // without folder
  QString Comment;
};

// One frame of a turn: where the page's top-left, top-right, bottom-right and bottom-left
// corners go.
struct TFlipFrame {
  int X0 = 0, X1 = 0, X2 = 0, X3 = 0;
  int Y0 = 0, Y1 = 0, Y2 = 0, Y3 = 0;
};

// Geometry of the book in buffer (device) pixels.
// When the book shows one page at a time in place of spreads.
enum class TOnePageMode { Automatic = 0, Always = 1, Never = 2 };

struct TFlipGeometry {
  int cx = 0;   // spine x
  int top = 0;  // page top
  int pw = 0;   // page width
  int ph = 0;   // page height
  int mid = 5;  // edge-on frame
  int last = 10;
};

// Adds an amount to the red, green and blue of every pixel of rect (both bounds inclusive)
// that the mask keeps, limited to 0..255, alpha kept; the amount runs linearly from `from`
// at the start edge to `to` at the end edge (top to bottom when vertical, else left to
// right). Mask A keeps a band whose ends slant 45 degrees to the lower right, mask B one
// whose ends slant downwards. Pixels outside the picture are skipped.
enum class TShadeMask { None, A, B };
void Shade(TBitmap32& picture, const TRect& rect, bool vertical, int from, int to,
           TShadeMask mask);
// Darkens a band of depth d right of and below rect (right and bottom exclusive).
void DropShadow(TBitmap32& picture, const TRect& rect, int depth);

// Renders album page pictures at a size larger than 500 x 600 for a sharp book: asked for
// the book's page indices (covers and blank pages are never asked), answers later through
// TFlipAlbum::SetPageDetail. Empty list: forget what was asked.
using TPageDetailRequest = std::function<void(const std::vector<std::pair<int, QSize>>& pages)>;

// Writes the picture file `source` as `target` (BMP, JPEG or GIF); throws EVelloriaError.
using TPictureSaver = std::function<void(const QString& source, const QString& target)>;

class TFlipAlbum : public QWidget {
  Q_OBJECT

 public:
  enum THitResult { htOutside = 0, htRightPage = 1, htLeftPage = 2, htPicture = 3 };
  static constexpr int kPageWidth = 500;
  static constexpr int kPageHeight = 600;
  static constexpr int kMaxFrames = 21;
  // Cursor numbers of the two page cursors.
  static constexpr int crNext = 1;
  static constexpr int crPrev = 2;

  explicit TFlipAlbum(QWidget* parent = nullptr);
  ~TFlipAlbum() override;

  // --- Building (the owner, while an album is opened) ---
  void Clear();
  void BeginUpdate();
  void EndUpdate();
  // Ends an update that changed nothing, without drawing.
  void CancelUpdate() { updating_ = false; }
  void SetBackground(const TBitmap32& picture, TPictureAlign placement, TColor32 colour);
  void LoadBackground(const QString& file, TPictureAlign placement, TColor32 colour);
  void SetFrontCover(const TBitmap32& picture, TPictureAlign placement, TColor32 colour);
  void SetBackCover(const TBitmap32& picture, TPictureAlign placement, TColor32 colour);
  void SetLeftPage(const TBitmap32& picture, TPictureAlign placement, TColor32 colour);
  void SetRightPage(const TBitmap32& picture, TPictureAlign placement, TColor32 colour);
  void LoadFrontCover(const QString& file, TPictureAlign placement, TColor32 colour);
  void LoadBackCover(const QString& file, TPictureAlign placement, TColor32 colour);
  void LoadLeftPage(const QString& file, TPictureAlign placement, TColor32 colour);
  void LoadRightPage(const QString& file, TPictureAlign placement, TColor32 colour);
  void AddFrontCoverPage();
  void AddBackCoverPage();
  void AddBlankLeftPage();
  void AddBlankRightPage();
  // Fill the owner's 500 x 600 page being built with the left or right page background.
  void PaintLeftPageBackground(TBitmap32& picture) const;
  void PaintRightPageBackground(TBitmap32& picture) const;
  // The left and right page pictures set or loaded last.
  const TBitmap32& LeftPagePicture() const { return leftPage_.Picture; }
  const TBitmap32& RightPagePicture() const { return rightPage_.Picture; }
  // Appends a page; the book keeps it.
  void AddPage(TBitmap32 picture);
  // Appends a page whose picture other pages share (pages with nothing on them): a long
  // album of such pages holds one picture, not one each.
  void AddSharedPage(std::shared_ptr<const TBitmap32> picture);
  // The picture an AddSharedPage of `picture` would share; made once per caller's cache.
  static std::shared_ptr<const TBitmap32> SharedPage(TBitmap32 picture);
  // Whether page `index` holds a shared picture.
  bool PageShared(int index) const;
  // A sharper picture of page `page` (the same page at `picture`'s size), used in place of
  // the 500 x 600 one while it is wanted; ignored when the page's wanted size has changed.
  void SetPageDetail(int page, TBitmap32 picture);
  // The sharper picture held for a page (empty when none).
  const TBitmap32& PageDetail(int page) const;
  void SetPageDetailRequest(TPageDetailRequest request) { detailRequest_ = std::move(request); }
  // The page picture size the book shows now, in buffer pixels (the page's width and
  // height of the geometry, times the spread zoom for the open pages).
  QSize WantedPageSize(int page) const;
  // Drops the sharper pictures that are not wanted and asks for those missing (also run by
  // a timer once the window's size has settled).
  void UpdatePageDetails();
  // Appends a picture record; only the file-name part of path is kept. A page's pictures
  // come in album order: the photo view steps through them so, and where they overlap the
  // one registered first (drawn on top) is hit.
  void AddPicture(int page, int centerX, int centerY, int width, int height, int angle,
                  const QString& path, const QString& comment);
  QString AlbumFolder() const { return albumFolder_; }
  void SetAlbumFolder(const QString& folder) { albumFolder_ = folder; }

  // --- Viewing ---
  void NextPage();
  void PreviousPage();
  // Jump to the first or last spread without animating every sheet (album view).
  void FirstPage();
  void LastPage();
  bool CanNext() const;
  bool CanPrevious() const;
  bool HasPictures() const { return !records_.empty(); }
  void ToggleView();
  void ShowPhoto(int index);
  bool IsPhotoView() const { return photoView_; }
  // The spread that shows entry `page` of the page list (0 is the front cover).
  static int SpreadOfPage(int page) { return page < 0 ? 0 : (page + 1) / 2; }
  // Shows spread `spread` (limited to the book) at once, as FirstPage/LastPage do, in the
  // album view.
  void GoToSpread(int spread);
  // Shows entry `page` of the page list: one page at a time that page, else its spread.
  void ShowPage(int page);
  // A sheet is being dragged (with the mouse or a finger).
  bool IsDragging() const { return dragging_; }
  // A sheet held by the pointer, for the mouse and for touch alike; points are window points
  // (logical pixels) and the sheet follows their x. BeginDrag takes hold of the right page's
  // sheet (forward) or the left page's (back) at `at`, as a press there does; false when
  // that sheet cannot turn now (no such sheet, the photo view, a zoomed spread, a sheet
  // held already, `at` off the book).
  bool BeginDrag(bool forward, QPointF at);
  void DragTo(QPointF at);
  // Lets go at `at`: the sheet turns when let go past the middle (or where it was taken,
  // never moved: a click), else it falls back.
  void EndDrag(QPointF at);
  // The sheet falls back, wherever it is.
  void CancelDrag();
  // The photo on show is still being decoded (the busy cursor is up meanwhile).
  bool PhotoPending() const { return photoPending_; }
  // Decodes the picture of a record for the photo view ahead of being shown (the pointer
  // rests on it, or it is the one the view opens with).
  void PrefetchPhoto(int record);
  // Blocks until the photo on show has been decoded and shows it (tests, benchmarks).
  void WaitForPhoto();
  // The box photos are fitted into at the current size, in buffer pixels, and the decoder
  // that holds them decoded for it.
  QSize PhotoBoxSize() const;
  TPhotoLoader& PhotoLoader() const { return *loader_; }
  // The photo shown (photo view) or the picture under the pointer (album view); empty when
  // there is none.
  QString CurrentPictureFile() const;
  // Puts the current picture on the clipboard; throws EVelloriaError when it cannot be read.
  void CopyPicture();
  // Write the current picture through the saver set for the format; nothing when there is
  // no current picture or no saver.
  void SavePictureAsBMP(const QString& target);
  void SavePictureAsJPG(const QString& target);
  void SavePictureAsGIF(const QString& target);
  void SetBmpSaver(TPictureSaver saver) { bmpSaver_ = std::move(saver); }
  void SetJpgSaver(TPictureSaver saver) { jpgSaver_ = std::move(saver); }
  void SetGifSaver(TPictureSaver saver) { gifSaver_ = std::move(saver); }

  // --- Settings ---
  int Speed() const { return speed_; }
  // Values outside 1..10 are not accepted (the owner limits stored values first).
  void SetSpeed(int speed);
  bool ShowComments() const { return showComments_; }
  void SetShowComments(bool on);
  QMenu* PopUpMenu() const { return popUpMenu_; }
  void SetPopUpMenu(QMenu* menu) { popUpMenu_ = menu; }
  // Each frame of a turn stays on screen at least 1/30 s. Off for tests and benchmarks.
  bool FramePacing() const { return framePacing_; }
  void SetFramePacing(bool on) { framePacing_ = on; }
  // The pacing of books created from now on (tests switch it off before building a window).
  static void SetDefaultFramePacing(bool on);
  // Fit to window: the pages are shown from pictures rendered at the size they are shown
  // (asked through the page detail request) and the stacks and shadows grow and shrink
  // with the book. Off: the 500 x 600 pages and shadows of fixed pixel sizes.
  bool FitToWindow() const { return fitToWindow_; }
  void SetFitToWindow(bool on);
  // How much the stacks and shadows are scaled (1 when not fitted).
  double ShadowScale() const;

  // One page at a time: the book shows a single page fitted to the window and turns it
  // alone (front cover, each page in order, back cover). Automatic does so when the book's
  // area is taller than wide or narrower than kOnePageWidth logical pixels (two pages of
  // 350 pixels side by side).
  static constexpr int kOnePageWidth = 700;
  TOnePageMode OnePageMode() const { return onePageMode_; }
  void SetOnePageMode(TOnePageMode mode);
  // One page at a time now (the mode applied to the window's size).
  bool OnePage() const { return onePage_; }
  // The entry of the page list shown in one-page mode (-1 in spread mode).
  int CurrentPage() const { return onePage_ ? page_ : -1; }

  // --- Zoom (photo view: the photo; album view: the open spread) ---
  static constexpr double kZoomStep = 1.25;
  // The largest photo zoom: device pixels per pixel of the picture.
  static constexpr double kMaxPhotoScale = 4.0;
  static constexpr double kMaxSpreadZoom = 4.0;
  // Zooms by factor about a point of the window (logical pixels).
  void ZoomAt(double factor, QPointF at);
  // One step in or out about the pointer when it is over the book, else about the middle.
  void ZoomIn();
  void ZoomOut();
  // Back to the fitted photo or the unzoomed spread.
  void ZoomFit();
  // Photo view: the fitted photo goes to 100 % about at, any other zoom back to fitted.
  void ToggleZoom(QPointF at);
  // Pans by a distance in logical pixels (the picture follows the pointer).
  void PanBy(QPointF delta);
  bool IsZoomed() const;
  // Device pixels per pixel of the picture on show, and the same when fitted.
  double PhotoScale() const;
  double PhotoFitScale() const;
  // Where the photo lies in the photo buffer (may reach beyond it when zoomed).
  TRect PhotoRect() const;
  // The full size of the photo on show (0 x 0 while it is not known).
  QSize PhotoFullSize() const;
  // The photo is drawn from the copy decoded for the zoom (not from the fitted one).
  bool PhotoSharp() const { return photoSharp_; }
  // A message drawn over the photo (the zoomed decode failed: too large ...), empty if none.
  QString PhotoMessage() const { return photoMessage_; }
  // Album view: the spread's zoom and the top-left of the part of the back buffer shown.
  double SpreadZoom() const { return spreadZoom_; }
  QPointF SpreadOrigin() const { return spreadOrigin_; }
  // The window point (logical) that shows back-buffer point p, and the reverse.
  QPointF SpreadToWindow(QPointF p) const;
  QPointF WindowToSpread(QPointF p) const;

  // --- State, for the owner and for tests (coordinates in buffer pixels) ---
  int PageCount() const { return int(pages_.size()); }
  const TBitmap32& PageAt(int index) const { return *pages_.at(size_t(index)); }
  int Spreads() const { return spreads_; }
  int CurrentSpread() const { return cur_; }
  int CurrentPhotoIndex() const { return photoIndex_; }
  QString CurrentPhotoFile() const { return photoFile_; }
  // The name the album gives the photo on show (no folder).
  QString PhotoName() const;
  const std::vector<TFlipPictureRecord>& Pictures() const { return records_; }
  // The record under the pointer (set by the hit test), -1 when none.
  int PictureUnderPointer() const { return hitRecord_; }
  const TFlipGeometry& Geometry() const { return geo_; }
  const TFlipFrame& Frame(int i) const { return frames_[size_t(i)]; }
  int FrameAt(int x) const;
  THitResult HitTest(int x, int y);
  // Device pixels per logical pixel of the buffers.
  qreal BufferScale() const { return scale_; }
  const TBitmap32& BackBuffer() const { return back_; }
  const TBitmap32& PhotoBuffer() const { return photo_; }
  const TBitmap32& RenderedBackground() const { return background_; }
  // What the window shows: the parts of the buffers copied to it so far.
  const TBitmap32& ScreenBuffer() const { return screen_; }
  int LastFrameDrawn() const { return lastFrame_; }
  // The book has the focus and shows it (it came by the keyboard).
  bool FocusShown() const;
  // The cursor for the page cursor numbers crNext / crPrev.
  static QCursor PageCursor(int number);

  // Frame composition without showing it (benchmarks compose frames with these).
  void ComposeForwardFrame(int a);
  void ComposeBackFrame(int a);
  // One-page mode: the page on show sweeps away around its left edge (forward) or the page
  // before sweeps in over it (back); frames below the middle leave the page away.
  void ComposeOnePageFrame(bool forward, int a);

  // The comment hint of a picture: comment + " (" + file name + ")" wrapped at 45
  // characters, or the bare file name.
  static QString PictureHint(const QString& comment, const QString& fileName);
  // The control's hint as it stands (line breaks CR LF), empty when none.
  QString Hint() const { return hint_; }

 signals:
  // Raised after the view may have changed: after NextPage/PreviousPage that act and after
  // every mouse release in the album view.
  void OnChange();
  // Raised when the photo view opens or closes, by whatever way (OnChange keeps to its own
  // occasions).
  void ViewChanged();
  // The mouse wheel or a touch pad scrolled without Ctrl (Ctrl zooms); ignored unless a
  // slot accepts it.
  void PlainWheel(QWheelEvent* event);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct TCoverTriple {
    TBitmap32 Picture;
    TPictureAlign Placement = TPictureAlign::Stretch;
    TColor32 Colour = 0xFF7F7F7F;
  };
  enum class TDragDir { Forward, Backward };

  void UpdateBufferSize();
  // Works out whether one page shows at the window's size; true when that changed.
  bool UpdateOnePage();
  bool WantsOnePage() const;
  // The page shown after / before `page` in one-page mode (blank filler pages skipped);
  // -1 when none.
  int NextShownPage(int page) const;
  int PreviousShownPage(int page) const;
  void SetPage(int page);
  void ComputeGeometry();
  void RenderBackground();
  void RedrawSpread();
  void DrawPage(int frame, int page);
  void DrawStacks(int leftCount, int rightCount, bool show);
  void DrawForwardFrame(int a);
  void DrawBackFrame(int a);
  // The drag of a sheet at buffer x: taking hold (the sheet lifts to x), following, letting
  // go by the turn rule, and running the sheet from frame f to its rest (turned or back).
  void TakeSheet(TDragDir dir, int x);
  // A turn begins: the picture under the pointer and its hint are forgotten.
  void DropPointer();
  // Runs a turn asked for by a key, unless the key's repeat was made while the last one ran.
  void KeyTurn(const QKeyEvent& event, void (TFlipAlbum::*turn)());
  void MoveSheet(int x);
  void ReleaseSheet(int x);
  void SettleSheet(int f, bool turn);
  // Buffer point (x, y) lies on the open book (either page's place, whether a page is there).
  bool OnBook(int x, int y) const;
  void ShowFrame(int a);
  void RenderPhoto();
  // The box a photo is fitted into at the buffers' current size (empty when none fits).
  TRect PhotoBox() const;
  void PhotoDecoded(const QString& path, QSize box);
  void PhotoRegionDecoded(const QString& path);
  void SetPhotoPending(bool on);
  void ShowAlbumView();
  // Leaving the photo view: turns to the spread of the photo that was shown; true when it
  // drew that spread.
  bool FollowPhoto();
  void AddCoverPage(const TCoverTriple& triple);
  void LoadTriple(TCoverTriple& triple, const QString& file, TPictureAlign placement,
                  TColor32 colour);
  // Copies part (or all) of the view's buffer to the window.
  void ShowRect(const TBitmap32& source, const TRect& rect);
  void ShowAll();
  void PointerFeedback(const QPoint& pos);
  void SetHint(const QString& hint, const QPoint& globalPos, bool showNow);
  void EnterPhotoFromRecord(int record);
  QString RecordPath(int record) const;
  int ToBuffer(qreal logical) const;
  void Changed();
  // The page picture DrawPage samples: the sharper one when held.
  const TBitmap32& PageSource(int page) const;
  // What a frame draws a page from: PageSource, or a copy reduced to the page's shown size
  // when that is smaller.
  const TBitmap32& ShownSource(int page);
  // A length of the stacks and shadows at the book's scale.
  int S(int pixels) const;
  void ResetZoom();
  // Where a zoom by key or menu centres: the pointer over the book, else its middle.
  QPointF ZoomPoint() const;
  void ClampPhotoPan();
  // A new photo starts fitted.
  void ForgetPhotoZoom();
  void ClampSpreadOrigin();
  // The back buffer, zoomed as the spread zoom says, into the zoom buffer; shown.
  void ShowZoomedSpread();
  // The decode size that shows the photo sharp at the current scale (empty: fitted copy).
  QSize PhotoZoomKey() const;
  void RequestZoomDecode();
  // Red lines in the message font, centred across the photo buffer from y = top down.
  void DrawPhotoMessage(const QStringList& lines, int top);

  // pages and records
  std::vector<std::shared_ptr<const TBitmap32>> pages_;
  struct TReduced {
    TBitmap32 Picture;
    const TColor32* From = nullptr;  // the pixels it was reduced from
  };
  std::vector<TReduced> reduced_;
  std::vector<TFlipPictureRecord> records_;
  int spreads_ = 0;
  QString albumFolder_;

  TCoverTriple bgTriple_, frontCover_, backCover_, leftPage_, rightPage_;

  TBitmap32 background_, back_, photo_, screen_;
  std::unique_ptr<TProjectiveTransformation> transform_;

  TFlipGeometry geo_;
  std::array<TFlipFrame, kMaxFrames> frames_{};
  qreal scale_ = 1.0;

  int speed_ = 5;
  bool showComments_ = true;
  QPointer<QMenu> popUpMenu_;
  bool framePacing_ = true;
  QElapsedTimer frameClock_;

  int cur_ = 0;
  // A book made on its own shows spreads; the viewer's window applies the stored setting.
  TOnePageMode onePageMode_ = TOnePageMode::Never;
  bool onePage_ = false;
  int page_ = 0;  // one-page mode: the page list entry on show (its spread is cur_)
  bool photoView_ = false;
  int photoIndex_ = -1;
  QString photoFile_;
  bool rerender_ = false;
  bool photoPending_ = false;
  QCursor busyCursor_;  // the cursor the busy cursor stands in for
  // Decodes photos at the size they are shown, off the user-interface thread.
  TPhotoLoader* loader_ = nullptr;
  int hitRecord_ = -1;
  int lastFrame_ = -1;
  bool dragging_ = false;
  TDragDir dragDir_ = TDragDir::Forward;
  int dragFrame_ = -1;
  bool dragMoved_ = false;
  // A left press on a picture (its record) waiting to become a click or a drag.
  int picturePress_ = -1;
  QPointF pressAt_;
  // The photo view was opened by the click just made (its double click does not zoom).
  bool openedByClick_ = false;
  quint64 openedAt_ = 0;  // event time of that click
  // Auto-repeats of a turn key made before this time (event time, ms) are dropped.
  quint64 keyTurnUntil_ = 0;
  // The focus came by the keyboard (Tab, a shortcut, the menu bar giving it back): shown.
  bool focusByKey_ = false;
  bool leftPresent_ = false, rightPresent_ = false;
  bool updating_ = false;
  bool selfPaint_ = false;
  bool inPaint_ = false;
  QString hint_;

  TPictureSaver bmpSaver_, jpgSaver_, gifSaver_;

  // fit to window and the sharper page pictures
  bool fitToWindow_ = false;
  std::vector<TBitmap32> details_;
  TPageDetailRequest detailRequest_;
  std::vector<std::pair<int, QSize>> detailAsked_;
  // The cover triple each page was made from (null: an album page from the owner).
  std::vector<const TCoverTriple*> pageTriples_;
  QTimer* settle_ = nullptr;
  QTimer* leavePhoto_ = nullptr;
  bool photoPressed_ = false;

  // zoom
  double photoScale_ = 0;  // 0: fitted
  QPointF photoOrigin_;    // top-left of the zoomed photo in the photo buffer
  QSize photoFull_;
  bool photoSharp_ = false;
  QString photoMessage_;
  double spreadZoom_ = 1;
  QPointF spreadOrigin_;
  TBitmap32 zoomed_;
  bool panning_ = false;
  QPointF panFrom_;
  double pinchFactor_ = 1;
};

}  // namespace vel
