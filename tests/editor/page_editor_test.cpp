/*
 * Tests the page editor canvas and its zoom helpers. They cover the mapping between page and
 * viewport points, zoom scale and readout, where new layers appear, and moving and resizing by
 * keys and mouse. They also cover panning, wheel zoom requests, file drops, stacking, deletion,
 * locking, the clipboard, layer copies and loading picture files. The fixture shows an 800 x 700
 * canvas and waits until it is exposed, so the starting scale is 1 and screen grabs reflect real
 * painting. Many tests inspect History().Entries, where each undoable action adds one item holding
 * a caption, a kind and undo and redo values as text.
 */
#include "editor/page_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "formats/jpeg_writer.h"

using namespace vel;

namespace {

// Builds the QApplication once for the process; argc and argv are static because Qt needs them to
// stay valid for the application's lifetime.
QApplication& App() {
  static int argc = 1;
  static char name[] = "page_editor_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// A picture whose quarters differ, so copies and placements can be told apart.
TBitmap32 Quartered(int w, int h) {
  // Pixels where exactly one of x < w / 2 and y < h / 2 holds take the second colour. With integer
  // halves, a 30-wide picture switches colour between columns 14 and 15, so pixel (29, 0) has the
  // second colour.
  TBitmap32 b(w, h, 0xFFFF0000);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x < w / 2) != (y < h / 2)) b.SetPixel(x, y, 0xFF0000FF);
  return b;
}

class PageEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    canvas = std::make_unique<TPageEditor>();
    // 700 high: the starting scale (height / 700) is 1.
    canvas->resize(800, 700);
    canvas->show();
    // A failed wait aborts the test from SetUp, because later grabs and viewport sizes would mean
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
  }

  // The viewport point over a page point.
  QPoint At(double x, double y) const {
    return canvas->PageToControl(TFloatPoint{x, y}).toPoint();
  }
  // The editor's undo list in recording order; tests compare its size before and after an action.
  const std::vector<std::unique_ptr<TUndoItem>>& Entries() { return canvas->History().Entries; }

  std::unique_ptr<TPageEditor> canvas;
};

TEST(ZoomTest, ScaleAndReadoutFollowTheGaugePosition) {
  struct Case {
    int position;
    double scale;
    const char* readout;
  };
  // Every listed scale equals 10 raised to position / 100, and the readout is that scale as a
  // percentage rounded to the nearest whole number. For example, -75 gives 0.1778, shown as 18%.
  const Case cases[] = {{-100, 0.1, "10%"},    {-75, 0.1778, "18%"}, {-50, 0.3162, "32%"},
                        {-25, 0.5623, "56%"},  {0, 1.0, "100%"},     {20, 1.5849, "158%"},
                        {50, 3.1623, "316%"},  {75, 5.6234, "562%"}, {100, 10.0, "1000%"}};
  for (const Case& c : cases) {
    EXPECT_NEAR(ZoomScale(c.position), c.scale, 1e-4) << c.position;
    EXPECT_EQ(ZoomReadout(c.position), QString::fromLatin1(c.readout)) << c.position;
  }
}

TEST(ZoomTest, GaugeClampsAndIgnoresItsOwnPosition) {
  App();
  TZoomGauge gauge;
  QSignalSpy changed(&gauge, &QScrollBar::valueChanged);
  // Out-of-range values are clamped to -100..100. Setting the value the gauge already holds emits
  // nothing, so only the two clamped changes are counted.
  gauge.setValue(250);
  EXPECT_EQ(gauge.value(), 100);
  gauge.setValue(100);
  gauge.setValue(-300);
  EXPECT_EQ(gauge.value(), -100);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(gauge.singleStep(), 1);
  EXPECT_EQ(gauge.pageStep(), 20);
}

