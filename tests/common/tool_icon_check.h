#pragma once
// Checks of the drawn tool bar icons, shared by the icon set's tests and the window tests.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QList>
#include <QSet>
#include <QToolBar>
#include <QToolButton>

namespace veltest {

// The icon as a 20 x 20 tool bar shows it on a screen of device pixel ratio 2.
inline QImage HiDpiIconImage(const QIcon& icon, QIcon::Mode mode = QIcon::Normal) {
  return icon.pixmap(QSize(20, 20), 2.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Whether the image shows a drawing: visible pixels of more than one colour.
inline bool ShowsDrawing(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) colours.insert(image.pixel(x, y));
  return colours.size() > 1;
}

// Succeeds when icon is drawn at the full resolution of a 20 x 20 button at ratio 2, and
// has a disabled look of its own.
inline ::testing::AssertionResult SharpDrawnIcon(const QIcon& icon) {
  if (icon.isNull()) return ::testing::AssertionFailure() << "no icon";
  const QImage normal = HiDpiIconImage(icon);
  if (normal.size() != QSize(40, 40))
    return ::testing::AssertionFailure() << "drawn at " << normal.width() << "x" << normal.height();
  if (!ShowsDrawing(normal)) return ::testing::AssertionFailure() << "blank";
  const QImage disabled = HiDpiIconImage(icon, QIcon::Disabled);
  if (!ShowsDrawing(disabled) || disabled == normal)
    return ::testing::AssertionFailure() << "no disabled look";
  return ::testing::AssertionSuccess();
}

// The buttons a window put on its tool bar (not the bar's own overflow button).
inline QList<QToolButton*> ToolBarButtons(const QToolBar* bar) {
  QList<QToolButton*> buttons;
  for (QToolButton* b : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
    if (b->objectName() != QLatin1String("qt_toolbar_ext_button")) buttons << b;
  return buttons;
}

// Every button of bar has a sharp drawn icon, and no two buttons look the same.
inline void ExpectDrawnToolBarIcons(const QToolBar* bar) {
  const QList<QToolButton*> buttons = ToolBarButtons(bar);
  ASSERT_FALSE(buttons.isEmpty());
  QList<QImage> seen;
  for (QToolButton* b : buttons) {
    const QString name = b->toolTip().isEmpty() ? b->text() : b->toolTip();
    EXPECT_TRUE(SharpDrawnIcon(b->icon())) << name.toStdString();
    const QImage image = HiDpiIconImage(b->icon());
    EXPECT_FALSE(seen.contains(image)) << name.toStdString() << " looks like another button";
    seen << image;
  }
}

}  // namespace veltest
