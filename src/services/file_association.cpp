#include "services/file_association.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include "gfx/error.h"
#include "platform/app_data.h"
#include "services/ini_file.h"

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
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
    throw EVelloriaError(QStringLiteral("Unable to write \"%1\": %2")
                             .arg(QDir::toNativeSeparators(path), file.errorString())
                             .toStdString());
  return true;
}

QByteArray DesktopEntry(const QString& name, const QString& comment, const QString& program) {
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=%1\n"
             "Comment=%2\n"
             "Exec=%3\n"
             "MimeType=%4;\n"
             "Terminal=false\n"
             "NoDisplay=false\n"
             "Categories=Graphics;Viewer;\n")
      .arg(name, comment, DesktopExec(program), QLatin1String(kAlbumMimeType))
      .toUtf8();
}

void RunIfPresent(const QString& tool, const QStringList& args) {
  const QString path = QStandardPaths::findExecutable(tool);
  if (!path.isEmpty()) QProcess::startDetached(path, args);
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
  bool mimeChanged = false, appsChanged = false;

  mimeChanged |= WriteIfChanged(
      data + "/mime/packages/velloria-abm.xml",
      QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                     "  <mime-type type=\"%1\">\n"
                     "    <comment> Velloria Files</comment>\n"
                     "    <glob pattern=\"*.abm\"/>\n"
                     "  </mime-type>\n"
                     "</mime-info>\n")
          .arg(QLatin1String(kAlbumMimeType))
          .toUtf8());
  appsChanged |= WriteIfChanged(
      data + "/applications/leafturn.desktop",
      DesktopEntry("Leafturn", "Open a Velloria album", folder + "/leafturn"));
  if (withEdit)
    appsChanged |= WriteIfChanged(
        data + "/applications/quillbind.desktop",
        DesktopEntry("Quillbind", "Edit a Velloria album", folder + "/quillbind"));

  const QString config = ConfigFolder();
  if (!config.isEmpty()) {
    TIniFile list(config + "/mimeapps.list");
    const QString section = QStringLiteral("Default Applications");
    if (list.ReadString(section, QLatin1String(kAlbumMimeType), QString()) != "leafturn.desktop") {
      list.WriteString(section, QLatin1String(kAlbumMimeType), QStringLiteral("leafturn.desktop"));
      QDir().mkpath(config);
      list.UpdateFile();
      appsChanged = true;
    }
  }

  // The desktop's caches pick the new files up; without the tools they are found on the
  // next scan anyway.
  if (mimeChanged) RunIfPresent("update-mime-database", {data + "/mime"});
  if (appsChanged) RunIfPresent("update-desktop-database", {data + "/applications"});
  return mimeChanged || appsChanged;
}

}  // namespace vel
