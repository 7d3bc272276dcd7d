// quillbind: the Velloria album editor.
//
//   quillbind [--keys KEY,KEY,...] [--screenshot PATH] [--stay-open] [ALBUM]
//
// ALBUM is an .abm file, an album folder or a self-running album, opened once the window
// shows. --keys types the given keys (Qt key names, such as "Down" or "Ctrl+S") into the
// window once the album is open, and --screenshot saves the window into PATH afterwards and
// quits; runs with either never wait for a person (questions are declined, messages go to
// stderr). The smoke test uses them under a virtual display. --stay-open keeps the window
// open after the keys (no screenshot, no quitting): tests end it with a signal.
#include <cstdio>
#include <string>


#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

#include "editor/main_editor.h"
#include "editor/undo_redo.h"
#include "platform/instance_lock.h"
#include "platform/quit_signals.h"
#include "vel_version.h"
#include "services/pass_dlg.h"
#include "services/password_asker.h"
#include "services/prompt_service.h"

namespace {

struct TOptions {
  QString Album;
  QString Screenshot;
  QStringList Keys;
  bool Unattended = false;
  bool StayOpen = false;
  bool Ok = true;
};

TOptions ParseOptions(const QStringList& args) {
  TOptions o;
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--screenshot") && i + 1 < args.size()) {
      o.Screenshot = args[++i];
      o.Unattended = true;
    } else if (a == QLatin1String("--keys") && i + 1 < args.size()) {
      o.Keys = args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
      o.Unattended = true;
    } else if (a == QLatin1String("--stay-open")) {
      o.StayOpen = true;
      o.Unattended = true;
    } else if (a.startsWith(QLatin1String("--"))) {
      o.Ok = false;
    } else if (o.Album.isEmpty()) {
      o.Album = a;
    }
  }
  return o;
}

// Types one key into the window: its shortcuts as the shortcut system would run them, any
// other key as a press and release on the focused control.
void TypeKey(vel::TMainEditor& window, const QString& name) {
  const QKeySequence sequence(name);
  if (sequence.isEmpty() || window.ShortcutKey(sequence)) return;
  const QKeyCombination combination = sequence[0];
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.TreeView1;
  QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
  QApplication::sendEvent(target, &release);
  QApplication::processEvents();
}

}  // namespace

constexpr const char* kUsage =
    "usage: quillbind [--keys KEY,KEY,...] [--screenshot PATH] [--stay-open] [ALBUM]\n"
    "  ALBUM              an .abm album, an album folder or a self-running album to edit\n"
    "  --keys KEYS        types the keys (Qt key names, e.g. Down,Ctrl+S) once the album is open\n"
    "  --screenshot PATH  saves the window into PATH and quits (questions are declined)\n"
    "  --stay-open        after the keys the window stays open (questions are declined)\n"
    "  --help, --version  print this text or the version and exit\n";

int main(int argc, char** argv) {
  // --help and --version answer before the window system is touched, so they also work
  // without a display.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::fputs("quillbind (Marlowen Velloria Editor) " VEL_VERSION "\n", stdout);
      return 0;
    }
  }
  // Before any work folder of ours exists; only when no copy of either program runs.
  if (vel::StartupCleanup()) vel::RemoveStaleSnapshots();  // left by an editor that crashed
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Velloria"));
  QCoreApplication::setOrganizationName(QStringLiteral("Marlowen"));

  const TOptions options = ParseOptions(QCoreApplication::arguments());
  if (!options.Ok) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  vel::TUnattendedPrompts unattended(QStringLiteral("quillbind"));
  if (options.Unattended) {
    vel::SetPrompts(&unattended);
    vel::SetDefaultPasswordAsker([](const QString&, const QString&, QString&) { return false; });
  } else {
    vel::InstallDefaultPasswordAsker();
  }

  vel::TEditorStart start;
  // Absolute from here on: nothing later depends on the working directory.
  QString album = options.Album;
  album.remove(QLatin1Char('"'));
  if (!album.isEmpty()) start.Argument = QFileInfo(album).absoluteFilePath();
  vel::TMainEditor window(start);
  // A logout, kill or Ctrl+C ends every event loop, an open question's included; main then
  // leaves and the window closes its album on its way out (an album being saved is finished
  // first), keeping unsaved changes in the recovery copy.
  vel::CatchQuitSignals(&window, [&window] { window.QuitOnSignal(); });
  int exitCode = 0;
  if (options.Unattended) {
    // Runs once the start-up album has had its chance to open.
    QTimer::singleShot(1000, &window, [&] {
      if (!options.Album.isEmpty() && window.CurrentFile().isEmpty()) exitCode = 1;
      // Without a window manager nothing activates the window, and keys need a focused
      // control.
      window.activateWindow();
      QApplication::processEvents();
      window.TreeView1->setFocus();
      if (!QApplication::focusWidget()) QApplication::setActiveWindow(&window);
      window.TreeView1->setFocus();
      for (const QString& key : options.Keys) TypeKey(window, key.trimmed());
      if (!options.Screenshot.isEmpty() && !window.grab().save(options.Screenshot)) {
        std::fprintf(stderr, "quillbind: unable to write %s\n",
                     qPrintable(QDir::toNativeSeparators(options.Screenshot)));
        exitCode = 1;
      }
      if (unattended.Errors > 0) exitCode = 1;
      if (options.StayOpen) return;
      window.SetModified(false);
      window.close();
    });
  }
  window.showMaximized();
  // A signal read before the loop ran (a quit outside any loop does nothing) ends it at once.
  QTimer::singleShot(0, &app, [] {
    if (vel::QuitSignalReceived()) QCoreApplication::exit(0);
  });
  const int rc = app.exec();
  return exitCode ? exitCode : rc;
}
