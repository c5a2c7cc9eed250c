#include "ui/main/WindowArrange.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScrollBar>
#include <QMenu>
#include <algorithm>
#include <vector>

#include "framework/controls/QtStrings.h"
#include "ui/base/DocumentForm.h"
#include "ui/base/MainWindow.h"

namespace zv {

namespace {

struct TWindows {
  std::vector<QMdiSubWindow*> Normal;     // shown, not minimized, in creation order
  std::vector<QMdiSubWindow*> Minimized;
};

TWindows Windows(QMdiArea& area) {
  TWindows windows;
  for (QMdiSubWindow* window : area.subWindowList(QMdiArea::CreationOrder)) {
    if (window->isHidden()) continue;
    (window->isMinimized() ? windows.Minimized : windows.Normal).push_back(window);
  }
  return windows;
}

// The height of one row of minimized windows.
int IconRowHeight(const std::vector<QMdiSubWindow*>& minimized) {
  int height = 0;
  for (QMdiSubWindow* window : minimized) height = std::max(height, window->height());
  return height;
}

// The area the tiled windows share: the area's room, less a row at the bottom for minimized windows.
QRect TileArea(QMdiArea& area, const TWindows& windows) {
  QRect free = ClientAreaRoom(area);
  if (!windows.Minimized.empty()) free.setBottom(free.bottom() - IconRowHeight(windows.Minimized));
  return free;
}

// Scrolled away from its origin, the area keeps the origin within reach: the windows are arranged
// from there, so that no scroll bar stays behind them.
void ScrollToOrigin(QMdiArea& area) {
  area.horizontalScrollBar()->setValue(0);
  area.verticalScrollBar()->setValue(0);
}

void Tile(QMdiArea& area, bool stacked) {
  const TWindows windows = Windows(area);
  const int count = static_cast<int>(windows.Normal.size());
  if (count == 0) return;
  ScrollToOrigin(area);
  const QRect free = TileArea(area, windows);
  for (int i = 0; i < count; ++i) {
    QMdiSubWindow* window = windows.Normal[static_cast<std::size_t>(i)];
    if (window->isMaximized()) window->showNormal();
    // Each takes an equal share; the last one takes what the rounding leaves.
    QRect place;
    if (stacked) {
      const int top = free.top() + free.height() * i / count;
      const int bottom = free.top() + free.height() * (i + 1) / count;
      place = QRect(free.left(), top, free.width(), bottom - top);
    } else {
      const int left = free.left() + free.width() * i / count;
      const int right = free.left() + free.width() * (i + 1) / count;
      place = QRect(left, free.top(), right - left, free.height());
    }
    window->setGeometry(place);
  }
}

}  // namespace

void Cascade(QMdiArea& area) {
  ScrollToOrigin(area);
  area.cascadeSubWindows();
}

void TileHorizontal(QMdiArea& area) { Tile(area, true); }

void TileVertical(QMdiArea& area) { Tile(area, false); }

void ArrangeIcons(QMdiArea& area) {
  const TWindows windows = Windows(area);
  const QRect free = area.viewport()->rect();
  int x = free.left(), bottom = free.bottom() + 1;
  const int rowHeight = IconRowHeight(windows.Minimized);
  for (QMdiSubWindow* window : windows.Minimized) {
    if (x > free.left() && x + window->width() > free.right() + 1) {
      // The row is full: the next one goes above it.
      x = free.left();
      bottom -= rowHeight;
    }
    window->move(x, bottom - window->height());
    x += window->width();
  }
}

void FillWindowList(QMenu& menu, QMdiArea& area, TCommandSet& commands) {
  for (QAction* action : menu.actions())
    if (action->objectName() == WindowListItemName()) {
      menu.removeAction(action);
      action->deleteLater();
    }
  const QList<QMdiSubWindow*> windows = area.subWindowList(QMdiArea::CreationOrder);
  int number = 0;
  for (QMdiSubWindow* window : windows) {
    if (window->isHidden()) continue;
    ++number;
    if (number == 1) {
      QAction* separator = menu.addSeparator();
      separator->setObjectName(WindowListItemName());
    }
    const QString title = MenuText(window->windowTitle());
    // Numbers 1 to 9 are mnemonics; further windows are listed without one.
    const QString caption = number <= 9 ? QStringLiteral("&%1 %2").arg(number).arg(title)
                                        : QStringLiteral("%1 %2").arg(number).arg(title);
    QAction* item = commands.AddItem(&menu, "Window.List", caption, [&area, target = QPointer<QMdiSubWindow>(window)] {
      if (!target) return;
      if (target->isMinimized()) target->showNormal();
      area.setActiveSubWindow(target);
    });
    item->setObjectName(WindowListItemName());
    item->setChecked(window == area.activeSubWindow());
  }
}

}  // namespace zv
