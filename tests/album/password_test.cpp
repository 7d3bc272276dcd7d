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

const QString kRequired = "Password Required|Password";
const QString kIncorrect = "Password Incorrect!|Enter New Password";

// A protected album of three pictures saved in dir.
QString SaveProtected(const QTemporaryDir& dir, const QString& password) {
  TAlbumStream album;
  FillAlbum(album, TPageLayout::Six, false, false, dir.path());
  album.Protected = true;
  album.Password = password;
  const QString file = dir.path() + "/locked.abm";
  album.Save(file, 0);
  return file;
}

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
  const QStringList before = VelloriaEntries();
  for (const TCase& c : cases) {
    TAlbumStream album;
    TScriptedAsker asker{c.answers, {}};
    album.PasswordAsker = asker.Asker();
    EXPECT_EQ(album.Load(file), c.loads) << c.what;
    EXPECT_EQ(asker.asked, c.asked) << c.what;
    EXPECT_EQ(album.Protected, c.loads) << c.what;
    if (c.loads) {
      EXPECT_EQ(album.Password, "Secret") << c.what;
      EXPECT_EQ(album.ItemCount, 3) << c.what;
      // Nothing of the failed attempts is left beside the album's own files.
      QStringList files = QDir(album.WorkFolder).entryList(QDir::Files);
      files.sort();
      EXPECT_EQ(files, (QStringList{"LayOut.txt", "a.jpg", "b.jpg", "c.jpg"})) << c.what;
      CloseWorkFolder(album.WorkFolder);
    } else {
      EXPECT_TRUE(album.WorkFolder.isEmpty()) << c.what;
    }
    EXPECT_EQ(VelloriaEntries(), before) << c.what;
  }
}

TEST(PasswordLoop, WrongPasswordThatPassesTheHeaderCheckIsAskedAgain) {
  QTemporaryDir dir;
  const QString file = SaveProtected(dir, "Secret");
  // About one wrong password in 256 passes the one-byte check of the encryption header;
  // libzip opens the first entry under such a password, whose data is then noise.
  QString lucky;
  int code = 0;
  zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &code);
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 5000 && lucky.isEmpty(); ++i) {
    const QByteArray candidate = "w" + QByteArray::number(i);
    if (zip_file_t* f = zip_fopen_index_encrypted(z, 0, 0, candidate.constData())) {
      zip_fclose(f);
      lucky = QString::fromLatin1(candidate);
    }
  }
  zip_discard(z);
  ASSERT_FALSE(lucky.isEmpty());

  TAlbumStream album;
  TScriptedAsker asker{{lucky, "Secret"}, {}};
  album.PasswordAsker = asker.Asker();
  EXPECT_TRUE(album.Load(file)) << lucky.toStdString();
  EXPECT_EQ(asker.asked, (QStringList{kRequired, kIncorrect}));
  EXPECT_EQ(album.Password, "Secret");
  CloseWorkFolder(album.WorkFolder);

  TAlbumStream cancelled;
  TScriptedAsker once{{lucky}, {}};
  cancelled.PasswordAsker = once.Asker();
  EXPECT_FALSE(cancelled.Load(file));
  EXPECT_EQ(cancelled.LoadFailure, TLoadFailure::WrongPassword);
}

TEST(PasswordLoop, TooLongAnswerEndsTheLoad) {
  QTemporaryDir dir;
  const QString file = SaveProtected(dir, "Secret");
  TAlbumStream album;
  TScriptedAsker asker{{QString(81, 'x')}, {}};
  album.PasswordAsker = asker.Asker();
  try {
    album.Load(file);
    ADD_FAILURE() << "no error";
  } catch (const EVelloriaError& e) {
    EXPECT_STREQ(e.what(), "Passwords must be 80 characters or less.");
  }
  EXPECT_TRUE(album.WorkFolder.isEmpty());
}

