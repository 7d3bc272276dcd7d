/*
 * Builds and reads self-running albums: a viewer program whose copied header carries, at
 * kSelfRunningMarkerPos, a marker and the offset at which an album container appended after the
 * program begins. JoinSelfRunning checks that the viewer can carry this pair, then writes the
 * header, the rest of the program and the container into a TPendingFile that is renamed over the
 * target only once complete. CarriesAlbum and ExtractAppendedAlbum read the pair back through
 * ReadMarker. WriteSelfRunningAlbum is the entry point: it fills in missing default pictures,
 * packs a temporary container, joins it and removes it.
 */
#include "album/self_running.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "album/album_config.h"
#include "album/album_container.h"
#include "album/album_stream.h"
#include "album/regular_file.h"
#include "album/work_folder.h"
#include "gfx/error.h"
#include "platform/file_errors.h"

namespace vel {

namespace {

std::string Str(const QString& s) { return s.toStdString(); }

// The marker and the offset of a file, when it has both and the offset lies inside it.
bool ReadMarker(QFile& file, quint32& offset) {
  const qint64 size = file.size();
  // The whole header must exist before the seek, so a program shorter than kSelfRunningHeaderEnd
  // is never taken as carrying an album.
  if (size < kSelfRunningHeaderEnd || !file.seek(kSelfRunningMarkerPos)) return false;
  uchar header[8];
  if (file.read(reinterpret_cast<char*>(header), 8) != 8) return false;
  if (qFromLittleEndian<quint32>(header) != kSelfRunningMarker) return false;
  offset = qFromLittleEndian<quint32>(header + 4);
  // An offset that points into the header, or at or past the end, is rejected; an offset equal to
  // size would leave no album bytes.
  return offset >= kSelfRunningHeaderEnd && qint64(offset) < size;
}

void CopyBytes(QFile& from, QIODevice& to, qint64 count, const QString& fromName,
               const QString& toName) {
  QByteArray buffer(256 * 1024, Qt::Uninitialized);
  while (count > 0) {
    const qint64 n = from.read(buffer.data(), std::min<qint64>(count, buffer.size()));
    if (n <= 0)
      throw EVelloriaError("Unable to read " + Str(fromName) + ": " + Str(from.errorString()));
    // errno is zeroed so that any value seen after a failed write comes from that write, which is
    // what WriteFailureText receives.
    errno = 0;
    if (to.write(buffer.constData(), n) != n) {
      const int error = errno;
      const auto* file = qobject_cast<const QFileDevice*>(&to);
      throw EVelloriaError("Unable to write " + Str(toName) + ": " +
                           Str(file ? WriteFailureText(*file, error) : to.errorString()));
    }
    count -= n;
  }
}

// A new file beside a target, renamed over it once complete; removed when left unfinished.
// It is named as a partial save of ours, so that a killed save's file is known as such and
// removed by the next save to that folder.
class TPendingFile {
 public:
  explicit TPendingFile(const QString& target) : target_(target) {
    // Stale partial saves in the target's folder are cleared before this one is created, so the
    // new file is never among those removed.
    RemoveStalePartialSaves(QFileInfo(target).absolutePath());
    name_ = QFile::encodeName(PartialSavePath(target)) + ".XXXXXX";
    // mkostemp replaces the six X characters of name_ in place, which is why name_ is a writable
    // byte array, kept for the later unlink and rename.
    fd_ = ::mkostemp(name_.data(), O_CLOEXEC);
    if (fd_ < 0) Fail("Unable to create " + Str(target), errno);
  }
  ~TPendingFile() {
    if (fd_ >= 0) ::close(fd_);
    // Until Commit succeeds, every exit, thrown or not, removes the partial file and leaves the
    // target untouched.
    if (!committed_) ::unlink(name_.constData());
  }

  void Write(const char* data, qint64 count) {
    if (!WriteAll(fd_, data, count)) Fail("Unable to write " + Str(target_), errno);
  }

  // Copies count bytes of from, from its current position.
  void Copy(QFile& from, qint64 count) {
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    while (count > 0) {
      const qint64 n = from.read(buffer.data(), std::min<qint64>(count, buffer.size()));
      if (n <= 0)
        throw EVelloriaError("Unable to read " + Str(from.fileName()) + ": " +
                             Str(from.errorString()));
      Write(buffer.constData(), n);
      count -= n;
    }
  }

