// albumtool as a user runs it: real pictures, real album files, exit codes and messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <set>

#include "album/album_stream.h"
#include "album/work_folder.h"
#include "tools/testutil_tool.h"
#include "vel_version.h"

using namespace vel;
using namespace vel::test;

namespace {

// Given to make-exe as --viewer; the executable made with it prints the album's title when run.
const QString kProbe = QStringLiteral(VEL_BIN_DIR "/selfrun_probe");

}  // namespace

TEST(Albumtool, EveryCommandHasHelp) {
  for (const char* command : {"create", "list", "extract", "pack", "make-exe"}) {
    // Each subcommand's --help must exit 0 with its usage line first on standard output.
    const TRun r = Tool({command, "--help"});
    EXPECT_EQ(r.code, 0) << command;
    EXPECT_TRUE(r.out.startsWith(QString("usage: albumtool ") + command)) << r.out.toStdString();
  }
}

// One album goes through create with every option, list, an in-process load, extract, a refused
// second extract and pack, and the repacked listing must match the first.
TEST(Albumtool, CreateListExtractPack) {
  QTemporaryDir dir;
  const QString a = Picture(dir, "a.png", 64, 48, qRgb(200, 30, 30));
  const QString b = Picture(dir, "b.png", 20, 60, qRgb(30, 30, 200));
  const QString sound = dir.path() + "/tune.mp3";
  QFile s(sound);
  ASSERT_TRUE(s.open(QIODevice::WriteOnly));
  // 3000 bytes that are later compared with the sound file inside the loaded album.
  s.write(QByteArray(3000, '\x33'));
  s.close();
  const QString album = dir.path() + "/out.abm";
  TRun r = Tool({"create", album, "--layout", "Custom", "--title", "Trip", "--author", "Me",
                 "--copyright", "(c) us", "--comment", "two words", "--quality", "80",
                 "--resize", "limit:32x32", "--sound", sound, "--loop", a, b});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();

  r = Tool({"list", album});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  // Each key is matched with its newline, so a value cannot pass by being only the prefix of a
  // longer one.
  for (const char* line : {"Title=Trip", "Author=Me", "Copyright=(c) us", "Comment=two words",
                           "Protected=No", "ItemPerPage=Custom", "ItemCount=2", "PageCount=2",
                           "IncludeSound=Yes", "SoundLoop=Yes"})
    EXPECT_TRUE(r.out.contains(QString(line) + "\n")) << line << "\n" << r.out.toStdString();
  // Page, kind, the picture stored as JPEG, a field ending in a comma, an empty field, then a
  // WIDTHxHEIGHT size.
  EXPECT_TRUE(r.out.contains(QRegularExpression("\n1\tImage\ta\\.jpg\t[^\t]+,\t\t\\d+x\\d+\n")))
      << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QRegularExpression("\n2\tImage\tb\\.jpg\t[^\t]+,\t\t\\d+x\\d+\n")))
      << r.out.toStdString();

  TAlbumStream loaded;
  // Load reads the album in this process, beside the command-line checks.
  ASSERT_TRUE(loaded.Load(album));
  EXPECT_EQ(loaded.Comment, "two words");
  ASSERT_EQ(loaded.ItemCount, 2);
  EXPECT_LE(loaded.GetItem(0).FullWidth(), 32);
  EXPECT_LE(loaded.GetItem(1).FullHeight(), 32);
  EXPECT_EQ(ReadAll(loaded.SoundFile), ReadAll(sound));
  // Releases the work folder the loaded album used.
  CloseWorkFolder(loaded.WorkFolder);

  const QString folder = dir.path() + "/unpacked";
  r = Tool({"extract", album, folder});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  QStringList files = QDir(folder).entryList(QDir::Files);
  files.sort();
  // Sorted, because entryList order is not the order checked; the sound comes out as Sound.mp3 and
  // the pictures as JPEG files.
  EXPECT_EQ(files, (QStringList{"LayOut.txt", "Sound.mp3", "a.jpg", "b.jpg"}));
  // Extracting again into a folder that now has files must fail with a single line that points to
  // --force.
  r = Tool({"extract", album, folder});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains("--force")) << r.err.toStdString();
  EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
  EXPECT_EQ(Tool({"extract", album, folder, "--force"}).code, 0);

  const QString repacked = dir.path() + "/re.abm";
  r = Tool({"pack", folder, repacked});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const TRun again = Tool({"list", repacked});
  // Packing the extracted folder must give the same listing as the album it came from.
  EXPECT_EQ(again.out, Tool({"list", album}).out);
}

