// The album folder: LayOut.txt, one JPEG per picture item, the cover pictures and the
// sound. WriteLayout turns the model into a folder, ReadLayout a folder into the model.
#include <algorithm>
#include <exception>
#include <map>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "album/album_container.h"
#include "album/album_stream.h"
#include "album/code_page.h"
#include "album/placement.h"
#include "album/regular_file.h"
#include "gfx/error.h"
#include "gfx/parallel.h"
#include "services/ini_file.h"
#include "formats/jpeg_writer.h"
#include "formats/picture_formats.h"

namespace vel {

namespace {

const QString kLayoutFile = QStringLiteral("LayOut.txt");
const QString kSoundFile = QStringLiteral("Sound.mp3");
const QString kAlbum = QStringLiteral("Album");

// The six fixed picture names, in the order they are read.
const char* const kCoverNames[] = {"Bar.jpg",      "Background.jpg", "FrontCover.jpg",
                                   "BackCover.jpg", "LeftPage.jpg",  "RightPage.jpg"};

QString ItemSection(int i) { return QStringLiteral("Item%1").arg(i); }

// A layout file is a few kilobytes; this bounds what a crafted one can make us hold.
constexpr qint64 kMaxLayoutBytes = qint64(64) << 20;

// A bare name every file system of our users can hold.
QString ValidFileName(const QString& name) {
  QString n = BareEntryName(name);
  for (QChar& c : n)
    if (c.unicode() < 0x20 || QStringView(u":*?\"<>|").contains(c)) c = u'_';
  n = n.trimmed();
  while (n.endsWith(u'.') || n.endsWith(u' ')) n.chop(1);
  if (n == u"." || n == u"..") return QString();
  return n;
}

bool HasJpegExtension(const QString& name) {
  const QString ext = QFileInfo(name).suffix().toLower();
  return ext == u"jpg" || ext == u"jpeg" || ext == u"jpe" || ext == u"jfif";
}

// Splits name into the part before its extension and the extension with its dot.
std::pair<QString, QString> SplitExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot <= 0) return {name, QString()};
  return {name.left(dot), name.mid(dot)};
}

int PlacementField(const QString& placement, int index) {
  const QStringList fields = placement.split(u',');
  if (index >= fields.size()) return 0;
  return fields[index].trimmed().toInt();
}

// A fingerprint of a picture's size and pixels (FNV-1a), to tell a fixed picture the
// caller replaced from the one read.
uint64_t PictureFingerprint(const TBitmap32& picture) {
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  add(uint64_t(picture.Width()));
  add(uint64_t(picture.Height()));
  const size_t n = size_t(picture.Width()) * size_t(picture.Height());
  const TColor32* p = picture.Bits();
  for (size_t i = 0; i < n; ++i) add(p[i]);
  return h;
}

bool SameFile(const QString& a, const QString& b) {
  const QFileInfo fa(a), fb(b);
  return fa.exists() && fb.exists() && fa.canonicalFilePath() == fb.canonicalFilePath();
}

// Copies a picture file byte for byte into the album folder (through a partial file, so
// a failed copy leaves no half picture under the target's name).
void CopyPictureFile(const QString& source, const QString& target) {
  if (SameFile(source, target)) return;
  const QString part = target + QStringLiteral(".part");
  QFile::remove(part);
  if (!QFile::copy(source, part) || (QFile::exists(target) && !QFile::remove(target)) ||
      !QFile::rename(part, target)) {
    QFile::remove(part);
    throw EVelloriaError(QStringLiteral("Unable to copy the picture %1 into the album.")
                             .arg(QDir::toNativeSeparators(source))
                             .toStdString());
  }
}

// An automatic layout of this many pictures needs more pages than an album may have.
void RefuseTooManyPictures(int64_t pictures, TPageLayout layout) {
  const int64_t k = std::max(PicturesPerPage(layout), 1);
  const int64_t pages = pictures / k + (pictures % k != 0);
  if (pages > kMaxAlbumPage)
    throw EVelloriaError(QStringLiteral("The album is damaged: its %1 pictures would need "
                                        "%2 pages; an album has at most %3.")
                             .arg(pictures)
                             .arg(pages)
                             .arg(kMaxAlbumPage)
                             .toStdString());
}

