#pragma once
// TPassDlg: the small modal dialog that asks for the password of a protected album.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vel {

class TPassDlg : public QDialog {
 public:
  explicit TPassDlg(QWidget* parent = nullptr);

  QLabel* LabeledEdit1Label;
  QLineEdit* LabeledEdit1;
  QPushButton* BitBtn1;  // OK
  QPushButton* BitBtn2;  // Cancel

  // Sets the caption and label, shows the dialog modally; true with the typed password
  // when it closes with OK.
  bool Ask(const QString& caption, const QString& label, QString& password);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BitBtn1Click();
};

// The dialog's answer to a password question, through one dialog created on first need
// over the active window and reused.
bool AskPasswordWithDialog(const QString& caption, const QString& label, QString& password);

// Makes AskPasswordWithDialog the program-wide password asker (services/password_asker.h).
void InstallDefaultPasswordAsker();

}  // namespace vel