TEST(Albumtool, VersionIsTheBuildsVersion) {
  const TRun r = Tool({"--version"});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  // The whole line is compared, build version included.
  EXPECT_EQ(r.out, "albumtool (Marlowen Velloria) " VEL_VERSION "\n");
}

// The JSON listing reads the placement's fields; odd items come out with nulls, not failures.
TEST(Albumtool, ListAsJson) {
  QTemporaryDir dir;
  // A name with a space and a title with a quote, markup signs and a non-ASCII letter test JSON
  // escaping and UTF-8.
  const QString a = Picture(dir, "a b.png", 64, 48, qRgb(200, 30, 30));
  const QString album = dir.path() + "/out.abm";
  TRun r = Tool({"create", album, "--layout", "Custom", "--title", "T\"<&>é", a});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  r = Tool({"list", album, "--json"});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  QJsonParseError error;
  const QJsonObject root = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
  // Checked after parsing because .object() of an unparsable text is empty, which would fail later
  // checks without saying why.
  ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
  EXPECT_EQ(root["keys"]["Title"].toString(), QString::fromUtf8("T\"<&>é"));
  EXPECT_EQ(root["keys"]["ItemCount"].toString(), "1");
  const QJsonArray items = root["items"].toArray();
  ASSERT_EQ(items.size(), 1);
  const QJsonObject item = items[0].toObject();
  EXPECT_EQ(item["page"].toInt(), 1);
  EXPECT_EQ(item["kind"].toString(), "Image");
  EXPECT_EQ(item["file"].toString(), "a b.jpg");
  // No --resize is given, so the stored picture keeps its 64 x 48.
  EXPECT_EQ(item["pictureSize"]["width"].toInt(), 64);
  EXPECT_EQ(item["pictureSize"]["height"].toInt(), 48);
  EXPECT_TRUE(item["position"]["x"].isDouble());
  EXPECT_GT(item["size"]["width"].toInt(), 0);
  EXPECT_EQ(item["angle"].toInt(), 0);
  EXPECT_EQ(item["opacity"].toInt(), 255);
  EXPECT_TRUE(item["locked"].isBool());
  // The plain listing's placement column is the same raw string.
  EXPECT_TRUE(Tool({"list", album}).out.contains("\t" + item["placement"].toString() + "\t"));
}

// Seven pictures under each automatic layout; page counts equal seven divided by the pictures per
// page, rounded up, e.g. Six gives 2 and Eight gives 1.
TEST(Albumtool, AutomaticLayoutsPlaceThePictures) {
  QTemporaryDir dir;
  QStringList pictures;
  for (int i = 0; i < 7; ++i)
    pictures << Picture(dir, QString("p%1.png").arg(i), 30 + i, 20, qRgb(i * 30, 100, 50));
  const std::pair<const char*, int> cases[] = {{"One", 7}, {"Two", 4},  {"Four", 2},
                                               {"Six", 2}, {"Eight", 1}};
  for (const auto& [layout, pages] : cases) {
    const QString album = dir.path() + "/" + layout + ".abm";
    // The pictures are appended after the options, as in the other create calls.
    ASSERT_EQ(Tool(QStringList{"create", album, "--layout", layout} + pictures).code, 0) << layout;
    const TRun r = Tool({"list", album});
    EXPECT_TRUE(r.out.contains(QString("ItemPerPage=%1\n").arg(layout))) << layout;
    EXPECT_TRUE(r.out.contains(QString("PageCount=%1\n").arg(pages))) << layout;
    EXPECT_TRUE(r.out.contains("ItemCount=7\n")) << layout;
  }
}

