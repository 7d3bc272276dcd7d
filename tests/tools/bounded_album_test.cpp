// Crafted albums of a few bytes to a few hundred kilobytes that once took gigabytes or
// minutes: the programs (albumtool, leafturn, quillbind) run them under an address-space cap
// and a time limit, and must open them, or refuse them with a message.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

#include "common/test_files.h"
#include "tools/testutil_tool.h"

using namespace vel::test;

namespace {

const QString kViewer = QStringLiteral(VEL_BIN_DIR "/leafturn");
const QString kEditor = QStringLiteral(VEL_BIN_DIR "/quillbind");

constexpr qint64 MB = qint64(1) << 20;

// Runs program under an address-space cap of capMb and a time limit; code -1 when it was
// killed, crashed or did not end in time.
TRun Capped(const QString& program, const QStringList& args, qint64 capMb,
            const QByteArray& input = {}) {
  QProcess p;
  p.start("prlimit", QStringList{QString("--as=%1").arg(capMb * MB), "--", program} + args);
  TRun r;
  if (!p.waitForStarted(20000)) return r;
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  if (!p.waitForFinished(150000)) {
    p.kill();
    p.waitForFinished(5000);
    r.err = "did not end in time";
    return r;
  }
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err += QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

// The window of program (leafturn or quillbind) with album open, shot into shot.
TRun Shown(const QString& program, const QString& album, const QString& shot, qint64 capMb) {
  QFile::remove(shot);
  return Capped(program, {"--screenshot", shot, album}, capMb);
}

// The editor with album open after keys were typed into its album tree ("Down" shows the
// first page, another "Down" selects that page's first layer and opens its dialog).
TRun EditorAfterKeys(const QString& album, const QString& keys, const QString& shot,
                     qint64 capMb) {
  QFile::remove(shot);
  return Capped(kEditor, {"--keys", keys, "--screenshot", shot, album}, capMb);
}

void Write(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

QByteArray SmallJpeg() {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(qRgb(200, 100, 50));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes;
}

// A small real JPEG whose frame header claims side x side pixels.
QByteArray ClaimingJpeg(int side) { return WithClaimedJpegSize(SmallJpeg(), side, side); }

const QByteArray kPicturePlacement = "250^**^300,400,400,TRUE,0,255,,TRUE,FALSE,0,";
const QByteArray kTextPlacement =
    "250^**^300,400,400,FALSE,0,255,Hello|,Times New Roman,20,FALSE,FALSE,FALSE,4278190080,"
    "4294967295,0,0,0,TRUE,FALSE,";

// An album folder: a Custom layout of the given item sections (key=value lines each) and
// files.
QString AlbumFolder(const QTemporaryDir& dir, const QString& name,
                    const QList<QByteArray>& items,
                    const QList<QPair<QString, QByteArray>>& files) {
  const QString folder = dir.filePath(name);
  QDir().mkpath(folder);
  QByteArray layout = "[Album]\r\nItemPerPage=Custom\r\nItemCount=" +
                      QByteArray::number(items.size()) + "\r\n";
  for (int i = 0; i < items.size(); ++i)
    layout += "[Item" + QByteArray::number(i) + "]\r\n" + items[i];
  Write(folder + "/LayOut.txt", layout);
  for (const auto& f : files) Write(folder + "/" + f.first, f.second);
  return folder;
}

QByteArray PictureItem(int page, const QByteArray& file, const QByteArray& placement = kPicturePlacement) {
  return "Page=" + QByteArray::number(page) + "\r\nPlacement=" + placement + "\r\nFileName=" +
         file + "\r\n";
}

QByteArray TextItem(int page, const QByteArray& placement = kTextPlacement) {
  return "Page=" + QByteArray::number(page) + "\r\nKind=Text\r\nPlacement=" + placement + "\r\n";
}

quint32 Crc32(const QByteArray& data) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char c : data) {
    crc ^= quint8(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Raw deflate of data (qCompress's zlib stream without its size prefix, header and check).
QByteArray Deflate(const QByteArray& data) {
  const QByteArray z = qCompress(data, 9);
  return z.mid(4 + 2, z.size() - 4 - 2 - 4);
}

void Put16(QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); }
void Put32(QByteArray& b, quint32 v) {
  for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}

// A ZIP archive of one deflated data stream (local header at 0) listed in the central
// directory under every name of names, all pointing at that one stream.
QByteArray SharedStreamZip(const QByteArray& data, const QStringList& names) {
  const QByteArray packed = Deflate(data);
  const quint32 crc = Crc32(data);
  QByteArray zip;
  const QByteArray first = names.front().toUtf8();
  Put32(zip, 0x04034b50);
  Put16(zip, 20), Put16(zip, 0), Put16(zip, 8), Put16(zip, 0), Put16(zip, 0);
  Put32(zip, crc), Put32(zip, quint32(packed.size())), Put32(zip, quint32(data.size()));
  Put16(zip, quint16(first.size())), Put16(zip, 0);
  zip += first + packed;
  const quint32 directoryAt = quint32(zip.size());
  for (const QString& name : names) {
    const QByteArray n = name.toUtf8();
    Put32(zip, 0x02014b50);
    Put16(zip, 20), Put16(zip, 20), Put16(zip, 0), Put16(zip, 8), Put16(zip, 0), Put16(zip, 0);
    Put32(zip, crc), Put32(zip, quint32(packed.size())), Put32(zip, quint32(data.size()));
    Put16(zip, quint16(n.size())), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0);
    Put32(zip, 0), Put32(zip, 0);
    zip += n;
  }
  const quint32 directorySize = quint32(zip.size()) - directoryAt;
  Put32(zip, 0x06054b50);
  Put16(zip, 0), Put16(zip, 0), Put16(zip, quint16(names.size())), Put16(zip, quint16(names.size()));
  Put32(zip, directorySize), Put32(zip, directoryAt), Put16(zip, 0);
  return zip;
}

// Data that deflates some 300 times: zeros with a byte of noise every 1500.
QByteArray SparseData(int size) {
  QByteArray data(size, '\0');
  quint32 seed = 1;
  for (int i = 0; i < size; i += 1500) {
    seed = seed * 1103515245u + 12345u;
    data[i] = char(seed >> 16);
  }
  return data;
}

class BoundedAlbum : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString Shot(const QString& name) const { return dir.filePath(name + ".png"); }
  QTemporaryDir dir;
};

TEST_F(BoundedAlbum, AnItemOnTheLastPageOpensInBothPrograms) {
  // Ten thousand pages with one picture on the last: the blank pages share one picture in
  // the viewer, and the editor draws a page's canvas only when it is shown.
  const QString album =
      AlbumFolder(dir, "far", {PictureItem(10000, "a.jpg")}, {{"a.jpg", SmallJpeg()}});
  for (const QString& program : {kViewer, kEditor}) {
    SCOPED_TRACE(program.toStdString());
    const TRun r = Shown(program, album, Shot(QFileInfo(program).fileName()), 1200);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Shot(QFileInfo(program).fileName())));
  }
}

