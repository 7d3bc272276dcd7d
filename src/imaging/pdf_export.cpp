#include "imaging/pdf_export.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryFile>

#include "album/placement.h"
#include "formats/jpeg_writer.h"
#include "gfx/error.h"
#include "gfx/text.h"
#include "layers/layer_collection.h"
#include "layers/page_pipeline.h"
#include "layers/page_renderer.h"
#include "layers/text_layer.h"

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

// The pages' pictures of a PDF export, JPEG-encoded once by us and kept in a temporary file
// until the PDF is put together (Qt's PDF writer would encode each page again, larger).
class TPictureSpool {
 public:
  struct TEntry {
    qint64 offset = 0, size = 0;
    int width = 0, height = 0;
  };
  // Quality of the pages' JPEGs: high enough that print shows no compression.
  static constexpr int kQuality = 90;

  bool Open() { return FFile.open(); }
  QString Why() const {
    return FFile.error() == QFileDevice::NoError || FFile.errorString().isEmpty()
               ? QStringLiteral("the disk may be full")
               : FFile.errorString();
  }
  bool Failed() const { return FFailed; }
  // Encodes and keeps the page; throws EVelloriaError when it cannot.
  void Add(const TBitmap32& page) {
    const QByteArray jpeg = EncodePictureJpeg(page, kQuality);
    const TEntry entry{FFile.pos(), jpeg.size(), page.Width(), page.Height()};
    if (FFile.write(jpeg) != jpeg.size()) {
      FFailed = true;
      throw EVelloriaError(Why().toStdString());
    }
    FEntries.push_back(entry);
  }
  const std::vector<TEntry>& Entries() const { return FEntries; }
  QByteArray Read(const TEntry& e) {
    if (!FFile.flush() || !FFile.seek(e.offset)) return {};
    return FFile.read(e.size);
  }

 private:
  QTemporaryFile FFile;
  std::vector<TEntry> FEntries;
  bool FFailed = false;
};

// The stand-in for a page's picture in the PDF as Qt writes it, replaced by the spooled
// JPEG when the file is put together.
void DrawPicturePlaceholder(QPainter& painter, const QTransform& pageToDevice) {
  QImage mark(1, 1, QImage::Format_RGB32);
  mark.fill(Qt::white);
  painter.save();
  painter.setTransform(pageToDevice);
  painter.drawImage(QRectF(0, 0, kPageWidth, kPageHeight), mark);
  painter.restore();
}

