// File > Print... and Export as PDF... of the viewer, answered through the prompt service.
#include "viewer_window_fixture.h"
#include "viewer/print_actions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "album/album_config.h"
#include "album_fixture.h"
#include "services/mp3_player.h"
#include "services/password_asker.h"
#include "services/prompt_service.h"
#include "viewer/flip_album.h"
#include "viewer/main_viewer.h"

using namespace vel;

namespace {

// Beginning of the Yes/No/Cancel question asked before a protected album is exported; the tests
// match it with startsWith, so more text may follow it.
const QString kPdfQuestion =
    "The album is protected. The PDF will be protected with the album's password.";

// -1 when pdfinfo cannot read the file (with this password).
int PdfPages(const QString& pdf, const QString& password = {}) {
  QProcess p;
  // With a password, -upw hands it to pdfinfo as the user password, so an encrypted file reads
  // only when the password matches.
  p.start("pdfinfo", password.isEmpty() ? QStringList{pdf} : QStringList{"-upw", password, pdf});
  p.waitForFinished(60000);
  // Only standard output is searched; when pdfinfo cannot open the file or cannot be started, no
  // "Pages:" line is found and the result is -1, which the tests use to tell an encrypted PDF from
  // an open one.
  const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(p.readAllStandardOutput());
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Compares the whole text, ampersand mnemonic included, and returns null when no action matches,
// which callers assert against.
QAction* MenuAction(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

// The tests use the window, dir, prompts, chooser, passwords and asked members of
// TViewerWindowTest: passwords scripts the password answers, prompts the message answers and
// chooser the chosen files.
class PrintActionsTest : public veltest::TViewerWindowTest {
 protected:
  void SetUp() override {
    TViewerWindowTest::SetUp();
    // A fatal failure in the base setup stops here, so Make never runs on a half-built fixture.
    if (HasFatalFailure()) return;
    Make();
  }
  // A protected album of three pages, open in the window.
  void OpenLockedAlbum() {
    veltest::TAlbumSpec spec;
    spec.Pages = 3;
    spec.Password = "secret";
    album = dir.filePath("trip.abm");
    veltest::SaveAlbum(album, spec);
    passwords = {"secret"};
    ASSERT_TRUE(window->OpenAlbum(album) && window->WaitForBook());
  }

  QString album;
};

TEST_F(PrintActionsTest, ExportAsPdfAsksThePasswordAndWritesEveryPage) {
  QAction* pdf = MenuAction(window->FileMenu, "Export as P&DF...");
  QAction* print = MenuAction(window->FileMenu, "&Print...");
  ASSERT_TRUE(pdf && print);
  EXPECT_EQ(print->shortcut(), QKeySequence(QKeySequence::Print));
  // The enabled state is read only after aboutToShow is emitted, as opening the menu would do, so
  // the menu gets its chance to update its actions.
  emit window->FileMenu->aboutToShow();
  EXPECT_FALSE(pdf->isEnabled()) << "no album open";

  OpenLockedAlbum();
  emit window->FileMenu->aboutToShow();
  ASSERT_TRUE(pdf->isEnabled());
  // The count after opening, so the expectation below counts only the export's own password
  // request.
  const int askedToOpen = asked;
  const QString target = dir.filePath("trip.pdf");
  chooser.Files = {target};
  passwords = {"secret"};
  // Yes answers the protection question, so the PDF is written encrypted.
  prompts.Answers = {TPromptAnswer::Yes};
  // Runs the whole menu path, which asks for the password, shows the chooser and asks the question
  // before writing.
  pdf->trigger();
  EXPECT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join("; ").toStdString();
  EXPECT_EQ(asked, askedToOpen + 1) << "a protected album asks again";
  ASSERT_EQ(chooser.Shown.size(), 1u);
  EXPECT_EQ(chooser.Shown[0].FileName, target) << "the album's name beside it";
  EXPECT_EQ(chooser.Shown[0].DefaultExt, "pdf");
  // Asked first; Yes protects the PDF with the album's password.
  const QStringList questions = prompts.Texts(TScriptedPrompts::TRecord::YesNoCancel);
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].startsWith(kPdfQuestion)) << questions[0].toStdString();
  // A plain file cannot pass both checks: -1 without the password shows it is encrypted, and 3
  // with it shows all three pages were written.
  EXPECT_EQ(PdfPages(target), -1) << "opens without the password";
  EXPECT_EQ(PdfPages(target, "secret"), 3);

  // No writes it unprotected; Cancel writes nothing.
  passwords = {"secret"};
  prompts.Answers = {TPromptAnswer::No};
  // Calling ExportAlbumAsPdf with a path skips the chooser; the password is scripted again because
  // each export of a protected album asks for it.
  EXPECT_TRUE(ExportAlbumAsPdf(*window, target));
  EXPECT_EQ(PdfPages(target), 3);
  const QString none = dir.filePath("none.pdf");
  passwords = {"secret"};
  prompts.Answers = {TPromptAnswer::Cancel};
  EXPECT_FALSE(ExportAlbumAsPdf(*window, none));
  EXPECT_FALSE(QFile::exists(none));
  // Three questions so far, from the menu export, the No and the Cancel; the same count after the
  // unprotected export below shows that one asked none.
  EXPECT_EQ(prompts.Texts(TScriptedPrompts::TRecord::YesNoCancel).size(), 3);

  // An unprotected album's PDF asks nothing.
  veltest::TAlbumSpec spec;
  spec.Pages = 2;
  const QString open = dir.filePath("open.abm");
  veltest::SaveAlbum(open, spec);
  ASSERT_TRUE(window->OpenAlbum(open) && window->WaitForBook());
  EXPECT_TRUE(ExportAlbumAsPdf(*window, dir.filePath("open.pdf")));
  EXPECT_EQ(PdfPages(dir.filePath("open.pdf")), 2);
  EXPECT_EQ(prompts.Texts(TScriptedPrompts::TRecord::YesNoCancel).size(), 3);
}

TEST_F(PrintActionsTest, CancelAWrongPasswordOrAFailureLeaveNoFile) {
  OpenLockedAlbum();
  const QString target = dir.filePath("out.pdf");

  // Cancel in the progress dialog.
  passwords = {"secret"};
  prompts.Answers = {TPromptAnswer::Yes};
  // The zero-delay timer fires at the first event processing, which comes during the export while
  // its progress dialog is open, and cancels each progress dialog among the top-level windows.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QProgressDialog*>(w)) d->cancel();
  });
  EXPECT_FALSE(ExportAlbumAsPdf(*window, target));
  EXPECT_FALSE(QFile::exists(target));

  // No password given: quiet, as when opening.
  passwords.clear();
  EXPECT_FALSE(ExportAlbumAsPdf(*window, target));
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join("; ").toStdString();

  // A folder nobody may write to (root writes anywhere but in /proc).
  const bool root = geteuid() == 0;
  const QString locked = root ? QStringLiteral("/proc") : dir.filePath("locked");
  if (!root) {
    ASSERT_TRUE(QDir().mkpath(locked));
    // Read and enter only, no write, so no file can be created inside.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
  }
  passwords = {"secret"};
  prompts.Answers = {TPromptAnswer::Yes};
  EXPECT_FALSE(ExportAlbumAsPdf(*window, locked + "/out.pdf"));
  // Exactly one error: the cancelled and password-less exports above reported none.
  ASSERT_EQ(prompts.Errors().size(), 1);
  EXPECT_TRUE(prompts.Errors()[0].contains("Unable to write the PDF file")) << prompts.Errors()[0].toStdString();
  if (!root) {
    // Write permission comes back so the temporary folder can be removed; hidden files are listed
    // too, so a leftover temporary file would also fail the check.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(QDir(locked).entryList(QDir::Files | QDir::Hidden).isEmpty());
  }
}

