// File > Export as Web Album... of the viewer, answered through the prompt service.
#include "viewer_window_fixture.h"
#include "viewer/web_actions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "album_fixture.h"
#include "services/prompt_service.h"
#include "viewer/main_viewer.h"

using namespace vel;

namespace {

// Compares against the full action text, mnemonic ampersand included, and returns nullptr when no
// action in the menu matches.
QAction* MenuAction(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

// Hidden entries are counted too, so a leftover dot-named folder beside the target would still
// show up in a before/after comparison.
QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

class WebActionsTest : public veltest::TViewerWindowTest {
 protected:
  // When the base set-up fails fatally there is no usable folder or settings, so the window is not
  // made; otherwise every test starts with a shown window and the export action found.
  void SetUp() override {
    TViewerWindowTest::SetUp();
    if (HasFatalFailure()) return;
    Make();
    web = MenuAction(window->FileMenu, "Export as &Web Album...");
    ASSERT_NE(web, nullptr);
  }
  // A non-empty password is queued as the single answer the scripted asker hands out, so opening
  // the protected album consumes it.
  void Open(const QString& password = {}) {
    veltest::TAlbumSpec spec;
    spec.Pages = 3;
    spec.Title = "Trip";
    spec.Password = password;
    album = dir.filePath("trip.abm");
    veltest::SaveAlbum(album, spec);
    if (!password.isEmpty()) passwords = {password};
    ASSERT_TRUE(window->OpenAlbum(album) && window->WaitForBook());
  }
  QAction* web = nullptr;
  QString album;
};

TEST_F(WebActionsTest, WritesTheOpenAlbumIntoTheChosenFolder) {
  // Emitting aboutToShow lets the window refresh which File menu actions are enabled, as opening
  // the menu would.
  emit window->FileMenu->aboutToShow();
  EXPECT_FALSE(web->isEnabled()) << "no album open";
  Open();
  emit window->FileMenu->aboutToShow();
  ASSERT_TRUE(web->isEnabled());
  const QString target = dir.filePath("site");
  chooser.Files = {target};
  web->trigger();
  ASSERT_FALSE(chooser.Shown.empty());
  // The suggested folder sits beside the album and takes its file name: trip.abm gives "trip web".
  EXPECT_EQ(chooser.Shown.back().FileName, dir.filePath("trip web"));
  EXPECT_TRUE(QFile::exists(target + "/index.html"));
  EXPECT_TRUE(QFile::exists(target + "/album.js"));
  // The album's three pages, their photos placed from the photo files.
  QFile data(target + "/album.js");
  ASSERT_TRUE(data.open(QIODevice::ReadOnly));
  EXPECT_TRUE(data.readAll().contains("\"pages\":3"));
  EXPECT_FALSE(QDir(target + "/photos").isEmpty());
  EXPECT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join("; ").toStdString();
  // A successful export ends with exactly one information message.
  ASSERT_EQ(prompts.Texts(TScriptedPrompts::TRecord::Info).size(), 1);
}

TEST_F(WebActionsTest, AFolderWithFilesIsWrittenIntoOnlyWhenTheUserAgrees) {
  Open();
  const QString target = dir.filePath("site");
  ASSERT_TRUE(QDir().mkpath(target));
  QFile mine(target + "/mine.txt");
  ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
  mine.close();
  const QStringList before = Entries(dir.path());

  chooser.Files = {target};
  // With No the folder keeps only mine.txt and nothing new appears beside it; with Yes the export
  // is added next to the user's file.
  prompts.Answers = {TPromptAnswer::No};
  web->trigger();
  EXPECT_EQ(Entries(target), QStringList{"mine.txt"});
  EXPECT_EQ(Entries(dir.path()), before) << "no temporary folder left beside it";

  chooser.Files = {target};
  prompts.Answers = {TPromptAnswer::Yes};
  web->trigger();
  EXPECT_TRUE(QFile::exists(target + "/index.html"));
  EXPECT_TRUE(QFile::exists(target + "/mine.txt"));
  EXPECT_EQ(Entries(dir.path()), before);
}

TEST_F(WebActionsTest, CancelInTheProgressWindowLeavesNothing) {
  Open();
  const QStringList before = Entries(dir.path());
  // Cancel as soon as the progress window exists (its first report lets events run).
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto* progress = window->findChild<QProgressDialog*>()) progress->cancel();
  });
  // A zero-interval timer fires whenever events are processed, so the dialog is cancelled at its
  // first report.
  timer.start(0);
  EXPECT_FALSE(ExportOpenAlbumAsWeb(*window, dir.filePath("site"), false));
  timer.stop();
  EXPECT_EQ(Entries(dir.path()), before);
  EXPECT_TRUE(prompts.Errors().isEmpty());
}

TEST_F(WebActionsTest, AProtectedAlbumAsksItsPasswordAndIsWrittenEncrypted) {
  Open("secret");
  const QString target = dir.filePath("locked site");
  // Opening used up the queued password, so the export's own question needs it queued again.
  passwords = {"secret"};
  ASSERT_TRUE(ExportOpenAlbumAsWeb(*window, target, false));
  EXPECT_TRUE(QFile::exists(target + "/key.js"));
  EXPECT_TRUE(QFile::exists(target + "/data/album.js"));
  EXPECT_FALSE(QFile::exists(target + "/album.js"));
  EXPECT_FALSE(QDir(target + "/pages").exists());

  // Without the password nothing is written.
  passwords.clear();
  EXPECT_FALSE(ExportOpenAlbumAsWeb(*window, dir.filePath("other"), false));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("other")));
}

}  // namespace
