// Protected albums: the password loop through the asker, the stored form, and TPassDlg.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <zip.h>

#include "album/work_folder.h"
#include "gfx/error.h"
#include "services/pass_dlg.h"
#include "services/password_asker.h"
#include "testutil_album.h"

using namespace vel;
using namespace vel::test;

namespace {

// The expected record of one question, its title and its prompt joined by a bar; these are the
// same texts TPassDlg is checked to show in the dialog tests below.
const QString kRequired = "Password Required|Password";
const QString kIncorrect =
    "Password Incorrect!|The password is not correct. Enter the password again.";

// A protected album of three pictures saved in dir.
QString SaveProtected(const QTemporaryDir& dir, const QString& password,
                      TZipEncryption scheme = TZipEncryption::Aes256,
                      const QString& name = "locked.abm") {
  // The album is filled with three pictures, and its Protected, Password and Encryption fields are
  // set before Save, so every entry is written encrypted with the chosen scheme; the second
  // argument of Save is 0 here, while the self-running test below passes 1.
  TAlbumStream album;
  FillAlbum(album, TPageLayout::Six, false, false, dir.path());
  album.Protected = true;
  album.Password = password;
  album.Encryption = scheme;
  const QString file = dir.path() + "/" + name;
  album.Save(file, 0);
  return file;
}

// The dialog tests need one QApplication, and Qt allows only one per process, so it is built once
// on the first call; argc and argv are static because QApplication keeps referring to them for its
// whole life.
QApplication& App() {
  static int argc = 1;
  static char name[] = "password_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

}  // namespace

TEST(PasswordLoop, AnswersDecideTheOutcome) {
  QTemporaryDir dir;
  const QString file = SaveProtected(dir, "Secret");
  struct TCase {
    const char* what;
    QStringList answers;
    bool loads;
    QStringList asked;
  } cases[] = {
      {"right at once", {"Secret"}, true, {kRequired}},
      {"wrong, then right", {"nope", "Secret"}, true, {kRequired, kIncorrect}},
      {"empty counts as wrong", {"", "Secret"}, true, {kRequired, kIncorrect}},
      {"case matters", {"secret", "SECRET", "Secret"}, true, {kRequired, kIncorrect, kIncorrect}},
      {"cancel at once", {}, false, {kRequired}},
      {"wrong, then cancel", {"nope"}, false, {kRequired, kIncorrect}},
  };
  // Taken once and compared after every case, so neither a loaded album (after CloseWorkFolder)
  // nor a failed attempt leaves an entry behind.
  const QStringList before = VelloriaEntries();
  for (const TCase& c : cases) {
    TAlbumStream album;
    // Answers are handed out in order, and a question asked after they run out counts as a cancel;
    // for example, "wrong, then cancel" gives "nope", is asked again with kIncorrect, has no
    // answer left, and Load returns false after two questions.
    TScriptedAsker asker{c.answers, {}};
    album.PasswordAsker = asker.Asker();
    EXPECT_EQ(album.Load(file), c.loads) << c.what;
    EXPECT_EQ(asker.asked, c.asked) << c.what;
    // Protected is true only when the load succeeded, since a cancelled load keeps the default.
    EXPECT_EQ(album.Protected, c.loads) << c.what;
    if (c.loads) {
      EXPECT_EQ(album.Password, "Secret") << c.what;
      EXPECT_EQ(album.ItemCount, 3) << c.what;
      // Nothing of the failed attempts is left beside the album's own files.
      QStringList files = QDir(album.WorkFolder).entryList(QDir::Files);
      // The sort is case-sensitive, which puts "LayOut.txt" before "a.jpg" as in the expected
      // list, whatever order entryList returned.
      files.sort();
      EXPECT_EQ(files, (QStringList{"LayOut.txt", "a.jpg", "b.jpg", "c.jpg"})) << c.what;
      // Releasing the extracted folder here is what lets VelloriaEntries match the snapshot again.
      CloseWorkFolder(album.WorkFolder);
    } else {
      // A cancelled load keeps no work folder at all.
      EXPECT_TRUE(album.WorkFolder.isEmpty()) << c.what;
    }
    EXPECT_EQ(VelloriaEntries(), before) << c.what;
  }
}

TEST(PasswordLoop, WrongPasswordThatPassesTheHeaderCheckIsAskedAgain) {
  QTemporaryDir dir;
  const QString file = SaveProtected(dir, "Secret", TZipEncryption::Classic);
  // About one wrong password in 256 passes the one-byte check of the encryption header;
  // libzip opens the first entry under such a password, whose data is then noise.
  QString lucky;
  int code = 0;
  // Each candidate is tried against the first entry until one slips through the header check; at
  // about one chance in 256 per try, a hit comes after roughly 20 tries, and missing it in all
  // 5000 has odds near e^-19.5.
  zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &code);
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 5000 && lucky.isEmpty(); ++i) {
    const QByteArray candidate = "w" + QByteArray::number(i);
    // A non-null handle means libzip accepted the password at open; only reading the data would
    // show that it is wrong.
    if (zip_file_t* f = zip_fopen_index_encrypted(z, 0, 0, candidate.constData())) {
      zip_fclose(f);
      lucky = QString::fromLatin1(candidate);
    }
  }
  // The archive was opened read-only, so it is closed without writing anything.
  zip_discard(z);
  ASSERT_FALSE(lucky.isEmpty());

  TAlbumStream album;
  TScriptedAsker asker{{lucky, "Secret"}, {}};
  album.PasswordAsker = asker.Asker();
  // The load must notice the noise past the header check and ask again, which the kIncorrect
  // record in the next check proves.
  EXPECT_TRUE(album.Load(file)) << lucky.toStdString();
  EXPECT_EQ(asker.asked, (QStringList{kRequired, kIncorrect}));
  EXPECT_EQ(album.Password, "Secret");
  CloseWorkFolder(album.WorkFolder);

  TAlbumStream cancelled;
  TScriptedAsker once{{lucky}, {}};
  cancelled.PasswordAsker = once.Asker();
  // The lucky answer is the last one given, and the failure is reported as a wrong password rather
  // than as damage.
  EXPECT_FALSE(cancelled.Load(file));
  EXPECT_EQ(cancelled.LoadFailure, TLoadFailure::WrongPassword);
}

