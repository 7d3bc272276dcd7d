#include "services/pass_dlg.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "services/password_asker.h"

namespace vel {

namespace {
// Sent for an empty entry, which the archive would take as "no password": an ordinary
// phrase that fails like any wrong password.
constexpr const char* kEmptyEntryPhrase = "No password was typed in here.";
}  // namespace

TPassDlg::TPassDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Password Required");
  setFixedSize(295, 109);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  LabeledEdit1Label = new QLabel("Password", this);
  LabeledEdit1Label->setWordWrap(true);  // the text after a wrong password is a sentence
  LabeledEdit1 = new QLineEdit(this);
  LabeledEdit1->setEchoMode(QLineEdit::Password);
  LabeledEdit1Label->setBuddy(LabeledEdit1);
  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton("Cancel", this);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LabeledEdit1Label);
  layout->addWidget(LabeledEdit1);
  layout->addStretch();
  layout->addLayout(buttons);

  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TPassDlg::showEvent(QShowEvent* event) {
  LabeledEdit1->clear();
  LabeledEdit1->setFocus();
  QDialog::showEvent(event);
}

void TPassDlg::BitBtn1Click() {
  if (LabeledEdit1->text().isEmpty()) LabeledEdit1->setText(kEmptyEntryPhrase);
  accept();
}

bool TPassDlg::Ask(const QString& caption, const QString& label, QString& password) {
  setWindowTitle(caption);
  LabeledEdit1Label->setText(label);
  // Taller when the text takes more than its line.
  setFixedHeight(std::max(109, layout()->totalHeightForWidth(295)));
  if (exec() != QDialog::Accepted) return false;
  password = LabeledEdit1->text();
  LabeledEdit1->clear();  // the answer does not linger in the hidden dialog
  return true;
}

bool AskPasswordWithDialog(const QString& caption, const QString& label, QString& password) {
  static QPointer<TPassDlg> dialog;
  if (!dialog) dialog = new TPassDlg(QApplication::activeWindow());
  return dialog->Ask(caption, label, password);
}

void InstallDefaultPasswordAsker() { SetDefaultPasswordAsker(&AskPasswordWithDialog); }

}  // namespace vel
