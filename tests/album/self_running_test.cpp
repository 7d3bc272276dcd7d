// Self-running albums: a real program carrying an album runs and finds it; the marker and
// offset checks; Windows-made files; failed saves.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include "album/self_running.h"
#include "album/work_folder.h"
#include "gfx/error.h"
#include "testutil_album.h"

using namespace vel;
using namespace vel::test;

namespace {

// The probe prints "no album" and exits 3 when nothing is appended, or prints the title and item
// count and exits 0 when it opens its album.
const QString kProbe = QStringLiteral(VEL_BIN_DIR "/selfrun_probe");

// Reads a little-endian 32-bit value; callers use 128 for the marker and 132 for the archive
// offset.
quint32 U32At(const QByteArray& bytes, int at) {
  return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData()) + at);
}

// Writes marker and offset little-endian into a copy taken by value, so the caller's bytes stay
// unchanged; program must hold at least 136 bytes.
QByteArray WithMarker(QByteArray program, quint32 marker, quint32 offset) {
  qToLittleEndian<quint32>(marker, reinterpret_cast<uchar*>(program.data()) + 128);
  qToLittleEndian<quint32>(offset, reinterpret_cast<uchar*>(program.data()) + 132);
  return program;
}

// Saves a Six-layout album as title.abm in dir with mode 0 and returns the path without checking
// Save's result.
QString SaveAbm(const QTemporaryDir& dir, const QString& title) {
  TAlbumStream album;
  FillAlbum(album, TPageLayout::Six, false, false, dir.path());
  album.Title = title;
  const QString file = dir.path() + "/" + title + ".abm";
  album.Save(file, 0);
  return file;
}

}  // namespace

