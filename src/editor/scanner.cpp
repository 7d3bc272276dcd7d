/*
 * Scans pictures through SANE, whose library is opened at run time and kept in one cached table of
 * entry points. Each public call opens its own session (sane_init to sane_exit). ScanPicture also
 * opens the device, and the device's holder cancels and closes it before the session ends, even
 * when a failure throws. A scan reads each frame whole into memory, checks it against the picture
 * size limit while reading, and converts its 1-, 8- or 16-bit samples into 32-bit pixels; separate
 * red, green and blue frames are merged into one picture. Builds without SANE get stubs that
 * report no sources and throw on scanning.
 */
#include "editor/scanner.h"

#include <cstring>

#include <QByteArray>

#include "formats/picture_formats.h"
#include "formats/optional_library.h"
#include "gfx/error.h"

#ifdef VEL_HAVE_SANE
#include <sane/sane.h>
#endif

namespace vel {

#ifdef VEL_HAVE_SANE

namespace {

// SANE is loaded when it is first needed, not linked: the library and the scanner stack it
// brings are an optional extra of the system, and the editor runs without them.
struct TSaneApi {
  // Each pointer has the exact type of the SANE function it holds, so calls through it are
  // type-checked like direct calls; all start null and are set by LoadSaneApi.
  decltype(&::sane_init) init = nullptr;
  decltype(&::sane_exit) exit = nullptr;
  decltype(&::sane_get_devices) get_devices = nullptr;
  decltype(&::sane_open) open = nullptr;
  decltype(&::sane_close) close = nullptr;
  decltype(&::sane_start) start = nullptr;
  decltype(&::sane_get_parameters) get_parameters = nullptr;
  decltype(&::sane_read) read = nullptr;
  decltype(&::sane_cancel) cancel = nullptr;
  decltype(&::sane_strstatus) strstatus = nullptr;
  QString problem;  // empty when every entry point was found
};

// Fills every entry point from the named library in one call and puts the text LoadOptionalLibrary
// returns into problem; the callers here test problem, or its message, before using any pointer.
TSaneApi LoadSaneApi(const char* soname) {
  TSaneApi api;
  api.problem = LoadOptionalLibrary(soname, {
       {SymbolSlot(api.init), "sane_init"},
       {SymbolSlot(api.exit), "sane_exit"},
       {SymbolSlot(api.get_devices), "sane_get_devices"},
       {SymbolSlot(api.open), "sane_open"},
       {SymbolSlot(api.close), "sane_close"},
       {SymbolSlot(api.start), "sane_start"},
       {SymbolSlot(api.get_parameters), "sane_get_parameters"},
       {SymbolSlot(api.read), "sane_read"},
       {SymbolSlot(api.cancel), "sane_cancel"},
       {SymbolSlot(api.strstatus), "sane_strstatus"}});
  return api;
}

// A function-local static: the default library is loaded on the first call, and that result,
// success or failure, is reused for the rest of the process.
const TSaneApi& Sane() {
  static const TSaneApi api = LoadSaneApi(kSaneLibrary);
  return api;
}

// sane_init ... sane_exit for one piece of work.
class TSaneSession {
 public:
  // A session counts as open only when the library loaded and sane_init succeeded; the version it
  // reports is not used.
  TSaneSession() {
    SANE_Int version = 0;
    FOk = Sane().problem.isEmpty() && Sane().init(&version, nullptr) == SANE_STATUS_GOOD;
  }
  // sane_exit runs only for a session that started, so a failed init is never paired with an exit.
  ~TSaneSession() {
    if (FOk) Sane().exit();
  }
  bool Ok() const { return FOk; }

 private:
  bool FOk = false;
};

// Owns an open device handle. ScanPicture declares it after the session, so it is destroyed first:
// cancel and close reach SANE before sane_exit, including when Fail throws mid-scan.
class TSaneDevice {
 public:
  explicit TSaneDevice(SANE_Handle h) : FHandle(h) {}
  ~TSaneDevice() {
    Sane().cancel(FHandle);
    Sane().close(FHandle);
  }
  SANE_Handle Handle() const { return FHandle; }

