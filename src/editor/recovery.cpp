/*
 * Keeps a crash-recovery copy of the open album in a private folder under the application data
 * folder, named by process id and a time stamp. Changed() runs on the calling thread and debounces
 * edits, so that either a quiet pause or a maximum delay leads to Schedule. Schedule takes a state
 * from Capture and hands it to a worker thread under FMutex. The worker writes each state into a
 * ".new" folder and renames it over the main folder, keeping the previous copy as ".old" only for
 * that moment; Discard removes all three folders. Orphans lists the copies whose process no longer
 * runs, so that a later start can offer them.
 */
#include "editor/recovery.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <algorithm>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTimer>

#include "album/regular_file.h"
#include "album/work_folder.h"
#include "formats/jpeg_writer.h"
#include "formats/picture_formats.h"
#include "platform/app_data.h"
#include "services/ini_file.h"

namespace vel {

namespace {

// The notes file holds the process id, album path, time, protection flag and captions. WriteState
// writes it last, and Orphans skips any folder that lacks it.
const QString kNotes = QStringLiteral("Recovery.ini");
const QString kSection = QStringLiteral("Recovery");
const QString kAlbum = QStringLiteral("Album");
// The cover file names, in the same order as state.Covers, Aligns and Colors and the keys used in
// WriteState. They are reserved, so no item picture can take one of them.
const char* const kCoverNames[5] = {"Background.jpg", "FrontCover.jpg", "BackCover.jpg",
                                    "LeftPage.jpg", "RightPage.jpg"};

// Creates the folder with any missing parents and makes it owner-only (0700). Errors are not
// checked here; a failure shows up later when a file inside it cannot be written.
void MakePrivateFolder(const QString& path) {
  QDir().mkpath(path);
  ::chmod(QFile::encodeName(path).constData(), 0700);
}

// The file as a hard link (no copy, and it outlives the work folder), else a copy. Empty
// when done, else why not (with the system's cause).
QString LinkOrCopy(const QString& source, const QString& target) {
  // link fails, for example, across file systems; the copy is then made with mode 0600.
  if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
    return {};
  try {
    CopyRegularFile(source, target, 0600);
  } catch (const std::exception& e) {
    return QString::fromStdString(e.what());
  }
  return {};
}

// bytes as a new file path (0600); empty when done, else why not.
QString WriteNewFile(const QString& path, const QByteArray& bytes) {
  const QByteArray name = QFile::encodeName(path);
  // O_TRUNC overwrites an existing file; the 0600 mode applies only when the file is created.
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && WriteAll(fd, bytes.constData(), bytes.size());
  // errno is saved before close, so the cause reported is the one from open or write.
  const int error = errno;
  if (fd >= 0 && ::close(fd) != 0 && ok) return QStringLiteral("Unable to write %1: %2").arg(path, FileErrorText(errno));
  if (ok) return {};
  ::unlink(name.constData());
  return QStringLiteral("Unable to write %1: %2").arg(path, FileErrorText(error));
}

bool IsJpegName(const QString& path) {
  const QString ext = QFileInfo(path).suffix().toLower();
  // The test ignores case, so "Photo.JPG" counts as JPEG.
  return ext == u"jpg" || ext == u"jpeg" || ext == u"jpe" || ext == u"jfif";
}

// A bare file name every file system holds.
QString SafeBase(const QString& caption, int index) {
  // completeBaseName drops only the last suffix: "Beach.v2.jpg" gives "Beach.v2".
  QString base = QFileInfo(caption).completeBaseName();
  for (QChar& c : base)
    if (c.unicode() < 0x20 || QStringView(u"/\\:*?\"<>|").contains(c)) c = u'_';
  base = base.trimmed().left(100);
  // An empty caption at index 2 gives "Picture3". Names starting with a dot are replaced as well,
  // since such names are hidden files on Unix.
  if (base.isEmpty() || base.startsWith(u'.')) base = QStringLiteral("Picture%1").arg(index + 1);
  return base;
}

bool ProcessRuns(qint64 pid) {
  if (pid <= 0) return false;
  // Signal 0 only tests whether the process exists; EPERM means it exists under another user, so
  // it still counts as running.
  if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
  // A process id is used again: only an editor counts.
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  // When /proc cannot be read, the process is taken as running and its copy is not offered.
  if (!comm.open(QIODevice::ReadOnly)) return true;
  const QByteArray name = comm.readAll().trimmed();
  // comm holds at most 15 characters of the executable's name, which is why only that many are
  // compared.
  const QByteArray own =
      QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8().left(15);
  return name == "quillbind" || name == own;
}

}  // namespace

// The time stamp keeps folders apart when a later run gets the same process id.
TRecoveryCopy::TRecoveryCopy(QObject* parent) : QObject(parent) {
  FFolder = RecoveryRoot() + QStringLiteral("/%1-%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(NewTimeStamp());
  FQuiet = new QTimer(this);
  FQuiet->setSingleShot(true);
  connect(FQuiet, &QTimer::timeout, this, &TRecoveryCopy::Schedule);
  FThread = std::thread([this] { Worker(); });
}

// FStop is set under the mutex so the worker's wait sees it. join then waits for any write or
// discard in progress to end.
TRecoveryCopy::~TRecoveryCopy() {
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    FStop = true;
  }
  FWake.notify_all();
  FThread.join();
}

QString TRecoveryCopy::RecoveryRoot() {
  return AppDataSubfolder(QStringLiteral("Velloria")) + QStringLiteral("/Recovery");
}

// Nothing happens without a Capture function. The first change starts the clock, and each later
// change restarts the quiet timer. A burst of edits is therefore written once it pauses for
// QuietMilliseconds, or at the latest MaxMilliseconds after its first change.
void TRecoveryCopy::Changed() {
  if (!Capture) return;
  if (!FDirtySince.isValid()) FDirtySince.start();
  if (FDirtySince.elapsed() >= MaxMilliseconds) {
    Schedule();
    return;
  }
  FQuiet->start(QuietMilliseconds);
}

// Invalidating the clock starts a new dirty period. Capture runs on this thread. A newer state
// replaces a pending one the worker has not yet taken, so only the latest is written, and any
// pending discard is cancelled.
void TRecoveryCopy::Schedule() {
  FQuiet->stop();
  FDirtySince.invalidate();
  if (!Capture) return;
  std::shared_ptr<TRecoveryState> state = Capture();
  if (!state) return;
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    FPending = std::move(state);
    FDiscard = false;
  }
  FWake.notify_all();
}

