#pragma once
// TUndoRedo: the history of the changes made to the layers of one page. Each entry names
// the layer, the kind of change and the values before and after it, as text; undo applies
// the value before, redo the value after. Picture edits keep the two pictures as snapshot
// files (lossless, compressed) in a private folder of the user's data folder, one folder
// for each running editor. The files of all its histories together stay within a limit:
// beyond it the oldest picture steps leave their histories.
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
  uint64_t Sequence = 0;  // order of recording among every history of this editor
};

// The folder of this editor's snapshot files, AppDataSubfolder(kSnapshotsSubfolder) +
// "/PID-STAMP" (created private when missing); the start-up clean-up of any of our programs
// removes it once this process has ended.
QString SnapshotFolderPath();

// The default limit of the snapshot files: 2 GB, or less on a fuller disk.
inline constexpr qint64 kDefaultSnapshotLimit = qint64(2) << 30;
// The editor's setting of the limit, in megabytes ("History"/"SnapshotLimitMB" of its
// settings file); 0 or less gives the default.
void SetSnapshotLimitMB(qint64 megabytes);
// The limit for the snapshot files in folder, of which used bytes exist: the setting, else
// kDefaultSnapshotLimit or a tenth of the free space of the folder's file system (the
// snapshots' own space counted as free), whichever is smaller.
qint64 SnapshotLimitBytes(const QString& folder, qint64 used);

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

  // Called on a history whose oldest steps were dropped to keep the snapshot files within
  // limit bytes (before its OnChange).
  std::function<void(TUndoRedo& sender, qint64 limit)> OnTrimmed;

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
  // Drops the oldest picture steps of every history sharing SnapshotFolder until the
  // folder is within its limit.
  void KeepWithinLimit();
  // Drops the entries up to and including index through (and the undone ones, when it
  // reaches them: they cannot be redone without it).
  void DropOldest(size_t through);

  // The newest snapshot written, so that the picture before an edit that follows another
  // edit of the same picture reuses the file of the picture after it.
  QString lastName_;
  uint64_t lastHash_ = 0;
};

}  // namespace vel
