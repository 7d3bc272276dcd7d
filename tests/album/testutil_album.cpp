/*
 * Shared helpers for the album tests: they build pictures and albums with known content, write raw
 * ZIP archives through libzip, read and write whole files, run programs and collect their output,
 * list what is left in the application-data folder, and answer password prompts from a script.
 * During static initialisation each test process points XDG_DATA_HOME at its own temporary folder,
 * so VelloriaEntries sees only that process's files.
 */
#include "testutil_album.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "album/work_folder.h"
#include "gfx/error.h"
#include "platform/app_data.h"

namespace vel::test {

TBitmap32 FullPicture(const TAlbumItem& item) {
  TBitmap32 picture;
  item.LoadPicture(picture, 0, 0);
  return picture;
}


namespace {
// CTest runs the cases of one program side by side under one HOME; each process gets its
// own application-data folder, so checks of what is left there see only their own work.
const bool kPrivateDataHome = [] {
  // Static, so the folder lives until the process ends; a local would be removed on return,
  // leaving XDG_DATA_HOME naming a deleted folder.
  static QTemporaryDir home;
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
  return true;
}();
}  // namespace

TBitmap32 MakePicture(int width, int height, TColor32 base) {
  TBitmap32 picture(width, height);
  // Each pixel is opaque and holds base's low 24 bits XORed with (x * 7) << 8 | y * 5; at (1, 1)
  // base 0xFF2040A0 gives 0x2040A0 ^ 0x0705, so 0xFF2047A5.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.SetPixel(x, y, 0xFF000000u | ((base & 0x00FFFFFFu) ^ TColor32((x * 7) << 8 | y * 5)));
  return picture;
}

void FillAlbum(TAlbumStream& album, TPageLayout layout, bool covers, bool sound,
               const QString& soundDir) {
  // Clearing first gives the same content whatever the album held.
  album.Clear();
  album.Title = "Summer \u00e9t\u00e9";
  album.Author = "A. Author";
  album.Comment = "line one\nline two";
  album.Copyright = "(c) 2026";
  album.PageLayout = layout;
  album.ResizeMode = TResizeMode::rmKeep;
  album.JpegQuality = 90;
  // Custom gets page numbers 1 and 3, placement strings and a text item, four items in all; other
  // layouts get -1, empty strings and three pictures.
  const bool custom = layout == TPageLayout::Custom;
  const TBitmap32 a = MakePicture(40, 30, 0xFF2040A0), b = MakePicture(24, 36, 0xFFA04020),
                  c = MakePicture(32, 32, 0xFF20A040);
  album.AddItem(custom ? 1 : -1, TItemKind::ikImage, &a, "a.jpg", "first",
                custom ? "250,300,40,30,TRUE,0,255,,TRUE,FALSE,0," : "");
  album.AddItem(custom ? 3 : -1, TItemKind::ikImage, &b, "b.jpg", "",
                custom ? "100,120,24,36,FALSE,45,128,,TRUE,FALSE,0," : "");
  if (custom)
    album.AddItem(1, TItemKind::ikText, nullptr, "", "a note",
                  "250,500,200,40,FALSE,0,255,SGVsbG8=,Arial,12,0,4278190080,FALSE,FALSE,"
                  "FALSE,FALSE,0,0,0,");
  album.AddItem(custom ? 3 : -1, TItemKind::ikImage, &c, "c.jpg", "third", 
                custom ? "300,300,32,32,TRUE,0,255,,TRUE,FALSE,0," : "");
  // Bar, background, front cover and left page get pictures; back cover gets only alignment and
  // colour, right page only colour, which callers rely on.
  if (covers) {
    album.IncludeCovers = true;
    album.BarPicture = MakePicture(20, 8, 0xFF101010);
    album.BackgroundPicture = MakePicture(16, 16, 0xFF303030);
    album.BackgroundAlign = TPictureAlign::Center;
    album.BackgroundColor = 0xFF102030;
    album.FrontCoverPicture = MakePicture(25, 30, 0xFF505050);
    album.FrontCoverAlign = TPictureAlign::BestFit;
    album.FrontCoverColor = 0xFF7F0000;
    album.BackCoverAlign = TPictureAlign::Tile;
    album.BackCoverColor = 0xFF00007F;
    album.LeftPagePicture = MakePicture(25, 30, 0xFF707070);
    album.LeftPageAlign = TPictureAlign::Center;
    album.LeftPageColor = 0xFFFFFF00;
    album.RightPageColor = 0xFF00FFFF;
  }
  if (sound) {
    const QString path = soundDir + "/tune.mp3";
    QByteArray bytes;
    // 5000 bytes of the pattern i * 31 % 251, written under soundDir so SoundFile names a real
    // file.
    for (int i = 0; i < 5000; ++i) bytes.append(char(i * 31 % 251));
    WriteFile(path, bytes);
    album.IncludeSound = true;
    album.SoundFile = path;
    album.SoundLoop = false;
  }
}

void WriteRawZip(const QString& path, const std::vector<TRawEntry>& entries, bool store) {
  int code = 0;
  zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!zip) throw EVelloriaError("test: cannot create zip");
  // keep holds every entry's data while the handle is open, because zip_source_buffer with 0 as
  // its last argument neither copies nor frees the buffer that zip_close reads.
  std::vector<QByteArray> keep;
  for (const TRawEntry& e : entries) {
    keep.push_back(e.data);
    zip_source_t* src = zip_source_buffer(zip, keep.back().constData(),
                                          zip_uint64_t(keep.back().size()), 0);
    // A non-empty rawName is stored byte for byte and flagged CP437; otherwise name is written as
    // UTF-8.
    const zip_int64_t i =
        e.rawName.isEmpty()
            ? zip_file_add(zip, e.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8)
            : zip_file_add(zip, e.rawName.constData(), src, ZIP_FL_ENC_CP437);
    if (i < 0) throw EVelloriaError("test: cannot add entry");
    // store means no compression, otherwise deflate at level 9; a password adds traditional PKWARE
    // encryption to that entry.
    zip_set_file_compression(zip, zip_uint64_t(i), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    if (!e.password.isEmpty())
      zip_file_set_encryption(zip, zip_uint64_t(i), ZIP_EM_TRAD_PKWARE, e.password.constData());
  }
  // On failure zip_close leaves the handle open, so zip_discard frees it before throwing.
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    throw EVelloriaError("test: cannot write zip");
  }
}

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  // A file that cannot be opened reads as empty, the same as an empty file.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void WriteFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
    throw EVelloriaError("test: cannot write " + path.toStdString());
}

