/*
 * Keeps an undo/redo history of one page's layer changes, each entry holding a kind, a layer and
 * before/after values as text. Record appends entries, merging runs of some kinds, and Undo and
 * Redo hand a value to Apply, which sets it on the layer. Picture edits go through
 * RecordPictureEdit: SaveSnapshot runs twice, then Record, then KeepWithinLimit. Snapshots are
 * banded files of row-delta bytes with Huffman-only zlib, read back by LoadSnapshot. Every live
 * history sits in one registry and draws on one sequence counter, so the size limit of a shared
 * folder trims the oldest picture steps across all of them.
 */
#include "editor/undo_redo.h"

#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "gfx/parallel.h"

#include "album/work_folder.h"
#include "editor/page_editor.h"
#include "gfx/error.h"
#include "layers/image_layer.h"
#include "layers/text_layer.h"
#include "platform/app_data.h"
#include "platform/file_errors.h"

namespace vel {

namespace {

// Snapshot file: magic, width, height, bytes per pixel (3 when every pixel is opaque, else
// 4), band count; then per band its row count, compressed size and a zlib stream of its
// rows, each byte stored as the difference to the same channel of the pixel on its left
// (photos compress far better so). Bands are compressed on every core.
constexpr char kMagic[8] = {'V', 'E', 'L', 'S', 'N', 'A', 'P', '1'};

// A run of rows compressed or expanded on its own. Ok turns true only when CompressBand ends its
// stream or ExpandBand gets exactly the expected byte count.
struct TBand {
  int FirstRow = 0, Rows = 0;
  QByteArray Data;
  bool Ok = false;
};

// Little-endian: 0x01020304 appends the bytes 04 03 02 01, and Get32 rebuilds the value by walking
// those bytes from the last one.
void Put32(QByteArray& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}
uint32_t Get32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(p[i]);
  return v;
}

// One band per 64 rows, at least 1, at most twice the cores and never over 32; 1000 rows on 8
// cores give min(15, 16) = 15 bands. A reader takes the count stored in the file, so this need not
// match when loading.
int BandCount(int height) { return std::clamp(height / 64, 1, std::min(CoreCount() * 2, 32)); }

// Each call touches only its own TBand and its own rows, so the bands can run at once without
// locking.
template <class F>
void ForEachBand(std::vector<TBand>& bands, F&& f) {
  ParallelFor(int(bands.size()), [&](int i) { f(bands[size_t(i)]); });
}

// Each row is delta-coded from the pixel on its left and fed to deflate; with bpp 3 the top byte
// is left out. A failure at any step leaves band.Ok false, and SaveSnapshot then refuses to write
// the file.
void CompressBand(const TBitmap32& picture, int bpp, TBand& band) {
  const int w = picture.Width();
  const size_t rowBytes = size_t(w) * size_t(bpp);
  std::vector<uint8_t> row(rowBytes);
  // Zero-initialised, so zalloc, zfree and opaque are null and zlib uses its default allocators.
  z_stream z{};
  // Entropy coding alone: the differences of neighbours are small numbers, so this keeps
  // most of what full deflate would gain, several times faster.
  if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_HUFFMAN_ONLY) != Z_OK) return;
  QByteArray out;
  // The first buffer holds deflate's bound for the whole band, capped at 1 GiB so the int passed
  // to resize stays in range.
  out.resize(int(std::min<size_t>(deflateBound(&z, uLong(rowBytes * band.Rows)), 1u << 30)));
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  bool ok = true;
  for (int y = band.FirstRow; y < band.FirstRow + band.Rows && ok; ++y) {
    const TColor32* src = picture.ScanLine(y);
    // Reset for each row, so a row decodes without the one above; channel bytes 10, 12, 11 are
    // stored as 10, 2, 255 (mod 256).
    uint8_t prev[4] = {0, 0, 0, 0};
    uint8_t* d = row.data();
    for (int x = 0; x < w; ++x) {
      const TColor32 c = src[x];
      const uint8_t px[4] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
      for (int k = 0; k < bpp; ++k) {
        *d++ = uint8_t(px[k] - prev[k]);
        prev[k] = px[k];
      }
    }
    z.next_in = row.data();
    z.avail_in = uInt(rowBytes);
    while (z.avail_in > 0 && ok) {
      if (z.avail_out == 0) {
        const int used = out.size();
        // The output filled up: grow by a row plus 64 KiB and point next_out at the new buffer
        // again, since resize may have moved it.
        out.resize(used + int(rowBytes) + 65536);
        z.next_out = reinterpret_cast<Bytef*>(out.data()) + used;
        z.avail_out = uInt(out.size() - used);
      }
      ok = deflate(&z, Z_NO_FLUSH) == Z_OK;
    }
  }
  int r = Z_OK;
  // Z_FINISH returns Z_OK while output is still pending and Z_STREAM_END once the stream is done;
  // any other code ends the loop and leaves ok false.
  while (ok && r == Z_OK) {
    if (z.avail_out == 0) {
      const int used = out.size();
      out.resize(used + 65536);
      z.next_out = reinterpret_cast<Bytef*>(out.data()) + used;
      z.avail_out = uInt(out.size() - used);
    }
    r = deflate(&z, Z_FINISH);
  }
  ok = ok && r == Z_STREAM_END;
  // Trim the spare room so Data holds the stream exactly.
  out.resize(int(z.total_out));
  deflateEnd(&z);
  band.Data = std::move(out);
  band.Ok = ok;
}