bool IsJpegFile(const QString& path) {
  try {
    const std::optional<TPictureInfo> info = ReadPictureInfo(path);
    return info && info->Format == QLatin1String("JPEG");
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void TAlbumStream::ReadFixedPictures(const QString paths[6]) {
  TBitmap32* pictures[] = {&BarPicture,      &BackgroundPicture, &FrontCoverPicture,
                           &BackCoverPicture, &LeftPagePicture,  &RightPagePicture};
  const TPictureAlign aligns[] = {TPictureAlign::Tile, BackgroundAlign, FrontCoverAlign,
                                  BackCoverAlign,      LeftPageAlign,   RightPageAlign};
  for (int c = 0; c < 6; ++c) {
    pictureSources_[c] = TPictureSource();
    if (paths[c].isEmpty()) continue;
    TBitmap32& picture = *pictures[c];
    if (c == 0) {
      // The bar strip is tiled behind a tool bar: the part a wide screen shows is all that
      // is read, whatever size the file claims. A listing does not show it at all.
      if (HeadersOnly) continue;
      LoadPictureForPlacement(picture, paths[c], TPictureAlign::Tile, 3840, 256,
                              int64_t(64) << 20);
    } else if (c == 1) {
      // The background fills the window: enough for a large screen.
      LoadPictureForPlacement(picture, paths[c], aligns[c], 3840, 2400);
    } else {
      LoadPictureForPlacement(picture, paths[c], aligns[c], kPageWidth, kPageHeight);
    }
    if (!picture.Empty()) pictureSources_[c] = {paths[c], PictureFingerprint(picture)};
  }
}

void TAlbumStream::SetFixedPictureSource(int index, const QString& file) {
  if (index < 0 || index >= 6) return;
  const TBitmap32* pictures[] = {&BarPicture,      &BackgroundPicture, &FrontCoverPicture,
                                 &BackCoverPicture, &LeftPagePicture,  &RightPagePicture};
  if (file.isEmpty() || pictures[index]->Empty()) {
    pictureSources_[index] = TPictureSource();
    return;
  }
  pictureSources_[index] = {file, PictureFingerprint(*pictures[index])};
}

void TAlbumStream::MakeItemFileNamesUnique() {
  QSet<QString> used;
  for (const char* fixed : kCoverNames) used.insert(QString::fromLatin1(fixed).toCaseFolded());
  used.insert(kLayoutFile.toCaseFolded());
  used.insert(kSoundFile.toCaseFolded());
  for (size_t i = 0; i < Items.size(); ++i) {
    TAlbumItem& item = *Items[i];
    if (item.Kind != TItemKind::ikImage) continue;
    QString name = ValidFileName(item.FileName);
    if (name.isEmpty()) name = QStringLiteral("Picture%1.jpg").arg(i + 1);
    // The file holds a JPEG whatever its name; a name the readers take for another format
    // would make the picture unreadable.
    if (item.SavedAsItIs() && item.PictureFormat != QLatin1String("JPEG")) {
      const QString suffix = QFileInfo(item.PictureFile).suffix().toLower();
      name = SplitExtension(name).first + u'.' +
             (suffix.isEmpty() ? item.PictureFormat.toLower() : suffix);
    } else if (!HasJpegExtension(name)) {
      name = SplitExtension(name).first + QStringLiteral(".jpg");
    }
    auto [base, ext] = SplitExtension(name);
    // Well below the 255 bytes a file name may take, room left for a suffix.
    while (base.toUtf8().size() > 200) {
      base.chop(1);
      if (!base.isEmpty() && base.back().isHighSurrogate()) base.chop(1);
    }
    name = base + ext;
    for (int k = 2; used.contains(name.toCaseFolded()); ++k)
      name = base + u'_' + QString::number(k) + ext;
    used.insert(name.toCaseFolded());
    item.FileName = name;
  }
}

void TAlbumStream::SavePicture(const TPictureJob& job) const {
  const TAlbumItem& item = *job.Item;
  if (!item.Picture && !item.PictureFile.isEmpty()) {
    // A picture held as a file is decoded only as large as it is saved; a JPEG saved at
    // its own size is copied as it is (no second compression).
    // One that cannot be decoded within the budget is copied as it is too; a JPEG only when
    // saved at its own size (reduced, its decoder scales it down cheaply).
    const bool jpeg = item.PictureFormat == QLatin1String("JPEG");
    if ((!job.Shrink && jpeg && (item.KeepJpegBytes || item.SavedAsItIs())) ||
        (!jpeg && item.SavedAsItIs())) {
      CopyPictureFile(item.PictureFile, job.Path);
      return;
    }
    TBitmap32 picture;
    if (job.Shrink) {
      // The size ShrinkToFit gives, from the full size alone.
      const int fullW = item.FullWidth(), fullH = item.FullHeight();
      const double sw = double(job.MaxWidth) / fullW, sh = double(job.MaxHeight) / fullH;
      const int tw = sw > sh ? int(sh * fullW) : job.MaxWidth;
      const int th = sw > sh ? job.MaxHeight : int(sw * fullH);
      item.LoadPicture(picture, std::max(tw, 1), std::max(th, 1));
      // The decoder's scale gives a picture at least that large; it is brought to exactly
      // the size the rule computed (shrinking it by the rule again could lose a pixel).
      ResizePicture(picture, std::max(tw, 1), std::max(th, 1));
    } else {
      item.LoadPicture(picture, 0, 0);
    }
    SavePictureJpeg(picture, job.Path, JpegQuality);
    return;
  }
  static const TBitmap32 kNoPicture;
  const TBitmap32& picture = item.Picture ? *item.Picture : kNoPicture;
  if (job.Shrink) {
    TBitmap32 resized(picture);
    ShrinkToFit(resized, job.MaxWidth, job.MaxHeight);
    SavePictureJpeg(resized, job.Path, JpegQuality);
  } else {
    SavePictureJpeg(picture, job.Path, JpegQuality);
  }
}

void TAlbumStream::SavePictures(const std::vector<TPictureJob>& jobs) {
  // The pictures are decoded and compressed on every core (each decodes at most one at a
  // time), while this thread tells the progress: the first half of a save. The first
  // failure in album order is thrown, as when the pictures were written one by one.
  const int n = int(jobs.size());
  int shown = -1;
  ParallelForBeside(
      n, [&](int i) { SavePicture(jobs[size_t(i)]); },
      [&](int done) {
        if (done == shown) return;
        shown = done;
        ReportProgress(TAlbumProgressKind::pkProcess, ProgressBase + MulDiv(shown, 50, n),
                       jobs[size_t(std::min(shown, n - 1))].Item->FileName);
      });
}

void TAlbumStream::WriteLayout() {
  const QDir folder(WorkFolder);
  if (WorkFolder.isEmpty() || !folder.exists())
    throw EVelloriaError(
        QStringLiteral("Unable to write the album: the folder \"%1\" does not exist.")
            .arg(WorkFolder)
            .toStdString());
  MakeItemFileNamesUnique();

  const QString layoutPath = folder.filePath(kLayoutFile);
  if (QFile::exists(layoutPath) && !QFile::remove(layoutPath))
    throw EVelloriaError(
        QStringLiteral("Unable to replace %1.").arg(QDir::toNativeSeparators(layoutPath))
            .toStdString());
  TIniFile ini(layoutPath);

  auto writeText = [&](const QString& key, const QString& value) {
    if (!value.isEmpty()) ini.WriteString(kAlbum, key, value);
  };
  writeText(QStringLiteral("Title"), Title);
  writeText(QStringLiteral("Author"), Author);
  writeText(QStringLiteral("Comment"), EscapeLayoutText(Comment));
  // The layout file lies unencrypted in the work folder: the password is not kept in it.
  writeText(QStringLiteral("Copyright"), Copyright);

  // A fixed picture still as it was read is saved from its file: the held picture is
  // reduced to what is shown, the file has the full picture.
  auto savePicture = [&](int source, const TBitmap32& picture, const QString& name) {
    if (picture.Empty()) return;
    const QString target = folder.filePath(name);
    const TPictureSource& from = pictureSources_[source];
    if (!from.File.isEmpty() && QFileInfo::exists(from.File) &&
        PictureFingerprint(picture) == from.Fingerprint) {
      if (IsJpegFile(from.File)) {
        CopyPictureFile(from.File, target);
      } else {
        TBitmap32 full;
        LoadPictureFile(full, from.File);
        SavePictureJpeg(full, target, JpegQuality);
      }
      return;
    }
    SavePictureJpeg(picture, target, JpegQuality);
  };
  if (IncludeCovers) {
    savePicture(0, BarPicture, QStringLiteral("Bar.jpg"));
    savePicture(1, BackgroundPicture, QStringLiteral("Background.jpg"));
    ini.WriteString(kAlbum, QStringLiteral("BackgroundAlign"), AlignToText(BackgroundAlign));
    ini.WriteString(kAlbum, QStringLiteral("BackgroundColor"), ColorToText(BackgroundColor));
    struct TCover {
      int source;
      const TBitmap32& picture;
      TPictureAlign align;
      TColor32 colour;
      const char* name;
    } covers[] = {
        {2, FrontCoverPicture, FrontCoverAlign, FrontCoverColor, "FrontCover"},
        {3, BackCoverPicture, BackCoverAlign, BackCoverColor, "BackCover"},
        {4, LeftPagePicture, LeftPageAlign, LeftPageColor, "LeftPage"},
        {5, RightPagePicture, RightPageAlign, RightPageColor, "RightPage"},
    };
    for (const TCover& c : covers) {
      const QString name = QString::fromLatin1(c.name);
      savePicture(c.source, c.picture, name + QStringLiteral(".jpg"));
      ini.WriteString(kAlbum, name + QStringLiteral("Align"), AlignToText(c.align));
      ini.WriteString(kAlbum, name + QStringLiteral("Color"), ColorToText(c.colour));
    }
  }

  if (IncludeSound) {
    if (!SoundFile.isEmpty()) {
      const QString target = folder.filePath(kSoundFile);
      const QFileInfo source(SoundFile), existing(target);
      // The sound may already be the one in this folder; removing it first would lose it.
      const bool same = existing.exists() && source.exists() &&
                        source.canonicalFilePath() == existing.canonicalFilePath();
      if (!same) {
        const QString part = target + QStringLiteral(".part");
        QFile::remove(part);
        if (!QFile::copy(SoundFile, part) || (QFile::exists(target) && !QFile::remove(target)) ||
            !QFile::rename(part, target)) {
          QFile::remove(part);
          throw EVelloriaError(QStringLiteral("Unable to copy the sound file %1 into the album.")
                                   .arg(QDir::toNativeSeparators(SoundFile))
                                   .toStdString());
        }
      }
    }
    ini.WriteString(kAlbum, QStringLiteral("SoundLoop"), YesNoToText(SoundLoop));
  }

  // The compression and resampling settings travel with the album, so that saving it
  // again treats its pictures alike. Written only when they differ from what a reader
  // assumes without them, so albums saved with the defaults keep their old layout file.
  const bool defaultSizes =
      ResizeMode == TResizeMode::rmLimit && MaxWidth == kDefaultMaxWidth &&
      MaxHeight == kDefaultMaxHeight;
  if (JpegQuality != kDefaultJpegQuality || !defaultSizes) {
    ini.WriteInteger(kAlbum, QStringLiteral("JpegQuality"), JpegQuality);
    ini.WriteString(kAlbum, QStringLiteral("ResizeMode"), ResizeModeToText(ResizeMode));
    if (ResizeMode == TResizeMode::rmLimit) {
      ini.WriteInteger(kAlbum, QStringLiteral("MaxWidth"), MaxWidth);
      ini.WriteInteger(kAlbum, QStringLiteral("MaxHeight"), MaxHeight);
    }
  }

  ini.WriteString(kAlbum, QStringLiteral("ItemPerPage"), LayoutToText(PageLayout));
  ini.WriteInteger(kAlbum, QStringLiteral("ItemCount"), int(Items.size()));

  const bool custom = PageLayout == TPageLayout::Custom;
  std::vector<TPictureJob> jobs;
  for (size_t i = 0; i < Items.size(); ++i) {
    const TAlbumItem& item = *Items[i];
    const QString section = ItemSection(int(i));
    if (custom) ini.WriteInteger(section, QStringLiteral("Page"), item.Page);
    if (item.Kind == TItemKind::ikText)
      ini.WriteString(section, QStringLiteral("Kind"), QStringLiteral("Text"));
    if (custom) ini.WriteString(section, QStringLiteral("Placement"), item.Placement);
    if (!item.Comment.isEmpty())
      ini.WriteString(section, QStringLiteral("Comment"), EscapeLayoutText(item.Comment));
    if (item.Kind != TItemKind::ikImage) continue;
    ini.WriteString(section, QStringLiteral("FileName"), item.FileName);

    const QString path = folder.filePath(item.FileName);
    int maxW = 0, maxH = 0;
    if (ResizeMode == TResizeMode::rmLimit) {
      maxW = MaxWidth;
      maxH = MaxHeight;
    } else if (ResizeMode == TResizeMode::rmPlacement) {
      maxW = PlacementField(item.Placement, 1);
      maxH = PlacementField(item.Placement, 2);
    }
    const int fullW = item.FullWidth(), fullH = item.FullHeight();
    const bool shrink = ResizeMode != TResizeMode::rmKeep && maxW > 0 && maxH > 0 &&
                        (fullW > maxW || fullH > maxH);
    jobs.push_back(TPictureJob{&item, path, maxW, maxH, shrink});
  }
  SavePictures(jobs);
  ini.UpdateFile();
}

void TAlbumStream::ReadLayout() {
  Clear();
  ClearItems();
  bool hasList = false;

  const QDir folder(WorkFolder);
  QStringList entries;
  if (!WorkFolder.isEmpty() && folder.exists())
    entries = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                   QDir::System,
                               QDir::Name | QDir::IgnoreCase);
  // Names of the folder are compared without regard to case.
  std::map<QString, QString> byFoldedName;
  for (const QString& e : entries) byFoldedName.emplace(e.toCaseFolded(), e);
  // Only regular files are read (a FIFO would block, a device read without end); each
  // entry left out that way is named once.
  QSet<QString> toldSkipped;
  auto regular = [&](const QString& path) {
    if (IsRegularFile(path)) return true;
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo(path).isDir() && !toldSkipped.contains(name)) {
      toldSkipped.insert(name);
      Warnings << QStringLiteral("Skipped \"%1\": it is not a regular file.").arg(name);
    }
    return false;
  };
  auto find = [&](const QString& name) -> QString {
    const auto it = byFoldedName.find(name.toCaseFolded());
    return it == byFoldedName.end() ? QString() : folder.filePath(it->second);
  };

  QString coverPaths[6];
  for (int c = 0; c < 6; ++c) {
    const QString path = find(QString::fromLatin1(kCoverNames[c]));
    if (!path.isEmpty() && regular(path)) coverPaths[c] = path;
  }
  const QString sound = find(kSoundFile);
  if (!sound.isEmpty() && regular(sound)) SoundFile = sound;
  IncludeSound = !SoundFile.isEmpty();

  const QString layoutPath = find(kLayoutFile);
  if (!layoutPath.isEmpty() && regular(layoutPath)) {
    // Albums made on Windows wrote the layout in the Windows code page.
    const TIniFile ini(layoutPath,
                       DecodeAlbumText(ReadRegularFile(layoutPath, kMaxLayoutBytes)));
    auto text = [&](const char* key) {
      return ini.ReadString(kAlbum, QString::fromLatin1(key), QString());
    };
    auto align = [&](const char* key, TPictureAlign def) { return TextToAlign(text(key), def); };
    auto colour = [&](const char* key, TColor32 def) { return TextToColor(text(key), def); };
    Title = text("Title");
    Author = text("Author");
    Comment = UnescapeLayoutText(text("Comment"));
    // A "Password" key is ignored: the password comes from the container that opened.
    Copyright = text("Copyright");
    BackgroundAlign = align("BackgroundAlign", DefaultBackgroundAlign());
    BackgroundColor = colour("BackgroundColor", BackgroundColor);
    FrontCoverAlign = align("FrontCoverAlign", FrontCoverAlign);
    FrontCoverColor = colour("FrontCoverColor", FrontCoverColor);
    BackCoverAlign = align("BackCoverAlign", BackCoverAlign);
    BackCoverColor = colour("BackCoverColor", BackCoverColor);
    LeftPageAlign = align("LeftPageAlign", LeftPageAlign);
    LeftPageColor = colour("LeftPageColor", LeftPageColor);
    RightPageAlign = align("RightPageAlign", RightPageAlign);
    RightPageColor = colour("RightPageColor", RightPageColor);
    SoundLoop = TextToYesNo(text("SoundLoop"), true);
    PageLayout = TextToLayout(text("ItemPerPage"), TPageLayout::Six);
    // Absent or unreadable, the compression and resampling keep the defaults of Clear.
    JpegQuality = std::clamp(ini.ReadInteger(kAlbum, QStringLiteral("JpegQuality"), JpegQuality),
                             0, 100);
    ResizeMode = TextToResizeMode(text("ResizeMode"), ResizeMode);
    const int maxW = ini.ReadInteger(kAlbum, QStringLiteral("MaxWidth"), MaxWidth);
    const int maxH = ini.ReadInteger(kAlbum, QStringLiteral("MaxHeight"), MaxHeight);
    if (maxW > 0 && maxH > 0) {
      MaxWidth = maxW;
      MaxHeight = maxH;
    }

    if (ini.ValueExists(kAlbum, QStringLiteral("ItemCount"))) {
      hasList = true;
      const int n = ini.ReadInteger(kAlbum, QStringLiteral("ItemCount"), 0);
      // Only the sections present can give items, so only they are visited: the count
      // alone (it may be absurd) sets no amount of work.
      std::vector<int> present;
      for (const QString& s : ini.Sections()) {
        if (!s.startsWith(QLatin1String("Item"), Qt::CaseInsensitive)) continue;
        const QString digits = s.mid(4);
        bool ok = false;
        const int index = digits.toInt(&ok);
        if (ok && index >= 0 && index < n && QString::number(index) == digits)
          present.push_back(index);
      }
      std::sort(present.begin(), present.end());
      present.erase(std::unique(present.begin(), present.end()), present.end());
      auto kindOf = [&](int i) {
        return TextToKind(ini.ReadString(ItemSection(i), QStringLiteral("Kind"), {}),
                          TItemKind::ikImage);
      };
      if (PageLayout != TPageLayout::Custom) {
        // An automatic layout needs a page for every few pictures: an album that would
        // need too many is refused before any picture is looked at.
        int64_t pictures = 0;
        for (const int i : present) pictures += kindOf(i) == TItemKind::ikImage;
        RefuseTooManyPictures(pictures, PageLayout);
      }
      for (const int i : present) {
        const QString section = ItemSection(i);
        const int page = ini.ReadInteger(section, QStringLiteral("Page"), -1);
        const QString placement = ini.ReadString(section, QStringLiteral("Placement"), {});
        const QString comment =
            UnescapeLayoutText(ini.ReadString(section, QStringLiteral("Comment"), {}));
        const QString fileName = ini.ReadString(section, QStringLiteral("FileName"), {});
        const TItemKind kind = kindOf(i);
        QString path;
        QString bare;
        if (!fileName.isEmpty()) {
          // Names from the file never reach outside the folder; they meet the folder's
          // files without regard to case, as on the system the albums come from.
          bare = BareEntryName(fileName);
          const QString found = bare.isEmpty() ? QString() : find(bare);
          path = !found.isEmpty() ? found
                 : bare.isEmpty() ? folder.path() + u'/'
                                  : folder.filePath(bare);
        }
        if (kind == TItemKind::ikImage && !bare.isEmpty() && !QFileInfo(path).isDir() &&
            (!QFileInfo::exists(path) || MissingEntries.count(bare.toCaseFolded()))) {
          // The item stays, shown as a picture that cannot be loaded, and is told.
          const int index = AddItem(page, kind, nullptr, bare, comment, placement);
          Items[size_t(index)]->Missing = true;
          Warnings << QStringLiteral("The picture \"%1\" of item %2 is missing from the album.")
                          .arg(bare)
                          .arg(i);
        } else if (kind == TItemKind::ikImage && !bare.isEmpty() && !regular(path)) {
          // Left out as every unreadable picture is; regular() has told why.
        } else if (AddItemFromFile(page, kind, path, comment, placement) < 0) {
          Warnings << QStringLiteral("The picture \"%1\" of item %2 cannot be read; it was "
                                     "left out.")
                          .arg(fileName)
                          .arg(i);
        }
        if (kind == TItemKind::ikText) path.clear();
        ReportProgress(TAlbumProgressKind::pkProcess, ProgressBase + MulDiv(i, 50, n - 1), path);
      }
    }
  }

  if (!hasList) {
    const int total = ContainerEntryCount > 0 ? ContainerEntryCount : int(entries.size());
    for (const QString& name : entries) {
      bool fixed = false;
      for (const char* c : kCoverNames)
        if (name.compare(QLatin1String(c), Qt::CaseInsensitive) == 0) fixed = true;
      if (IsPictureFile(name) && !fixed && regular(folder.filePath(name)) &&
          AddItemFromFile(-1, TItemKind::ikImage, folder.filePath(name), QString(), QString()) < 0)
        Warnings << QStringLiteral("The picture \"%1\" cannot be read; it was left out.")
                        .arg(name);
      ReportProgress(TAlbumProgressKind::pkProcess, ProgressBase + MulDiv(ItemCount, 50, total),
                     name);
    }
  }

  // The cover pictures are read once their placements are known: they are held reduced
  // to what their placement can show.
  ReadFixedPictures(coverPaths);
  BackgroundFile = coverPaths[1];
  FrontCoverFile = coverPaths[2];
  BackCoverFile = coverPaths[3];
  LeftPageFile = coverPaths[4];
  RightPageFile = coverPaths[5];
  IncludeCovers = !BackgroundPicture.Empty() || !FrontCoverPicture.Empty() ||
                  !BackCoverPicture.Empty() || !LeftPagePicture.Empty() ||
                  !RightPagePicture.Empty();

  auto pictureSize = [](const TAlbumItem& item) {
    return std::pair{item.FullWidth(), item.FullHeight()};
  };
  if (PageLayout != TPageLayout::Custom) {
    for (size_t i = Items.size(); i-- > 0;)
      if (Items[i]->Kind == TItemKind::ikText) Items.erase(Items.begin() + std::ptrdiff_t(i));
    ItemCount = int(Items.size());
    const int k = std::max(PicturesPerPage(PageLayout), 1);
    for (int i = 0; i < ItemCount; ++i) {
      TAlbumItem& item = *Items[size_t(i)];
      const auto [w, h] = pictureSize(item);
      item.Page = i / k + 1;
      item.Placement = AutoPlacementString(AutoPlaceRect(i, PageLayout, w, h));
    }
    RefuseTooManyPictures(ItemCount, PageLayout);
    PageCount = ItemCount / k + (ItemCount % k != 0);
  } else {
    PageCount = 0;
    int unplaced = 0;
    for (size_t i = 0; i < Items.size(); ++i) {
      const TAlbumItem& item = *Items[i];
      // -1 is an item without a page yet; it gets a page of its own below, and so does
      // an item with any other number below 1 (harmless: the total is bounded below).
      // A number above kMaxAlbumPage can only come from a damaged file, and taking it
      // would make every reader build pages without end.
      if (item.Page < 1) {
        Items[i]->Page = -1;
        ++unplaced;
        continue;
      }
      if (item.Page > kMaxAlbumPage)
        throw EVelloriaError(QStringLiteral("The album is damaged: item %1 (%2) stands on "
                                            "page %3; pages are numbered from 1 to %4.")
                                 .arg(i)
                                 .arg(item.Kind == TItemKind::ikText
                                          ? QStringLiteral("a text")
                                          : QStringLiteral("\"%1\"").arg(item.FileName))
                                 .arg(item.Page)
                                 .arg(kMaxAlbumPage)
                                 .toStdString());
      PageCount = std::max(PageCount, item.Page);
    }
    // Both terms are at most kMaxAlbumPage and the item count: no overflow.
    if (int64_t(PageCount) + unplaced > kMaxAlbumPage)
      throw EVelloriaError(QStringLiteral("The album is damaged: its items would need %1 "
                                          "pages; an album has at most %2.")
                               .arg(int64_t(PageCount) + unplaced)
                               .arg(kMaxAlbumPage)
                               .toStdString());
    for (const auto& item : Items) {
      if (item->Page != -1) continue;
      const auto [w, h] = pictureSize(*item);
      item->Page = ++PageCount;
      item->Placement = AutoPlacementString(AutoPlaceRect(0, TPageLayout::One, w, h));
    }
  }
}

}  // namespace vel
