#include "imaging/pdf_export.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QSaveFile>
#include <QTemporaryFile>

// qpdf's own pointer type is not used here: its transition warnings stay off.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pl_Function.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "album/placement.h"
#include "formats/jpeg_writer.h"
#include "gfx/error.h"
#include "gfx/text.h"
#include "layers/layer_collection.h"
#include "layers/page_pipeline.h"
#include "layers/page_renderer.h"
#include "layers/text_layer.h"
#include "imaging/pdf_writer.h"
#include "platform/file_errors.h"

namespace vel {

namespace {

// A text layer written as text instead of pixels, with what drawing it takes.
struct TTextRun {
  QTransform toPage;  // layer coordinates to page coordinates
  int width = 0, height = 0;
  int opacity = 255;
  bool transparent = true;
  TColor32 backColor = 0;
  TColor32 fontColor = 0;
  TFontSpec font;
  QStringList lines;
  std::vector<TTextLayer::TLinePlace> places;
};

QTransform LayerTransform(const TRotatedLayer& layer, double scale) {
  const auto& m = layer.Transformation().m;
  // The layer maps to the page drawn at scale; text goes onto the page itself.
  return QTransform(m[0][0], m[1][0], m[0][1], m[1][1], m[0][2], m[1][2]) *
         QTransform::fromScale(1.0 / scale, 1.0 / scale);
}

QRectF LayerBounds(const TRotatedLayer& layer, double scale) {
  return LayerTransform(layer, scale).mapRect(QRectF(0, 0, layer.Width(), layer.Height()));
}

// A translucent layer with a background cannot be written as background plus text: the
// page would show through the text where the pixels show the background.
bool TextLooksAlike(const TTextLayer& layer) {
  return layer.Transparent() || layer.Opacity() == 255;
}

// Picks the text layers to write as text, hides them from the picture and records them,
// bottom to top. A layer stays in the picture when a layer drawn as pixels lies over it,
// so the stacking shows as it does on screen.
void TakeTextLayers(TLayerCollection& layers, double scale, std::vector<TTextRun>& runs) {
  std::vector<QRectF> pixelsAbove;
  std::vector<TTextRun> taken;  // top to bottom
  for (int i = layers.Count() - 1; i >= 0; --i) {
    auto* layer = dynamic_cast<TRotatedLayer*>(layers.Items(i));
    if (!layer || !layer->Visible()) continue;
    auto* text = dynamic_cast<TTextLayer*>(layer);
    // A text layer's lines are laid out by its rendering; a picture's bounds need none.
    if (text) text->RenderIfNeeded();
    layer->UpdateTransformation();
    const QRectF bounds = LayerBounds(*layer, scale);
    const bool covered = std::any_of(pixelsAbove.begin(), pixelsAbove.end(),
                                     [&](const QRectF& r) { return r.intersects(bounds); });
    if (!text || covered || !TextLooksAlike(*text)) {
      pixelsAbove.push_back(bounds);
      // Drawn again when its turn to be painted comes: thousands of texts wait here.
      if (text) text->ReleaseContent();
      continue;
    }
    TTextRun run;
    run.toPage = LayerTransform(*text, scale);
    run.width = text->Width();
    run.height = text->Height();
    run.opacity = text->Opacity();
    run.transparent = text->Transparent();
    run.backColor = text->BackColor();
    run.fontColor = text->FontColor();
    run.font = text->Font();
    run.lines = text->Lines();
    run.places = text->LinePlaces();
    taken.push_back(std::move(run));
    text->SetVisible(false);
    text->ReleaseContent();  // written as text: its pixels are not drawn
  }
  runs.insert(runs.end(), std::make_move_iterator(taken.rbegin()),
              std::make_move_iterator(taken.rend()));
}

QColor ToQColor(TColor32 c) { return QColor::fromRgba(QRgb(c)); }

void DrawTextRun(QPainter& painter, const QTransform& pageToDevice, const TTextRun& run) {
  painter.save();
  painter.setTransform(run.toPage * pageToDevice);
  painter.setOpacity(run.opacity / 255.0);
  const QRectF box(0, 0, run.width, run.height);
  // Text that does not fit a fixed-size layer is cut at its edges, as on the page.
  painter.setClipRect(box);
  if (!run.transparent) painter.fillRect(box, ToQColor(run.backColor));
  const QFont font = MakeFont(run.font);
  const QFontMetrics metrics(font);
  painter.setFont(font);
  painter.setPen(ToQColor(run.fontColor));
  for (const TTextLayer::TLinePlace& p : run.places)
    painter.drawText(QPointF(p.X, p.Y + metrics.ascent()), run.lines[p.Line]);
  painter.restore();
}

// The page picture (opaque) over the whole page.
void DrawPagePicture(QPainter& painter, const QTransform& pageToDevice, const TBitmap32& page) {
  const QImage image(reinterpret_cast<const uchar*>(page.Bits()), page.Width(), page.Height(),
                     qsizetype(page.Width()) * 4, QImage::Format_RGB32);
  painter.save();
  painter.setTransform(pageToDevice);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(0, 0, kPageWidth, kPageHeight), image);
  painter.restore();
}

// The background picture for a page of `size` pixels: stretched ones read again from
// their file at that size, tiled and centred ones at their own.
TBitmap32 PrintPicture(const TPrintBackground& b, QSize size, QStringList* warnings) {
  TBitmap32 picture;
  const bool stretched = b.Align == TPictureAlign::Stretch || b.Align == TPictureAlign::BestFit;
  if (!b.File.isEmpty() && QFileInfo(b.File).isFile()) {
    try {
      if (stretched) {
        LoadPictureForPlacement(picture, b.File, b.Align, size.width(), size.height());
        return picture;
      }
      LoadPictureForPlacement(picture, b.File, b.Align, kPageWidth, kPageHeight);
    } catch (const std::exception& e) {
      picture.SetSize(0, 0);
      if (warnings) *warnings << QString::fromUtf8(e.what());
    }
  }
  if (picture.Empty() && b.Picture) picture = *b.Picture;
  // Tiled and centred pictures are enlarged with the page where the page is drawn.
  return picture;
}

constexpr int64_t kPrintMemoryBudget = int64_t(128) << 20;

struct TPageRange {
  int first = 0, last = -1;  // 0-based album pages
  bool covers = false;
};

TPageRange RangeOf(const TAlbumStream& album, const TPrintOptions& o) {
  if (o.Dpi < kMinPrintDpi || o.Dpi > kMaxPrintDpi)
    throw EVelloriaError(QStringLiteral("The resolution must be from %1 to %2 dpi.")
                             .arg(kMinPrintDpi)
                             .arg(kMaxPrintDpi)
                             .toStdString());
  const int count = album.PageCount;
  if (count <= 0) throw EVelloriaError("The album has no pages to print.");
  const int last = o.LastPage == 0 ? count : o.LastPage;
  if (o.FirstPage < 1 || last < o.FirstPage || last > count)
    throw EVelloriaError(QStringLiteral("The album has %1 page(s); pages %2 to %3 cannot be "
                                        "printed.")
                             .arg(count)
                             .arg(o.FirstPage)
                             .arg(last)
                             .toStdString());
  TPageRange r;
  r.first = o.FirstPage - 1;
  r.last = last - 1;
  r.covers = album.IncludeCovers && o.FirstPage == 1 && last == count;
  return r;
}

// Draws finished pages onto the device, each page's picture on a thread of its own, so the
// next page is built while this one is drawn. The text goes on in the caller's thread once
// the picture is down. One page waits at most; Put blocks until the previous one was taken.
class TPageWriter {
 public:
  TPageWriter(QPagedPaintDevice& device, QPainter& painter, const QTransform& pageToDevice)
      : FDevice(device), FPainter(painter), FPageToDevice(pageToDevice),
        FThread([this] { Run(); }) {}
  ~TPageWriter() { Stop(); }
  TPageWriter(const TPageWriter&) = delete;
  TPageWriter& operator=(const TPageWriter&) = delete;

