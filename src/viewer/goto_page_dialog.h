#pragma once
// TGoToPageDialog: asks for the number of the page to go to. Any whole number is taken (the
// viewer goes to the nearest page there is); other text is refused with a word below the
// field.
#include <optional>

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace vel {

class TGoToPageDialog : public QDialog {
  Q_OBJECT

 public:
  TGoToPageDialog(int current, int count, QWidget* parent = nullptr);

  // The number given (after OK).
  int Page() const { return FPage; }
  // OK: takes the number, or says why not and stays open.
  void TakeNumber();
  // Shows the dialog; nothing when it was cancelled.
  static std::optional<int> Ask(int current, int count, QWidget* parent);

  QLineEdit* PageEdit = nullptr;
  QLabel* MessageLabel = nullptr;
  QDialogButtonBox* Buttons = nullptr;

 private:
  int FPage = 0;
};

}  // namespace vel
