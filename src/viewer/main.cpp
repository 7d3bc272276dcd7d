// leafturn: the Velloria album viewer.
//
//   leafturn [--screenshot PATH] [--turn N] [ALBUM]
//
// ALBUM is an .abm file, an album folder or a self-running album. Without it, a leafturn
// that carries an album opens itself. --screenshot saves the window into PATH once the
// album is shown (after turning N sheets) and quits; the smoke test and `make run` under a
// virtual display use it.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "album/self_running.h"
#include "platform/instance_lock.h"
#include "platform/quit_signals.h"
#include "vel_version.h"
#include "services/pass_dlg.h"
#include "services/password_asker.h"
#include "services/prompt_service.h"
#include "viewer/flip_album.h"
#include "viewer/main_viewer.h"

namespace {

const char kUsage[] =
    "Usage: leafturn [--screenshot PATH] [--turn N] [ALBUM]\n"
    "Shows a Velloria album (an .abm file, an album folder or a self-running album).\n"
    "Without ALBUM, a self-running album opens the album it carries.\n"
    "\n"
    "  --screenshot PATH  save the window into PATH once the album is shown, then quit;\n"
    "                     the exit status is not 0 when no album could be shown\n"
    "  --turn N           turn N sheets before the screenshot\n"
    "  --help             show this help and quit\n"
    "  --version          show the version and quit\n"
    "  --                 what follows is the album, even when it begins with \"-\"\n";
const char kVersion[] = "leafturn (Marlowen Velloria) " VEL_VERSION "\n";

struct TOptions {
  QString Album;
  QString Screenshot;
  int Turn = 0;
  bool Help = false;
  bool Version = false;
  QString Error;  // a message for stderr when the command line is wrong
};

// Reads the options that are ours. Qt takes its own (-platform, -style ...) out of the
// arguments when the application object is made.
TOptions ParseOptions(const QStringList& args) {
  TOptions o;
  bool onlyAlbum = false;
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (onlyAlbum || a.size() < 2 || !a.startsWith(QLatin1Char('-'))) {
      if (o.Album.isEmpty()) o.Album = a;
    } else if (a == QLatin1String("--")) {
      onlyAlbum = true;
    } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      o.Help = true;
    } else if (a == QLatin1String("--version")) {
      o.Version = true;
    } else if (a == QLatin1String("--screenshot") || a == QLatin1String("--turn")) {
      if (i + 1 >= args.size()) {
        o.Error = a + QStringLiteral(" needs a value");
        break;
      }
      const QString value = args[++i];
      if (a == QLatin1String("--screenshot")) {
        o.Screenshot = value;
      } else {
        bool ok = false;
        o.Turn = value.toInt(&ok);
        if (!ok || o.Turn < 0)
          o.Error = QStringLiteral("--turn needs a number of sheets, not \"%1\"").arg(value);
      }
    } else if (o.Error.isEmpty()) {
      o.Error = QStringLiteral("unknown option \"%1\"").arg(a);
    }
  }
  return o;
}

// --help and --version answer before the window system is touched, so they also work
// without a display; neither opens a window.
bool AnswerInformationOptions(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QFile::decodeName(argv[i]);
  const TOptions o = ParseOptions(args);
  if (o.Help) {
    std::fputs(kUsage, stdout);
    return true;
  }
  if (o.Version) {
    std::fputs(kVersion, stdout);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerInformationOptions(argc, argv)) return 0;
  // Before any work folder of ours exists; only when no copy of either program runs.
  vel::StartupCleanup();
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Velloria"));
  QCoreApplication::setOrganizationName(QStringLiteral("Marlowen"));

  const TOptions options = ParseOptions(QCoreApplication::arguments());
  if (!options.Error.isEmpty()) {
    std::fprintf(stderr, "leafturn: %s\nTry \"leafturn --help\".\n", qPrintable(options.Error));
    return 2;
  }
  // A logout, kill or Ctrl+C ends every event loop, an open question's included (it counts
  // as declined); main then leaves and the window closes its album on its way out, as after
  // Close. Quitting rather than closing the window keeps an album that is being built intact
  // until the build has returned.
  vel::CatchQuitSignals(&app, [] { QCoreApplication::quit(); });

  vel::TUnattendedPrompts unattended(QStringLiteral("leafturn"));
  if (options.Screenshot.isEmpty()) {
    vel::InstallDefaultPasswordAsker();
  } else {
    vel::SetPrompts(&unattended);
    vel::SetDefaultPasswordAsker([](const QString&, const QString&, QString&) { return false; });
  }

  vel::TViewerStart start;
  // Absolute from here on: nothing later depends on the working directory.
  QString album = options.Album;
  album.remove(QLatin1Char('"'));
  if (!album.isEmpty()) start.Argument = QFileInfo(album).absoluteFilePath();
  start.ProgramFile = QCoreApplication::applicationFilePath();
  // A portable album runs this viewer from its unpacked runtime and names itself here: it
  // is then the program that carries the album, as a plain self-running album is.
  const QString carrier = qEnvironmentVariable("VELLORIA_SELF_RUNNING");
  qunsetenv("VELLORIA_SELF_RUNNING");
  if (!carrier.isEmpty() && vel::CarriesAlbum(carrier)) start.ProgramFile = carrier;
  vel::TMainViewer window(start);

  int exitCode = 0;
  bool shotWritten = false;
  if (!options.Screenshot.isEmpty()) {
    vel::TFlipAlbum::SetDefaultFramePacing(false);
    window.FlipAlbum1->SetFramePacing(false);
    const bool albumWanted = !window.PendingFile().isEmpty();
    window.OnStartupAlbumOpened = [&window, &options, &exitCode, &shotWritten, albumWanted] {
      // Shown means pages of the album with pictures on them: a declined password, an
      // album that failed or one whose pictures were all dropped leaves only the covers.
      // The window is still shot, but the run fails.
      const bool shown = !window.AlbumFile().isEmpty() && window.FlipAlbum1->PageCount() > 4 &&
                         window.FlipAlbum1->HasPictures();
      if (albumWanted && !shown) {
        std::fprintf(stderr, "leafturn: the album was not shown\n");
        exitCode = 1;
      }
      for (int i = 0; i < options.Turn && window.FlipAlbum1->CanNext(); ++i) window.NextClick();
      QTimer::singleShot(200, &window, [&window, &options, &exitCode, &shotWritten] {
        const QPixmap shot = window.grab();
        if (shot.isNull() || !shot.save(options.Screenshot)) {
          std::fprintf(stderr, "leafturn: unable to write %s\n",
                       qPrintable(QDir::toNativeSeparators(options.Screenshot)));
          exitCode = 1;
        } else {
          shotWritten = true;
        }
        window.close();
      });
    };
    if (window.PendingFile().isEmpty()) {
      QTimer::singleShot(500, &window, [&window] { window.OnStartupAlbumOpened(); });
    }
  }
  window.show();
  // A signal read before the loop ran (a quit outside any loop does nothing) ends it at once.
  QTimer::singleShot(0, &app, [] {
    if (vel::QuitSignalReceived()) QCoreApplication::quit();
  });
  const int rc = app.exec();
  // An unattended run that ended before its screenshot (a signal) did not do its job.
  if (!options.Screenshot.isEmpty() && !shotWritten && !exitCode) exitCode = 1;
  return exitCode ? exitCode : rc;
}
