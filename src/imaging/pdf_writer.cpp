#include "imaging/pdf_writer.h"

#include <cstdio>

#include <cairo-pdf.h>
#include <cairo.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QRawFont>

#include "album/placement.h"
#include "formats/jpeg_header.h"
#include "formats/jpeg_writer.h"
#include "formats/picture_transforms.h"
#include "gfx/error.h"
#include "gfx/text.h"
#include "layers/image_layer.h"
#include "layers/layer_collection.h"
#include "layers/page_renderer.h"
#include "layers/text_layer.h"

namespace vel {

namespace {

// A page is 500 x 600 pixels at 96 per inch; PDF measures in points, 72 per inch.
constexpr double kPointsPerPixel = 72.0 / 96.0;
// Pictures re-encoded for a resolution limit keep the album's usual JPEG quality.
constexpr int kCappedQuality = 90;
// Backgrounds that are not a JPEG file are drawn as pixels at this resolution (or the
// picture limit, when lower).
constexpr int kBackgroundDpi = 300;

struct TCairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using TContext = std::unique_ptr<cairo_t, TCairoDeleter>;
using TSurface = std::unique_ptr<cairo_surface_t, TCairoDeleter>;

EVelloriaError CairoError(cairo_status_t status) {
  return EVelloriaError(std::string("the PDF could not be drawn (") +
                        cairo_status_to_string(status) + ")");
}

// Attaches bytes to surface as mime data of type, owned by the surface from then on.
void AttachMime(cairo_surface_t* surface, const char* type, QByteArray bytes) {
  auto* held = new QByteArray(std::move(bytes));
  const cairo_status_t status = cairo_surface_set_mime_data(
      surface, type, reinterpret_cast<const unsigned char*>(held->constData()),
      static_cast<unsigned long>(held->size()),
      [](void* data) { delete static_cast<QByteArray*>(data); }, held);
  if (status != CAIRO_STATUS_SUCCESS) {
    delete held;
    throw CairoError(status);
  }
}

// A surface that stands for a JPEG picture of width x height: the PDF surface writes the
// JPEG's own bytes and never draws the pixels, so they are a read-only mapping of zero
// pages that takes no memory. uniqueId lets one picture shown on several pages be stored
// once.
// The stand-in's pixels: one bit each. A surface painted while a page is recorded is
// copied when it goes before the document ends, and a copy of one bit a pixel costs little.
constexpr cairo_format_t kStandInFormat = CAIRO_FORMAT_A1;

TSurface JpegSurface(QByteArray jpeg, int width, int height, const QString& uniqueId) {
  struct TMapping {
    void* at;
    size_t size;
  };
  static cairo_user_data_key_t mappingKey;
  const int stride = cairo_format_stride_for_width(kStandInFormat, width);
  const size_t size = size_t(stride) * size_t(height);
  void* pixels =
      ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (pixels == MAP_FAILED) throw EVelloriaError("the PDF could not be drawn (out of memory)");
  TSurface surface(cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels),
                                                       kStandInFormat, width, height, stride));
  auto* mapping = new TMapping{pixels, size};
  if (cairo_surface_set_user_data(surface.get(), &mappingKey, mapping, [](void* m) {
        auto* t = static_cast<TMapping*>(m);
        ::munmap(t->at, t->size);
        delete t;
      }) != CAIRO_STATUS_SUCCESS) {
    ::munmap(pixels, size);
    delete mapping;
    throw CairoError(cairo_surface_status(surface.get()));
  }
  AttachMime(surface.get(), CAIRO_MIME_TYPE_JPEG, std::move(jpeg));
  if (!uniqueId.isEmpty()) AttachMime(surface.get(), CAIRO_MIME_TYPE_UNIQUE_ID, uniqueId.toUtf8());
  return surface;
}