// Every bad call must end with status 1 and a single line of error starting with "albumtool", and
// no call may leave x.abm or x.exe behind.
TEST(Albumtool, ErrorsAreOneLineWithStatusOne) {
  QTemporaryDir dir;
  const QString a = Picture(dir, "a.png", 10, 10, qRgb(1, 2, 3));
  QFile junk(dir.path() + "/junk.abm");
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not an album");
  junk.close();
  QFile text(dir.path() + "/notes.txt");
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("hello");
  text.close();
  const QString out = dir.path() + "/x.abm";
  // Covers a missing command or argument, bad files, out-of-range options, a missing sound,
  // unknown options and a viewer that is missing or an input that is not an album.
  const QStringList cases[] = {
      {"nosuchcommand"},
      {"create", out},
      {"create", out, dir.path() + "/missing.png"},
      {"create", out, dir.path() + "/notes.txt"},
      {"create", out, "--layout", "Nine", a},
      {"create", out, "--quality", "101", a},
      {"create", out, "--resize", "limit:10", a},
      {"create", out, "--sound", dir.path() + "/none.mp3", a},
      {"create", out, "--password", "secret", a},
      {"create", out, "--bogus", a},
      {"list"},
      {"list", dir.path() + "/none.abm"},
      {"list", dir.path() + "/junk.abm"},
      {"extract", dir.path() + "/junk.abm", dir.path() + "/d"},
      {"pack", dir.path() + "/nofolder", out},
      {"make-exe", dir.path() + "/notes.txt", dir.path() + "/x.exe", "--viewer", kProbe},
      {"make-exe", a, dir.path() + "/x.exe", "--viewer", dir.path() + "/no-viewer"},
  };
  for (const QStringList& args : cases) {
    const TRun r = Tool(args);
    EXPECT_EQ(r.code, 1) << args.join(' ').toStdString();
    // This one error goes on with the command overview, so the one-line check does not apply to
    // it.
    if (args[0] == "nosuchcommand") continue;  // followed by the command overview
    EXPECT_TRUE(r.err.startsWith("albumtool")) << r.err.toStdString();
    EXPECT_EQ(r.err.count('\n'), 1) << args.join(' ').toStdString() << ": " << r.err.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(out));
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/x.exe"));
}

// The password comes from standard input with its newline, has a space inside, and is
// case-sensitive.
TEST(Albumtool, ProtectedAlbumsTakeThePasswordFromStdin) {
  QTemporaryDir dir;
  const QString a = Picture(dir, "a.png", 16, 16, qRgb(9, 9, 9));
  const QString album = dir.path() + "/p.abm";
  ASSERT_EQ(Tool({"create", album, "--protect", "--password-stdin", a}, "pass word\n").code, 0);
  TRun r = Tool({"list", album, "--password-stdin"}, "pass word\n");
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("Protected=Yes\n"));
  r = Tool({"list", album, "--password-stdin"}, "Pass word\n");
  EXPECT_EQ(r.code, 1);
  // No input at all also fails rather than opening the album.
  EXPECT_EQ(Tool({"list", album, "--password-stdin"}).code, 1);  // no input at all

  r = Tool({"extract", album, dir.path() + "/out", "--password-stdin"}, "pass word\n");
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(QFileInfo::exists(dir.path() + "/out/a.jpg"));
  // AES-256: 7-Zip opens it with the password.
  QProcess sevenZip;
  // 7z "t" tests the archive with the given password, so exit 0 shows another tool can decrypt it.
  sevenZip.start("7z", {"t", "-ppass word", album});
  ASSERT_TRUE(sevenZip.waitForFinished(60000));
  EXPECT_EQ(sevenZip.exitCode(), 0);
  // The extracted files are no longer protected, and the tool says so.
  EXPECT_TRUE(r.err.contains("not protected")) << r.err.toStdString();

  // Packing the extracted folder again takes a new password.
  r = Tool({"pack", dir.path() + "/out", dir.path() + "/q.abm", "--protect", "--password-stdin"},
           "other\n");
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(Tool({"list", dir.path() + "/q.abm", "--password-stdin"}, "other\n").code, 0);
}