// Decodes a band in place by running sums, so the stored 10, 2, 255 come back as 10, 12, 11. px[3]
// starts at 0xFF, so 3-byte pixels come back opaque. An error or any byte count other than Rows
// times the row size leaves Ok false, which LoadSnapshot reports as damage.
void ExpandBand(TBitmap32& picture, int bpp, TBand& band) {
  const int w = picture.Width();
  const size_t rowBytes = size_t(w) * size_t(bpp);
  std::vector<uint8_t> rows(rowBytes * size_t(band.Rows));
  uLongf size = uLongf(rows.size());
  if (uncompress(rows.data(), &size, reinterpret_cast<const Bytef*>(band.Data.constData()),
                 uLong(band.Data.size())) != Z_OK ||
      size != rows.size())
    return;
  const uint8_t* s = rows.data();
  for (int y = band.FirstRow; y < band.FirstRow + band.Rows; ++y) {
    TColor32* dst = picture.ScanLine(y);
    uint8_t px[4] = {0, 0, 0, 0xFF};
    uint8_t prev[4] = {0, 0, 0, 0};
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < bpp; ++k) {
        px[k] = uint8_t(prev[k] + *s++);
        prev[k] = px[k];
      }
      dst[x] = TColor32(px[0]) | TColor32(px[1]) << 8 | TColor32(px[2]) << 16 |
               TColor32(px[3]) << 24;
    }
  }
  band.Ok = true;
}

// A hash of the picture, only to spot an unchanged one, and whether every pixel is opaque:
// one pass over the pixels, its bands on every core.
uint64_t PictureHash(const TBitmap32& picture, bool& opaque) {
  const int w = picture.Width(), h = picture.Height();
  const int bands = h > 0 ? BandCount(h) : 0;
  std::vector<uint64_t> hashes(size_t(bands), 0);
  std::vector<char> opaqueBands(size_t(bands), 1);
  ParallelFor(bands, [&](int band) {
    // Band b covers rows h*b/bands up to h*(b+1)/bands; with 100 rows and 3 bands those are 0–33,
    // 33–66 and 66–100.
    const int first = int(int64_t(h) * band / bands), last = int(int64_t(h) * (band + 1) / bands);
    const TColor32* p = picture.ScanLine(first);
    const size_t n = size_t(w) * size_t(last - first);
    uint64_t hash = 1469598103934665603ull;
    uint64_t alpha = 0xFF000000FF000000ull;
    size_t i = 0;
    // Two pixels are read as one 64-bit word; the AND keeps both top bytes at 0xFF only while
    // every pixel seen has them so.
    for (; i + 1 < n; i += 2) {
      uint64_t v;
      std::memcpy(&v, p + i, 8);
      alpha &= v;
      hash = (hash ^ v) * 1099511628211ull;
      hash ^= hash >> 29;
    }
    if (i < n) {
      // An odd last pixel fills only the low word, so the high word's top byte is forced to 0xFF
      // and only this pixel's top byte can clear the mask.
      alpha &= uint64_t(p[i]) | 0xFF00000000000000ull;
      hash = (hash ^ p[i]) * 1099511628211ull;
    }
    hashes[size_t(band)] = hash;
    opaqueBands[size_t(band)] = alpha == 0xFF000000FF000000ull;
  });
  // The seed mixes in width and height, so the same pixels laid out as 2×3 and 3×2 hash
  // differently; the band count stays the same within a process, so equal pictures hash equal.
  uint64_t hash = 1469598103934665603ull ^ (uint64_t(w) << 32 | uint32_t(h));
  opaque = true;
  for (int b = 0; b < bands; ++b) {
    hash = (hash ^ hashes[size_t(b)]) * 1099511628211ull;
    opaque = opaque && opaqueBands[size_t(b)];
  }
  return hash;
}