TEST_F(PrintActionsTest, PrintingDrawsTheChosenPagesOnThePrinter) {
  OpenLockedAlbum();
  // Each case is first page, last page and pages expected in the PDF: 1-0 prints all 3, so 0
  // stands for the album's end; 2-9 is cut at the end to pages 2 and 3; 3-3 prints one page.
  struct Case {
    int first, last, pages;
  } const cases[] = {{1, 0, 3}, {2, 9, 2}, {3, 3, 1}};
  for (const Case& c : cases) {
    QPrinter printer(QPrinter::HighResolution);
    // PDF output sends the printed pages to a file that pdfinfo can count.
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString out = dir.filePath(QString("print%1-%2.pdf").arg(c.first).arg(c.last));
    printer.setOutputFileName(out);
    passwords = {"secret"};
    prompts.Answers = {TPromptAnswer::Yes};
    EXPECT_TRUE(PrintAlbumOn(*window, printer, c.first, c.last)) << c.first << "-" << c.last;
    // Complete once Print says it is done.
    EXPECT_EQ(PdfPages(out), c.pages) << c.first << "-" << c.last;
    EXPECT_EQ(window->StatusPanel1->text(),
              QString("Printed: %1 page(s) written to \"%2\".").arg(c.pages).arg(out));
  }
  EXPECT_TRUE(prompts.Errors().isEmpty()) << prompts.Errors().join("; ").toStdString();
  // A protected album is printed on the user's word only.
  const QStringList asks = prompts.Texts(TScriptedPrompts::TRecord::YesNo);
  // One YesNo question per printed case, a different kind from the export's YesNoCancel question.
  ASSERT_EQ(asks.size(), 3);
  EXPECT_TRUE(asks[0].startsWith("The album is protected. The printed pages are not"))
      << asks[0].toStdString();
  {
    QPrinter declined(QPrinter::HighResolution);
    declined.setOutputFormat(QPrinter::PdfFormat);
    declined.setOutputFileName(dir.filePath("declined.pdf"));
    passwords = {"secret"};
    prompts.Answers = {TPromptAnswer::No};
    EXPECT_FALSE(PrintAlbumOn(*window, declined, 1, 0));
    EXPECT_FALSE(QFile::exists(dir.filePath("declined.pdf")));
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.filePath("none.pdf"));
  passwords = {"secret"};
  // Pages 5-6 lie beyond a 3-page album; the single error names the album's page count.
  EXPECT_FALSE(PrintAlbumOn(*window, printer, 5, 6));
  ASSERT_EQ(prompts.Errors().size(), 1);
  EXPECT_TRUE(prompts.Errors()[0].contains("3 page(s)")) << prompts.Errors()[0].toStdString();
}

}  // namespace
