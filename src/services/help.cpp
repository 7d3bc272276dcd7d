/*
 * Finds a program's help page in an ordered list of folders. It hands the page's file URL either
 * to a URL opener set by tests or to an opener program such as xdg-open. Two function-local
 * statics, Opener and OpenerProgram, are changed only through SetUrlOpener and
 * SetHelpOpenerProgram, and each OpenHelp call reads them. A missing page, an opener that fails to
 * start and one that later exits with a failure are all reported through Prompts().
 */
#include "services/help.h"

#include <QCoreApplication>
#include <QProcess>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "services/prompt_service.h"

#ifndef VEL_HELP_FROM_PROGRAM_DIR
// Relative to the program folder; a build can define another path.
#define VEL_HELP_FROM_PROGRAM_DIR "../../share/velloria/help"
#endif

namespace vel {

namespace {

TUrlOpener& Opener() {
  static TUrlOpener opener;
  return opener;
}

QString& OpenerProgram() {
  static QString program = QStringLiteral("xdg-open");
  return program;
}

// Declared ahead because UnableToShow uses it before its definition.
QString DisplayName(const QString& program);

QString UnableToShow(const QString& program, const QString& path, const QString& why) {
  return QStringLiteral("Unable to show the %1 help: %2. Open \"%3\" in a browser of your choice.")
      .arg(DisplayName(program), why, QDir::toNativeSeparators(path));
}

// Hands the page to the desktop's opener. Its start is no proof of success (it may find no
// browser), so its exit status is watched and a failure reported when it comes. A browser
// that the opener runs in the foreground keeps it running, which is no failure; the process
// is left to run on when the program ends first.
bool StartOpener(const QString& program, const QString& path, QWidget* parent) {
  // No parent: the finished handler deletes it with deleteLater, and a failed start below deletes
  // it directly.
  auto* process = new QProcess;
  const QString opener = OpenerProgram();
  // The window that asked may be gone when the opener ends: that report has no owner.
  auto report = [program, path](const QString& why, QWidget* owner) {
    Prompts().ShowError(UnableToShow(program, path, why), owner);
  };
  // process is the context object, so the connection ends with it. opener is copied, so a later
  // SetHelpOpenerProgram does not change the name in the report.
  QObject::connect(process, &QProcess::finished, process,
                   [process, report, opener](int code, QProcess::ExitStatus status) {
                     process->deleteLater();
                     if (status != QProcess::NormalExit)
                       report(QStringLiteral("%1 stopped abnormally").arg(opener), nullptr);
                     else if (code != 0)
                       report(QStringLiteral("%1 ended with exit status %2").arg(opener).arg(code),
                              nullptr);
                   });
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->start(opener, {QUrl::fromLocalFile(path).toString()});
  if (!process->waitForStarted(5000)) {
    delete process;
    // A failed start is reported at once, while the asking window still exists to own the message.
    report(QStringLiteral("%1 could not be started").arg(opener), parent);
    return false;
  }
  return true;
}

QString DisplayName(const QString& program) {
  // Only the first letter is raised: "leafturn" gives "Leafturn", and an empty name stays empty.
  return program.isEmpty() ? program : program.left(1).toUpper() + program.mid(1);
}

}  // namespace

QStringList HelpFolders(const QString& programFolder) {
  QStringList folders;
  if (!programFolder.isEmpty()) {
    const QDir dir(programFolder);
    folders << QDir::cleanPath(dir.filePath(QStringLiteral("help")))
            << QDir::cleanPath(dir.filePath(QStringLiteral(VEL_HELP_FROM_PROGRAM_DIR)));
  }
  for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    folders << QDir::cleanPath(data + QStringLiteral("/velloria/help"));
  // removeDuplicates keeps each first occurrence, so the search order stays as built.
  folders.removeDuplicates();
  return folders;
}

QString HelpPagePath(const QString& program, const QString& programFolder) {
  // The page name is lower-cased, so "Leafturn" looks for "leafturn.html".
  const QString page = program.toLower() + QStringLiteral(".html");
  for (const QString& folder : HelpFolders(programFolder)) {
    const QFileInfo info(folder + QLatin1Char('/') + page);
    if (info.isFile() && info.isReadable()) return info.absoluteFilePath();
  }
  return QString();
}

bool OpenHelp(const QString& program, QWidget* parent) {
  const QString path = HelpPagePath(program, QCoreApplication::applicationDirPath());
  if (path.isEmpty()) {
    QStringList folders;
    for (const QString& folder : HelpFolders(QCoreApplication::applicationDirPath()))
      folders << QLatin1Char('"') + QDir::toNativeSeparators(folder) + QLatin1Char('"');
    Prompts().ShowError(QStringLiteral("The %1 help is not installed: \"%2\" was not found in %3.")
                            .arg(DisplayName(program), program.toLower() + QStringLiteral(".html"),
                                 folders.join(QStringLiteral(", "))),
                        parent);
    return false;
  }
  const QUrl url = QUrl::fromLocalFile(path);
  // An empty TUrlOpener selects the opener program. A set one answers at once, so its failure is
  // reported here.
  if (!Opener()) return StartOpener(program, path, parent);
  const bool opened = Opener()(url);
  if (!opened)
    Prompts().ShowError(
        QStringLiteral("Unable to show the %1 help: no web browser is set up to open "
                       "\"%2\". Open that page in a browser of your choice.")
            .arg(DisplayName(program), QDir::toNativeSeparators(path)),
        parent);
  return opened;
}

// Setting an empty function brings the opener program back.
void SetUrlOpener(TUrlOpener opener) { Opener() = std::move(opener); }

void SetHelpOpenerProgram(const QString& program) {
  OpenerProgram() = program.isEmpty() ? QStringLiteral("xdg-open") : program;
}

}  // namespace vel