// [[noreturn]] lets callers such as the bad lambda in LoadSnapshot go on without a return after
// calling it.
[[noreturn]] void SnapshotError(const QString& what, const QString& path, const QString& why) {
  throw EVelloriaError(QStringLiteral("Unable to %1 the undo snapshot \"%2\": %3")
                           .arg(what, path, why)
                           .toStdString());
}

// Decimal, else the fallback.
int DecimalOr(const QString& v, int fallback) {
  bool ok = false;
  // " 42 " gives 42; "4x" or an empty string gives the fallback.
  const int n = v.trimmed().toInt(&ok);
  return ok ? n : fallback;
}

// Unsigned decimal is tried first, then signed, and only the low 32 bits are kept: "-1" gives
// 0xFFFFFFFF and "4294967296" gives 0. Any other text gives the fallback.
TColor32 ColorOr(const QString& v, TColor32 fallback) {
  bool ok = false;
  const qulonglong u = v.trimmed().toULongLong(&ok);
  if (ok) return TColor32(u & 0xFFFFFFFFu);
  const qlonglong s = v.trimmed().toLongLong(&ok);
  return ok ? TColor32(uint64_t(s) & 0xFFFFFFFFu) : fallback;
}

// The name of this process's snapshot folder, fixed for its life.
const QString& OwnFolderName() {
  // Built on the first call, then the same for the whole process, so every history of this process
  // shares one folder name.
  static const QString name =
      QStringLiteral("%1-%2").arg(qint64(::getpid())).arg(NewTimeStamp());
  return name;
}

// Every live history, so that the limit applies to all of them together (window thread).
std::vector<TUndoRedo*>& LiveHistories() {
  // The constructor adds each history and the destructor removes it; the pointers are not owned.
  static std::vector<TUndoRedo*> histories;
  return histories;
}

// gSequence rises by one for each new entry in any history, never for a merge, and KeepWithinLimit
// picks the lowest value as the oldest. gLimitMB is 0 while the default applies.
uint64_t gSequence = 0;
qint64 gLimitMB = 0;

// Sums the files directly in folder, hidden ones included, but not subfolders; a missing folder
// gives 0.
qint64 FolderBytes(const QString& folder) {
  qint64 total = 0;
  for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
    total += f.size();
  return total;
}

}  // namespace

QString SnapshotFolderPath() {
  return AppDataSubfolder(QLatin1String(kSnapshotsSubfolder) + u'/' + OwnFolderName());
}

void SetSnapshotLimitMB(qint64 megabytes) {
  // A negative value becomes 0, the default. The upper bound of 2^40 MB keeps the shift by 20 in
  // SnapshotLimitBytes within qint64.
  gLimitMB = std::clamp<qint64>(megabytes, 0, qint64(1) << 40);
}

qint64 SnapshotLimitBytes(const QString& folder, qint64 used) {
  // The setting wins outright. Otherwise, with 10 GiB free and 1 GiB already used, the limit is
  // min(2 GiB, 11 GiB / 10) = 1.1 GiB; if statvfs fails it stays at 2 GiB.
  if (gLimitMB > 0) return gLimitMB << 20;
  qint64 limit = kDefaultSnapshotLimit;
  struct statvfs fs {};
  if (::statvfs(QFile::encodeName(folder).constData(), &fs) == 0)
    limit = std::min(limit, (qint64(fs.f_bavail) * qint64(fs.f_frsize) + used) / 10);
  return limit;
}

