// Feeds damaged variants of small valid albums to TAlbumStream::Load: truncations, bit
// flips, overwritten and duplicated byte runs, of plain, protected and self-running albums.
// Every input must load, return false or fail with EVelloriaError, and leave no work folder
// or temporary file behind; anything else (a crash, a sanitizer report, another exception,
// a leftover) is a finding.
//
//   fuzz_album [--seconds N] [--seed S]
//   fuzz_album --replay FILE      (loads one kept input)
#include <chrono>
#include <cstdio>
#include <random>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "album/album_stream.h"
#include "album/work_folder.h"
#include "gfx/error.h"
#include "platform/app_data.h"

// With LeakSanitizer linked in, each input is checked for leaks on its own.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

using Clock = std::chrono::steady_clock;

// Returns an empty array when the file cannot be opened, so a failed read gives an empty seed
// instead of an error.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opens and every byte is written; the fuzz loop ignores the result.
bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Builds an opaque picture whose red comes from x and salt, green from y and blue from x xor y, so
// each salt gives different pixels; e.g. pixel (1, 0) with salt 0 is 0xFF250001.
vel::TBitmap32 Pattern(int w, int h, int salt) {
  vel::TBitmap32 p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p.SetPixel(x, y, 0xFF000000u | vel::TColor32((x * 37 + salt) & 0xFF) << 16 |
                           vel::TColor32((y * 53) & 0xFF) << 8 | vel::TColor32((x ^ y) & 0xFF));
  return p;
}