// make-exe output runs and shows the album; make-exe also takes a self-running album or an
// extracted folder as its input.
TEST(Albumtool, MakeExeWritesARunningAlbum) {
  QTemporaryDir dir;
  const QString a = Picture(dir, "a.png", 16, 16, qRgb(9, 9, 9));
  const QString album = dir.path() + "/show.abm";
  ASSERT_EQ(Tool({"create", album, "--title", "Shown", a}).code, 0);
  const QString exe = dir.path() + "/show";
  TRun r = Tool({"make-exe", album, exe, "--viewer", kProbe});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  QProcess run;
  run.start(exe, {});
  ASSERT_TRUE(run.waitForFinished(60000));
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_TRUE(run.readAllStandardOutput().contains("title: Shown"));

  // From a self-running album and from a folder, the same album comes out.
  ASSERT_EQ(Tool({"make-exe", exe, dir.path() + "/again.exe", "--viewer", kProbe}).code, 0);
  ASSERT_EQ(Tool({"extract", album, dir.path() + "/f"}).code, 0);
  ASSERT_EQ(Tool({"make-exe", dir.path() + "/f", dir.path() + "/folder.exe", "--viewer", kProbe})
                .code,
            0);
  // list reads both made executables as albums.
  for (const char* made : {"/again.exe", "/folder.exe"}) {
    r = Tool({"list", dir.path() + made});
    EXPECT_EQ(r.code, 0) << made << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Title=Shown\n")) << made;
  }
}