TUndoRedo::TUndoRedo() {
  // A folder that cannot be made is reported when a snapshot is first written.
  try {
    SnapshotFolder = SnapshotFolderPath();
  } catch (const EVelloriaError&) {
    // The fallback keeps the same layout and still ends in OwnFolderName, so processes stay apart
    // even under the temp folder.
    const QString data = AppDataFolder();
    SnapshotFolder = (data.isEmpty() ? QDir::tempPath() + QStringLiteral("/Velloria-Snapshots")
                                     : data + u'/' + QLatin1String(kSnapshotsSubfolder)) +
                     u'/' + OwnFolderName();
  }
  LiveHistories().push_back(this);
}

TUndoRedo::~TUndoRedo() {
  // Clear removes this history's files first; files that another history shares by name are
  // checked only against this history's entries.
  Clear();
  std::vector<TUndoRedo*>& live = LiveHistories();
  live.erase(std::find(live.begin(), live.end(), this));
  // The folder goes with the last snapshot in it (a folder that still holds any stays).
  QDir().rmdir(SnapshotFolder);
}

// Only picture entries count, since the values of the other kinds are plain text that could equal
// a file name by chance.
bool TUndoRedo::Referenced(const QString& name) const {
  for (const auto& e : Entries)
    if (e->HasFiles && (e->UndoValue == name || e->RedoValue == name)) return true;
  return false;
}

// An empty name is ignored. Forgetting lastName_ keeps SaveSnapshot from offering a removed file
// for reuse.
void TUndoRedo::RemoveSnapshot(const QString& name) {
  if (name.isEmpty()) return;
  const QString path = SnapshotFolder + QLatin1Char('/') + name;
  if (QFile::exists(path)) QFile::remove(path);
  if (name == lastName_) lastName_.clear();
}

// Called after item left Entries: a file that another entry still uses stays.
void TUndoRedo::DeleteFiles(const TUndoItem& item) {
  if (!item.HasFiles) return;
  for (const QString& name : {item.UndoValue, item.RedoValue})
    if (!Referenced(name)) RemoveSnapshot(name);
}

void TUndoRedo::DropOldest(size_t through) {
  // If the cut would pass Position, every entry goes, because the undone ones could no longer be
  // redone. With 5 entries, Position 2 and through 2, n = 3 > 2, so all 5 go and Position becomes
  // 0. With Position 4 and through 1, 2 go and Position becomes 2.
  size_t n = std::min(through + 1, Entries.size());
  if (size_t(std::max(Position, 0)) < n) n = Entries.size();
  std::vector<std::unique_ptr<TUndoItem>> dropped;
  dropped.reserve(n);
  for (size_t i = 0; i < n; ++i) dropped.push_back(std::move(Entries[i]));
  Entries.erase(Entries.begin(), Entries.begin() + std::ptrdiff_t(n));
  Position = std::max(0, Position - int(n));
  // Files are deleted only after the entries have left Entries, so Referenced sees just the ones
  // that stay.
  for (const auto& item : dropped) DeleteFiles(*item);
}

// Each round finds, among the histories sharing this folder, the first picture entry of each and
// picks the one with the lowest Sequence, drops through it, and measures again. Callbacks run once
// for each trimmed history, after the loop.
void TUndoRedo::KeepWithinLimit() {
  qint64 used = FolderBytes(SnapshotFolder);
  const qint64 limit = SnapshotLimitBytes(SnapshotFolder, used);
  std::vector<TUndoRedo*> trimmed;
  while (used > limit) {
    // The history holding the oldest picture step of all.
    TUndoRedo* oldest = nullptr;
    size_t through = 0;
    for (TUndoRedo* h : LiveHistories()) {
      if (h->SnapshotFolder != SnapshotFolder) continue;
      for (size_t i = 0; i < h->Entries.size(); ++i) {
        if (!h->Entries[i]->HasFiles) continue;
        // Entries are oldest first, so the break keeps only each history's first picture entry as
        // its candidate.
        if (!oldest || h->Entries[i]->Sequence < oldest->Entries[through]->Sequence) {
          oldest = h;
          through = i;
        }
        break;
      }
    }
    // No picture entry is left to drop, so stop rather than loop forever over files no entry
    // accounts for.
    if (!oldest) break;
    oldest->DropOldest(through);
    if (std::find(trimmed.begin(), trimmed.end(), oldest) == trimmed.end())
      trimmed.push_back(oldest);
    // Measured again, not subtracted, because a dropped entry's file may stay while another entry
    // still names it.
    used = FolderBytes(SnapshotFolder);
  }
  for (TUndoRedo* h : trimmed) {
    if (h->OnTrimmed) h->OnTrimmed(*h, limit);
    if (h->OnChange) h->OnChange(*h);
  }
}

