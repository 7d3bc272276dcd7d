/*
 * Checks the undo history in two ways. The first three tests record entries against made-up layer
 * addresses that are never followed and check entry text, captions, merging and clearing. The
 * HistoryOnLayers tests use one picture layer and one text layer on a TPageEditor, whose history
 * applies each undo and redo to them and logs every OnLayerShown call. They cover every property
 * kind, stacking, insert and delete, picture snapshots kept as ".u" files in SnapshotFolder,
 * failing snapshots and freed layers.
 */
#include "editor/undo_redo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "editor/page_editor.h"
#include "gfx/error.h"

using namespace vel;

namespace {

// Each n gives its own non-null address, so entries can be told apart by layer. The tests that use
// these never undo or redo, so the pointers are never followed.
TRotatedLayer* FakeLayer(int n) { return reinterpret_cast<TRotatedLayer*>(uintptr_t(0x1000 * n)); }

TEST(UndoRedoTest, RecordingAddsEntriesWithTheirKindsPrefixes) {
  TUndoRedo h;
  int changes = 0;
  // OnChange fires once for each Record call, so after three records the count is 3.
  h.OnChange = [&](TUndoRedo&) { ++changes; };
  EXPECT_FALSE(h.CanUndo());
  EXPECT_EQ(h.UndoCaption(), "Undo");
  // Record takes the new (redo) value before the old (undo) value, as the move entry below shows.
  // For insert and delete kinds the file name is wrapped in "SHOW," or "HIDE,": undoing an insert
  // hides the layer, and undoing a delete shows it.
  h.Record("Insert Photo", hkInsert, "a.jpg", "a.jpg", FakeLayer(1));
  h.Record("Delete Layer", hkDelete, "a.jpg", "a.jpg", FakeLayer(1));
  h.Record("Layer Move", hkMove, "10^**^20", "0^**^0", FakeLayer(1));
  ASSERT_EQ(h.Entries.size(), 3u);
  EXPECT_EQ(h.Entries[0]->UndoValue, "HIDE,a.jpg");
  EXPECT_EQ(h.Entries[0]->RedoValue, "SHOW,a.jpg");
  EXPECT_EQ(h.Entries[1]->UndoValue, "SHOW,a.jpg");
  EXPECT_EQ(h.Entries[1]->RedoValue, "HIDE,a.jpg");
  EXPECT_EQ(h.Entries[2]->UndoValue, "0^**^0");
  // Position counts the entries before the redo point, so after three records it is 3 and nothing
  // is left to redo.
  EXPECT_EQ(h.Position, 3);
  EXPECT_TRUE(h.CanUndo());
  EXPECT_FALSE(h.CanRedo());
  // A caption is "Undo " or "Redo " plus the caption of the entry next to the cursor, and just the
  // bare word when there is none.
  EXPECT_EQ(h.UndoCaption(), "Undo Layer Move");
  EXPECT_EQ(h.RedoCaption(), "Redo");
  EXPECT_EQ(changes, 3);
}

TEST(UndoRedoTest, RunsOfSliderKindsOnOneLayerMerge) {
  TUndoRedo h;
  int changes = 0;
  h.OnChange = [&](TUndoRedo&) { ++changes; };
  // Two angle changes in a row on the same layer merge into one entry. It keeps the first undo
  // value "0" and the latest redo value "9".
  h.Record("Angle", hkAngle, "5", "0", FakeLayer(1));
  h.Record("Angle", hkAngle, "9", "5", FakeLayer(1));
  ASSERT_EQ(h.Entries.size(), 1u);
  EXPECT_EQ(h.Entries[0]->UndoValue, "0");
  EXPECT_EQ(h.Entries[0]->RedoValue, "9");
  // The kinds and layers here show when entries stay apart: a different layer starts a new entry,
  // and two moves on one layer stay separate. That gives 1 merged angle + 1 angle + 2 moves = 4
  // entries.
  h.Record("Angle", hkAngle, "3", "0", FakeLayer(2));  // another layer
  h.Record("Layer Move", hkMove, "1^**^1", "0^**^0", FakeLayer(2));
  h.Record("Layer Move", hkMove, "2^**^2", "1^**^1", FakeLayer(2));  // moves never merge
  EXPECT_EQ(h.Entries.size(), 4u);
  // Five Record calls give five notifications, though one of them only merged into an earlier
  // entry.
  EXPECT_EQ(changes, 5);
}

TEST(UndoRedoTest, ClearDropsEntriesAndTheirSnapshotFiles) {
  TUndoRedo h;
  // The history makes its snapshot folder when it is built.
  ASSERT_TRUE(QDir(h.SnapshotFolder).exists());
  const QString before = h.SnapshotFolder + "/old.u", after = h.SnapshotFolder + "/new.u";
  for (const QString& path : {before, after}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // For hkPicture the values are snapshot file names relative to SnapshotFolder. The entry is
  // marked HasFiles so that dropping it also deletes those files.
  h.Record("Negative", hkPicture, "new.u", "old.u", FakeLayer(1));
  EXPECT_TRUE(h.Entries[0]->HasFiles);
  // Clear deletes the entries and the files they name, and sets Cleared.
  h.Clear();
  EXPECT_TRUE(h.Entries.empty());
  EXPECT_TRUE(h.Cleared);
  EXPECT_FALSE(h.CanUndo());
  EXPECT_FALSE(QFile::exists(before));
  EXPECT_FALSE(QFile::exists(after));
}


// ---- applying entries to real layers --------------------------------------------------

QApplication& App() {
  // The application object is made on the first call and kept for the whole run, because Qt allows
  // only one per process and several fixtures call App().
  static int argc = 1;
  static char name[] = "undo_redo_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Each channel depends on x and y, so nearly all pixels differ. The colour is packed alpha, red,
// green, blue from the high byte down; pixel (1,1) gets red 37, green 53 and blue (1^1)&0xFF = 0.
TBitmap32 Gradient(int w, int h, uint8_t alpha = 0xFF) {
  TBitmap32 b(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, TColor32(alpha) << 24 | TColor32(x * 37 % 256) << 16 |
                           TColor32(y * 53 % 256) << 8 | TColor32((x ^ y) & 0xFF));
  return b;
}

class HistoryOnLayers : public ::testing::Test {
 protected:
  // App() must run before the editor is built. The editor owns both layers and the history, so a
  // new editor each test starts with an empty history.
  void SetUp() override {
    App();
    canvas = std::make_unique<TPageEditor>();
    image = canvas->AddPictureLayer(Gradient(40, 30), "a.jpg");
    text = canvas->AddTextLayer();
    // Each show or hide is logged as "layer:caption:state", for example "image:a.jpg:hidden", so
    // the order of the calls can be compared.
    h().OnLayerShown = [this](TUndoRedo&, TRotatedLayer* l, const QString& caption, bool shown) {
      shownLog << QStringLiteral("%1:%2:%3").arg(l == image ? "image" : "text", caption,
                                                  shown ? "shown" : "hidden");
    };
  }
  // Short name for the editor's own history, which is what its commands record into.
  TUndoRedo& h() { return canvas->History(); }
  // Only "*.u" files count, which is how snapshot files are named.
  QStringList Files() const {
    return QDir(canvas->History().SnapshotFolder).entryList({"*.u"}, QDir::Files);
  }

  // The editor owns the two layers below; they are raw pointers into it.
  std::unique_ptr<TPageEditor> canvas;
  TCommentedImageLayer* image = nullptr;
  TCommentedTextLayer* text = nullptr;
  QStringList shownLog;
};

// Every kind: record a change from "before" to "after", apply it, then undo and redo
// and read the property back.
TEST_F(HistoryOnLayers, EveryKindUndoesAndRedoes) {
  // set writes a value in the same text form that get reads back, so the history's stored strings
  // can be compared with the layer's state as plain text.
  struct Case {
    const char* caption;
    int kind;
    bool onText;
    QString before, after;
    std::function<void(TRotatedLayer&, const QString&)> set;
    std::function<QString(TRotatedLayer&)> get;
  };
  // These casts are correct only because each case's onText flag picks the matching layer.
  auto T = [](TRotatedLayer& l) -> TTextLayer& { return static_cast<TTextLayer&>(l); };
  auto I = [](TRotatedLayer& l) -> TImageLayer& { return static_cast<TImageLayer&>(l); };
  const std::vector<Case> cases = {
      {"Layer Move", hkMove, false, "250^**^300", "100^**^120",
       [](TRotatedLayer& l, const QString& v) { l.SetPosition(TextToPoint(v)); },
       [](TRotatedLayer& l) { return PointToText(l.Position()); }},
      {"Layer Resize", hkSize, false, "40^__^30", "80^__^60",
       [](TRotatedLayer& l, const QString& v) {
         const TPoint p = TextToIntPoint(v);
         l.SetWidth(p.x);
         l.SetHeight(p.y);
       },
       [](TRotatedLayer& l) { return IntPointToText({l.Width(), l.Height()}); }},
      {"Angle", hkAngle, false, "0", "45",
       [](TRotatedLayer& l, const QString& v) { l.SetAngle(v.toInt()); },
       [](TRotatedLayer& l) { return QString::number(l.Angle()); }},
      {"Opacity", hkOpacity, true, "255", "100",
       [](TRotatedLayer& l, const QString& v) { l.SetOpacity(v.toInt()); },
       [](TRotatedLayer& l) { return QString::number(l.Opacity()); }},
      {"Edit Text", hkText, true, "", "one|two",
       [T](TRotatedLayer& l, const QString& v) { T(l).SetText(DecodeLayerText(v)); },
       [T](TRotatedLayer& l) { return T(l).Lines().join("|"); }},
      {"Font Name", hkFontName, true, "Times New Roman", "Arial",
       [T](TRotatedLayer& l, const QString& v) { T(l).SetFontName(v); },
       [T](TRotatedLayer& l) { return T(l).FontName(); }},
      {"Font Size", hkFontSize, true, "20", "48",
       [T](TRotatedLayer& l, const QString& v) { T(l).SetFontSize(v.toInt()); },
       [T](TRotatedLayer& l) { return QString::number(T(l).FontSize()); }},
      {"Font Bold", hkFontBold, true, "FALSE", "TRUE",
       [T](TRotatedLayer& l, const QString& v) {
         auto s = T(l).FontStyle();
         s.Bold = TextToBool(v);
         T(l).SetFontStyle(s);
       },
       [T](TRotatedLayer& l) { return BoolToText(T(l).FontStyle().Bold); }},
      {"Font Italic", hkFontItalic, true, "FALSE", "TRUE",
       [T](TRotatedLayer& l, const QString& v) {
         auto s = T(l).FontStyle();
         s.Italic = TextToBool(v);
         T(l).SetFontStyle(s);
       },
       [T](TRotatedLayer& l) { return BoolToText(T(l).FontStyle().Italic); }},
      {"Font Underline", hkFontUnderline, true, "FALSE", "TRUE",
       [T](TRotatedLayer& l, const QString& v) {
         auto s = T(l).FontStyle();
         s.Underline = TextToBool(v);
         T(l).SetFontStyle(s);
       },
       [T](TRotatedLayer& l) { return BoolToText(T(l).FontStyle().Underline); }},
      {"Font Color", hkFontColor, true, "4278190080", "4294901760",
       [T](TRotatedLayer& l, const QString& v) { T(l).SetFontColor(v.toUInt()); },
       [T](TRotatedLayer& l) { return QString::number(T(l).FontColor()); }},
      {"Back Color", hkBackColor, true, "4294967295", "4278255360",
       [T](TRotatedLayer& l, const QString& v) { T(l).SetBackColor(v.toUInt()); },
       [T](TRotatedLayer& l) { return QString::number(T(l).BackColor()); }},
      {"Antialias Level", hkAntialias, true, "0", "5",
       [T](TRotatedLayer& l, const QString& v) { T(l).SetAntialiasLevel(v.toInt()); },
       [T](TRotatedLayer& l) { return QString::number(T(l).AntialiasLevel()); }},
      {"Horz Alignment", hkHorzAlign, true, "0", "2",
       [T](TRotatedLayer& l, const QString& v) { T(l).SetHorzAlign(uint8_t(v.toInt())); },
       [T](TRotatedLayer& l) { return QString::number(T(l).HorzAlign()); }},
      {"Vert Alignment", hkVertAlign, true, "0", "1",
       [T](TRotatedLayer& l, const QString& v) { T(l).SetVertAlign(uint8_t(v.toInt())); },
       [T](TRotatedLayer& l) { return QString::number(T(l).VertAlign()); }},
      {"Transparent", hkTextTransparent, true, "FALSE", "TRUE",
       [](TRotatedLayer& l, const QString& v) { l.SetTransparent(TextToBool(v)); },
       [](TRotatedLayer& l) { return BoolToText(l.Transparent()); }},
      {"Autosize", hkAutoSize, true, "TRUE", "FALSE",
       [T](TRotatedLayer& l, const QString& v) { T(l).SetAutoSize(TextToBool(v)); },
       [T](TRotatedLayer& l) { return BoolToText(T(l).AutoSize()); }},
      {"Proportional", hkProportional, false, "TRUE", "FALSE",
       [](TRotatedLayer& l, const QString& v) { l.SetProportional(TextToBool(v)); },
       [](TRotatedLayer& l) { return BoolToText(l.Proportional()); }},
      {"Transparent", hkPictureTransparent, false, "FALSE", "TRUE",
       [](TRotatedLayer& l, const QString& v) { l.SetTransparent(TextToBool(v)); },
       [](TRotatedLayer& l) { return BoolToText(l.Transparent()); }},
      {"Transparent Color", hkTransparentColor, false, "4278190080", "4294967295",
       [I](TRotatedLayer& l, const QString& v) { I(l).SetTransparentColor(v.toUInt()); },
       [I](TRotatedLayer& l) { return QString::number(I(l).TransparentColor()); }},
      {"Comment", hkComment, false, "", "a|b",
       [](TRotatedLayer& l, const QString& v) {
         static_cast<TCommentedImageLayer&>(l).Comment = DecodeLayerText(v);
       },
       [](TRotatedLayer& l) {
         return EncodeLayerText(static_cast<TCommentedImageLayer&>(l).Comment);
       }},
      {"Lock Anchor", hkLock, false, "FALSE", "TRUE",
       [](TRotatedLayer& l, const QString& v) { l.SetLockAnchor(TextToBool(v)); },
       [](TRotatedLayer& l) { return BoolToText(l.LockAnchor()); }},
  };
  // Each case runs on one of the two shared layers, so values left by an earlier case stay until
  // set writes "before" again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    TRotatedLayer& layer = c.onText ? static_cast<TRotatedLayer&>(*text) : *image;
    // The layer is first set to "before" so that the undo has a known target.
    c.set(layer, c.before);
    ASSERT_EQ(c.get(layer), c.before);
    // Record only stores the change; the next line applies it, as the editor's own commands do.
    h().Record(c.caption, c.kind, c.after, c.before, &layer);
    c.set(layer, c.after);
    // Undo writes the stored old value back into the layer.
    h().Undo();
    EXPECT_EQ(c.get(layer), c.before);
    // LastLayer names the layer the latest undo or redo touched.
    EXPECT_EQ(h().LastLayer, &layer);
    EXPECT_EQ(h().RedoCaption(), QString("Redo ") + c.caption);
    // Redo writes the stored new value, so the layer shows "after" again.
    h().Redo();
    EXPECT_EQ(c.get(layer), c.after);
    // The applied comment and text read "|" as a line break.
    if (c.kind == hkComment) {
      // "a|b" is stored with "|" for a line break, and applying it gives a carriage return between
      // the two lines.
      EXPECT_EQ(image->Comment, "a\rb");
    }
  }
}

// Undo runs newest first. The alignment value "bad" gives 0. The angle value "y" leaves the angle
// at its current 30 rather than 0.
TEST_F(HistoryOnLayers, BadNumbersFallBackToTheCurrentValueOrZero) {
  image->SetAngle(30);
  text->SetHorzAlign(2);
  h().Record("Angle", hkAngle, "x", "y", image);
  h().Record("Horz Alignment", hkHorzAlign, "2", "bad", text);
  h().Undo();
  EXPECT_EQ(text->HorzAlign(), 0);
  h().Undo();
  EXPECT_EQ(image->Angle(), 30);
}

TEST_F(HistoryOnLayers, StackingUndoRestoresTheIndex) {
  // The picture was added first, so it starts at the bottom with index 0. Bringing it to the front
  // records its own entry, which the undo and redo below replay.
  EXPECT_EQ(image->Index(), 0);
  canvas->ChangeStacking(*image, scBringToFront);
  EXPECT_EQ(image->Index(), 1);
  h().Undo();
  EXPECT_EQ(image->Index(), 0);
  h().Redo();
  EXPECT_EQ(image->Index(), 1);
}

TEST_F(HistoryOnLayers, InsertAndDeleteHideAndShowTheLayer) {
  // The insert is recorded by hand. DeleteLayer records its own entry and hides the text layer, so
  // the undos below take the delete first and then the insert.
  h().Record("Insert Photo", hkInsert, "a.jpg", "a.jpg", image);
  canvas->DeleteLayer(*text, "Text");
  EXPECT_FALSE(text->Visible());
  h().Undo();  // delete undone: shown again
  EXPECT_TRUE(text->Visible());
  h().Undo();  // insert undone: hidden
  EXPECT_FALSE(image->Visible());
  h().Redo();
  EXPECT_TRUE(image->Visible());
  h().Redo();
  EXPECT_FALSE(text->Visible());
  // Undo, undo, redo, redo give one log line each, and each line carries the caption of its entry.
  EXPECT_EQ(shownLog, QStringList({"text:Text:shown", "image:a.jpg:hidden", "image:a.jpg:shown",
                                   "text:Text:hidden"}));
  // The layers never leave the page.
  EXPECT_EQ(canvas->Layers().Count(), 2);
}

// Each step changes the count: three moves, two undos and one new move give 6.
TEST_F(HistoryOnLayers, ThreeMovesTwoUndosThenAMoveDropsTheUndone) {
  int changes = 0;
  h().OnChange = [&](TUndoRedo&) { ++changes; };
  // Each Right arrow moves the picture 10 to the right and records one move. Moves never merge, so
  // there are three entries.
  for (int i = 1; i <= 3; ++i) {
    const TFloatPoint p = image->Position();
    canvas->ArrowKey(*image, Qt::Key_Right, Qt::NoModifier);
    ASSERT_EQ(image->Position().x, p.x + 10);
  }
  // x0 is where the picture started before the three moves.
  const double x0 = image->Position().x - 30;
  h().Undo();
  h().Undo();
  EXPECT_EQ(h().Position, 1);
  EXPECT_EQ(image->Position().x, x0 + 10);
  // A new move after two undos drops the two undone entries, so the history ends with 2 entries
  // and the cursor at the end.
  canvas->ArrowKey(*image, Qt::Key_Down, Qt::NoModifier);
  EXPECT_EQ(h().Position, 2);
  EXPECT_EQ(h().Entries.size(), 2u);
  EXPECT_FALSE(h().CanRedo());
  EXPECT_EQ(changes, 6);
}

TEST_F(HistoryOnLayers, PictureEditsKeepLosslessSnapshotsAndDropThemWithTheirEntries) {
  const QStringList before = Files();
  // Half-transparent pixels show whether the alpha byte survives the round trip through a snapshot
  // file.
  const TBitmap32 original = Gradient(5, 3, 0x80);  // translucent: all four bytes kept
  image->SetPicture(original);
  TBitmap32 flipped = original;
  flipped.SetPixel(0, 0, 0xFF123456);
  // Both pictures are written as snapshots. The entry's undo value names the old file and its redo
  // value the new one.
  h().RecordPictureEdit("Negative", image, original, flipped);
  image->Picture().Assign(flipped);
  const QString oldName = h().Entries.back()->UndoValue, newName = h().Entries.back()->RedoValue;
  EXPECT_NE(oldName, newName);
  // Names are fourteen decimal digits and two uppercase hex digits, then anything, ending in ".u".
  EXPECT_TRUE(QRegularExpression("^\\d{14}[0-9A-F]{2}.*\\.u$").match(oldName).hasMatch());
  // The folder grants no group or other permission bits.
  EXPECT_EQ(QFileInfo(h().SnapshotFolder).permissions() & 0x0077, 0);

  // A second edit of the same picture shares the file of the first edit's result.
  TBitmap32 again = flipped;
  again.SetPixel(4, 2, 0xFF000000);
  h().RecordPictureEdit("Grayscale", image, flipped, again);
  image->Picture().Assign(again);
  // The second edit starts from the first edit's result, so it reuses that file. Only one new file
  // is added, three in all.
  EXPECT_EQ(h().Entries.back()->UndoValue, newName);
  EXPECT_EQ(Files().size(), before.size() + 3);

  // The first undo restores the first edit's result.
  h().Undo();
  EXPECT_EQ(image->Picture().Pixel(4, 2), flipped.Pixel(4, 2));
  h().Undo();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(image->Picture().Pixel(x, y), original.Pixel(x, y));
  // A new recording drops both undone edits and the files only they used.
  h().Record("Angle", hkAngle, "5", "0", image);
  EXPECT_EQ(Files(), before);
}

TEST_F(HistoryOnLayers, ManySnapshotsWithinOneSecondGetDistinctNames) {
  QSet<QString> names;
  TBitmap32 b = Gradient(3, 2);
  // Three hundred snapshots are written at once, each with a different first pixel; the set must
  // end up with 300 names.
  for (int i = 0; i < 300; ++i) {
    b.SetPixel(0, 0, 0xFF000000 | TColor32(i));
    names.insert(h().SaveSnapshot(b));
  }
  EXPECT_EQ(names.size(), 300);
  // These snapshots belong to no entry, so the test deletes them itself.
  for (const QString& n : names) QFile::remove(h().SnapshotFolder + "/" + n);
}

TEST_F(HistoryOnLayers, AnUnwritableSnapshotFolderRecordsNothing) {
  // No folder can be made under /proc, so writing the snapshot fails. The edit then throws and
  // adds no entry.
  h().SnapshotFolder = "/proc/velloria-no-such-folder";
  EXPECT_THROW(h().RecordPictureEdit("Negative", image, image->Picture(), image->Picture()),
               EVelloriaError);
  EXPECT_TRUE(h().Entries.empty());
}

TEST_F(HistoryOnLayers, AMissingSnapshotIsAnErrorAndTheStepStaysToUndo) {
  TBitmap32 after = image->Picture();
  after.SetPixel(0, 0, 0xFF010203);
  h().RecordPictureEdit("Negative", image, image->Picture(), after);
  // The old picture's snapshot is deleted behind the history's back.
  QFile::remove(h().SnapshotFolder + "/" + h().Entries.back()->UndoValue);
  EXPECT_THROW(h().Undo(), EVelloriaError);
  // The failed undo leaves the cursor where it was, so the same step can be tried again.
  EXPECT_EQ(h().Position, 1);
  EXPECT_TRUE(h().CanUndo());
}

TEST_F(HistoryOnLayers, AFreedLayerTakesNothing) {
  h().Record("Angle", hkAngle, "40", "0", image);
  image->SetAngle(40);
  h().Record("Opacity", hkOpacity, "10", "255", text);
  // The editor frees the picture layer. Its angle entry stays in the history but no longer reaches
  // a layer.
  canvas->RemoveLayer(image);
  image = nullptr;
  h().Undo();
  EXPECT_EQ(text->Opacity(), 255);
  // Undoing that entry still moves the cursor, down to 0, and sets LastLayer to null.
  h().Undo();  // the freed layer's entry: nothing, no crash
  EXPECT_EQ(h().LastLayer, nullptr);
  EXPECT_EQ(h().Position, 0);
}

}  // namespace
