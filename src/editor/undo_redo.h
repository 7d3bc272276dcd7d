#pragma once
// TUndoRedo: the history of the changes made to the layers of one page. Each entry names
// the layer, the kind of change and the values before and after it, as text; undo applies
// the value before, redo the value after. Picture edits keep the two pictures as snapshot
// files (lossless, compressed) in a private folder of the user's data folder.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "gfx/bitmap32.h"

namespace vel {

class TRotatedLayer;
class TLayerCollection;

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
  hkFontName = 101,
  hkFontSize = 102,
  hkFontBold = 103,
  hkFontItalic = 104,
  hkFontUnderline = 105,
  hkFontColor = 106,
  hkBackColor = 107,
  hkAntialias = 108,
  hkHorzAlign = 109,
  hkVertAlign = 110,
  hkTextTransparent = 111,
  hkAutoSize = 112,
  hkPicture = 200,
  hkProportional = 201,
  hkPictureTransparent = 202,
  hkTransparentColor = 203,
  hkComment = 204,
};

struct TUndoItem {
  QString Caption;
  int Kind = 0;
  TRotatedLayer* Layer = nullptr;  // not owned; null once the layer was freed
  bool HasFiles = false;
  QString UndoValue;
  QString RedoValue;
};

// The folder of every editor's snapshot files (created private when missing).
QString SnapshotFolderPath();
// Removes every snapshot file left behind (start-up, when no other copy runs).
int RemoveStaleSnapshots();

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
  void Undo();
  void Redo();
  QString UndoCaption() const;
  QString RedoCaption() const;
  // Drops every entry (and its snapshot files).
  void Clear();

  // Writes a lossless copy of picture into SnapshotFolder under a new, unique name and
  // returns that bare name. A picture equal to the newest snapshot shares its file. Throws
  // EVelloriaError when the file cannot be written (nothing is left behind).
  QString SaveSnapshot(const TBitmap32& picture);
  // Reads a snapshot into picture; throws EVelloriaError when it cannot be read.
  void LoadSnapshot(const QString& name, TBitmap32& picture) const;
  // A picture edit of layer: both pictures are stored first, so a failure records nothing
  // and leaves no file; then the entry is recorded. The caller changes the picture only
  // after this returns.
  void RecordPictureEdit(const QString& caption, TRotatedLayer* layer, const TBitmap32& before,
                         const TBitmap32& after);

  // The layers an entry may be applied to: only those still in this collection (the page's
  // own). Layers moved to other pages or freed are skipped.
  TLayerCollection* Collection = nullptr;
  // Makes every entry of layer apply nothing; the canvas calls it before freeing a layer.
  void ForgetLayer(const TRotatedLayer* layer);

  std::vector<std::unique_ptr<TUndoItem>> Entries;  // oldest first
  int Position = 0;
  QString SnapshotFolder;
  bool Cleared = true;
  std::function<void(TUndoRedo& sender)> OnChange;
  TRotatedLayer* LastLayer = nullptr;
  std::function<void(TUndoRedo& sender, TRotatedLayer* layer, const QString& caption, bool shown)>
      OnLayerShown;

 private:
  void Apply(const TUndoItem& item, const QString& value);
  void DeleteFiles(const TUndoItem& item);
  void RemoveSnapshot(const QString& name);
  bool Referenced(const QString& name) const;

  // The newest snapshot written, so that the picture before an edit that follows another
  // edit of the same picture reuses the file of the picture after it.
  QString lastName_;
  uint64_t lastHash_ = 0;
};

}  // namespace vel