TEST_F(BoundedAlbum, APictureNamedByAPlacementIsReadAtItsDrawnSize) {
  // Four items naming a 382-byte JPEG that claims 16384 x 16384 (1 GiB a decode).
  const QByteArray placement = "250^**^300,400,400,TRUE,0,255,big.jpg,TRUE,FALSE,0,";
  QList<QByteArray> items;
  QList<QPair<QString, QByteArray>> files{{"big.jpg", ClaimingJpeg(16384)}};
  for (int i = 0; i < 4; ++i) {
    items << PictureItem(1, QByteArray("a") + char('0' + i) + ".jpg", placement);
    files.append({QString("a%1.jpg").arg(i), SmallJpeg()});
  }
  // Packed: only in the work folder of an opened album file is the named picture found.
  const QString album = dir.filePath("named.abm");
  ASSERT_EQ(Tool({"pack", AlbumFolder(dir, "named", items, files), album}).code, 0);
  const TRun r = Shown(kEditor, album, Shot("editor"), 1200);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(QFileInfo::exists(Shot("editor")));
}

TEST_F(BoundedAlbum, ThousandsOfLayersOnOnePageAreDrawnOneAtATime) {
  QList<QByteArray> items;
  for (int i = 0; i < 1500; ++i) items << TextItem(1) << PictureItem(1, "a.jpg");
  const QString album = AlbumFolder(dir, "layers", items, {{"a.jpg", SmallJpeg()}});
  const TRun shown = Shown(kViewer, album, Shot("viewer"), 1000);
  EXPECT_EQ(shown.code, 0) << shown.err.toStdString();
  // The PDF makes, draws and lets go of one layer at a time, each picture once a page.
  const QString pdf = dir.filePath("layers.pdf");
  const TRun printed = Capped(kTool, {"pdf", album, pdf}, 600);
  EXPECT_EQ(printed.code, 0) << printed.err.toStdString();
  EXPECT_TRUE(QFileInfo(pdf).size() > 0);
  // The editor's layers get their pixels when drawn, and keep them within a budget.
  const TRun edited = EditorAfterKeys(album, "Down", Shot("editor"), 1000);
  EXPECT_EQ(edited.code, 0) << edited.err.toStdString();
  EXPECT_TRUE(QFileInfo::exists(Shot("editor")));
}