TEST(SelfRunning, ProgramCarryingAnAlbumRunsAndFindsIt) {
  QTemporaryDir dir;
  QString out;
  // The bare probe carries nothing, and its word at byte 128 is zero.
  ASSERT_EQ(RunProgram(kProbe, {}, &out), 3) << out.toStdString();  // plain: no album
  EXPECT_EQ(out.trimmed(), "no album");
  EXPECT_EQ(U32At(ReadFile(kProbe), 128), 0u);

  TAlbumStream album;
  FillAlbum(album, TPageLayout::Four, false, false, dir.path());
  album.Title = "Carried";
  album.ViewerProgram = kProbe;
  // A folder that does not exist, unlike the covers test below where DefaultFolder supplies cover
  // pictures.
  album.DefaultFolder = dir.path() + "/none";
  const QString target = dir.path() + "/show.exe";
  int firstPack = -1, lastPack = -1;
  QString done;
  // Records the first and last packing percentages and the message sent with the done notice.
  album.OnProgress = [&](TAlbumStream&, TAlbumProgressKind k, const QString& m, int p) {
    if (k == TAlbumProgressKind::pkPack) {
      if (firstPack < 0) firstPack = p;
      lastPack = p;
    }
    if (k == TAlbumProgressKind::pkDone) done = m;
  };
  ASSERT_TRUE(album.Save(target, 1));
  EXPECT_GE(firstPack, 30);  // the archive's span is 30 to 80 here
  EXPECT_EQ(lastPack, 80);
  EXPECT_EQ(done, "Complete.");
  EXPECT_TRUE(QFileInfo(target).isExecutable());
  // Saving leaves no work folder to close, unlike Load.
  EXPECT_TRUE(album.WorkFolder.isEmpty());

  ASSERT_EQ(RunProgram(target, {}, &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("title: Carried")) << out.toStdString();
  // A non-Custom FillAlbum adds three pictures and no text item, hence 3.
  EXPECT_TRUE(out.contains("items: 3")) << out.toStdString();

  // The offset is the viewer's size; what follows it is a plain ZIP archive.
  const QByteArray bytes = ReadFile(target);
  const QByteArray viewer = ReadFile(kProbe);
  // Only bytes 128 to 135 differ from the viewer: marker 250, then the offset, equal to the
  // viewer's size since the archive follows it directly.
  EXPECT_EQ(U32At(bytes, 128), 250u);
  EXPECT_EQ(U32At(bytes, 132), quint32(viewer.size()));
  EXPECT_EQ(bytes.left(128), viewer.left(128));
  EXPECT_EQ(bytes.mid(136, viewer.size() - 136), viewer.mid(136));
  WriteFile(dir.path() + "/tail.abm", bytes.mid(viewer.size()));
  // unzip -tq tests the archive quietly and exits 0 when it is sound, so the tail is readable by a
  // standard tool.
  EXPECT_EQ(RunProgram("unzip", {"-tq", dir.path() + "/tail.abm"}, &out), 0) << out.toStdString();

  // Without a ".exe" name it is still an album: the programs made here are ELF files.
  QFile::copy(target, dir.path() + "/show");
  TAlbumStream loaded;
  ASSERT_TRUE(loaded.Load(dir.path() + "/show"));
  EXPECT_EQ(loaded.Title, "Carried");
  // Load leaves a work folder that the caller must close.
  CloseWorkFolder(loaded.WorkFolder);
}

TEST(SelfRunning, CoversFallBackToTheDefaults) {
  QTemporaryDir dir;
  const QString defaults = dir.path() + "/Default";
  QDir().mkpath(defaults);
  TAlbumStream source;
  FillAlbum(source, TPageLayout::Six, true, false, dir.path());
  // FillAlbum leaves the back cover unset; saving and reloading unpacks the covers into a work
  // folder under the names copied below.
  source.BackCoverPicture = MakePicture(12, 14, 0xFF123456);
  ASSERT_TRUE(source.Save(dir.path() + "/covers.abm", 0));
  TAlbumStream unpacked;
  ASSERT_TRUE(unpacked.Load(dir.path() + "/covers.abm"));
  // No RightPage.jpg is copied, so the album loaded below must have an empty right page.
  for (const char* name : {"Bar.jpg", "Background.jpg", "FrontCover.jpg", "BackCover.jpg",
                           "LeftPage.jpg"})
    QFile::copy(unpacked.WorkFolder + "/" + name, defaults + "/" + name);
  CloseWorkFolder(unpacked.WorkFolder);

  TAlbumStream album;  // no covers of its own
  FillAlbum(album, TPageLayout::Six, false, false, dir.path());
  album.ViewerProgram = kProbe;
  album.DefaultFolder = defaults;
  // This album has no covers, yet saving with DefaultFolder brings the defaults in, including the
  // 12-pixel-wide back cover.
  ASSERT_TRUE(album.Save(dir.path() + "/d.exe", 1));
  TAlbumStream in;
  ASSERT_TRUE(in.Load(dir.path() + "/d.exe"));
  EXPECT_TRUE(in.IncludeCovers);
  EXPECT_EQ(in.BackCoverPicture.Width(), 12);
  EXPECT_FALSE(in.FrontCoverPicture.Empty());
  EXPECT_FALSE(in.BarPicture.Empty());
  EXPECT_TRUE(in.RightPagePicture.Empty());  // no default of that name
  CloseWorkFolder(in.WorkFolder);
}

TEST(SelfRunning, WindowsMadeFileOpensAndReportsItsProgress) {
  QTemporaryDir dir;
  const QByteArray container = ReadFile(SaveAbm(dir, "Windows"));
  // "MZ" plus filler make 4096 bytes; marker 250 and offset 4096 go at bytes 128 and 132, and the
  // .abm container follows.
  QByteArray pe("MZ");
  pe.append(QByteArray(4094, '\x90'));
  pe = WithMarker(pe, 250, quint32(pe.size())) + container;
  WriteFile(dir.path() + "/ALBUM.EXE", pe);

  TAlbumStream album;
  std::vector<std::pair<TAlbumProgressKind, int>> log;
  QString start;
  // Keeps the first message and every kind and percentage in order.
  album.OnProgress = [&](TAlbumStream&, TAlbumProgressKind k, const QString& m, int p) {
    if (log.empty()) start = m;
    log.push_back({k, p});
  };
  ASSERT_TRUE(album.Load(dir.path() + "/ALBUM.EXE"));
  EXPECT_EQ(album.Title, "Windows");
  EXPECT_EQ(start, "Extracting EXE File ...");
  int lastExtract = -1, maxProcess = -1;
  // Extraction must stay from 30 and end at 80; processing is tracked by its peak, and the very
  // last report must be done at 100.
  for (auto [k, p] : log) {
    if (k == TAlbumProgressKind::pkExtract) {
      EXPECT_GE(p, 30);
      lastExtract = p;
    }
    if (k == TAlbumProgressKind::pkProcess) maxProcess = std::max(maxProcess, p);
  }
  EXPECT_EQ(lastExtract, 80);
  EXPECT_EQ(maxProcess, 120);  // the reader's span starts at 70 here
  EXPECT_EQ(log.back(), std::make_pair(TAlbumProgressKind::pkDone, 100));
  CloseWorkFolder(album.WorkFolder);
}

TEST(SelfRunning, FilesWithoutAValidMarkerCarryNoAlbum) {
  QTemporaryDir dir;
  const QByteArray container = ReadFile(SaveAbm(dir, "x"));
  const QByteArray body(4096, 'B');
  // The size of each file built from body and container, so an offset equal to it points just past
  // the last byte.
  const quint32 end = quint32(body.size() + container.size());
  // Each case breaks one rule: too short to hold bytes 128..135, marker 0, marker 251, an offset
  // of 135 inside those eight bytes, an offset at the end, and one far beyond it.
  struct TCase {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"short", QByteArray(135, '\0')},
      {"nomarker", WithMarker(body, 0, body.size()) + container},
      {"marker251", WithMarker(body, 251, body.size()) + container},
      {"offset135", WithMarker(body, 250, 135) + container},
      {"offsetatend", WithMarker(body, 250, end) + container},
      {"offsetbeyond", WithMarker(body, 250, 0xFFFFFFF0u) + container},
  };
  // The per-process application-data listing; comparing it before and after shows a refused file
  // leaves nothing there.
  const QStringList before = VelloriaEntries();
  for (const TCase& c : cases) {
    const QString path = dir.path() + "/" + c.name + ".exe";
    WriteFile(path, c.bytes);
    EXPECT_FALSE(CarriesAlbum(path)) << c.name;
    TAlbumStream album;
    // Load answers false rather than throwing and creates no work folder.
    EXPECT_FALSE(album.Load(path)) << c.name;
    EXPECT_TRUE(album.WorkFolder.isEmpty()) << c.name;
    EXPECT_EQ(VelloriaEntries(), before) << c.name;
  }
  // An offset inside the file that points at no archive: a clear error, nothing left.
  const QString wrong = dir.path() + "/wrongoffset.exe";
  // An offset of 200 lies past the header and inside the file, so Load tries to open an archive
  // there and must throw, still leaving nothing.
  WriteFile(wrong, WithMarker(body, 250, 200) + container);
  TAlbumStream album;
  EXPECT_THROW(album.Load(wrong), EVelloriaError);
  EXPECT_EQ(VelloriaEntries(), before);
}

