// A full disk: every write of the editor (the album and its pictures, undo snapshots, the
// recovery copy, picture exports) fails with a message that names the file and the cause
// the system gave ("No space left on device"), never an unknown error.
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include <QProcess>
#include <QToolButton>

#include "album/album_stream.h"
#include "editor/recovery.h"
#include "editor_fixture.h"
#include "platform/app_data.h"
#include "services/ini_file.h"

using namespace vel;
using veltest::EditorTest;

namespace {

// A full file system on a folder: a small tmpfs mounted there and filled up to a few
// kilobytes, so that writes stop part way, as they do when a disk fills up. Where nothing can be mounted (no right to), a cap on the size of the files this
// process writes stands in for it while a TFull is alive: writes then fail with EFBIG
// ("File too large"), again a cause the system names.
class TFullDisk {
 public:
  explicit TFullDisk(const QString& folder) : Folder(folder) {
    QDir().mkpath(folder);
    Mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=256k,mode=0700", "tmpfs", folder}) == 0;
  }
  ~TFullDisk() {
    if (Mounted) QProcess::execute("umount", {Folder});
  }
  // Fills the file system (folders to be written into are made first).
  void Fill(const QStringList& folders) {
    for (const QString& f : folders) ASSERT_TRUE(QDir().mkpath(f)) << f.toStdString();
    if (!Mounted) return;
    QFile filler(Folder + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    ASSERT_TRUE(filler.resize(filler.size() - 8192));
  }
  QString Cause() const { return QString::fromLocal8Bit(std::strerror(Mounted ? ENOSPC : EFBIG)); }

  // The disk is full while one lives.
  class TFull {
   public:
    explicit TFull(const TFullDisk& disk) : FCapped(!disk.Mounted) {
      if (!FCapped) return;
      FHandler = ::signal(SIGXFSZ, SIG_IGN);
      ::getrlimit(RLIMIT_FSIZE, &FOld);
      rlimit small = FOld;
      small.rlim_cur = 2048;
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~TFull() {
      if (!FCapped) return;
      ::setrlimit(RLIMIT_FSIZE, &FOld);
      ::signal(SIGXFSZ, FHandler);
    }

   private:
    bool FCapped;
    rlimit FOld{};
    sighandler_t FHandler = nullptr;
  };

  QString Folder;
  bool Mounted = false;
};

class FullDiskTest : public EditorTest {
 protected:
  // A picture of noise: its JPEG is far larger than any room left.
  QString Noise(const QString& name, int w = 300, int h = 200) {
    QImage image(w, h, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        seed = seed * 1664525u + 1013904223u;
        image.setPixel(x, y, seed >> 8);
      }
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }
  // One page with one noisy picture, selected.
  void NoisyAlbum() {
    window->RunCommand(cmNewPage);
    Select(Page(0));
    window->InsertPhotos({Noise("noise.png")});
    Select(Child(0, 0));
  }
  // The one error shown since the last call names the cause, and what could not be written
  // (where only that is on the full disk).
  void ExpectError(const TFullDisk& disk, const QString& what) {
    const QStringList errors = prompts.Errors().mid(seen);
    seen = int(prompts.Errors().size());
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    if (disk.Mounted) {
      EXPECT_TRUE(errors[0].contains(what)) << errors[0].toStdString();
    }
    EXPECT_TRUE(errors[0].contains(disk.Cause())) << errors[0].toStdString();
    EXPECT_FALSE(errors[0].contains("Unknown error")) << errors[0].toStdString();
  }
  int seen = 0;
};

TEST_F(FullDiskTest, EveryWriteOfTheEditorNamesTheCause) {
  TFullDisk disk(dir.filePath("full"));
  Make();
  NoisyAlbum();
  const QString data = disk.Folder + "/data", snapshots = disk.Folder + "/snapshots";
  disk.Fill({data + "/Velloria/Recovery", snapshots});
  RecordProperty("full_disk", disk.Mounted ? "tmpfs" : "file size limit");

  // The album saved to the full disk: nothing is left there, the album stays modified.
  {
    TFullDisk::TFull full(disk);
    chooser.Files = {disk.Folder + "/album.abm"};
    window->RunCommand(cmSaveAs);
  }
  ExpectError(disk, disk.Folder + "/album.abm");
  EXPECT_FALSE(QFileInfo::exists(disk.Folder + "/album.abm"));
  EXPECT_TRUE(window->Modified());

  // The album's pictures written into a work folder on the full disk.
  {
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    TFullDisk::TFull full(disk);
    chooser.Files = {dir.filePath("album.abm")};
    window->RunCommand(cmSaveAs);
    qputenv("XDG_DATA_HOME", home);
  }
  ExpectError(disk, data + "/Velloria/");
  EXPECT_TRUE(window->Modified());

  // An undo snapshot of a picture operation.
  window->CurrentPage()->History().SnapshotFolder = snapshots;
  {
    TFullDisk::TFull full(disk);
    window->Button(cmFlipHorz)->click();
  }
  ExpectError(disk, snapshots + "/");

  // The picture exports, in every format.
  for (int tag : {cmSaveBmp, cmSaveJpeg, cmSaveGif, cmSaveTiff}) {
    SCOPED_TRACE(tag);
    Select(Child(0, 0));
    const QString target = disk.Folder + QString("/export%1").arg(tag);
    chooser.Files = {target};
    {
      TFullDisk::TFull full(disk);
      window->RunCommand(tag);
    }
    ExpectError(disk, target);
    EXPECT_TRUE(QDir(disk.Folder).entryList({"export*"}, QDir::Files).isEmpty());
  }

  // The recovery copy (written in the background, where a failure waits for the next
  // change): its error names the cause as well.
  std::string recovery;
  {
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    TFullDisk::TFull full(disk);
    try {
      TRecoveryCopy::WriteState(*window->RecoveryState(), TRecoveryCopy::RecoveryRoot() + "/1-full");
    } catch (const std::exception& e) {
      recovery = e.what();
    }
    qputenv("XDG_DATA_HOME", home);
  }
  EXPECT_TRUE(QString::fromStdString(recovery).contains(disk.Cause())) << recovery;
  EXPECT_TRUE(QString::fromStdString(recovery).contains(data + "/Velloria/Recovery/")) << recovery;

  // A self-running album written to the full disk.
  {
    chooser.Files = {disk.Folder + "/show"};
    TFullDisk::TFull full(disk);
    window->EmbedViewer1Click();
  }
  ExpectError(disk, disk.Folder + "/show");

  // A settings file.
  {
    TIniFile ini(disk.Folder + "/Quillbind.ini");
    ini.WriteString("Main", "Value", QString(64 * 1024, 'v'));
    std::string why;
    {
      TFullDisk::TFull full(disk);
      try {
        ini.UpdateFile();
      } catch (const std::exception& e) {
        why = e.what();
      }
    }
    EXPECT_TRUE(QString::fromStdString(why).contains(disk.Cause())) << why;
    // Nothing half written took the file's place.
    EXPECT_FALSE(QFileInfo::exists(disk.Folder + "/Quillbind.ini"));
  }

  // With room again, the album saves.
  const QString saved = dir.filePath("album.abm");
  chooser.Files = {saved};
  window->RunCommand(cmSaveAs);
  EXPECT_FALSE(window->Modified());
  ASSERT_EQ(int(prompts.Errors().size()), seen) << prompts.Errors().join('\n').toStdString();

  // Opened with the work folder on the full disk: the album's files cannot be unpacked.
  {
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    TFullDisk::TFull full(disk);
    window->OpenAlbum(saved);
    qputenv("XDG_DATA_HOME", home);
  }
  ExpectError(disk, data + "/Velloria/");
  EXPECT_EQ(window->PageCount(), 1);
}

}  // namespace
