/*
 * Builds a fixed-size, read-only dialog with three single-line fields and a multi-line comment
 * box, each under a caption whose buddy it is. SetInfo fills all four, and HasInfo reads them
 * back, so it reflects the last SetInfo or ClearInfo. ShowModalInfo sets the caret and then blocks
 * until the dialog closes.
 */
#include "viewer/info_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace vel {

TInfoForm::TInfoForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle(QStringLiteral("Info"));
  // The width of 313, less the 16-pixel left and right margins, leaves the 281 pixels given to
  // each field.
  setFixedSize(313, 346);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 8, 16, 16);
  layout->setSpacing(2);
  // Adds the caption, its edit and a 6-pixel gap in that order, and returns the edit so the caller
  // can keep it.
  auto addEdit = [&](const QString& caption) {
    auto* edit = new QLineEdit(this);
    edit->setReadOnly(true);
    edit->setFixedWidth(281);
    auto* label = new QLabel(caption, this);
    label->setBuddy(edit);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addSpacing(6);
    return edit;
  };
  LabeledEdit1 = addEdit(QStringLiteral("Title"));
  LabeledEdit2 = addEdit(QStringLiteral("Author"));
  LabeledEdit3 = addEdit(QStringLiteral("Copyright"));
  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setFixedSize(281, 153);
  auto* label1 = new QLabel(QStringLiteral("Comments"), this);
  label1->setBuddy(Memo1);
  layout->addWidget(label1);
  layout->addWidget(Memo1);
  layout->addStretch(1);
}

void TInfoForm::SetInfo(const QString& title, const QString& author, const QString& copyright,
                        const QString& comment) {
  LabeledEdit1->setText(title);
  LabeledEdit2->setText(author);
  LabeledEdit3->setText(copyright);
  Memo1->setPlainText(comment);
}

// All four fields empty, as after ClearInfo, gives false.
bool TInfoForm::HasInfo() const {
  return !LabeledEdit1->text().isEmpty() || !LabeledEdit2->text().isEmpty() ||
         !LabeledEdit3->text().isEmpty() || !Memo1->toPlainText().isEmpty();
}

void TInfoForm::ShowModalInfo() {
  LabeledEdit1->setFocus();
  // Showing a dialog gives its focus widget a tab focus, on which an edit selects all its
  // text: the caret goes to the start once the dialog is up.
  QTimer::singleShot(0, this, [this] {
    LabeledEdit1->deselect();
    LabeledEdit1->setCursorPosition(0);
  });
  // Blocks until the dialog is closed.
  exec();
}

}  // namespace vel
