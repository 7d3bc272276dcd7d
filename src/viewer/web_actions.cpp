/*
 * Reads the viewer's open album again from its file and passes it to the web export, with options
 * taken from the viewer's config. Also adds the menu item that runs this export.
 */
#include "viewer/web_actions.h"

#include <QApplication>

#include "album/album_config.h"
#include "album/work_folder.h"
#include "services/prompt_service.h"
#include "viewer/main_viewer.h"
#include "web/web_export_dialog.h"

namespace vel {

bool ExportOpenAlbumAsWeb(TMainViewer& viewer, const QString& target, bool force) {
  const QString file = viewer.AlbumFile();
  if (file.isEmpty()) return false;
  TAlbumStream album;
  // Closes the album's work folder on every way out, including a failed load or an exception, once
  // Load has set one.
  struct TCloser {
    TAlbumStream& Album;
    ~TCloser() {
      if (!Album.WorkFolder.isEmpty()) CloseWorkFolder(Album.WorkFolder);
    }
  } closer{album};
  try {
    // The wait cursor is restored on both the normal path and the exception path.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool loaded = album.Load(file);
    QApplication::restoreOverrideCursor();
    if (!loaded) return false;
  } catch (const std::exception& e) {
    QApplication::restoreOverrideCursor();
    Prompts().ShowError(QString::fromUtf8(e.what()), &viewer);
    return false;
  }
  TWebExportOptions options = WebOptionsFromConfig(viewer.Config());
  options.Force = force;
  // A protected album passes on its password, and other albums leave the option as
  // WebOptionsFromConfig set it.
  if (album.Protected) options.Password = album.Password;
  return RunWebAlbumExport(&viewer, album, target, options);
}

void AddWebExportAction(TMainViewer& viewer, QMenu* menu, QAction* before) {
  AddWebExportItem(
      &viewer, menu, before, [&viewer] { return !viewer.AlbumFile().isEmpty(); },
      [&viewer] { return viewer.AlbumFile(); },
      [&viewer](const QString& target, bool force) { ExportOpenAlbumAsWeb(viewer, target, force); });
}

}  // namespace vel