void TUndoRedo::Record(const QString& caption, int kind, const QString& redoValue,
                       const QString& undoValue, TRotatedLayer* layer) {
  if (!Cleared) {
    // Undone entries, those at Position and after, are discarded with their files; after Clear the
    // list is already empty.
    while (int(Entries.size()) > Position) {
      std::unique_ptr<TUndoItem> dropped = std::move(Entries.back());
      Entries.pop_back();
      DeleteFiles(*dropped);
    }
  }
  static constexpr int kMerging[] = {hkAngle, hkOpacity, hkText, hkFontSize, hkAntialias,
                                     hkComment};
  const bool merging = std::find(std::begin(kMerging), std::end(kMerging), kind) !=
                       std::end(kMerging);
  // A merge keeps the first entry's undo value and only replaces its redo value: angle 10→20 then
  // 20→30 become one entry 10→30, undone in one step. Sequence, caption and Position stay as they
  // were.
  if (merging && !Entries.empty() && Entries.back()->Kind == kind &&
      Entries.back()->Layer == layer) {
    Entries.back()->RedoValue = redoValue;
    if (OnChange) OnChange(*this);
    return;
  }
  Cleared = false;
  auto item = std::make_unique<TUndoItem>();
  item->Sequence = ++gSequence;
  item->Caption = caption;
  item->Kind = kind;
  item->Layer = layer;
  item->UndoValue = undoValue;
  item->RedoValue = redoValue;
  // The prefixes tell Apply whether to hide or show the layer: undoing an insert hides it, redoing
  // it shows it again.
  if (kind == hkInsert) {
    item->UndoValue = QStringLiteral("HIDE,") + undoValue;
    item->RedoValue = QStringLiteral("SHOW,") + redoValue;
  } else if (kind == hkDelete) {
    item->UndoValue = QStringLiteral("SHOW,") + undoValue;
    item->RedoValue = QStringLiteral("HIDE,") + redoValue;
  } else if (kind == hkPicture) {
    // Marks the values as snapshot file names for DeleteFiles, Referenced and KeepWithinLimit.
    item->HasFiles = true;
  }
  Entries.push_back(std::move(item));
  Position = int(Entries.size());
  if (OnChange) OnChange(*this);
}

void TUndoRedo::Undo() {
  if (!CanUndo()) return;
  // The newest applied entry. If Apply skips a layer that is gone, Position still moves.
  const TUndoItem& item = *Entries[size_t(Position - 1)];
  // A snapshot that cannot be read ends the command with the step still to undo.
  Apply(item, item.UndoValue);
  --Position;
  if (OnChange) OnChange(*this);
}

void TUndoRedo::Redo() {
  if (!CanRedo()) return;
  // The first undone entry. Apply runs before ++Position, so a failing snapshot read leaves
  // Position where it was.
  const TUndoItem& item = *Entries[size_t(Position)];
  Apply(item, item.RedoValue);
  ++Position;
  if (OnChange) OnChange(*this);
}

// With their Layer null, those entries make Apply return early; a null argument is ignored.
void TUndoRedo::ForgetLayer(const TRotatedLayer* layer) {
  if (!layer) return;
  for (auto& e : Entries)
    if (e->Layer == layer) e->Layer = nullptr;
  if (LastLayer == layer) LastLayer = nullptr;
}

