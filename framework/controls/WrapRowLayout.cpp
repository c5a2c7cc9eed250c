/*
 * Lays groups out left to right and starts a new line when the next one no longer fits. Arrange
 * does the line breaking and sizing for both height queries and real placement, so the height
 * reported for a width is the height setGeometry then uses. FItems keeps the groups in order, and
 * the layout owns them until takeAt hands one out. Items that report themselves empty stay in the
 * list but take neither room nor gap.
 */
#include "framework/controls/WrapRowLayout.h"

#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace zv {

TWrapRowLayout::TWrapRowLayout(QWidget* parent) : QLayout(parent) {}

// takeAt shortens the list and gives up ownership, so the loop deletes each item once and ends at
// the null for an empty list.
TWrapRowLayout::~TWrapRowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void TWrapRowLayout::AddGroup(QLayout* group) {
  // Makes this layout the group's parent; addItem by itself only stores the pointer.
  addChildLayout(group);
  addItem(group);
}

void TWrapRowLayout::addItem(QLayoutItem* item) {
  FItems.push_back(item);
  invalidate();
}

QLayoutItem* TWrapRowLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? FItems[static_cast<size_t>(index)] : nullptr;
}

QLayoutItem* TWrapRowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = FItems[static_cast<size_t>(index)];
  FItems.erase(FItems.begin() + index);
  invalidate();
  return item;
}

int TWrapRowLayout::count() const { return static_cast<int>(FItems.size()); }

Qt::Orientations TWrapRowLayout::expandingDirections() const {
  Qt::Orientations directions;
  for (QLayoutItem* item : FItems) directions |= item->expandingDirections() & Qt::Horizontal;
  return directions;
}

int TWrapRowLayout::Gap() const {
  // A layout of its own kind has no style spacing of its own: the style's gap between widgets.
  const int gap = spacing();
  if (gap >= 0) return gap;
  const QWidget* owner = parentWidget();
  // With no parent widget there is no style to ask, so 6 pixels stand in; a negative metric counts
  // as 0.
  return owner ? std::max(0, owner->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, owner)) : 6;
}

// Arrange never looks at the rectangle's height, so 0 will do.
int TWrapRowLayout::heightForWidth(int width) const { return Arrange(QRect(0, 0, width, 0), false); }

QSize TWrapRowLayout::minimumSize() const {
  const QMargins margins = contentsMargins();
  int width = 0;
  for (QLayoutItem* item : FItems)
    if (!item->isEmpty()) width = std::max(width, item->minimumSize().width());
  width += margins.left() + margins.right();
  // The width passed on includes the margins, because Arrange takes them off again.
  return {width, heightForWidth(width)};
}

QSize TWrapRowLayout::sizeHint() const {
  const QMargins margins = contentsMargins();
  int width = 0, height = 0, shown = 0;
  for (QLayoutItem* item : FItems) {
    if (item->isEmpty()) continue;
    width += item->sizeHint().width() + (shown++ ? Gap() : 0);
    height = std::max(height, item->sizeHint().height());
  }
  return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void TWrapRowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  Arrange(rect, true);
}

int TWrapRowLayout::Arrange(const QRect& rect, bool place) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const int gap = Gap();
  std::vector<QLayoutItem*> shown;
  for (QLayoutItem* item : FItems)
    if (!item->isEmpty()) shown.push_back(item);
  int top = area.y();
  size_t first = 0;
  while (first < shown.size()) {
    // A line takes the groups that fit at their minimum widths; a group wider than the row has a line
    // of its own.
    size_t end = first + 1;
    int used = shown[first]->minimumSize().width();
    // With width 200, gap 6 and minimums 80, 70 and 60, two groups use 156; the third would make
    // 222 and opens the next line.
    while (end < shown.size() && used + gap + shown[end]->minimumSize().width() <= area.width())
      used += gap + shown[end++]->minimumSize().width();
    std::vector<int> widths;
    int height = 0, expanders = 0;
    for (size_t i = first; i < end; ++i) {
      widths.push_back(shown[i]->minimumSize().width());
      height = std::max(height, shown[i]->sizeHint().height());
      if (shown[i]->expandingDirections() & Qt::Horizontal) ++expanders;
    }
    // Only a group alone on its line can be wider than the row: it is squeezed to the row's width.
    if (used > area.width()) widths[0] = std::max(0, area.width());
    int room = area.width() - used;
    for (size_t i = first; i < end && room > 0; ++i) {
      const int grow = std::min(room, std::max(0, shown[i]->sizeHint().width() - widths[i - first]));
      widths[i - first] += grow;
      room -= grow;
    }
    for (size_t i = first; i < end && room > 0 && expanders > 0; ++i) {
      if (!(shown[i]->expandingDirections() & Qt::Horizontal)) continue;
      // Dividing by the expanders still to be served loses no pixel: 19 left for two gives 9, then
      // 10.
      const int grow = room / expanders--;
      widths[i - first] += grow;
      room -= grow;
    }
    if (place) {
      int left = area.x();
      for (size_t i = first; i < end; ++i) {
        shown[i]->setGeometry(QRect(left, top, widths[i - first], height));
        left += widths[i - first] + gap;
      }
    }
    // The same gap separates lines, but none follows the last one.
    top += height + (end < shown.size() ? gap : 0);
    first = end;
  }
  return top - area.y() + contentsMargins().top() + contentsMargins().bottom();
}

}  // namespace zv