TEST_F(BoundedAlbum, TwentyThousandTextsOpenAndShowInTheEditor) {
  const QByteArray autoSized =
      "250^**^300,400,400,FALSE,0,255,Hello|,Times New Roman,20,FALSE,FALSE,FALSE,4278190080,"
      "4294967295,0,0,0,TRUE,TRUE,";
  QList<QByteArray> items;
  for (int i = 0; i < 20000; ++i) items << TextItem(1, autoSized);
  const QString album = AlbumFolder(dir, "texts", items, {});
  const TRun r = EditorAfterKeys(album, "Down", Shot("editor"), 800);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(QFileInfo::exists(Shot("editor")));
}

TEST_F(BoundedAlbum, ATextOfMillionsOfLinesOpensInTheEditor) {
  // 2 million lines in a layout of some 4 MB (an album of 8 KB): laid out only where the
  // layer can draw, shown in part in the text dialog.
  QByteArray placement = "250^**^300,400,400,FALSE,0,255,";
  placement += QByteArray("x|").repeated(2000000);
  placement += ",Times New Roman,20,FALSE,FALSE,FALSE,4278190080,4294967295,0,0,0,TRUE,TRUE,";
  const QString album = AlbumFolder(dir, "lines", {TextItem(1, placement)}, {});
  const TRun r = EditorAfterKeys(album, "Down,Down", Shot("editor"), 800);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(QFileInfo::exists(Shot("editor")));
}

TEST_F(BoundedAlbum, AMetafileOverTheBudgetIsShownAndSavedWithoutDrawingIt) {
  const QString album = dir.filePath("emf.abm");
  ASSERT_EQ(Tool({"pack",
                  AlbumFolder(dir, "emf",
                              {PictureItem(1, "a.emf", "250^**^300,400,400,FALSE,0,255,,TRUE,FALSE,0,")},
                              {{"a.emf", ClaimingEmf(16383, 16383)}}),
                  album})
                .code,
            0);
  // Shown, changed (Lock All) and saved in the editor: the picture is not drawn at its
  // canvas of 1 GiB to be compressed again, but kept as it is.
  const TRun r = EditorAfterKeys(album, "Down,Ctrl+L,Ctrl+S", Shot("editor"), 700);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  const TRun list = Tool({"list", album});
  EXPECT_EQ(list.code, 0) << list.err.toStdString();
  EXPECT_TRUE(list.out.contains("a.emf")) << list.out.toStdString();
  EXPECT_TRUE(list.out.contains("16383x16383")) << list.out.toStdString();
  EXPECT_TRUE(list.out.contains("400,400,TRUE,0,255,")) << list.out.toStdString();  // locked
  // Its picture is not decoded whole for the clipboard either: the copy is refused with
  // the reason, and the editor goes on.
  const TRun copy = EditorAfterKeys(album, "Down,Down,Ctrl+C", Shot("copy"), 700);
  EXPECT_TRUE(copy.err.contains("\"a.emf\" is not shown: reading it would need"))
      << copy.code << " " << copy.err.toStdString();
  EXPECT_TRUE(QFile::exists(Shot("copy"))) << copy.err.toStdString();
  // The PDF leaves it out, naming it.
  const TRun pdf = Capped(kTool, {"pdf", album, dir.filePath("emf.pdf")}, 700);
  EXPECT_EQ(pdf.code, 0) << pdf.err.toStdString();
  EXPECT_TRUE(pdf.err.contains("Left out the picture \"a.emf\"")) << pdf.err.toStdString();
}

TEST_F(BoundedAlbum, AHugeBarIsReadAtTheSizeItIsShown) {
  const QString album = AlbumFolder(dir, "bar", {PictureItem(1, "a.jpg")},
                                    {{"a.jpg", SmallJpeg()}, {"Bar.jpg", ClaimingJpeg(16384)}});
  // A listing reads headers only.
  const TRun list = Capped(kTool, {"list", album}, 700);
  EXPECT_EQ(list.code, 0) << list.err.toStdString();
  EXPECT_TRUE(list.out.contains("a.jpg"));
  const TRun shown = Shown(kViewer, album, Shot("viewer"), 1200);
  EXPECT_EQ(shown.code, 0) << shown.err.toStdString();
}