 private:
  SANE_Handle FHandle;
};

// Never returns: the message is built from the source, the step that failed and SANE's own text
// for the status.
[[noreturn]] void Fail(const QString& source, const QString& what, SANE_Status status) {
  throw EVelloriaError(QStringLiteral("Unable to scan from \"%1\": %2 (%3).")
                           .arg(source, what, QString::fromUtf8(Sane().strstatus(status)))
                           .toStdString());
}

// One sample of a frame as 8 bits.
inline uint8_t Sample(const QByteArray& data, qsizetype lineStart, int index, int depth) {
  // lineStart is the byte offset of the row, and index counts samples, not bytes. With 1 bit,
  // samples pack eight to a byte from the high bit down, so index 10 reads byte 1 shifted right by
  // 5. With 16 bits only the high byte is kept, so 0x1234 gives 0x12.
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData()) + lineStart;
  switch (depth) {
    case 1: return (bytes[index / 8] >> (7 - index % 8)) & 1 ? 0 : 255;  // 1 is black
    case 16: {
      uint16_t v;
      std::memcpy(&v, bytes + 2 * index, 2);  // host byte order
      return uint8_t(v >> 8);
    }
    default: return bytes[index];
  }
}

}  // namespace

QList<TScannerSource> ScannerSources() {
  QList<TScannerSource> sources;
  // The session spans the whole loop because the device records belong to SANE until sane_exit;
  // their strings are copied into QStrings before it ends.
  TSaneSession session;
  if (!session.Ok()) return sources;
  const SANE_Device** devices = nullptr;
  // The second argument asks SANE for local devices only; the list it returns ends with a null
  // entry.
  if (Sane().get_devices(&devices, SANE_TRUE) != SANE_STATUS_GOOD || !devices) return sources;
  for (int i = 0; devices[i]; ++i) {
    const SANE_Device* d = devices[i];
    TScannerSource s;
    s.Name = QString::fromUtf8(d->name);
    // simplified() collapses the spaces left over when the vendor, model or type is empty.
    s.Label = QStringLiteral("%1 %2 (%3)")
                  .arg(QString::fromUtf8(d->vendor), QString::fromUtf8(d->model),
                       QString::fromUtf8(d->type))
                  .simplified();
    sources << s;
  }
  return sources;
}

QString ScannerLibraryProblem(const char* soname) {
  // The default library reuses the cached table; any other name is loaded afresh on each call.
  const TSaneApi api = std::strcmp(soname, kSaneLibrary) == 0 ? Sane() : LoadSaneApi(soname);
  if (api.problem.isEmpty()) return QString();
  return QStringLiteral("Scanning needs SANE, the scanner library, which is not installed "
                        "(%1). Install the package libsane1 (for example with \"sudo apt "
                        "install libsane1\") and start the editor again.")
      .arg(api.problem);
}

