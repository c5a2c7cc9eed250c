/*
 * Feeds the views hand-made drag, paint and mouse events and checks what their handlers receive
 * and what ends up on screen. The drag tests share one path: DragOver sends an enter and a move to
 * a view's viewport, the view calls its handlers, and TDragLog keeps what they were given.
 * Positions are compared in viewport coordinates, the ones indexAt and visualRect use. The drawing
 * tests grab a picture and look for colours that only the part under test could have produced. The
 * rest cover the sort mark, the status bar panels and the check list box's refusal of clicks.
 */
#include "framework/controls/AdvViews.h"

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>

#include "framework/controls/AdvCtrls.h"
#include "framework/controls/AdvImageList.h"
#include "tests/framework/controls/ControlTestSupport.h"

namespace zv {
namespace {

// What a drag target's handlers saw.
struct TDragLog {
  // The handlers hold a pointer to this log, so the target must get no more drags once the log is
  // gone. The accept flag is copied and stays fixed for this attachment.
  void Attach(TAdvDragControl& target, bool accept) {
    target.OnDragOver = [this, accept](QObject* source, const QPoint& position, TDragState state, bool& accepted) {
      Sources.push_back(source);
      Positions.push_back(position);
      States.push_back(state);
      accepted = accept;
    };
    target.OnDragDrop = [this](QObject* source, const QPoint& position) {
      DroppedSource = source;
      DroppedAt = position;
    };
  }
  std::vector<QObject*> Sources;
  std::vector<QPoint> Positions;
  std::vector<TDragState> States;
  QObject* DroppedSource = nullptr;
  QPoint DroppedAt;
};

// Sends a drag over the view's viewport at a viewport position; returns whether the move was taken.
bool DragOver(QAbstractItemView* view, QMimeData* data, QPoint at) {
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &enter);
  // A fresh event, so the result reflects the answer to the move alone and not what the enter
  // event was left with.
  QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &move);
  return move.isAccepted();
}

TEST(AdvViews, DragsOfTheProgramReachTheTargetsHandlersWithTheirSource) {
  test::TTestWindow window;
  auto* list = new TAdvListView(&window);
  list->setGeometry(10, 10, 200, 150);
  list->show();
  auto* edit = new TAdvEdit(&window);
  TDragLog log;
  log.Attach(*list, true);

  // A plain drag of a control hands the target the control.
  TAdvControlDragObject plain(edit);
  TAdvDragMimeData plainData(&plain);
  EXPECT_TRUE(DragOver(list, &plainData, QPoint(30, 40)));
  // One call of DragOver makes two entries, the enter at index 0 and the move at index 1.
  ASSERT_EQ(log.Sources.size(), 2u);
  EXPECT_EQ(log.Sources[0], edit);
  EXPECT_EQ(log.States[0], dsDragEnter);
  EXPECT_EQ(log.States[1], dsDragMove);
  EXPECT_EQ(log.Positions[1], QPoint(30, 40)) << "where the view finds its items: in its viewport";
  QDragLeaveEvent leave;
  // A leave event carries neither data nor a source, so the view has to remember the source from
  // the enter or move before it.
  QApplication::sendEvent(list->viewport(), &leave);
  EXPECT_EQ(log.States.back(), dsDragLeave);
  EXPECT_EQ(log.Sources.back(), edit);

  // Any other drag object reaches the target as itself, and the drop records the target.
  TAdvDragObject object;
  TAdvDragMimeData data(&object);
  DragOver(list, &data, QPoint(5, 5));
  EXPECT_EQ(log.Sources.back(), &object);
  // Sent after a DragOver with the same data, in the order a real drag would have: enter, move,
  // drop.
  QDropEvent drop(QPointF(7, 8), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &drop);
  EXPECT_EQ(log.DroppedSource, &object);
  EXPECT_EQ(object.DropTarget, list);
  EXPECT_EQ(object.DropPosition, QPoint(7, 8));

  // A target that refuses, or has no handler, takes nothing.
  auto* tree = new TAdvTreeView(&window);
  tree->setGeometry(220, 10, 150, 150);
  tree->show();
  EXPECT_FALSE(DragOver(tree, &data, QPoint(5, 5)));
  TDragLog refusing;
  refusing.Attach(*tree, false);
  EXPECT_FALSE(DragOver(tree, &data, QPoint(5, 5)));
  // The refusing handler was still asked twice, for the enter and for the move; only its answer
  // made the result false.
  EXPECT_EQ(refusing.Sources.size(), 2u);
  // Drags from other programs are left to Qt.
  QMimeData foreign;
  foreign.setText("text");
  EXPECT_FALSE(DragOver(tree, &foreign, QPoint(5, 5)));
  EXPECT_EQ(refusing.Sources.size(), 2u);
}

