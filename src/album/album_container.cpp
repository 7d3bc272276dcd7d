// The album container: Load, Save, Unpack and Pack of TAlbumStream on libzip, the progress
// of the archive steps and the password loop.
#include "album/album_container.h"

#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "album/album_stream.h"
#include "album/code_page.h"
#include "album/regular_file.h"
#include "album/self_running.h"
#include "album/work_folder.h"
#include "formats/picture_formats.h"
#include "gfx/error.h"
#include "gfx/parallel.h"
#include "services/password_asker.h"

namespace vel {

namespace {

std::string Str(const QString& s) { return s.toStdString(); }

QString ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  const QString text = QString::fromUtf8(zip_error_strerror(&error));
  zip_error_fini(&error);
  return text;
}

QString ZipErrorText(zip_error_t* error) { return QString::fromUtf8(zip_error_strerror(error)); }

// base + done * 50 / total, rounded half up, in 64 bits (archives pass 2 GiB).
int ArchivePercent(int base, qint64 done, qint64 total) {
  if (total <= 0) return base - 1;
  return base + int((done * 50 + total / 2) / total);
}

// What an archive step tells of its progress. The bytes come in chunks of a few KB, and
// a window that draws each report spends more than the archive: a report goes out when
// the percentage moves or a file starts.
class TArchiveProgress {
 public:
  explicit TArchiveProgress(TAlbumStream& album) : album_(album) {}
  // The bytes done so far are in the album's ArchiveBytesDone; name is the file at work.
  void Tell(const QString& name) {
    const int percent =
        ArchivePercent(album_.ProgressBase, album_.ArchiveBytesDone, album_.ArchiveBytesTotal);
    if (percent == percent_ && name == name_) return;
    percent_ = percent;
    name_ = name;
    album_.ReportProgress(album_.ArchivePhase, percent, name);
  }

 private:
  TAlbumStream& album_;
  int percent_ = INT_MIN;
  QString name_;
};

struct TZipCloser {
  explicit TZipCloser(zip_t* z = nullptr) : zip(z) {}
  TZipCloser(const TZipCloser&) = delete;  // one owner: a copy would discard twice
  TZipCloser& operator=(const TZipCloser&) = delete;
  ~TZipCloser() {
    if (zip) zip_discard(zip);
  }
  zip_t* zip = nullptr;
};

struct TZipFileCloser {
  zip_file_t* file = nullptr;
  ~TZipFileCloser() {
    if (file) zip_fclose(file);
  }
};

// One file added to the archive. libzip reads it while it writes the archive (inside
// zip_close); reading here lets the album report the file name and the real byte counts.
class TPackSource {
 public:
  TPackSource(TAlbumStream& album, TArchiveProgress& progress, QString path, QString name,
              qint64 size, time_t mtime, std::exception_ptr& failure)
      : album_(album),
        progress_(progress),
        path_(std::move(path)),
        name_(std::move(name)),
        size_(size),
        mtime_(mtime),
        failure_(failure) {
    zip_error_init(&error_);
  }
  ~TPackSource() {
    Close();
    zip_error_fini(&error_);
  }

  static zip_int64_t Callback(void* state, void* data, zip_uint64_t length,
                              zip_source_cmd_t command) {
    return static_cast<TPackSource*>(state)->Run(data, length, command);
  }

 private:
  zip_int64_t Run(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        // Only what was listed as a regular file, and no more of it than it held then: a
        // FIFO or a device put in its place neither blocks nor streams without end.
        Close();
        fd_ = OpenRegularFile(path_);
        if (fd_ < 0) {
          zip_error_set(&error_, ZIP_ER_OPEN, errno);
          return -1;
        }
        left_ = size_;
        return 0;
      case ZIP_SOURCE_READ: {
        const zip_uint64_t want = std::min<zip_uint64_t>(length, zip_uint64_t(left_));
        ssize_t n = 0;
        do {
          n = want == 0 ? 0 : ::read(fd_, data, size_t(want));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
          zip_error_set(&error_, ZIP_ER_READ, errno);
          return -1;
        }
        left_ -= n;
        if (n > 0) {
          album_.ArchiveBytesDone += n;
          try {
            progress_.Tell(name_);
          } catch (...) {
            // No exception may cross libzip; it is raised again after zip_close.
            if (!failure_) failure_ = std::current_exception();
            zip_error_set(&error_, ZIP_ER_INTERNAL, 0);
            return -1;
          }
        }
        return n;
      }
      case ZIP_SOURCE_CLOSE:
        Close();
        return 0;
      case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t)) {
          zip_error_set(&error_, ZIP_ER_INVAL, 0);
          return -1;
        }
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = zip_uint64_t(size_);
        st->mtime = mtime_;
        st->comp_method = ZIP_CM_STORE;
        st->encryption_method = ZIP_EM_NONE;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD |
                    ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        delete this;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  TAlbumStream& album_;
  TArchiveProgress& progress_;
  QString path_;
  int fd_ = -1;
  qint64 left_ = 0;
  QString name_;
  qint64 size_;
  time_t mtime_;
  std::exception_ptr& failure_;
  zip_error_t error_;
};

