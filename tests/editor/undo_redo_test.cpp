#include "editor/undo_redo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace vel;

namespace {

TRotatedLayer* FakeLayer(int n) { return reinterpret_cast<TRotatedLayer*>(uintptr_t(0x1000 * n)); }

TEST(UndoRedoTest, RecordingAddsEntriesWithTheirKindsPrefixes) {
  TUndoRedo h;
  int changes = 0;
  h.OnChange = [&](TUndoRedo&) { ++changes; };
  EXPECT_FALSE(h.CanUndo());
  EXPECT_EQ(h.UndoCaption(), "Undo");
  h.Record("Insert Photo", hkInsert, "a.jpg", "a.jpg", FakeLayer(1));
  h.Record("Delete Layer", hkDelete, "a.jpg", "a.jpg", FakeLayer(1));
  h.Record("Layer Move", hkMove, "10^**^20", "0^**^0", FakeLayer(1));
  ASSERT_EQ(h.Entries.size(), 3u);
  EXPECT_EQ(h.Entries[0]->UndoValue, "HIDE,a.jpg");
  EXPECT_EQ(h.Entries[0]->RedoValue, "SHOW,a.jpg");
  EXPECT_EQ(h.Entries[1]->UndoValue, "SHOW,a.jpg");
  EXPECT_EQ(h.Entries[1]->RedoValue, "HIDE,a.jpg");
  EXPECT_EQ(h.Entries[2]->UndoValue, "0^**^0");
  EXPECT_EQ(h.Position, 3);
  EXPECT_TRUE(h.CanUndo());
  EXPECT_FALSE(h.CanRedo());
  EXPECT_EQ(h.UndoCaption(), "Undo Layer Move");
  EXPECT_EQ(h.RedoCaption(), "Redo");
  EXPECT_EQ(changes, 3);
}

TEST(UndoRedoTest, RunsOfSliderKindsOnOneLayerMerge) {
  TUndoRedo h;
  int changes = 0;
  h.OnChange = [&](TUndoRedo&) { ++changes; };
  h.Record("Angle", hkAngle, "5", "0", FakeLayer(1));
  h.Record("Angle", hkAngle, "9", "5", FakeLayer(1));
  ASSERT_EQ(h.Entries.size(), 1u);
  EXPECT_EQ(h.Entries[0]->UndoValue, "0");
  EXPECT_EQ(h.Entries[0]->RedoValue, "9");
  h.Record("Angle", hkAngle, "3", "0", FakeLayer(2));  // another layer
  h.Record("Layer Move", hkMove, "1^**^1", "0^**^0", FakeLayer(2));
  h.Record("Layer Move", hkMove, "2^**^2", "1^**^1", FakeLayer(2));  // moves never merge
  EXPECT_EQ(h.Entries.size(), 4u);
  EXPECT_EQ(changes, 5);
}

TEST(UndoRedoTest, ClearDropsEntriesAndTheirSnapshotFiles) {
  TUndoRedo h;
  ASSERT_TRUE(QDir(h.SnapshotFolder).exists());
  const QString before = h.SnapshotFolder + "/old.u", after = h.SnapshotFolder + "/new.u";
  for (const QString& path : {before, after}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  h.Record("Negative", hkPicture, "new.u", "old.u", FakeLayer(1));
  EXPECT_TRUE(h.Entries[0]->HasFiles);
  h.Clear();
  EXPECT_TRUE(h.Entries.empty());
  EXPECT_TRUE(h.Cleared);
  EXPECT_FALSE(h.CanUndo());
  EXPECT_FALSE(QFile::exists(before));
  EXPECT_FALSE(QFile::exists(after));
}

}  // namespace
