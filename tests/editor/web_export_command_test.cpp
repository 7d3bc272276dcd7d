// File > Export as Web Album... of the editor: the album as it stands in the window, saved
// or not, answered through the prompt service.
#include "editor_fixture.h"
#include "editor/web_export_command.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>

#include "editor/options_panel.h"

using namespace vel;
using namespace veltest;

namespace {

// Matches the action text exactly, ampersand mnemonic included, and returns nullptr when no File
// menu action has that text, which the caller asserts against.
QAction* FileAction(TMainEditor& window, const QString& text) {
  for (QAction* a : window.FileMenu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

QJsonObject AlbumData(const QString& site) {
  QFile f(site + "/album.js");
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray js = f.readAll();
  // album.js wraps the JSON in a call, so only the text between the first '(' and the last ')' is
  // parsed; a missing file gives an empty object, so the checks fail instead of crashing.
  js = js.mid(js.indexOf('(') + 1);
  js.truncate(js.lastIndexOf(')'));
  return QJsonDocument::fromJson(js).object();
}

TEST_F(EditorTest, WebExportWritesTheUnsavedAlbumAsTheWindowHoldsIt) {
  Make();
  QAction* web = FileAction(*window, "Export as &Web Album...");
  ASSERT_NE(web, nullptr);
  // The enabled state is read only after aboutToShow, so the menu refreshes its actions as it
  // opens.
  emit window->FileMenu->aboutToShow();
  EXPECT_FALSE(web->isEnabled()) << "an album without pages";

  window->RunCommand(cmNewPage);
  window->InsertPhotos(Pictures(3));
  window->PanelOptions->LabeledEdit1->setText("Unsaved <trip>");
  emit window->FileMenu->aboutToShow();
  ASSERT_TRUE(web->isEnabled());
  const QString site = dir.filePath("site");
  // The chooser answers the export dialog with this directory, so the trigger runs without a real
  // dialog.
  chooser.Files = {site};
  web->trigger();
  EXPECT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join("; ").toStdString();
  const QJsonObject data = AlbumData(site);
  EXPECT_EQ(data["title"].toString(), "Unsaved <trip>");
  EXPECT_EQ(data["pictures"].toArray().size(), 3);
  EXPECT_GE(data["pages"].toInt(), 1);
  // The window stays modified and untitled after the export.
  EXPECT_TRUE(window->Modified()) << "exporting is not saving";
  EXPECT_TRUE(window->CurrentFile().isEmpty());
}

TEST_F(EditorTest, WebExportOfAProtectedAlbumIsEncryptedAndMismatchedPasswordsStopIt) {
  Make();
  window->RunCommand(cmNewPage);
  window->InsertPhotos(Pictures(2));
  window->PanelOptions->CheckBox3->setChecked(true);
  window->PanelOptions->LabeledEdit5->setText("secret");
  window->PanelOptions->LabeledEdit6->setText("secreT");
  const QString site = dir.filePath("site");
  // The two passwords differ only in letter case, which is enough to refuse the export with one
  // error and write nothing.
  EXPECT_FALSE(ExportEditedAlbumAsWeb(*window, site, false));
  EXPECT_EQ(prompts.Errors().size(), 1);
  EXPECT_FALSE(QFileInfo::exists(site));

  window->PanelOptions->LabeledEdit6->setText("secret");
  ASSERT_TRUE(ExportEditedAlbumAsWeb(*window, site, false));
  // A protected album puts key.js at the top and album.js under data/.
  EXPECT_TRUE(QFile::exists(site + "/key.js"));
  EXPECT_TRUE(QFile::exists(site + "/data/album.js"));
  EXPECT_FALSE(QFile::exists(site + "/album.js"));
}

}  // namespace
