/*
 * Holds the installed prompt and chooser pointers in two file-level globals, which the setters and
 * the scoped installers swap. Also implements the scripted test doubles and the unattended
 * service. Each scripted question is logged first, then answered from the front of its queue. An
 * empty queue falls back to a declining answer: Cancel, No, the last button, an empty name or no
 * colour. The unattended service writes every text to stderr and declines in the same way.
 */
#include "services/prompt_service.h"

#include <cstdio>

#include <QFileInfo>

namespace vel {

namespace {
TPromptService* gPrompts = nullptr;
TFileChooser* gChooser = nullptr;
}  // namespace

void SetPrompts(TPromptService* prompts) { gPrompts = prompts; }
void SetChooser(TFileChooser* chooser) { gChooser = chooser; }
TPromptService* InstalledPrompts() { return gPrompts; }
TFileChooser* InstalledChooser() { return gChooser; }

// Pieces are paired as name and patterns, and a trailing unpaired piece is dropped. Semicolons
// become the spaces Qt expects, so "Pics|*.bmp;*.jpg" gives "Pics (*.bmp *.jpg)".
QString FilterFromPipes(const QString& pipes) {
  const QStringList parts = pipes.split(QLatin1Char('|'));
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString name = parts[i];
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt takes the patterns from the last parentheses of the name, so a name that
    // already shows them is kept as it is.
    if (name.contains(QLatin1Char('(')) && name.endsWith(QLatin1Char(')')))
      filters << name;
    else
      filters << name + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return filters.join(QStringLiteral(";;"));
}

// A name that already has any suffix is returned as it stands, so "a.txt" with ext "bmp" stays
// "a.txt".
QString WithDefaultExt(const QString& name, const QString& ext) {
  if (name.isEmpty() || ext.isEmpty() || !QFileInfo(name).suffix().isEmpty()) return name;
  return name + QLatin1Char('.') + ext;
}

TPromptAnswer TScriptedPrompts::AskYesNoCancel(const QString& text, TPromptKind kind,
                                               QWidget*) {
  Log.push_back({TRecord::YesNoCancel, text, kind, {}});
  if (Answers.empty()) return TPromptAnswer::Cancel;
  const TPromptAnswer a = Answers.front();
  Answers.pop_front();
  return a;
}

bool TScriptedPrompts::AskYesNo(const QString& text, TPromptKind kind, QWidget*) {
  Log.push_back({TRecord::YesNo, text, kind, {}});
  if (Answers.empty()) return false;
  const TPromptAnswer a = Answers.front();
  Answers.pop_front();
  return a == TPromptAnswer::Yes;
}

int TScriptedPrompts::AskChoice(const QString& text, const QStringList& buttons,
                                TPromptKind kind, QWidget*) {
  Log.push_back({TRecord::Choice, text, kind, buttons});
  QString choice;
  if (!Choices.empty()) {
    choice = Choices.front();
    Choices.pop_front();
  }
  // An empty choice, or a caption the question does not offer, gives -1 from indexOf and falls to
  // the last button. With no buttons at all the result is -1.
  const int index = buttons.indexOf(choice);
  return index >= 0 ? index : int(buttons.size()) - 1;
}

void TScriptedPrompts::ShowError(const QString& text, QWidget*) {
  Log.push_back({TRecord::Error, text, TPromptKind::Confirmation, {}});
}
void TScriptedPrompts::ShowInfo(const QString& text, QWidget*) {
  Log.push_back({TRecord::Info, text, TPromptKind::Confirmation, {}});
}
void TScriptedPrompts::ShowWarning(const QString& text, QWidget*) {
  Log.push_back({TRecord::Warning, text, TPromptKind::Confirmation, {}});
}

QStringList TScriptedPrompts::Texts(TRecord::TType type) const {
  QStringList out;
  for (const TRecord& r : Log)
    if (r.Type == type) out << r.Text;
  return out;
}

namespace {
QString PopFile(std::deque<QString>& q) {
  if (q.empty()) return {};
  QString s = q.front();
  q.pop_front();
  return s;
}
}  // namespace

QString TScriptedChooser::OpenFile(const TFileDialogOptions& options, QWidget*) {
  Shown.push_back(options);
  return PopFile(Files);
}

QStringList TScriptedChooser::OpenFiles(const TFileDialogOptions& options, QWidget*) {
  Shown.push_back(options);
  if (FileLists.empty()) return {};
  QStringList l = FileLists.front();
  FileLists.pop_front();
  return l;
}

QString TScriptedChooser::SaveFile(const TFileDialogOptions& options, QWidget*) {
  Shown.push_back(options);
  // An empty queue still answers empty, since WithDefaultExt leaves an empty name unchanged.
  return WithDefaultExt(PopFile(Files), options.DefaultExt);
}

QString TScriptedChooser::ChooseFolder(const QString& caption, const QString& start,
                                       QWidget*) {
  TFileDialogOptions o;
  o.Caption = caption;
  o.Folder = start;
  Shown.push_back(o);
  return PopFile(Files);
}

std::optional<TColor32> TScriptedChooser::ChooseColor(TColor32 initial, QWidget*) {
  ColorsShown.push_back(initial);
  if (Colors.empty()) return std::nullopt;
  std::optional<TColor32> c = Colors.front();
  Colors.pop_front();
  // A scripted colour is forced opaque, so a test value without alpha still comes back with alpha
  // 0xFF, while nullopt stays a cancel.
  if (c) *c |= 0xFF000000u;
  return c;
}

// Saves the current global, which may be nullptr for the default, and puts it back on destruction,
// so nested scopes unwind in reverse order.
TScopedPrompts::TScopedPrompts(TPromptService* prompts) : FPrevious(gPrompts) {
  gPrompts = prompts;
}
TScopedPrompts::~TScopedPrompts() { gPrompts = FPrevious; }

TScopedChooser::TScopedChooser(TFileChooser* chooser) : FPrevious(gChooser) {
  gChooser = chooser;
}
TScopedChooser::~TScopedChooser() { gChooser = FPrevious; }

TPromptAnswer TUnattendedPrompts::AskYesNoCancel(const QString& text, TPromptKind, QWidget*) {
  Say("question", text);
  return TPromptAnswer::Cancel;
}

bool TUnattendedPrompts::AskYesNo(const QString& text, TPromptKind, QWidget*) {
  Say("question", text);
  return false;
}

int TUnattendedPrompts::AskChoice(const QString& text, const QStringList& buttons,
                                  TPromptKind, QWidget*) {
  Say("question", text);
  // Declines by answering the last button, or -1 when there are none.
  return int(buttons.size()) - 1;
}

void TUnattendedPrompts::ShowError(const QString& text, QWidget*) {
  // Only errors are counted; warnings, information and questions are printed but leave Errors
  // unchanged.
  ++Errors;
  Say("error", text);
}

void TUnattendedPrompts::ShowInfo(const QString& text, QWidget*) { Say("info", text); }

void TUnattendedPrompts::ShowWarning(const QString& text, QWidget*) { Say("warning", text); }

void TUnattendedPrompts::Say(const char* kind, const QString& text) const {
  std::fprintf(stderr, "%s: %s: %s\n", qPrintable(FProgram), kind, qPrintable(text));
}

}  // namespace vel