int RunProgram(const QString& program, const QStringList& args, QString* output,
               const QByteArray& input, const QString& workDir) {
  QProcess p;
  // Standard error is merged so callers get all messages in one string.
  p.setProcessChannelMode(QProcess::MergedChannels);
  if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
  p.start(program, args);
  // -1 when the program does not start within 20 seconds.
  if (!p.waitForStarted(20000)) return -1;
  if (!input.isEmpty()) p.write(input);
  // Closing standard input gives the program end of input even when nothing was sent, so one that
  // reads it does not wait forever.
  p.closeWriteChannel();
  p.waitForFinished(120000);
  if (output) *output = QString::fromLocal8Bit(p.readAll());
  // A crash or kill gives -1, otherwise the program's exit code.
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QStringList VelloriaEntries() {
  // Hidden entries are included and . and .. left out, so an empty folder gives an empty list.
  return QDir(AppDataSubfolder("Velloria"))
      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

TPasswordAsker TScriptedAsker::Asker() {
  // The lambda captures this, so the asker must not outlive the TScriptedAsker. Each call records
  // caption|label; it returns false once answers run out, otherwise hands out the next answer in
  // order.
  return [this](const QString& caption, const QString& label, QString& password) {
    asked << caption + "|" + label;
    if (answers.isEmpty()) return false;
    password = answers.takeFirst();
    return true;
  };
}

}  // namespace vel::test
