/*
 * Builds export options from the viewer's settings, asks the user for a target folder, and runs
 * the export under a modal progress window. The menu item from AddWebExportItem ties these
 * together: when chosen, it checks `enabled` again, asks for the folder, and passes the folder and
 * force flag to the caller's `run`. Force becomes true only after the user agrees to write into a
 * folder that already holds entries. Errors, warnings and the final success message all go to the
 * prompt service.
 */
#include "web/web_export_dialog.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QProgressDialog>

#include "album/album_config.h"
#include "services/prompt_service.h"

namespace vel {

TWebExportOptions WebOptionsFromConfig(const TAlbumConfig& c) {
  TWebExportOptions options;
  // The order must stay background, front cover, back cover, left page, right page, as
  // TWebExportOptions::Defaults expects.
  options.Defaults = {{c.DefBackground, c.DefBackgroundAlign, c.DefBackgroundColor},
                      {c.DefFrontCover, c.DefFrontCoverAlign, c.DefFrontCoverColor},
                      {c.DefBackCover, c.DefBackCoverAlign, c.DefBackCoverColor},
                      {c.DefLeftPage, c.DefLeftPageAlign, c.DefLeftPageColor},
                      {c.DefRightPage, c.DefRightPageAlign, c.DefRightPageColor}};
  options.AlwaysUseDefaults = c.AlwaysUseDefCovers;
  return options;
}

QString AskWebAlbumFolder(QWidget* parent, const QString& albumFile, bool& force) {
  // Reset first, so every early return leaves force false.
  force = false;
  const QFileInfo info(albumFile);
  TFileDialogOptions o;
  o.Caption = QStringLiteral("Export as Web Album");
  // For example, "/a/Trip.alb" proposes "/a/Trip web", and an album with no file proposes "Album
  // web" in the home folder.
  o.FileName = albumFile.isEmpty() ? QDir::home().filePath(QStringLiteral("Album web"))
                                   : info.absolutePath() + QLatin1Char('/') +
                                         info.completeBaseName() + QStringLiteral(" web");
  o.Filter = FilterFromPipes(QStringLiteral("Web Album Folders (*)|*"));
  // An existing folder is asked about below, in words that fit a folder.
  o.OverwritePrompt = false;
  const QString chosen = Chooser().SaveFile(o, parent);
  if (chosen.isEmpty()) return {};
  const QString target = QFileInfo(chosen).absoluteFilePath();
  const QFileInfo t(target);
  if (t.exists() && !t.isDir()) {
    Prompts().ShowError(QStringLiteral("\"%1\" is a file. Choose a new folder for the web album.")
                            .arg(target),
                        parent);
    return {};
  }
  // Hidden and system entries count, so a folder holding only a hidden file still needs the user's
  // consent.
  if (t.isDir() &&
      !QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    if (!Prompts().AskYesNo(QStringLiteral("The folder \"%1\" is not empty.\nWrite the web album "
                                           "into it? Its files of the same names are replaced.")
                                .arg(target),
                            TPromptKind::Warning, parent))
      return {};
    force = true;
  }
  return target;
}

bool RunWebAlbumExport(QWidget* parent, const TAlbumStream& album, const QString& target,
                       const TWebExportOptions& options) {
  QProgressDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Export as Web Album"));
  dialog.setLabelText(QStringLiteral("Writing the web album ..."));
  dialog.setCancelButtonText(QStringLiteral("Cancel"));
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setMinimumDuration(300);
  // With auto reset and auto close off, reaching the maximum does not hide the window while the
  // export goes on; it is closed explicitly below.
  dialog.setAutoReset(false);
  dialog.setAutoClose(false);
  dialog.setValue(0);
  const auto progress = [&dialog](int done, int total) {
    // The range is kept at least 1 and done is clamped into it, so a total of 0 still gives a
    // valid range.
    dialog.setMaximum(std::max(total, 1));
    dialog.setValue(std::min(done, std::max(total, 1)));
    // Processing events lets a click on Cancel register; returning false then asks the export to
    // stop.
    QApplication::processEvents();
    return !dialog.wasCanceled();
  };
  QStringList warnings;
  try {
    // A cancelled export returns here silently, and the dialog closes when it goes out of scope.
    if (!ExportWebAlbum(album, target, options, progress, &warnings)) return false;
  } catch (const std::exception& e) {
    dialog.close();
    Prompts().ShowError(QString::fromUtf8(e.what()), parent);
    return false;
  }
  dialog.close();
  if (!warnings.isEmpty()) {
    // For example, 13 warnings show the first 10 followed by "... and 3 more."
    QStringList shown = warnings.mid(0, 10);
    if (warnings.size() > 10) shown << QStringLiteral("... and %1 more.").arg(warnings.size() - 10);
    Prompts().ShowWarning(shown.join(QLatin1Char('\n')), parent);
  }
  Prompts().ShowInfo(QStringLiteral("The web album was written to \"%1\".\nOpen index.html in "
                                    "a browser, or copy the folder to a web host.")
                         .arg(target),
                     parent);
  return true;
}

QAction* AddWebExportItem(QWidget* owner, QMenu* menu, QAction* before,
                          std::function<bool()> enabled, std::function<QString()> albumFile,
                          std::function<void(const QString& target, bool force)> run) {
  auto* item = new QAction(QStringLiteral("Export as &Web Album..."), owner);
  QObject::connect(item, &QAction::triggered, owner, [owner, enabled, albumFile, run] {
    // The item's enabled state is refreshed only when the menu opens, so it is checked again when
    // triggered.
    if (!enabled()) return;
    bool force = false;
    const QString target = AskWebAlbumFolder(owner, albumFile(), force);
    if (!target.isEmpty()) run(target, force);
  });
  menu->insertAction(before, item);
  QObject::connect(menu, &QMenu::aboutToShow, owner, [item, enabled] { item->setEnabled(enabled()); });
  return item;
}

}  // namespace vel
