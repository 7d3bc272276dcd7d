#pragma once
// One injectable place for every question, message box and file/colour dialog, so UI
// code never opens a modal box directly and tests can answer without a modal loop.
//
// Prompts() and Chooser() return the installed implementation; when none is installed
// they return the dialog-based default (QMessageBox, QFileDialog, QColorDialog), which
// lives in vel_services_ui: code calling them links vel_services_ui.
// Tests install TScriptedPrompts / TScriptedChooser (core library, no widgets) through
// TScopedPrompts / TScopedChooser.

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

#include "gfx/types.h"

class QWidget;

namespace vel {

enum class TPromptAnswer { Yes, No, Cancel };

// The look of a question box: the icon differs, the buttons do not.
enum class TPromptKind { Confirmation, Warning };

class TPromptService {
public:
  virtual ~TPromptService() = default;
  // Yes, No and Cancel buttons; closing the box answers Cancel.
  virtual TPromptAnswer AskYesNoCancel(const QString& text,
                                       TPromptKind kind = TPromptKind::Confirmation,
                                       QWidget* parent = nullptr) = 0;
  // Yes and No buttons; closing the box answers No.
  virtual bool AskYesNo(const QString& text, TPromptKind kind = TPromptKind::Confirmation,
                        QWidget* parent = nullptr) = 0;
  // Buttons of the given captions, in order (the first is the default); the answer is the
  // index of the button chosen. Closing the box answers the last button, which is the one
  // that does nothing.
  virtual int AskChoice(const QString& text, const QStringList& buttons,
                        TPromptKind kind = TPromptKind::Confirmation,
                        QWidget* parent = nullptr) = 0;
  virtual void ShowError(const QString& text, QWidget* parent = nullptr) = 0;
  virtual void ShowInfo(const QString& text, QWidget* parent = nullptr) = 0;
  virtual void ShowWarning(const QString& text, QWidget* parent = nullptr) = 0;
};

// For unattended runs (--screenshot) that must never wait for a person: every message goes
// to stderr as "<program>: <kind>: <text>", every question is declined, errors are counted.
class TUnattendedPrompts : public TPromptService {
 public:
  explicit TUnattendedPrompts(QString program) : FProgram(std::move(program)) {}
  int Errors = 0;
  TPromptAnswer AskYesNoCancel(const QString& text, TPromptKind, QWidget*) override;
  bool AskYesNo(const QString& text, TPromptKind, QWidget*) override;
  int AskChoice(const QString& text, const QStringList& buttons, TPromptKind,
                QWidget*) override;
  void ShowError(const QString& text, QWidget*) override;
  void ShowInfo(const QString& text, QWidget*) override;
  void ShowWarning(const QString& text, QWidget*) override;