TEST_F(PageEditorTest, StartsAtHeightOver700AndZoomsPerPage) {
  EXPECT_DOUBLE_EQ(canvas->Scale(), 1.0);
  EXPECT_EQ(canvas->ZoomPosition, 0);
  // Position 20 gives the same scale as ZoomScale(20) in the table above.
  canvas->ApplyZoom(20);
  EXPECT_NEAR(canvas->Scale(), 1.5849, 1e-4);
  EXPECT_EQ(canvas->ZoomPosition, 20);
  // Each canvas keeps its own position.
  TPageEditor other;
  EXPECT_EQ(other.ZoomPosition, 0);
  // A scaled page larger than the view scrolls.
  canvas->ApplyZoom(100);
  EXPECT_GT(canvas->horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(canvas->verticalScrollBar()->maximum(), 0);
}

TEST_F(PageEditorTest, PageCentredOnTheWorkspaceAndPointsMapBothWays) {
  const QPoint topLeft = At(0, 0);
  // The 500 x 600 page sits centred in the 800 x 700 viewport, so its top-left is at (150, 50) at
  // scale 1.
  EXPECT_EQ(topLeft, QPoint((800 - 500) / 2, (700 - 600) / 2));
  const TFloatPoint back = canvas->ControlToPage(At(123, 456));
  EXPECT_NEAR(back.x, 123, 1e-9);
  EXPECT_NEAR(back.y, 456, 1e-9);
  // A grab shows the page painted white and the workspace around it in some other colour.
  const QImage shot = canvas->viewport()->grab().toImage();
  EXPECT_EQ(shot.pixel(topLeft + QPoint(5, 5)), qRgb(255, 255, 255));
  EXPECT_NE(shot.pixel(2, 2), qRgb(255, 255, 255));
}

TEST_F(PageEditorTest, NewPictureStandsInTheMiddleOfWhatIsVisible) {
  canvas->ApplyZoom(100);
  canvas->horizontalScrollBar()->setValue(300);
  canvas->verticalScrollBar()->setValue(400);
  const QRect r = canvas->viewport()->rect();
  // The expected spot is the viewport's middle mapped back to the page. The + 1 rounds the middle
  // up; for a rect from 0 to 799 it gives 400.
  const TFloatPoint expected =
      canvas->ControlToPage(QPoint((r.left() + r.right() + 1) / 2, (r.top() + r.bottom() + 1) / 2));
  auto* layer = canvas->AddPictureLayer(Quartered(40, 20), "a.jpg");
  EXPECT_NEAR(layer->Position().x, expected.x, 1e-3);
  EXPECT_NEAR(layer->Position().y, expected.y, 1e-3);
  // At tenfold zoom, scrolled to (300, 400), the visible middle lies left of the page's centre at
  // x = 250.
  EXPECT_LT(layer->Position().x, 100);  // not the page's middle
  EXPECT_EQ(layer->Width(), 40);
  EXPECT_EQ(layer->Height(), 20);
  EXPECT_EQ(layer->PictureName, "a.jpg");
  EXPECT_FALSE(layer->Transparent());
  EXPECT_FALSE(layer->Selected());
  // Adding a layer records nothing in the history.
  EXPECT_TRUE(Entries().empty());
}

TEST_F(PageEditorTest, ACanvasNeverShownPutsNewLayersInThePageMiddle) {
  TPageEditor hidden;
  auto* layer = hidden.AddTextLayer();
  // Without a visible area, the layer goes to the page's centre, (250, 300) on a 500 x 600 page.
  EXPECT_EQ(layer->Position(), (TFloatPoint{250, 300}));
}

TEST_F(PageEditorTest, NewTextLayerShowsAnOpaqueWhiteBackground) {
  const TBitmap32 none;
  // An empty picture with a green colour, so any pixel not covered by the text layer shows green.
  canvas->DrawBackground(none, TPictureAlign::Stretch, 0xFF00FF00, false);
  auto* text = canvas->AddTextLayer();
  EXPECT_FALSE(text->Transparent());
  const QImage shot = canvas->viewport()->grab().toImage();
  const QPoint centre = At(text->Position().x, text->Position().y);
  // Near the right edge, past the text: white (within the resampling's rounding).
  const QRgb inside = shot.pixel(centre + QPoint(text->Width() / 2 - 4, 0));
  EXPECT_GE(qRed(inside), 240);
  EXPECT_GE(qGreen(inside), 240);
  EXPECT_GE(qBlue(inside), 240);
  EXPECT_EQ(shot.pixel(At(5, 5)), qRgb(0, 255, 0));
}

TEST_F(PageEditorTest, DrawBackgroundRedrawsOnlyWhenAValueChanges) {
  const TBitmap32 picture = Quartered(10, 10);
  // The first call paints the picture stretched, so the corner takes the picture's top-left
  // colour.
  canvas->DrawBackground(picture, TPictureAlign::Stretch, 0xFF000000, false);
  EXPECT_EQ(canvas->Bitmap().Pixel(0, 0), 0xFFFF0000u);
  canvas->Bitmap().SetPixel(0, 0, 0xFF123456);
  // The same arguments again do not repaint the bitmap, so the hand-set pixel survives.
  canvas->DrawBackground(picture, TPictureAlign::Stretch, 0xFF000000, false);
  EXPECT_EQ(canvas->Bitmap().Pixel(0, 0), 0xFF123456u);  // cached
  // The last argument set to true paints a plain white page whatever the picture.
  canvas->DrawBackground(picture, TPictureAlign::Stretch, 0xFF000000, true);
  EXPECT_EQ(canvas->Bitmap().Pixel(0, 0), 0xFFFFFFFFu);  // plain
  // The grab forces a frame from the plain page, so the next check shows the viewport following
  // the change that comes after it.
  canvas->viewport()->grab();  // a frame drawn from the plain page
  canvas->DrawBackground(picture, TPictureAlign::Center, 0xFF0000FF, false);
  EXPECT_EQ(canvas->Bitmap().Pixel(0, 0), 0xFF0000FFu);
  EXPECT_EQ(canvas->viewport()->grab().toImage().pixel(At(2, 2)), qRgb(0, 0, 255));
  // The viewport paints straight from Bitmap(), so a direct change shows in the next grab.
  canvas->Bitmap().Clear(0xFF00FF00);
  EXPECT_EQ(canvas->viewport()->grab().toImage().pixel(At(2, 2)), qRgb(0, 255, 0));
}

TEST_F(PageEditorTest, ArrowKeysMoveAndResize) {
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    double dx, dy;
    int dw, dh;
  };
  // Plain arrows move by 10, Ctrl moves by 1 and wins when Shift is held too, and Shift alone
  // resizes by 1.
  const Case cases[] = {
      {"Right", Qt::Key_Right, Qt::NoModifier, 10, 0, 0, 0},
      {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, 1, 0, 0, 0},
      {"Shift+Ctrl+Right", Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier, 1, 0, 0, 0},
      {"Up", Qt::Key_Up, Qt::NoModifier, 0, -10, 0, 0},
      {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier, 0, 1, 0, 0},
      {"Left", Qt::Key_Left, Qt::NoModifier, -10, 0, 0, 0},
      {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier, 0, 0, 1, 0},
      {"Shift+Up", Qt::Key_Up, Qt::ShiftModifier, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    // A new layer per case, so every case starts from the same position and size.
    auto* text = canvas->AddTextLayer();
    // Auto size is turned off so the explicit width and height hold.
    text->SetAutoSize(false);
    text->SetPosition({200, 200});
    text->SetWidth(100);
    text->SetHeight(50);
    const size_t before = Entries().size();
    canvas->ArrowKey(*text, c.key, c.mods);
    EXPECT_EQ(text->Position().x, 200 + c.dx) << c.name;
    EXPECT_EQ(text->Position().y, 200 + c.dy) << c.name;
    EXPECT_EQ(text->Width(), 100 + c.dw) << c.name;
    EXPECT_EQ(text->Height(), 50 + c.dh) << c.name;
    ASSERT_EQ(Entries().size(), before + 1) << c.name;
    const TUndoItem& e = *Entries().back();
    // Resizes record the width and height as an integer point; moves record the position as a
    // point.
    if (c.dw || c.dh) {
      EXPECT_EQ(e.Caption, "Layer Resize");
      EXPECT_EQ(e.Kind, hkSize);
      EXPECT_EQ(e.UndoValue, IntPointToText({100, 50}));
      EXPECT_EQ(e.RedoValue, IntPointToText({100 + c.dw, 50 + c.dh}));
    } else {
      EXPECT_EQ(e.Caption, "Layer Move");
      EXPECT_EQ(e.Kind, hkMove);
      EXPECT_EQ(e.UndoValue, PointToText({200, 200}));
      EXPECT_EQ(e.RedoValue, PointToText({200 + c.dx, 200 + c.dy}));
    }
    EXPECT_EQ(e.Layer, text);
  }
}

TEST_F(PageEditorTest, ArrowKeysThatChangeNothingRecordNothing) {
  auto* text = canvas->AddTextLayer();
  text->SetAutoSize(false);
  text->SetWidth(10);
  // 10 is the smallest width, so Shift+Left changes nothing and records nothing.
  canvas->ArrowKey(*text, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(text->Width(), 10);  // the minimum
  auto* locked = canvas->AddTextLayer();
  // A locked layer ignores both moving and resizing keys, and keys other than arrows are ignored
  // too.
  locked->SetLockAnchor(true);
  canvas->ArrowKey(*locked, Qt::Key_Right, Qt::NoModifier);
  canvas->ArrowKey(*locked, Qt::Key_Right, Qt::ShiftModifier);
  canvas->ArrowKey(*text, Qt::Key_A, Qt::NoModifier);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(PageEditorTest, ShiftArrowOnAProportionalPictureChangesBothSides) {
  auto* pic = canvas->AddPictureLayer(Quartered(200, 150), "p");
  ASSERT_TRUE(pic->Proportional());
  // Growing the width from 200 to 201 keeps the 4:3 ratio, so the height goes from 150 to 151
  // (150.75 rounded).
  canvas->ArrowKey(*pic, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(pic->Width(), 201);
  EXPECT_EQ(pic->Height(), 151);
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(Entries()[0]->RedoValue, IntPointToText({201, pic->Height()}));
}

TEST_F(PageEditorTest, DraggingALayerRecordsOneMoveAndDroppingInPlaceNothing) {
  auto* pic = canvas->AddPictureLayer(Quartered(100, 100), "p");
  pic->SetPosition({250, 300});
  // Repainting first makes sure the layers have been laid out on the viewport before the presses
  // hit-test them.
  canvas->viewport()->repaint();
  QSignalSpy pressed(canvas.get(), &TPageEditor::LayerPressed);
  QWidget* vp = canvas->viewport();
  // A press on the layer reports it through LayerPressed and selects it.
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, At(250, 300));
  ASSERT_EQ(pressed.count(), 1);
  EXPECT_EQ(pressed[0][0].value<TRotatedLayer*>(), pic);
  EXPECT_TRUE(pic->Selected());
  QTest::mouseMove(vp, At(270, 330));
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, At(270, 330));
  EXPECT_NEAR(pic->Position().x, 270, 1e-3);
  EXPECT_NEAR(pic->Position().y, 330, 1e-3);
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(Entries()[0]->Caption, "Layer Move");
  EXPECT_EQ(Entries()[0]->UndoValue, PointToText({250, 300}));
  EXPECT_EQ(Entries()[0]->RedoValue, PointToText({270, 330}));

  // Out and back again before release: nothing.
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, At(270, 330));
  QTest::mouseMove(vp, At(300, 350));
  QTest::mouseMove(vp, At(270, 330));
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, At(270, 330));
  EXPECT_EQ(Entries().size(), 1u);

  // A locked layer does not move.
  pic->SetLockAnchor(true);
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, At(270, 330));
  QTest::mouseMove(vp, At(200, 200));
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, At(200, 200));
  EXPECT_NEAR(pic->Position().x, 270, 1e-3);
  EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(PageEditorTest, DraggingAHandleResizesAndRecords) {
  auto* pic = canvas->AddPictureLayer(Quartered(100, 100), "p");
  pic->SetProportional(false);
  pic->SetPosition({250, 300});
  canvas->viewport()->repaint();
  QWidget* vp = canvas->viewport();
  // The right-hand handle, in the middle of the right edge.
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, At(250 + 48, 299));
  QTest::mouseMove(vp, At(250 + 70, 299));
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, At(250 + 70, 299));
  EXPECT_GT(pic->Width(), 130);
  EXPECT_EQ(pic->Height(), 100);
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(Entries()[0]->Caption, "Layer Resize");
  EXPECT_EQ(Entries()[0]->UndoValue, IntPointToText({100, 100}));
  EXPECT_EQ(Entries()[0]->RedoValue, IntPointToText({pic->Width(), 100}));
}

