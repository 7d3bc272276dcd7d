#include "viewer/print_actions.h"

#include <algorithm>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>

#include "album/album_config.h"
#include "album/work_folder.h"
#include "gfx/error.h"
#include "services/prompt_service.h"
#include "viewer/main_viewer.h"

namespace vel {

namespace {

// Pages of a print job at most this fine: more only makes the job larger.
constexpr int kPrinterDpi = 300;

// The open album read again for printing; its work folder goes with it.
struct TPrintAlbum {
  TAlbumStream album;
  ~TPrintAlbum() {
    if (!album.WorkFolder.isEmpty()) CloseWorkFolder(album.WorkFolder);
  }
};

// Null when no album is open or its password was not given (quiet, as when opening).
// Throws as TAlbumStream::Load.
std::unique_ptr<TPrintAlbum> ReadOpenAlbum(TMainViewer& viewer) {
  const QString file = viewer.AlbumFile();
  if (file.isEmpty()) return nullptr;
  auto printed = std::make_unique<TPrintAlbum>();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool loaded = false;
  try {
    loaded = printed->album.Load(file);
  } catch (...) {
    QApplication::restoreOverrideCursor();
    throw;
  }
  QApplication::restoreOverrideCursor();
  if (!loaded) return nullptr;
  return printed;
}

TPrintOptions ViewerPrintOptions(TMainViewer& viewer) {
  // An album without its own pages is printed on the default pages the book shows.
  const TAlbumConfig& c = viewer.Config();
  TPrintOptions o;
  o.DefaultLeft = {nullptr, c.DefLeftPage, c.DefLeftPageAlign, c.DefLeftPageColor};
  o.DefaultRight = {nullptr, c.DefRightPage, c.DefRightPageAlign, c.DefRightPageColor};
  return o;
}

// The progress of a long export or print; Cancel stops it.
class TPrintProgressDialog {
 public:
  TPrintProgressDialog(QWidget* parent, const QString& title) : FDialog(parent) {
    FDialog.setWindowTitle(title);
    FDialog.setLabelText(QStringLiteral("Preparing the pages ..."));
    FDialog.setCancelButtonText(QStringLiteral("Cancel"));
    FDialog.setWindowModality(Qt::WindowModal);
    FDialog.setMinimumDuration(500);
    FDialog.setAutoReset(false);
    FDialog.setAutoClose(false);
    FDialog.setValue(0);
  }
  TPrintProgress Callback() {
    return [this](int done, int total) {
      FDialog.setMaximum(std::max(total, 1));
      FDialog.setValue(done);
      FDialog.setLabelText(done < total ? QStringLiteral("Page %1 of %2 ...").arg(done + 1).arg(total)
                                        : QStringLiteral("Finishing ..."));
      QApplication::processEvents();
      return !FDialog.wasCanceled();
    };
  }
  // The pages are drawn; the job itself is written now (it takes a while for a large one).
  void Writing() {
    FDialog.setLabelText(QStringLiteral("Writing the print job ..."));
    FDialog.setCancelButton(nullptr);  // it cannot be stopped half written
    QApplication::processEvents();
  }

