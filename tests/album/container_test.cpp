// The album container: round trips through real archives, progress, work folders, failed
// saves, damaged and hostile archives, and Info-ZIP as a peer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "album/album_container.h"
#include "album/placement.h"
#include "album/work_folder.h"
#include "formats/jpeg_writer.h"
#include "gfx/error.h"
#include "platform/app_data.h"
#include "platform/instance_lock.h"
#include "testutil_album.h"

using namespace vel;
using namespace vel::test;

namespace {

// One progress report as the callback gave it.
struct TReport {
  TAlbumProgressKind kind;
  int percent;
  QString message;
};

// The lambda holds log by reference, so log must outlive every Save or Load of album that reports.
void Track(TAlbumStream& album, std::vector<TReport>& log) {
  album.OnProgress = [&log](TAlbumStream&, TAlbumProgressKind k, const QString& m, int p) {
    log.push_back({k, p, m});
  };
}

// Permission bits of path from stat, compared in the tests with 0700 and 0600; -1 when stat fails.
int Mode(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return int(st.st_mode & 0777);
}

// Mean absolute difference per channel between a picture and its JPEG copy.
double Difference(const TBitmap32& a, const TBitmap32& b) {
  // Pictures of different sizes give a huge value, so any threshold check against it fails.
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 1e9;
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      for (int s = 0; s < 24; s += 8)
        sum += std::abs(int((a.Pixel(x, y) >> s) & 0xFF) - int((b.Pixel(x, y) >> s) & 0xFF));
  return sum / (3.0 * a.Width() * a.Height());
}

struct TEntryInfo {
  QString name;
  bool deflated;
  bool encrypted;
};

// Reads the archive's central directory through libzip and returns each entry's name, and whether
// it is deflated and AES-256 encrypted. An archive libzip cannot open gives an empty list.
// zip_discard closes it without writing.
std::vector<TEntryInfo> Entries(const QString& archive) {
  std::vector<TEntryInfo> out;
  int code = 0;
  zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &code);
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, zip_uint64_t(i), 0, &st);
    out.push_back({QString::fromUtf8(st.name), st.comp_method == ZIP_CM_DEFLATE,
                   st.encryption_method == ZIP_EM_AES_256});  // what new albums get
  }
  zip_discard(z);
  return out;
}

// A layout with no items, for archives whose tests are about entries rather than pictures.
const char* kMinimalLayout = "[Album]\r\nTitle=Loose\r\nItemPerPage=Custom\r\nItemCount=0\r\n";

}  // namespace

// ---- round trips -------------------------------------------------------------------------

struct TRoundTripCase {
  TPageLayout layout;
  bool covers, sound, password;
};

class RoundTrip : public testing::TestWithParam<TRoundTripCase> {};

// Saves a filled album, checks the archive's entries, loads it again and compares every field.
// Pictures are compared with a mean-difference limit of 12 because they pass through JPEG.
TEST_P(RoundTrip, PreservesEveryField) {
  const TRoundTripCase c = GetParam();
  QTemporaryDir dir;
  TAlbumStream out;
  FillAlbum(out, c.layout, c.covers, c.sound, dir.path());
  if (c.password) {
    out.Protected = true;
    // The password holds a space and a non-ASCII letter, so its encoding must match on both sides.
    out.Password = "Se cr\u00e9t 1";
  }
  const QString file = dir.path() + "/album.abm";
  ASSERT_TRUE(out.Save(file, 0));
  // Saving from memory leaves no work folder behind.
  EXPECT_TRUE(out.WorkFolder.isEmpty());

  // Every entry is stored flat and deflated, and is encrypted exactly when the album is protected.
  for (const TEntryInfo& e : Entries(file)) {
    EXPECT_FALSE(e.name.contains('/')) << e.name.toStdString();
    EXPECT_TRUE(e.deflated) << e.name.toStdString();
    EXPECT_EQ(e.encrypted, c.password) << e.name.toStdString();
  }

  TAlbumStream in;
  // The asker gives its answers in order and records each prompt. The password is asked once for a
  // protected album and never otherwise.
  TScriptedAsker asker{{"Se cr\u00e9t 1"}, {}};
  in.PasswordAsker = asker.Asker();
  ASSERT_TRUE(in.Load(file));
  EXPECT_EQ(asker.asked.size(), c.password ? 1 : 0);
  EXPECT_EQ(in.Protected, c.password);
  EXPECT_EQ(in.Password, c.password ? out.Password : QString());
  EXPECT_EQ(in.AlbumFile, file);
  EXPECT_TRUE(QFileInfo(in.WorkFolder).isDir());

  EXPECT_EQ(in.Title, out.Title);
  EXPECT_EQ(in.Author, out.Author);
  EXPECT_EQ(in.Comment, out.Comment);
  EXPECT_EQ(in.Copyright, out.Copyright);
  EXPECT_EQ(in.PageLayout, c.layout);
  EXPECT_EQ(in.IncludeCovers, c.covers);
  if (c.covers) {
    EXPECT_EQ(in.BackgroundAlign, out.BackgroundAlign);
    EXPECT_EQ(in.BackgroundColor, out.BackgroundColor);
    EXPECT_EQ(in.FrontCoverAlign, out.FrontCoverAlign);
    EXPECT_EQ(in.FrontCoverColor, out.FrontCoverColor);
    EXPECT_EQ(in.BackCoverAlign, out.BackCoverAlign);
    EXPECT_EQ(in.BackCoverColor, out.BackCoverColor);
    EXPECT_EQ(in.LeftPageAlign, out.LeftPageAlign);
    EXPECT_EQ(in.LeftPageColor, out.LeftPageColor);
    EXPECT_EQ(in.RightPageAlign, out.RightPageAlign);
    EXPECT_EQ(in.RightPageColor, out.RightPageColor);
    EXPECT_LT(Difference(in.BarPicture, out.BarPicture), 12);
    EXPECT_LT(Difference(in.BackgroundPicture, out.BackgroundPicture), 12);
    EXPECT_LT(Difference(in.FrontCoverPicture, out.FrontCoverPicture), 12);
    EXPECT_LT(Difference(in.LeftPagePicture, out.LeftPagePicture), 12);
    // The back cover and right page come back empty under this fill.
    EXPECT_TRUE(in.BackCoverPicture.Empty());
    EXPECT_TRUE(in.RightPagePicture.Empty());
  }
  EXPECT_EQ(in.IncludeSound, c.sound);
  if (c.sound) {
    EXPECT_EQ(ReadFile(in.SoundFile), ReadFile(out.SoundFile));
    EXPECT_EQ(in.SoundLoop, out.SoundLoop);
    // The sound is extracted into the work folder, not read from where it was saved.
    EXPECT_TRUE(in.SoundFile.startsWith(in.WorkFolder));
  }

  // A custom album keeps its four items as written. The fixed layouts keep three pictures, on page
  // i / k + 1, over ceil(3 / k) pages: for Two, pages 1, 1, 2 and a PageCount of 2. Their
  // placement equals the auto placement for the item's index and full picture size.
  if (c.layout == TPageLayout::Custom) {
    ASSERT_EQ(in.ItemCount, 4);
    EXPECT_EQ(in.PageCount, 3);
    for (int i = 0; i < 4; ++i) {
      const TAlbumItem& a = out.GetItem(i);
      const TAlbumItem& b = in.GetItem(i);
      EXPECT_EQ(b.Page, a.Page) << i;
      EXPECT_EQ(b.Kind, a.Kind) << i;
      EXPECT_EQ(b.Placement, a.Placement) << i;
      EXPECT_EQ(b.Comment, a.Comment) << i;
      EXPECT_EQ(b.FileName, a.FileName) << i;
      EXPECT_EQ(b.HasPicture(), a.HasPicture()) << i;
      if (a.HasPicture() && b.HasPicture()) {
        EXPECT_LT(Difference(*a.Picture, FullPicture(b)), 12) << i;
      }
    }
  } else {
    const int k = PicturesPerPage(c.layout);
    ASSERT_EQ(in.ItemCount, 3);
    EXPECT_EQ(in.PageCount, (3 + k - 1) / k);
    for (int i = 0; i < 3; ++i) {
      const TAlbumItem& a = out.GetItem(i);
      const TAlbumItem& b = in.GetItem(i);
      EXPECT_EQ(b.FileName, a.FileName) << i;
      EXPECT_EQ(b.Comment, a.Comment) << i;
      EXPECT_EQ(b.Page, i / k + 1) << i;
      ASSERT_TRUE(b.HasPicture());
      EXPECT_LT(Difference(*a.Picture, FullPicture(b)), 12) << i;
      EXPECT_EQ(b.Placement, AutoPlacementString(AutoPlaceRect(i, c.layout, b.FullWidth(),
                                                               b.FullHeight())))
          << i;
    }
  }
  // CloseWorkFolder deletes the folder the load extracted into.
  CloseWorkFolder(in.WorkFolder);
  EXPECT_FALSE(QFileInfo::exists(in.WorkFolder));
}

