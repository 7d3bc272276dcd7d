#include "services/help.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "services/prompt_service.h"

#ifndef VEL_HELP_FROM_PROGRAM_DIR
#define VEL_HELP_FROM_PROGRAM_DIR "../../share/velloria/help"
#endif

namespace vel {

namespace {

TUrlOpener& Opener() {
  static TUrlOpener opener;
  return opener;
}

QString DisplayName(const QString& program) {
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
  folders.removeDuplicates();
  return folders;
}

QString HelpPagePath(const QString& program, const QString& programFolder) {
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
  const bool opened = Opener() ? Opener()(url) : QDesktopServices::openUrl(url);
  if (!opened)
    Prompts().ShowError(
        QStringLiteral("Unable to show the %1 help: no web browser is set up to open "
                       "\"%2\". Open that page in a browser of your choice.")
            .arg(DisplayName(program), QDir::toNativeSeparators(path)),
        parent);
  return opened;
}

void SetUrlOpener(TUrlOpener opener) { Opener() = std::move(opener); }

}  // namespace vel
