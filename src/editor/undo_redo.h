#pragma once
// TUndoRedo: the history of the changes made to the layers of one page. Each entry names
// the layer, the kind of change and the values before and after it, as text. This holds
// the recording half; applying entries (undo, redo) and picture snapshots come with the
// editor's undo commands.
#include <functional>
#include <memory>
#include <vector>

#include <QString>

namespace vel {

class TRotatedLayer;

// Kinds of history entries.
enum THistoryKind : int {
  hkInsert = 1,
  hkDelete = 2,
  hkStacking = 3,
  hkMove = 4,
  hkSize = 5,
  hkLock = 6,
  hkAngle = 7,
  hkOpacity = 8,
  hkText = 100,
  hkFontSize = 102,
  hkAntialias = 108,
  hkPicture = 200,
  hkComment = 204,
};

struct TUndoItem {
  QString Caption;
  int Kind = 0;
  TRotatedLayer* Layer = nullptr;  // not owned
  bool HasFiles = false;
  QString UndoValue;
  QString RedoValue;
};

class TUndoRedo {
 public:
  TUndoRedo();
  ~TUndoRedo();
  TUndoRedo(const TUndoRedo&) = delete;
  TUndoRedo& operator=(const TUndoRedo&) = delete;

  // Adds an entry, dropping the undone ones first; runs of some kinds on one layer merge
  // into the newest entry.
  void Record(const QString& caption, int kind, const QString& redoValue,
              const QString& undoValue, TRotatedLayer* layer);
  bool CanUndo() const { return Position > 0 && !Cleared; }
  bool CanRedo() const { return Position < int(Entries.size()) && !Cleared; }
  QString UndoCaption() const;
  QString RedoCaption() const;
  // Drops every entry (and its snapshot files).
  void Clear();

  std::vector<std::unique_ptr<TUndoItem>> Entries;  // oldest first
  int Position = 0;
  QString SnapshotFolder;
  bool Cleared = true;
  std::function<void(TUndoRedo& sender)> OnChange;
  TRotatedLayer* LastLayer = nullptr;
  std::function<void(TUndoRedo& sender, TRotatedLayer* layer, const QString& caption, bool shown)>
      OnLayerShown;

 private:
  void DeleteFiles(const TUndoItem& item) const;
};

}  // namespace vel