// A drag over a row of a view reaches the handlers at a position where the view finds that row: below
// a list's header and its frame, with the view scrolled or not, for each kind of view.
TEST(AdvViews, ADragOverARowIsHandedThePlaceOfThatRow) {
  test::TTestWindow window;
  window.resize(400, 400);
  // Enough rows to overflow a view 200 pixels high, so that the scroll bar has somewhere to go.
  constexpr int Rows = 40;
  QStandardItemModel model(Rows, 2);
  for (int row = 0; row < Rows; ++row) model.setItem(row, 0, new QStandardItem(QStringLiteral("Row %1").arg(row)));
  auto* list = new TAdvListView(&window);
  list->setModel(&model);
  auto* tree = new TAdvTreeView(&window);
  tree->setColumnCount(2);
  for (int row = 0; row < Rows; ++row) new QTreeWidgetItem(tree, QStringList{QStringLiteral("Node %1").arg(row)});
  auto* bare = new TAdvTreeView(&window);
  bare->setHeaderHidden(true);
  for (int row = 0; row < Rows; ++row) new QTreeWidgetItem(bare, QStringList{QStringLiteral("Node %1").arg(row)});
  // The same object stands in a row twice, once as the Qt view that is measured and once as the
  // drag target whose handlers are set.
  const struct {
    const char* name;
    QTreeView* view;
    TAdvDragControl* target;
  } views[] = {{"report list with its header", list, list},
               {"tree with its header", tree, tree},
               {"tree without a header", bare, bare}};
  TAdvDragObject object;
  TAdvDragMimeData data(&object);
  for (const auto& v : views) {
    v.view->setGeometry(10, 10, 300, 200);
    v.view->show();
    TDragLog log;
    log.Attach(*v.target, true);
    for (const int scrolled : {0, 17}) {
      v.view->verticalScrollBar()->setValue(scrolled);
      // Lets pending layout and scroll work finish, so that the rectangles read below belong to
      // the scrolled view.
      QApplication::processEvents();
      const QAbstractItemModel* shown = v.view->model();
      // The first row wholly in view, and four below it.
      const int first = v.view->indexAt(QPoint(2, 2)).row() + 1;
      // Unscrolled, the point (2, 2) lies in row 0 and first is 1. A larger value proves that the
      // scroll took effect; without this check the second pass could silently repeat the first.
      ASSERT_EQ(first > 1, scrolled > 0) << v.name;
      for (int row = first; row < first + 5; ++row) {
        const QModelIndex index = shown->index(row, 0);
        const QRect rect = v.view->visualRect(index);
        // A row outside the viewport could not be found by indexAt, and the comparisons below
        // would say nothing about the offsets.
        ASSERT_TRUE(v.view->viewport()->rect().contains(rect.center())) << v.name << " row " << row;
        // Near the row's edges, where an offset of a header or a frame falls into the next row.
        for (const QPoint at : {QPoint(rect.center().x(), rect.top() + 1), QPoint(rect.center().x(), rect.bottom() - 1)}) {
          DragOver(v.view, &data, at);
          // The last entry is the one from the move. The row is looked up from the reported
          // position, so an error of a few pixels shows as the neighbouring row.
          EXPECT_EQ(v.view->indexAt(log.Positions.back()).row(), row) << v.name << ", scrolled by " << scrolled;
          QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
          QApplication::sendEvent(v.view->viewport(), &drop);
          EXPECT_EQ(v.view->indexAt(log.DroppedAt).row(), row) << v.name << ", scrolled by " << scrolled;
          EXPECT_EQ(v.view->indexAt(object.DropPosition).row(), row) << v.name;
        }
      }
    }
    // The views share one place in the window, so this one makes room for the next.
    v.view->hide();
  }
}

