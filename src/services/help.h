#pragma once
// The programs' help: one HTML page per program ("leafturn.html", "quillbind.html"),
// shipped with the programs and shown by the desktop's web browser.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QWidget;

namespace vel {

// The folders searched for the help pages of programs in programFolder, in order:
// "help" beside the programs (a build folder, a self-contained install folder), the
// package's data folder relative to the programs (<prefix>/share/velloria/help for
// programs in <prefix>/lib/velloria), then "velloria/help" in every XDG data folder.
QStringList HelpFolders(const QString& programFolder);

// The help page of program ("leafturn" or "quillbind"), or empty when none is installed.
QString HelpPagePath(const QString& program, const QString& programFolder);

// Shows the help page of program in the desktop's web browser (through the opener program,
// xdg-open). A missing page, an opener that cannot start or one that ends with a failure
// status (it found nothing to show the page) is reported through the prompt service, the
// last when it ends, naming the page so that it can be opened by hand; returns whether the
// page was handed to the opener.
bool OpenHelp(const QString& program, QWidget* parent = nullptr);

// What hands a URL to the desktop in place of the opener program; tests set it. An empty
// function restores the opener program.
using TUrlOpener = std::function<bool(const QUrl&)>;
void SetUrlOpener(TUrlOpener opener);
// The opener program (xdg-open; empty restores it), run with the page's file URL.
void SetHelpOpenerProgram(const QString& program);

}  // namespace vel