// A surface holding picture's pixels as they are (stored without loss); opaque pictures
// get no alpha channel.
TSurface BitmapSurface(const TBitmap32& picture) {
  const int w = picture.Width(), h = picture.Height();
  bool opaque = true;
  for (int y = 0; y < h && opaque; ++y) {
    const TColor32* row = picture.ScanLine(y);
    for (int x = 0; x < w; ++x)
      if ((row[x] >> 24) != 0xFF) {
        opaque = false;
        break;
      }
  }
  TSurface surface(cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                              w, h));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw CairoError(cairo_surface_status(surface.get()));
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < h; ++y) {
    const TColor32* in = picture.ScanLine(y);
    auto* out = reinterpret_cast<uint32_t*>(data + size_t(stride) * size_t(y));
    for (int x = 0; x < w; ++x) {
      const TColor32 c = in[x];
      const uint32_t a = c >> 24;
      if (opaque || a == 0xFF) {
        out[x] = c | 0xFF000000u;
      } else {
        // cairo keeps premultiplied colour.
        const auto mul = [a](uint32_t v) { return (v * a + 127) / 255; };
        out[x] = a << 24 | mul(c >> 16 & 0xFF) << 16 | mul(c >> 8 & 0xFF) << 8 | mul(c & 0xFF);
      }
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

void SetColor(cairo_t* cr, TColor32 c) {
  cairo_set_source_rgb(cr, (c >> 16 & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}

// Paints surface (sw x sh pixels) over the rectangle (x, y, w, h) of the current space.
void PaintSurface(cairo_t* cr, cairo_surface_t* surface, int sw, int sh, double x, double y,
                  double w, double h, double alpha = 1.0) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, w / sw, h / sh);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  if (alpha >= 1.0)
    cairo_paint(cr);
  else
    cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

// The layer's own space (0..Width x 0..Height) on the page.
void ApplyLayerTransform(cairo_t* cr, TRotatedLayer& layer) {
  layer.UpdateTransformation();
  const auto& m = layer.Transformation().m;
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, m[0][0], m[1][0], m[0][1], m[1][1], m[0][2], m[1][2]);
  cairo_transform(cr, &matrix);
}

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// The picture reduced to exactly width x height (it is at least that large).
TBitmap32 Reduced(const TBitmap32& picture, int width, int height) {
  if (picture.Width() == width && picture.Height() == height) return picture;
  const QImage source(reinterpret_cast<const uchar*>(picture.Bits()), picture.Width(),
                      picture.Height(), qsizetype(picture.Width()) * 4, QImage::Format_ARGB32);
  const QImage scaled = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32);
  TBitmap32 out(scaled.width(), scaled.height());
  for (int y = 0; y < scaled.height(); ++y)
    std::memcpy(out.ScanLine(y), scaled.constScanLine(y), size_t(scaled.width()) * 4);
  return out;
}

// A page or cover background, made ready once and drawn on every page that has it.
class TBackgroundPainter {
 public:
  TBackgroundPainter(const TPrintBackground& b, int dpi, QStringList* warnings)
      : FAlign(b.Align), FColor(b.Color) {
    if (!b.File.isEmpty() && QFileInfo(b.File).isFile()) {
      QByteArray bytes = ReadBytes(b.File);
      const TJpegHeader header = ReadJpegHeader(bytes);
      if (header.Embeddable) {
        FWidth = header.Width;
        FHeight = header.Height;
        FSurface = JpegSurface(std::move(bytes), FWidth, FHeight,
                               QFileInfo(b.File).absoluteFilePath());
        return;
      }
    }
    // Any other picture is placed as the page places it, at the print resolution.
    const double scale = dpi / 96.0;
    const QSize size = PageSizeAt(scale);
    TBitmap32 picture;
    const bool stretched = b.Align == TPictureAlign::Stretch || b.Align == TPictureAlign::BestFit;
    if (!b.File.isEmpty() && QFileInfo(b.File).isFile()) {
      try {
        LoadPictureForPlacement(picture, b.File, b.Align, stretched ? size.width() : kPageWidth,
                                stretched ? size.height() : kPageHeight);
      } catch (const std::exception& e) {
        picture.SetSize(0, 0);
        if (warnings) *warnings << QString::fromUtf8(e.what());
      }
    }
    if (picture.Empty() && b.Picture) picture = *b.Picture;
    if (picture.Empty()) return;  // the colour alone
    TBitmap32 page(size.width(), size.height());
    PlacePictureAtScale(page, picture, b.Align, b.Color, double(size.width()) / kPageWidth);
    FWidth = page.Width();
    FHeight = page.Height();
    FSurface = BitmapSurface(page);
    FPlaced = true;
  }

  void Paint(cairo_t* cr) const {
    SetColor(cr, FColor);
    cairo_rectangle(cr, 0, 0, kPageWidth, kPageHeight);
    cairo_fill(cr);
    if (!FSurface) return;
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, kPageWidth, kPageHeight);
    cairo_clip(cr);
    const TRect page{0, 0, kPageWidth, kPageHeight};
    if (FPlaced || FAlign == TPictureAlign::Stretch) {
      PaintSurface(cr, FSurface.get(), FWidth, FHeight, 0, 0, kPageWidth, kPageHeight);
    } else if (FAlign == TPictureAlign::BestFit) {
      const TRect r = CenterRect(CoverRect(TRect{0, 0, FWidth, FHeight}, page), page);
      PaintSurface(cr, FSurface.get(), FWidth, FHeight, r.left, r.top, r.Width(), r.Height());
    } else if (FAlign == TPictureAlign::Center) {
      PaintSurface(cr, FSurface.get(), FWidth, FHeight, (kPageWidth - FWidth) / 2,
                   (kPageHeight - FHeight) / 2, FWidth, FHeight);
    } else {  // Tile: the picture repeated at its own size from the top-left corner
      cairo_set_source_surface(cr, FSurface.get(), 0, 0);
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
      cairo_paint(cr);
    }
    cairo_restore(cr);
  }

 private:
  TPictureAlign FAlign;
  TColor32 FColor;
  TSurface FSurface;
  int FWidth = 0, FHeight = 0;
  bool FPlaced = false;  // FSurface is the whole page, placed already
};

