#include "icons/tool_icons.h"

#include <QPixmap>
#include <QtGlobal>

// The resource is compiled into a static library, so it is registered by hand (outside any
// namespace, as the registration macro requires).
static void InitToolIconResource() { Q_INIT_RESOURCE(tool_icons); }

namespace vel {

void InitToolIcons() {
  static const bool registered = [] {
    InitToolIconResource();
    return true;
  }();
  (void)registered;
}

QIcon ToolIcon(const QString& name) {
  InitToolIcons();
  // Without Qt's SVG icon engine every tool button would be empty: say why, once.
  static const bool drawable = [] {
    const bool ok = !QIcon(QStringLiteral(":/icons/open.svg")).pixmap(QSize(16, 16)).isNull();
    if (!ok)
      qWarning("The tool bar icons cannot be drawn: the Qt SVG module (libqt6svg6) is missing.");
    return ok;
  }();
  (void)drawable;
  return QIcon(QStringLiteral(":/icons/%1.svg").arg(name));
}

}  // namespace vel