 private:
  void Say(const char* kind, const QString& text) const;
  QString FProgram;
};

// Options of the open and save dialogs. Filters are Qt filter strings
// ("Bitmap Images (*.bmp);;All Files (*)"); FilterFromPipes converts the
// "Name|*.ext|Name|*.ext" form.
struct TFileDialogOptions {
  QString Caption;
  QString Folder;            // starting folder (or file) of the dialog
  QString FileName;          // proposed file name
  QString Filter;
  QString DefaultExt;        // without dot; appended when the chosen name has none
  bool OverwritePrompt = true;   // save: ask before replacing an existing file
  bool HideReadOnly = false;     // open: hide read-only files (where the dialog can)
};

class TFileChooser {
public:
  virtual ~TFileChooser() = default;
  // Empty result: the user cancelled.
  virtual QString OpenFile(const TFileDialogOptions& options, QWidget* parent = nullptr) = 0;
  virtual QStringList OpenFiles(const TFileDialogOptions& options,
                                QWidget* parent = nullptr) = 0;
  virtual QString SaveFile(const TFileDialogOptions& options, QWidget* parent = nullptr) = 0;
  virtual QString ChooseFolder(const QString& caption, const QString& start,
                               QWidget* parent = nullptr) = 0;
  // The chosen colour (alpha 0xFF), or nothing when cancelled.
  virtual std::optional<TColor32> ChooseColor(TColor32 initial, QWidget* parent = nullptr) = 0;
};

TPromptService& Prompts();
TFileChooser& Chooser();
// Install an implementation (not owned); nullptr restores the default.
void SetPrompts(TPromptService* prompts);
void SetChooser(TFileChooser* chooser);

// "Bitmap Images (*.bmp)|*.bmp|All|*.*" -> "Bitmap Images (*.bmp);;All (*.*)".
QString FilterFromPipes(const QString& pipes);
// Appends "." + ext when name has no suffix and ext is not empty.
QString WithDefaultExt(const QString& name, const QString& ext);

// ---- for tests --------------------------------------------------------------------

// Answers questions from a queue (empty queue: Cancel / No) and records every text.
// AskChoice takes its answers from Choices, by caption (empty queue or a caption the
// question does not offer: the last button).
class TScriptedPrompts : public TPromptService {
public:
  struct TRecord {
    enum TType { YesNoCancel, YesNo, Error, Info, Warning, Choice } Type;
    QString Text;
    TPromptKind Kind = TPromptKind::Confirmation;
    QStringList Buttons;  // of a Choice
  };
  std::deque<TPromptAnswer> Answers;
  std::deque<QString> Choices;
  std::vector<TRecord> Log;

  TPromptAnswer AskYesNoCancel(const QString& text, TPromptKind kind, QWidget*) override;
  bool AskYesNo(const QString& text, TPromptKind kind, QWidget*) override;
  int AskChoice(const QString& text, const QStringList& buttons, TPromptKind kind,
                QWidget*) override;
  void ShowError(const QString& text, QWidget*) override;
  void ShowInfo(const QString& text, QWidget*) override;
  void ShowWarning(const QString& text, QWidget*) override;

  // Texts of all records of one type, in order.
  QStringList Texts(TRecord::TType type) const;
  QStringList Errors() const { return Texts(TRecord::Error); }
};

// Answers file and colour dialogs from queues (empty queue: cancelled) and records the
// options it was shown.
class TScriptedChooser : public TFileChooser {
public:
  std::deque<QString> Files;          // answers of OpenFile/SaveFile/ChooseFolder
  std::deque<QStringList> FileLists;  // answers of OpenFiles
  std::deque<std::optional<TColor32>> Colors;
  std::vector<TFileDialogOptions> Shown;
  std::vector<TColor32> ColorsShown;

  QString OpenFile(const TFileDialogOptions& options, QWidget*) override;
  QStringList OpenFiles(const TFileDialogOptions& options, QWidget*) override;
  QString SaveFile(const TFileDialogOptions& options, QWidget*) override;
  QString ChooseFolder(const QString& caption, const QString& start, QWidget*) override;
  std::optional<TColor32> ChooseColor(TColor32 initial, QWidget*) override;
};

// Installs an implementation for the scope's life and restores the previous one.
class TScopedPrompts {
public:
  explicit TScopedPrompts(TPromptService* prompts);
  ~TScopedPrompts();
  TScopedPrompts(const TScopedPrompts&) = delete;
  TScopedPrompts& operator=(const TScopedPrompts&) = delete;
private:
  TPromptService* FPrevious;
};

class TScopedChooser {
public:
  explicit TScopedChooser(TFileChooser* chooser);
  ~TScopedChooser();
  TScopedChooser(const TScopedChooser&) = delete;
  TScopedChooser& operator=(const TScopedChooser&) = delete;
private:
  TFileChooser* FPrevious;
};

// The installed implementations, nullptr when the default is in use.
TPromptService* InstalledPrompts();
TFileChooser* InstalledChooser();

}  // namespace vel