TEST(PasswordLoop, TooLongAnswerEndsTheLoad) {
  QTemporaryDir dir;
  const QString file = SaveProtected(dir, "Secret");
  TAlbumStream album;
  // One character over the 80 allowed, so Load throws instead of asking again.
  TScriptedAsker asker{{QString(81, 'x')}, {}};
  album.PasswordAsker = asker.Asker();
  try {
    album.Load(file);
    // Reached only if Load returned without throwing.
    ADD_FAILURE() << "no error";
  } catch (const EVelloriaError& e) {
    EXPECT_STREQ(e.what(), "Passwords must be 80 characters or less.");
  }
  // The thrown error still leaves no work folder behind.
  EXPECT_TRUE(album.WorkFolder.isEmpty());
}

TEST(PasswordLoop, ProgramWideAskerAndNoAsker) {
  QTemporaryDir dir;
  // Exactly 80 characters, the boundary that is still accepted.
  const QString file = SaveProtected(dir, QString(80, 'k'));  // the longest allowed
  {
    TAlbumStream album;  // no asker anywhere: counts as cancelled
    // With neither an album asker nor a program-wide one, the load behaves like a cancel and
    // returns false.
    EXPECT_FALSE(album.Load(file));
  }
  TScriptedAsker asker{{QString(80, 'k')}, {}};
  // The program-wide asker is used when the album has none of its own; it is reset right after the
  // load, before any check, so later tests start with no program-wide asker.
  SetDefaultPasswordAsker(asker.Asker());
  TAlbumStream album;
  const bool loaded = album.Load(file);
  SetDefaultPasswordAsker(nullptr);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(asker.asked, QStringList{kRequired});
  CloseWorkFolder(album.WorkFolder);
}