// startDrag is protected in the Qt view classes; the using declaration makes it callable from a
// test.
class TTestTree : public TAdvTreeView {
public:
  using TAdvTreeView::startDrag;
};

TEST(AdvViews, StartingADragAsksForAnObjectAndReportsItsEnd) {
  test::TTestWindow window;
  TTestTree tree;
  auto* node = new QTreeWidgetItem(&tree, QStringList{"Layer"});
  tree.setCurrentItem(node);
  QTreeWidgetItem* draggedNode = nullptr;
  // The object is passed by reference, which is how the handler hands its own drag object back to
  // the tree. DragNode has to be read in here, because it is null again once startDrag returns.
  tree.OnStartDrag = [&](TAdvDragObject*& object) {
    draggedNode = tree.DragNode();
    object = new TAdvDragObject;
  };
  int ends = 0;
  // Starts as a real widget, so that the null found later must have come from the handler's
  // argument.
  QWidget* endTarget = &window;
  tree.OnEndDrag = [&](QWidget* target, const QPoint&) {
    ++ends;
    endTarget = target;
  };
  // Returns after the drag is over, so the end can be checked straight away.
  tree.startDrag(Qt::MoveAction);
  EXPECT_EQ(draggedNode, node);
  EXPECT_TRUE(tree.DragObjectSupplied());
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(endTarget, nullptr) << "nobody took the drop";
  EXPECT_EQ(tree.DragNode(), nullptr) << "the drag node is forgotten";
  tree.OnStartDrag = nullptr;
  tree.startDrag(Qt::MoveAction);
  EXPECT_FALSE(tree.DragObjectSupplied()) << "a plain drag of the control";
}

TEST(AdvViews, TheSortMarkMovesWithOneCallAndDirectionZeroRemovesIt) {
  // A widget needs a QApplication to exist first, and this test makes no test window.
  test::EnsureBareApplication();
  TAdvListView list;
  // Three columns, so that the header has the sections 1 and 2 that are marked below.
  QStandardItemModel model(3, 3);
  list.setModel(&model);
  QHeaderView* header = list.header();
  list.SetSortColumn(1, sdAscending);
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_EQ(header->sortIndicatorSection(), 1);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  list.SetSortColumn(2, sdDescending);
  EXPECT_EQ(header->sortIndicatorSection(), 2);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  list.SetSortColumn(2, sdNone);
  EXPECT_FALSE(header->isSortIndicatorShown());
  // A negative column counts as no sorting: the ascending direction passed with it is dropped, and
  // SortDirection reads sdNone.
  list.SetSortColumn(-1, sdAscending);
  EXPECT_FALSE(header->isSortIndicatorShown());
  EXPECT_EQ(list.SortDirection(), sdNone);
}

TEST(AdvViews, ItemsDrawTheirOverlayOverTheirImage) {
  test::TTestWindow window;
  TAdvImageList overlays(16, 16);
  // Two images of 16 by 16 side by side: image 0 stays fully transparent, and image 1 begins at x
  // 16.
  QImage strip(32, 16, QImage::Format_ARGB32);
  strip.fill(Qt::transparent);
  for (int y = 0; y < 16; ++y) strip.setPixel(16, y, qRgb(255, 0, 0));  // image 1: a red line at its left
  overlays.AddStrip(strip);
  QPixmap icon(16, 16);
  icon.fill(Qt::white);
  QStandardItemModel model;
  auto* plain = new QStandardItem(QIcon(icon), "plain");
  auto* marked = new QStandardItem(QIcon(icon), "marked");
  // The role holds an index into the list given to SetOverlayImages, not an image number: overlay
  // 0 leads to entry 0 of {1}, which is image 1.
  marked->setData(0, TAdvListView::OverlayRole);
  model.appendRow(plain);
  model.appendRow(marked);
  auto* list = new TAdvListView(&window);
  list->setIconSize(QSize(16, 16));
  list->setModel(&model);
  list->SetOverlayImages(&overlays, {1});
  list->resize(200, 100);
  list->show();
  // Grabs the viewport rather than the whole list, because visualRect answers in viewport
  // coordinates.
  const QImage picture = list->viewport()->grab().toImage();
  // Scans 40 pixels from the row's left edge at half its height, which the red line crosses
  // because it fills the image from top to bottom. The icon is plain white, so red can only come
  // from the overlay. The mask drops the alpha byte.
  auto redInRow = [&](int row) {
    const QRect rect = list->visualRect(model.index(row, 0));
    for (int x = rect.left(); x < rect.left() + 40; ++x)
      if ((picture.pixel(x, rect.center().y()) & 0xFFFFFFu) == 0xFF0000u) return true;
    return false;
  };
  EXPECT_FALSE(redInRow(0));
  EXPECT_TRUE(redInRow(1));
}