  // Completes the file with mode (less the umask) and puts it in the target's place.
  void Commit(mode_t mode) {
    // The umask can only be read by setting it, so it is set to 0 and restored at once; fchmod
    // does not apply the umask itself, hence the explicit mask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // fsync comes before the rename so that the target never names a file whose data is not yet
    // written out.
    if (::fchmod(fd_, mode & ~mask) != 0 || ::fsync(fd_) != 0)
      Fail("Unable to write " + Str(target_), errno);
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) Fail("Unable to write " + Str(target_), errno);
    // rename replaces the target in one step; if it fails, committed_ stays false and the
    // destructor removes the temporary file.
    if (::rename(name_.constData(), QFile::encodeName(target_).constData()) != 0)
      Fail("Unable to write " + Str(target_), errno);
    committed_ = true;
  }

 private:
  [[noreturn]] static void Fail(const std::string& what, int error) {
    throw EVelloriaError(what + ": " + Str(FileErrorText(error)));
  }

  QString target_;
  QByteArray name_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace

bool CarriesAlbum(const QString& program) {
  QFile file(program);
  quint32 offset = 0;
  return file.open(QIODevice::ReadOnly) && ReadMarker(file, offset);
}

bool ExtractAppendedAlbum(const QString& program, const QString& container) {
  QFile in(program);
  if (!in.open(QIODevice::ReadOnly))
    throw EVelloriaError("Unable to open album " + Str(program) + ": " + Str(in.errorString()));
  QFile out(container);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw EVelloriaError("Unable to create " + Str(container) + ": " + Str(out.errorString()));
  quint32 offset = 0;
  if (!ReadMarker(in, offset)) return false;
  if (!in.seek(offset))
    throw EVelloriaError("Unable to read " + Str(program) + ": " + Str(in.errorString()));
  CopyBytes(in, out, in.size() - offset, program, container);
  errno = 0;
  if (!out.flush())
    throw EVelloriaError("Unable to write " + Str(container) + ": " +
                         Str(WriteFailureText(out, errno)));
  return true;
}

bool CanCarryAlbum(const QString& program, QString* why) {
  auto fail = [&](const QString& text) {
    if (why) *why = text;
    return false;
  };
  QFile file(program);
  if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
  const QByteArray head = file.read(kSelfRunningHeaderEnd);
  if (head.size() < kSelfRunningHeaderEnd) return fail("the program is too short");
  // A program that is not ELF is accepted without any further checks.
  if (!head.startsWith("\x7f" "ELF")) return true;
  const auto* b = reinterpret_cast<const uchar*>(head.constData());
  // 64-bit little-endian, program headers right after the 64-byte file header in 56-byte
  // entries: entry 1 spans bytes 120..175 and its offset field is bytes 128..135.
  if (b[4] != 2 || b[5] != 1) return fail("not a 64-bit little-endian ELF program");
  const quint64 phoff = qFromLittleEndian<quint64>(b + 32);
  const quint16 phentsize = qFromLittleEndian<quint16>(b + 54);
  const quint16 phnum = qFromLittleEndian<quint16>(b + 56);
  if (phoff != 64 || phentsize != 56 || phnum < 2)
    return fail("its program headers do not leave bytes 128 to 135 free");
  const quint32 type = qFromLittleEndian<quint32>(b + 120);
  constexpr quint32 kPtNull = 0, kPtGnuStack = 0x6474e551;
  // Only an entry 1 of type null or GNU stack is accepted, because the marker and offset are
  // written over bytes 128 to 135, inside that entry.
  if (type != kPtNull && type != kPtGnuStack)
    return fail("it was not prepared to carry an album (bytes 128 to 135 are in use)");
  return true;
}

void JoinSelfRunning(const QString& viewer, const QString& container, const QString& target) {
  QString why;
  if (!QFileInfo(viewer).isFile())
    throw EVelloriaError("Unable to save self-running album " + Str(target) +
                         ": the viewer program " + Str(viewer) + " is missing");
  if (!CanCarryAlbum(viewer, &why))
    throw EVelloriaError("Unable to save self-running album " + Str(target) +
                         ": the viewer program " + Str(viewer) + " cannot carry an album (" +
                         Str(why) + ")");
  QFile program(viewer);
  if (!program.open(QIODevice::ReadOnly))
    throw EVelloriaError("Unable to read " + Str(viewer) + ": " + Str(program.errorString()));
  QFile album(container);
  if (!album.open(QIODevice::ReadOnly))
    throw EVelloriaError("Unable to read " + Str(container) + ": " + Str(album.errorString()));
  // The viewer's size becomes the album's offset; it must cover the header and fit the 32-bit
  // offset field, so a viewer of 4 GiB or more is refused.
  const qint64 offset = program.size();
  if (offset < kSelfRunningHeaderEnd || offset > qint64(0xFFFFFFFFu))
    throw EVelloriaError("Unable to save self-running album " + Str(target) +
                         ": the viewer program has an unusable size");

  // Written beside target and renamed over it when complete: a failure (a full disk) leaves
  // the previous file as it was.
  TPendingFile out(target);
  // The header is read after TPendingFile exists, so if this read fails, the throw lets the
  // destructor remove the partial file.
  QByteArray head = program.read(kSelfRunningHeaderEnd);
  if (head.size() != kSelfRunningHeaderEnd)
    throw EVelloriaError("Unable to read " + Str(viewer) + ": " + Str(program.errorString()));
  auto* b = reinterpret_cast<uchar*>(head.data());
  // Worked case: a 2,000,000-byte viewer gets the marker and offset 2000000 in its copied header,
  // and the container then starts at byte 2000000 of the target.
  qToLittleEndian<quint32>(kSelfRunningMarker, b + kSelfRunningMarkerPos);
  qToLittleEndian<quint32>(quint32(offset), b + kSelfRunningMarkerPos + 4);
  out.Write(head.constData(), head.size());
  // The rest of the viewer follows the header unchanged, so the target is the viewer with only
  // those eight bytes altered, followed by the container.
  out.Copy(program, offset - kSelfRunningHeaderEnd);
  out.Copy(album, album.size());
  // 0777 less the umask makes the joined album executable.
  out.Commit(0777);
}

QString EmbeddedViewerProgram() {
  const QString folder = QCoreApplication::applicationDirPath();
  const QString embed = folder + "/leafturn-embed";
  // A viewer named for embedding is preferred when it is present in the program's folder;
  // otherwise the plain viewer path is returned, whether or not it exists.
  return QFileInfo(embed).isFile() ? embed : folder + "/leafturn";
}

QString PortableViewerProgram() {
  return QCoreApplication::applicationDirPath() + "/leafturn-portable";
}

QString ViewerProgramPath(const TAlbumStream& album) {
  if (!album.ViewerProgram.isEmpty()) return album.ViewerProgram;
  return EmbeddedViewerProgram();
}

QString DefaultPicturesFolder(const TAlbumStream& album) {
  if (!album.DefaultFolder.isEmpty()) return album.DefaultFolder;
  return QCoreApplication::applicationDirPath() + "/Default";
}

void WriteSelfRunningAlbum(TAlbumStream& album, const QString& target) {
  const QString viewer = ViewerProgramPath(album);
  // Found missing before the packing work, not after it.
  if (!QFileInfo(viewer).isFile())
    throw EVelloriaError("Unable to save self-running album " + Str(target) +
                         ": the viewer program " + Str(viewer) + " is missing");
  const QString defaults = DefaultPicturesFolder(album);
  for (const char* name : {"Bar.jpg", "Background.jpg", "FrontCover.jpg", "BackCover.jpg",
                           "LeftPage.jpg", "RightPage.jpg"}) {
    const QString own = album.WorkFolder + "/" + name;
    QString fallback = defaults + "/" + name;
    // Without a Default folder of its own choosing, the album gets the pictures built into
    // the program where the program's Default folder lacks them.
    if (album.DefaultFolder.isEmpty() && !QFileInfo(fallback).isFile())
      fallback = BuiltInDefaultPicture(QString::fromLatin1(name));
    // Pictures the work folder already has are kept; only missing ones are copied, and only from a
    // fallback that is a file.
    if (!QFileInfo::exists(own) && QFileInfo(fallback).isFile()) {
      if (!QFile::copy(fallback, own))
        throw EVelloriaError("Unable to copy " + Str(fallback) + " to " + Str(own));
      // A copy of a built-in picture is read-only like its source.
      QFile::setPermissions(own, QFile::permissions(own) | QFileDevice::WriteOwner);
    }
  }
  // ProgressBase is set to 30 before packing and to 70 before joining, marking the two stages.
  album.ProgressBase = 30;
  const QString container = CreateNewTempFile(".abm");
  try {
    if (!album.Pack(container))
      throw EVelloriaError("Unable to save self-running album " + Str(target) +
                           ": nothing to pack");
    album.ProgressBase = 70;
    JoinSelfRunning(viewer, container, target);
  } catch (...) {
    QFile::remove(container);
    throw;
  }
  QFile::remove(container);
}

}  // namespace vel
