/*
 * Works out where a dragged tool window docks, where a floating one snaps and how a stored
 * rectangle gets back onto a monitor. Nothing is kept between calls: each result comes from the
 * arguments alone, in screen coordinates. Widths and heights are added to left and top edges, so
 * right and bottom lie one past the last pixel throughout. Candidates are tried in list order, and
 * that order decides which panel, neighbour or monitor wins.
 */
#include "framework/controls/AdvDockGeometry.h"

#include <algorithm>
#include <cstdlib>

namespace zv {
namespace {

// The limit itself does not snap: edges 7 pixels apart do, edges 8 apart do not.
bool Near(int a, int b) { return std::abs(a - b) < SnapDistance; }

// The unsnapped edges of the moving window.
struct TEdges {
  int Left, Top, Right, Bottom, Width, Height;
};

// The left edge from the four horizontal rules, the first that holds; keeps left when none does.
int SnapHorizontally(const TEdges& e, const QRect& other, int left) {
  if (Near(other.left(), e.Right)) return other.left() - e.Width;
  if (Near(other.left(), e.Left)) return other.left();
  if (Near(RightOf(other), e.Left)) return RightOf(other);
  if (Near(RightOf(other), e.Right)) return RightOf(other) - e.Width;
  return left;
}

int SnapVertically(const TEdges& e, const QRect& other, int top) {
  if (Near(other.top(), e.Top)) return other.top();
  if (Near(BottomOf(other), e.Bottom)) return BottomOf(other) - e.Height;
  return top;
}

}  // namespace

// A panel under the cursor is the target, and its rectangle is cut to the dock area. With an area
// from 100 to 500, a panel at 420 and a dragged height of 150, the drop shows 420 to 500.
std::optional<TDockDrop> FindDockDrop(const QPoint& cursor, const QRect& dockRect,
                                      const std::vector<TDockedPanelRect>& docked, int draggedHeight) {
  if (dockRect.isEmpty()) return std::nullopt;
  std::optional<int> lastBottom;
  for (const TDockedPanelRect& panel : docked) {
    if (panel.Rect.contains(cursor)) {
      const int top = std::max(panel.Rect.top(), dockRect.top());
      const int bottom = std::min(top + draggedHeight, BottomOf(dockRect));
      return TDockDrop{panel.Index, QRect(panel.Rect.left(), top, panel.Rect.width(), bottom - top)};
    }
    // After the loop this holds the bottom of the last panel in the list; it stays unset for an
    // empty list, and the drop then starts at the top of the area.
    lastBottom = BottomOf(panel.Rect);
  }
  if (!dockRect.contains(cursor)) return std::nullopt;
  int top = lastBottom.value_or(dockRect.top());
  // Over the scroll bar of a list taller than the panel area the last bottom lies below the area:
  // the end of the list is then shown at the area's bottom, not as an empty rectangle below it.
  if (top >= BottomOf(dockRect)) top = std::max(dockRect.top(), BottomOf(dockRect) - draggedHeight);
  // With an area from 100 to 500 and a dragged height of 150, a last bottom of 300 shows 300 to
  // 450, and one of 620 shows 350 to 500.
  const int bottom = std::min(top + draggedHeight, BottomOf(dockRect));
  return TDockDrop{-1, QRect(dockRect.left(), top, dockRect.width(), bottom - top)};
}

QPoint SnapFloatingPosition(const QPoint& position, const QSize& size, const std::vector<QRect>& others,
                            const QRect& mainClient) {
  // These edges stay unsnapped through the whole loop, so a snap to one neighbour never changes
  // the test against the next.
  const TEdges e{position.x(), position.y(), position.x() + size.width(), position.y() + size.height(),
                 size.width(), size.height()};
  int left = e.Left, top = e.Top;
  for (const QRect& other : others) {
    const bool overlapsHorizontally =
        other.left() <= e.Right + SnapDistance && e.Left - SnapDistance <= RightOf(other);
    if (Near(other.top(), e.Bottom) && overlapsHorizontally) {
      top = other.top() - e.Height;
      left = SnapHorizontally(e, other, left);
    } else if (Near(BottomOf(other), e.Top) && overlapsHorizontally) {
      top = BottomOf(other);
      left = SnapHorizontally(e, other, left);
    } else if (Near(other.left(), e.Right)) {
      left = other.left() - e.Width;
      top = SnapVertically(e, other, top);
    } else if (Near(RightOf(other), e.Left)) {
      left = RightOf(other);
      top = SnapVertically(e, other, top);
    }
  }
  // The main window is tested against the position already snapped to neighbours. The right edge
  // comes after the left and wins when both are near.
  const int innerLeft = mainClient.left() + 2, innerRight = RightOf(mainClient) - 2, innerTop = mainClient.top() + 2;
  if (Near(left, innerLeft)) left = innerLeft;
  if (Near(left + e.Width, innerRight)) left = innerRight - e.Width;
  if (Near(top, innerTop)) top = innerTop;
  return QPoint(left, top);
}

QRect FitRectToMonitors(const QRect& rect, const std::vector<QRect>& monitors) {
  QRect best = rect;
  int bestDistance = -1;
  for (const QRect& monitor : monitors) {
    QRect moved = rect;
    // Left and up come first, so a rectangle too big for the monitor ends with its top-left corner
    // on the monitor's. On a monitor from 0 to 1920, a left of 1800 and a width of 300 give 2100,
    // so it moves to 1620.
    moved.translate(std::min(0, RightOf(monitor) - RightOf(moved)), std::min(0, BottomOf(monitor) - BottomOf(moved)));
    moved.translate(std::max(0, monitor.left() - moved.left()), std::max(0, monitor.top() - moved.top()));
    const int distance = std::abs(moved.left() - rect.left()) + std::abs(moved.top() - rect.top());
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = moved;
    }
  }
  return best;
}

QRect FitWindowToMonitors(const QRect& client, const QMargins& frame, const std::vector<QRect>& monitors) {
  const QRect outer = client.marginsAdded(frame);
  QRect best = outer;
  int bestDistance = -1;
  for (const QRect& monitor : monitors) {
    // Only the move counts in the distance below, not the size lost here.
    const QRect shrunk(outer.topLeft(), outer.size().boundedTo(monitor.size()));
    const QRect moved = FitRectToMonitors(shrunk, {monitor});
    const int distance = std::abs(moved.left() - outer.left()) + std::abs(moved.top() - outer.top());
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = moved;
    }
  }
  return best.marginsRemoved(frame);
}

}  // namespace zv