TEST(PasswordStoredForm, LayoutHoldsNoPasswordAndUnprotectedNeverAsks) {
  QTemporaryDir dir;
  const QString file = SaveProtected(dir, "Secret");
  TAlbumStream album;
  TScriptedAsker asker{{"Secret"}, {}};
  album.PasswordAsker = asker.Asker();
  ASSERT_TRUE(album.Load(file));
  // The decrypted layout file holds neither the key name nor the password text.
  const QByteArray layout = ReadFile(album.WorkFolder + "/LayOut.txt");
  EXPECT_FALSE(layout.contains("Password")) << layout.constData();
  EXPECT_FALSE(layout.contains("Secret"));

  // Saved again with protection cleared: plain entries, no password asked.
  album.Protected = false;
  // With Protected cleared, this save writes plain entries.
  album.Save(dir.path() + "/open.abm", 0);
  CloseWorkFolder(album.WorkFolder);
  QString out;
  // unzip -p prints the entry to its output with no password, so a zero exit shows that LayOut.txt
  // is readable without one.
  EXPECT_EQ(RunProgram("unzip", {"-p", dir.path() + "/open.abm", "LayOut.txt"}, &out), 0);
  EXPECT_FALSE(out.contains("Password"));
  TAlbumStream reopened;
  // With no answers, any question would be recorded in asked and then cancelled, so an empty list
  // proves nothing was asked.
  TScriptedAsker never;
  reopened.PasswordAsker = never.Asker();
  ASSERT_TRUE(reopened.Load(dir.path() + "/open.abm"));
  EXPECT_TRUE(never.asked.isEmpty());
  EXPECT_FALSE(reopened.Protected);
  CloseWorkFolder(reopened.WorkFolder);

  // A "Password" key in an unprotected album changes nothing.
  WriteRawZip(dir.path() + "/key.abm",
              {{"LayOut.txt", "[Album]\r\nTitle=T\r\nPassword=abc\r\nItemCount=0\r\n"}});
  // A Password key read from the layout sets neither Protected nor Password.
  TAlbumStream keyed;
  keyed.PasswordAsker = never.Asker();
  ASSERT_TRUE(keyed.Load(dir.path() + "/key.abm"));
  EXPECT_TRUE(never.asked.isEmpty());
  EXPECT_FALSE(keyed.Protected);
  EXPECT_TRUE(keyed.Password.isEmpty());
  CloseWorkFolder(keyed.WorkFolder);
}

TEST(PasswordStoredForm, ProtectionFollowsTheFirstEntryOnly) {
  QTemporaryDir dir;
  // First entry plain: not protected; the encrypted entry behind it is skipped and told.
  WriteRawZip(dir.path() + "/plainfirst.abm",
              {{"LayOut.txt", "[Album]\r\nTitle=M\r\n"}, {"x.jpg", "data", "pw"}});
  // Only the first entry decides protection: this archive's first entry is plain, so the album
  // opens unprotected.
  TAlbumStream plainFirst;
  TScriptedAsker never;
  plainFirst.PasswordAsker = never.Asker();
  ASSERT_TRUE(plainFirst.Load(dir.path() + "/plainfirst.abm"));
  EXPECT_TRUE(never.asked.isEmpty());
  EXPECT_FALSE(plainFirst.Protected);
  EXPECT_EQ(plainFirst.Title, "M");
  // The encrypted entry behind it is not extracted, and a warning names it instead.
  EXPECT_FALSE(QFileInfo::exists(plainFirst.WorkFolder + "/x.jpg"));
  EXPECT_TRUE(plainFirst.Warnings.join(" ").contains("x.jpg"));
  CloseWorkFolder(plainFirst.WorkFolder);

  // First entry encrypted: protected, whatever follows; a plain entry of a protected album
  // could come from anyone and is left out, told.
  WriteRawZip(dir.path() + "/lockedfirst.abm",
              {{"LayOut.txt", "[Album]\r\nTitle=L\r\n", "pw"}, {"note.txt", "plain"}});
  // Its first entry is encrypted, so the password is asked once and the album is protected.
  TAlbumStream lockedFirst;
  TScriptedAsker asker{{"pw"}, {}};
  lockedFirst.PasswordAsker = asker.Asker();
  ASSERT_TRUE(lockedFirst.Load(dir.path() + "/lockedfirst.abm"));
  EXPECT_EQ(asker.asked, QStringList{kRequired});
  EXPECT_TRUE(lockedFirst.Protected);
  EXPECT_EQ(lockedFirst.Title, "L");
  // A plain entry inside a protected album is left out of the work folder, and a warning names it.
  EXPECT_FALSE(QFileInfo::exists(lockedFirst.WorkFolder + "/note.txt"));
  EXPECT_TRUE(lockedFirst.Warnings.join(" ").contains("note.txt"));
  CloseWorkFolder(lockedFirst.WorkFolder);
}