// Six layouts times four combinations make 24 cases; the password case always has covers and sound
// too.
static std::vector<TRoundTripCase> RoundTripCases() {
  std::vector<TRoundTripCase> cases;
  for (TPageLayout l : {TPageLayout::Custom, TPageLayout::One, TPageLayout::Two,
                        TPageLayout::Four, TPageLayout::Six, TPageLayout::Eight}) {
    cases.push_back({l, false, false, false});
    cases.push_back({l, true, false, false});
    cases.push_back({l, false, true, false});
    cases.push_back({l, true, true, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, RoundTrip, testing::ValuesIn(RoundTripCases()));

// ---- progress -----------------------------------------------------------------------------

TEST(ContainerProgress, SaveAndLoadReportThePartsInOrder) {
  QTemporaryDir dir;
  TAlbumStream out;
  FillAlbum(out, TPageLayout::Custom, true, true, dir.path());
  std::vector<TReport> log;
  Track(out, log);
  const QString file = dir.path() + "/p.abm";
  ASSERT_TRUE(out.Save(file, 0));
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front().kind, TAlbumProgressKind::pkStart);
  EXPECT_EQ(log.front().percent, 0);
  EXPECT_EQ(log.front().message, "Saving File ...");
  EXPECT_EQ(log.back().kind, TAlbumProgressKind::pkDone);
  EXPECT_EQ(log.back().percent, 100);
  EXPECT_EQ(log.back().message, "Complete.");
  int last = 50, packs = 0;
  QStringList packed;
  for (const TReport& r : log) {
    if (r.kind != TAlbumProgressKind::pkPack) continue;
    ++packs;
    EXPECT_GE(r.percent, last);
    EXPECT_LE(r.percent, 100);
    last = r.percent;
    if (!packed.contains(r.message)) packed << r.message;
  }
  EXPECT_EQ(last, 100);
  EXPECT_GT(packs, 0);
  // Packing reports name each entry, so the layout and a picture entry must both appear.
  EXPECT_TRUE(packed.contains("LayOut.txt"));
  EXPECT_TRUE(packed.contains("a.jpg"));

  TAlbumStream in;
  log.clear();
  Track(in, log);
  ASSERT_TRUE(in.Load(file));
  EXPECT_EQ(log.front().kind, TAlbumProgressKind::pkStart);
  EXPECT_EQ(log.front().percent, 0);
  EXPECT_EQ(log.front().message, "Extracting File ...");
  EXPECT_EQ(log.back().kind, TAlbumProgressKind::pkDone);
  EXPECT_EQ(log.back().message, "Complete.");
  EXPECT_EQ(log.back().percent, 100);
  last = 0;
  bool reading = false;
  // The first and last reports, start and done, are skipped.
  for (size_t i = 1; i + 1 < log.size(); ++i) {
    const TReport& r = log[i];
    if (r.kind == TAlbumProgressKind::pkExtract) {
      EXPECT_FALSE(reading) << "extraction after the layout reader";
      EXPECT_GE(r.percent, last);
      EXPECT_LE(r.percent, 50);
      last = r.percent;
    } else if (r.kind == TAlbumProgressKind::pkProcess) {
      reading = true;
      EXPECT_GE(r.percent, 50);
      EXPECT_LE(r.percent, 100);
    }
  }
  EXPECT_EQ(last, 50);
  EXPECT_TRUE(reading);
  CloseWorkFolder(in.WorkFolder);
}

// ---- where and how it opens -------------------------------------------------------------

// The extension decides, and under any other name the content: an album renamed (even
// without an extension) still opens; anything else is refused quietly.
TEST(ContainerLoad, ExtensionOrContentDecidesTheBranch) {
  QTemporaryDir dir;
  TAlbumStream out;
  FillAlbum(out, TPageLayout::Six, false, false, dir.path());
  ASSERT_TRUE(out.Save(dir.path() + "/ALBUM.ABM", 0));
  // The same archive under a .zip name and under no extension at all.
  QFile::copy(dir.path() + "/ALBUM.ABM", dir.path() + "/album.zip");
  QFile::copy(dir.path() + "/ALBUM.ABM", dir.path() + "/album");
  {
    QFile text(dir.path() + "/notes.txt");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // Text that begins with the ZIP signature letters but is no archive must still be refused.
    text.write("PK but no archive");
  }

  for (const char* name : {"ALBUM.ABM", "album.zip", "album"}) {
    SCOPED_TRACE(name);
    TAlbumStream in;
    ASSERT_TRUE(in.Load(dir.path() + "/" + name));
    EXPECT_EQ(in.ItemCount, 3);
    CloseWorkFolder(in.WorkFolder);
  }
  EXPECT_EQ(AlbumFileKind(dir.path() + "/album"), TAlbumFileKind::Container);
  EXPECT_EQ(AlbumFileKind(dir.path() + "/notes.txt"), TAlbumFileKind::None);

  TAlbumStream text;
  int reports = 0;
  text.OnProgress = [&](TAlbumStream&, TAlbumProgressKind, const QString&, int) { ++reports; };
  // A refused file gives false without a single progress report and without making a work folder.
  EXPECT_FALSE(text.Load(dir.path() + "/notes.txt"));
  EXPECT_EQ(reports, 0);
  EXPECT_TRUE(text.WorkFolder.isEmpty());
}

// The files of a saved album are copied into a plain folder. Loading that folder reads it in
// place: no work folder is made, and the folder's file list is unchanged afterwards.
TEST(ContainerLoad, FolderIsReadInPlaceAndLeftAlone) {
  QTemporaryDir dir;
  TAlbumStream out;
  FillAlbum(out, TPageLayout::Custom, true, true, dir.path());
  ASSERT_TRUE(out.Save(dir.path() + "/a.abm", 0));
  TAlbumStream unpacked;
  ASSERT_TRUE(unpacked.Load(dir.path() + "/a.abm"));
  const QString folder = dir.path() + "/folder";
  QDir().mkpath(folder);
  for (const QString& f : QDir(unpacked.WorkFolder).entryList(QDir::Files))
    QFile::copy(unpacked.WorkFolder + "/" + f, folder + "/" + f);
  CloseWorkFolder(unpacked.WorkFolder);
  const QStringList before = QDir(folder).entryList(QDir::Files);

  TAlbumStream in;
  std::vector<TReport> log;
  Track(in, log);
  ASSERT_TRUE(in.Load(folder));
  EXPECT_TRUE(in.WorkFolder.isEmpty());
  EXPECT_EQ(in.ItemCount, 4);
  EXPECT_EQ(in.Title, out.Title);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), before);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().message, "Loading Directory ...");
  EXPECT_EQ(log.back().message, "Complete.");
}