TBitmap32 ScanPicture(const QString& source) {
  if (const QString problem = ScannerLibraryProblem(); !problem.isEmpty())
    throw EVelloriaError(problem.toStdString());
  TSaneSession session;
  if (!session.Ok())
    throw EVelloriaError(QStringLiteral("Unable to scan: the scanner library cannot start.")
                             .toStdString());
  SANE_Handle handle = nullptr;
  const QByteArray name = source.toUtf8();
  if (SANE_Status st = Sane().open(name.constData(), &handle); st != SANE_STATUS_GOOD)
    Fail(source, QStringLiteral("the source cannot be opened"), st);
  TSaneDevice device(handle);

  // The limit bounds the reported width here and, while reading, the height.
  const TPictureLimit limit = PictureLimit();
  TBitmap32 picture;
  // One pass per frame: a colour scan comes either as one RGB frame or as separate red, green and
  // blue frames, each started anew, until SANE marks the last frame.
  for (;;) {
    if (SANE_Status st = Sane().start(handle); st != SANE_STATUS_GOOD)
      Fail(source, QStringLiteral("the scan cannot start"), st);
    SANE_Parameters p;
    if (SANE_Status st = Sane().get_parameters(handle, &p); st != SANE_STATUS_GOOD)
      Fail(source, QStringLiteral("the scan has no picture format"), st);
    if (p.depth != 1 && p.depth != 8 && p.depth != 16)
      throw EVelloriaError(QStringLiteral("Unable to scan from \"%1\": %2-bit samples are not "
                                          "supported.").arg(source).arg(p.depth).toStdString());
    // A height of -1 passes this check and is bounded during the read instead.
    if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0 || p.pixels_per_line > limit.MaxWidth ||
        (p.lines > limit.MaxHeight))
      throw EVelloriaError(QStringLiteral("Unable to scan from \"%1\": the picture is larger than "
                                          "%2 x %3 pixels.")
                               .arg(source).arg(limit.MaxWidth).arg(limit.MaxHeight).toStdString());
    // Lines may be unknown (-1) until the scan ends: the frame is read whole first.
    QByteArray data;
    if (p.lines > 0) data.reserve(qsizetype(p.lines) * p.bytes_per_line);
    // Data is read in 64 KiB chunks and appended; got may be smaller than the chunk.
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (;;) {
      SANE_Int got = 0;
      const SANE_Status st = Sane().read(handle, reinterpret_cast<SANE_Byte*>(chunk.data()),
                                       SANE_Int(chunk.size()), &got);
      if (st == SANE_STATUS_EOF) break;
      if (st != SANE_STATUS_GOOD) Fail(source, QStringLiteral("reading the scan failed"), st);
      data.append(chunk.constData(), got);
      // Checked on every chunk so that a device that keeps sending cannot grow data without bound:
      // at 100 bytes a line and a limit of 4000, reading stops once data reaches 400,100 bytes.
      if (data.size() / p.bytes_per_line > limit.MaxHeight)
        throw EVelloriaError(QStringLiteral("Unable to scan from \"%1\": the picture is larger "
                                            "than %2 x %3 pixels.")
                                 .arg(source).arg(limit.MaxWidth).arg(limit.MaxHeight)
                                 .toStdString());
    }
    const int w = p.pixels_per_line;
    // Only whole lines count: a trailing partial line is dropped, so 250 bytes at 100 a line give
    // 2 rows.
    const int h = int(data.size() / p.bytes_per_line);
    // Fail receives SANE_STATUS_EOF so the message carries SANE's text for end of data.
    if (h == 0) Fail(source, QStringLiteral("the scan is empty"), SANE_STATUS_EOF);
    // The first frame sets the size and the picture is cleared, because the red, green and blue
    // cases below merge into the existing pixel rather than overwrite it.
    if (picture.Empty()) {
      picture.SetSize(w, h);
      picture.Clear(0);
    }
    // A later frame of another size is clipped to the first frame's size.
    const int rows = std::min(h, picture.Height());
    const int cols = std::min(w, picture.Width());
    for (int y = 0; y < rows; ++y) {
      TColor32* row = picture.ScanLine(y);
      const qsizetype start = qsizetype(y) * p.bytes_per_line;
      for (int x = 0; x < cols; ++x) {
        TColor32& px = row[x];
        switch (p.format) {
          case SANE_FRAME_GRAY: {
            const uint8_t g = Sample(data, start, x, p.depth);
            // Pixels hold red in bits 16–23, green in 8–15 and blue in 0–7; a grey sample is
            // copied into all three.
            px = (TColor32(g) << 16) | (TColor32(g) << 8) | g;
            break;
          }
          case SANE_FRAME_RGB:
            px = (TColor32(Sample(data, start, 3 * x, p.depth)) << 16) |
                 (TColor32(Sample(data, start, 3 * x + 1, p.depth)) << 8) |
                 Sample(data, start, 3 * x + 2, p.depth);
            break;
          case SANE_FRAME_RED:
            // A separate-channel frame masks in only its own byte, so the three frames together
            // build each pixel; each mask also clears the top byte.
            px = (px & 0x0000FFFF) | (TColor32(Sample(data, start, x, p.depth)) << 16);
            break;
          case SANE_FRAME_GREEN:
            px = (px & 0x00FF00FF) | (TColor32(Sample(data, start, x, p.depth)) << 8);
            break;
          case SANE_FRAME_BLUE:
            px = (px & 0x00FFFF00) | Sample(data, start, x, p.depth);
            break;
        }
      }
    }
    if (p.last_frame) break;
  }
  return picture;
}

#else

// Builds without SANE: there are no sources, the library check returns a fixed message, and every
// scan throws.
QList<TScannerSource> ScannerSources() { return {}; }

QString ScannerLibraryProblem(const char*) {
  return QStringLiteral("This build of the editor has no scanner support.");
}

TBitmap32 ScanPicture(const QString& source) {
  throw EVelloriaError(QStringLiteral("Unable to scan from \"%1\": this build has no scanner "
                                      "support.").arg(source).toStdString());
}

#endif

}  // namespace vel