namespace {

// An album as made on Windows: entry names as Windows-1252 bytes without the UTF-8 flag,
// the layout in Windows-1252, and with a key every entry encrypted under those bytes.
void WriteWindowsAlbum(const QString& path, const QByteArray& layout,
                       const std::vector<std::pair<QByteArray, QString>>& pictures,
                       const QByteArray& key = {}) {
  // code receives libzip's error; ZIP_TRUNCATE replaces any archive already at path.
  int code = 0;
  zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_TRUE(zip);
  // Holds every buffer until zip_close, because zip_source_buffer with freep 0 neither copies nor
  // frees the data and libzip reads it only when the archive is written; moving QByteArrays as the
  // vector grows keeps their data pointers.
  std::vector<QByteArray> keep{layout};
  auto add = [&](const QByteArray& name, const QByteArray& data) {
    keep.push_back(data);
    zip_source_t* src =
        zip_source_buffer(zip, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
    // ZIP_FL_ENC_CP437 stores the name bytes as given, without the UTF-8 flag.
    const zip_int64_t i = zip_file_add(zip, name.constData(), src, ZIP_FL_ENC_CP437);
    ASSERT_GE(i, 0);
    // Classic PKWARE encryption under the key bytes exactly as given, only when a key is passed.
    if (!key.isEmpty())
      zip_file_set_encryption(zip, zip_uint64_t(i), ZIP_EM_TRAD_PKWARE, key.constData());
  };
  add("LayOut.txt", layout);
  for (const auto& [name, file] : pictures) add(name, ReadAll(file));
  ASSERT_EQ(zip_close(zip), 0);
}

QByteArray Latin(const char* utf8) {  // the texts below need no byte of 0x80..0x9F
  // toLatin1 gives one byte for each character, e.g. an accented letter becomes a single byte.
  return QString::fromUtf8(utf8).toLatin1();
}

QRgb PageCentre(const QString& png) {
  const QImage page(png);
  // Zero for a page of any other size, so a wrongly sized page fails the colour checks.
  return page.size() == QSize(500, 600) ? page.pixel(250, 300) : 0;
}

// A tiny file system for full-disk cases; empty when this machine does not allow mounting.
struct TTinyDisk {
  QTemporaryDir dir;
  bool mounted = false;
  TTinyDisk() {
    // A 64 KB tmpfs over the temporary folder; mounted stays false where mounting is refused.
    mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", dir.path()}) == 0;
  }
  ~TTinyDisk() {
    // Unmounts only what this object mounted.
    if (mounted) QProcess::execute("umount", {dir.path()});
  }
};

}  // namespace

// Two pictures and one item whose file is absent: the absent one is listed as missing, named on
// standard error, and still gets its page.
TEST(AlbumtoolWindowsAlbums, EveryPictureIsListedAndRendered) {
  QTemporaryDir dir;
  const QString red = Picture(dir, "red.jpg", 60, 40, qRgb(220, 20, 20));
  const QString blue = Picture(dir, "blue.jpg", 40, 60, qRgb(20, 20, 220));
  const QByteArray layout = Latin(
      "[Album]\r\nTitle=\u00c9t\u00e9\r\nItemPerPage=Custom\r\nItemCount=3\r\n"
      "[Item0]\r\nPage=1\r\nPlacement=250^**^300,100,80,TRUE,0,255,,TRUE,FALSE,0,\r\n"
      "FileName=Caf\u00e9.jpg\r\n"
      "[Item1]\r\nPage=2\r\nPlacement=250^**^300,80,100,TRUE,0,255,,TRUE,FALSE,0,\r\n"
      "FileName=No\u00ebl.jpg\r\n"
      "[Item2]\r\nPage=3\r\nPlacement=250^**^300,80,100,TRUE,0,255,,TRUE,FALSE,0,\r\n"
      "FileName=Gone.jpg\r\n");
  const std::vector<std::pair<QByteArray, QString>> pictures{
      {Latin("Caf\u00e9.jpg"), red}, {Latin("No\u00ebl.jpg"), blue}};
  const QString open = dir.path() + "/open.abm", locked = dir.path() + "/locked.abm";
  WriteWindowsAlbum(open, layout, pictures);
  WriteWindowsAlbum(locked, layout, pictures, Latin("cl\u00e9"));

  for (const QString& album : {open, locked}) {
    // Empty input for the unprotected album, which needs no password.
    const QByteArray input = album == locked ? QString::fromUtf8("cl\u00e9\n").toUtf8() : "";
    const QStringList stdinFlag = album == locked ? QStringList{"--password-stdin"} : QStringList{};
    TRun r = Tool(QStringList{"list", album} + stdinFlag, input);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QString::fromUtf8("Title=\u00c9t\u00e9\n")));
    EXPECT_TRUE(r.out.contains(QString::fromUtf8("\n1\tImage\tCaf\u00e9.jpg\t")));
    EXPECT_TRUE(r.out.contains(QString::fromUtf8("\n2\tImage\tNo\u00ebl.jpg\t")));
    EXPECT_TRUE(r.out.contains("\n3\tImage\tGone.jpg (missing)\t")) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("Gone.jpg")) << r.err.toStdString();

    const QString pages = dir.path() + "/pages-" + QFileInfo(album).baseName();
    // --all writes each page as page-NNN.png into the output folder.
    r = Tool(QStringList{"render", album, "--all", "--out", pages} + stdinFlag, input);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Centre of page 1 is the red picture; 16 levels of slack absorb JPEG loss.
    EXPECT_NEAR(qRed(PageCentre(pages + "/page-001.png")), 220, 16);
    EXPECT_NEAR(qBlue(PageCentre(pages + "/page-002.png")), 220, 16);
    EXPECT_TRUE(QFileInfo::exists(pages + "/page-003.png"));
  }
}