TEST(SelfRunning, SavingReplacesTheTargetOrFailsWithoutHarm) {
  QTemporaryDir dir;
  const QString target = dir.path() + "/album.exe";
  // If old 'Z' runs survived after saving, the file would have been only partly overwritten.
  WriteFile(target, QByteArray(3 << 20, 'Z'));  // larger than the new file
  TAlbumStream album;
  FillAlbum(album, TPageLayout::Six, false, false, dir.path());
  album.ViewerProgram = kProbe;
  ASSERT_TRUE(album.Save(target, 1));
  const QByteArray written = ReadFile(target);
  EXPECT_FALSE(written.contains("ZZZZZZZZ"));
  EXPECT_TRUE(CarriesAlbum(target));

  const QStringList before = VelloriaEntries();
  // Hidden entries are listed, so a temporary file left by a failed save would show.
  const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
  // Missing viewer, and a viewer whose bytes 128..135 are in use.
  QByteArray unprepared = ReadFile(kProbe);
  // Writing the PT_INTERP value 3 at byte 120 gives the viewer a header that uses bytes 128..135,
  // which saving must refuse.
  qToLittleEndian<quint32>(3, reinterpret_cast<uchar*>(unprepared.data()) + 120);  // PT_INTERP
  // Written beside the temporary folder, not in it, so the file list compared below stays equal;
  // it is removed at the end.
  const QString unpreparedPath = dir.path() + "/../unprepared-viewer";
  WriteFile(unpreparedPath, unprepared);
  for (const QString& viewer : {dir.path() + "/missing/leafturn", unpreparedPath}) {
    TAlbumStream failing;
    FillAlbum(failing, TPageLayout::Six, false, false, dir.path());
    failing.ViewerProgram = viewer;
    try {
      // Save must throw an error whose text mentions the viewer; returning normally counts as a
      // failure.
      failing.Save(target, 1);
      ADD_FAILURE() << "no error for " << viewer.toStdString();
    } catch (const EVelloriaError& e) {
      EXPECT_NE(std::string(e.what()).find("viewer"), std::string::npos) << e.what();
    }
    // After each failure the earlier program is byte for byte intact, and no new files, app-data
    // entries or work folder remain.
    EXPECT_EQ(ReadFile(target), written);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), files);
    EXPECT_EQ(VelloriaEntries(), before);
    EXPECT_TRUE(failing.WorkFolder.isEmpty());
  }
  QFile::remove(unpreparedPath);
}