TEST(PassDlg, EmptyOkSendsThePhraseAndEveryShowingStartsEmpty) {
  // Ensures the single QApplication exists before any widget is made.
  App();
  TPassDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), "Password Required");
  EXPECT_EQ(dialog.LabeledEdit1Label->text(), "Password");
  EXPECT_EQ(dialog.LabeledEdit1->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog.size(), QSize(295, 109));

  // The text is set before show, and the check after show proves that each showing clears the
  // field.
  dialog.LabeledEdit1->setText("left over");
  dialog.show();
  EXPECT_TRUE(dialog.LabeledEdit1->text().isEmpty());
  // OK on an empty field still accepts, and it leaves a 30-character text in the field; only the
  // length is checked here, not the content.
  dialog.BitBtn1->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.LabeledEdit1->text().size(), 30);
}

TEST(PassDlg, AskShowsTheTextsAndReturnsTheAnswer) {
  App();
  TPassDlg dialog;
  QString password;
  // Ask blocks in its modal loop, so the lambda is queued to run once that loop is processing
  // events, then answers and closes the dialog.
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_EQ(dialog.windowTitle(), "Password Incorrect!");
    EXPECT_EQ(dialog.LabeledEdit1Label->text(),
              "The password is not correct. Enter the password again.");
    // The longer text wraps within the dialog's width.
    EXPECT_GE(dialog.LabeledEdit1Label->height(), 2 * dialog.LabeledEdit1Label->fontMetrics().height());
    dialog.LabeledEdit1->setText("typed");
    dialog.BitBtn1->click();
  });
  EXPECT_TRUE(dialog.Ask("Password Incorrect!",
                         "The password is not correct. Enter the password again.", password));
  EXPECT_EQ(password, "typed");

  // BitBtn2 is the cancel button; Ask then returns false and leaves the cleared password
  // untouched.
  QTimer::singleShot(0, &dialog, [&] { dialog.BitBtn2->click(); });
  password.clear();
  EXPECT_FALSE(dialog.Ask("Password Required", "Password", password));
  EXPECT_TRUE(password.isEmpty());
}

TEST(PassDlg, InstalledAskerOpensAProtectedAlbum) {
  App();
  QTemporaryDir dir;
  const QString file = SaveProtected(dir, "Secret");
  // Makes the program-wide asker show a TPassDlg for each question.
  InstallDefaultPasswordAsker();
  // Answers whatever dialog is shown: once wrong (empty), then right.
  int shown = 0;
  // Load runs the dialog modally, so a timer firing every 10 ms finds the visible dialog among the
  // top-level widgets and answers it from inside that loop.
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dlg = dynamic_cast<TPassDlg*>(w);
      if (!dlg || !dlg->isVisible()) continue;
      // The first dialog is accepted with its field empty, which counts as wrong; the second gets
      // the right password, so shown ends at 2.
      if (shown++ > 0) dlg->LabeledEdit1->setText("Secret");
      dlg->BitBtn1->click();
    }
  });
  timer.start(10);
  TAlbumStream album;
  const bool loaded = album.Load(file);
  timer.stop();
  // Reset so the dialog asker does not stay installed for later tests.
  SetDefaultPasswordAsker(nullptr);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(album.Password, "Secret");
  CloseWorkFolder(album.WorkFolder);
}

// ---- AES-256 and the classic scheme -----------------------------------------------------

