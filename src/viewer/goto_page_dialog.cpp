/*
 * Builds a small modal prompt for a page number and hands back what was typed. Ask builds the
 * dialog on the stack, runs it, and reads Page only when exec reports Accepted. OK goes to
 * TakeNumber, which either stores the number and accepts, or shows a message and leaves the dialog
 * open; Cancel rejects at once.
 */
#include "viewer/goto_page_dialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace vel {

TGoToPageDialog::TGoToPageDialog(int current, int count, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Go to Page"));
  auto* column = new QVBoxLayout(this);
  auto* prompt = new QLabel(QStringLiteral("&Page number (1-%1):").arg(count));
  // The current page is preselected, so typing replaces it rather than appending to it.
  PageEdit = new QLineEdit(QString::number(current));
  PageEdit->selectAll();
  prompt->setBuddy(PageEdit);
  MessageLabel = new QLabel;
  MessageLabel->setStyleSheet(QStringLiteral("color: #b00000"));
  MessageLabel->hide();
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // OK is not tied to accept directly, so the dialog closes only once TakeNumber takes the number.
  connect(Buttons, &QDialogButtonBox::accepted, this, &TGoToPageDialog::TakeNumber);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(prompt);
  column->addWidget(PageEdit);
  column->addWidget(MessageLabel);
  column->addWidget(Buttons);
}

void TGoToPageDialog::TakeNumber() {
  bool ok = false;
  // Surrounding spaces are trimmed, so " 12 " parses as 12, while empty text or "12a" fails.
  const qlonglong n = PageEdit->text().trimmed().toLongLong(&ok);
  if (!ok) {
    MessageLabel->setText(QStringLiteral("Enter a page number."));
    MessageLabel->show();
    PageEdit->setFocus();
    PageEdit->selectAll();
    return;
  }
  // Far beyond any album counts as its last page, not as an overflow.
  FPage = int(std::clamp<qlonglong>(n, -1000000000, 1000000000));
  accept();
}

std::optional<int> TGoToPageDialog::Ask(int current, int count, QWidget* parent) {
  TGoToPageDialog dialog(current, count, parent);
  // Cancel, Escape or the close button all give something other than Accepted.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Page();
}

}  // namespace vel
