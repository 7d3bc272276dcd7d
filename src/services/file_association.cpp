#include "services/file_association.h"

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <functional>

#include "gfx/error.h"
#include "platform/app_data.h"
#include "platform/file_errors.h"
#include "services/ini_file.h"
#include "services/mime_package.h"

namespace vel {

namespace {

QString ConfigFolder() {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
  const QString home = qEnvironmentVariable("HOME");
  return home.isEmpty() ? QString() : QDir::cleanPath(home + "/.config");
}

// Writes text to path unless it already holds exactly that; true when written.
bool WriteIfChanged(const QString& path, const QByteArray& text) {
  QFile current(path);
  if (current.open(QIODevice::ReadOnly) && current.readAll() == text) return false;
  current.close();
  QDir().mkpath(QFileInfo(path).path());
  QSaveFile file(path);
  // flush() before commit(): a failed flush of the last buffered bytes is not told by
  // commit(), which would put a short file in place.
  errno = 0;
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush() ||
      !file.commit())
    throw EVelloriaError(QStringLiteral("Unable to write \"%1\": %2")
                             .arg(QDir::toNativeSeparators(path), WriteFailureText(file, errno))
                             .toStdString());
  return true;
}

QByteArray DesktopEntry(const QString& name, const QString& comment, const QString& program,
                        const QString& mimeTypes) {
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=%1\n"
             "Comment=%2\n"
             "Exec=%3\n"
             "MimeType=%4\n"
             "Terminal=false\n"
             "NoDisplay=false\n"
             "Categories=Graphics;Viewer;\n")
      .arg(name, comment, DesktopExec(program), mimeTypes)
      .toUtf8();
}

// Runs a cache tool of the desktop when it is installed; throws when it fails.
void RunCacheTool(const QString& tool, const QStringList& args) {
  const QString path = QStandardPaths::findExecutable(tool);
  if (path.isEmpty()) return;
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(path, args);
  const bool finished = process.waitForFinished(30000);
  if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
    return;
  if (!finished) process.kill();
  QString why = finished ? QString::fromLocal8Bit(process.readAll()).trimmed() : QString();
  if (why.isEmpty())
    why = finished ? QStringLiteral("it ended with status %1").arg(process.exitCode())
                   : process.errorString();
  throw EVelloriaError(QStringLiteral("Unable to update the desktop's cache in \"%1\" (%2): %3")
                           .arg(QDir::toNativeSeparators(args.value(0)), tool, why)
                           .toStdString());
}

// Whether path lies in folder or below it (both absolute and clean).
bool IsInside(const QString& path, const QString& folder) {
  if (folder.isEmpty()) return false;
  if (folder == QLatin1String("/")) return true;
  return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

}  // namespace

QStringList TemporaryFolders() {
  QStringList folders = {QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
                         QStringLiteral("/dev/shm"), QDir::tempPath(),
                         QStandardPaths::writableLocation(QStandardPaths::TempLocation),
                         qEnvironmentVariable("TMPDIR")};
  QStringList result;
  for (const QString& f : folders) {
    if (f.isEmpty() || !QDir::isAbsolutePath(f)) continue;
    result << QDir::cleanPath(f);
    const QString canonical = QFileInfo(f).canonicalFilePath();
    if (!canonical.isEmpty()) result << canonical;
  }
  result.removeDuplicates();
  return result;
}

TProgramPlace ProgramPlace(const QString& programFile, bool selfRunning,
                           const QStringList& temporaryFolders) {
  if (selfRunning) return TProgramPlace::SelfRunning;
  const QFileInfo info(programFile);
  if (programFile.isEmpty() || !info.isFile()) return TProgramPlace::Temporary;
  // Both the path as given and the one with links resolved: a link from an install folder
  // into a build or temporary folder still points at a program that may vanish.
  const QStringList paths = {QDir::cleanPath(info.absoluteFilePath()), info.canonicalFilePath()};
  for (const QString& path : paths) {
    if (path.isEmpty()) continue;
    for (const QString& folder : temporaryFolders)
      if (IsInside(path, folder)) return TProgramPlace::Temporary;
    for (QDir dir = QFileInfo(path).dir();; ) {
      if (QFileInfo(dir.filePath(QStringLiteral("CMakeCache.txt"))).isFile())
        return TProgramPlace::BuildTree;
      if (dir.isRoot() || !dir.cdUp()) break;
    }
  }
  return TProgramPlace::Installed;
}