namespace {

// The encryption method of every entry, by name.
std::vector<std::pair<QString, int>> EntryMethods(const QString& file) {
  std::vector<std::pair<QString, int>> out;
  int code = 0;
  zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &code);
  // An archive that cannot be opened gives an empty list.
  if (!z) return out;
  // Entries come in index order, so front() is the archive's first entry.
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, zip_uint64_t(i), 0, &st);
    out.emplace_back(QString::fromUtf8(st.name), int(st.encryption_method));
  }
  zip_discard(z);
  return out;
}

// Where the data of entry name begins in the archive (after its local header).
qsizetype EntryDataOffset(const QByteArray& archive, const QByteArray& name) {
  // Each local header starts with this signature; bytes 26 and 28 of the header hold the
  // little-endian name length and extra-field length, and the fixed part is 30 bytes; for example,
  // a header at 100 with name "b.jpg" (5) and an 11-byte extra field gives data at 146.
  for (qsizetype at = archive.indexOf("PK\x03\x04"); at >= 0;
       at = archive.indexOf("PK\x03\x04", at + 4)) {
    const auto u16 = [&](qsizetype p) {
      return int(uchar(archive[p])) | int(uchar(archive[p + 1])) << 8;
    };
    const int nameLength = u16(at + 26), extraLength = u16(at + 28);
    if (archive.mid(at + 30, nameLength) == name) return at + 30 + nameLength + extraLength;
  }
  // No local header carries that name.
  return -1;
}

}  // namespace

TEST(PasswordSchemes, NewAlbumsUseAesAndTheClassicSchemeOnRequest) {
  QTemporaryDir dir;
  struct TCase {
    TZipEncryption scheme;
    int method;
    const char* reader;  // the ZIP tool that must open it with the password
  } const cases[] = {
      {TZipEncryption::Aes256, ZIP_EM_AES_256, "7z"},
      {TZipEncryption::Classic, ZIP_EM_TRAD_PKWARE, "unzip"},
  };
  for (const TCase& c : cases) {
    const QString file = SaveProtected(dir, "Open Sesame", c.scheme,
                                       QString("scheme%1.abm").arg(int(c.scheme)));
    const auto methods = EntryMethods(file);
    // LayOut.txt plus the three pictures.
    ASSERT_EQ(methods.size(), 4u);
    EXPECT_EQ(methods.front().first, "LayOut.txt");
    // Every entry, LayOut.txt included, must use the scheme's method.
    for (const auto& [name, method] : methods) EXPECT_EQ(method, c.method) << name.toStdString();

    QString out;
    if (QString(c.reader) == "7z") {
      EXPECT_EQ(RunProgram("7z", {"t", "-pOpen Sesame", file}, &out), 0) << out.toStdString();
      EXPECT_NE(RunProgram("7z", {"t", "-pwrong", file}, &out), 0) << out.toStdString();
      // No password: 7z asks on its input, which is empty.
      EXPECT_NE(RunProgram("7z", {"t", file}, &out), 0) << out.toStdString();
      // A bare -p gives 7z an empty password, which must fail as well.
      EXPECT_NE(RunProgram("7z", {"x", "-so", "-p", file, "LayOut.txt"}, &out), 0);
      // Info-ZIP knows only the classic scheme: the album is closed to it.
      EXPECT_NE(RunProgram("unzip", {"-p", "-P", "Open Sesame", file, "LayOut.txt"}, &out), 0);
    } else {
      EXPECT_EQ(RunProgram("unzip", {"-t", "-P", "Open Sesame", file}, &out), 0)
          << out.toStdString();
      EXPECT_NE(RunProgram("unzip", {"-t", "-P", "wrong", file}, &out), 0);
    }

    // Opened, the album knows its scheme, and a save keeps it.
    TAlbumStream album;
    TScriptedAsker asker{{"Open Sesame"}, {}};
    album.PasswordAsker = asker.Asker();
    ASSERT_TRUE(album.Load(file));
    EXPECT_TRUE(album.Protected);
    // The scheme is read back from the entries, and the save that follows must keep it.
    EXPECT_EQ(album.Encryption, c.scheme);
    const QString again = dir.path() + "/again.abm";
    ASSERT_TRUE(album.Save(again, 0));
    for (const auto& [name, method] : EntryMethods(again))
      EXPECT_EQ(method, c.method) << name.toStdString();
    CloseWorkFolder(album.WorkFolder);
  }
  // A new album object is written with AES-256 unless told otherwise.
  EXPECT_EQ(TAlbumStream().Encryption, TZipEncryption::Aes256);
}