void TUndoRedo::Apply(const TUndoItem& item, const QString& v) {
  TRotatedLayer* L = item.Layer;
  // A layer that left the page (moved to another one, or freed) takes nothing.
  if (!L || (Collection && Collection->IndexOf(L) < 0)) {
    LastLayer = nullptr;
    return;
  }
  auto* text = dynamic_cast<TTextLayer*>(L);
  auto* image = dynamic_cast<TImageLayer*>(L);
  switch (item.Kind) {
    case hkInsert:
    case hkDelete:
      // A value with neither prefix changes nothing, yet still sets LastLayer below.
      if (v.left(5) == QLatin1String("HIDE,")) {
        L->Hide();
        if (OnLayerShown) OnLayerShown(*this, L, v.mid(5), false);
      } else if (v.left(5) == QLatin1String("SHOW,")) {
        L->Show();
        if (OnLayerShown) OnLayerShown(*this, L, v.mid(5), true);
      }
      break;
    // Text that is not a number keeps the layer's current value; "abc" leaves the index as it is.
    case hkStacking: L->SetIndex(DecimalOr(v, L->Index())); break;
    case hkMove: L->SetPosition(TextToPoint(v)); break;
    case hkSize: {
      const TPoint p = TextToIntPoint(v);
      L->SetWidth(p.x);
      L->SetHeight(p.y);
      break;
    }
    case hkLock: L->SetLockAnchor(TextToBool(v)); break;
    case hkAngle: L->SetAngle(DecimalOr(v, L->Angle())); break;
    case hkOpacity: L->SetOpacity(DecimalOr(v, L->Opacity())); break;
    case hkPicture:
      if (image) {
        TBitmap32 restored;
        // LoadSnapshot throws before AdoptPicture, so a failed read leaves the picture untouched;
        // a layer that is not an image ignores this kind.
        LoadSnapshot(v, restored);
        image->AdoptPicture(std::move(restored));
      }
      break;
    case hkProportional: L->SetProportional(TextToBool(v)); break;
    case hkPictureTransparent: L->SetTransparent(TextToBool(v)); break;
    case hkTransparentColor:
      if (image) image->SetTransparentColor(ColorOr(v, image->TransparentColor()));
      break;
    case hkComment:
      if (auto* ci = dynamic_cast<TCommentedImageLayer*>(L)) ci->Comment = DecodeLayerText(v);
      else if (auto* ct = dynamic_cast<TCommentedTextLayer*>(L)) ct->Comment = DecodeLayerText(v);
      break;
    default:
      // Text kinds apply only to text layers; any other layer keeps its state.
      if (!text) break;
      switch (item.Kind) {
        case hkText: text->SetText(DecodeLayerText(v)); break;
        case hkFontName: text->SetFontName(v); break;
        case hkFontSize: text->SetFontSize(DecimalOr(v, text->FontSize())); break;
        case hkFontBold:
        case hkFontItalic:
        case hkFontUnderline: {
          TFontStyles s = text->FontStyle();
          const bool on = TextToBool(v);
          if (item.Kind == hkFontBold) s.Bold = on;
          else if (item.Kind == hkFontItalic) s.Italic = on;
          else s.Underline = on;
          text->SetFontStyle(s);
          break;
        }
        case hkFontColor: text->SetFontColor(ColorOr(v, text->FontColor())); break;
        case hkBackColor: text->SetBackColor(ColorOr(v, text->BackColor())); break;
        case hkAntialias: text->SetAntialiasLevel(DecimalOr(v, text->AntialiasLevel())); break;
        // Unlike the cases above, unreadable alignment text falls back to 0, not to the current
        // value.
        case hkHorzAlign: text->SetHorzAlign(uint8_t(DecimalOr(v, 0))); break;
        case hkVertAlign: text->SetVertAlign(uint8_t(DecimalOr(v, 0))); break;
        case hkTextTransparent: text->SetTransparent(TextToBool(v)); break;
        case hkAutoSize: text->SetAutoSize(TextToBool(v)); break;
        default: break;
      }
  }
  LastLayer = L;
}

QString TUndoRedo::UndoCaption() const {
  // Names the entry that Undo would apply next, for example "Undo " followed by its caption;
  // without one, just "Undo".
  return CanUndo() ? QStringLiteral("Undo ") + Entries[size_t(Position - 1)]->Caption
                   : QStringLiteral("Undo");
}

QString TUndoRedo::RedoCaption() const {
  return CanRedo() ? QStringLiteral("Redo ") + Entries[size_t(Position)]->Caption
                   : QStringLiteral("Redo");
}

void TUndoRedo::Clear() {
  // Entries leave from the newest, so a file that an older entry shares survives until that entry
  // goes too.
  while (!Entries.empty()) {
    std::unique_ptr<TUndoItem> dropped = std::move(Entries.back());
    Entries.pop_back();
    DeleteFiles(*dropped);
  }
  Position = 0;
  // While Cleared is set, CanUndo and CanRedo are false; forgetting lastName_ makes the next
  // snapshot a new file.
  Cleared = true;
  lastName_.clear();
}