void TRecoveryCopy::WriteNow() {
  // Blocks until the worker is idle: nothing pending, being written or being discarded.
  Schedule();
  Wait();
}

void TRecoveryCopy::Discard() {
  FQuiet->stop();
  FDirtySince.invalidate();
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    FPending.reset();
    FDiscard = true;
  }
  FWake.notify_all();
}

void TRecoveryCopy::Wait() {
  std::unique_lock<std::mutex> lock(FMutex);
  // The wait includes a pending discard, so after Discard it returns only once the folders are
  // gone.
  FIdle.wait(lock, [this] { return !FPending && !FWriting && !FDiscard; });
}

int TRecoveryCopy::Written() const {
  const std::lock_guard<std::mutex> lock(FMutex);
  return FWritten;
}

void TRecoveryCopy::Worker() {
  std::unique_lock<std::mutex> lock(FMutex);
  for (;;) {
    FWake.wait(lock, [this] { return FStop || FDiscard || FPending; });
    // A discard asked for just before the end still happens: the copy of changes the
    // user threw away must not be offered back.
    if (FStop && !FDiscard) break;
    if (FDiscard) {
      FDiscard = false;
      FWriting = true;
      // The lock is released during file work, so the other thread can queue a newer state or a
      // discard in the meantime.
      lock.unlock();
      Remove(FFolder);
      lock.lock();
      FWriting = false;
    } else if (FPending) {
      // Moving the state out lets the next Schedule queue a newer one while this one is written.
      const std::shared_ptr<TRecoveryState> state = std::move(FPending);
      FPending.reset();
      FWriting = true;
      lock.unlock();
      try {
        WriteState(*state, FFolder);
      } catch (const std::exception&) {
        // A copy that cannot be written (a full disk) leaves the previous one; the next
        // change tries again.
      }
      lock.lock();
      FWriting = false;
      // Counts each write attempt, including ones that failed.
      ++FWritten;
    }
    // Wakes Wait after each pass, since its condition may now hold.
    FIdle.notify_all();
  }
  FIdle.notify_all();
}

