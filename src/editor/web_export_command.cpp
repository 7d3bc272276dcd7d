/*
 * Exports the album being edited as a web album. It checks the passwords and that pages exist,
 * saves the editor's pages into a temporary album file as the viewer would open it, and loads that
 * file back with the password answered automatically. RunWebAlbumExport then gets the result with
 * options from the editor's configuration. TCleanUp deletes the temporary file and closes the
 * album's work folder on every way out. AddWebExportCommand hooks a menu item up to this.
 */
#include "editor/web_export_command.h"

#include <QApplication>
#include <QFile>

#include "album/work_folder.h"
#include "editor/main_editor.h"
#include "editor/options_panel.h"
#include "gfx/error.h"
#include "services/prompt_service.h"
#include "web/web_export_dialog.h"

namespace vel {

bool ExportEditedAlbumAsWeb(TMainEditor& editor, const QString& target, bool force) {
  if (editor.PanelOptions->PasswordsDiffer()) {
    Prompts().ShowError(QStringLiteral("The password you supplied for the album doesn't "
                                       "match.\nPlease correct it first."),
                        &editor);
    return false;
  }
  if (editor.PageCount() == 0) {
    Prompts().ShowError(QStringLiteral("Nothing to export."), &editor);
    return false;
  }
  // The album is saved as the viewer would open it (pictures resized and compressed as the
  // album's options say, automatic layouts applied) into a temporary album file, and that
  // file is read back: the web album shows what the saved album will show.
  TAlbumStream album;
  QString temp;
  // Declared before the try, so its destructor runs on every return and on an exception, after
  // album has been used.
  struct TCleanUp {
    TAlbumStream& Album;
    QString& Temp;
    ~TCleanUp() {
      if (!Temp.isEmpty()) QFile::remove(Temp);
      if (!Album.WorkFolder.isEmpty()) CloseWorkFolder(Album.WorkFolder);
    }
  } cleanUp{album, temp};
  try {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString password;
    {
      // The model lives only in this scope; only the password is carried out of it, for the loader
      // below.
      TAlbumStream model;
      model.ViewerProgram = editor.ViewerProgram;
      editor.PanelOptions->CopyToAlbum(model, editor.PageLayout());
      editor.TakeItems(model);
      password = model.Protected ? model.Password : QString();
      temp = CreateNewTempFile(QStringLiteral(".abm"));
      model.Save(temp, 0);
    }
    // Answers the loader's password question with the saved password; an empty one returns false.
    album.PasswordAsker = [password](const QString&, const QString&, QString& answer) {
      answer = password;
      return !password.isEmpty();
    };
    const bool loaded = album.Load(temp);
    QApplication::restoreOverrideCursor();
    if (!loaded) throw EVelloriaError("Unable to prepare the album for the web album");
  } catch (const std::exception& e) {
    QApplication::restoreOverrideCursor();
    Prompts().ShowError(QString::fromUtf8(e.what()), &editor);
    return false;
  }
  TWebExportOptions options = WebOptionsFromConfig(editor.Config());
  options.Force = force;
  // A protected album's password is passed on to the web export.
  if (album.Protected) options.Password = album.Password;
  return RunWebAlbumExport(&editor, album, target, options);
}

void AddWebExportCommand(TMainEditor& editor, QMenu* menu, QAction* before) {
  // The item is enabled while the editor has pages, is named after the current file, and runs the
  // export, whose result is ignored.
  AddWebExportItem(
      &editor, menu, before, [&editor] { return editor.PageCount() > 0; },
      [&editor] { return editor.CurrentFile(); },
      [&editor](const QString& target, bool force) { ExportEditedAlbumAsWeb(editor, target, force); });
}

}  // namespace vel