// Two loads of one archive get different folders, each readable by the owner only, directly in the
// Velloria data folder and named by 15 to 17 digits. Closing one removes it alone. Comparing
// VelloriaEntries before and after checks that nothing is left over.
TEST(ContainerWorkFolders, EachLoadHasItsOwnPrivateFolderRemovedOnClose) {
  QTemporaryDir dir;
  TAlbumStream out;
  FillAlbum(out, TPageLayout::Two, false, false, dir.path());
  ASSERT_TRUE(out.Save(dir.path() + "/a.abm", 0));
  const QStringList before = VelloriaEntries();
  TAlbumStream one, two;
  ASSERT_TRUE(one.Load(dir.path() + "/a.abm"));
  ASSERT_TRUE(two.Load(dir.path() + "/a.abm"));
  EXPECT_NE(one.WorkFolder, two.WorkFolder);
  EXPECT_EQ(Mode(one.WorkFolder), 0700);
  EXPECT_EQ(Mode(two.WorkFolder), 0700);
  EXPECT_EQ(Mode(AppDataSubfolder("Velloria")), 0700);
  EXPECT_EQ(QFileInfo(one.WorkFolder).absolutePath(), AppDataSubfolder("Velloria"));
  EXPECT_TRUE(QFileInfo(one.WorkFolder).fileName().contains(QRegularExpression("^\\d{15,17}$")))
      << one.WorkFolder.toStdString();
  CloseWorkFolder(one.WorkFolder);
  EXPECT_FALSE(QFileInfo::exists(one.WorkFolder));
  EXPECT_TRUE(QFileInfo::exists(two.WorkFolder));
  CloseWorkFolder(two.WorkFolder);
  EXPECT_EQ(VelloriaEntries(), before);
}

