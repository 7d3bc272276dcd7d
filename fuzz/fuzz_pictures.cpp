// Feeds damaged variants of small valid pictures to LoadPictureFile (and to ReadPictureInfo
// and LoadPictureFileScaled): truncations, bit flips,
// overwritten and duplicated byte runs. Every input must load or fail with EVelloriaError;
// anything else (a crash, a sanitizer report, another exception) is a finding.
//
//   fuzz_pictures [--seconds N] [--seed S] [--only EXT,EXT] [SEED_FOLDER]
//
// Seeds are made at start (our writers, Qt, and `gm convert` for the formats it writes);
// files of SEED_FOLDER are added. Slow inputs (over one second) are reported and kept.
#include <chrono>
#include <cstdio>
#include <random>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "gfx/error.h"
#include "formats/jpeg_writer.h"
#include "formats/picture_formats.h"

namespace {

using Clock = std::chrono::steady_clock;

// One starting input: its bytes plus the extension under which the check copy and every mutated
// copy of it are saved.
struct TSeed {
  QString ext;
  QByteArray bytes;
};

// The whole file's contents, or an empty array when the file does not open. Mutate returns an
// empty seed unchanged every time.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opened and every byte was written. None of the callers look at the
// result.
bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The channels vary with x, y and x^y and wrap at 256 through the uint8_t casts, so neighbouring
// pixels differ. For example, x = 7 gives a red of 259 - 256 = 3.
vel::TBitmap32 Pattern(int w, int h) {
  vel::TBitmap32 p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p.SetPixel(x, y, vel::Color32(uint8_t(x * 37), uint8_t(y * 53), uint8_t((x ^ y) * 11)));
  return p;
}

// The low n bytes of v, least significant first. For example, Le(0x1234, 2) gives 0x34 then 0x12.
QByteArray Le(uint32_t v, int n) {
  QByteArray b;
  for (int i = 0; i < n; ++i) b.append(char((v >> (8 * i)) & 0xFF));
  return b;
}

// Run-length bitmaps by hand: no common tool writes RLE4.
QByteArray RleBmp(bool four) {
  // Sixteen palette entries of four bytes. The first three bytes of entry i all equal i * 16 and
  // the fourth is 0, which makes 64 bytes in all.
  QByteArray palette;
  for (int i = 0; i < 16; ++i) palette += Le(uint32_t(i * 0x101010), 4);
  const QByteArray data =
      four ? QByteArray::fromHex("0312000334500000051200020102000001")
           : QByteArray::fromHex("03010102000000030405060000000201020000000001");
  // The 40-byte info header (4+4+4+2+2+4+4+16): width 8, height 3, one plane, 4 or 8 bits per
  // pixel, compression 2 or 1 (the BMP codes for RLE4 and RLE8), the data size, then sixteen zero
  // bytes.
  const QByteArray info = Le(40, 4) + Le(8, 4) + Le(3, 4) + Le(1, 2) + Le(four ? 4 : 8, 2) +
                          Le(four ? 2 : 1, 4) + Le(uint32_t(data.size()), 4) + QByteArray(16, 0);
  // The 14-byte file header holds the file size, four zero bytes and the pixel data offset, 14 +
  // 40 + 64 = 118.
  return "BM" + Le(uint32_t(14 + info.size() + palette.size() + data.size()), 4) + Le(0, 4) +
         Le(uint32_t(14 + info.size() + palette.size()), 4) + info + palette + data;
}

// A DOS EPS file with the TIFF as its preview, since gm writes EPS without one.
QByteArray DosEps(const QByteArray& tiff) {
  // The bounding box matches the 24 by 17 pattern of the seeds.
  const QByteArray ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 24 17\n";
  // The binary header is 30 bytes: the four-byte signature, six four-byte fields and one two-byte
  // field.
  const uint32_t header = 30, psSize = uint32_t(ps.size());
  // The fields in order are the PostScript offset 30 and its length, two zero fields, the TIFF
  // offset 30 + psSize and its length, then 0xFFFF in the two-byte field. The PostScript and the
  // TIFF follow at those offsets.
  return QByteArray("\xC5\xD0\xD3\xC6", 4) + Le(header, 4) + Le(psSize, 4) + Le(0, 4) + Le(0, 4) +
         Le(header + psSize, 4) + Le(uint32_t(tiff.size()), 4) + Le(0xFFFF, 2) + ps + tiff;
}

// Seeds come from the program's JPEG writer, Qt's PNG and BMP writers, hand-made RLE bitmaps, gm
// conversions of the saved PNG, EPS wrappers of each TIFF, and the files of extraFolder. A failed
// Qt save leaves an empty seed; a failed gm run leaves a printed note.
QList<TSeed> MakeSeeds(const QString& work, const QString& extraFolder) {
  QList<TSeed> seeds;
  const vel::TBitmap32 picture = Pattern(24, 17);
  const QString png = work + "/seed.png";
  // Saved as RGB32, so this PNG has no alpha channel. It is also the input of every gm conversion
  // below.
  picture.ToQImage().convertToFormat(QImage::Format_RGB32).save(png);
  vel::SavePictureJpeg(picture, work + "/seed.jpg", 80);
  seeds.append({"jpg", ReadAll(work + "/seed.jpg")});
  seeds.append({"png", ReadAll(png)});
  QImage rgba = picture.ToQImage();
  rgba.save(work + "/alpha.png");
  seeds.append({"png", ReadAll(work + "/alpha.png")});
  picture.ToQImage().convertToFormat(QImage::Format_RGB888).save(work + "/seed.bmp");
  seeds.append({"bmp", ReadAll(work + "/seed.bmp")});
  // Bitmap bytes are filed under "dib", "rle" and "bmp", so loads are tried under each of those
  // names.
  picture.ToQImage().convertToFormat(QImage::Format_Indexed8).save(work + "/pal.bmp");
  seeds.append({"dib", ReadAll(work + "/pal.bmp")});
  seeds.append({"rle", RleBmp(false)});
  seeds.append({"bmp", RleBmp(true)});

  // gm convert: ARGS -> file.EXT
  const struct {
    const char* file;
    QStringList args;
  } gm[] = {
      {"prog.jpg", {"-interlace", "Line", "-quality", "70"}},
      {"cmyk.jpg", {"-colorspace", "CMYK"}},
      {"inter.png", {"-interlace", "Line"}},
      {"deep.png", {"-depth", "16"}},
      {"seed.gif", {}},
      {"inter.gif", {"-interlace", "Line"}},
      {"seed.tif", {}},
      {"lzw.tiff", {"-compress", "LZW"}},
      {"zip.tif", {"-compress", "Zip"}},
      {"jpeg.tif", {"-compress", "JPEG"}},
      {"g4.fax", {"-monochrome", "-compress", "Group4"}},
      {"g3.fax", {"-monochrome", "-compress", "Fax"}},
      // the rarer formats, where gm writes them
      {"seed.tga", {}},
      {"rle.tga", {"-compress", "RLE"}},
      {"seed.pcx", {}},
      {"seed.psd", {}},
      {"seed.sgi", {}},
      {"seed.ppm", {}},
      {"seed.pgm", {}},
      {"seed.pbm", {}},
      {"seed.ico", {}},
      {"seed.eps", {}},
      {"seed.rgb", {}},
  };
  // The output's suffix becomes the seed's extension, so "lzw.tiff" gives "tiff".
  for (const auto& g : gm) {
    const QString out = work + "/" + g.file;
    const QString ext = QFileInfo(out).suffix();
    QString target = out;
    // A "FORMAT:" prefix makes gm write TIFF and SGI while the file keeps its "fax" or "rgb"
    // suffix.
    if (ext == "fax") target = "TIFF:" + out;
    if (ext == "rgb") target = "SGI:" + out;
    QProcess p;
    p.start("gm", QStringList{"convert", png} + g.args + QStringList{target});
    // A missing gm, a run over 30 seconds, a failed run or an absent output only loses that one
    // seed.
    if (p.waitForFinished(30000) && p.exitCode() == 0 && QFile::exists(out))
      seeds.append({ext, ReadAll(out)});
    else
      std::printf("  (no seed %s: gm convert failed)\n", g.file);
  }
  // n is fixed before the loop, so the EPS seeds appended here are not scanned again.
  for (qsizetype i = 0, n = seeds.size(); i < n; ++i)
    if (seeds[i].ext == "tif" || seeds[i].ext == "tiff") seeds.append({"eps", DosEps(seeds[i].bytes)});
  if (!extraFolder.isEmpty()) {
    const QDir dir(extraFolder);
    // Only names that ReaderFor accepts are added. The suffix is lowercased to match the built-in
    // extensions, which --only compares exactly.
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files))
      if (vel::ReaderFor(fi.fileName())) seeds.append({fi.suffix().toLower(), ReadAll(fi.filePath())});
  }
  return seeds;
}

