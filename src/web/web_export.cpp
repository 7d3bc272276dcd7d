#include "web/web_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include "album/placement.h"
#include "album/self_running.h"
#include "formats/jpeg_writer.h"
#include "formats/picture_formats.h"
#include "formats/picture_transforms.h"
#include "gfx/error.h"
#include "layers/layer_collection.h"
#include "layers/page_pipeline.h"
#include "layers/page_renderer.h"
#include "layers/text_layer.h"
#include "web/web_cipher.h"

static void InitWebResources() { Q_INIT_RESOURCE(web_page); }

namespace vel {

namespace {

std::string Str(const QString& s) { return s.toLocal8Bit().toStdString(); }

// Page pictures are drawn at twice the page size; the 1x picture is that one shrunk.
constexpr int kScale = 2;
constexpr int kPageQuality = 80;
constexpr int kPictureQuality = 90;

QString CssColor(TColor32 c) {
  return QStringLiteral("#%1").arg(c & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
}

// One cover, page or background: the picture (as held, or read again for the larger page),
// its placement and colour.
struct TTriple {
  TBitmap32 Picture;
  TPictureAlign Align = TPictureAlign::Stretch;
  TColor32 Color = clWhite32;
};

// Reads file for a w x h target; a missing or unreadable file gives an empty picture (a
// plain colour), as the viewer shows it, with a warning for an unreadable one.
void ReadTriplePicture(TTriple& t, const QString& file, int w, int h, QStringList& warnings) {
  t.Picture.SetSize(0, 0);
  if (file.isEmpty() || !QFileInfo(file).isFile()) return;
  try {
    LoadPictureForPlacement(t.Picture, file, t.Align, w, h);
  } catch (const std::exception& e) {
    t.Picture.SetSize(0, 0);
    warnings << QString::fromUtf8(e.what());
  }
}

// The site being written: plain files, or sealed ones loaded by <script> when encrypted.
class TSiteWriter {
 public:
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

  void MakeFolder(const QString& rel) {
    if (!QDir(root_).mkpath(rel))
      throw EVelloriaError("Unable to create the folder " + Str(QDir(root_).filePath(rel)));
  }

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

  // Writes an album file and returns how the page refers to it: the relative path of a
  // plain file, or the id of a sealed one (data/<id>.js).
  QString Put(const QString& id, const QString& plainRel, const QByteArray& bytes) {
    if (!cipher_) {
      WritePlain(plainRel, bytes);
      return plainRel;
    }
    const QByteArray sealed = cipher_->Seal(bytes, id.toUtf8());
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

QByteArray ReadWhole(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QByteArray Resource(const QString& name) {
  const QByteArray bytes = ReadWhole(QStringLiteral(":/web/") + name);
  if (bytes.isEmpty()) throw EVelloriaError("The web album page " + Str(name) + " is missing");
  return bytes;
}

// A photo as the browser gets it: JPEG, PNG and GIF files as they are, anything else (and
// pictures held in memory) as a new JPEG of the full picture.
struct TPhoto {
  QByteArray Bytes;
  QString Ext;
  QString Type;
};

bool ReadPhoto(const TAlbumItem& item, TPhoto& photo, QStringList& warnings) {
  if (item.Missing || !item.HasPicture()) return false;
  static const QHash<QString, QPair<QString, QString>> kKept{
      {QStringLiteral("JPEG"), {QStringLiteral("jpg"), QStringLiteral("image/jpeg")}},
      {QStringLiteral("PNG"), {QStringLiteral("png"), QStringLiteral("image/png")}},
      {QStringLiteral("GIF"), {QStringLiteral("gif"), QStringLiteral("image/gif")}}};
  try {
    if (!item.PictureFile.isEmpty() && kKept.contains(item.PictureFormat.toUpper())) {
      photo.Bytes = ReadWhole(item.PictureFile);
      if (photo.Bytes.isEmpty()) throw EVelloriaError("Unable to read " + Str(item.PictureFile));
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

// Moves the finished site from temp into target.
void MoveIntoPlace(QTemporaryDir& temp, const QString& target) {
  const QString from = temp.path();
  QDir dir(target);
  if (dir.exists() && dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
    QDir().rmdir(target);
  if (!QFileInfo::exists(target)) {
    if (!QDir().rename(from, target))
      throw EVelloriaError("Unable to move the web album into " + Str(target));
    temp.setAutoRemove(false);
    return;
  }
  // Written into a folder that holds other files (--force): ours replace theirs by name.
  const QStringList entries =
      QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QString& name : entries) {
    const QString dest = dir.filePath(name);
    const QFileInfo info(dest);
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
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

QString PageAltText(const TAlbumStream& album, int pageIndex) {
  QStringList parts;
  for (const auto& item : album.Items) {
    if (item->Page != pageIndex + 1) continue;
    if (item->Kind == TItemKind::ikText) {
      try {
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
  const QString target = QFileInfo(targetIn).absoluteFilePath();
  CheckWebTarget(target, options.Force);
  QStringList warnings;
  const QString parent = QFileInfo(target).absolutePath();
  if (!QFileInfo(parent).isDir())
    throw EVelloriaError("Unable to write the web album to " + Str(target) + ": the folder " +
                         Str(parent) + " does not exist");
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
  if (!site.Encrypted()) {
    site.MakeFolder(QStringLiteral("pages"));
    site.MakeFolder(QStringLiteral("photos"));
  }

  const int albumPages = std::max(0, album.PageCount);
  int photoCount = 0;
  for (const auto& item : album.Items)
    if (item->Kind == TItemKind::ikImage) ++photoCount;
  const int total = albumPages + photoCount + 2;
  int done = 0;
  const auto step = [&]() {
    ++done;
    return !progress || progress(std::min(done, total), total);
  };
  if (progress && !progress(0, total)) return false;

  // Covers and page backgrounds: the album's own, else the programs' default pictures.
  const QSize big(kPageWidth * kScale, kPageHeight * kScale);
  TTriple front, back, left, right, background;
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
  // (1x, 2x) references of a page picture drawn at 2x.
  const auto putPage = [&](const QString& id, const TBitmap32& page2x) {
    const TBitmap32 page1x = ShrinkPicture(page2x, kPageWidth, kPageHeight);
    QJsonObject o;
    o[QStringLiteral("s")] = site.Put(id, QStringLiteral("pages/%1.jpg").arg(id),
                                      EncodePictureJpeg(page1x, kPageQuality));
    o[QStringLiteral("d")] = site.Put(id + QStringLiteral("x2"), QStringLiteral("pages/%1@2x.jpg").arg(id),
                                      EncodePictureJpeg(page2x, kPageQuality));
    return o;
  };
  const auto placed = [&](const QString& id, const TTriple& t) {
    TBitmap32 page(big.width(), big.height());
    PlacePictureAtScale(page, t.Picture, t.Align, t.Color, kScale);
    return putPage(id, page);
  };
  const QJsonObject frontRef = placed(QStringLiteral("front"), front);
  const QJsonObject backRef = placed(QStringLiteral("back"), back);
  const QJsonObject leftRef = placed(QStringLiteral("left"), left);
  const QJsonObject rightRef = placed(QStringLiteral("right"), right);
  QJsonObject bg;
  bg[QStringLiteral("align")] = int(background.Align);
  bg[QStringLiteral("color")] = CssColor(background.Color);
  if (!background.Picture.Empty())
    bg[QStringLiteral("ref")] = site.Put(QStringLiteral("background"), QStringLiteral("background.jpg"),
                                         EncodePictureJpeg(background.Picture, kPictureQuality));
  if (!step()) return false;

  // The book's page list, as the viewer builds it: front cover, inside of the cover, the
  // album's pages, a blank left page after an odd last page, inside of the back cover,
  // back cover.
  QJsonArray book;
  const auto withAlt = [](QJsonObject o, const QString& alt) {
    o[QStringLiteral("alt")] = alt;
    return o;
  };
  book.append(withAlt(frontRef, QStringLiteral("Front cover")));
  book.append(withAlt(leftRef, QString()));

  QJsonArray pictures;
  std::vector<TPictureRecord> records;
  if (albumPages > 0) {
    TPageBackground l{&left.Picture, left.Align, left.Color};
    TPageBackground r{&right.Picture, right.Align, right.Color};
    TPageBuilder builder(album, l, r);
    builder.SetMemoryBudget(options.MemoryBudget);
    TPageRenderOptions render;
    render.Scale = kScale;
    builder.SetRenderOptions(render);
    builder.Start();
    TRenderedPage page;
    bool cancelled = false;
    while (builder.TakeNext(page, 50) || !builder.Done()) {
      if (page.PageIndex < 0) {
        if (progress && !progress(done, total)) {
          cancelled = true;
          break;
        }
        continue;
      }
      warnings << page.Warnings;
      if (!page.Error.isEmpty())
        warnings << QStringLiteral("Page %1: %2").arg(page.PageIndex + 1).arg(page.Error);
      const QString id = QStringLiteral("p%1").arg(page.PageIndex + 1, 4, 10, QLatin1Char('0'));
      book.append(withAlt(putPage(id, page.Picture), PageAltText(album, page.PageIndex)));
      for (const TPictureRecord& rec : page.Records) records.push_back(rec);
      page = TRenderedPage();
      if (!step()) {
        cancelled = true;
        break;
      }
    }
    if (cancelled) {
      builder.Cancel();
      return false;
    }
  }
  if (albumPages % 2 == 1) book.append(withAlt(leftRef, QString()));
  book.append(withAlt(rightRef, QString()));
  book.append(withAlt(backRef, QStringLiteral("Back cover")));

  // Photos for the photo view, in the book's order of its picture records; one file per
  // album item, however often it is shown.
  QHash<QString, const TAlbumItem*> byName;
  for (const auto& item : album.Items)
    if (item->Kind == TItemKind::ikImage && !item->FileName.isEmpty())
      byName.insert(item->FileName.toCaseFolded(), item.get());
  // Album order: page by page, and on a page in the order of the album's items (the
  // top-most first), as the photo view steps through them.
  QHash<QString, int> order;
  for (int i = 0; i < int(album.Items.size()); ++i)
    if (album.Items[size_t(i)]->Kind == TItemKind::ikImage)
      order.insert(album.Items[size_t(i)]->FileName.toCaseFolded(), i);
  std::stable_sort(records.begin(), records.end(), [&](const TPictureRecord& a, const TPictureRecord& b) {
    if (a.Page != b.Page) return a.Page < b.Page;
    return order.value(a.FileName.toCaseFolded(), 0) < order.value(b.FileName.toCaseFolded(), 0);
  });
  QHash<const TAlbumItem*, QPair<QString, QString>> photoRefs;  // ref, type
  int photoNumber = 0;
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
    const TAlbumItem* item = byName.value(rec.FileName.toCaseFolded(), nullptr);
    if (item) {
      if (!photoRefs.contains(item)) {
        TPhoto photo;
        QPair<QString, QString> ref;
        if (ReadPhoto(*item, photo, warnings)) {
          ++photoNumber;
          const QString id = QStringLiteral("f%1").arg(photoNumber, 5, 10, QLatin1Char('0'));
          ref.first = site.Put(id, QStringLiteral("photos/%1.%2").arg(id, photo.Ext), photo.Bytes);
          ref.second = photo.Type;
        }
        photoRefs.insert(item, ref);
        if (!step()) return false;
      }
      const auto& ref = photoRefs[item];
      if (!ref.first.isEmpty()) {
        o[QStringLiteral("ref")] = ref.first;
        o[QStringLiteral("type")] = ref.second;
      }
    }
    pictures.append(o);
  }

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
  data[QStringLiteral("paper")] = leftRef;
  QString sound = album.SoundFile;
  if (!sound.isEmpty() && QFileInfo(sound).isRelative() && !album.WorkFolder.isEmpty())
    sound = QDir(album.WorkFolder).filePath(sound);
  if (album.IncludeSound && !sound.isEmpty()) {
    const QByteArray bytes = ReadWhole(sound);
    if (bytes.isEmpty()) {
      warnings << QStringLiteral("Unable to read the sound %1").arg(sound);
    } else {
      data[QStringLiteral("sound")] = site.Put(QStringLiteral("sound"), QStringLiteral("sound.mp3"), bytes);
      data[QStringLiteral("soundLoop")] = album.SoundLoop;
    }
  }
  const QByteArray json = ScriptSafeJson(QJsonDocument(data).toJson(QJsonDocument::Compact));

  QByteArray html = Resource(QStringLiteral("index.html"));
  if (site.Encrypted()) {
    site.Put(QStringLiteral("album"), QString(), json);
    QJsonObject key;
    key[QStringLiteral("salt")] = QString::fromLatin1(site.Salt().toBase64());
    key[QStringLiteral("iterations")] = site.Iterations();
    site.WritePlain(QStringLiteral("key.js"),
                    "Velloria.locked(" + QJsonDocument(key).toJson(QJsonDocument::Compact) + ");\n");
    html.replace("@DATA@", "key.js");
    html.replace("@TITLE@", "Protected album");
  } else {
    site.WritePlain(QStringLiteral("album.js"), "Velloria.album(" + json + ");\n");
    const QString title = album.Title.trimmed().isEmpty() ? QStringLiteral("Album") : album.Title;
    html.replace("@DATA@", "album.js");
    html.replace("@TITLE@", title.toHtmlEscaped().toUtf8());
  }
  site.WritePlain(QStringLiteral("index.html"), html);
  site.WritePlain(QStringLiteral("velloria.js"), Resource(QStringLiteral("velloria.js")));
  site.WritePlain(QStringLiteral("velloria.css"), Resource(QStringLiteral("velloria.css")));
  if (progress && !progress(total - 1, total)) return false;

  MoveIntoPlace(temp, target);
  if (progress) progress(total, total);
  if (warningsOut) *warningsOut << warnings;
  return true;
}

}  // namespace vel
