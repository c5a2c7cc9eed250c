/*
 * Extends Qt's tree, list, text, status bar and check list widgets. The tree and list views offer
 * each drag event to the shared drag control first and fall back to Qt when it is not taken; the
 * list view also draws overlay images through its own delegate. The text edit paints a gutter and
 * follows clipboard changes, the status bar manages indexed panels, and the check list lets its
 * owner refuse clicks.
 */
#include "framework/controls/AdvViews.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "framework/controls/AdvCtrls.h"
#include "framework/controls/AdvImageList.h"
#include "framework/controls/AdvServices.h"

namespace zv {

// Draws an item's overlay image over the bottom-left corner of its image.
class TOverlayDelegate : public QStyledItemDelegate {
public:
  // The view is also the delegate's QObject parent, so it outlives the delegate and FView stays
  // valid.
  explicit TOverlayDelegate(TAdvListView* view) : QStyledItemDelegate(view), FView(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant overlay = index.column() == 0 ? index.data(TAdvListView::OverlayRole) : QVariant();
    if (!overlay.isValid() || !FView->FOverlayImages) return;
    // The role holds a slot, not an image number: with FOverlayIndexes of {7, 9}, slot 1 draws
    // image 9. Slots outside the list draw nothing.
    const int slot = overlay.toInt();
    if (slot < 0 || slot >= static_cast<int>(FView->FOverlayIndexes.size())) return;
    QStyleOptionViewItem item = option;
    // The option passed in lacks the item's own icon and text; without them the style could not
    // work out where the image lies.
    initStyleOption(&item, index);
    const QWidget* widget = option.widget;
    const QRect image = widget->style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &item, widget);
    const TAdvImageList& list = *FView->FOverlayImages;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: an image area on rows 0
    // to 15 with a 16-pixel overlay starts it at row 0.
    list.DrawKind(*painter, image.left(), image.bottom() + 1 - list.Height(),
                  FView->FOverlayIndexes[static_cast<size_t>(slot)],
                  option.state & QStyle::State_Enabled ? ikNormal : ikDisabled, option.palette);
  }

private:
  TAdvListView* FView;
};

// ---- tree view

TAdvTreeView::TAdvTreeView(QWidget* parent) : QTreeWidget(parent), TAdvDragControl(this) {
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
}

// Turning this off stops only drags that start here; the view still accepts drops.
void TAdvTreeView::SetAutoDrag(bool on) {
  setDragEnabled(on);
  setDragDropMode(on ? QAbstractItemView::DragDrop : QAbstractItemView::DropOnly);
}

void TAdvTreeView::startDrag(Qt::DropActions supportedActions) {
  // FDragNode is set only for the duration of ExecuteDrag, and is null if there is no current
  // item.
  FDragNode = currentItem();
  ExecuteDrag(supportedActions);
  FDragNode = nullptr;
}

void TAdvTreeView::dragEnterEvent(QDragEnterEvent* event) {
  // Qt's own handling runs only when RouteDragEvent returns false; the other drag handlers here
  // follow the same pattern.
  if (!RouteDragEvent(viewport(), event)) QTreeWidget::dragEnterEvent(event);
}

void TAdvTreeView::dragMoveEvent(QDragMoveEvent* event) {
  if (!RouteDragEvent(viewport(), event)) QTreeWidget::dragMoveEvent(event);
}

void TAdvTreeView::dragLeaveEvent(QDragLeaveEvent* event) {
  if (!RouteDragEvent(viewport(), event)) QTreeWidget::dragLeaveEvent(event);
}

void TAdvTreeView::dropEvent(QDropEvent* event) {
  if (!RouteDragEvent(viewport(), event)) QTreeWidget::dropEvent(event);
}

// ---- list view

TAdvListView::TAdvListView(QWidget* parent) : QTreeView(parent), TAdvDragControl(this) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  // Lets Qt measure one row and use its height for all, so the rows must not differ in height.
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setItemDelegate(new TOverlayDelegate(this));
  header()->setSortIndicatorShown(false);
}