void TRecoveryCopy::Remove(const QString& folder) {
  // Removes the main copy and any ".new" or ".old" folder beside it.
  for (const QString& f : {folder, folder + QStringLiteral(".new"), folder + QStringLiteral(".old")})
    if (QFileInfo(f).isDir()) QDir(f).removeRecursively();
}

void TRecoveryCopy::WriteState(const TRecoveryState& state, const QString& folder) {
  MakePrivateFolder(RecoveryRoot());
  const QString temp = folder + QStringLiteral(".new");
  // A ".new" folder left by an interrupted write is cleared first.
  if (QFileInfo(temp).isDir()) QDir(temp).removeRecursively();
  MakePrivateFolder(temp);
  const QDir dir(temp);
  // fail removes the half-written ".new" folder and throws. Worker catches the error, so the main
  // copy stays as it was.
  auto fail = [&](const QString& what) {
    QDir(temp).removeRecursively();
    throw std::runtime_error(what.toStdString());
  };

  // Names are compared case-folded, so item pictures never clash with the reserved names, even on
  // file systems that ignore case.
  QSet<QString> used;
  for (const char* n : kCoverNames) used.insert(QString::fromLatin1(n).toCaseFolded());
  for (const char* n : {"Bar.jpg", "LayOut.txt", "Sound.mp3", "Recovery.ini"})
    used.insert(QString::fromLatin1(n).toCaseFolded());
  // Writes a picture as path; a failure names the file and its cause.
  auto writePicture = [&](const TRecoveryPicture& picture, const QString& path) {
    QString why;
    if (!picture.File.isEmpty()) {
      why = LinkOrCopy(picture.File, path);
    } else if (picture.Pixels) {
      // Encoded in memory, so that a failed write tells the system's cause.
      QImage image = picture.Pixels->ToQImageShared().convertToFormat(QImage::Format_RGB32);
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      // JPEG is encoded at quality 95 and PNG at 90.
      why = image.save(&buffer, IsJpegName(path) ? "JPEG" : "PNG", IsJpegName(path) ? 95 : 90)
                ? WriteNewFile(path, bytes)
                : QStringLiteral("Unable to write %1: the picture cannot be encoded").arg(path);
    } else {
      why = QStringLiteral("Unable to write %1: no picture").arg(path);
    }
    if (!why.isEmpty()) fail(why);
  };

  TIniFile layout(dir.filePath(QStringLiteral("LayOut.txt")));
  auto text = [&](const char* key, const QString& value) {
    if (!value.isEmpty()) layout.WriteString(kAlbum, QString::fromLatin1(key), value);
  };
  text("Title", state.Title);
  text("Author", state.Author);
  text("Comment", EscapeLayoutText(state.Comment));
  text("Copyright", state.Copyright);
  if (state.IncludeCovers) {
    const char* keys[5] = {"Background", "FrontCover", "BackCover", "LeftPage", "RightPage"};
    for (int i = 0; i < 5; ++i) {
      const TRecoveryPicture& cover = state.Covers[i];
      const QString path = dir.filePath(QString::fromLatin1(kCoverNames[i]));
      // Covers with a non-JPEG file are decoded and saved as JPEG; any read or write error
      // propagates out of WriteState.
      if (!cover.File.isEmpty() && !IsJpegName(cover.File)) {
        // The cover's name says JPEG: a picture of another kind is converted.
        TBitmap32 full;
        LoadPictureFile(full, cover.File);
        SavePictureJpeg(full, path, 95);
      } else if (!cover.Empty()) {
        writePicture(cover, path);
      }
      const QString key = QString::fromLatin1(keys[i]);
      // Align and Color are written for all five covers, including empty ones.
      layout.WriteString(kAlbum, key + QStringLiteral("Align"), AlignToText(state.Aligns[i]));
      layout.WriteString(kAlbum, key + QStringLiteral("Color"), ColorToText(state.Colors[i]));
    }
  }
  if (state.IncludeSound) {
    // The sound is linked or copied only when the file still exists.
    if (!state.SoundFile.isEmpty() && QFileInfo::exists(state.SoundFile))
      LinkOrCopy(state.SoundFile, dir.filePath(QStringLiteral("Sound.mp3")));
    layout.WriteString(kAlbum, QStringLiteral("SoundLoop"), YesNoToText(state.SoundLoop));
  }
  layout.WriteInteger(kAlbum, QStringLiteral("JpegQuality"), state.JpegQuality);
  layout.WriteString(kAlbum, QStringLiteral("ResizeMode"), ResizeModeToText(state.ResizeMode));
  layout.WriteInteger(kAlbum, QStringLiteral("MaxWidth"), state.MaxWidth);
  layout.WriteInteger(kAlbum, QStringLiteral("MaxHeight"), state.MaxHeight);
  layout.WriteString(kAlbum, QStringLiteral("ItemPerPage"), LayoutToText(state.PageLayout));
  // ItemCount tells Orphans how many caption entries to read back.
  layout.WriteInteger(kAlbum, QStringLiteral("ItemCount"), int(state.Items.size()));

  TIniFile notes(dir.filePath(kNotes));
  for (size_t i = 0; i < state.Items.size(); ++i) {
    const TRecoveryState::TItem& item = state.Items[i];
    // The same "ItemN" section name keys the item in LayOut.txt and its caption in the notes.
    const QString section = QStringLiteral("Item%1").arg(i);
    layout.WriteInteger(section, QStringLiteral("Page"), item.Page);
    if (item.Kind == TItemKind::ikText)
      layout.WriteString(section, QStringLiteral("Kind"), QStringLiteral("Text"));
    layout.WriteString(section, QStringLiteral("Placement"), item.Placement);
    if (!item.Comment.isEmpty())
      layout.WriteString(section, QStringLiteral("Comment"), EscapeLayoutText(item.Comment));
    notes.WriteString(QStringLiteral("Captions"), section, item.Caption);
    // Text items and items without a picture get no picture file.
    if (item.Kind != TItemKind::ikImage || item.Picture.Empty()) continue;
    // The file keeps its kind's extension: readers choose by it.
    QString ext = item.Picture.File.isEmpty() ? QStringLiteral("png")
                                              : QFileInfo(item.Picture.File).suffix().toLower();
    // A source file without a suffix is stored with "jpg".
    if (ext.isEmpty()) ext = QStringLiteral("jpg");
    const QString base = SafeBase(item.Caption, int(i));
    QString name = base + u'.' + ext;
    // Two items captioned "Sea" with jpg files become "Sea.jpg" and "Sea_2.jpg". A caption "Bar"
    // becomes "Bar_2.jpg", because "Bar.jpg" is reserved.
    for (int k = 2; used.contains(name.toCaseFolded()); ++k)
      name = base + u'_' + QString::number(k) + u'.' + ext;
    used.insert(name.toCaseFolded());
    writePicture(item.Picture, dir.filePath(name));
    layout.WriteString(section, QStringLiteral("FileName"), name);
  }
  // The layout is written before the notes, so a copy that has notes also has its layout.
  layout.UpdateFile();

  // Written last: a folder without notes is no copy.
  notes.WriteString(kSection, QStringLiteral("Pid"),
                    QString::number(QCoreApplication::applicationPid()));
  notes.WriteString(kSection, QStringLiteral("Album"), state.AlbumFile);
  if (!state.AlbumStamp.isEmpty())
    notes.WriteString(kSection, QStringLiteral("AlbumStamp"), state.AlbumStamp);
  notes.WriteString(kSection, QStringLiteral("Time"),
                    QDateTime::currentDateTime().toString(Qt::ISODate));
  notes.WriteString(kSection, QStringLiteral("Protected"), YesNoToText(state.Protected));
  notes.UpdateFile();
  // Applies 0600 to every file in the folder, including those written by TIniFile and the JPEG
  // writer.
  for (const QString& f : dir.entryList(QDir::Files))
    ::chmod(QFile::encodeName(dir.filePath(f)).constData(), 0600);

  // The new copy replaces the old one: at every moment one complete copy exists (the old
  // one under ".old" for an instant).
  const QString old = folder + QStringLiteral(".old");
  // A ".old" folder left from an earlier run is cleared before the swap.
  if (QFileInfo(old).isDir()) QDir(old).removeRecursively();
  const auto move = [](const QString& from, const QString& to) {
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
  };
  // On the first write there is no main folder yet, and this rename is skipped.
  if (QFileInfo(folder).isDir() && !move(folder, old))
    fail(QStringLiteral("Unable to replace %1: %2").arg(folder, FileErrorText(errno)));
  if (!move(temp, folder)) {
    const int error = errno;
    // When the new copy cannot be moved in, the old one is put back before failing.
    move(old, folder);
    fail(QStringLiteral("Unable to write %1: %2").arg(folder, FileErrorText(error)));
  }
  if (QFileInfo(old).isDir()) QDir(old).removeRecursively();
}

