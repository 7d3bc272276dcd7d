#include "editor/undo_redo.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include "platform/app_data.h"

namespace vel {

TUndoRedo::TUndoRedo() : SnapshotFolder(AppDataSubfolder(QStringLiteral("Velloria"))) {
  QDir().mkpath(SnapshotFolder);
}

TUndoRedo::~TUndoRedo() { Clear(); }

void TUndoRedo::DeleteFiles(const TUndoItem& item) const {
  if (!item.HasFiles) return;
  for (const QString& name : {item.UndoValue, item.RedoValue}) {
    const QString path = SnapshotFolder + QLatin1Char('/') + name;
    if (!name.isEmpty() && QFile::exists(path)) QFile::remove(path);
  }
}

void TUndoRedo::Record(const QString& caption, int kind, const QString& redoValue,
                       const QString& undoValue, TRotatedLayer* layer) {
  if (!Cleared) {
    while (int(Entries.size()) > Position) {
      DeleteFiles(*Entries.back());
      Entries.pop_back();
    }
  }
  static constexpr int kMerging[] = {hkAngle, hkOpacity, hkText, hkFontSize, hkAntialias,
                                     hkComment};
  const bool merging = std::find(std::begin(kMerging), std::end(kMerging), kind) !=
                       std::end(kMerging);
  if (merging && !Entries.empty() && Entries.back()->Kind == kind &&
      Entries.back()->Layer == layer) {
    Entries.back()->RedoValue = redoValue;
    if (OnChange) OnChange(*this);
    return;
  }
  Cleared = false;
  auto item = std::make_unique<TUndoItem>();
  item->Caption = caption;
  item->Kind = kind;
  item->Layer = layer;
  item->UndoValue = undoValue;
  item->RedoValue = redoValue;
  if (kind == hkInsert) {
    item->UndoValue = QStringLiteral("HIDE,") + undoValue;
    item->RedoValue = QStringLiteral("SHOW,") + redoValue;
  } else if (kind == hkDelete) {
    item->UndoValue = QStringLiteral("SHOW,") + undoValue;
    item->RedoValue = QStringLiteral("HIDE,") + redoValue;
  } else if (kind == hkPicture) {
    item->HasFiles = true;
  }
  Entries.push_back(std::move(item));
  Position = int(Entries.size());
  if (OnChange) OnChange(*this);
}

QString TUndoRedo::UndoCaption() const {
  return CanUndo() ? QStringLiteral("Undo ") + Entries[size_t(Position - 1)]->Caption
                   : QStringLiteral("Undo");
}

QString TUndoRedo::RedoCaption() const {
  return CanRedo() ? QStringLiteral("Redo ") + Entries[size_t(Position)]->Caption
                   : QStringLiteral("Redo");
}

void TUndoRedo::Clear() {
  while (!Entries.empty()) {
    DeleteFiles(*Entries.back());
    Entries.pop_back();
  }
  Position = 0;
  Cleared = true;
}

}  // namespace vel
