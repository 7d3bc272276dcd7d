/*
 * Writes an album as a static web site: the covers and page sides, every album page drawn by the
 * renderer as JPEG at 1x and 2x with a PNG overlay where needed, the photos for the photo view,
 * and one JSON description that the page scripts read. ExportWebAlbum builds all of it in a hidden
 * temporary folder beside the target and moves it into place only at the end, so a failure or a
 * cancel before the move leaves the target as it was. TSiteWriter is the one path by which files
 * reach that folder. Without a password it writes plain files under their paths; with one it seals
 * each file under an id into data/<id>.js. Pages go through in windows bounded by a memory budget:
 * pictures are decoded in parallel, pages drawn on this thread, then encoded in parallel and
 * written in order.
 */
#include "web/web_export.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <map>
#include <set>
#include <memory>

#include "album/placement.h"
#include "album/self_running.h"
#include "formats/jpeg_writer.h"
#include "formats/picture_formats.h"
#include "formats/picture_transforms.h"
#include "gfx/error.h"
#include "gfx/parallel.h"
#include "layers/layer_collection.h"
#include "layers/page_renderer.h"
#include "layers/text_layer.h"
#include "web/web_cipher.h"
#include "web/web_page_plan.h"

// Q_INIT_RESOURCE has to be used outside any namespace, so it sits in a file-scope wrapper. It
// registers the web_page resources that Resource reads.
static void InitWebResources() { Q_INIT_RESOURCE(web_page); }