QByteArray Mutate(const QByteArray& in, std::mt19937& random) {
  QByteArray b = in;
  // Gives an index in [0, n), or 0 when n is not positive, so pick(b.size()) always lands inside a
  // non-empty array.
  auto pick = [&](qsizetype n) { return n <= 0 ? 0 : qsizetype(random() % quint64(n)); };
  // This is drawn before the empty check, so an empty seed still uses up one draw. It comes back
  // empty and never stacks.
  const int kind = int(random() % 6);
  if (b.isEmpty()) return b;
  switch (kind) {
    case 0:  // truncate
      // Keeps 0 to size - 1 bytes, so the input always gets shorter.
      b.truncate(pick(b.size()));
      break;
    case 1: {  // flip a few bits, mostly near the start where the headers are
      const int flips = 1 + int(random() % 8);
      for (int i = 0; i < flips; ++i) {
        // A coin toss puts about half of the flips within the first 128 bytes.
        const qsizetype at = (random() % 2) ? pick(std::min<qsizetype>(b.size(), 128)) : pick(b.size());
        b[at] = char(b[at] ^ (1 << (random() % 8)));
      }
      break;
    }
    case 2: {  // overwrite a byte run with an extreme value
      const qsizetype at = pick(b.size()), len = 1 + pick(8);
      // Picks one of 0x00, 0xFF, 0x7F or 0x80. Index 0 is the embedded zero byte, not the
      // terminator.
      const char v = "\x00\xFF\x7F\x80"[random() % 4];
      // The run is 1 to 8 bytes long and is cut off at the end of the array.
      for (qsizetype i = at; i < std::min(b.size(), at + len); ++i) b[i] = v;
      break;
    }
    case 3: {  // duplicate a run
      const qsizetype at = pick(b.size()), len = 1 + pick(64);
      // Up to 64 bytes are copied in before their own start, so the run appears twice in a row.
      // mid stops at the end of the array.
      b.insert(at, b.mid(at, len));
      break;
    }
    case 4: {  // delete a run
      const qsizetype at = pick(b.size()), len = 1 + pick(64);
      // A run that reaches past the end removes only the bytes that are there.
      b.remove(at, len);
      break;
    }
    case 5: {  // random 16/32-bit value in the header (sizes, offsets, counts)
      const qsizetype at = pick(std::min<qsizetype>(b.size(), 200));
      const uint32_t v = uint32_t(random());
      // Writes v least significant byte first at an offset below 200, clipped at the end.
      for (int i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = char(v >> (8 * i));
      break;
    }
  }
  // With a one-in-four chance at each level, 75% of inputs get a single mutation and about 19% get
  // two.
  if (random() % 4 == 0) return Mutate(b, random);  // sometimes stack mutations
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  double seconds = 60;
  unsigned seed = unsigned(std::random_device{}());
  QStringList only;
  QString extra;
  for (int i = 1; i < argc; ++i) {
    const QString a = QString::fromLocal8Bit(argv[i]);
    // Each option takes the next argument as its value. Any other argument, or an option with no
    // value, becomes the seed folder, and the last one wins.
    if (a == "--seconds" && i + 1 < argc) seconds = QString(argv[++i]).toDouble();
    else if (a == "--seed" && i + 1 < argc) seed = QString(argv[++i]).toUInt();
    else if (a == "--only" && i + 1 < argc) only = QString(argv[++i]).split(',');
    else extra = a;
  }
  // The temporary folder is removed when work goes out of scope. Findings and slow inputs are
  // written to the system temp folder so they outlive the run.
  QTemporaryDir work;
  QList<TSeed> seeds = MakeSeeds(work.path(), extra);
  // The filter is an exact match, so extensions must be lowercase and without a dot, e.g. --only
  // png,tif.
  if (!only.isEmpty())
    seeds.removeIf([&](const TSeed& s) { return !only.contains(s.ext); });
  std::printf("seed %u, %lld seed files:", seed, static_cast<long long>(seeds.size()));
  for (const TSeed& s : seeds) std::printf(" %s", qPrintable(s.ext));
  std::printf("\n");
  // Exits with 1 when no seed is left, for example when --only matches none.
  if (seeds.isEmpty()) return 1;
  // Seeds must load: a failing seed means the reader is broken, not the input.
  for (const TSeed& s : seeds) {
    const QString path = work.filePath("check." + s.ext);
    WriteAll(path, s.bytes);
    try {
      vel::TBitmap32 p;
      // Only EVelloriaError is caught here. The seed stays in the set after its failure is
      // printed.
      vel::LoadPictureFile(p, path);
    } catch (const vel::EVelloriaError& e) {
      std::printf("  seed .%s does not load: %s\n", qPrintable(s.ext), e.what());
    }
  }

  // The seed is printed at startup, so rerunning with it and the same seed set repeats the input
  // sequence. How far the run gets depends on the time allowed.
  std::mt19937 random(seed);
  const auto start = Clock::now();
  qint64 inputs = 0, loaded = 0, refused = 0, slow = 0;
  double slowest = 0;
  QMap<QString, qint64> perExt;
  const QString input = work.filePath("input");
  while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
    // Every seed is equally likely, so an extension with several seeds is picked more often.
    const TSeed& s = seeds[qsizetype(random() % quint64(seeds.size()))];
    const QByteArray bytes = Mutate(s.bytes, random);
    const QString path = input + "." + s.ext;
    WriteAll(path, bytes);
    const auto t0 = Clock::now();
    try {
      vel::TBitmap32 p;
      vel::LoadPictureFile(p, path);
      ++loaded;
    } catch (const vel::EVelloriaError&) {
      ++refused;
    } catch (const std::exception& e) {
      std::printf("FINDING: .%s threw %s\n", qPrintable(s.ext), e.what());
      // The input number keeps each finding's file apart. The "r" name below marks a failure in
      // the header read or the reduced decode.
      WriteAll(QDir::tempPath() + "/fuzz-finding-" + QString::number(inputs) + "." + s.ext, bytes);
    }
    // The header read and the reduced decode take the same input.
    try {
      vel::ReadPictureInfo(path);
      vel::TBitmap32 p;
      // A small 7 by 5 target so that the reduced decode path is taken.
      vel::LoadPictureFileScaled(p, path, 7, 5);
    } catch (const vel::EVelloriaError&) {
    } catch (const std::exception& e) {
      std::printf("FINDING: .%s (header or reduced read) threw %s\n", qPrintable(s.ext), e.what());
      WriteAll(QDir::tempPath() + "/fuzz-finding-r" + QString::number(inputs) + "." + s.ext, bytes);
    }
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    slowest = std::max(slowest, took);
    if (took > 1.0) {
      ++slow;
      const QString keep = QDir::tempPath() + "/fuzz-slow-" + QString::number(inputs) + "." + s.ext;
      WriteAll(keep, bytes);
      std::printf("slow input (%.1f s) kept as %s\n", took, qPrintable(keep));
    }
    ++inputs;
    // QMap keeps the keys sorted, so the closing per-extension list comes out in alphabetical
    // order.
    ++perExt[s.ext];
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%lld inputs in %.0f s (%lld loaded, %lld refused with an error, %lld slow; slowest %.3f s)\n",
              static_cast<long long>(inputs), elapsed, static_cast<long long>(loaded),
              static_cast<long long>(refused), static_cast<long long>(slow), slowest);
  for (auto it = perExt.cbegin(); it != perExt.cend(); ++it)
    std::printf("  .%s %lld", qPrintable(it.key()), static_cast<long long>(it.value()));
  std::printf("\n");
  return 0;
}
