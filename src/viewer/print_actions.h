#pragma once
// The viewer's File > "Print..." and "Export as PDF...": the open album read again from its
// file (a protected album asks for its password, as opening it does) and drawn page by page
// at print resolution, with a progress dialog that can cancel.
#include <QString>

#include "imaging/pdf_export.h"

class QMenu;
class QAction;
class QPrinter;

namespace vel {

class TMainViewer;

// Adds "Print..." (Ctrl+P) and "Export as PDF..." to menu before `before` (at the end when
// null); they are enabled while an album is open.
void AddPrintActions(TMainViewer& viewer, QMenu* menu, QAction* before = nullptr);

// Asks for the PDF file and writes the open album into it.
void ExportPdfClick(TMainViewer& viewer);
// Shows the print dialog and prints the open album.
void PrintClick(TMainViewer& viewer);

// The steps of the two commands, for tests: the open album written to target / printed on
// printer (set up already), with the progress dialog. False when there is no album, the
// password was not given, or the user cancelled; errors are shown in a message box.
bool ExportAlbumAsPdf(TMainViewer& viewer, const QString& target);
bool PrintAlbumOn(TMainViewer& viewer, QPrinter& printer, int firstPage = 1, int lastPage = 0);

}  // namespace vel
