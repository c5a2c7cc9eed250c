#pragma once
// The Window menu's arrangements of the document windows inside the client area, and its list of the
// open windows.
#include <QString>

class QMdiArea;
class QMenu;

namespace zv {

class TCommandSet;

// Overlapping, each a step right of and below the one before it.
void Cascade(QMdiArea& area);
// One above the other, each the client area's full width; minimized windows keep a row at the bottom.
void TileHorizontal(QMdiArea& area);
// Side by side, each the client area's full height.
void TileVertical(QMdiArea& area);
// The minimized windows in rows along the bottom of the client area, from the left; others stay.
void ArrangeIcons(QMdiArea& area);

// Puts the list of open windows at the end of the Window menu ("&1 Fractal1", ...; the active one
// checked), in place of the list it held; choosing an item activates that window. The items are the
// window list command's ("Window.List") in the set.
void FillWindowList(QMenu& menu, QMdiArea& area, TCommandSet& commands);
// The name of the list's items.
inline QString WindowListItemName() { return QStringLiteral("WindowListItem"); }

}  // namespace zv