// The layers of one page, drawn bottom to top. What a page draws stays alive until the page
// is written (a surface let go while its page is still being recorded would be copied pixel
// by pixel first), so a picture drawn by many layers is made once, and all the page's
// pictures together stay within the decode budget: beyond it a picture is drawn from a copy
// at the size its layer shows it, or left out with a warning.
class TPagePainter {
 public:
  TPagePainter(cairo_t* cr, int maxDpi, QStringList* warnings)
      : FCr(cr), FMaxDpi(maxDpi), FWarnings(warnings) {}

  void PaintPicture(const TAlbumItem& item, TImageLayer& layer) {
    const int w = layer.Width(), h = layer.Height();
    if (w <= 0 || h <= 0 || layer.Opacity() == 0 || !item.HasPicture()) return;
    const TPicture* picture = PictureFor(item, layer);
    if (!picture) return;
    cairo_save(FCr);
    ApplyLayerTransform(FCr, layer);
    PaintSurface(FCr, picture->Surface.get(), picture->Width, picture->Height, 0, 0, w, h,
                 layer.Opacity() / 255.0);
    cairo_restore(FCr);
  }

  // The page is finished: its pictures are written and may go.
  void EndPage() {
    FPictures.clear();
    FHeld = 0;
    if (FLeftOut > 0 && FWarnings) {
      const QString what = FLeftOut == 1 ? FFirstLeftOut
                                         : QStringLiteral("%1 and %2 more").arg(FFirstLeftOut).arg(FLeftOut - 1);
      *FWarnings << QStringLiteral("Left out %1 on a page: drawing it would need more than the "
                                   "memory budget of %2 MB.")
                        .arg(what)
                        .arg(kDefaultDecodeBudget >> 20);
    }
    FLeftOut = 0;
  }