// One entry of the archive as the central directory describes it.
struct TEntry {
  zip_uint64_t index = 0;
  QString rawName;
  QString bareName;  // empty: not extracted (a folder entry or no usable name)
  qint64 size = 0;
  bool encrypted = false;
  zip_uint16_t encryption = ZIP_EM_NONE;
  QStringList warnings;  // of its extraction, added to the album's in entry order
};

enum class TExtractResult { Done, WrongPassword };

// What a headers-only load extracts of a picture: enough for the readers' header probes
// (the JPEG reader looks at the first 256 KB before it reads a whole file).
constexpr qint64 kHeaderBytes = 256 * 1024;

}  // namespace

TAlbumFileKind AlbumFileKind(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return TAlbumFileKind::None;
  const QByteArray head = file.read(4);
  file.close();
  // A local file header, or the end record of an archive without entries.
  if (head == QByteArray("PK\x03\x04", 4) || head == QByteArray("PK\x05\x06", 4))
    return TAlbumFileKind::Container;
  return CarriesAlbum(path) ? TAlbumFileKind::SelfRunning : TAlbumFileKind::None;
}

namespace {

constexpr const char* kPartialSuffix = ".velloria-part";

}  // namespace

QString PartialSavePath(const QString& target) {
  const QFileInfo info(target);
  return info.absolutePath() + QStringLiteral("/.%1.%2%3")
                                   .arg(info.fileName())
                                   .arg(qint64(::getpid()))
                                   .arg(QLatin1String(kPartialSuffix));
}

int RemoveStalePartialSaves(const QString& folder) {
  int removed = 0;
  QDir dir(folder);
  for (const QString& name : dir.entryList({QStringLiteral(".*") + kPartialSuffix + u'*'},
                                           QDir::Files | QDir::Hidden | QDir::System)) {
    // ".NAME.PID.velloria-part", maybe followed by libzip's ".XXXXXX".
    const qsizetype at = name.indexOf(QLatin1String(kPartialSuffix));
    const qsizetype dot = name.lastIndexOf(u'.', at - 1);
    bool ok = false;
    const qint64 pid = dot > 0 ? name.mid(dot + 1, at - dot - 1).toLongLong(&ok) : 0;
    if (!ok || pid <= 0) continue;
    // A save of a program that still runs (this one included) is left alone.
    if (::kill(pid_t(pid), 0) == 0 || errno == EPERM) continue;
    if (dir.remove(name)) ++removed;
  }
  return removed;
}

void RefuseReadOnlyTarget(const QString& target) {
  const QFileInfo info(target);
  if (!info.exists()) return;
  // The owner's write bit says read-only, also to a user the system lets write anyway.
  const QByteArray name = QFile::encodeName(target);
  if (!info.permission(QFileDevice::WriteOwner) || ::access(name.constData(), W_OK) != 0)
    throw EVelloriaError("Unable to save album " + Str(target) +
                         ": the file is read-only; it was not replaced");
}

qint64 ExpansionBound(qint64 archiveBytes) {
  const qint64 scaled = archiveBytes > kMaxAlbumBytes / kMaxExpansion
                            ? kMaxAlbumBytes
                            : archiveBytes * kMaxExpansion;
  return std::clamp(scaled, kMinExpansionBound, kMaxAlbumBytes);
}

QString BareEntryName(const QString& entryName) {
  QString name = entryName;
  name.replace('\\', '/');
  name = name.mid(name.lastIndexOf('/') + 1);
  if (name == "." || name == "..") return QString();
  return name;
}