TEST(PasswordSchemes, DamagedAesEntryIsToldFromAWrongPassword) {
  QTemporaryDir dir;
  const QString good = SaveProtected(dir, "Secret");
  const QByteArray archive = ReadFile(good);
  // Damage is placed in b.jpg, one entry past the first, so the password has already been accepted
  // by the time b.jpg is read.
  const qsizetype data = EntryDataOffset(archive, "b.jpg");
  ASSERT_GT(data, 0);
  struct TCase {
    const char* what;
    qsizetype at;  // byte changed: inside the data (its authentication code fails), or in
                   // the password check at salt + 16 (that entry alone refuses the password)
  } const cases[] = {{"data", data + 16 + 2 + 40}, {"password check", data + 16}};
  for (const TCase& c : cases) {
    QByteArray damaged = archive;
    // XOR with 0x5A always changes the byte.
    damaged[c.at] = char(damaged[c.at] ^ 0x5A);
    const QString file = dir.path() + "/damaged.abm";
    WriteFile(file, damaged);
    const QStringList before = VelloriaEntries();
    TAlbumStream album;
    // A second answer is available, but only one question may be asked: damage must end the load
    // with an error instead of asking again.
    TScriptedAsker asker{{"Secret", "Secret"}, {}};
    album.PasswordAsker = asker.Asker();
    try {
      album.Load(file);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EVelloriaError& e) {
      EXPECT_TRUE(QString(e.what()).contains("b.jpg")) << e.what();
      EXPECT_TRUE(QString(e.what()).contains("damaged")) << e.what();
    }
    EXPECT_EQ(asker.asked, QStringList{kRequired}) << c.what;
    // Even after the throw, no entry is left behind.
    EXPECT_EQ(VelloriaEntries(), before) << c.what;

    // A wrong password is still a wrong password.
    TAlbumStream wrong;
    // A wrong answer on the same damaged file still goes through the normal retry and ends as a
    // wrong-password failure.
    TScriptedAsker once{{"secret"}, {}};
    wrong.PasswordAsker = once.Asker();
    EXPECT_FALSE(wrong.Load(file)) << c.what;
    EXPECT_EQ(once.asked, (QStringList{kRequired, kIncorrect})) << c.what;
    EXPECT_EQ(wrong.LoadFailure, TLoadFailure::WrongPassword) << c.what;
  }
}

// A self-running album of a protected album keeps its scheme.
TEST(PasswordSchemes, SelfRunningAlbumsKeepTheScheme) {
  QTemporaryDir dir;
  for (const TZipEncryption scheme : {TZipEncryption::Aes256, TZipEncryption::Classic}) {
    TAlbumStream album;
    FillAlbum(album, TPageLayout::Six, false, false, dir.path());
    album.Protected = true;
    album.Password = "Secret";
    album.Encryption = scheme;
    album.ViewerProgram = QStringLiteral(VEL_BIN_DIR "/selfrun_probe");
    album.DefaultFolder = dir.path() + "/no-defaults";
    const QString exe = dir.path() + QString("/run%1.exe").arg(int(scheme));
    // The second argument 1 writes a self-running album to the .exe, with the probe program as its
    // viewer.
    ASSERT_TRUE(album.Save(exe, 1));
    TAlbumStream in;
    TScriptedAsker asker{{"Secret"}, {}};
    in.PasswordAsker = asker.Asker();
    // The album is read back from the executable, and it must keep its protection, its scheme and
    // all three items.
    ASSERT_TRUE(in.Load(exe));
    EXPECT_TRUE(in.Protected);
    EXPECT_EQ(in.Encryption, scheme);
    EXPECT_EQ(in.ItemCount, 3);
    CloseWorkFolder(in.WorkFolder);
  }
}