  // Throws the error of an earlier page.
  void Put(TBitmap32&& page, std::vector<TTextRun>&& runs) {
    std::unique_lock lock(FMutex);
    WaitIdle(lock);
    FPage = std::move(page);
    FPending = true;
    FReady.notify_all();
    FRuns = std::move(runs);
  }
  // Waits for the pages put so far; throws the error of any.
  void Finish() {
    std::unique_lock lock(FMutex);
    WaitIdle(lock);
  }
  void Stop() {
    {
      std::lock_guard lock(FMutex);
      FStop = true;
    }
    FReady.notify_all();
    if (FThread.joinable()) FThread.join();
  }

 private:
  // Waits until the thread has drawn the last picture, then adds that page's text.
  void WaitIdle(std::unique_lock<std::mutex>& lock) {
    FIdle.wait(lock, [&] { return (!FPending && !FBusy) || !FError.isEmpty(); });
    if (!FError.isEmpty()) throw EVelloriaError(FError.toStdString());
    for (const TTextRun& run : FRuns) DrawTextRun(FPainter, FPageToDevice, run);
    FRuns.clear();
  }
  void Run() {
    std::unique_lock lock(FMutex);
    for (;;) {
      FReady.wait(lock, [&] { return FPending || FStop; });
      if (FStop) return;
      TBitmap32 page = std::move(FPage);
      FPending = false;
      FBusy = true;
      lock.unlock();
      QString error;
      if (!FFirst && !FDevice.newPage()) error = QStringLiteral("Unable to start a new page.");
      FFirst = false;
      if (error.isEmpty()) DrawPagePicture(FPainter, FPageToDevice, page);
      page = TBitmap32();
      lock.lock();
      FBusy = false;
      if (!error.isEmpty()) FError = error;
      FIdle.notify_all();
    }
  }