namespace vel {

namespace {

// Error messages are std::string, built from the local 8-bit encoding.
std::string Str(const QString& s) { return s.toLocal8Bit().toStdString(); }

// Page pictures are drawn at twice the page size; the 1x picture is that one shrunk.
constexpr int kScale = 2;
// JPEG quality of page pictures. Photos and the background encoded from memory use
// kPictureQuality.
constexpr int kPageQuality = 80;
constexpr int kPictureQuality = 90;

QString CssColor(TColor32 c) {
  // Keeps only the low 24 bits, so alpha is dropped: 0xFF7F7F7F gives "#7f7f7f".
  return QStringLiteral("#%1").arg(c & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
}

// One cover, page or background: the picture (as held, or read again for the larger page),
// its placement and colour.
struct TTriple {
  TBitmap32 Picture;
  // Empty when Picture came from memory or when reading gave no pixels. A non-empty File is the
  // only case in which a side can be kept as its own JPEG.
  QString File;  // the file Picture was read from
  TPictureAlign Align = TPictureAlign::Stretch;
  TColor32 Color = clWhite32;
};

// Reads file for a w x h target; a missing or unreadable file gives an empty picture (a
// plain colour), as the viewer shows it, with a warning for an unreadable one.
void ReadTriplePicture(TTriple& t, const QString& file, int w, int h, QStringList& warnings) {
  // Cleared first, so an early return leaves an empty picture with no File.
  t.Picture.SetSize(0, 0);
  t.File.clear();
  if (file.isEmpty() || !QFileInfo(file).isFile()) return;
  try {
    LoadPictureForPlacement(t.Picture, file, t.Align, w, h);
    // File is set only when the load gave pixels.
    if (!t.Picture.Empty()) t.File = file;
  } catch (const std::exception& e) {
    t.Picture.SetSize(0, 0);
    warnings << QString::fromUtf8(e.what());
  }
}

// Returns empty both for a file that cannot be opened and for an empty file; callers treat both as
// unreadable.
QByteArray ReadWhole(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// The site being written: plain files, or sealed ones loaded by <script> when encrypted.
class TSiteWriter {
 public:
  // An empty password means plain output, and iterations is ignored. Otherwise the count is raised
  // to at least kWebKeyIterations, so 1000 becomes 600000. The data folder is made here because
  // every sealed file goes into it.
  TSiteWriter(const QString& root, const QString& password, int iterations) : root_(root) {
    if (!password.isEmpty()) {
      salt_ = TWebCipher::NewSalt();
      iterations_ = std::max(iterations, kWebKeyIterations);
      cipher_ = std::make_unique<TWebCipher>(password, salt_, iterations_);
      MakeFolder(QStringLiteral("data"));
    }
  }

  bool Encrypted() const { return cipher_ != nullptr; }
  QByteArray Salt() const { return salt_; }
  int Iterations() const { return iterations_; }

  // mkpath creates every missing level and succeeds when the folder already exists.
  void MakeFolder(const QString& rel) {
    if (!QDir(root_).mkpath(rel))
      throw EVelloriaError("Unable to create the folder " + Str(QDir(root_).filePath(rel)));
  }

  // Checks the open, a complete write and the flush, and then the close as well, since close can
  // fail while writing out what is left. written_ grows only after all of these succeed.
  void WritePlain(const QString& rel, const QByteArray& bytes) {
    const QString path = QDir(root_).filePath(rel);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() ||
        !f.flush()) {
      const QString why = f.errorString();
      f.close();
      throw EVelloriaError("Unable to write " + Str(path) + ": " + Str(why));
    }
    f.close();
    if (f.error() != QFileDevice::NoError)
      throw EVelloriaError("Unable to write " + Str(path) + ": " + Str(f.errorString()));
    written_ += bytes.size();
  }

  // Copies the file from into the site as rel, by the kernel where it can.
  void CopyPlain(const QString& from, const QString& rel) {
    const QString path = QDir(root_).filePath(rel);
    QFile in(from), out(path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
      throw EVelloriaError("Unable to read " + Str(from) + ": " + Str(in.errorString()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
      throw EVelloriaError("Unable to write " + Str(path) + ": " + Str(out.errorString()));
    // The size is read once. A source that shrinks during the copy makes copy_file_range return 0
    // before the end, which throws below.
    const qint64 size = in.size();
    qint64 done = 0;
    while (done < size) {
      // Null offsets use and advance both files' positions. The call may copy fewer bytes than
      // asked, so the loop repeats until size is reached.
      const ssize_t n = ::copy_file_range(in.handle(), nullptr, out.handle(), nullptr,
                                          size_t(size - done), 0);
      if (n > 0) {
        done += n;
        continue;
      }
      const int why = errno;
      // A fallback is allowed only before the first byte is copied. These errors mean the kernel
      // cannot copy between the two files, for example across file systems. The output is still
      // empty at that point and is rewritten whole.
      if (n < 0 && done == 0 &&
          (why == EXDEV || why == ENOSYS || why == EINVAL || why == EOPNOTSUPP)) {
        out.close();
        WritePlain(rel, ReadWhole(from));  // no copy by the kernel between these two
        return;
      }
      // A return of 0 before size is reached means the source ended early.
      if (n == 0) throw EVelloriaError("Unable to read " + Str(from) + ": it ended early");
      throw EVelloriaError("Unable to write " + Str(path) + ": " + std::strerror(why));
    }
    out.close();
    if (out.error() != QFileDevice::NoError)
      throw EVelloriaError("Unable to write " + Str(path) + ": " + Str(out.errorString()));
    written_ += size;
  }

  // Puts the file from as Put puts bytes.
  QString PutFile(const QString& id, const QString& plainRel, const QString& from) {
    // Sealing needs the whole file in memory. An empty or unreadable file throws here, where the
    // plain path would copy it.
    if (cipher_) {
      const QByteArray bytes = ReadWhole(from);
      if (bytes.isEmpty()) throw EVelloriaError("Unable to read " + Str(from));
      return Put(id, plainRel, bytes);
    }
    CopyPlain(from, plainRel);
    return plainRel;
  }

  // Writes an album file and returns how the page refers to it: the relative path of a
  // plain file, or the id of a sealed one (data/<id>.js).
  QString Put(const QString& id, const QString& plainRel, const QByteArray& bytes) {
    if (!cipher_) {
      WritePlain(plainRel, bytes);
      return plainRel;
    }
    // The id is the additional data, so a sealed file loaded under another id fails to open.
    const QByteArray sealed = cipher_->Seal(bytes, id.toUtf8());
    // Base64 has no quotes or backslashes, so it can sit inside the script's string literal
    // without escaping. The id goes in raw; every id built in this file is plain letters, digits
    // and '@'-free suffixes.
    QByteArray script = "Velloria.chunk(\"" + id.toUtf8() + "\",\"";
    script += sealed.toBase64();
    script += "\");\n";
    WritePlain(QStringLiteral("data/") + id + QStringLiteral(".js"), script);
    return id;
  }

  qint64 Written() const { return written_; }

 private:
  QString root_;
  QByteArray salt_;
  int iterations_ = 0;
  std::unique_ptr<TWebCipher> cipher_;
  qint64 written_ = 0;
};

// Reads a page file from the ":/web/" resources; an empty resource counts as missing and throws.
QByteArray Resource(const QString& name) {
  const QByteArray bytes = ReadWhole(QStringLiteral(":/web/") + name);
  if (bytes.isEmpty()) throw EVelloriaError("The web album page " + Str(name) + " is missing");
  return bytes;
}

// A photo as the browser gets it: JPEG, PNG and GIF files as they are, anything else (and
// pictures held in memory) as a new JPEG of the full picture.
struct TPhoto {
  // When File is set the photo is copied unchanged and Bytes stays empty; otherwise Bytes holds a
  // new JPEG.
  QString File;  // a file kept as it is, or
  QByteArray Bytes;
  QString Ext;
  QString Type;
};

// Returns false for missing items, items without a picture, and failures. Only a thrown failure
// adds a warning; a load that returns false or no pixels adds none.
bool ReadPhoto(const TAlbumItem& item, TPhoto& photo, QStringList& warnings) {
  if (item.Missing || !item.HasPicture()) return false;
  static const QHash<QString, QPair<QString, QString>> kKept{
      {QStringLiteral("JPEG"), {QStringLiteral("jpg"), QStringLiteral("image/jpeg")}},
      {QStringLiteral("PNG"), {QStringLiteral("png"), QStringLiteral("image/png")}},
      {QStringLiteral("GIF"), {QStringLiteral("gif"), QStringLiteral("image/gif")}}};
  try {
    // The format name is compared in upper case, so "jpeg" is kept as well. Only items with a file
    // path are kept as is; a picture held only in memory is encoded again.
    if (!item.PictureFile.isEmpty() && kKept.contains(item.PictureFormat.toUpper())) {
      QFile file(item.PictureFile);
      // A zero-size file throws, so it is reported as unreadable instead of being written as an
      // empty photo.
      if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        throw EVelloriaError("Unable to read " + Str(item.PictureFile));
      photo.File = item.PictureFile;
      const auto& kind = kKept[item.PictureFormat.toUpper()];
      photo.Ext = kind.first;
      photo.Type = kind.second;
      return true;
    }
    TBitmap32 full;
    if (!item.LoadPicture(full, 0, 0) || full.Empty()) return false;
    photo.Bytes = EncodePictureJpeg(full, kPictureQuality);
    photo.Ext = QStringLiteral("jpg");
    photo.Type = QStringLiteral("image/jpeg");
    return true;
  } catch (const std::exception& e) {
    warnings << QString::fromUtf8(e.what());
    return false;
  }
}

// A picture with straight alpha as a PNG file; empty when it cannot be encoded.
QByteArray EncodePng(const TBitmap32& picture) {
  // Empty bytes on failure let the caller tell a failed encoding apart from a drawn overlay.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.ToQImageShared().save(&buffer, "PNG")) bytes.clear();
  return bytes;
}

// Moves the finished site from temp into target.
void MoveIntoPlace(QTemporaryDir& temp, const QString& target) {
  // An empty target folder is removed first, so the temporary folder can take its path with a
  // single rename.
  const QString from = temp.path();
  QDir dir(target);
  if (dir.exists() && dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
    QDir().rmdir(target);
  // The temporary folder is a sibling of the target, so this rename stays in one parent.
  // Auto-removal is turned off, or the destructor would delete the site just moved.
  if (!QFileInfo::exists(target)) {
    if (!QDir().rename(from, target))
      throw EVelloriaError("Unable to move the web album into " + Str(target));
    temp.setAutoRemove(false);
    return;
  }
  // Written into a folder that holds other files (--force): ours replace theirs by name.
  const QStringList entries =
      QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  // Entries are moved one at a time. An entry of the target with the same name is removed first,
  // and other entries of the target stay. The emptied temporary folder is removed by its
  // destructor.
  for (const QString& name : entries) {
    const QString dest = dir.filePath(name);
    const QFileInfo info(dest);
    // exists() is false for a dangling symlink, hence the separate isSymLink check. A symlink is
    // removed itself, never the folder it points to.
    if (info.exists() || info.isSymLink()) {
      const bool removed = info.isDir() && !info.isSymLink() ? QDir(dest).removeRecursively()
                                                             : QFile::remove(dest);
      if (!removed) throw EVelloriaError("Unable to replace " + Str(dest));
    }
    if (!QDir().rename(QDir(from).filePath(name), dest))
      throw EVelloriaError("Unable to move " + Str(name) + " into " + Str(target));
  }
}

}  // namespace

QByteArray ScriptSafeJson(const QByteArray& json) {
  QByteArray out;
  out.reserve(json.size() + 16);
  for (qsizetype i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Skips the two continuation bytes already replaced.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Item pages are 1-based and pageIndex is 0-based, so pageIndex 0 collects items on Page 1. Text
// items give their lines joined by spaces; other items give their comments. Each part goes on its
// own line.
QString PageAltText(const TAlbumStream& album, int pageIndex) {
  QStringList parts;
  for (const auto& item : album.Items) {
    if (item->Page != pageIndex + 1) continue;
    if (item->Kind == TItemKind::ikText) {
      try {
        // The text is read by loading the placement into a throwaway text layer.
        TLayerCollection layers;
        auto* layer = layers.Add<TTextLayer>();
        layer->LoadFromString(item->Placement);
        const QString text = layer->Lines().join(QLatin1Char(' ')).simplified();
        if (!text.isEmpty()) parts << text;
      } catch (const std::exception&) {
        // A text that cannot be read is not on the page either.
      }
    } else if (!item->Comment.trimmed().isEmpty()) {
      parts << item->Comment.simplified();
    }
  }
  return parts.join(QLatin1Char('\n'));
}

// A missing target passes. A path that is a file always throws, and a folder with any entry throws
// unless force is set; hidden and system entries count.
void CheckWebTarget(const QString& target, bool force) {
  const QFileInfo info(target);
  if (info.exists() && !info.isDir())
    throw EVelloriaError("Unable to write the web album to " + Str(target) + ": it is a file");
  if (info.isDir() && !force &&
      !QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
    throw EVelloriaError("Unable to write the web album to " + Str(target) +
                         ": the folder is not empty");
}

bool ExportWebAlbum(const TAlbumStream& album, const QString& targetIn,
                    const TWebExportOptions& options, const TWebProgress& progress,
                    QStringList* warningsOut) {
  InitWebResources();
  // Made absolute so that the parent folder and the temporary name are right for a relative
  // target.
  const QString target = QFileInfo(targetIn).absoluteFilePath();
  CheckWebTarget(target, options.Force);
  QStringList warnings;
  const QString parent = QFileInfo(target).absolutePath();
  if (!QFileInfo(parent).isDir())
    throw EVelloriaError("Unable to write the web album to " + Str(target) + ": the folder " +
                         Str(parent) + " does not exist");
  // A hidden sibling of the target in the same parent, for example /x/.album.part-XXXXXX for
  // /x/album, where Qt fills in the Xs. Being in the same parent lets MoveIntoPlace rename instead
  // of copying.
  QTemporaryDir temp(parent + QStringLiteral("/.") + QFileInfo(target).fileName() +
                     QStringLiteral(".part-XXXXXX"));
  if (!temp.isValid())
    throw EVelloriaError("Unable to write the web album to " + Str(target) + ": " +
                         Str(temp.errorString()));
  // Readable by a web server; the temporary folder starts private.
  QFile::setPermissions(temp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                         QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                         QFileDevice::ExeOther);
  TSiteWriter site(temp.path(), options.Password, options.Iterations);
  // A plain site keeps pictures in pages and photos; an encrypted one puts every file in data.
  if (!site.Encrypted()) {
    site.MakeFolder(QStringLiteral("pages"));
    site.MakeFolder(QStringLiteral("photos"));
  }

  const int albumPages = std::max(0, album.PageCount);
  int photoCount = 0;
  for (const auto& item : album.Items)
    if (item->Kind == TItemKind::ikImage) ++photoCount;
  // One unit per album page, one per photo item, one for covers and background, and one for the
  // final move. Photos step only on their first write from the records, so done can stay below
  // total - 1 until the explicit report after the scripts are written.
  const int total = albumPages + photoCount + 2;
  int done = 0;
  // std::min keeps the report at or below total. A false return from progress means stop.
  const auto step = [&]() {
    ++done;
    return !progress || progress(std::min(done, total), total);
  };
  // Each cancel returns false; the temporary folder's destructor then removes what was written.
  if (progress && !progress(0, total)) return false;

  // Covers and page backgrounds: the album's own, else the programs' default pictures.
  const QSize big(kPageWidth * kScale, kPageHeight * kScale);
  TTriple front, back, left, right, background;
  // An own picture file is read again at the 2x size. When that gives nothing, the picture held in
  // the album is used instead.
  if (album.IncludeCovers && !options.AlwaysUseDefaults) {
    const auto own = [&](TTriple& t, const TBitmap32& held, const QString& file,
                         TPictureAlign a, TColor32 c) {
      t.Align = a;
      t.Color = c;
      if (!file.isEmpty()) ReadTriplePicture(t, file, big.width(), big.height(), warnings);
      if (t.Picture.Empty()) t.Picture = held;
    };
    own(front, album.FrontCoverPicture, album.FrontCoverFile, album.FrontCoverAlign, album.FrontCoverColor);
    own(back, album.BackCoverPicture, album.BackCoverFile, album.BackCoverAlign, album.BackCoverColor);
    own(left, album.LeftPagePicture, album.LeftPageFile, album.LeftPageAlign, album.LeftPageColor);
    own(right, album.RightPagePicture, album.RightPageFile, album.RightPageAlign, album.RightPageColor);
    background.Picture = album.BackgroundPicture;
    background.Align = album.BackgroundAlign;
    background.Color = album.BackgroundColor;
  } else {
    // Defaults count only as a full set of five, in the order background, front, back, left,
    // right. Any other count falls back to the files of the default pictures folder.
    std::vector<TWebCover> defaults = options.Defaults;
    if (defaults.size() != 5) {
      const QString folder = DefaultPicturesFolder(album) + QLatin1Char('/');
      defaults = {{folder + "Background.jpg", TPictureAlign::Tile, OpaqueButtonFaceColor()},
                  {folder + "FrontCover.jpg", TPictureAlign::Stretch, 0xFF7F7F7F},
                  {folder + "BackCover.jpg", TPictureAlign::Stretch, 0xFF7F7F7F},
                  {folder + "LeftPage.jpg", TPictureAlign::Stretch, clWhite32},
                  {folder + "RightPage.jpg", TPictureAlign::Stretch, clWhite32}};
    }
    const auto def = [&](TTriple& t, const TWebCover& c, QSize size) {
      t.Align = c.Align;
      t.Color = c.Color;
      ReadTriplePicture(t, c.File, size.width(), size.height(), warnings);
    };
    def(background, defaults[0], QSize(2560, 1600));
    def(front, defaults[1], big);
    def(back, defaults[2], big);
    def(left, defaults[3], big);
    def(right, defaults[4], big);
  }
  // Page pictures drawn at 2x, JPEG at 1x and 2x, encoded on every core.
  struct TPagePictures {
    QByteArray Small, Large;
  };
  // The 2x picture and its shrink to the 1x page size are encoded at the same quality.
  const auto encodePage = [](const TBitmap32& page2x) {
    const TBitmap32 page1x = ShrinkPicture(page2x, kPageWidth, kPageHeight);
    return TPagePictures{EncodePictureJpeg(page1x, kPageQuality),
                         EncodePictureJpeg(page2x, kPageQuality)};
  };
  // (1x, 2x) references of a page picture.
  const auto putPage = [&](const QString& id, const TPagePictures& pictures) {
    // "s" holds the 1x reference and "d" the 2x one. The ids id and idx2 keep the two apart when
    // the files are sealed.
    QJsonObject o;
    o[QStringLiteral("s")] =
        site.Put(id, QStringLiteral("pages/%1.jpg").arg(id), pictures.Small);
    o[QStringLiteral("d")] =
        site.Put(id + QStringLiteral("x2"), QStringLiteral("pages/%1@2x.jpg").arg(id), pictures.Large);
    return o;
  };
  // The covers and the two page sides: a stretched JPEG file with no more pixels than the
  // page at 2x is shown as it is (the browser stretches it as the renderer does), any other
  // picture is placed over a whole page at 2x.
  const TTriple* const sideTriples[4] = {&front, &back, &left, &right};
  // A non-empty entry means that side's own JPEG file is used as is, and nothing is drawn for it.
  std::vector<QByteArray> sideFiles(4);
  for (size_t i = 0; i < sideFiles.size(); ++i) {
    const TTriple& t = *sideTriples[i];
    // Only a stretched side read from a file qualifies. An empty size from BrowserJpegSize, or a
    // picture larger than big in either dimension, is drawn instead.
    if (t.File.isEmpty() || t.Align != TPictureAlign::Stretch) continue;
    const QSize size = BrowserJpegSize(t.File);
    if (!size.isEmpty() && size.width() <= big.width() && size.height() <= big.height())
      sideFiles[i] = ReadWhole(t.File);
  }
  std::vector<TBitmap32> sides(4);
  // Placing is done once per side; a placed side is kept, so left and right drawn here for
  // encoding are reused as page backgrounds.
  const auto placeSide = [&](size_t i) {
    if (!sides[i].Empty()) return;
    sides[i].SetSize(big.width(), big.height());
    PlacePictureAtScale(sides[i], sideTriples[i]->Picture, sideTriples[i]->Align,
                        sideTriples[i]->Color, kScale);
    sides[i].DrawMode = TDrawMode::dmOpaque;
    sides[i].StretchFilter = TStretchFilter::sfLinear;
  };
  std::vector<TPagePictures> sidePictures(4);
  // Each iteration writes only element i of sides and sidePictures.
  ParallelFor(4, [&](int i) {
    if (!sideFiles[size_t(i)].isEmpty()) return;
    placeSide(size_t(i));
    sidePictures[size_t(i)] = encodePage(sides[size_t(i)]);
  });
  const auto putSide = [&](const QString& id, size_t i) {
    // A side kept as is is written once and referred to by both "s" and "d".
    if (sideFiles[i].isEmpty()) return putPage(id, sidePictures[i]);
    QJsonObject o;
    o[QStringLiteral("s")] = o[QStringLiteral("d")] =
        site.Put(id, QStringLiteral("pages/%1.jpg").arg(id), sideFiles[i]);
    return o;
  };
  const QJsonObject frontRef = putSide(QStringLiteral("front"), 0);
  const QJsonObject backRef = putSide(QStringLiteral("back"), 1);
  const QJsonObject leftRef = putSide(QStringLiteral("left"), 2);
  const QJsonObject rightRef = putSide(QStringLiteral("right"), 3);
  // The encoded sides, file bytes and cover bitmaps are freed. Left and right stay for the pages.
  sidePictures.clear();
  sideFiles.clear();
  sides[0] = TBitmap32();
  sides[1] = TBitmap32();
  // The sides the renderer draws pages on, placed when the first page needs them.
  const auto sideBackgrounds = [&]() {
    placeSide(2);
    placeSide(3);
    return std::pair{TPageBackground{&sides[2], TPictureAlign::Stretch, left.Color},
                     TPageBackground{&sides[3], TPictureAlign::Stretch, right.Color}};
  };
  QJsonObject bg;
  // align is the enum's integer value. A background picture, when there is one, is written as a
  // JPEG and referred to by "ref".
  bg[QStringLiteral("align")] = int(background.Align);
  bg[QStringLiteral("color")] = CssColor(background.Color);
  if (!background.Picture.Empty())
    bg[QStringLiteral("ref")] = site.Put(QStringLiteral("background"), QStringLiteral("background.jpg"),
                                         EncodePictureJpeg(background.Picture, kPictureQuality));
  if (!step()) return false;

  // What the browser places on each page and what the renderer draws.
  std::vector<const TAlbumItem*> jpegs;
  // Candidates for placing as is are image items with a file on an existing album page.
  // BrowserShowsAsIs decides for each one in parallel.
  for (const auto& item : album.Items)
    if (item->Kind == TItemKind::ikImage && item->Page >= 1 && item->Page <= albumPages &&
        !item->PictureFile.isEmpty())
      jpegs.push_back(item.get());
  // std::vector<char>, because vector<bool> packs elements into shared bytes, and parallel writes
  // to it would touch the same byte.
  std::vector<char> shown(jpegs.size());
  ParallelFor(int(jpegs.size()), [&](int i) { shown[size_t(i)] = BrowserShowsAsIs(*jpegs[size_t(i)]); });
  std::set<const TAlbumItem*> asIs;
  for (size_t i = 0; i < jpegs.size(); ++i)
    if (shown[i]) asIs.insert(jpegs[i]);
  std::vector<TWebPagePlan> plans;
  plans.reserve(size_t(albumPages));
  std::vector<TPictureRecord> records;
  // Every page is planned once, up front. The records of all pages are gathered for the photo
  // view.
  for (int i = 0; i < albumPages; ++i) {
    plans.push_back(PlanWebPage(album, i, &asIs));
    for (const TPictureRecord& rec : plans.back().Records) records.push_back(rec);
  }

  // Photos for the photo view, in the book's order of its picture records; one file per
  // album item, however often it is shown. The pages place the same files.
  QHash<QString, const TAlbumItem*> byName;
  // Names are case-folded. insert replaces, so of two items with one name the later item wins,
  // here and in order.
  for (const auto& item : album.Items)
    if (item->Kind == TItemKind::ikImage && !item->FileName.isEmpty())
      byName.insert(item->FileName.toCaseFolded(), item.get());
  // Album order: page by page, and on a page in the order of the album's items (the
  // top-most first), as the photo view steps through them.
  QHash<QString, int> order;
  for (int i = 0; i < int(album.Items.size()); ++i)
    if (album.Items[size_t(i)]->Kind == TItemKind::ikImage)
      order.insert(album.Items[size_t(i)]->FileName.toCaseFolded(), i);
  // stable_sort keeps records with equal keys in plan order. A name not in order sorts as index 0.
  std::stable_sort(records.begin(), records.end(), [&](const TPictureRecord& a, const TPictureRecord& b) {
    if (a.Page != b.Page) return a.Page < b.Page;
    return order.value(a.FileName.toCaseFolded(), 0) < order.value(b.FileName.toCaseFolded(), 0);
  });
  QHash<const TAlbumItem*, QPair<QString, QString>> photoRefs;  // ref, type
  int photoNumber = 0;
  // The photo file of item, written the first time it is asked for.
  const auto photoRef = [&](const TAlbumItem* item) {
    if (!photoRefs.contains(item)) {
      TPhoto photo;
      QPair<QString, QString> ref;
      if (ReadPhoto(*item, photo, warnings)) {
        ++photoNumber;
        const QString id = QStringLiteral("f%1").arg(photoNumber, 5, 10, QLatin1Char('0'));
        const QString rel = QStringLiteral("photos/%1.%2").arg(id, photo.Ext);
        ref.first = photo.File.isEmpty() ? site.Put(id, rel, photo.Bytes)
                                         : site.PutFile(id, rel, photo.File);
        ref.second = photo.Type;
      }
      photoRefs.insert(item, ref);
    }
    return photoRefs[item];
  };
  QJsonArray pictures;
  for (const TPictureRecord& rec : records) {
    QJsonObject o;
    o[QStringLiteral("p")] = rec.Page;
    o[QStringLiteral("x")] = rec.X;
    o[QStringLiteral("y")] = rec.Y;
    o[QStringLiteral("w")] = rec.Width;
    o[QStringLiteral("h")] = rec.Height;
    o[QStringLiteral("a")] = rec.Angle;
    o[QStringLiteral("name")] = rec.FileName;
    o[QStringLiteral("comment")] = rec.Comment;
    if (const TAlbumItem* item = byName.value(rec.FileName.toCaseFolded(), nullptr)) {
      // A progress step is counted only on the first use of an item.
      const bool first = !photoRefs.contains(item);
      const auto ref = photoRef(item);
      if (first && !step()) return false;
      if (!ref.first.isEmpty()) {
        o[QStringLiteral("ref")] = ref.first;
        o[QStringLiteral("type")] = ref.second;
      }
    }
    pictures.append(o);
  }

  // The book's page list, as the viewer builds it: front cover, inside of the cover, the
  // album's pages, a blank left page after an odd last page, inside of the back cover,
  // back cover.
  QJsonArray book;
  // Takes o by value, so the shared side references stay without "alt".
  const auto withAlt = [](QJsonObject o, const QString& alt) {
    o[QStringLiteral("alt")] = alt;
    return o;
  };
  book.append(withAlt(frontRef, QStringLiteral("Front cover")));
  // The inside of the front cover uses the left side with no alt text.
  book.append(withAlt(leftRef, QString()));

  // The pages a few at a time: the pictures the renderer draws decoded on every core within
  // the memory budget, the pages drawn here (text is drawn on this thread only), their
  // pictures encoded on every core.
  constexpr int kPagesAtOnce = 8;
  for (int next = 0; next < albumPages;) {
    std::vector<int> window;
    std::vector<std::pair<const TAlbumItem*, QSize>> decodes;
    std::map<const TAlbumItem*, TBitmap32> decoded;  // what the renderer draws
    int64_t bytes = 0;
    // Pages join the window in order, at most kPagesAtOnce of them. A page stays out when its
    // decode cost would take the sum over MemoryBudget, but the first page of a window always
    // joins, so a page over budget still goes alone.
    for (; next < albumPages && int(window.size()) < kPagesAtOnce; ++next) {
      const TWebPagePlan& plan = plans[size_t(next)];
      int64_t pageBytes = 0;
      std::vector<std::pair<const TAlbumItem*, QSize>> pageDecodes;
      for (const auto* part : {&plan.Base, &plan.Over})
        for (const TAlbumItem* item : *part) {
          if (item->Kind != TItemKind::ikImage || !item->HasPicture()) continue;
          QSize need;
          try {
            need = ScaledNeed(PictureDrawSize(*item), kScale);
          } catch (const std::exception&) {
            continue;  // the renderer tells
          }
          const int64_t cost =
              DecodePeakBytes(item->PictureFormat, QSize(item->FullWidth(), item->FullHeight()), need);
          // A single picture over kDefaultDecodeBudget is never decoded; an empty bitmap stands
          // for it. Sizes round up to whole MB: 3 MiB plus one byte reports 4.
          if (cost > kDefaultDecodeBudget) {
            warnings << QStringLiteral("The picture \"%1\" is not shown: reading it would need "
                                       "%2 MB, more than the memory budget of %3 MB.")
                            .arg(item->FileName)
                            .arg((cost + (1 << 20) - 1) >> 20)
                            .arg(kDefaultDecodeBudget >> 20);
            decoded[item] = TBitmap32();
            continue;
          }
          pageBytes += cost;
          pageDecodes.emplace_back(item, need);
        }
      if (!window.empty() && bytes + pageBytes > options.MemoryBudget) break;
      window.push_back(next);
      bytes += pageBytes;
      decodes.insert(decodes.end(), pageDecodes.begin(), pageDecodes.end());
    }
    std::vector<TBitmap32> pictureBits(decodes.size());
    std::vector<QString> failures(decodes.size());
    // Each iteration writes only its own slots. Failures are collected separately and joined to
    // warnings in order afterwards.
    ParallelFor(int(decodes.size()), [&](int i) {
      const auto& [item, need] = decodes[size_t(i)];
      try {
        if (!item->LoadPicture(pictureBits[size_t(i)], need.width(), need.height()))
          pictureBits[size_t(i)] = TBitmap32();
      } catch (const std::exception& e) {
        pictureBits[size_t(i)] = TBitmap32();
        failures[size_t(i)] = QString::fromUtf8(e.what());
      }
    });
    for (size_t i = 0; i < decodes.size(); ++i) {
      if (!failures[i].isEmpty()) warnings << failures[i];
      // A picture that failed to load enters decoded as an empty bitmap.
      decoded[decodes[i].first] = std::move(pictureBits[i]);
    }
    pictureBits.clear();

    struct TDrawn {
      TBitmap32 Page, Overlay;
      int OverlayWidth = 0, OverlayHeight = 0;
      TPagePictures Pictures;
      QByteArray OverlayPng;
      QString Error;
    };
    std::vector<TDrawn> drawn(window.size());
    for (size_t k = 0; k < window.size(); ++k) {
      const TWebPagePlan& plan = plans[size_t(window[k])];
      TDrawn& d = drawn[k];
      d.Error = plan.Error;
      if (!d.Error.isEmpty()) continue;
      try {
        // A page with a plain base needs no drawn picture and keeps the side reference below.
        if (!plan.PlainBase()) {
          const auto [leftSide, rightSide] = sideBackgrounds();
          d.Page = RenderWebLayers(album, plan.PageIndex, plan.Base, leftSide, rightSide, kScale,
                                   decoded, &warnings);
        }
        if (!plan.Over.empty()) {
          d.Overlay = RenderWebOverlay(album, plan, kScale, decoded);
          d.OverlayWidth = d.Overlay.Width();
          d.OverlayHeight = d.Overlay.Height();
        }
      } catch (const std::exception& e) {
        d = TDrawn();
        d.Error = QString::fromUtf8(e.what());
      }
    }
    // The decoded pictures are freed before encoding, to lower the peak memory. Each page's
    // bitmaps are released as soon as they are encoded.
    decoded.clear();
    ParallelFor(int(drawn.size()), [&](int k) {
      TDrawn& d = drawn[size_t(k)];
      if (!d.Page.Empty()) d.Pictures = encodePage(d.Page);
      if (!d.Overlay.Empty()) d.OverlayPng = EncodePng(d.Overlay);
      d.Page = TBitmap32();
      d.Overlay = TBitmap32();
    });

    for (size_t k = 0; k < window.size(); ++k) {
      const TWebPagePlan& plan = plans[size_t(window[k])];
      const TDrawn& d = drawn[k];
      // "p" followed by the 1-based page number in four digits: PageIndex 0 gives p0001.
      const QString id = QStringLiteral("p%1").arg(plan.PageIndex + 1, 4, 10, QLatin1Char('0'));
      // The first album page is a right-hand page.
      QJsonObject o = plan.PageIndex % 2 == 0 ? rightRef : leftRef;
      // A failed page still takes its place in the book, shown as the plain side.
      if (!d.Error.isEmpty()) {
        warnings << QStringLiteral("Page %1: %2").arg(plan.PageIndex + 1).arg(d.Error);
      } else {
        if (!d.Pictures.Large.isEmpty()) o = putPage(id, d.Pictures);
        QJsonArray placed;
        for (const TWebPlacedPhoto& p : plan.Placed) {
          const auto ref = photoRef(p.Item);
          if (ref.first.isEmpty()) continue;  // unreadable: shown as missing
          QJsonObject q;
          q[QStringLiteral("r")] = ref.first;
          q[QStringLiteral("t")] = ref.second;
          q[QStringLiteral("x")] = p.X;
          q[QStringLiteral("y")] = p.Y;
          q[QStringLiteral("w")] = p.Width;
          q[QStringLiteral("h")] = p.Height;
          q[QStringLiteral("a")] = p.Angle;
          q[QStringLiteral("o")] = p.Opacity;
          placed.append(q);
        }
        if (!placed.isEmpty()) o[QStringLiteral("pl")] = placed;
        // An overlay that was drawn but could not be encoded ends the whole export.
        if (d.OverlayWidth > 0 && d.OverlayPng.isEmpty())
          throw EVelloriaError("Unable to encode the overlay of page " +
                               std::to_string(plan.PageIndex + 1) + " as PNG");
        if (!d.OverlayPng.isEmpty()) {
          QJsonObject v;
          v[QStringLiteral("r")] = site.Put(id + QStringLiteral("o"),
                                            QStringLiteral("pages/%1-over.png").arg(id), d.OverlayPng);
          // In pixels of the page at 2x.
          v[QStringLiteral("x")] = int(std::floor(plan.OverBounds.left * kScale));
          v[QStringLiteral("y")] = int(std::floor(plan.OverBounds.top * kScale));
          v[QStringLiteral("w")] = d.OverlayWidth;
          v[QStringLiteral("h")] = d.OverlayHeight;
          o[QStringLiteral("ov")] = v;
        }
      }
      book.append(withAlt(o, PageAltText(album, plan.PageIndex)));
      if (!step()) return false;
    }
  }
  // With an odd page count the last album page is a right page, so a blank left page completes the
  // spread before the inside of the back cover.
  if (albumPages % 2 == 1) book.append(withAlt(leftRef, QString()));
  book.append(withAlt(rightRef, QString()));
  book.append(withAlt(backRef, QStringLiteral("Back cover")));

  QJsonObject data;
  data[QStringLiteral("title")] = album.Title;
  data[QStringLiteral("author")] = album.Author;
  data[QStringLiteral("comment")] = album.Comment;
  data[QStringLiteral("copyright")] = album.Copyright;
  data[QStringLiteral("pages")] = albumPages;
  data[QStringLiteral("speed")] = 5;
  data[QStringLiteral("book")] = book;
  data[QStringLiteral("pictures")] = pictures;
  data[QStringLiteral("background")] = bg;
  // The left side also serves as the page paper.
  data[QStringLiteral("paper")] = leftRef;
  QString sound = album.SoundFile;
  // A relative sound path is taken from the album's work folder.
  if (!sound.isEmpty() && QFileInfo(sound).isRelative() && !album.WorkFolder.isEmpty())
    sound = QDir(album.WorkFolder).filePath(sound);
  if (album.IncludeSound && !sound.isEmpty()) {
    const QByteArray bytes = ReadWhole(sound);
    // An unreadable or empty sound file only warns; the album is written without sound.
    if (bytes.isEmpty()) {
      warnings << QStringLiteral("Unable to read the sound %1").arg(sound);
    } else {
      data[QStringLiteral("sound")] = site.Put(QStringLiteral("sound"), QStringLiteral("sound.mp3"), bytes);
      data[QStringLiteral("soundLoop")] = album.SoundLoop;
    }
  }
  const QByteArray json = ScriptSafeJson(QJsonDocument(data).toJson(QJsonDocument::Compact));

  QByteArray html = Resource(QStringLiteral("index.html"));
  // Sealed, the album data is the file with id "album". key.js stays plain, since the browser
  // needs the salt and count to derive the key first. The title is kept out of the page.
  if (site.Encrypted()) {
    site.Put(QStringLiteral("album"), QString(), json);
    QJsonObject key;
    key[QStringLiteral("salt")] = QString::fromLatin1(site.Salt().toBase64());
    key[QStringLiteral("iterations")] = site.Iterations();
    site.WritePlain(QStringLiteral("key.js"),
                    "Velloria.locked(" + QJsonDocument(key).toJson(QJsonDocument::Compact) + ");\n");
    // @DATA@ and @TITLE@ are placeholders in the index.html resource.
    html.replace("@DATA@", "key.js");
    html.replace("@TITLE@", "Protected album");
  } else {
    site.WritePlain(QStringLiteral("album.js"), "Velloria.album(" + json + ");\n");
    const QString title = album.Title.trimmed().isEmpty() ? QStringLiteral("Album") : album.Title;
    html.replace("@DATA@", "album.js");
    // The album title is HTML-escaped; a blank title becomes "Album".
    html.replace("@TITLE@", title.toHtmlEscaped().toUtf8());
  }
  site.WritePlain(QStringLiteral("index.html"), html);
  site.WritePlain(QStringLiteral("velloria.js"), Resource(QStringLiteral("velloria.js")));
  site.WritePlain(QStringLiteral("velloria.css"), Resource(QStringLiteral("velloria.css")));
  // This report comes before the move, so a cancel here still leaves the target untouched.
  if (progress && !progress(total - 1, total)) return false;

  MoveIntoPlace(temp, target);
  if (progress) progress(total, total);
  // Warnings reach the caller only on success; a false return or a throw gives none.
  if (warningsOut) *warningsOut << warnings;
  return true;
}

}  // namespace vel