void TAdvListView::ScrollToTop() { scrollToTop(); }

// Records and shows the sort state but does not reorder any rows. A negative column forces the
// direction to sdNone, and the header arrow appears only for a real column with an ascending or
// descending direction.
void TAdvListView::SetSortColumn(int column, int direction) {
  FSortColumn = column;
  FSortDirection = column < 0 ? sdNone : direction;
  QHeaderView* bar = header();
  const bool shown = column >= 0 && (direction == sdAscending || direction == sdDescending);
  bar->setSortIndicatorShown(shown);
  if (shown) bar->setSortIndicator(column, direction == sdAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  bar->viewport()->update();
  viewport()->update();
}

// Passing null for the images turns the overlays off, as the delegate then stops after the normal
// item painting.
void TAdvListView::SetOverlayImages(const TAdvImageList* images, std::vector<int> imageIndexes) {
  FOverlayImages = images;
  FOverlayIndexes = std::move(imageIndexes);
  viewport()->update();
}

void TAdvListView::SetAutoDrag(bool on) {
  setDragEnabled(on);
  setDragDropMode(on ? QAbstractItemView::DragDrop : QAbstractItemView::DropOnly);
}

void TAdvListView::startDrag(Qt::DropActions supportedActions) { ExecuteDrag(supportedActions); }

void TAdvListView::dragEnterEvent(QDragEnterEvent* event) {
  if (!RouteDragEvent(viewport(), event)) QTreeView::dragEnterEvent(event);
}

void TAdvListView::dragMoveEvent(QDragMoveEvent* event) {
  if (!RouteDragEvent(viewport(), event)) QTreeView::dragMoveEvent(event);
}

void TAdvListView::dragLeaveEvent(QDragLeaveEvent* event) {
  if (!RouteDragEvent(viewport(), event)) QTreeView::dragLeaveEvent(event);
}

void TAdvListView::dropEvent(QDropEvent* event) {
  if (!RouteDragEvent(viewport(), event)) QTreeView::dropEvent(event);
}

// ---- rich edit

TAdvRichEdit::TAdvRichEdit(QWidget* parent) : QTextEdit(parent) {}

void TAdvRichEdit::SetGutter(int gutter) {
  gutter = std::max(0, gutter);
  if (gutter == FGutter) return;
  FGutter = gutter;
  // The margin moves the viewport to the right, which leaves the gutter to this widget's own
  // painting in event().
  setViewportMargins(gutter, 0, 0, 0);
  update();
}

bool TAdvRichEdit::event(QEvent* event) {
  // The base class paints first, so that the gutter is drawn over its result and not under it.
  const bool result = QTextEdit::event(event);
  if (event->type() == QEvent::Paint && FGutter > 0) {
    // The gutter lies left of the text, inside the frame: a face-coloured strip and an edge line.
    QPainter painter(this);
    const QRect inner = contentsRect();
    const int left = inner.left(), top = inner.top(), bottom = inner.bottom();
    // With a gutter of 10 and left = 1, the strip fills columns 1 to 6, the light line is at 7 and
    // the dark one at 8, and columns 9 and 10 stay unpainted. A gutter of 4 has only the two
    // lines, 3 only the dark one, and less draws nothing.
    if (FGutter > 4) painter.fillRect(QRect(QPoint(left, top), QPoint(left + FGutter - 5, bottom)), palette().color(QPalette::Button));
    if (FGutter >= 4) {
      painter.setPen(palette().color(QPalette::Light));
      painter.drawLine(left + FGutter - 4, top, left + FGutter - 4, bottom);
    }
    if (FGutter >= 3) {
      painter.setPen(palette().color(QPalette::Dark));
      painter.drawLine(left + FGutter - 3, top, left + FGutter - 3, bottom);
    }
  }
  return result;
}

void TAdvRichEdit::keyPressEvent(QKeyEvent* event) {
  // The key is handled first, so a cut or copy has already reached the clipboard when the
  // notification follows.
  QTextEdit::keyPressEvent(event);
  NotifyClipboardAfterKey(event);
}

void TAdvRichEdit::contextMenuEvent(QContextMenuEvent* event) {
  // The caller owns the standard menu. It has to live until the chosen action has been examined,
  // because the action belongs to it.
  std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
  const QAction* chosen = menu->exec(event->globalPos());
  // These are the object names Qt gives its standard Cut and Copy actions, so the test doesn't
  // depend on the translated text. A dismissed menu returns null.
  if (chosen && (chosen->objectName() == QLatin1String("edit-cut") || chosen->objectName() == QLatin1String("edit-copy")))
    RefreshEditClipboardMonitor();
}

// ---- status bar

TAdvStatusBar::TAdvStatusBar(QWidget* parent) : QStatusBar(parent) {}

int TAdvStatusBar::AddPanel(int width, const QString& text) {
  auto* panel = new QLabel(text, this);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setMinimumWidth(width);
  // The panel added last takes the rest of the width; earlier ones keep theirs.
  if (!FPanels.empty() && FPanels.back()) {
    // After AddPanel(100) and AddPanel(50) the first panel is fixed at 100 and the second
    // stretches, with 50 as its minimum.
    FPanels.back()->setFixedWidth(FPanels.back()->minimumWidth());
  }
  addWidget(panel, 1);
  FPanels.emplace_back(panel);
  return PanelCount() - 1;
}

void TAdvStatusBar::ClearPanels() {
  // A panel's deletion can reach code that asks for panels again: the list is let go first.
  std::vector<QPointer<QLabel>> panels;
  panels.swap(FPanels);
  // A label already destroyed elsewhere reads as null, and deleting null does nothing.
  for (const QPointer<QLabel>& panel : panels) delete panel.data();
}

// Null means either an index out of range or a label that has since been destroyed; a destroyed
// label keeps its slot, so later indexes don't shift.
QLabel* TAdvStatusBar::Panel(int index) const {
  if (index < 0 || index >= PanelCount()) return nullptr;
  return FPanels[static_cast<size_t>(index)].data();
}

void TAdvStatusBar::SetPanelText(int index, const QString& text) {
  if (QLabel* panel = Panel(index)) panel->setText(text);
}

QRect TAdvStatusBar::GetPanelRect(int index) const {
  const QLabel* panel = Panel(index);
  if (!panel) return QRect();
  // Leaves out the one-pixel edge, in the status bar's coordinates: a label of 100 by 20 gives 98
  // by 18.
  return panel->geometry().adjusted(1, 1, -1, -1);
}

// ---- check list box

QListWidgetItem* TAdvCheckListBox::AddItem(const QString& text, bool checked) {
  // Giving the list as parent appends the item to it, and the list then owns the item.
  auto* item = new QListWidgetItem(text, this);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  return item;
}

// Clicks are allowed when no handler is set; a handler refuses one by setting the flag to false.
bool TAdvCheckListBox::AllowClick() {
  bool allow = true;
  if (OnClickingCheck) OnClickingCheck(allow);
  return allow;
}

void TAdvCheckListBox::mousePressEvent(QMouseEvent* event) {
  // The answer is remembered for the matching release, because Qt toggles a check box on release,
  // not on press.
  FPressRefused = !AllowClick();
  if (FPressRefused) {
    event->accept();
    return;
  }
  QListWidget::mousePressEvent(event);
}

void TAdvCheckListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt sends the second press of a double click as this event, so the owner is asked again and the
  // release after it follows the new answer.
  FPressRefused = !AllowClick();
  if (FPressRefused) {
    event->accept();
    return;
  }
  QListWidget::mouseDoubleClickEvent(event);
}

void TAdvCheckListBox::mouseReleaseEvent(QMouseEvent* event) {
  if (FPressRefused) {
    // Cleared so that one refusal swallows only one release.
    FPressRefused = false;
    event->accept();
    return;
  }
  QListWidget::mouseReleaseEvent(event);
}

}  // namespace zv