TEST(AdvViews, TheRichEditGutterIsDrawnLeftOfTheText) {
  test::TTestWindow window;
  QPalette palette = window.palette();
  // Three clearly different greys, so that a pixel tells which palette role painted it.
  palette.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
  palette.setColor(QPalette::Light, QColor(0x90, 0x90, 0x90));
  palette.setColor(QPalette::Dark, QColor(0x10, 0x10, 0x10));
  window.setPalette(palette);
  auto* edit = new TAdvRichEdit(&window);
  edit->resize(200, 100);
  edit->SetGutter(20);
  edit->show();
  const int left = edit->contentsRect().left();
  EXPECT_EQ(edit->viewport()->x(), left + 20);
  const QImage picture = edit->grab().toImage();
  // In a gutter of 20 pixels, column 5 shows the Button colour, while columns 16 and 17 form the
  // separating line, Light and then Dark.
  EXPECT_EQ(picture.pixel(left + 5, 50) & 0xFFFFFFu, 0x303030u);
  EXPECT_EQ(picture.pixel(left + 16, 50) & 0xFFFFFFu, 0x909090u);
  EXPECT_EQ(picture.pixel(left + 17, 50) & 0xFFFFFFu, 0x101010u);
}

TEST(AdvViews, StatusPanelRectsAreShrunkAndEmptyForMissingPanels) {
  test::TTestWindow window;
  auto* bar = new TAdvStatusBar(&window);
  bar->setGeometry(0, 250, 400, 24);
  bar->AddPanel(100, "Ready");
  bar->AddPanel(80);
  bar->show();
  // The panels get their geometry from the layout, which has to run before the rectangles are
  // read.
  QApplication::processEvents();
  EXPECT_EQ(bar->GetPanelRect(0), bar->Panel(0)->geometry().adjusted(1, 1, -1, -1));
  EXPECT_EQ(bar->Panel(0)->text(), "Ready");
  EXPECT_FALSE(bar->GetPanelRect(1).isEmpty());
  // With two panels the valid indexes are 0 and 1; both 2 and -1 give an empty rectangle instead
  // of failing.
  EXPECT_TRUE(bar->GetPanelRect(2).isEmpty());
  EXPECT_TRUE(bar->GetPanelRect(-1).isEmpty());
}

TEST(AdvViews, ACheckListBoxCanRefuseAClick) {
  test::TTestWindow window;
  auto* list = new TAdvCheckListBox(&window);
  list->resize(200, 100);
  QListWidgetItem* item = list->AddItem("Anti-aliasing");
  list->show();
  bool allow = false;
  int asked = 0;
  // The handler answers through the reference. It reads allow at the time of the click, so
  // changing the variable later switches the behaviour without a new handler.
  list->OnClickingCheck = [&](bool& allowClick) {
    ++asked;
    allowClick = allow;
  };
  const QRect rect = list->visualItemRect(item);
  // Near the right end of the row, well away from the check box at its left.
  const QPoint text(rect.right() - 10, rect.center().y());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, text);
  EXPECT_EQ(list->currentRow(), -1) << "a refused press selects nothing";
  // The press on the box is refused too, and so is the release that would toggle it.
  for (int x = rect.left(); x < rect.left() + 24; x += 4)
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(x, rect.center().y()));
  EXPECT_EQ(item->checkState(), Qt::Unchecked);
  // The test does not fix how often the refused clicks asked, so it takes the count here and then
  // expects exactly one question for the accepted click.
  const int refused = asked;
  allow = true;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, text);
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_EQ(asked, refused + 1);
}

}  // namespace
}  // namespace zv