TEST_F(PageEditorTest, PressOnTheEmptyPageDeselectsAndPans) {
  auto* pic = canvas->AddPictureLayer(Quartered(50, 50), "p");
  pic->SetPosition({400, 500});
  canvas->SelectLayer(pic);
  // Tenfold zoom with both scroll bars at 500 leaves the press point over empty page, away from
  // the layer.
  canvas->ApplyZoom(100);
  canvas->horizontalScrollBar()->setValue(500);
  canvas->verticalScrollBar()->setValue(500);
  canvas->viewport()->repaint();
  QSignalSpy pressed(canvas.get(), &TPageEditor::LayerPressed);
  QWidget* vp = canvas->viewport();
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
  ASSERT_EQ(pressed.count(), 1);
  // A press that hits no layer reports a null layer, clears the selection, starts panning and
  // takes the focus.
  EXPECT_EQ(pressed[0][0].value<TRotatedLayer*>(), nullptr);
  EXPECT_FALSE(pic->Selected());
  EXPECT_TRUE(canvas->Panning());
  EXPECT_TRUE(canvas->hasFocus());
  QTest::mouseMove(vp, QPoint(280, 250));
  // The mouse moved by (-20, -50), so the scroll position moves the other way, from (500, 500) to
  // (520, 550).
  EXPECT_EQ(canvas->ScrollPosition(), QPoint(520, 550));
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(280, 250));
  EXPECT_FALSE(canvas->Panning());
  // After release, moving the mouse no longer scrolls.
  QTest::mouseMove(vp, QPoint(200, 200));
  EXPECT_EQ(canvas->ScrollPosition(), QPoint(520, 550));

  // Leaving the canvas ends panning too.
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
  ASSERT_TRUE(canvas->Panning());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(canvas.get(), &leave);
  EXPECT_FALSE(canvas->Panning());
}

