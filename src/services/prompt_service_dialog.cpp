/*
 * Shows Qt message boxes and file, folder and colour dialogs behind the TPromptService and
 * TFileChooser interfaces. Each prompt builds a QMessageBox titled by Title(), with its icon from
 * IconOf, runs it modally and maps the clicked button back to the interface's answer. The file
 * dialogs start from a path joined by StartPath. Prompts() and Chooser() check on each call for an
 * installed service and fall back to a static dialog-based one when none is set.
 */
#include <QColorDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include "services/prompt_service.h"

namespace vel {

namespace {

// The application's display name, or the fixed name when none has been set.
QString Title() {
  const QString name = QGuiApplication::applicationDisplayName();
  return name.isEmpty() ? QStringLiteral("Velloria") : name;
}

// Only Warning gets the warning icon; every other kind is shown as a question.
QMessageBox::Icon IconOf(TPromptKind kind) {
  return kind == TPromptKind::Warning ? QMessageBox::Warning : QMessageBox::Question;
}

class TDialogPrompts : public TPromptService {
public:
  TPromptAnswer AskYesNoCancel(const QString& text, TPromptKind kind,
                               QWidget* parent) override {
    QMessageBox box(IconOf(kind), Title(), text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    // Escape and the close button count as Cancel.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
      case QMessageBox::Yes: return TPromptAnswer::Yes;
      case QMessageBox::No: return TPromptAnswer::No;
      // Any result other than Yes or No, such as an escape or a closed box, is taken as Cancel.
      default: return TPromptAnswer::Cancel;
    }
  }

  bool AskYesNo(const QString& text, TPromptKind kind, QWidget* parent) override {
    QMessageBox box(IconOf(kind), Title(), text, QMessageBox::Yes | QMessageBox::No, parent);
    // Escape answers No, so closing the box is read as false.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
  }

  // Roles follow position: the first button accepts, the last rejects, and those between are
  // actions. With {"Save", "Discard", "Cancel"}, Save is AcceptRole, Discard ActionRole and Cancel
  // RejectRole. A single button is both first and last and gets RejectRole.
  int AskChoice(const QString& text, const QStringList& buttons, TPromptKind kind,
                QWidget* parent) override {
    QMessageBox box(IconOf(kind), Title(), text, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> made;
    for (int i = 0; i < buttons.size(); ++i) {
      const bool last = i == buttons.size() - 1;
      made << box.addButton(buttons[i], last ? QMessageBox::RejectRole
                                             : (i == 0 ? QMessageBox::AcceptRole
                                                       : QMessageBox::ActionRole));
    }
    // No buttons given: no box is shown and -1 is returned.
    if (made.isEmpty()) return -1;
    box.setDefaultButton(qobject_cast<QPushButton*>(made.first()));
    box.setEscapeButton(made.last());
    box.exec();
    // A clicked button missing from the list, or none at all, yields the last index, the same
    // answer as Escape.
    const int index = int(made.indexOf(box.clickedButton()));
    return index >= 0 ? index : int(made.size()) - 1;
  }

  void ShowError(const QString& text, QWidget* parent) override {
    QMessageBox::critical(parent, Title(), text);
  }
  void ShowInfo(const QString& text, QWidget* parent) override {
    QMessageBox::information(parent, Title(), text);
  }
  void ShowWarning(const QString& text, QWidget* parent) override {
    QMessageBox::warning(parent, Title(), text);
  }
};

// Folder "/home/a" and FileName "b.png" give "/home/a/b.png"; with either part empty the other is
// used alone.
QString StartPath(const TFileDialogOptions& o) {
  if (o.FileName.isEmpty()) return o.Folder;
  if (o.Folder.isEmpty()) return o.FileName;
  return o.Folder + QLatin1Char('/') + o.FileName;
}

class TDialogChooser : public TFileChooser {
public:
  QString OpenFile(const TFileDialogOptions& o, QWidget* parent) override {
    QFileDialog d(parent, o.Caption, StartPath(o), o.Filter);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(QFileDialog::ExistingFile);
    // A cancelled dialog returns an empty string.
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
    return d.selectedFiles().first();
  }

  QStringList OpenFiles(const TFileDialogOptions& o, QWidget* parent) override {
    QFileDialog d(parent, o.Caption, StartPath(o), o.Filter);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(QFileDialog::ExistingFiles);
    if (d.exec() != QDialog::Accepted) return {};
    return d.selectedFiles();
  }

  QString SaveFile(const TFileDialogOptions& o, QWidget* parent) override {
    QFileDialog d(parent, o.Caption, StartPath(o), o.Filter);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    if (!o.DefaultExt.isEmpty()) d.setDefaultSuffix(o.DefaultExt);
    // The option is inverted: OverwritePrompt true keeps Qt's overwrite confirmation on.
    d.setOption(QFileDialog::DontConfirmOverwrite, !o.OverwritePrompt);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
    return d.selectedFiles().first();
  }

  QString ChooseFolder(const QString& caption, const QString& start,
                       QWidget* parent) override {
    return QFileDialog::getExistingDirectory(parent, caption, start);
  }

  std::optional<TColor32> ChooseColor(TColor32 initial, QWidget* parent) override {
    // The alpha byte is forced to opaque both on the way in and on the way out. An invalid colour
    // means the user cancelled.
    const QColor c = QColorDialog::getColor(QColor::fromRgb(initial | 0xFF000000u), parent);
    if (!c.isValid()) return std::nullopt;
    return TColor32(c.rgb()) | 0xFF000000u;
  }
};

}  // namespace

// Looked up on every call, so a service installed later takes effect at once.
TPromptService& Prompts() {
  static TDialogPrompts def;
  TPromptService* p = InstalledPrompts();
  return p ? *p : def;
}

TFileChooser& Chooser() {
  static TDialogChooser def;
  TFileChooser* c = InstalledChooser();
  return c ? *c : def;
}

}  // namespace vel