// The copy the build makes for embedding: no debug information, bytes 128..135 still free,
// and an album carried by it runs.
TEST(SelfRunning, EmbeddedCopyIsStrippedAndStillCarriesAlbums) {
  const QString embed = kProbe + "-embed";
  ASSERT_TRUE(QFileInfo::exists(embed));
  QString why;
  // CanCarryAlbum fills why with its reason for refusing, printed on failure.
  EXPECT_TRUE(CanCarryAlbum(embed, &why)) << why.toStdString();
  EXPECT_LT(QFileInfo(embed).size(), QFileInfo(kProbe).size());
  QString out;
  // objdump -h lists section headers; a .debug_ name would mean debug information remained.
  EXPECT_EQ(RunProgram("objdump", {"-h", embed}, &out), 0);
  EXPECT_FALSE(out.contains(".debug_")) << out.toStdString();

  QTemporaryDir dir;
  TAlbumStream album;
  FillAlbum(album, TPageLayout::Six, false, false, dir.path());
  album.Title = "Slim";
  album.ViewerProgram = embed;
  album.DefaultFolder = dir.path() + "/none";
  const QString target = dir.path() + "/slim";
  ASSERT_TRUE(album.Save(target, 1));
  ASSERT_EQ(RunProgram(target, {}, &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("title: Slim")) << out.toStdString();

  // The viewer that albums carry by default is the stripped one, when the build made it.
  const QString viewer = VEL_BIN_DIR "/leafturn";
  // Runs only where leafturn was built; its -embed copy must then exist, carry albums and stay
  // under 3 MiB.
  if (QFileInfo::exists(viewer)) {
    ASSERT_TRUE(QFileInfo::exists(viewer + "-embed"));
    EXPECT_TRUE(CanCarryAlbum(viewer + "-embed", &why)) << why.toStdString();
    EXPECT_LT(QFileInfo(viewer + "-embed").size(), 3 * 1024 * 1024);
  }
}