std::vector<TRecoveryInfo> TRecoveryCopy::Orphans() {
  std::vector<TRecoveryInfo> found;
  const QDir root(RecoveryRoot());
  if (!root.exists()) return found;
  // ".new" folders are unfinished writes and are never offered.
  for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    if (name.endsWith(QLatin1String(".new"))) continue;
    QString folder = root.filePath(name);
    if (name.endsWith(QLatin1String(".old"))) {
      // Ended between the two renames: the old copy is the one there is.
      const QString main = folder.chopped(4);
      // When the main folder exists, the ".old" folder is a leftover and is skipped.
      if (QFileInfo(main).isDir()) continue;
      if (!QDir().rename(folder, main)) continue;
      folder = main;
    }
    if (!QFileInfo::exists(folder + u'/' + kNotes)) continue;
    const TIniFile notes(folder + u'/' + kNotes);
    const qint64 pid = notes.ReadString(kSection, QStringLiteral("Pid"), QString()).toLongLong();
    // The run's own copy and the copies of running editors are skipped. A missing Pid entry reads
    // as 0, which ProcessRuns treats as not running, so that copy is offered.
    if (pid == QCoreApplication::applicationPid() || ProcessRuns(pid)) continue;
    TRecoveryInfo info;
    info.Folder = folder;
    info.AlbumFile = notes.ReadString(kSection, QStringLiteral("Album"), QString());
    info.AlbumStamp = notes.ReadString(kSection, QStringLiteral("AlbumStamp"), QString());
    info.Time = QDateTime::fromString(notes.ReadString(kSection, QStringLiteral("Time"), QString()),
                                      Qt::ISODate);
    info.Protected = notes.ReadBool(kSection, QStringLiteral("Protected"), false);
    const TIniFile layout(folder + QStringLiteral("/LayOut.txt"));
    const int n = layout.ReadInteger(kAlbum, QStringLiteral("ItemCount"), 0);
    // The loop is capped at 100000 so a corrupt ItemCount cannot run it without end.
    for (int i = 0; i < n && i < 100000; ++i)
      info.Captions << notes.ReadString(QStringLiteral("Captions"), QStringLiteral("Item%1").arg(i),
                                        QString());
    found.push_back(info);
  }
  // Sorts newest first by the time written in the notes.
  std::sort(found.begin(), found.end(),
            [](const TRecoveryInfo& a, const TRecoveryInfo& b) { return a.Time > b.Time; });
  return found;
}

}  // namespace vel