  void PaintText(TTextLayer& layer) {
    if (layer.Width() <= 0 || layer.Height() <= 0 || layer.Opacity() == 0) return;
    layer.RenderIfNeeded();  // lays out the lines
    const QFont font = MakeFont(layer.Font());
    const QRawFont raw = QRawFont::fromFont(font);
    const QStringList& lines = layer.Lines();
    const std::vector<TTextLayer::TLinePlace> places = layer.LinePlaces();
    bool shown = raw.isValid();
    for (const TTextLayer::TLinePlace& p : places) {
      if (!shown) break;
      if (p.Line < 0 || p.Line >= lines.size()) continue;
      for (const uint c : lines[p.Line].toUcs4())
        if (c > 0x20 && !raw.supportsCharacter(c)) shown = false;
    }
    cairo_save(FCr);
    ApplyLayerTransform(FCr, layer);
    const double alpha = layer.Opacity() / 255.0;
    if (!shown) {
      // What the font cannot show goes as the layer's own pixels.
      const TBitmap32& content = layer.Content();
      const int64_t bytes = int64_t(content.Width()) * content.Height() * 4;
      if (!content.Empty() && Reserve(bytes)) {
        TPicture pixels{BitmapSurface(content), content.Width(), content.Height()};
        PaintSurface(FCr, pixels.Surface.get(), pixels.Width, pixels.Height, 0, 0,
                     layer.Width(), layer.Height(), alpha);
        FPictures.emplace(QStringLiteral("text %1").arg(FPictures.size()), std::move(pixels));
      } else if (!content.Empty()) {
        LeftOut(QStringLiteral("a text"));
      }
      cairo_restore(FCr);
      return;
    }
    cairo_rectangle(FCr, 0, 0, layer.Width(), layer.Height());
    cairo_clip(FCr);
    if (alpha < 1.0) cairo_push_group(FCr);
    if (!layer.Transparent()) {
      SetColor(FCr, layer.BackColor());
      cairo_paint(FCr);
    }
    const QFontMetrics metrics(font);
    const QByteArray family = QFontInfo(font).family().toUtf8();
    cairo_select_font_face(FCr, family.constData(),
                           font.italic() ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           font.bold() ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(FCr, font.pixelSize());
    SetColor(FCr, layer.FontColor());
    for (const TTextLayer::TLinePlace& p : places) {
      if (p.Line < 0 || p.Line >= lines.size()) continue;
      const QString& line = lines[p.Line];
      const double baseline = p.Y + metrics.ascent();
      cairo_move_to(FCr, p.X, baseline);
      cairo_show_text(FCr, line.toUtf8().constData());
      const double width = metrics.horizontalAdvance(line);
      const double thick = std::max(1, metrics.lineWidth());
      if (font.underline()) {
        cairo_rectangle(FCr, p.X, baseline + metrics.underlinePos(), width, thick);
        cairo_fill(FCr);
      }
      if (font.strikeOut()) {
        cairo_rectangle(FCr, p.X, baseline - metrics.strikeOutPos(), width, thick);
        cairo_fill(FCr);
      }
    }
    if (alpha < 1.0) {
      cairo_pop_group_to_source(FCr);
      cairo_paint_with_alpha(FCr, alpha);
    }
    cairo_restore(FCr);
  }

 private:
  struct TPicture {
    TSurface Surface;
    int Width = 0, Height = 0;
  };

  void LeftOut(const QString& what) {
    if (FLeftOut++ == 0) FFirstLeftOut = what;
  }

  // Counts bytes against the page's budget; false when they do not fit.
  bool Reserve(int64_t bytes) {
    if (FHeld + bytes > kDefaultDecodeBudget) return false;
    FHeld += bytes;
    return true;
  }

  // The picture of item as layer draws it, made once a page for every layer that draws it
  // alike; null when it cannot be read or is left out.
  const TPicture* PictureFor(const TAlbumItem& item, const TImageLayer& layer) {
    const int w = layer.Width(), h = layer.Height();
    const int fullW = item.FullWidth(), fullH = item.FullHeight();
    if (fullW <= 0 || fullH <= 0) return nullptr;
    // Above the limit the picture is stored at the limit's resolution on the page.
    int pw = fullW, ph = fullH;
    if (FMaxDpi > 0) {
      const int capW = std::max(1, int(std::ceil(w * FMaxDpi / 96.0)));
      const int capH = std::max(1, int(std::ceil(h * FMaxDpi / 96.0)));
      if (fullW > capW || fullH > capH) {
        pw = std::min(fullW, capW);
        ph = std::min(fullH, capH);
      }
    }
    const bool jpegFile = !item.PictureFile.isEmpty() &&
                          item.PictureFormat.compare(QLatin1String("JPEG"), Qt::CaseInsensitive) == 0;
    const QString source = item.PictureFile.isEmpty()
                               ? QStringLiteral("item %1").arg(quintptr(&item))
                               : QFileInfo(item.PictureFile).absoluteFilePath();
    const QString key = QStringLiteral("%1|%2|%3x%4")
                            .arg(source)
                            .arg(layer.Transparent() ? qint64(layer.TransparentColor()) : -1)
                            .arg(pw)
                            .arg(ph);
    if (const auto it = FPictures.find(key); it != FPictures.end()) return &it->second;

    // The album's own JPEG bytes, placed unchanged.
    if (jpegFile && !layer.Transparent() && pw == fullW && ph == fullH) {
      QByteArray bytes = ReadBytes(item.PictureFile);
      const TJpegHeader header = ReadJpegHeader(bytes);
      if (header.Embeddable && header.Width == fullW && header.Height == fullH) {
        if (!Reserve(bytes.size())) {
          LeftOut(QStringLiteral("the picture \"%1\"").arg(item.FileName));
          return nullptr;
        }
        TSurface surface = JpegSurface(std::move(bytes), fullW, fullH, source);
        return &FPictures.emplace(key, TPicture{std::move(surface), fullW, fullH}).first->second;
      }
    }
    // Pixels: at the planned size when the page's budget holds them, else at the size the
    // layer shows them.
    const QString format = item.PictureFormat.isEmpty() ? QStringLiteral("BMP") : item.PictureFormat;
    const auto fits = [&](QSize size) {
      return DecodePeakBytes(format, QSize(fullW, fullH), size) <= kDefaultDecodeBudget &&
             FHeld + int64_t(size.width()) * size.height() * 4 <= kDefaultDecodeBudget;
    };
    QSize size(pw, ph);
    if (!fits(size)) {
      int cw = 0, ch = 0;
      TContentSize::ContentSizeFor(w, h, cw, ch);
      size = ScaledPictureSize(QSize(fullW, fullH), QSize(cw, ch)).boundedTo(size);
      if (!fits(size)) {
        LeftOut(QStringLiteral("the picture \"%1\"").arg(item.FileName));
        return nullptr;
      }
    }
    const bool reduced = size != QSize(fullW, fullH);
    TBitmap32 picture;
    try {
      if (!item.LoadPicture(picture, reduced ? size.width() : 0, reduced ? size.height() : 0))
        return nullptr;
    } catch (const std::exception& e) {
      if (FWarnings) *FWarnings << QString::fromUtf8(e.what());
      return nullptr;
    }
    if (reduced) picture = Reduced(picture, size.width(), size.height());
    const int sw = picture.Width(), sh = picture.Height();
    if (layer.Transparent()) {
      const TColor32 colorKey = layer.TransparentColor();
      for (int y = 0; y < sh; ++y) {
        TColor32* row = picture.ScanLine(y);
        for (int x = 0; x < sw; ++x)
          if (row[x] == colorKey) row[x] = 0;
      }
    }
    TSurface surface;
    if (reduced && jpegFile && !layer.Transparent()) {
      QByteArray jpeg = EncodePictureJpeg(picture, kCappedQuality);
      FHeld += jpeg.size();
      surface = JpegSurface(std::move(jpeg), sw, sh, QString());
    } else {
      FHeld += int64_t(sw) * sh * 4;
      surface = BitmapSurface(picture);
    }
    return &FPictures.emplace(key, TPicture{std::move(surface), sw, sh}).first->second;
  }

  // Gives access to the content size rule of the layers.
  class TContentSize : public TImageLayer {
   public:
    using TRotatedLayer::ContentSizeFor;
  };

  cairo_t* FCr;
  int FMaxDpi;
  QStringList* FWarnings;
  std::map<QString, TPicture> FPictures;  // what the page being drawn draws
  int64_t FHeld = 0;                      // their bytes
  int FLeftOut = 0;                       // layers of the page left out for the budget
  QString FFirstLeftOut;                  // the first of them
};

// Where cairo's PDF goes; remembers the first write that did not go through.
struct TStreamState {
  QIODevice* out = nullptr;
  bool failed = false;
};

cairo_status_t WriteToDevice(void* closure, const unsigned char* data, unsigned int length) {
  auto* s = static_cast<TStreamState*>(closure);
  if (s->failed) return CAIRO_STATUS_WRITE_ERROR;
  if (s->out->write(reinterpret_cast<const char*>(data), qint64(length)) != qint64(length)) {
    s->failed = true;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool WriteAlbumPdf(const TAlbumStream& album, const TPdfPages& pages, const TPrintOptions& options,
                   QIODevice& out, const TPrintProgress& progress, QStringList* warnings) {
  TStreamState stream{&out, false};
  TSurface surface(cairo_pdf_surface_create_for_stream(&WriteToDevice, &stream,
                                                       kPageWidth * kPointsPerPixel,
                                                       kPageHeight * kPointsPerPixel));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw CairoError(cairo_surface_status(surface.get()));
  if (!album.Title.isEmpty())
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE,
                                   album.Title.toUtf8().constData());
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Velloria");
  TContext cr(cairo_create(surface.get()));
  cairo_scale(cr.get(), kPointsPerPixel, kPointsPerPixel);

  const int total = pages.Last - pages.First + 1 + (pages.Covers ? 2 : 0);
  int done = 0;
  TPagePainter painter(cr.get(), options.MaxPictureDpi, warnings);
  const auto finishPage = [&] {
    cairo_show_page(cr.get());
    painter.EndPage();
    if (stream.failed) throw EVelloriaError("the file cannot be written");
    const cairo_status_t status = cairo_status(cr.get());
    if (status != CAIRO_STATUS_SUCCESS) throw CairoError(status);
    ++done;
    return !progress || progress(done, total);
  };
  if (progress && !progress(0, total)) return false;

  const int backgroundDpi =
      options.MaxPictureDpi > 0 ? std::min(options.MaxPictureDpi, kBackgroundDpi) : kBackgroundDpi;
  if (pages.Covers) {
    const TBackgroundPainter front({&album.FrontCoverPicture, album.FrontCoverFile,
                                    album.FrontCoverAlign, album.FrontCoverColor},
                                   backgroundDpi, warnings);
    front.Paint(cr.get());
    if (!finishPage()) return false;
  }

  TPrintBackground left = options.DefaultLeft, right = options.DefaultRight;
  if (album.IncludeCovers) {
    left = {&album.LeftPagePicture, album.LeftPageFile, album.LeftPageAlign, album.LeftPageColor};
    right = {&album.RightPagePicture, album.RightPageFile, album.RightPageAlign,
             album.RightPageColor};
  }
  const TBackgroundPainter leftPainter(left, backgroundDpi, warnings);
  const TBackgroundPainter rightPainter(right, backgroundDpi, warnings);
  for (int i = pages.First; i <= pages.Last; ++i) {
    // The first album page is a right-hand page.
    (i % 2 == 0 ? rightPainter : leftPainter).Paint(cr.get());
    try {
      // The first item of a page lies on top: drawn from the last, each layer made, drawn
      // and let go in turn.
      for (auto it = album.Items.rbegin(); it != album.Items.rend(); ++it) {
        const TAlbumItem& item = **it;
        if (item.Page != i + 1) continue;
        // An item that cannot be placed is left out and named, as the viewer does.
        if (const QString fault = PlacementFault(item.Placement, item.Kind); !fault.isEmpty()) {
          std::fprintf(stderr, "warning: Left out item %d (%s): %s.\n",
                       int(album.Items.rend() - it) - 1,
                       item.Kind == TItemKind::ikText
                           ? "a text"
                           : qPrintable(QStringLiteral("\"%1\"").arg(item.FileName)),
                       qPrintable(fault));
          continue;
        }
        TLayerCollection layers;
        if (item.Kind == TItemKind::ikText) {
          auto* layer = layers.Add<TTextLayer>();
          layer->LoadFromString(item.Placement);
          if (layer->Visible()) painter.PaintText(*layer);
        } else {
          auto* layer = layers.Add<TImageLayer>();
          layer->Picture() = TBitmap32();
          // The picture comes from the item; a file named by the placement is not read.
          QStringList fields = SplitPlacement(item.Placement);
          QString placement = item.Placement;
          if (fields.size() > 6 && !fields[6].isEmpty()) {
            fields[6].clear();
            placement = fields.join(QLatin1Char(',')) + QLatin1Char(',');
          }
          layer->LoadFromString(placement);
          if (layer->Visible()) painter.PaintPicture(item, *layer);
        }
      }
    } catch (const EVelloriaError& e) {
      throw EVelloriaError(
          QStringLiteral("Page %1: %2").arg(i + 1).arg(QString::fromUtf8(e.what())).toStdString());
    }
    if (!finishPage()) return false;
  }

  if (pages.Covers) {
    const TBackgroundPainter back({&album.BackCoverPicture, album.BackCoverFile,
                                   album.BackCoverAlign, album.BackCoverColor},
                                  backgroundDpi, warnings);
    back.Paint(cr.get());
    if (!finishPage()) return false;
  }
  cr.reset();
  cairo_surface_finish(surface.get());
  if (stream.failed) throw EVelloriaError("the file cannot be written");
  const cairo_status_t status = cairo_surface_status(surface.get());
  if (status != CAIRO_STATUS_SUCCESS) throw CairoError(status);
  return true;
}

}  // namespace vel
