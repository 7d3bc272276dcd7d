// quillbind: the Velloria album editor.
//
//   quillbind [ALBUM]
//
// ALBUM is an .abm file, an album folder or a self-running album, opened once the window
// shows.
#include <QApplication>

#include "editor/main_editor.h"
#include "platform/instance_lock.h"
#include "services/pass_dlg.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Stale work folders go only while no copy of either program runs.
  vel::StartupCleanup(QCoreApplication::applicationDirPath());
  QCoreApplication::setApplicationName(QStringLiteral("Velloria"));
  QCoreApplication::setOrganizationName(QStringLiteral("Marlowen"));
  vel::InstallDefaultPasswordAsker();

  vel::TEditorStart start;
  const QStringList args = QCoreApplication::arguments();
  if (args.size() > 1) start.Argument = args[1];
  vel::TMainEditor window(start);
  window.showMaximized();
  return app.exec();
}