QString TUndoRedo::SaveSnapshot(const TBitmap32& picture) {
  bool opaque = true;
  const uint64_t hash = PictureHash(picture, opaque);
  if (!lastName_.isEmpty() && hash == lastHash_ &&
      QFile::exists(SnapshotFolder + QLatin1Char('/') + lastName_)) {
    // Not a file of undone entries only: the next recording would drop those with it.
    bool undoneOnly = false;
    // The reuse candidate is refused when only undone entries name it, since the next Record
    // deletes those and their files. A file no entry names yet is allowed; in RecordPictureEdit
    // that lets an unchanged after picture share the before picture's file.
    for (size_t i = size_t(std::max(Position, 0)); i < Entries.size(); ++i)
      if (Entries[i]->HasFiles &&
          (Entries[i]->UndoValue == lastName_ || Entries[i]->RedoValue == lastName_))
        undoneOnly = true;
    for (int i = 0; i < Position && undoneOnly; ++i)
      if (Entries[size_t(i)]->HasFiles && (Entries[size_t(i)]->UndoValue == lastName_ ||
                                           Entries[size_t(i)]->RedoValue == lastName_))
        undoneOnly = false;
    // An equal hash alone could be a collision, and undo would then restore another
    // picture: the file is reused only when its pixels are the same.
    if (!undoneOnly) {
      TBitmap32 last;
      // An unreadable file counts as no match, so a new file is written.
      try {
        LoadSnapshot(lastName_, last);
      } catch (const std::exception&) {
        last.SetSize(0, 0);
      }
      const size_t n = size_t(picture.Width()) * size_t(picture.Height());
      if (last.Width() == picture.Width() && last.Height() == picture.Height() &&
          (n == 0 || std::equal(picture.Bits(), picture.Bits() + n, last.Bits(),
                                [opaque](TColor32 a, TColor32 b) {
                                  // For an opaque picture the top byte is not compared, since a
                                  // 3-byte file does not store it and reads it back as 0xFF.
                                  return opaque ? ((a ^ b) & 0xFFFFFF) == 0 : a == b;
                                })))
        return lastName_;
    }
  }

  // Created only for the owner, then narrowed to owner read, write and search.
  if (!QDir().mkpath(SnapshotFolder))
    SnapshotError(QStringLiteral("create"), SnapshotFolder, QStringLiteral("the folder cannot be made"));
  QFile::setPermissions(SnapshotFolder,
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  const int w = picture.Width(), h = picture.Height();
  const int bpp = opaque ? 3 : 4;
  std::vector<TBand> bands(size_t(h > 0 ? BandCount(h) : 0));
  for (size_t i = 0, row = 0; i < bands.size(); ++i) {
    // Remainder rows go to the first bands: 1000 rows in 15 bands give 66 rows each plus one extra
    // for the first 10 (10×67 + 5×66 = 1000). A height of 0 gives no bands and a file of header
    // only.
    const int rows = h / int(bands.size()) + (int(i) < h % int(bands.size()) ? 1 : 0);
    bands[i].FirstRow = int(row);
    bands[i].Rows = rows;
    row += size_t(rows);
  }
  // All bands must compress before anything is written, so a failure leaves no file.
  ForEachBand(bands, [&](TBand& b) { CompressBand(picture, bpp, b); });

  // Named by the time and a random byte as before; creating the file exclusively makes
  // the name unique even for many snapshots within one second.
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
  QFile file;
  QString name;
  for (int attempt = 0;; ++attempt) {
    // The time stamp plus two upper-case hex digits plus ".u". After 64 tries "-<try>" is added.
    // NewOnly fails on an existing name, which retries; any other failure, or 10000 tries, throws.
    name = stamp + QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(255), 2, 16,
                                            QLatin1Char('0')).toUpper();
    if (attempt >= 64) name += QStringLiteral("-%1").arg(attempt);
    name += QStringLiteral(".u");
    file.setFileName(SnapshotFolder + QLatin1Char('/') + name);
    // Unbuffered: a write that fails tells the system's cause (a full disk says so).
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) break;
    if (file.exists() && attempt < 10000) continue;
    SnapshotError(QStringLiteral("write"), file.fileName(), file.errorString());
  }
  // A 24-byte header: 8 magic bytes, then width, height, bpp and band count as 32-bit
  // little-endian values. Each band then adds 8 bytes for its row count and data size.
  QByteArray head(kMagic, 8);
  Put32(head, uint32_t(w));
  Put32(head, uint32_t(h));
  Put32(head, uint32_t(bpp));
  Put32(head, uint32_t(bands.size()));
  errno = 0;  // a failed write leaves its cause here (Qt tells none for a short write)
  bool ok = file.write(head) == head.size();
  for (const TBand& b : bands) {
    if (!ok) break;
    // A band whose compression failed stops the write, and the file is removed below.
    if (!b.Ok) {
      ok = false;
      break;
    }
    QByteArray bh;
    Put32(bh, uint32_t(b.Rows));
    Put32(bh, uint32_t(b.Data.size()));
    ok = file.write(bh) == bh.size() && file.write(b.Data) == b.Data.size();
  }
  ok = ok && file.flush();
  // The cause is read from errno before close can change it.
  const QString why = WriteFailureText(file, errno);
  file.close();
  if (!ok) {
    // The partial file is deleted before throwing, so a failed save leaves nothing behind.
    file.remove();
    SnapshotError(QStringLiteral("write"), file.fileName(), why);
  }
  // Remembered so the next SaveSnapshot of the same pixels can return this name.
  lastName_ = name;
  lastHash_ = hash;
  return name;
}