  QPagedPaintDevice& FDevice;
  QPainter& FPainter;
  const QTransform FPageToDevice;
  std::mutex FMutex;
  std::condition_variable FReady, FIdle;
  TBitmap32 FPage;
  std::vector<TTextRun> FRuns;  // of the page the thread draws; the caller's alone
  bool FPending = false, FBusy = false, FStop = false, FFirst = true;
  QString FError;
  std::thread FThread;  // last: starts once the members above exist
};

// Passes writes on to a file and remembers the first one that did not go through whole. A
// file device takes a short write (a disk filling up, a file size limit) without an error
// of its own, and the PDF writer does not look at what its writes return.
class TCheckedOutput : public QIODevice {
 public:
  explicit TCheckedOutput(QFileDevice& file) : FFile(file) { open(QIODevice::WriteOnly); }
  bool Failed() const { return FFailed; }
  QString Why() const { return WriteFailureText(FFile, FErrno); }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 len) override {
    if (FFailed) return -1;
    qint64 done = 0;
    while (done < len) {
      errno = 0;
      const qint64 n = FFile.write(data + done, len - done);
      if (n <= 0) {
        FErrno = errno;
        FFailed = true;
        return -1;
      }
      done += n;
    }
    return len;
  }

 private:
  QFileDevice& FFile;
  bool FFailed = false;
  int FErrno = 0;  // the system's cause of the failed write
};

// Writes the PDF in plain to out encrypted under password with AES-256 (revision 6, the
// PDF 2.0 security handler); the password opens the file with every right. Throws
// EVelloriaError when qpdf cannot read or write it.
void EncryptPdf(const QString& plain, const QString& password, QIODevice& out) {
  try {
    QPDF pdf;
    pdf.processFile(QFile::encodeName(plain).constData());
    Pl_Function sink("album PDF", nullptr, [&out](unsigned char const* data, size_t length) {
      if (out.write(reinterpret_cast<const char*>(data), qint64(length)) != qint64(length))
        throw std::runtime_error("the file cannot be written");
    });
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&sink);
    const QByteArray key = password.toUtf8();
    writer.setR6EncryptionParameters(key.constData(), key.constData(), true, true, true, true,
                                     true, true, qpdf_r3p_full, true);
    writer.write();
  } catch (const std::exception& e) {
    throw EVelloriaError(QStringLiteral("the PDF could not be encrypted: %1")
                             .arg(QString::fromUtf8(e.what()))
                             .toStdString());
  }
}

}  // namespace

int PrintPageCount(const TAlbumStream& album, const TPrintOptions& options) {
  const TPageRange r = RangeOf(album, options);
  return r.last - r.first + 1 + (r.covers ? 2 : 0);
}