// Reads the archive of one Unpack: its entries, the size checks and the extraction.
class TArchiveReader {
 public:
  // Messages name the album file the user opened, not a temporary container cut from it.
  TArchiveReader(TAlbumStream& album, const QString& path)
      : album_(album), path_(album.AlbumFile.isEmpty() ? path : album.AlbumFile), archivePath_(path) {
    int code = 0;
    zip_.zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!zip_.zip) {
      // libzip says "no such file" for an existing archive whose directory records an entry
      // it cannot have (a size of 0xFFFFFFFF without its 64-bit form).
      if (code == ZIP_ER_NOENT && QFileInfo(path).isFile())
        throw EVelloriaError("Unable to open album " + Str(path_) +
                             ": an entry of the archive is damaged");
      if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS)
        throw EVelloriaError("Unable to open album " + Str(path_) +
                             ": the file is not an album archive or it is damaged (" +
                             Str(ZipErrorText(code)) + ")");
      throw EVelloriaError("Unable to open album " + Str(path_) + ": " + Str(ZipErrorText(code)));
    }
    const zip_int64_t count = zip_get_num_entries(zip_.zip, 0);
    const qint64 archiveBytes = QFileInfo(path).size();
    bound_ = ExpansionBound(archiveBytes);
    // Every entry's data lies in the archive after a local header of 30 bytes and its name;
    // entries that together need more room than the archive has share their data.
    qint64 stored = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t st;
      if (zip_stat_index(zip_.zip, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0)
        throw EVelloriaError("Unable to open album " + Str(path_) + ": entry " +
                             std::to_string(i) + " is damaged");
      TEntry e;
      e.index = zip_uint64_t(i);
      e.rawName = (st.valid & ZIP_STAT_NAME) ? EntryName(zip_uint64_t(i), st.name) : QString();
      e.size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
      e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
      if (e.encrypted) e.encryption = st.encryption_method;
      const qint64 packed = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
      if (e.size < 0 || st.size > zip_uint64_t(kMaxAlbumBytes) ||
          (e.size > kBombRatioFloor && e.size / std::max<qint64>(packed, 1) > kMaxPackRatio))
        throw EVelloriaError("Unable to open album " + Str(path_) + ": entry \"" +
                             Str(e.rawName) + "\" would expand to an implausible size");
      stored += packed + 30 + ((st.valid & ZIP_STAT_NAME) ? qint64(std::strlen(st.name)) : 0);
      if (stored > archiveBytes)
        throw EVelloriaError("Unable to open album " + Str(path_) +
                             ": the archive is damaged (its entries overlap)");
      total_ += e.size;
      if (total_ > bound_)
        throw EVelloriaError("Unable to open album " + Str(path_) + ": its contents would "
                             "expand to more than " + std::to_string(bound_ >> 20) +
                             " MB, implausibly more than the archive holds");
      entries_.push_back(e);
    }
    PlanNames();
  }

  int EntryCount() const { return int(entries_.size()); }
  // Entries left out because the file system cannot hold their names.
  const std::set<QString>& SkippedNames() const { return skippedNames_; }
  qint64 TotalBytes() const { return total_; }
  bool FirstEntryEncrypted() const { return !entries_.empty() && entries_.front().encrypted; }
  // The scheme of the first entry, which decides the album's.
  TZipEncryption FirstEntryScheme() const {
    return !entries_.empty() && entries_.front().encryption == ZIP_EM_TRAD_PKWARE
               ? TZipEncryption::Classic
               : TZipEncryption::Aes256;
  }

  // Whether key opens an archive whose entries are encrypted with AES. Each such entry
  // carries a two-byte check of the password, which one wrong password in 65536 passes:
  // the key is the password when, of the first few entries, those that take it outnumber
  // those that refuse it. (Each check derives the entry's key anew, which costs some
  // milliseconds: a handful decides as well as all of them.) Once a key passed, an AES
  // entry that fails is damaged, and said to be so; the classic scheme cannot tell a
  // damaged entry from a wrong password.
  bool AesKeyFits(const QByteArray& key) {
    constexpr int kChecked = 7;
    int taken = 0, refused = 0;
    for (const TEntry& e : entries_) {
      if (!IsAes(e) || e.bareName.isEmpty() || !zip_encryption_method_supported(e.encryption, 0))
        continue;
      if (taken + refused == kChecked) break;
      zip_file_t* file = zip_fopen_index_encrypted(zip_.zip, e.index, 0, key.constData());
      if (file) {
        zip_fclose(file);
        ++taken;
        continue;
      }
      const int code = zip_error_code_zip(zip_get_error(zip_.zip));
      zip_error_clear(zip_.zip);
      if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD) ++refused;
    }
    aesKeyChecked_ = taken > refused;
    return aesKeyChecked_ || taken + refused == 0;
  }
  bool HasAesEntries() const {
    return std::any_of(entries_.begin(), entries_.end(), [](const TEntry& e) { return IsAes(e); });
  }

  // Extracts every entry under its bare name into the work folder. With a password, an
  // encrypted entry that does not decrypt, decompress and match its CRC is a wrong password:
  // the one-byte check of the encryption header lets one wrong password in 256 through.
  // With headersOnly, the layout and the fixed pictures are extracted in full and every
  // other entry only up to its first kHeaderBytes, or in full when a picture's header is
  // not found there. A whole archive of some size is extracted on every core, each thread
  // with its own handle on the archive, while this thread tells the progress.
  TExtractResult ExtractAll(const QByteArray* password, int& extracted, bool headersOnly) {
    extracted = 0;
    album_.ArchiveBytesDone = 0;
    written_ = 0;
    bytesDone_ = 0;
    for (TEntry& e : entries_) e.warnings.clear();
    const int count = int(entries_.size());
    const TExtractResult r = !headersOnly && CoreCount() > 1 && count > 1 && total_ >= kParallelBytes
                                 ? ExtractInParallel(password, extracted)
                                 : ExtractInTurn(password, extracted, headersOnly);
    for (const TEntry& e : entries_) album_.Warnings << e.warnings;
    return r;
  }

 private:
  static bool IsAes(const TEntry& e) {
    return e.encrypted && (e.encryption == ZIP_EM_AES_128 || e.encryption == ZIP_EM_AES_192 ||
                           e.encryption == ZIP_EM_AES_256);
  }

  // Below this many bytes a second handle on the archive and threads do not pay.
  static constexpr qint64 kParallelBytes = 4 << 20;

  // What one thread copies an entry's bytes through.
  struct TCopyState {
    char buffer[64 * 1024];
  };

  TExtractResult ExtractInTurn(const QByteArray* password, int& extracted, bool headersOnly) {
    auto state = std::make_unique<TCopyState>();
    TArchiveProgress progress(album_);
    for (TEntry& e : entries_) {
      if (e.bareName.isEmpty()) continue;
      const bool partial = headersOnly && !NeededInFull(e.bareName);
      const auto told = [&](qint64 n) {
        album_.ArchiveBytesDone += n;
        progress.Tell(e.bareName);
      };
      bool done = false;
      const TExtractResult r = ExtractEntry(zip_.zip, *state, e, password,
                                            partial ? kHeaderBytes : e.size, done, told);
      if (r != TExtractResult::Done) return r;
      if (done && partial && e.size > kHeaderBytes && IsPictureFile(e.bareName) &&
          !HeaderReadable(e)) {
        const QString target = album_.WorkFolder + "/" + e.bareName;
        ::unlink(QFile::encodeName(target).constData());
        const TExtractResult full = ExtractEntry(zip_.zip, *state, e, password, e.size, done, told);
        if (full != TExtractResult::Done) return full;
      }
      if (done) ++extracted;
    }
    return TExtractResult::Done;
  }

  // Handles on the archive for the threads of a parallel extraction: the reader's own and
  // as many more as threads work at once, each used by one thread at a time.
  class THandles {
   public:
    explicit THandles(TArchiveReader& reader) : reader_(reader), idle_{reader.zip_.zip} {}
    // A handle for the lifetime of the lease.
    struct TLease {
      explicit TLease(THandles& handles) : handles(handles), zip(handles.Take()) {}
      ~TLease() { handles.Give(zip); }
      THandles& handles;
      zip_t* zip;
    };

   private:
    zip_t* Take() {
      std::lock_guard<std::mutex> lock(lock_);
      if (!idle_.empty()) {
        zip_t* z = idle_.back();
        idle_.pop_back();
        return z;
      }
      int code = 0;
      zip_t* z = zip_open(QFile::encodeName(reader_.archivePath_).constData(), ZIP_RDONLY, &code);
      if (!z)
        throw EVelloriaError("Unable to open album " + Str(reader_.path_) + ": " +
                             Str(ZipErrorText(code)));
      opened_.emplace_back(z);
      return z;
    }
    void Give(zip_t* z) {
      std::lock_guard<std::mutex> lock(lock_);
      idle_.push_back(z);
    }
    TArchiveReader& reader_;
    std::mutex lock_;
    std::vector<zip_t*> idle_;
    std::list<TZipCloser> opened_;  // a list: its closers never move
  };

  TExtractResult ExtractInParallel(const QByteArray* password, int& extracted) {
    THandles handles(*this);
    const int count = int(entries_.size());
    std::atomic<int> done{0};
    // A wrong password or a failure makes the entries not yet started pointless.
    std::atomic<bool> wrong{false}, failed{false};
    TArchiveProgress progress(album_);
    ParallelForBeside(
        count,
        [&](int i) {
          TEntry& e = entries_[size_t(i)];
          if (e.bareName.isEmpty() || wrong || failed) return;
          const THandles::TLease z(handles);
          auto state = std::make_unique<TCopyState>();
          bool written = false;
          try {
            if (ExtractEntry(z.zip, *state, e, password, e.size, written,
                             [&](qint64 n) { bytesDone_ += n; }) == TExtractResult::WrongPassword)
              wrong = true;
          } catch (...) {
            failed = true;
            throw;
          }
          if (written) ++done;
        },
        [&](int finished) { TellProgress(progress, finished); });
    TellProgress(progress, count);
    extracted = done;
    return wrong ? TExtractResult::WrongPassword : TExtractResult::Done;
  }

  // The bytes extracted so far by every thread, told from this one; the entry named is the
  // first of those not finished yet.
  void TellProgress(TArchiveProgress& progress, int finished) {
    album_.ArchiveBytesDone = bytesDone_;
    progress.Tell(entries_[size_t(std::min(finished, int(entries_.size()) - 1))].bareName);
  }

  // Extracts the first limit bytes of entry e (all of it when limit is its size) through
  // the archive handle z; written tells whether a file was written (an entry can be
  // skipped with a warning). told(n) hears of every n bytes written.
  TExtractResult ExtractEntry(zip_t* z, TCopyState& state, TEntry& e, const QByteArray* password,
                              qint64 limit, bool& written, const std::function<void(qint64)>& told) {
    written = false;
    // In a protected album a plain entry can come from anyone who never knew the password:
    // it is not taken in.
    if (password && !e.encrypted) {
      e.warnings << QString("Left out the entry \"%1\": it is not encrypted like the rest "
                            "of the protected album.")
                        .arg(e.rawName);
      return TExtractResult::Done;
    }
    // Refused before libzip tries: its failure path for these loses memory.
    if (e.encrypted && !zip_encryption_method_supported(e.encryption, 0))
      throw EVelloriaError("Unable to extract \"" + Str(e.rawName) + "\" from album " +
                           Str(path_) + ": its encryption method is not supported");
    const bool tryingPassword = password && e.encrypted;
    zip_file_t* raw = password ? zip_fopen_index_encrypted(z, e.index, 0, password->constData())
                               : zip_fopen_index(z, e.index, 0);
    if (!raw) {
      const int code = zip_error_code_zip(zip_get_error(z));
      zip_error_clear(z);
      if (code == ZIP_ER_INCONS || code == ZIP_ER_NOENT || code == ZIP_ER_COMPNOTSUPP)
        throw EVelloriaError("Unable to extract \"" + Str(e.rawName) + "\" from album " +
                             Str(path_) + ": the entry is damaged (" +
                             Str(ZipErrorText(code)) + ")");
      if (tryingPassword && (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD)) {
        if (aesKeyChecked_ && IsAes(e))
          throw EVelloriaError("Unable to extract \"" + Str(e.rawName) + "\" from album " +
                               Str(path_) + ": the entry is damaged (its password check "
                               "does not match the album's password)");
        return TExtractResult::WrongPassword;
      }
      if (e.encrypted && !password) {
        e.warnings << QString("Skipped the encrypted entry \"%1\" of an album without "
                              "password.").arg(e.rawName);
        return TExtractResult::Done;
      }
      throw EVelloriaError("Unable to extract \"" + Str(e.rawName) + "\" from album " +
                           Str(path_) + ": " + Str(ZipErrorText(code)));
    }
    TZipFileCloser in{raw};
    const QString target = album_.WorkFolder + "/" + e.bareName;
    const QByteArray targetName = QFile::encodeName(target);
    TOutFile out{::open(targetName.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0) {
      if (errno == ENAMETOOLONG) {
        SkipLongName(e, e.warnings);
        return TExtractResult::Done;
      }
      throw EVelloriaError("Unable to extract \"" + Str(e.rawName) + "\" to " + Str(target) +
                           ": " + Str(FileErrorText(errno)));
    }
    auto discard = [&] {
      out.Close();
      ::unlink(targetName.constData());
    };
    qint64 entryBytes = 0;
    while (entryBytes < limit || limit >= e.size) {
      const zip_uint64_t want =
          limit >= e.size ? sizeof state.buffer
                          : std::min<zip_uint64_t>(sizeof state.buffer, zip_uint64_t(limit - entryBytes));
      const zip_int64_t n = zip_fread(in.file, state.buffer, want);
      if (n < 0) {
        const int code = zip_error_code_zip(zip_file_get_error(in.file));
        discard();
        // Under a wrong password that passed the header check the data decrypts to noise:
        // the inflater or the CRC refuses it. An AES entry opened with the album's password
        // that fails its authentication code is damaged.
        if (tryingPassword && aesKeyChecked_ && IsAes(e) &&
            (code == ZIP_ER_CRC || code == ZIP_ER_ZLIB))
          throw EVelloriaError("Unable to extract \"" + Str(e.rawName) + "\" from album " +
                               Str(path_) + ": the entry is damaged (its authentication "
                               "code does not match its content)");
        if (tryingPassword && (code == ZIP_ER_CRC || code == ZIP_ER_ZLIB))
          return TExtractResult::WrongPassword;
        throw EVelloriaError("Unable to extract \"" + Str(e.rawName) + "\" from album " +
                             Str(path_) + ": the archive is damaged (" +
                             Str(ZipErrorText(code)) + ")");
      }
      if (n == 0) break;
      entryBytes += n;
      // The sizes in the directory are the archive's word only: count what comes out.
      if (entryBytes > e.size || (written_ += n) > bound_) {
        discard();
        if (tryingPassword && entryBytes > e.size && !(aesKeyChecked_ && IsAes(e)))
          return TExtractResult::WrongPassword;
        throw EVelloriaError("Unable to extract \"" + Str(e.rawName) + "\" from album " +
                             Str(path_) + ": it expands beyond its recorded size");
      }
      if (!WriteAll(out.fd, state.buffer, n)) {
        const int error = errno;
        discard();
        throw EVelloriaError("Unable to write " + Str(target) + ": " +
                             Str(FileErrorText(error)));
      }
      told(n);
    }
    if (!out.Close()) {
      const int error = errno;
      ::unlink(targetName.constData());
      throw EVelloriaError("Unable to write " + Str(target) + ": " + Str(FileErrorText(error)));
    }
    written = true;
    return TExtractResult::Done;
  }

 public:
  // Whether the reader of a picture extracted in part finds its header in that part.
  bool HeaderReadable(const TEntry& e) const {
    try {
      ReadPictureInfo(album_.WorkFolder + "/" + e.bareName);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  // What the layout reader reads in full: the layout and the fixed pictures it decodes.
  static bool NeededInFull(const QString& name) {
    for (const char* full : {"LayOut.txt", "Bar.jpg", "Background.jpg", "FrontCover.jpg",
                             "BackCover.jpg", "LeftPage.jpg", "RightPage.jpg"})
      if (name.compare(QLatin1String(full), Qt::CaseInsensitive) == 0) return true;
    return false;
  }

 private:
  struct TOutFile {
    int fd = -1;
    ~TOutFile() { Close(); }
    bool Close() {
      if (fd < 0) return true;
      const int r = ::close(fd);
      fd = -1;
      return r == 0;
    }
  };

  // The name of entry index from its raw bytes: UTF-8 when the entry says so, else the
  // Windows code page that albums made on Windows use (libzip's own guess is CP437).
  QString EntryName(zip_uint64_t index, const char* raw) {
    const char* strict = zip_get_name(zip_.zip, index, ZIP_FL_ENC_STRICT);
    // Strictly read, a flagged name is its raw bytes; an unflagged one differs from them
    // exactly when it holds bytes above 127.
    if (!strict || std::strcmp(strict, raw) == 0) return QString::fromUtf8(raw);
    return FromWindows1252(raw);
  }

  void SkipLongName(TEntry& e, QStringList& warnings) {
    warnings << QString("Skipped the archive entry \"%1\": its name is too long for the file "
                        "system.")
                    .arg(e.rawName);
    {
      std::lock_guard<std::mutex> lock(skippedLock_);
      skippedNames_.insert(e.bareName.toCaseFolded());
    }
    e.bareName.clear();
  }

  // Entry names become bare file names in the work folder: a name holding a path is reduced
  // to its last part, and what cannot be a file of the flat album folder is left out. Each
  // change is told in the album's warnings.
  void PlanNames() {
    std::set<QString> taken;
    for (TEntry& e : entries_) {
      const bool folderEntry = e.rawName.endsWith('/') || e.rawName.endsWith('\\');
      QString bare = folderEntry ? QString() : BareEntryName(e.rawName);
      if (bare.isEmpty()) {
        if (!folderEntry)
          album_.Warnings << QString("Skipped the archive entry \"%1\": it names no file.")
                                 .arg(e.rawName);
        continue;
      }
      if (QFile::encodeName(bare).size() > NAME_MAX) {
        e.bareName = bare;
        SkipLongName(e, album_.Warnings);
        continue;
      }
      if (taken.count(bare)) {
        album_.Warnings << QString("Skipped the archive entry \"%1\": a file named \"%2\" was "
                                   "extracted already.")
                               .arg(e.rawName, bare);
        continue;
      }
      if (bare != e.rawName)
        album_.Warnings << QString("The archive entry \"%1\" holds a path; it was extracted "
                                   "as \"%2\".")
                               .arg(e.rawName, bare);
      taken.insert(bare);
      e.bareName = bare;
    }
  }

  TAlbumStream& album_;
  QString path_;
  QString archivePath_;  // the file opened (path_ is the one the user named)
  TZipCloser zip_;
  std::vector<TEntry> entries_;
  std::mutex skippedLock_;
  std::set<QString> skippedNames_;
  qint64 total_ = 0;
  qint64 bound_ = kMaxAlbumBytes;  // what the whole archive may expand to
  std::atomic<qint64> written_{0};    // by every thread: the bound on what an archive gives
  std::atomic<qint64> bytesDone_{0};  // by the threads of a parallel extraction
  bool aesKeyChecked_ = false;        // the key being tried passed AesKeyFits
};

namespace {

// Unpack, or with headersOnly the part of it that a listing needs (see ExtractAll).
bool UnpackArchive(TAlbumStream& album, const QString& archivePath, bool headersOnly) {
  album.Protected = false;
  album.Password.clear();
  album.Encryption = TZipEncryption::Aes256;
  album.MissingEntries.clear();
  album.LoadFailure = TLoadFailure::None;
  DeleteFolderFiles(album.WorkFolder);
  auto archive = std::make_unique<TArchiveReader>(album, archivePath);
  album.ContainerEntryCount = archive->EntryCount();
  album.ArchiveBytesTotal = archive->TotalBytes();
  album.ArchiveBytesDone = 0;
  auto fail = [&](TLoadFailure why) {
    album.LoadFailure = why;
    return false;
  };
  if (archive->EntryCount() == 0) return fail(TLoadFailure::EmptyArchive);

  int extracted = 0;
  auto succeeded = [&] {
    album.MissingEntries = archive->SkippedNames();
    return true;
  };
  if (!archive->FirstEntryEncrypted()) {
    archive->ExtractAll(nullptr, extracted, headersOnly);
    return extracted > 0 ? succeeded() : fail(TLoadFailure::NothingExtracted);
  }

  const TPasswordAsker& asker = album.PasswordAsker ? album.PasswordAsker : DefaultPasswordAsker();
  if (!asker) return fail(TLoadFailure::Cancelled);
  QString caption = "Password Required";
  QString label = "Password";
  bool wrong = false;
  for (;;) {
    QString password;
    if (!asker(caption, label, password))
      return fail(wrong ? TLoadFailure::WrongPassword : TLoadFailure::Cancelled);
    if (password.size() > kMaxPasswordLength) throw EVelloriaError(kPasswordTooLong);
    // Albums made on Windows were encrypted under the code-page bytes of the password.
    std::vector<QByteArray> keys{password.toUtf8()};
    QByteArray windowsKey;
    if (ToWindows1252(password, windowsKey) && windowsKey != keys.front())
      keys.push_back(windowsKey);
    for (const QByteArray& key : keys) {
      if (!key.isEmpty() && (!archive->HasAesEntries() || archive->AesKeyFits(key)) &&
          archive->ExtractAll(&key, extracted, headersOnly) == TExtractResult::Done && extracted > 0) {
        album.Protected = true;
        album.Password = password;
        album.Encryption = archive->FirstEntryScheme();
        return succeeded();
      }
      DeleteFolderFiles(album.WorkFolder);
    }
    wrong = true;
    caption = "Password Incorrect!";
    label = "The password is not correct. Enter the password again.";
  }
}

}  // namespace

bool TAlbumStream::Unpack(const QString& archivePath) {
  return UnpackArchive(*this, archivePath, false);
}

bool TAlbumStream::Pack(const QString& target) {
  RefuseReadOnlyTarget(target);
  // The previous file at target stays untouched until the new archive is complete: libzip
  // writes a temporary file beside it and renames that over it on success only.
  const QString password = Protected ? Password : QString();
  if (Protected && password.isEmpty())
    throw EVelloriaError("Unable to save album " + Str(target) +
                         ": the album is protected but has no password");
  if (password.size() > kMaxPasswordLength) throw EVelloriaError(kPasswordTooLong);

  // Regular files only (a link to one is the folder owner's choice and is followed); what
  // else the folder holds is named in the warnings.
  QFileInfoList files;
  for (const QFileInfo& entry : QDir(WorkFolder).entryInfoList(
           QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
    if (IsRegularFile(entry.filePath()))
      files << entry;
    else if (!entry.isDir() || entry.isSymLink())
      Warnings << QString("Skipped \"%1\": it is not a regular file.").arg(entry.fileName());
  }
  if (files.isEmpty()) return false;
  // The layout goes first: the desktop's type detection knows an album by a local header
  // at 0 naming "LayOut.txt" (at offset 30); the other files keep their name order.
  std::stable_partition(files.begin(), files.end(), [](const QFileInfo& f) {
    return f.fileName().compare(QLatin1String("LayOut.txt"), Qt::CaseInsensitive) == 0;
  });

  // The archive is written as a partial file of ours beside the target and renamed over it
  // once complete; partial files that a killed save left in this folder go first.
  RemoveStalePartialSaves(QFileInfo(target).absolutePath());
  const QString partial = PartialSavePath(target);
  struct TPartial {
    QString path;
    ~TPartial() {
      if (path.isEmpty()) return;
      QFile::remove(path);
      // libzip's own temporary file of it, should the failure have left one.
      const QFileInfo info(path);
      for (const QString& name : QDir(info.absolutePath())
                                     .entryList({info.fileName() + QStringLiteral(".*")},
                                                QDir::Files | QDir::Hidden))
        QFile::remove(info.absolutePath() + u'/' + name);
    }
  } partialGuard{partial};
  int code = 0;
  TZipCloser zip{zip_open(QFile::encodeName(partial).constData(), ZIP_CREATE | ZIP_TRUNCATE,
                          &code)};
  if (!zip.zip)
    throw EVelloriaError("Unable to create album " + Str(target) + ": " +
                         Str(ZipErrorText(code)));
  const QByteArray key = password.toUtf8();
  const zip_uint16_t method =
      Encryption == TZipEncryption::Classic ? ZIP_EM_TRAD_PKWARE : ZIP_EM_AES_256;
  if (!key.isEmpty() && !zip_encryption_method_supported(method, 1))
    throw EVelloriaError("Unable to save album " + Str(target) +
                         ": this system's ZIP library cannot encrypt with " +
                         (method == ZIP_EM_AES_256 ? "AES-256" : "the classic ZIP encryption"));
  std::exception_ptr failure;
  ArchiveBytesTotal = 0;
  ArchiveBytesDone = 0;
  TArchiveProgress progress(*this);
  for (const QFileInfo& file : files) {
    const QString name = file.fileName();
    auto* state = new TPackSource(*this, progress, file.filePath(), name, file.size(),
                                  file.lastModified().toSecsSinceEpoch(), failure);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&TPackSource::Callback, state, &error);
    if (!source) {
      delete state;
      const QString why = ZipErrorText(&error);
      zip_error_fini(&error);
      throw EVelloriaError("Unable to add " + Str(name) + " to album " + Str(target) + ": " +
                           Str(why));
    }
    zip_error_fini(&error);
    const zip_int64_t index =
        zip_file_add(zip.zip, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      throw EVelloriaError("Unable to add " + Str(name) + " to album " + Str(target) + ": " +
                           Str(ZipErrorText(zip_get_error(zip.zip))));
    }
    if (zip_set_file_compression(zip.zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 9) != 0 ||
        (!key.isEmpty() &&
         zip_file_set_encryption(zip.zip, zip_uint64_t(index), method, key.constData()) != 0))
      throw EVelloriaError("Unable to add " + Str(name) + " to album " + Str(target) + ": " +
                           Str(ZipErrorText(zip_get_error(zip.zip))));
    ArchiveBytesTotal += file.size();
  }
  if (zip_close(zip.zip) != 0) {
    const QString why = ZipErrorText(zip_get_error(zip.zip));
    if (failure) std::rethrow_exception(failure);
    throw EVelloriaError("Unable to write album " + Str(target) + ": " + Str(why));
  }
  zip.zip = nullptr;
  // A replaced album keeps its permissions.
  const QFileInfo previous(target);
  if (previous.exists()) QFile::setPermissions(partial, previous.permissions());
  // libzip closes its file without syncing it: the new album is on the disk before its
  // name replaces the old one, so that a power cut leaves one of the two whole.
  const int fd = ::open(QFile::encodeName(partial).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw EVelloriaError("Unable to write album " + Str(target) + ": " +
                         Str(FileErrorText(error)));
  }
  ::close(fd);
  if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0)
    throw EVelloriaError("Unable to write album " + Str(target) + ": " +
                         Str(FileErrorText(errno)));
  partialGuard.path.clear();
  const int folder =
      ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);  // the rename itself; a folder that cannot be synced is no failure
    ::close(folder);
  }
  return true;
}