// A temporary container names its maker, so that the start-up clean-up of a later run can
// tell a killed run's file from one in use.
TEST(ContainerWorkFolders, TemporaryFilesNameTheirMaker) {
  // The name is 15 to 17 digits, this process's id, velloria-temp, then the extension asked for;
  // the file is created readable and writable by its owner only.
  const QString temp = CreateNewTempFile(".abm");
  EXPECT_EQ(QFileInfo(temp).absolutePath(), AppDataSubfolder("Velloria"));
  EXPECT_TRUE(QFileInfo(temp).fileName().contains(QRegularExpression(
      QString("^\\d{15,17}\\.%1\\.velloria-temp\\.abm$").arg(::getpid()))))
      << temp.toStdString();
  EXPECT_EQ(Mode(temp), 0600);
  // The file names this live process, so the clean-up leaves it: 0 comes back, and the remove
  // below still succeeds.
  EXPECT_EQ(RemoveStaleTempFiles(AppDataSubfolder("Velloria")), 0);
  EXPECT_TRUE(QFile::remove(temp));
}

// Files, hidden files and symbolic links go, the link to sub included though it points at a
// folder, while the subfolder and its contents stay.
TEST(ContainerWorkFolders, DeleteFolderFilesKeepsSubfolders) {
  QTemporaryDir dir;
  WriteFile(dir.path() + "/a.txt", "a");
  WriteFile(dir.path() + "/.hidden", "h");
  QDir().mkpath(dir.path() + "/sub");
  WriteFile(dir.path() + "/sub/keep.txt", "k");
  QFile::link(dir.path() + "/sub", dir.path() + "/link");
  DeleteFolderFiles(dir.path());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                       QDir::NoDotAndDotDot),
            QStringList{"sub"});
  EXPECT_TRUE(QFileInfo::exists(dir.path() + "/sub/keep.txt"));
}

// ---- saving -------------------------------------------------------------------------------

TEST(ContainerSave, ReplacesAnExistingFile) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/a.abm";
  WriteFile(file, QByteArray(100000, 'x'));
  TAlbumStream out;
  FillAlbum(out, TPageLayout::Four, false, false, dir.path());
  ASSERT_TRUE(out.Save(file, 0));
  TAlbumStream in;
  ASSERT_TRUE(in.Load(file));
  EXPECT_EQ(in.ItemCount, 3);
  CloseWorkFolder(in.WorkFolder);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.abm"});
}

// The callback throws at the first pack report to fail the save midway. The exception reaches the
// caller, the earlier album keeps its bytes, and no hidden temporary file or Velloria entry
// remains.
TEST(ContainerSave, FailureMidwayKeepsThePreviousAlbumAndLeavesNothingBehind) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/a.abm";
  TAlbumStream first;
  FillAlbum(first, TPageLayout::Six, false, false, dir.path());
  ASSERT_TRUE(first.Save(file, 0));
  const QByteArray previous = ReadFile(file);
  const QStringList before = VelloriaEntries();

  TAlbumStream second;
  FillAlbum(second, TPageLayout::Custom, true, false, dir.path());
  second.Title = "second";
  second.OnProgress = [](TAlbumStream&, TAlbumProgressKind k, const QString&, int) {
    if (k == TAlbumProgressKind::pkPack) throw EVelloriaError("disk full");
  };
  EXPECT_THROW(second.Save(file, 0), EVelloriaError);
  EXPECT_EQ(ReadFile(file), previous);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.abm"});
  EXPECT_EQ(VelloriaEntries(), before);
  EXPECT_TRUE(second.WorkFolder.isEmpty());
}

// Each bad save throws an error whose text holds the given part: the file name, the 80-character
// limit, or the word password. No target file, work folder or Velloria entry is left.
TEST(ContainerSave, ErrorsAreReportedNotSwallowed) {
  QTemporaryDir dir;
  const QStringList before = VelloriaEntries();
  struct TCase {
    const char* what;
    QString target;
    bool protect;
    QString password;
    const char* message;  // part of the error text
  } cases[] = {
      {"missing folder", dir.path() + "/no/such/a.abm", false, "", "a.abm"},
      {"long password", dir.path() + "/b.abm", true, QString(81, 'p'),
       "Passwords must be 80 characters or less."},
      {"protected without password", dir.path() + "/c.abm", true, "", "password"},
  };
  for (const TCase& c : cases) {
    TAlbumStream album;
    FillAlbum(album, TPageLayout::Six, false, false, dir.path());
    album.Protected = c.protect;
    album.Password = c.password;
    try {
      album.Save(c.target, 0);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EVelloriaError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": "
                                                                          << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(c.target)) << c.what;
    EXPECT_TRUE(album.WorkFolder.isEmpty()) << c.what;
  }
  EXPECT_EQ(VelloriaEntries(), before);
  TAlbumStream album;
  EXPECT_FALSE(album.Save(dir.path() + "/d.abm", 2));
}

// ---- damaged and hostile archives ---------------------------------------------------------

