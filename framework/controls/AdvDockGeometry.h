#pragma once
// Where a dragged tool window lands, how a floating one snaps to its neighbours and to the main
// window, and how a stored window rectangle comes back onto the monitors attached now: pure functions
// of rectangles in screen coordinates. The rules speak of right and bottom edges as x + width and
// y + height (one past the last pixel), as RightOf and BottomOf give them.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

namespace zv {

inline int RightOf(const QRect& rect) { return rect.x() + rect.width(); }
inline int BottomOf(const QRect& rect) { return rect.y() + rect.height(); }

// Edges closer than this snap together.
constexpr int SnapDistance = 8;

// A docked panel as the drop target sees it: its place in the dock bar's list and its window rectangle.
struct TDockedPanelRect {
  int Index = 0;
  QRect Rect;
};

// A drop that docks: the index of the docked panel under the cursor, or -1 for the end of the list,
// and the rectangle that shows where the window will go.
struct TDockDrop {
  int TargetIndex = -1;
  QRect Rect;
  bool operator==(const TDockDrop&) const = default;
};

// The docking drop for the cursor, or none when the drop floats. dockRect is the dock panel's window
// rectangle (empty while the dock bar shows no panels); docked lists the docked panels in list order;
// draggedHeight is the height of the panel being dragged.
std::optional<TDockDrop> FindDockDrop(const QPoint& cursor, const QRect& dockRect,
                                      const std::vector<TDockedPanelRect>& docked, int draggedHeight);

// The top-left corner of a floating window of the given size whose unsnapped corner is position:
// snapped to the other visible floating windows (a later window's rule overrides an earlier one's)
// and then to the inner edges of the main window, 2 pixels inside its client rectangle.
QPoint SnapFloatingPosition(const QPoint& position, const QSize& size, const std::vector<QRect>& others,
                            const QRect& mainClient);

// The rectangle moved onto the monitor it needs to move least for (the first on ties): shifted left and
// up by as much as it sticks out past that monitor's right and bottom edges, then right and down by as
// much as it sticks out past the left and top edges. Unchanged when there are no monitors.
QRect FitRectToMonitors(const QRect& rect, const std::vector<QRect>& monitors);

// A window's client rectangle fitted, with the frame the window manager puts around it, wholly onto
// the monitor it needs to move least for (the first on ties): made no larger than that monitor's
// area, then moved onto it as FitRectToMonitors moves. Unchanged when there are no monitors.
QRect FitWindowToMonitors(const QRect& client, const QMargins& frame, const std::vector<QRect>& monitors);

}  // namespace zv
