#pragma once
// TInfoForm: the open album's title, author, copyright line and comment, read-only.
#include <QDialog>

class QLineEdit;
class QPlainTextEdit;

namespace vel {

class TInfoForm : public QDialog {
  Q_OBJECT

 public:
  explicit TInfoForm(QWidget* parent = nullptr);

  void SetInfo(const QString& title, const QString& author, const QString& copyright,
               const QString& comment);
  void ClearInfo() { SetInfo({}, {}, {}, {}); }
  // True when any of the four fields holds text.
  bool HasInfo() const;
  // Caret at the start of the title with nothing selected, then shown modally.
  void ShowModalInfo();

  QLineEdit* LabeledEdit1;  // "Title"
  QLineEdit* LabeledEdit2;  // "Author"
  QLineEdit* LabeledEdit3;  // "Copyright"
  QPlainTextEdit* Memo1;    // "Comments"
};

}  // namespace vel