namespace {

bool LoadAlbum(TAlbumStream& album, const QString& path, bool headersOnly) {
  album.AlbumFile = path;
  album.HeadersOnly = headersOnly;
  album.Warnings.clear();
  album.MissingEntries.clear();
  const QFileInfo info(path);

  if (info.isDir()) {
    album.WorkFolder = path;
    album.ContainerEntryCount = 0;
    try {
      album.ReportProgress(TAlbumProgressKind::pkStart, 0, "Loading Directory ...");
      album.ProgressBase = 50;
      album.ReadLayout();
    } catch (...) {
      album.WorkFolder.clear();  // the user's own folder: never removed
      throw;
    }
    album.ReportProgress(TAlbumProgressKind::pkDone, 100, "Complete.");
    album.WorkFolder.clear();
    return true;
  }

  QString ext = info.suffix().toLower();
  // Self-running albums made here are ELF programs, often named without ".exe"; an album
  // under any other name is known by its content.
  if (ext != "abm" && ext != "exe") {
    const TAlbumFileKind kind = AlbumFileKind(path);
    if (kind == TAlbumFileKind::Container) ext = "abm";
    if (kind == TAlbumFileKind::SelfRunning) ext = "exe";
  }
  album.LoadFailure = TLoadFailure::None;
  if (ext != "abm" && ext != "exe") {
    album.LoadFailure = TLoadFailure::NotAnAlbum;
    return false;
  }

  // Whatever ends a load early removes the work folder and temporary container it made.
  QString tempContainer;
  auto cleanUp = [&] {
    if (!tempContainer.isEmpty()) QFile::remove(tempContainer);
    CloseWorkFolder(album.WorkFolder);
    album.WorkFolder.clear();
  };
  try {
    QString archive = path;
    if (ext == "abm") {
      album.WorkFolder = CreateNewWorkFolder();
      album.ArchivePhase = TAlbumProgressKind::pkExtract;
      album.ReportProgress(TAlbumProgressKind::pkStart, 0, "Extracting File ...");
      album.ProgressBase = 0;
    } else {
      album.WorkFolder.clear();
      album.ReportProgress(TAlbumProgressKind::pkStart, 0, "Extracting EXE File ...");
      tempContainer = CreateNewTempFile(".abm");
      if (!ExtractAppendedAlbum(path, tempContainer)) {
        cleanUp();
        album.LoadFailure = TLoadFailure::NotAnAlbum;
        return false;
      }
      archive = tempContainer;
      album.WorkFolder = CreateNewWorkFolder();
      album.ArchivePhase = TAlbumProgressKind::pkExtract;
      album.ProgressBase = 30;
    }
    const bool unpacked = UnpackArchive(album, archive, headersOnly);
    if (!tempContainer.isEmpty()) {
      QFile::remove(tempContainer);
      tempContainer.clear();
    }
    if (!unpacked) {
      cleanUp();
      return false;
    }
    album.ProgressBase = ext == "abm" ? 50 : 70;
    album.ReadLayout();
  } catch (...) {
    cleanUp();
    throw;
  }
  album.ReportProgress(TAlbumProgressKind::pkDone, 100, "Complete.");
  return true;
}

}  // namespace

bool TAlbumStream::Load(const QString& path) { return LoadAlbum(*this, path, false); }

bool LoadAlbumHeaders(TAlbumStream& album, const QString& path) {
  return LoadAlbum(album, path, true);
}

bool TAlbumStream::Save(const QString& target, int mode) {
  AlbumFile = target;
  Warnings.clear();
  if (mode != 0 && mode != 1) return false;
  if (mode == 1) IncludeCovers = true;
  auto cleanUp = [&] {
    CloseWorkFolder(WorkFolder);
    WorkFolder.clear();
  };
  RefuseReadOnlyTarget(target);
  try {
    WorkFolder = CreateNewWorkFolder();
    ArchivePhase = TAlbumProgressKind::pkPack;
    ReportProgress(TAlbumProgressKind::pkStart, 0, "Saving File ...");
    ProgressBase = 0;
    WriteLayout();
    if (mode == 0) {
      ProgressBase = 50;
      if (!Pack(target))
        throw EVelloriaError("Unable to save album " + Str(target) + ": nothing to pack");
    } else {
      WriteSelfRunningAlbum(*this, target);
    }
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
  ReportProgress(TAlbumProgressKind::pkDone, 100, "Complete.");
  return true;
}

}  // namespace vel