namespace {

bool PrintPages(const TAlbumStream& album, QPagedPaintDevice& device, QPainter& painter,
                const TPrintOptions& options, const TPrintProgress& progress,
                QStringList* warnings) {
  const TPageRange range = RangeOf(album, options);
  const int total = PrintPageCount(album, options);
  const double scale = options.Dpi / 96.0;
  const QSize size = PageSizeAt(scale);

  // Album page coordinates to the device: fitted into the page and centred.
  const double fit = std::min(device.width() / double(kPageWidth),
                              device.height() / double(kPageHeight));
  const QTransform pageToDevice =
      QTransform::fromTranslate((device.width() - kPageWidth * fit) / 2,
                                (device.height() - kPageHeight * fit) / 2)
          .scale(fit, fit);

  int done = 0;
  TPageWriter writer(device, painter, pageToDevice);
  auto report = [&] { return !progress || progress(done, total); };
  if (!report()) return false;

  auto cover = [&](const TBitmap32& picture, const QString& file, TPictureAlign align,
                   TColor32 colour) {
    const TPrintBackground b{&picture, file, align, colour};
    const TBitmap32 big = PrintPicture(b, size, warnings);
    TBitmap32 page(size.width(), size.height());
    PlacePictureAtScale(page, big, align, colour, double(size.width()) / kPageWidth);
    writer.Put(std::move(page), {});
    ++done;
  };
  if (range.covers) {
    cover(album.FrontCoverPicture, album.FrontCoverFile, album.FrontCoverAlign,
          album.FrontCoverColor);
    if (!report()) return false;
  }

  TPrintBackground left = options.DefaultLeft, right = options.DefaultRight;
  if (album.IncludeCovers) {
    left = {&album.LeftPagePicture, album.LeftPageFile, album.LeftPageAlign, album.LeftPageColor};
    right = {&album.RightPagePicture, album.RightPageFile, album.RightPageAlign,
             album.RightPageColor};
  }
  const TBitmap32 leftPicture = PrintPicture(left, size, warnings);
  const TBitmap32 rightPicture = PrintPicture(right, size, warnings);

  std::vector<TTextRun> runs;
  TPageRenderOptions render;
  render.Scale = scale;
  render.BeforePaint = [&runs, scale](TLayerCollection& layers) {
    TakeTextLayers(layers, scale, runs);
  };
  std::vector<int> pages;
  for (int i = range.first; i <= range.last; ++i) pages.push_back(i);
  TPageBuilder builder(album, TPageBackground{&leftPicture, left.Align, left.Color},
                       TPageBackground{&rightPicture, right.Align, right.Color});
  builder.SetRenderOptions(render);
  // Pages are written one at a time: a few decoded ahead keep the cores busy, more only
  // hold memory.
  builder.SetMemoryBudget(kPrintMemoryBudget);
  builder.Start(pages);
  while (!builder.Done()) {
    TRenderedPage page;
    runs.clear();
    // A short wait, so the progress (and a window behind it) stays alive.
    if (!builder.TakeNext(page, 100)) {
      if (!report()) return false;
      continue;
    }
    if (warnings) *warnings << page.Warnings;
    if (!page.Error.isEmpty())
      throw EVelloriaError(
          QStringLiteral("Page %1: %2").arg(page.PageIndex + 1).arg(page.Error).toStdString());
    writer.Put(std::move(page.Picture), std::move(runs));
    runs = {};
    ++done;
    if (!report()) return false;
  }

  if (range.covers)
    cover(album.BackCoverPicture, album.BackCoverFile, album.BackCoverAlign, album.BackCoverColor);
  writer.Finish();
  return report();
}

}  // namespace

bool PrintAlbum(const TAlbumStream& album, QPagedPaintDevice& device, QPainter& painter,
                const TPrintOptions& options, const TPrintProgress& progress,
                QStringList* warnings) {
  return PrintPages(album, device, painter, options, progress, warnings);
}

bool ExportAlbumPdf(const TAlbumStream& album, const QString& target, const TPrintOptions& options,
                    const TPrintProgress& progress, QStringList* warnings) {
  const TPageRange range = RangeOf(album, options);  // a bad range fails before any file
  const auto failure = [&target](const QString& why) {
    return EVelloriaError(
        QStringLiteral("Unable to write the PDF file \"%1\": %2").arg(target, why).toStdString());
  };
  QSaveFile file(target);
  // Never write into the target itself: a failure must leave no half file behind.
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) throw failure(file.errorString());
  TCheckedOutput output(file);
  // A PDF to be encrypted is written in plain to a private temporary file first.
  QTemporaryFile plain;
  if (!options.Password.isEmpty() && !plain.open()) throw failure(plain.errorString());
  TCheckedOutput plainOutput(plain);
  QIODevice& first = options.Password.isEmpty() ? static_cast<QIODevice&>(output) : plainOutput;
  const TPdfPages pages{range.first, range.last, range.covers};
  bool finished = false;
  try {
    finished = WriteAlbumPdf(album, pages, options, first, progress, warnings);
  } catch (const EVelloriaError& e) {
    if (output.Failed()) throw failure(output.Why());
    if (plainOutput.Failed()) throw failure(plainOutput.Why());
    // The range was checked: what fails here is the file or a page, named by the message.
    if (QString::fromUtf8(e.what()).startsWith(QLatin1String("Page "))) throw;
    throw failure(QString::fromUtf8(e.what()));
  }
  if (!finished) {
    file.cancelWriting();
    return false;
  }
  if (!options.Password.isEmpty()) {
    if (plainOutput.Failed()) throw failure(plainOutput.Why());
    errno = 0;
    if (!plain.flush()) throw failure(WriteFailureText(plain, errno));
    try {
      EncryptPdf(plain.fileName(), options.Password, output);
    } catch (const EVelloriaError& e) {
      if (output.Failed()) throw failure(output.Why());
      throw failure(QString::fromUtf8(e.what()));
    }
  }
  if (output.Failed()) throw failure(output.Why());
  errno = 0;
  if (!file.flush() || !file.commit()) throw failure(WriteFailureText(file, errno));
  return true;
}

}  // namespace vel
