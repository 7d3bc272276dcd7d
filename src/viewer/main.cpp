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
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "platform/instance_lock.h"
#include "services/pass_dlg.h"
#include "services/password_asker.h"
#include "services/prompt_service.h"
#include "viewer/flip_album.h"
#include "viewer/main_viewer.h"

namespace {

struct TOptions {
  QString Album;
  QString Screenshot;
  int Turn = 0;
  bool Ok = true;
};

TOptions ParseOptions(const QStringList& args) {
  TOptions o;
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--screenshot") && i + 1 < args.size()) {
      o.Screenshot = args[++i];
    } else if (a == QLatin1String("--turn") && i + 1 < args.size()) {
      bool ok = false;
      o.Turn = args[++i].toInt(&ok);
      if (!ok || o.Turn < 0) o.Ok = false;
    } else if (o.Album.isEmpty()) {
      o.Album = a;
    }
  }
  return o;
}

// Unattended runs (--screenshot) must never wait for a person: messages go to stderr and
// every question is declined.
class TUnattendedPrompts : public vel::TPromptService {
 public:
  vel::TPromptAnswer AskYesNoCancel(const QString& text, vel::TPromptKind, QWidget*) override {
    Say("question", text);
    return vel::TPromptAnswer::Cancel;
  }
  bool AskYesNo(const QString& text, vel::TPromptKind, QWidget*) override {
    Say("question", text);
    return false;
  }
  void ShowError(const QString& text, QWidget*) override { Say("error", text); }
  void ShowInfo(const QString& text, QWidget*) override { Say("info", text); }
  void ShowWarning(const QString& text, QWidget*) override { Say("warning", text); }

 private:
  static void Say(const char* kind, const QString& text) {
    std::fprintf(stderr, "leafturn: %s: %s\n", kind, qPrintable(text));
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  vel::StartupCleanup(QCoreApplication::applicationDirPath());
  QCoreApplication::setApplicationName(QStringLiteral("Velloria"));
  QCoreApplication::setOrganizationName(QStringLiteral("Marlowen"));

  const TOptions options = ParseOptions(QCoreApplication::arguments());
  if (!options.Ok) {
    std::fprintf(stderr, "usage: leafturn [--screenshot PATH] [--turn N] [ALBUM]\n");
    return 2;
  }

  TUnattendedPrompts unattended;
  if (options.Screenshot.isEmpty()) {
    vel::InstallDefaultPasswordAsker();
  } else {
    vel::SetPrompts(&unattended);
    vel::SetDefaultPasswordAsker([](const QString&, const QString&, QString&) { return false; });
  }

  vel::TViewerStart start;
  start.Argument = options.Album;
  start.ProgramFile = QCoreApplication::applicationFilePath();
  vel::TMainViewer window(start);

  int exitCode = 0;
  if (!options.Screenshot.isEmpty()) {
    vel::TFlipAlbum::SetDefaultFramePacing(false);
    window.FlipAlbum1->SetFramePacing(false);
    const bool albumWanted = !window.PendingFile().isEmpty();
    window.OnStartupAlbumOpened = [&window, &options, &exitCode, albumWanted] {
      // The window is still shot when its album failed, but the run fails.
      if (albumWanted && window.AlbumFile().isEmpty()) exitCode = 1;
      for (int i = 0; i < options.Turn && window.FlipAlbum1->CanNext(); ++i) window.NextClick();
      QTimer::singleShot(200, &window, [&window, &options, &exitCode] {
        const QPixmap shot = window.grab();
        if (shot.isNull() || !shot.save(options.Screenshot)) {
          std::fprintf(stderr, "leafturn: unable to write %s\n",
                       qPrintable(QDir::toNativeSeparators(options.Screenshot)));
          exitCode = 1;
        }
        window.close();
      });
    };
    if (window.PendingFile().isEmpty()) {
      QTimer::singleShot(500, &window, [&window] { window.OnStartupAlbumOpened(); });
    }
  }
  window.show();
  const int rc = app.exec();
  return exitCode ? exitCode : rc;
}
