#pragma once
// TAboutBox: the editor's about box: name, version, and the libraries it is built on with
// their licences.
#include <QDialog>

namespace vel {

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);
  // The text shown (rich text), for tests.
  static QString AboutText();
};

}  // namespace vel