 private:
  QProgressDialog FDialog;
};

// A protected album's PDF is protected with its password, unless the user answers No:
// false when the export is cancelled.
bool AskPdfProtection(const TAlbumStream& album, TPrintOptions& options, QWidget* parent) {
  if (!album.Protected) return true;
  const TPromptAnswer answer = Prompts().AskYesNoCancel(
      QStringLiteral("The album is protected. The PDF will be protected with the album's "
                     "password.\nProtect the PDF? Choose No to write it unprotected, readable "
                     "by anyone who has the file."),
      TPromptKind::Warning, parent);
  if (answer == TPromptAnswer::Cancel) return false;
  if (answer == TPromptAnswer::Yes) options.Password = album.Password;
  return true;
}

// Printed pages cannot be protected: a protected album is printed on the user's word only.
bool AskPrintUnprotected(const TAlbumStream& album, QWidget* parent) {
  return !album.Protected ||
         Prompts().AskYesNo(
             QStringLiteral("The album is protected. The printed pages are not: the print job "
                            "holds its pictures without the password.\nPrint anyway?"),
             TPromptKind::Warning, parent);
}

void ShowWarnings(const QStringList& warnings, QWidget* parent) {
  if (warnings.isEmpty()) return;
  QStringList shown = warnings.mid(0, 10);
  if (warnings.size() > 10) shown << QStringLiteral("... and %1 more.").arg(warnings.size() - 10);
  Prompts().ShowWarning(shown.join(QLatin1Char('\n')), parent);
}

}  // namespace

bool ExportAlbumAsPdf(TMainViewer& viewer, const QString& target) {
  try {
    const auto printed = ReadOpenAlbum(viewer);
    if (!printed) return false;
    TPrintOptions options = ViewerPrintOptions(viewer);
    if (!AskPdfProtection(printed->album, options, &viewer)) return false;
    TPrintProgressDialog progress(&viewer, QStringLiteral("Export as PDF"));
    QStringList warnings;
    if (!ExportAlbumPdf(printed->album, target, options, progress.Callback(), &warnings))
      return false;
    ShowWarnings(warnings, &viewer);
    return true;
  } catch (const std::exception& e) {
    Prompts().ShowError(QString::fromStdString(e.what()), &viewer);
    return false;
  }
}

bool PrintAlbumOn(TMainViewer& viewer, QPrinter& printer, int firstPage, int lastPage) {
  try {
    const auto printed = ReadOpenAlbum(viewer);
    if (!printed) return false;
    TPrintOptions options = ViewerPrintOptions(viewer);
    options.Dpi = std::clamp(printer.resolution(), kMinPrintDpi, kPrinterDpi);
    options.FirstPage = firstPage;
    // A range past the end (the dialog does not know the page count) ends at the last page.
    options.LastPage = std::min(lastPage, printed->album.PageCount);
    PrintPageCount(printed->album, options);  // a bad range fails before the job starts
    if (!AskPrintUnprotected(printed->album, &viewer)) return false;
    TPrintProgressDialog progress(&viewer, QStringLiteral("Print"));
    QStringList warnings;
    QPainter painter;
    if (!painter.begin(&printer))
      throw EVelloriaError("The printer cannot be used. Check that it is ready.");
    bool finished = false;
    try {
      finished = PrintAlbum(printed->album, printer, painter, options, progress.Callback(), &warnings);
    } catch (...) {
      printer.abort();
      throw;
    }
    if (!finished) {
      printer.abort();
      painter.end();
      return false;
    }
    progress.Writing();
    if (!painter.end())
      throw EVelloriaError("The print job could not be written. Check the printer or the file.");
    // Said once the job is complete: a file printed to can be opened now.
    const int pages = PrintPageCount(printed->album, options);
    viewer.StatusPanel1->setText(
        printer.outputFileName().isEmpty()
            ? QStringLiteral("Printed: %1 page(s) sent to %2.").arg(pages).arg(printer.printerName())
            : QStringLiteral("Printed: %1 page(s) written to \"%2\".")
                  .arg(pages)
                  .arg(QDir::toNativeSeparators(printer.outputFileName())));
    ShowWarnings(warnings, &viewer);
    return true;
  } catch (const std::exception& e) {
    Prompts().ShowError(QString::fromStdString(e.what()), &viewer);
    return false;
  }
}

void ExportPdfClick(TMainViewer& viewer) {
  const QString album = viewer.AlbumFile();
  if (album.isEmpty()) return;
  const QFileInfo info(album);
  TFileDialogOptions o;
  o.Caption = QStringLiteral("Export as PDF");
  o.Filter = FilterFromPipes(QStringLiteral("PDF Files (*.pdf)|*.pdf"));
  o.DefaultExt = QStringLiteral("pdf");
  o.FileName = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
               QStringLiteral(".pdf");
  o.OverwritePrompt = true;
  const QString target = AbsolutePath(Chooser().SaveFile(o, &viewer));
  if (target.isEmpty()) return;
  ExportAlbumAsPdf(viewer, target);
}

void PrintClick(TMainViewer& viewer) {
  if (viewer.AlbumFile().isEmpty()) return;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(QFileInfo(viewer.AlbumFile()).completeBaseName());
  printer.setPageOrientation(QPageLayout::Portrait);
  QPrintDialog dialog(&printer, &viewer);
  dialog.setWindowTitle(QStringLiteral("Print"));
  // Page numbers are album pages; the book's page count is not known before the album is
  // read again, so the dialog takes any range and the printing checks it.
  dialog.setMinMax(1, kMaxAlbumPage);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  if (dialog.exec() != QDialog::Accepted) return;
  int first = 1, last = 0;
  if (printer.printRange() == QPrinter::PageRange) {
    first = std::max(1, printer.fromPage());
    last = std::max(first, printer.toPage());
  }
  PrintAlbumOn(viewer, printer, first, last);
}

void AddPrintActions(TMainViewer& viewer, QMenu* menu, QAction* before) {
  auto* print = new QAction(QStringLiteral("&Print..."), &viewer);
  print->setShortcut(QKeySequence::Print);
  QObject::connect(print, &QAction::triggered, &viewer, [&viewer] { PrintClick(viewer); });
  auto* pdf = new QAction(QStringLiteral("Export as P&DF..."), &viewer);
  QObject::connect(pdf, &QAction::triggered, &viewer, [&viewer] { ExportPdfClick(viewer); });
  menu->insertAction(before, pdf);
  menu->insertAction(before, print);
  QObject::connect(menu, &QMenu::aboutToShow, &viewer, [&viewer, print, pdf] {
    const bool open = !viewer.AlbumFile().isEmpty();
    print->setEnabled(open);
    pdf->setEnabled(open);
  });
}

}  // namespace vel
