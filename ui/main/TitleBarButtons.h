#pragma once
// Where a document window's title bar draws its buttons (system menu, minimize, maximize or restore,
// close), so that marks painted over the frame can leave them out.
#include <QRegion>

class QMdiSubWindow;

namespace zv {

QRegion TitleBarButtons(const QMdiSubWindow& window);

}  // namespace zv