// A wrong password and a missing one give different messages, for list and for extract alike.
TEST(AlbumtoolMessages, SayWhatWentWrong) {
  QTemporaryDir dir;
  const QString a = Picture(dir, "a.png", 16, 16, qRgb(9, 9, 9));
  const QString album = dir.path() + "/p.abm";
  ASSERT_EQ(Tool({"create", album, "--protect", "--password-stdin", a}, "right\n").code, 0);
  for (const char* command : {"list", "extract"}) {
    QStringList args{command, album, "--password-stdin"};
    // extract takes its output folder right after the album.
    if (QString(command) == "extract") args.insert(2, dir.path() + "/out");
    TRun r = Tool(args, "wrong\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("the password is wrong")) << r.err.toStdString();
    r = Tool(args);
    EXPECT_TRUE(r.err.contains("no password was given")) << r.err.toStdString();
  }
}

// A password without --protect still protects the album, and create and pack both say so on
// standard error.
TEST(AlbumtoolPassword, APasswordGivenMeansProtection) {
  QTemporaryDir dir;
  const QString a = Picture(dir, "a.png", 16, 16, qRgb(9, 9, 9));
  const QString created = dir.path() + "/c.abm";
  TRun r = Tool({"create", created, "--password-stdin", a}, "secret\n");
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("protected")) << r.err.toStdString();
  // Without the password the protected album cannot be listed.
  EXPECT_EQ(Tool({"list", created}).code, 1);
  r = Tool({"list", created, "--password-stdin"}, "secret\n");
  EXPECT_TRUE(r.out.contains("Protected=Yes\n")) << r.err.toStdString();

  ASSERT_EQ(Tool({"extract", created, dir.path() + "/f", "--password-stdin"}, "secret\n").code, 0);
  const QString packed = dir.path() + "/p.abm";
  r = Tool({"pack", dir.path() + "/f", packed, "--password-stdin"}, "other\n");
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("protected")) << r.err.toStdString();
  r = Tool({"list", packed, "--password-stdin"}, "other\n");
  EXPECT_TRUE(r.out.contains("Protected=Yes\n")) << r.err.toStdString();

  // Without a password nothing is protected, and nothing is said.
  r = Tool({"create", dir.path() + "/plain.abm", a});
  // Standard error stays empty when nothing is protected.
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  EXPECT_TRUE(Tool({"list", dir.path() + "/plain.abm"}).out.contains("Protected=No\n"));
}