TEST(ContainerDamage, BadArchivesGiveAClearErrorOrFalse) {
  QTemporaryDir dir;
  TAlbumStream good;
  FillAlbum(good, TPageLayout::Six, false, false, dir.path());
  ASSERT_TRUE(good.Save(dir.path() + "/good.abm", 0));
  const QByteArray album = ReadFile(dir.path() + "/good.abm");
  QByteArray flipped = album;
  flipped[40] = char(flipped[40] ^ 0x55);  // inside the first entry's data

  struct TCase {
    const char* name;
    QByteArray bytes;
    // Every row is false, so none may load; the field keeps room for rows that may.
    bool mayLoad;  // false: must give false or throw
  } cases[] = {
      {"empty.abm", QByteArray(), false},
      {"text.abm", QByteArray("this is not an album at all\n").repeated(20), false},
      {"half.abm", album.left(album.size() / 2), false},
      {"tail.abm", album.right(album.size() / 2), false},
      {"eocd.abm", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'), false},
      {"flipped.abm", flipped, false},
  };
  const QStringList before = VelloriaEntries();
  for (const TCase& c : cases) {
    const QString path = dir.path() + "/" + c.name;
    WriteFile(path, c.bytes);
    TAlbumStream in;
    try {
      EXPECT_FALSE(in.Load(path)) << c.name;
    } catch (const EVelloriaError& e) {
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
    EXPECT_TRUE(in.WorkFolder.isEmpty()) << c.name;
    EXPECT_EQ(VelloriaEntries(), before) << c.name;
  }
}

// The stated count is two billion but only Item0 exists; ItemCount follows the sections found, and
// the load neither fails nor reports.
TEST(ContainerDamage, AbsurdLayoutNumbersLoadQuietly) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/absurd.abm";
  WriteRawZip(path, {{"LayOut.txt",
                      "[Album]\r\nItemPerPage=Custom\r\nItemCount=2000000000\r\n"
                      "[Item0]\r\nPage=1\r\nKind=Text\r\nPlacement=1,2\r\n"}});
  TAlbumStream in;
  ASSERT_TRUE(in.Load(path));
  ASSERT_EQ(in.ItemCount, 1);
  EXPECT_EQ(in.GetItem(0).Placement, "1,2");
  CloseWorkFolder(in.WorkFolder);
}

// Each entry is written under its bare last name. Names that end in a separator or are only dots
// are skipped. A second entry with the same bare name does not overwrite the first. Nothing is
// written outside the work folder. Each odd name adds a warning, the raw name included.
TEST(ContainerSafety, EntryNamesNeverLeaveTheWorkFolder) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/paths.abm";
  WriteRawZip(path, {{"LayOut.txt", kMinimalLayout},
                     {"../evil1.txt", "1"},
                     {"/abs2.txt", "2"},
                     {"sub/dir/inner3.txt", "3"},
                     {"..\\win4.txt", "4"},
                     {"C:\\x\\drive5.txt", "5"},
                     {"folder/", ""},
                     {"..", "6"},
                     {"a/dup.txt", "first"},
                     {"b/dup.txt", "second"}});
  TAlbumStream in;
  ASSERT_TRUE(in.Load(path));
  const QString work = in.WorkFolder;
  EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList{"LayOut.txt", "abs2.txt", "drive5.txt", "dup.txt", "evil1.txt",
                         "inner3.txt", "win4.txt"}));
  EXPECT_EQ(ReadFile(work + "/dup.txt"), "first");
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(work).absolutePath() + "/evil1.txt"));
  EXPECT_FALSE(QFileInfo::exists("/abs2.txt"));
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/evil1.txt"));
  EXPECT_GE(in.Warnings.size(), 7) << in.Warnings.join("\n").toStdString();
  EXPECT_TRUE(in.Warnings.join("\n").contains("../evil1.txt"));
  CloseWorkFolder(work);
}