TEST(PasswordLoop, ProgramWideAskerAndNoAsker) {
  QTemporaryDir dir;
  const QString file = SaveProtected(dir, QString(80, 'k'));  // the longest allowed
  {
    TAlbumStream album;  // no asker anywhere: counts as cancelled
    EXPECT_FALSE(album.Load(file));
  }
  TScriptedAsker asker{{QString(80, 'k')}, {}};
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
  const QByteArray layout = ReadFile(album.WorkFolder + "/LayOut.txt");
  EXPECT_FALSE(layout.contains("Password")) << layout.constData();
  EXPECT_FALSE(layout.contains("Secret"));

  // Saved again with protection cleared: plain entries, no password asked.
  album.Protected = false;
  album.Save(dir.path() + "/open.abm", 0);
  CloseWorkFolder(album.WorkFolder);
  QString out;
  EXPECT_EQ(RunProgram("unzip", {"-p", dir.path() + "/open.abm", "LayOut.txt"}, &out), 0);
  EXPECT_FALSE(out.contains("Password"));
  TAlbumStream reopened;
  TScriptedAsker never;
  reopened.PasswordAsker = never.Asker();
  ASSERT_TRUE(reopened.Load(dir.path() + "/open.abm"));
  EXPECT_TRUE(never.asked.isEmpty());
  EXPECT_FALSE(reopened.Protected);
  CloseWorkFolder(reopened.WorkFolder);

  // A "Password" key in an unprotected album changes nothing.
  WriteRawZip(dir.path() + "/key.abm",
              {{"LayOut.txt", "[Album]\r\nTitle=T\r\nPassword=abc\r\nItemCount=0\r\n"}});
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
  TAlbumStream plainFirst;
  TScriptedAsker never;
  plainFirst.PasswordAsker = never.Asker();
  ASSERT_TRUE(plainFirst.Load(dir.path() + "/plainfirst.abm"));
  EXPECT_TRUE(never.asked.isEmpty());
  EXPECT_FALSE(plainFirst.Protected);
  EXPECT_EQ(plainFirst.Title, "M");
  EXPECT_FALSE(QFileInfo::exists(plainFirst.WorkFolder + "/x.jpg"));
  EXPECT_TRUE(plainFirst.Warnings.join(" ").contains("x.jpg"));
  CloseWorkFolder(plainFirst.WorkFolder);

  // First entry encrypted: protected, whatever follows; a plain entry of a protected album
  // could come from anyone and is left out, told.
  WriteRawZip(dir.path() + "/lockedfirst.abm",
              {{"LayOut.txt", "[Album]\r\nTitle=L\r\n", "pw"}, {"note.txt", "plain"}});
  TAlbumStream lockedFirst;
  TScriptedAsker asker{{"pw"}, {}};
  lockedFirst.PasswordAsker = asker.Asker();
  ASSERT_TRUE(lockedFirst.Load(dir.path() + "/lockedfirst.abm"));
  EXPECT_EQ(asker.asked, QStringList{kRequired});
  EXPECT_TRUE(lockedFirst.Protected);
  EXPECT_EQ(lockedFirst.Title, "L");
  EXPECT_FALSE(QFileInfo::exists(lockedFirst.WorkFolder + "/note.txt"));
  EXPECT_TRUE(lockedFirst.Warnings.join(" ").contains("note.txt"));
  CloseWorkFolder(lockedFirst.WorkFolder);
}

TEST(PassDlg, EmptyOkSendsThePhraseAndEveryShowingStartsEmpty) {
  App();
  TPassDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), "Password Required");
  EXPECT_EQ(dialog.LabeledEdit1Label->text(), "Password");
  EXPECT_EQ(dialog.LabeledEdit1->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog.size(), QSize(295, 109));

  dialog.LabeledEdit1->setText("left over");
  dialog.show();
  EXPECT_TRUE(dialog.LabeledEdit1->text().isEmpty());
  dialog.BitBtn1->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.LabeledEdit1->text().size(), 30);
}

TEST(PassDlg, AskShowsTheTextsAndReturnsTheAnswer) {
  App();
  TPassDlg dialog;
  QString password;
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_EQ(dialog.windowTitle(), "Password Incorrect!");
    EXPECT_EQ(dialog.LabeledEdit1Label->text(), "Enter New Password");
    dialog.LabeledEdit1->setText("typed");
    dialog.BitBtn1->click();
  });
  EXPECT_TRUE(dialog.Ask("Password Incorrect!", "Enter New Password", password));
  EXPECT_EQ(password, "typed");

  QTimer::singleShot(0, &dialog, [&] { dialog.BitBtn2->click(); });
  password.clear();
  EXPECT_FALSE(dialog.Ask("Password Required", "Password", password));
  EXPECT_TRUE(password.isEmpty());
}

TEST(PassDlg, InstalledAskerOpensAProtectedAlbum) {
  App();
  QTemporaryDir dir;
  const QString file = SaveProtected(dir, "Secret");
  InstallDefaultPasswordAsker();
  // Answers whatever dialog is shown: once wrong (empty), then right.
  int shown = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dlg = dynamic_cast<TPassDlg*>(w);
      if (!dlg || !dlg->isVisible()) continue;
      if (shown++ > 0) dlg->LabeledEdit1->setText("Secret");
      dlg->BitBtn1->click();
    }
  });
  timer.start(10);
  TAlbumStream album;
  const bool loaded = album.Load(file);
  timer.stop();
  SetDefaultPasswordAsker(nullptr);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(album.Password, "Secret");
  CloseWorkFolder(album.WorkFolder);
}