QString DesktopExec(const QString& program) {
  // Inside double quotes a desktop entry takes "\"", "`", "$" and "\\" escaped; a literal
  // "%" is written "%%" anywhere on the line.
  QString quoted;
  for (const QChar c : program) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
        c == QLatin1Char('\\'))
      quoted += QLatin1Char('\\');
    quoted += c;
  }
  quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
  // The entry file escapes backslashes once more as a whole.
  quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  return QLatin1Char('"') + quoted + QStringLiteral("\" %f");
}

bool RegisterFileTypes(bool withEdit, const QString& programFolder) {
  const QString data = AppDataFolder();
  if (data.isEmpty()) throw EVelloriaError("Unable to register the .abm file type: HOME is not set");
  const QString folder = QDir::cleanPath(programFolder);
  // A line break in the folder would start new keys in the desktop entries.
  for (const QChar c : folder)
    if (c.category() == QChar::Other_Control)
      throw EVelloriaError("Unable to register the .abm file type: the program folder's name "
                           "holds control characters");
  bool mimeChanged = false, appsChanged = false, defaultChanged = false;
  // Each step is tried on its own: one that fails (a read-only folder, a missing tool) is
  // named in the error at the end, and the others are still done.
  QStringList problems;
  auto attempt = [&problems](const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception& e) {
      problems << QString::fromUtf8(e.what());
    }
  };

  // What a package installed for everyone is not written again for the user: a copy in the
  // user's folders would hide the package's own and outlive it.
  const QString mimeFile = QStringLiteral("mime/packages/velloria-abm.xml");
  if (SystemDataFile(mimeFile).isEmpty())
    attempt([&] { mimeChanged |= WriteIfChanged(data + '/' + mimeFile, kAlbumMimePackage); });
  const QString viewerEntry = QStringLiteral("applications/leafturn.desktop");
  if (SystemDataFile(viewerEntry).isEmpty())
    attempt([&] {
      appsChanged |= WriteIfChanged(
          data + '/' + viewerEntry,
          DesktopEntry("Leafturn", "Open a Velloria album", folder + "/leafturn",
                       QLatin1String(kAlbumMimeType) + QStringLiteral(";") +
                           QLatin1String(kSelfRunningMimeType) + QStringLiteral(";")));
    });
  const QString editorEntry = QStringLiteral("applications/quillbind.desktop");
  if (withEdit && SystemDataFile(editorEntry).isEmpty())
    attempt([&] {
      appsChanged |= WriteIfChanged(
          data + '/' + editorEntry,
          DesktopEntry("Quillbind", "Edit a Velloria album", folder + "/quillbind",
                       QLatin1String(kAlbumMimeType) + QStringLiteral(";")));
    });

  // The default names the viewer's entry only when it is the user's own. A package's entry
  // is found by the desktop through the system's caches; a line for it in the user's
  // mimeapps.list would override the user's own later choice and outlive the package.
  const QString config = ConfigFolder();
  const bool userViewerEntry =
      SystemDataFile(viewerEntry).isEmpty() && QFileInfo(data + '/' + viewerEntry).isFile();
  if (!config.isEmpty() && userViewerEntry)
    attempt([&] {
      TIniFile list(config + "/mimeapps.list");
      const QString section = QStringLiteral("Default Applications");
      if (list.ReadString(section, QLatin1String(kAlbumMimeType), QString()) !=
          "leafturn.desktop") {
        list.WriteString(section, QLatin1String(kAlbumMimeType),
                         QStringLiteral("leafturn.desktop"));
        QDir().mkpath(config);
        list.UpdateFile();
        defaultChanged = true;
      }
    });

  // The desktop's caches pick the new files up; without the tools they are found on the
  // next scan anyway.
  if (mimeChanged)
    attempt([&] { RunCacheTool("update-mime-database", {data + "/mime"}); });
  if (appsChanged)
    attempt([&] { RunCacheTool("update-desktop-database", {data + "/applications"}); });

  if (!problems.isEmpty())
    throw EVelloriaError(("The .abm file type could not be fully registered:\n" +
                          problems.join(QLatin1Char('\n')))
                             .toStdString());
  return mimeChanged || appsChanged || defaultChanged;
}

QString SystemDataFile(const QString& relative) {
  QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share/:/usr/share/");
  for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    if (!QDir::isAbsolutePath(dir)) continue;
    const QString path = QDir::cleanPath(dir + QLatin1Char('/') + relative);
    if (QFileInfo(path).isFile()) return path;
  }
  return QString();
}

}  // namespace vel