// Both slash kinds separate components. A name ending in a separator, in ".", or equal to ".."
// gives an empty name.
TEST(ContainerSafety, BareEntryNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.jpg", "a.jpg"},   {"../a.jpg", "a.jpg"}, {"/x/a.jpg", "a.jpg"},
      {"x\\a.jpg", "a.jpg"}, {"..", ""},           {"x/.", ""},
      {"x/", ""},           {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(BareEntryName(in), QString(out)) << in;
}

TEST(ContainerSafety, ExpansionBombsAreRefused) {
  QTemporaryDir dir;
  const QStringList before = VelloriaEntries();
  // 20 MiB of zeros deflate to about 20 KiB: a ratio above 1000.
  const QString bomb = dir.path() + "/bomb.abm";
  WriteRawZip(bomb, {{"LayOut.txt", kMinimalLayout}, {"zeros.jpg", QByteArray(20 << 20, '\0')}});
  TAlbumStream a;
  EXPECT_THROW(a.Load(bomb), EVelloriaError);
  EXPECT_TRUE(a.WorkFolder.isEmpty());

  // An entry that holds more than its recorded size.
  const QString liar = dir.path() + "/liar.abm";
  // The true argument stores the entry uncompressed, so its 1000 bytes stand in the file as
  // written.
  WriteRawZip(liar, {{"big.txt", QByteArray(1000, 'A')}}, true);
  QByteArray bytes = ReadFile(liar);
  const int local = bytes.indexOf(QByteArray("PK\x03\x04", 4));
  const int central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
  ASSERT_GE(local, 0);
  ASSERT_GT(central, 0);
  // Offset 22 of the local header and offset 24 of the central header are the ZIP
  // uncompressed-size fields; writing 10 there records 10 bytes for an entry that holds 1000.
  bytes[local + 22] = 10, bytes[local + 23] = 0;
  bytes[central + 24] = 10, bytes[central + 25] = 0;
  WriteFile(liar, bytes);
  TAlbumStream b;
  try {
    // Either false or an error is accepted, as long as no Velloria entry is left.
    EXPECT_FALSE(b.Load(liar));
  } catch (const EVelloriaError&) {
  }
  EXPECT_EQ(VelloriaEntries(), before);
}

// ---- large archives, extracted by several threads at once -------------------------------

namespace {

// A layout and seven entries of incompressible bytes, together large enough to be
// extracted by several threads; the entries marked in `locked` are encrypted.
std::vector<TRawEntry> LargeEntries(const QByteArray& password, std::vector<bool> locked) {
  std::vector<TRawEntry> entries{{"LayOut.txt", kMinimalLayout, locked[0] ? password : QByteArray()}};
  // A fixed-seed linear congruential generator taking its high byte gives incompressible bytes
  // that are the same in every run.
  unsigned state = 5;
  for (int i = 1; i <= 7; ++i) {
    // Sizes differ by i * 4099 bytes, so two entries swapped during extraction would not compare
    // equal.
    QByteArray data(900 * 1024 + i * 4099, Qt::Uninitialized);
    for (char& c : data) c = char((state = state * 1664525u + 1013904223u) >> 24);
    entries.push_back({QString("part%1.bin").arg(i), data, locked[size_t(i)] ? password : QByteArray()});
  }
  return entries;
}

}  // namespace

// All entries plain. Or all locked, with a wrong answer first, which brings a second prompt whose
// title and text differ. Or only odd entries locked with no answers: then nothing is asked, each
// locked entry is skipped, and the warnings come in entry order though threads extract them.
TEST(ContainerParallel, LargeArchivesComeOutWholeWithTheirWarningsInOrder) {
  QTemporaryDir dir;
  const std::vector<bool> none(8, false), all(8, true);
  const std::vector<bool> odd{false, true, false, true, false, true, false, true};
  const QString skipped = "Skipped the encrypted entry \"part%1.bin\" of an album without password.";
  struct TCase {
    const char* what;
    std::vector<bool> locked;
    QStringList answers, asked, warnings;
  } const cases[] = {
      {"plain", none, {}, {}, {}},
      {"protected, a wrong answer first", all, {"nope", "Secret"},
       {"Password Required|Password", "Password Incorrect!|The password is not correct. Enter the password again."}, {}},
      {"some entries encrypted, no password", odd, {}, {},
       {skipped.arg(1), skipped.arg(3), skipped.arg(5), skipped.arg(7)}},
  };
  for (const TCase& c : cases) {
    const std::vector<TRawEntry> entries = LargeEntries("Secret", c.locked);
    const QString file = dir.path() + "/large.abm";
    WriteRawZip(file, entries);
    TAlbumStream in;
    TScriptedAsker asker{c.answers, {}};
    in.PasswordAsker = asker.Asker();
    std::vector<TReport> log;
    Track(in, log);
    ASSERT_TRUE(in.Load(file)) << c.what;
    EXPECT_EQ(asker.asked, c.asked) << c.what;
    EXPECT_EQ(in.Warnings, c.warnings) << c.what;
    for (const TRawEntry& e : entries) {
      const QString out = in.WorkFolder + "/" + e.name;
      // Entries encrypted in an album loaded without a password are not written at all.
      if (!e.password.isEmpty() && c.answers.isEmpty()) {
        EXPECT_FALSE(QFile::exists(out)) << c.what << " " << e.name.toStdString();
        continue;
      }
      EXPECT_TRUE(ReadFile(out) == e.data) << c.what << " " << e.name.toStdString();
    }
    int last = 0;
    for (const TReport& r : log) {
      if (r.kind != TAlbumProgressKind::pkExtract) continue;
      EXPECT_GE(r.percent, last) << c.what;
      last = r.percent;
    }
    // Skipped entries leave their part of the bar unfilled.
    if (c.warnings.isEmpty()) {
      EXPECT_EQ(last, 50) << c.what;
    }
    CloseWorkFolder(in.WorkFolder);
  }
}

// A byte in the middle of part4's stored data is changed. The load must throw an error naming the
// entry and the archive, and leave no work folder or Velloria entry.
TEST(ContainerParallel, ADamagedEntryFailsTheLoadAndLeavesNothing) {
  QTemporaryDir dir;
  const std::vector<TRawEntry> entries = LargeEntries({}, std::vector<bool>(8, false));
  const QString file = dir.path() + "/damaged.abm";
  WriteRawZip(file, entries, true);
  QByteArray bytes = ReadFile(file);
  const QByteArray& part = entries[4].data;  // part4.bin, stored: its bytes stand in the file
  // 64 bytes from the middle of the entry locate its data in the archive, since the stored bytes
  // appear unchanged.
  const qsizetype at = bytes.indexOf(part.mid(part.size() / 2, 64));
  ASSERT_GT(at, 0);
  bytes[at] = char(bytes[at] ^ 0x5A);
  WriteFile(file, bytes);
  const QStringList before = VelloriaEntries();
  TAlbumStream in;
  try {
    in.Load(file);
    ADD_FAILURE() << "a damaged entry loaded";
  } catch (const EVelloriaError& e) {
    EXPECT_NE(std::string(e.what()).find("part4.bin"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("damaged.abm"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(in.WorkFolder.isEmpty());
  EXPECT_EQ(VelloriaEntries(), before);
}

// ---- loading for a listing ---------------------------------------------------------------

namespace {

// Pixels that compress badly, so each picture entry is larger than what a listing reads.
TBitmap32 Noise(int width, int height, unsigned seed) {
  TBitmap32 picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // A linear congruential step per pixel. seed >> 8 gives 24 colour bits, and the top byte is
      // set to FF.
      seed = seed * 1103515245u + 12345u;
      picture.SetPixel(x, y, 0xFF000000u | (seed >> 8));
    }
  return picture;
}

QByteArray NoiseImage(int width, int height, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  unsigned seed = 7;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      image.setPixel(x, y, 0xFF000000u | (seed >> 8));
    }
  // The picture is encoded in memory in the given format, through a QBuffer over bytes.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

}  // namespace

TEST(ContainerProgress, ArchiveStepsReportWhenThePercentageMovesOrAFileStarts) {
  // A picture of some MB comes through the archive in many chunks; a window draws every
  // report, so there are no more than one a percent and one a file.
  QTemporaryDir dir;
  TAlbumStream out;
  FillAlbum(out, TPageLayout::Six, false, false, dir.path());
  // 1400 by 1000 pixels of noise make an archive above 1 MB, as asserted below.
  const TBitmap32 noise = Noise(1400, 1000, 9);
  out.AddItem(-1, TItemKind::ikImage, &noise, "noise.jpg", "", "");
  const QString file = dir.path() + "/noisy.abm";
  std::vector<TReport> log;
  Track(out, log);
  ASSERT_TRUE(out.Save(file, 0));
  ASSERT_GT(QFileInfo(file).size(), 1 << 20);
  const int files = int(Entries(file).size());
  auto count = [&](TAlbumProgressKind kind) {
    return std::count_if(log.begin(), log.end(), [&](const TReport& r) { return r.kind == kind; });
  };
  // At most one report for each percent from 50 to 100 (51 values) plus one for each file. More
  // than ten shows that the large entry reports in steps, not once.
  EXPECT_LE(count(TAlbumProgressKind::pkPack), 51 + files);
  EXPECT_GT(count(TAlbumProgressKind::pkPack), 10);
  TAlbumStream in;
  log.clear();
  Track(in, log);
  ASSERT_TRUE(in.Load(file));
  // Extraction fills 0 to 50, again 51 percent values plus one report a file.
  EXPECT_LE(count(TAlbumProgressKind::pkExtract), 51 + files);
  EXPECT_GT(count(TAlbumProgressKind::pkExtract), 10);
  CloseWorkFolder(in.WorkFolder);
}

// Compares a header-only load with a full load of JPEG, PNG and BMP entries, a missing picture and
// a text item, with and without a password. Every field matches, while the picture files extracted
// for the listing are shorter than the entries. late.jpg is the exception: its frame header lies
// deep, so it comes out whole.
TEST(ContainerHeadersOnly, ListsWhatAFullLoadReadsWithoutExtractingThePictures) {
  QTemporaryDir dir;
  SavePictureJpeg(Noise(640, 480, 1), dir.path() + "/big.jpg", 100);
  const QByteArray big = ReadFile(dir.path() + "/big.jpg");
  // A JPEG whose frame header lies beyond what is read first (large application blocks).
  QByteArray late = big.left(2);
  // Each block is an APP2 marker with the largest length, 0xFFFF, which counts its own two bytes.
  // Five of them put about 320 KiB before the frame header.
  for (int i = 0; i < 5; ++i) {
    late += QByteArray("\xFF\xE2\xFF\xFF", 4);
    late += QByteArray(0xFFFF - 2, char('a' + i));
  }
  late += big.mid(2);
  const QByteArray png = NoiseImage(400, 400, "PNG"), bmp = NoiseImage(400, 300, "BMP");
  // Each entry must be larger than what a listing reads first, so a partial extraction shows as a
  // smaller file.
  ASSERT_GT(big.size(), 300 * 1024);
  ASSERT_GT(png.size(), 300 * 1024);
  ASSERT_GT(bmp.size(), 300 * 1024);
  const QByteArray layout =
      "[Album]\r\nTitle=Formats\r\nItemPerPage=Custom\r\nItemCount=6\r\n"
      "[Item0]\r\nPage=1\r\nKind=Image\r\nFileName=big.jpg\r\nPlacement=10,10,64,48,TRUE,0,255,,TRUE,FALSE,0,\r\n"
      "[Item1]\r\nPage=1\r\nKind=Image\r\nFileName=late.jpg\r\nComment=late header\r\n"
      "[Item2]\r\nPage=2\r\nKind=Image\r\nFileName=noise.png\r\n"
      "[Item3]\r\nPage=2\r\nKind=Image\r\nFileName=plain.bmp\r\n"
      "[Item4]\r\nPage=3\r\nKind=Image\r\nFileName=gone.jpg\r\n"
      "[Item5]\r\nPage=3\r\nKind=Text\r\nPlacement=1,2\r\n";

  for (const QByteArray& password : {QByteArray(), QByteArray("Secret")}) {
    SCOPED_TRACE(password.isEmpty() ? "plain" : "protected");
    const QString file = dir.path() + "/formats.abm";
    QFile::remove(file);
    WriteRawZip(file, {{"LayOut.txt", layout, password},
                       {"big.jpg", big, password},
                       {"late.jpg", late, password},
                       {"noise.png", png, password},
                       {"plain.bmp", bmp, password}});
    TAlbumStream full, headers;
    // The header loader's asker gives a wrong answer first, so a protected archive is asked twice
    // there and once in the full load.
    TScriptedAsker fullAsker{{"Secret"}, {}}, headersAsker{{"wrong", "Secret"}, {}};
    full.PasswordAsker = fullAsker.Asker();
    headers.PasswordAsker = headersAsker.Asker();
    ASSERT_TRUE(full.Load(file));
    ASSERT_TRUE(LoadAlbumHeaders(headers, file));
    EXPECT_EQ(headersAsker.asked.size(), password.isEmpty() ? 0 : 2);
    EXPECT_EQ(headers.Protected, !password.isEmpty());
    EXPECT_EQ(headers.Title, full.Title);
    EXPECT_EQ(headers.Warnings, full.Warnings);
    EXPECT_EQ(headers.PageCount, full.PageCount);
    ASSERT_EQ(headers.ItemCount, full.ItemCount);
    ASSERT_EQ(full.ItemCount, 6);
    for (int i = 0; i < full.ItemCount; ++i) {
      const TAlbumItem& a = full.GetItem(i);
      const TAlbumItem& b = headers.GetItem(i);
      EXPECT_EQ(b.Page, a.Page) << i;
      EXPECT_EQ(b.Kind, a.Kind) << i;
      EXPECT_EQ(b.FileName, a.FileName) << i;
      EXPECT_EQ(b.Missing, a.Missing) << i;
      EXPECT_EQ(b.Placement, a.Placement) << i;
      EXPECT_EQ(b.Comment, a.Comment) << i;
      EXPECT_EQ(b.HasPicture(), a.HasPicture()) << i;
      EXPECT_EQ(b.FullWidth(), a.FullWidth()) << i;
      EXPECT_EQ(b.FullHeight(), a.FullHeight()) << i;
    }
    EXPECT_EQ(full.GetItem(0).FullWidth(), 640);
    EXPECT_EQ(full.GetItem(1).FullHeight(), 480);
    EXPECT_EQ(full.GetItem(2).FullWidth(), 400);
    EXPECT_EQ(full.GetItem(3).FullHeight(), 300);
    EXPECT_TRUE(full.GetItem(4).Missing);
    // Only the headers came out, except where the header lies further in.
    auto size = [&](const char* name) { return QFileInfo(headers.WorkFolder + "/" + name).size(); };
    EXPECT_LT(size("big.jpg"), big.size());
    EXPECT_LT(size("noise.png"), png.size());
    EXPECT_LT(size("plain.bmp"), bmp.size());
    EXPECT_EQ(size("late.jpg"), late.size());
    EXPECT_EQ(size("LayOut.txt"), layout.size());
    CloseWorkFolder(full.WorkFolder);
    CloseWorkFolder(headers.WorkFolder);
  }
}

// ---- Info-ZIP as a peer -----------------------------------------------------------------

TEST(ContainerInterop, InfoZipReadsOurAlbums) {
  QTemporaryDir dir;
  TAlbumStream plain;
  FillAlbum(plain, TPageLayout::Custom, true, true, dir.path());
  ASSERT_TRUE(plain.Save(dir.path() + "/plain.abm", 0));
  QString out;
  ASSERT_EQ(RunProgram("unzip", {"-l", dir.path() + "/plain.abm"}, &out), 0) << out.toStdString();
  for (const char* name : {"LayOut.txt", "a.jpg", "b.jpg", "c.jpg", "Sound.mp3", "FrontCover.jpg"})
    EXPECT_TRUE(out.contains(name)) << name;
  ASSERT_EQ(RunProgram("unzip", {"-q", dir.path() + "/plain.abm", "-d", dir.path() + "/x"}, &out),
            0)
      << out.toStdString();
  EXPECT_EQ(ReadFile(dir.path() + "/x/Sound.mp3"), ReadFile(plain.SoundFile));

  TAlbumStream locked;
  FillAlbum(locked, TPageLayout::Six, false, false, dir.path());
  locked.Protected = true;
  locked.Password = "Open Sesame";
  // Info-ZIP reads the classic encryption only (AES albums: PasswordSchemes tests, with 7z).
  locked.Encryption = TZipEncryption::Classic;
  ASSERT_TRUE(locked.Save(dir.path() + "/locked.abm", 0));
  EXPECT_NE(RunProgram("unzip", {"-q", "-P", "wrong", dir.path() + "/locked.abm", "-d",
                                 dir.path() + "/w"}, &out),
            0);
  ASSERT_EQ(RunProgram("unzip", {"-q", "-P", "Open Sesame", dir.path() + "/locked.abm", "-d",
                                 dir.path() + "/y"}, &out),
            0)
      << out.toStdString();
  EXPECT_TRUE(QFileInfo::exists(dir.path() + "/y/LayOut.txt"));
  EXPECT_TRUE(QFileInfo::exists(dir.path() + "/y/a.jpg"));
}

// One item is renamed to 1.jpg so that it and the fixed pictures would sort before LayOut.txt. The
// layout must still be the first entry, and the rest sorted by name.
TEST(ContainerInterop, LayoutIsTheFirstEntryForTypeDetection) {
  // Names that sort before "LayOut.txt": fixed pictures and an item named with a digit.
  QTemporaryDir dir;
  TAlbumStream album;
  FillAlbum(album, TPageLayout::Custom, true, false, dir.path());
  album.GetItem(0).FileName = "1.jpg";
  const QString file = dir.path() + "/order.abm";
  ASSERT_TRUE(album.Save(file, 0));
  const QByteArray head = ReadFile(file).left(40);
  EXPECT_EQ(head.left(4), QByteArray("PK\x03\x04", 4));
  // A local header's fixed part is 30 bytes followed by the name, so bytes 30 to 39 of the archive
  // are the first entry's name.
  EXPECT_EQ(head.mid(30, 10), QByteArray("LayOut.txt"));

  std::vector<TEntryInfo> entries = Entries(file);
  ASSERT_GT(entries.size(), 3u);
  EXPECT_EQ(entries.front().name, "LayOut.txt");
  QStringList rest;
  for (size_t i = 1; i < entries.size(); ++i) rest << entries[i].name;
  for (const char* name : {"1.jpg", "Background.jpg", "Bar.jpg"})
    EXPECT_TRUE(rest.contains(name)) << name;
  QStringList sorted = rest;
  sorted.sort();
  EXPECT_EQ(rest, sorted);

  QString out;
  ASSERT_EQ(RunProgram("unzip", {"-Z1", file}, &out), 0) << out.toStdString();
  // unzip -Z1 prints one entry name a line in archive order.
  EXPECT_TRUE(out.startsWith("LayOut.txt\n")) << out.toStdString();
}

TEST(ContainerInterop, AlbumsZippedByInfoZipOpen) {
  QTemporaryDir dir;
  TAlbumStream out;
  FillAlbum(out, TPageLayout::Custom, true, false, dir.path());
  ASSERT_TRUE(out.Save(dir.path() + "/a.abm", 0));
  ASSERT_EQ(RunProgram("unzip", {"-q", dir.path() + "/a.abm", "-d", dir.path() + "/f"}), 0);
  const QStringList files = QDir(dir.path() + "/f").entryList(QDir::Files);
  QString log;
  // zip runs in the unpacked folder with bare file names, so the entries carry no folder part. -9
  // is the strongest deflate, and -e with -P adds classic encryption.
  ASSERT_EQ(RunProgram("zip", QStringList{"-q", "-9", dir.path() + "/z.abm"} + files, &log, {},
                       dir.path() + "/f"),
            0)
      << log.toStdString();
  ASSERT_EQ(RunProgram("zip", QStringList{"-q", "-9", "-e", "-P", "pass", dir.path() + "/e.abm"} +
                                  files,
                       &log, {}, dir.path() + "/f"),
            0)
      << log.toStdString();

  TAlbumStream plain;
  ASSERT_TRUE(plain.Load(dir.path() + "/z.abm"));
  EXPECT_EQ(plain.Title, out.Title);
  EXPECT_EQ(plain.ItemCount, 4);
  EXPECT_FALSE(plain.Protected);
  CloseWorkFolder(plain.WorkFolder);

  TAlbumStream locked;
  TScriptedAsker asker{{"pass"}, {}};
  locked.PasswordAsker = asker.Asker();
  // An Info-ZIP encrypted album asks once, then loads as protected with the answer kept as its
  // password.
  ASSERT_TRUE(locked.Load(dir.path() + "/e.abm"));
  EXPECT_TRUE(locked.Protected);
  EXPECT_EQ(locked.Password, "pass");
  EXPECT_EQ(locked.ItemCount, 4);
  EXPECT_TRUE(locked.IncludeCovers);
  CloseWorkFolder(locked.WorkFolder);
}