// Saves a small album to seed.abm and returns its bytes. Each call overwrites the same file, so
// the seeds live only in memory. It holds three images of 16, 17 and 18 by 12 pixels, a text item,
// and optionally a front cover and a password.
QByteArray MakeAlbum(const QString& dir, vel::TPageLayout layout, bool covers, bool protect) {
  vel::TAlbumStream album;
  album.Clear();
  album.Title = "Seed";
  album.Comment = "two\nlines";
  album.PageLayout = layout;
  album.ResizeMode = vel::TResizeMode::rmKeep;
  for (int i = 0; i < 3; ++i) {
    const vel::TBitmap32 p = Pattern(16 + i, 12, i);
    album.AddItem(i + 1, vel::TItemKind::ikImage, &p, QString("p%1.jpg").arg(i), "c",
                  "8,8,16,12,TRUE,0,255,,TRUE,FALSE,0,");
  }
  album.AddItem(1, vel::TItemKind::ikText, nullptr, "", "t", "1,2,3,");
  if (covers) {
    album.IncludeCovers = true;
    album.FrontCoverPicture = Pattern(10, 12, 7);
  }
  album.Protected = protect;
  // "pw" is the answer both password askers below give.
  album.Password = protect ? "pw" : "";
  const QString file = dir + "/seed.abm";
  album.Save(file, 0);
  return ReadAll(file);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int seconds = 60;
  // Random unless --seed is given; it is printed so that a run can be repeated.
  unsigned seed = unsigned(std::random_device{}());
  // Options are read in pairs, and an option left without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const QByteArray a = argv[i];
    if (a == "--seconds") seconds = std::atoi(argv[i + 1]);
    if (a == "--seed") seed = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
  }
  QTemporaryDir dir;
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/data"));
  // Replay needs exactly two arguments. The asker answers "pw" but accepts only the prompt
  // labelled Password.
  if (argc == 3 && QByteArray(argv[1]) == "--replay") {
    vel::TAlbumStream album;
    album.PasswordAsker = [](const QString&, const QString& label, QString& password) {
      password = "pw";
      return label == "Password";
    };
    try {
      std::printf("loaded: %d\n", int(album.Load(QString::fromLocal8Bit(argv[2]))));
      vel::CloseWorkFolder(album.WorkFolder);
    } catch (const vel::EVelloriaError& e) {
      std::printf("error: %s\n", e.what());
    }
    return 0;
  }
  std::printf("seed %u, %d seconds\n", seed, seconds);
  std::fflush(stdout);

  struct TSeed {
    QString name;
    QByteArray bytes;
  };
  std::vector<TSeed> seeds;
  seeds.push_back({"plain.abm", MakeAlbum(dir.path(), vel::TPageLayout::Custom, true, false)});
  seeds.push_back({"six.abm", MakeAlbum(dir.path(), vel::TPageLayout::Six, false, false)});
  seeds.push_back({"locked.abm", MakeAlbum(dir.path(), vel::TPageLayout::Custom, false, true)});
  // Builds a 512-byte stub starting with "MZ" and zeros. It puts 250 at byte 128 and its own
  // length, 512, at byte 132, which is where the appended plain album begins.
  QByteArray pe("MZ");
  pe.append(QByteArray(510, '\0'));
  qToLittleEndian<quint32>(250, reinterpret_cast<uchar*>(pe.data()) + 128);
  qToLittleEndian<quint32>(quint32(pe.size()), reinterpret_cast<uchar*>(pe.data()) + 132);
  seeds.push_back({"album.exe", pe + seeds[0].bytes});

  // Entries in the application-data subfolder before any input; after each input the count must
  // equal this.
  const int baseline = int(QDir(vel::AppDataSubfolder("Velloria"))
                               .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                               .size());
  std::mt19937 rng(seed);
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  long runs = 0, loaded = 0, refused = 0, errors = 0;
  while (Clock::now() < end) {
    const TSeed& s = seeds[rng() % seeds.size()];
    QByteArray bytes = s.bytes;
    // One to four edits are made, and they stop early once the bytes are empty.
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
      const int at = int(rng() % unsigned(bytes.size()));
      switch (rng() % 4) {
        case 0: bytes.truncate(at); break;
        // Flips one random bit of the byte at position at.
        case 1: bytes[at] = char(bytes[at] ^ (1 << (rng() % 8))); break;
        case 2: {
          // Up to 16 bytes are overwritten with random values, clamped so the run never passes the
          // end.
          const int n = std::min<int>(1 + int(rng() % 16), bytes.size() - at);
          for (int k = 0; k < n; ++k) bytes[at + k] = char(rng());
          break;
        }
        default: {
          // Duplicates up to 64 bytes in place; e.g. with at = 10 and n = 5, bytes 10..14 appear
          // twice and the input grows by 5.
          const int n = std::min<int>(1 + int(rng() % 64), bytes.size() - at);
          bytes.insert(at, bytes.mid(at, n));
        }
      }
    }
    // The file keeps the seed's name, so a kept input shows which seed it came from.
    const QString path = dir.path() + "/input-" + s.name;
    WriteAll(path, bytes);
    vel::TAlbumStream album;
    // Only the Password prompt gets an answer; any other prompt is cancelled.
    album.PasswordAsker = [](const QString&, const QString& label, QString& password) {
      if (label != "Password") return false;  // one try, then cancel
      password = "pw";
      return true;
    };
    try {
      if (album.Load(path)) {
        ++loaded;
        // The work folder of a loaded album is closed here, so the leftover check below counts
        // only what the load itself left.
        vel::CloseWorkFolder(album.WorkFolder);
      } else {
        ++refused;
      }
    } catch (const vel::EVelloriaError&) {
      ++errors;
    } catch (const std::exception& e) {
      // The input is kept one level above the temporary folder, because that folder is removed
      // when the program exits.
      WriteAll(dir.path() + "/../fuzz_album-finding-" + s.name, bytes);
      std::printf("FINDING: unexpected exception %s (input kept beside the temp folder)\n",
                  e.what());
      return 1;
    }
    ++runs;
    // The weak symbol is null without LeakSanitizer, which skips the check.
    if (__lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check()) {
      WriteAll(dir.path() + "/../fuzz_album-leak-" + s.name, bytes);
      std::printf("FINDING: leak (input kept beside the temp folder)\n");
      std::fflush(stdout);
      return 1;
    }
    const int now = int(QDir(vel::AppDataSubfolder("Velloria"))
                            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                            .size());
    // Any change from the baseline, more or fewer entries, ends the run with the input kept.
    if (now != baseline) {
      WriteAll(dir.path() + "/../fuzz_album-finding-" + s.name, bytes);
      std::printf("FINDING: %d entries left in the application-data folder\n", now - baseline);
      return 1;
    }
  }
  // Every input that returned lands in exactly one of the three counts.
  std::printf("%ld inputs: %ld loaded, %ld refused quietly, %ld clear errors\n", runs, loaded,
              refused, errors);
  return 0;
}