void TUndoRedo::LoadSnapshot(const QString& name, TBitmap32& picture) const {
  const QString path = SnapshotFolder + QLatin1Char('/') + name;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    SnapshotError(QStringLiteral("read"), path, file.errorString());
  const QByteArray all = file.readAll();
  const auto bad = [&] { SnapshotError(QStringLiteral("read"), path, QStringLiteral("the file is damaged")); };
  // Under 24 bytes there is no full header to read.
  if (all.size() < 24 || std::memcmp(all.constData(), kMagic, 8) != 0) bad();
  const int w = int(Get32(all.constData() + 8)), h = int(Get32(all.constData() + 12));
  const int bpp = int(Get32(all.constData() + 16));
  const uint32_t count = Get32(all.constData() + 20);
  // Counts too large for int come out negative and are refused; the pixel cap is 2^31, and there
  // can be no more bands than rows (one when the height is 0).
  if (w < 0 || h < 0 || int64_t(w) * h > (int64_t(1) << 31) || (bpp != 3 && bpp != 4) ||
      count > uint32_t(std::max(h, 1)))
    bad();
  std::vector<TBand> bands(count);
  qsizetype at = 24;
  int row = 0;
  for (TBand& b : bands) {
    // Each band needs its 8-byte header inside the file.
    if (at + 8 > all.size()) bad();
    b.FirstRow = row;
    b.Rows = int(Get32(all.constData() + at));
    const qsizetype size = qsizetype(Get32(all.constData() + at + 4));
    at += 8;
    // The check stops a band from writing past the bitmap or reading past the file.
    if (b.Rows < 0 || row + b.Rows > h || at + size > all.size()) bad();
    b.Data = all.mid(at, size);
    at += size;
    row += b.Rows;
  }
  // Bands that cover fewer rows than the height are damage too.
  if (row != h) bad();
  TBitmap32 result;
  result.SetSize(w, h);
  // Expanded into a fresh bitmap, so picture changes only once every band has been read.
  ForEachBand(bands, [&](TBand& b) { ExpandBand(result, bpp, b); });
  for (const TBand& b : bands)
    if (!b.Ok) bad();
  // Pixels only: the picture keeps its own drawing properties.
  picture.SetSize(w, h);
  if (w > 0 && h > 0)
    std::memcpy(picture.Bits(), result.Bits(), size_t(w) * size_t(h) * sizeof(TColor32));
}

void TUndoRedo::RecordPictureEdit(const QString& caption, TRotatedLayer* layer,
                                  const TBitmap32& before, const TBitmap32& after) {
  // Tells whether oldName was just written or reused from the newest snapshot, so a failure
  // deletes only a file created here.
  const QString previousLast = lastName_;
  const QString oldName = SaveSnapshot(before);
  QString newName;
  try {
    newName = SaveSnapshot(after);
  } catch (...) {
    // Only a freshly written, unreferenced before file is removed; a reused one still serves the
    // entries that name it.
    if (oldName != previousLast && !Referenced(oldName)) RemoveSnapshot(oldName);
    throw;
  }
  Record(caption, hkPicture, newName, oldName, layer);
  // Trimmed after recording, so the new files count and older picture steps of any history leave
  // first.
  KeepWithinLimit();
}

}  // namespace vel
