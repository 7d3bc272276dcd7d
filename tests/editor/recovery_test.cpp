// The recovery copy: a real quillbind on a virtual display is changed by keys and then
// killed (SIGKILL, or ended by SIGTERM); the next editor offers the unsaved changes back.
// Also the copy's own rules, in the window under test.
#include <signal.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QStandardPaths>

#include "album/album_stream.h"
#include "editor/recovery.h"
#include "editor_fixture.h"
#include "layers/image_layer.h"
#include "platform/app_data.h"

using namespace vel;
using veltest::EditorTest;

namespace {

class RecoveryTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    QDir(TRecoveryCopy::RecoveryRoot()).removeRecursively();
  }
  void TearDown() override {
    if (editor.state() != QProcess::NotRunning) {
      // The editor first: killing xvfb-run alone would leave it running.
      if (pid > 0) ::kill(pid_t(pid), SIGKILL);
      editor.kill();
      editor.waitForFinished(10000);
    }
    EditorTest::TearDown();
  }

  // An album of one page holding one picture, free to move, centred on the page.
  QString MakeAlbum(const QString& name) {
    TBitmap32 picture(80, 60, 0xFF3070C0);
    TImageLayer probe(nullptr);
    probe.SetPicture(picture);
    probe.SetPosition({250, 300});
    TAlbumStream album;
    album.PageCount = 1;
    album.JpegQuality = 90;
    album.AddItem(1, TItemKind::ikImage, &picture, "blue.jpg", "", probe.SaveToString());
    const QString path = dir.filePath(name);
    EXPECT_TRUE(album.Save(path, 0));
    return path;
  }

  // quillbind on a virtual display with the album, typing keys and staying open; its own
  // process id is written by the shell that starts it.
  void StartEditor(const QString& album, const QString& keys) {
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    ASSERT_FALSE(xvfb.isEmpty()) << "xvfb-run is needed (scripts/setup installs it)";
    const QString quillbind = QStringLiteral(VEL_BIN_DIR) + "/quillbind";
    ASSERT_TRUE(QFileInfo(quillbind).isExecutable());
    workBefore = WorkFolders();
    pidFile = dir.filePath("quillbind.pid");
    QFile::remove(pidFile);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    editor.setProcessEnvironment(env);
    editor.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args = {"--stay-open"};
    if (!keys.isEmpty()) args << "--keys" << keys;
    args << album;
    QString command = "\"$0\"";
    for (int i = 0; i < args.size(); ++i) command += QString(" \"$%1\"").arg(i + 1);
    editor.start(xvfb, QStringList{"-a", "-s", "-screen 0 1280x900x24", "sh", "-c",
                                   command + " & echo $! > '" + pidFile + "'; wait $!",
                                   quillbind} + args);
    ASSERT_TRUE(editor.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(pidFile).size() > 0; }, 30000));
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    pid = f.readAll().trimmed().toLongLong();
    ASSERT_GT(pid, 0);
  }

  static bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > ms) return false;
      QTest::qWait(50);
    }
    return true;
  }

  // The complete recovery copies (folders with their notes) in the data folder.
  static QStringList Copies() {
    QStringList found;
    for (const QString& d : QDir(TRecoveryCopy::RecoveryRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      if (QFileInfo::exists(TRecoveryCopy::RecoveryRoot() + "/" + d + "/Recovery.ini"))
        found << d;
    return found;
  }

  // Work folders: the data folder's numbered folders (those of the editor started last,
  // with NewWorkFolders).
  QStringList NewWorkFolders() const {
    QStringList found = WorkFolders();
    for (const QString& d : workBefore) found.removeAll(d);
    return found;
  }
  static QStringList WorkFolders() {
    QStringList found;
    const QDir data(AppDataSubfolder("Velloria"));
    for (const QString& d : data.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      bool number = false;
      d.left(12).toLongLong(&number);
      if (number) found << d;
    }
    return found;
  }

  // The snapshot folders of our editors ("PID-STAMP"), those of process pid with its id.
  static QStringList SnapshotFolders(qint64 ofPid = 0) {
    const QString pattern = ofPid > 0 ? QString("%1-*").arg(ofPid) : QString("*");
    return QDir(AppDataSubfolder(kSnapshotsSubfolder))
        .entryList({pattern}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  }

  // Runs one of our programs to its end, with the test's own data folder.
  static int Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(VEL_BIN_DIR) + "/" + program, args);
    if (!p.waitForFinished(120000)) {
      p.kill();
      p.waitForFinished(5000);
      return -1;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
      ADD_FAILURE() << program.toStdString() << ": " << p.readAll().toStdString();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }

  void EndEditor(int sig) {
    ASSERT_EQ(::kill(pid_t(pid), sig), 0);
    ASSERT_TRUE(editor.waitForFinished(60000)) << editor.readAll().toStdString();
  }

  QProcess editor;
  QString pidFile;
  QStringList workBefore;
  qint64 pid = 0;
};

TEST_F(RecoveryTest, ChangesOfAKilledEditorAreOfferedBackAtTheNextStart) {
  const QString album = MakeAlbum("trip.abm");
  StartEditor(album, "Down,Down,Right");
  // Written in the background a few seconds after the change.
  ASSERT_TRUE(WaitFor([] { return Copies().size() == 1; }, 60000)) << editor.readAll().toStdString();
  const QString copy = TRecoveryCopy::RecoveryRoot() + "/" + Copies()[0];
  // Private, and without the album's pictures copied: linked.
  QFileInfo info(copy);
  EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
  ASSERT_EQ(SnapshotFolders(pid).size(), 1);
  EndEditor(SIGKILL);

  // Another program started while the changes wait for their question (here albumtool,
  // with no copy of either program running) removes what the killed editor left: its work
  // folder and its snapshot folder. The recovery copy stays whole.
  ASSERT_FALSE(NewWorkFolders().isEmpty());
  EXPECT_EQ(Run("albumtool", {"list", album}), 0);
  EXPECT_TRUE(NewWorkFolders().isEmpty()) << NewWorkFolders().join(' ').toStdString();
  EXPECT_TRUE(SnapshotFolders(pid).isEmpty());
  ASSERT_EQ(Copies().size(), 1);

  // The next start with the album asks; Yes restores the change, marked modified.
  prompts.Answers = {TPromptAnswer::Yes};
  Make(TEditorStart{album});
  ASSERT_TRUE(WaitFor([&] { return window->PageCount() == 1; }, 30000));
  ASSERT_FALSE(prompts.Log.empty());
  EXPECT_TRUE(prompts.Log[0].Text.startsWith("Velloria found unsaved changes to trip.abm from "))
      << prompts.Log[0].Text.toStdString();
  EXPECT_TRUE(prompts.Log[0].Text.endsWith(". Restore them?"));
  EXPECT_TRUE(window->Modified());
  EXPECT_EQ(window->CurrentFile(), album);
  ASSERT_EQ(Page(0)->childCount(), 1);
  EXPECT_EQ(Child(0, 0)->text(0), "blue.jpg");
  EXPECT_DOUBLE_EQ(TMainEditor::NodeLayer(Child(0, 0))->Position().x, 260);
  auto* restored = dynamic_cast<TImageLayer*>(TMainEditor::NodeLayer(Child(0, 0)));
  ASSERT_NE(restored, nullptr);
  TBitmap32 picture;
  restored->LoadFullPicture(picture);
  ASSERT_EQ(picture.Width(), 80);
  EXPECT_NEAR(int(picture.Pixel(40, 30) & 0xFF), 0xC0, 8);
  // The copy of the killed editor is gone; saving ends this editor's own.
  EXPECT_FALSE(QFileInfo::exists(copy));
  chooser.Files = {};
  window->RunCommand(cmSave);
  EXPECT_FALSE(window->Modified());
  window->Recovery->Wait();
  EXPECT_TRUE(Copies().isEmpty());
  TAlbumStream saved;
  ASSERT_TRUE(saved.Load(album));
  EXPECT_DOUBLE_EQ(TextToPoint(saved.Items[0]->Placement.section(',', 0, 0)).x, 260);
  QDir(saved.WorkFolder).removeRecursively();
}

TEST_F(RecoveryTest, SigtermRemovesTheWorkFolderAndKeepsOnlyUnsavedChanges) {
  const QString album = MakeAlbum("plain.abm");
  // Unchanged: the work folder with the decrypted pictures goes, and nothing is kept.
  StartEditor(album, "");
  ASSERT_TRUE(WaitFor([&] { return !NewWorkFolders().isEmpty(); }, 30000));
  EndEditor(SIGTERM);
  EXPECT_EQ(editor.exitStatus(), QProcess::NormalExit);
  EXPECT_TRUE(NewWorkFolders().isEmpty()) << NewWorkFolders().join(' ').toStdString();
  EXPECT_TRUE(Copies().isEmpty());
}

TEST_F(RecoveryTest, SighupWithUnsavedChangesKeepsTheirCopy) {
  const QString album = MakeAlbum("trip.abm");
  StartEditor(album, "Down,Down,Right,Right");
  ASSERT_TRUE(WaitFor([&] { return !NewWorkFolders().isEmpty(); }, 30000));
  QTest::qWait(2500);  // the keys are typed a second after the album opens
  // Ended before the background copy was due: it is written on the way out.
  EndEditor(SIGHUP);
  EXPECT_EQ(editor.exitStatus(), QProcess::NormalExit) << editor.readAll().toStdString();
  EXPECT_TRUE(NewWorkFolders().isEmpty());
  ASSERT_EQ(Copies().size(), 1);
  // It still holds the picture, though the work folder it was linked from is gone.
  const auto orphans = TRecoveryCopy::Orphans();
  ASSERT_EQ(orphans.size(), 1u);
  EXPECT_EQ(orphans[0].AlbumFile, album);
  EXPECT_FALSE(QDir(orphans[0].Folder).entryList({"*.jpg"}, QDir::Files).isEmpty());
  // No at the question discards it and opens the album as saved.
  prompts.Answers = {TPromptAnswer::No};
  Make(TEditorStart{album});
  ASSERT_TRUE(WaitFor([&] { return window->PageCount() == 1; }, 30000));
  EXPECT_FALSE(window->Modified());
  EXPECT_DOUBLE_EQ(TMainEditor::NodeLayer(Child(0, 0))->Position().x, 250);
  EXPECT_TRUE(Copies().isEmpty());
}

// In the window under test: the copy follows changes in the background, holds no
// password, and goes with a save or a close without keeping the changes.
TEST_F(RecoveryTest, CopyFollowsChangesAndEndsWithSaveOrClose) {
  Make();
  window->Recovery->QuietMilliseconds = 50;
  ManualAlbum({2});
  vel::PanelOptions& panel = *window->PanelOptions;
  panel.CheckBox3->setChecked(true);
  panel.CheckBox3Click();
  panel.LabeledEdit5->setText("very-secret");
  panel.LabeledEdit6->setText("very-secret");
  QTest::qWait(200);
  window->Recovery->Wait();
  ASSERT_EQ(Copies().size(), 1);
  // Nothing there holds the password, in any file.
  QDirIterator it(window->Recovery->Folder(), QDir::Files);
  while (it.hasNext()) {
    QFile f(it.next());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("very-secret")) << f.fileName().toStdString();
    EXPECT_EQ(QFileInfo(f).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
  }
  // Not offered to this editor itself (it still runs).
  EXPECT_TRUE(TRecoveryCopy::Orphans().empty());
  const QString path = dir.filePath("saved.abm");
  chooser.Files = {path};
  window->RunCommand(cmSaveAs);
  window->Recovery->Wait();
  EXPECT_TRUE(Copies().isEmpty());
  // A change, then closing with No: nothing is kept.
  window->RunCommand(cmNewPage);
  QTest::qWait(200);
  window->Recovery->Wait();
  ASSERT_EQ(Copies().size(), 1);
  prompts.Answers = {TPromptAnswer::No};
  EXPECT_TRUE(window->close());
  window.reset();
  EXPECT_TRUE(Copies().isEmpty());
}

// Snapshot folders name their editor: a start of the viewer or of another editor removes
// those of editors that have ended even while an editor runs (when the rest of the
// start-up clean-up waits), and never one of a process that runs. An editor that ends
// normally leaves none.
TEST_F(RecoveryTest, StaleSnapshotsGoAtEveryStartWhileAnotherEditorRuns) {
  const QString album = MakeAlbum("still.abm");
  StartEditor(album, "");
  ASSERT_TRUE(WaitFor([&] { return !SnapshotFolders(pid).isEmpty(); }, 30000))
      << editor.readAll().toStdString();
  const QString running = SnapshotFolders(pid)[0];
  const QString root = AppDataSubfolder(kSnapshotsSubfolder);
  // A folder of this test, which runs (named as an editor's would be).
  const QString live = QString("%1-20240101120000123").arg(QCoreApplication::applicationPid());
  ASSERT_TRUE(QDir(root).mkpath(live));
  QFile(root + "/" + live + "/2024010112000001.u").open(QIODevice::WriteOnly);
  // A work folder of an ended program: it waits until no copy of either program runs.
  const QString staleWork = AppDataSubfolder("Velloria") + "/20240101120000999";
  ASSERT_TRUE(QDir().mkpath(staleWork));
  QFile marker(WorkFolderMarker(staleWork));
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.write("2147483647");
  marker.close();
  const QStringList kept = SnapshotFolders();
  ASSERT_TRUE(kept.contains(running) && kept.contains(live));

  const QString ended = "2147483647-20240101120000123";  // above any process id
  const QString shot = dir.filePath("shot.png");
  for (const QString program : {"leafturn", "quillbind"}) {
    ASSERT_TRUE(QDir(root).mkpath(ended));
    QFile snapshot(root + "/" + ended + "/2024010112000002.u");
    ASSERT_TRUE(snapshot.open(QIODevice::WriteOnly));
    snapshot.write(QByteArray(1000, 's'));
    snapshot.close();
    EXPECT_EQ(Run(program, {"--screenshot", shot, album}), 0);
    EXPECT_EQ(SnapshotFolders(), kept) << program.toStdString();
    EXPECT_TRUE(QFileInfo::exists(staleWork)) << program.toStdString();
  }
  EXPECT_TRUE(QFileInfo::exists(root + "/" + live + "/2024010112000001.u"));
  EndEditor(SIGTERM);
  EXPECT_TRUE(SnapshotFolders(pid).isEmpty());
  QDir(root + "/" + live).removeRecursively();
  QDir(staleWork).removeRecursively();
  QFile::remove(WorkFolderMarker(staleWork));
}

}  // namespace