TEST_F(BoundedAlbum, ArchivesExpandingImplausiblyAreRefused) {
  const struct {
    const char* name;
    QByteArray zip;
    const char* message;
  } cases[] = {
      // 41 entries of 1 MB whose data is one stream of 4 KB.
      {"overlap", SharedStreamZip(SparseData(1 << 20), [] {
         QStringList names;
         for (int i = 0; i < 41; ++i) names << QString("e%1.jpg").arg(i);
         return names;
       }()),
       "overlap"},
      // One entry of 70 MB in 240 KB: each check of its own passes, the whole is far more
      // than an album of that size can hold.
      {"expand", SharedStreamZip(SparseData(70 << 20), {"LayOut.txt"}), "expand"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QString(c.name) + ".abm");
    Write(path, c.zip);
    const TRun list = Capped(kTool, {"list", path}, 1200);
    EXPECT_EQ(list.code, 1) << list.out.toStdString();
    EXPECT_TRUE(list.err.contains(c.message)) << list.err.toStdString();
  }
}

TEST_F(BoundedAlbum, ItemsThatCannotBePlacedAreLeftOutWithAWarning) {
  // A picture without placement and a text on page 0 beside a good picture.
  const QString album = AlbumFolder(
      dir, "bad", {"Page=1\r\nFileName=a.jpg\r\n", TextItem(0), PictureItem(1, "b.jpg")},
      {{"a.jpg", SmallJpeg()}, {"b.jpg", SmallJpeg()}});
  const QString pdf = dir.filePath("bad.pdf");
  const TRun r = Capped(kTool, {"pdf", album, pdf}, 1200);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("Left out item 0 (\"a.jpg\")")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("Left out item 1 (a text)")) << r.err.toStdString();
  const TRun shown = Shown(kViewer, album, Shot("viewer"), 1200);
  EXPECT_EQ(shown.code, 0) << shown.err.toStdString();
}

TEST_F(BoundedAlbum, AnAutomaticLayoutOfTooManyPicturesIsRefusedBeforeAnyIsRead) {
  // 10,001 pictures at one a page; none of the files exists, the count alone refuses it.
  const QString folder = dir.filePath("many");
  QDir().mkpath(folder);
  QByteArray layout = "[Album]\r\nItemPerPage=One\r\nItemCount=10001\r\n";
  for (int i = 0; i < 10001; ++i)
    layout += "[Item" + QByteArray::number(i) + "]\r\nFileName=p" + QByteArray::number(i) +
              ".jpg\r\n";
  Write(folder + "/LayOut.txt", layout);
  const TRun r = Capped(kTool, {"list", folder}, 1200);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains("would need 10001 pages")) << r.err.toStdString();
  // Refused before the items were looked at: no item was told missing.
  EXPECT_FALSE(r.err.contains("is missing")) << r.err.left(400).toStdString();
}