// Draws finished pages onto the device, each page's picture on a thread of its own, so the
// next page is built while this one is encoded (the JPEG of a page takes about as long as
// building it). With a spool the picture is encoded into it and only a stand-in is drawn.
// The text goes on in the caller's thread once the picture is down: the fonts a PDF
// embeds must live until the painter ends. One page waits at most; Put blocks until the
// previous one was taken.
class TPageWriter {
 public:
  TPageWriter(QPagedPaintDevice& device, QPainter& painter, const QTransform& pageToDevice,
              TPictureSpool* spool)
      : FDevice(device), FPainter(painter), FPageToDevice(pageToDevice), FSpool(spool),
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
      if (error.isEmpty() && FSpool) {
        try {
          FSpool->Add(page);
          DrawPicturePlaceholder(FPainter, FPageToDevice);
        } catch (const std::exception& e) {
          error = QString::fromUtf8(e.what());
        }
      } else if (error.isEmpty()) {
        DrawPagePicture(FPainter, FPageToDevice, page);
      }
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
  TPictureSpool* const FSpool;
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
  QString Why() const {
    const QString why = FFile.errorString();
    return why.isEmpty() || FFile.error() == QFileDevice::NoError
               ? QStringLiteral("the disk may be full")
               : why;
  }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 len) override {
    if (FFailed) return -1;
    qint64 done = 0;
    while (done < len) {
      const qint64 n = FFile.write(data + done, len - done);
      if (n <= 0) {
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
};

// Puts the PDF together from what Qt's PDF writer wrote (text, fonts and a stand-in picture
// for each page, in page order) and the spooled page JPEGs: every picture object is written
// anew around its page's JPEG, the other objects as they are, and the cross-reference
// table is worked out for the new places. Throws EVelloriaError when Qt's file is not of
// the form expected (one picture a page, a plain cross-reference table).
void AssemblePdf(const QByteArray& pdf, TPictureSpool& spool, QIODevice& out) {
  const auto unexpected = [] {
    return EVelloriaError("The PDF could not be put together: its layout is not as expected.");
  };
  const qsizetype startxref = pdf.lastIndexOf("startxref");
  if (startxref < 0) throw unexpected();
  bool ok = false;
  const qsizetype xref = pdf.mid(startxref + 9, 24).trimmed().split('\n').value(0).trimmed()
                             .toLongLong(&ok);
  if (!ok || xref <= 0 || xref >= startxref || !pdf.mid(xref, 4).startsWith("xref"))
    throw unexpected();
  // "xref", then "0 N", then N entries of 20 bytes: offset, generation, n or f.
  const qsizetype headStart = pdf.indexOf('\n', xref) + 1;
  const qsizetype headEnd = pdf.indexOf('\n', headStart);
  if (headStart <= 0 || headEnd < 0) throw unexpected();
  const QList<QByteArray> head = pdf.mid(headStart, headEnd - headStart).trimmed().split(' ');
  const int count = head.size() == 2 && head[0] == "0" ? head[1].toInt(&ok) : 0;
  const qsizetype entries = headEnd + 1, trailer = entries + qsizetype(count) * 20;
  if (!ok || count <= 0 || trailer > startxref) throw unexpected();
  std::vector<std::pair<qint64, int>> objects;  // offset, entry
  for (int i = 0; i < count; ++i) {
    const QByteArray e = pdf.mid(entries + qsizetype(i) * 20, 20);
    if (e[17] != 'n') continue;
    const qint64 offset = e.left(10).toLongLong(&ok);
    if (!ok || offset <= 0 || offset >= xref) throw unexpected();
    objects.emplace_back(offset, i);
  }
  if (objects.empty()) throw unexpected();
  std::sort(objects.begin(), objects.end());

  std::vector<qint64> placed(size_t(count), -1);
  qint64 at = 0;
  const auto put = [&](const QByteArray& bytes) {
    out.write(bytes);
    at += bytes.size();
  };
  put(pdf.left(objects.front().first));  // the header
  size_t picture = 0;
  for (size_t k = 0; k < objects.size(); ++k) {
    const qint64 start = objects[k].first;
    const qint64 end = k + 1 < objects.size() ? objects[k + 1].first : xref;
    const QByteArray object = pdf.mid(start, end - start);
    placed[size_t(objects[k].second)] = at;
    const qsizetype stream = object.indexOf("stream");
    const QByteArray dictionary = object.left(stream < 0 ? object.size() : stream);
    if (!dictionary.contains("/Subtype /Image")) {
      put(object);
      continue;
    }
    if (picture >= spool.Entries().size()) throw unexpected();
    const TPictureSpool::TEntry& entry = spool.Entries()[picture++];
    const QByteArray jpeg = spool.Read(entry);
    if (jpeg.size() != entry.size) throw EVelloriaError(spool.Why().toStdString());
    QByteArray text = object.left(object.indexOf('\n') + 1);  // "N 0 obj"
    text += "<<\n/Type /XObject\n/Subtype /Image\n/Width " + QByteArray::number(entry.width) +
            "\n/Height " + QByteArray::number(entry.height) +
            "\n/BitsPerComponent 8\n/ColorSpace /DeviceRGB\n/Filter /DCTDecode\n";
    if (dictionary.contains("/Interpolate true")) text += "/Interpolate true\n";
    text += "/Length " + QByteArray::number(jpeg.size()) + "\n>>\nstream\n";
    put(text);
    put(jpeg);
    put("\nendstream\nendobj\n");
  }
  if (picture != spool.Entries().size()) throw unexpected();

  const qint64 newXref = at;
  put(pdf.mid(xref, entries - xref));  // "xref" and "0 N"
  for (int i = 0; i < count; ++i) {
    const QByteArray e = pdf.mid(entries + qsizetype(i) * 20, 20);
    put(placed[size_t(i)] < 0 ? e
                              : QByteArray::number(placed[size_t(i)]).rightJustified(10, '0') +
                                    e.mid(10));
  }
  put(pdf.mid(trailer, startxref - trailer));  // the trailer dictionary
  put("startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n");
}

}  // namespace

int PrintPageCount(const TAlbumStream& album, const TPrintOptions& options) {
  const TPageRange r = RangeOf(album, options);
  return r.last - r.first + 1 + (r.covers ? 2 : 0);
}

namespace {

// PrintAlbum, with the pages' pictures encoded into spool (and stand-ins drawn) when given.
bool PrintPages(const TAlbumStream& album, QPagedPaintDevice& device, QPainter& painter,
                const TPrintOptions& options, const TPrintProgress& progress,
                QStringList* warnings, TPictureSpool* spool) {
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
  TPageWriter writer(device, painter, pageToDevice, spool);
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
  return PrintPages(album, device, painter, options, progress, warnings, nullptr);
}

bool ExportAlbumPdf(const TAlbumStream& album, const QString& target, const TPrintOptions& options,
                    const TPrintProgress& progress, QStringList* warnings) {
  PrintPageCount(album, options);  // a bad range or resolution fails before any file
  const auto failure = [&target](const QString& why) {
    return EVelloriaError(
        QStringLiteral("Unable to write the PDF file \"%1\": %2").arg(target, why).toStdString());
  };
  QSaveFile file(target);
  // Never write into the target itself: a failure must leave no half file behind.
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) throw failure(file.errorString());
  TPictureSpool spool;
  if (!spool.Open()) throw failure(spool.Why());
  // Qt writes the text, the fonts and a stand-in for each page's picture here; the file is
  // put together from it and the spooled pictures at the end.
  QBuffer layout;
  layout.open(QIODevice::WriteOnly);
  bool finished = false;
  {
    QPdfWriter writer(&layout);
    // 500 x 600 pixels at 96 per inch: 375 x 450 points.
    writer.setPageSize(QPageSize(QSizeF(kPageWidth * 72.0 / 96, kPageHeight * 72.0 / 96),
                                 QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(96);
    writer.setCreator(QStringLiteral("Velloria"));
    writer.setTitle(album.Title);
    QPainter painter;
    if (!painter.begin(&writer)) throw failure(file.errorString());
    // A failed write ends the export at the next page rather than after the last.
    const auto checked = [&](int done, int total) {
      return !spool.Failed() && (!progress || progress(done, total));
    };
    try {
      finished = PrintPages(album, writer, painter, options, checked, warnings, &spool);
    } catch (const EVelloriaError&) {
      if (spool.Failed()) throw failure(spool.Why());
      throw;
    }
    painter.end();
  }
  if (spool.Failed()) throw failure(spool.Why());
  if (!finished) {
    file.cancelWriting();
    return false;
  }
  TCheckedOutput output(file);
  AssemblePdf(layout.data(), spool, output);
  if (output.Failed()) throw failure(output.Why());
  if (!file.flush()) throw failure(output.Why());
  if (!file.commit()) throw failure(file.errorString());
  return true;
}

}  // namespace vel
