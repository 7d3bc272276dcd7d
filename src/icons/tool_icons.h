#pragma once
// The drawn tool bar icons of both programs: flat SVGs on a 24 x 24 grid, so they stay
// sharp at any device pixel ratio. The disabled look is left to QIcon.
#include <QIcon>
#include <QString>

namespace vel {

// Registers the icon resource (:/icons/...); ToolIcon does it on first use. Safe to call
// more than once.
void InitToolIcons();
// The icon :/icons/<name>.svg, e.g. ToolIcon(QStringLiteral("zoom-in")).
QIcon ToolIcon(const QString& name);

}  // namespace vel