// The scheme of a new protected album: AES-256 unless the classic one is asked for.
TEST(AlbumtoolEncryption, CreateAndPackTakeTheScheme) {
  QTemporaryDir dir;
  const QString a = Picture(dir, "a.png", 16, 16, qRgb(9, 9, 9));
  // Collects the distinct encryption methods over all entries; an archive that cannot be opened
  // gives an empty set.
  const auto methods = [](const QString& file) {
    std::set<int> found;
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &code);
    if (!z) return found;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
      zip_stat_t st;
      zip_stat_index(z, zip_uint64_t(i), 0, &st);
      found.insert(int(st.encryption_method));
    }
    // zip_discard closes the archive without writing anything back.
    zip_discard(z);
    return found;
  };
  // No option and aes256 give AES-256 without a warning; classic gives classic PKWARE encryption
  // and a warning that it can be broken.
  const struct {
    QStringList options;
    int method;
    bool warned;
  } cases[] = {
      {{}, ZIP_EM_AES_256, false},
      {{"--encryption", "aes256"}, ZIP_EM_AES_256, false},
      {{"--encryption", "classic"}, ZIP_EM_TRAD_PKWARE, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const QString created = dir.path() + QString("/c%1.abm").arg(n);
    TRun r = Tool(QStringList{"create", created, "--protect", "--password-stdin"} + c.options +
                      QStringList{a},
                  "pw\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Exactly one method over all entries, so no entry was left unencrypted, which would add a
    // second method.
    EXPECT_EQ(methods(created), std::set<int>{c.method}) << c.options.join(' ').toStdString();
    EXPECT_EQ(r.err.contains("can be broken"), c.warned) << r.err.toStdString();
    ASSERT_EQ(Tool({"extract", created, dir.path() + QString("/f%1").arg(n), "--password-stdin"},
                   "pw\n")
                  .code,
              0);
    const QString packed = dir.path() + QString("/p%1.abm").arg(n);
    r = Tool(QStringList{"pack", dir.path() + QString("/f%1").arg(n), packed, "--protect",
                         "--password-stdin"} +
                 c.options,
             "pw\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(methods(packed), std::set<int>{c.method}) << c.options.join(' ').toStdString();
    ++n;
  }
  // An unknown scheme is refused with the two accepted names.
  const TRun bad = Tool({"create", dir.path() + "/x.abm", "--protect", "--password-stdin",
                         "--encryption", "rot13", a},
                        "pw\n");
  EXPECT_EQ(bad.code, 1);
  EXPECT_TRUE(bad.err.contains("aes256 or classic")) << bad.err.toStdString();
  // A scheme without --protect is refused.
  const TRun unprotected = Tool({"create", dir.path() + "/y.abm", "--encryption", "classic", a});
  EXPECT_EQ(unprotected.code, 1);
  EXPECT_TRUE(unprotected.err.contains("needs --protect")) << unprotected.err.toStdString();
}

// Extracted files follow the umask and never get more than it allows; files from a protected album
// stay owner-only even under umask 022.
TEST(AlbumtoolExtract, NeverWidensPermissions) {
  QTemporaryDir dir;
  const QString a = Picture(dir, "a.png", 16, 16, qRgb(9, 9, 9));
  const QString open = dir.path() + "/open.abm", locked = dir.path() + "/locked.abm";
  ASSERT_EQ(Tool({"create", open, a}).code, 0);
  ASSERT_EQ(Tool({"create", locked, "--protect", "--password-stdin", a}, "pw\n").code, 0);
  const struct {
    QString album;
    mode_t mask;
    QFile::Permissions want;
  } cases[] = {
      {open, 022, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther},
      {open, 077, QFile::ReadOwner | QFile::WriteOwner},
      {open, 027, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup},
      {locked, 022, QFile::ReadOwner | QFile::WriteOwner},
  };
  int n = 0;
  for (const auto& c : cases) {
    const QString out = dir.path() + QString("/out%1").arg(n++);
    // The third argument carries the umask for the run.
    const TRun r = Tool({"extract", c.album, out, "--password-stdin"}, "pw\n", int(c.mask));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    for (const QString& f : QDir(out).entryList(QDir::Files)) {
      // Only the nine owner, group and other bits are kept, since QFile::permissions also reports
      // the current user's flags.
      const QFile::Permissions got =
          QFile::permissions(out + "/" + f) &
          (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
           QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
           QFile::ExeOther);
      EXPECT_EQ(int(got), int(c.want)) << f.toStdString() << " umask " << c.mask;
    }
  }
}

TEST(AlbumtoolFullDisk, ExtractAndMakeExeSayTheDeviceIsFull) {
  TTinyDisk disk;
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small file system here";
  QTemporaryDir dir;
  QImage noise(400, 400, QImage::Format_RGB32);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x) noise.setPixel(x, y, qRgb(x * 37 % 256, y * 91 % 256, (x * y) % 256));
  ASSERT_TRUE(noise.save(dir.path() + "/noise.png"));
  const QString album = dir.path() + "/big.abm";
  ASSERT_EQ(Tool({"create", album, "--resize", "keep", "--quality", "100", dir.path() + "/noise.png"}).code, 0);
  ASSERT_GT(QFileInfo(album).size(), 64 * 1024);

  TRun r = Tool({"extract", album, disk.dir.path() + "/x"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains("No space left on device")) << r.err.toStdString();
  r = Tool({"make-exe", album, disk.dir.path() + "/show", "--viewer", kProbe});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains("No space left on device")) << r.err.toStdString();
  // A failed make-exe leaves no partial executable.
  EXPECT_FALSE(QFileInfo::exists(disk.dir.path() + "/show"));
}

// The embeddable viewer must stay under 3 MB and is carried as it is into each made executable.
TEST(AlbumtoolMakeExe, CarriesTheViewerWithoutDebugInformation) {
  const QString embed = VEL_BIN_DIR "/leafturn-embed";
  if (!QFileInfo::exists(VEL_BIN_DIR "/leafturn")) GTEST_SKIP() << "no viewer built";
  ASSERT_TRUE(QFileInfo::exists(embed));
  EXPECT_LT(QFileInfo(embed).size(), 3 * 1024 * 1024);
  QTemporaryDir dir;
  const QString a = Picture(dir, "a.png", 16, 16, qRgb(9, 9, 9));
  const QString album = dir.path() + "/show.abm";
  ASSERT_EQ(Tool({"create", album, a}).code, 0);
  const QString exe = dir.path() + "/show";
  const TRun r = Tool({"make-exe", album, exe});  // the viewer beside albumtool
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  // The made file is exactly the embeddable viewer followed by the album.
  EXPECT_EQ(QFileInfo(exe).size(), QFileInfo(embed).size() + QFileInfo(album).size());
  // list reads the made executable as an album.
  EXPECT_TRUE(Tool({"list", exe}).out.contains("ItemCount=1\n"));
}