TEST_F(PageEditorTest, RightPressAsksForTheContextMenuAndLeavesNoDrag) {
  auto* pic = canvas->AddPictureLayer(Quartered(100, 100), "p");
  pic->SetPosition({250, 300});
  canvas->viewport()->repaint();
  QSignalSpy menu(canvas.get(), &TPageEditor::ContextMenuRequested);
  // A right press selects the layer under it and asks for the menu, but starts neither a drag nor
  // panning.
  QTest::mousePress(canvas->viewport(), Qt::RightButton, Qt::NoModifier, At(250, 300));
  EXPECT_EQ(menu.count(), 1);
  EXPECT_TRUE(pic->Selected());
  EXPECT_FALSE(pic->Dragging());
  EXPECT_FALSE(canvas->Panning());
  EXPECT_TRUE(Entries().empty());
}

TEST_F(PageEditorTest, CtrlWheelAsksToZoom) {
  QSignalSpy zoom(canvas.get(), &TPageEditor::ZoomRequested);
  // A delta of 240 is two notches of 120, so one zoom request of 2.
  QWheelEvent up(QPointF(100, 100), canvas->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                 QPoint(0, 240), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(canvas->viewport(), &up);
  ASSERT_EQ(zoom.count(), 1);
  EXPECT_EQ(zoom[0][0].toInt(), 2);
  // A fine-grained wheel: half notches add up to one; a plain wheel scrolls instead.
  for (int i = 0; i < 2; ++i) {
    // Two deltas of -60 add up to one notch; only the second event completes it and emits -1.
    QWheelEvent half(QPointF(100, 100), canvas->viewport()->mapToGlobal(QPointF(100, 100)),
                     QPoint(), QPoint(0, -60), Qt::NoButton, Qt::ControlModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas->viewport(), &half);
  }
  ASSERT_EQ(zoom.count(), 2);
  EXPECT_EQ(zoom[1][0].toInt(), -1);
  QWheelEvent plain(QPointF(100, 100), canvas->viewport()->mapToGlobal(QPointF(100, 100)),
                    QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                    false);
  // Without Ctrl the wheel emits no zoom request.
  QApplication::sendEvent(canvas->viewport(), &plain);
  EXPECT_EQ(zoom.count(), 2);
}

TEST_F(PageEditorTest, DroppedPictureFilesAreHandedToTheWindow) {
  QSignalSpy dropped(canvas.get(), &TPageEditor::FilesDropped);
  QMimeData data;
  // Only local files with picture extensions are kept, in their order and whatever the case of the
  // extension. The remote URL and the text file are left out.
  data.setUrls({QUrl::fromLocalFile("/photos/a.jpg"), QUrl::fromLocalFile("/notes/b.txt"),
                QUrl("https://example.com/c.png"), QUrl::fromLocalFile("/photos/d.PNG")});
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(canvas->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(canvas->viewport(), &drop);
  ASSERT_EQ(dropped.count(), 1);
  EXPECT_EQ(dropped[0][0].toStringList(), QStringList({"/photos/a.jpg", "/photos/d.PNG"}));
  QMimeData text;
  text.setText("no files");
  // Data without URLs is refused at drag enter, and dropping it emits nothing.
  QDragEnterEvent refused(QPoint(100, 100), Qt::CopyAction, &text, Qt::LeftButton,
                          Qt::NoModifier);
  QApplication::sendEvent(canvas->viewport(), &refused);
  EXPECT_FALSE(refused.isAccepted());
  QDropEvent other(QPointF(100, 100), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(canvas->viewport(), &other);
  EXPECT_EQ(dropped.count(), 1);
}

TEST_F(PageEditorTest, StackingCommandsRecordAndKeepTheTreeInOrder) {
  auto* a = canvas->AddPictureLayer(Quartered(10, 10), "a");
  auto* b = canvas->AddPictureLayer(Quartered(10, 10), "b");
  auto* c = canvas->AddTextLayer();
  struct Case {
    TRotatedLayer* layer;
    int command;
    const char* caption;
    int oldIndex, newIndex;
  };
  // Starting order a b c (c on top).
  const Case cases[] = {
      {a, scBringToFront, "Bring to Front", 0, 2},  // b c a
      {a, scBringForward, "Bring Forward", 2, 2},   // top-most: equal values
      {b, scSendBackward, "Send Backward", 0, 0},   // bottom-most: equal values
      {b, scBringForward, "Bring Forward", 0, 1},   // c b a
      {a, scSendToBack, "Send to Back", 2, 0},      // a c b
      {b, scSendBackward, "Send Backward", 2, 1},   // a b c
  };
  QSignalSpy moved(canvas.get(), &TPageEditor::StackingChanged);
  for (const Case& k : cases) {
    const size_t before = Entries().size();
    EXPECT_EQ(canvas->ChangeStacking(*k.layer, k.command), k.newIndex) << k.caption;
    EXPECT_EQ(k.layer->Index(), k.newIndex) << k.caption;
    ASSERT_EQ(Entries().size(), before + 1);
    const TUndoItem& e = *Entries().back();
    EXPECT_EQ(e.Caption, k.caption);
    EXPECT_EQ(e.Kind, hkStacking);
    EXPECT_EQ(e.UndoValue, QString::number(k.oldIndex));
    EXPECT_EQ(e.RedoValue, QString::number(k.newIndex));
  }
  EXPECT_EQ(moved.count(), int(std::size(cases)));
  EXPECT_EQ(a->Index(), 0);
  EXPECT_EQ(c->Index(), 2);
  // Tree positions, top-most first, skip the deleted (hidden) layers.
  EXPECT_EQ(canvas->TreePositionOf(*c), 0);
  EXPECT_EQ(canvas->TreePositionOf(*b), 1);
  EXPECT_EQ(canvas->TreePositionOf(*a), 2);
  canvas->DeleteLayer(*b, "b");
  EXPECT_EQ(canvas->TreePositionOf(*a), 1);
  canvas->ChangeStacking(*a, scBringToFront);
  EXPECT_EQ(canvas->TreePositionOf(*a), 0);
  EXPECT_EQ(canvas->TreePositionOf(*c), 1);
}

TEST_F(PageEditorTest, DeleteHidesTheLayerAndKeepsIt) {
  auto* pic = canvas->AddPictureLayer(Quartered(10, 10), "photo.jpg");
  canvas->SelectLayer(pic);
  // Deleting hides the layer and clears its selection but keeps it in Layers(), so the undo values
  // can show or hide it by name.
  canvas->DeleteLayer(*pic, "photo.jpg");
  EXPECT_FALSE(pic->IsVisible());
  EXPECT_FALSE(pic->Selected());
  EXPECT_EQ(canvas->Layers().Count(), 1);
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(Entries()[0]->Caption, "Delete Layer");
  EXPECT_EQ(Entries()[0]->Kind, hkDelete);
  EXPECT_EQ(Entries()[0]->UndoValue, "SHOW,photo.jpg");
  EXPECT_EQ(Entries()[0]->RedoValue, "HIDE,photo.jpg");
  // A press where it stood does not find it.
  canvas->viewport()->repaint();
  QSignalSpy pressed(canvas.get(), &TPageEditor::LayerPressed);
  QTest::mousePress(canvas->viewport(), Qt::LeftButton, Qt::NoModifier,
                    At(pic->Position().x, pic->Position().y));
  EXPECT_EQ(pressed[0][0].value<TRotatedLayer*>(), nullptr);
}

TEST_F(PageEditorTest, LockAllAndUnlockAllLeaveDeletedLayersAlone) {
  auto* a = canvas->AddPictureLayer(Quartered(10, 10), "a");
  auto* b = canvas->AddTextLayer();
  auto* gone = canvas->AddTextLayer();
  canvas->DeleteLayer(*gone, "Text");
  // Locking and unlocking skip the deleted layer and add nothing to the history.
  canvas->LockAll(true);
  EXPECT_TRUE(a->LockAnchor());
  EXPECT_TRUE(b->LockAnchor());
  EXPECT_FALSE(gone->LockAnchor());
  canvas->LockAll(false);
  EXPECT_FALSE(a->LockAnchor());
  EXPECT_FALSE(b->LockAnchor());
  EXPECT_EQ(Entries().size(), 1u);  // only the deletion
}

TEST_F(PageEditorTest, CopyAndPasteThroughTheClipboard) {
  QClipboard* clipboard = QApplication::clipboard();
  auto* pic = canvas->AddPictureLayer(Quartered(30, 20), "p");
  // Copying a picture layer puts its pixels on the clipboard as an image of the layer's own size.
  TPageEditor::CopyToClipboard(*pic);
  const QImage copied = clipboard->image();
  ASSERT_EQ(copied.size(), QSize(30, 20));
  EXPECT_EQ(copied.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(copied.pixel(29, 0), qRgb(0, 0, 255));

  QString caption;
  auto* pasted = dynamic_cast<TCommentedImageLayer*>(canvas->PasteFromClipboard(&caption));
  ASSERT_NE(pasted, nullptr);
  EXPECT_TRUE(caption.startsWith("Paste "));
  EXPECT_EQ(pasted->PictureName, caption);
  EXPECT_EQ(pasted->Width(), 30);
  EXPECT_EQ(pasted->Picture().Pixel(29, 0) & 0xFFFFFF, 0x0000FFu);
  // The number after "Paste " (six characters) is a counter that the next image paste increases by
  // one.
  const int n = caption.mid(6).toInt();
  canvas->PasteFromClipboard(&caption);
  EXPECT_EQ(caption, QString("Paste %1").arg(n + 1));

  auto* text = canvas->AddTextLayer();
  // Copying a text layer puts its text on the clipboard. Pasting it back makes a text layer
  // captioned "Text" with the same text.
  text->SetText("Hello\r\nworld");
  TPageEditor::CopyToClipboard(*text);
  EXPECT_EQ(clipboard->text(), text->GetText());
  auto* pastedText = dynamic_cast<TCommentedTextLayer*>(canvas->PasteFromClipboard(&caption));
  ASSERT_NE(pastedText, nullptr);
  EXPECT_EQ(caption, "Text");
  EXPECT_EQ(pastedText->GetText(), text->GetText());
  EXPECT_TRUE(Entries().empty());  // pastes are not recorded

  // Both a bitmap and text: the bitmap wins.
  auto* both = new QMimeData;
  both->setImageData(Quartered(8, 8).ToQImage());
  both->setText("words");
  clipboard->setMimeData(both);
  EXPECT_TRUE(TPageEditor::CanPaste());
  EXPECT_NE(dynamic_cast<TCommentedImageLayer*>(canvas->PasteFromClipboard(&caption)), nullptr);
  EXPECT_TRUE(caption.startsWith("Paste "));

  clipboard->clear();
  EXPECT_FALSE(TPageEditor::CanPaste());
  const int count = canvas->Layers().Count();
  // With an empty clipboard, paste returns null and adds no layer.
  EXPECT_EQ(canvas->PasteFromClipboard(&caption), nullptr);
  EXPECT_EQ(canvas->Layers().Count(), count);
}

TEST_F(PageEditorTest, CopiesOfLayersKeepNameCommentAndPlacement) {
  auto* pic = canvas->AddPictureLayer(Quartered(60, 40), "p.png");
  pic->Comment = "a comment";
  pic->SetPosition({111, 222});
  pic->SetAngle(30);
  pic->SetLockAnchor(true);
  TPageEditor other;
  // A copy into another canvas keeps the name and comment, and its saved string matches the
  // original's, so position, angle and lock carry over.
  auto* copy = dynamic_cast<TCommentedImageLayer*>(other.CopyLayer(*pic));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->PictureName, "p.png");
  EXPECT_EQ(copy->Comment, "a comment");
  EXPECT_EQ(copy->SaveToString(), pic->SaveToString());

  auto* text = canvas->AddTextLayer();
  text->SetText("x");
  text->Comment = "c";
  auto* textCopy = dynamic_cast<TCommentedTextLayer*>(other.CopyLayer(*text));
  ASSERT_NE(textCopy, nullptr);
  EXPECT_EQ(textCopy->Comment, "c");
  EXPECT_EQ(textCopy->SaveToString(), text->SaveToString());
}

TEST_F(PageEditorTest, PictureFilesBecomeLayersOrErrorsWithNothingAdded) {
  QTemporaryDir dir;
  const QString good = dir.filePath("good.jpg");
  SavePictureJpeg(TBitmap32(64, 48, 0xFF808080), good, 90);
  auto* layer = canvas->AddPictureFile(good, "good.jpg");
  EXPECT_EQ(layer->Width(), 64);
  EXPECT_EQ(layer->Height(), 48);
  const QString bad = dir.filePath("bad.jpg");
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a picture at all");
  f.close();
  // An unreadable file throws, and the layer count shows nothing was added for it.
  EXPECT_ANY_THROW(canvas->AddPictureFile(bad, "bad.jpg"));
  EXPECT_EQ(canvas->Layers().Count(), 1);
}

TEST_F(PageEditorTest, ImportedPicturesCountSeparately) {
  QString caption;
  // Imported pictures are captioned "Import " rather than "Paste ".
  canvas->AddImportedPicture(Quartered(10, 10), &caption);
  EXPECT_TRUE(caption.startsWith("Import "));
}

}  // namespace