TEST_F(BoundedAlbum, AReadOnlyAlbumFileIsNotReplaced) {
  const QString folder =
      AlbumFolder(dir, "src", {PictureItem(1, "a.jpg")}, {{"a.jpg", SmallJpeg()}});
  const QString album = dir.filePath("kept.abm");
  ASSERT_EQ(Tool({"pack", folder, album}).code, 0);
  const QByteArray before = ReadAll(album);
  ASSERT_TRUE(QFile::setPermissions(album, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  const QString picture = Picture(dir, "p.png", 8, 8, qRgb(1, 2, 3));
  for (const QStringList& args :
       {QStringList{"pack", folder, album}, QStringList{"create", album, picture}}) {
    SCOPED_TRACE(args.front().toStdString());
    const TRun r = Tool(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("read-only")) << r.err.toStdString();
    EXPECT_EQ(ReadAll(album), before);
  }
}

TEST_F(BoundedAlbum, PlainEntriesOfAProtectedAlbumAreLeftOut) {
  const QString folder =
      AlbumFolder(dir, "src", {PictureItem(1, "a.jpg")}, {{"a.jpg", SmallJpeg()}});
  const QString album = dir.filePath("locked.abm");
  ASSERT_EQ(Tool({"pack", folder, album, "--password-stdin"}, "secret\n").code, 0);
  // Someone without the password slips a sound into the album.
  const QString extra = dir.filePath("Sound.mp3");
  Write(extra, QByteArray(64, 'x'));
  QProcess zip;
  zip.start("zip", {"-j", album, extra});
  ASSERT_TRUE(zip.waitForFinished(20000));
  ASSERT_EQ(zip.exitCode(), 0);
  const TRun r = Tool({"list", album, "--password-stdin"}, "secret\n");
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("IncludeSound=No")) << r.out.toStdString();
  EXPECT_TRUE(r.err.contains("Left out the entry \"Sound.mp3\"")) << r.err.toStdString();
}

// The id of a process that has ended.
qint64 EndedProcessId() {
  QProcess p;
  p.start("true", {});
  p.waitForStarted(10000);
  const qint64 pid = p.processId();
  p.waitForFinished(10000);
  return pid;
}

TEST_F(BoundedAlbum, WhatAKilledSaveOrProgramLeftIsRemovedByTheNextRun) {
  const QString folder =
      AlbumFolder(dir, "src", {PictureItem(1, "a.jpg")}, {{"a.jpg", SmallJpeg()}});
  const QString target = dir.filePath("kept.abm");
  const qint64 dead = EndedProcessId();
  // A save killed while libzip wrote, and one killed before its rename; a file of someone
  // else's that merely looks alike stays.
  const QString ours1 = dir.filePath(QString(".kept.abm.%1.velloria-part").arg(dead));
  const QString ours2 = ours1 + ".Ab12Cd";
  const QString foreign = dir.filePath("kept.abm.Xy34Zw");
  for (const QString& f : {ours1, ours2, foreign}) Write(f, QByteArray(1000, 'z'));
  ASSERT_EQ(Tool({"pack", folder, target}).code, 0);
  EXPECT_FALSE(QFileInfo::exists(ours1));
  EXPECT_FALSE(QFileInfo::exists(ours2));
  EXPECT_TRUE(QFileInfo::exists(foreign));
  // The save itself leaves only the album.
  EXPECT_EQ(QDir(dir.path()).entryList({"*velloria-part*"}, QDir::Files | QDir::Hidden).size(), 0);

  // A work folder and an undo snapshot of a program that ended abnormally.
  const QString data = qEnvironmentVariable("XDG_DATA_HOME") + "/Velloria";
  const QString stale = data + "/20240101120000123";
  ASSERT_TRUE(QDir().mkpath(stale));
  ASSERT_TRUE(QDir().mkpath(data + "/Snapshots"));
  Write(stale + "/LayOut.txt", "[Album]\r\n");
  Write(stale + ".work", QByteArray::number(dead));
  Write(data + "/Snapshots/2024010112000001.u", QByteArray(100, 'u'));
  ASSERT_EQ(Tool({"list", target}).code, 0);
  EXPECT_FALSE(QFileInfo::exists(stale));
  EXPECT_FALSE(QFileInfo::exists(data + "/Snapshots/2024010112000001.u"));
}

// A real save killed while it writes leaves a file that its name tells as ours; the next
// save to that folder removes it, but not the partial file of a save that still runs.
TEST_F(BoundedAlbum, AKilledSaveLeavesAPartialFileThatTheNextSaveRemoves) {
  // A sound of random bytes keeps the packing busy for a while.
  QByteArray noise(48 * MB, Qt::Uninitialized);
  QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
  const QString sound = dir.filePath("noise.mp3");
  Write(sound, noise);
  noise.clear();
  const QString picture = Picture(dir, "a.png", 40, 30, qRgb(10, 200, 30));
  const QString target = dir.filePath("big.abm");

  QProcess create;
  create.start(kTool, {"create", target, "--sound", sound, picture});
  ASSERT_TRUE(create.waitForStarted(20000));
  const qint64 pid = create.processId();
  const auto partials = [&] {
    return QDir(dir.path()).entryInfoList({"*velloria-part*"}, QDir::Files | QDir::Hidden);
  };
  QElapsedTimer waited;
  waited.start();
  while (create.state() == QProcess::Running && waited.elapsed() < 120000) {
    const QFileInfoList found = partials();
    if (!found.isEmpty() && found[0].size() > 0) break;
    QThread::msleep(5);
  }
  ASSERT_EQ(create.state(), QProcess::Running) << "the save ended before it could be killed";
  ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
  ASSERT_TRUE(create.waitForFinished(20000));
  EXPECT_FALSE(QFileInfo::exists(target));
  const QFileInfoList left = partials();
  ASSERT_EQ(left.size(), 1);
  const QString leftover = left[0].filePath();
  EXPECT_TRUE(left[0].fileName().startsWith(QString(".big.abm.%1.velloria-part").arg(pid)))
      << left[0].fileName().toStdString();
  EXPECT_GT(left[0].size(), 0);

  // A partial file of a process that runs (this test), as a save of it names one.
  const QString live = dir.filePath(
      QString(".other.abm.%1.velloria-part.Qw12Er").arg(QCoreApplication::applicationPid()));
  Write(live, "partial");
  const TRun next = Tool({"create", dir.filePath("small.abm"), picture});
  ASSERT_EQ(next.code, 0) << next.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(leftover));
  EXPECT_TRUE(QFileInfo::exists(live));
  EXPECT_EQ(partials().size(), 1);
}

}  // namespace
