#pragma once
// The program's views: a tree and a report list that take part in the program's drags, the list
// with header sort marks and overlay images; a rich edit with a gutter; a status bar of panels; and a
// check list box that can refuse a click.
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QStatusBar>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "framework/controls/AdvDrag.h"

namespace zv {

class TAdvImageList;

class TAdvTreeView : public QTreeWidget, public TAdvDragControl {
  Q_OBJECT
public:
  explicit TAdvTreeView(QWidget* parent = nullptr);

  // Lets the user drag nodes (the program's drag, see OnStartDrag).
  void SetAutoDrag(bool on);
  // The node being dragged, while a drag runs.
  QTreeWidgetItem* DragNode() const { return FDragNode; }

protected:
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  QTreeWidgetItem* FDragNode = nullptr;
};

// Sort marks of SetSortColumn.
constexpr int sdNone = 0, sdAscending = 1, sdDescending = 2;

// A list in report style over any model: one row per item, columns with a header.
class TAdvListView : public QTreeView, public TAdvDragControl {
  Q_OBJECT
public:
  // Item data of column 0: the overlay index (0, 1, ...) drawn over the item's image; none without it.
  static constexpr int OverlayRole = Qt::UserRole + 0x4F56;

  explicit TAdvListView(QWidget* parent = nullptr);

  void ScrollToTop();
  // Moves the header's sort mark to the column: direction 1 ascending, 2 descending, 0 none; column -1
  // shows no mark.
  void SetSortColumn(int column, int direction);
  int SortColumn() const { return FSortColumn; }
  int SortDirection() const { return FSortDirection; }
  // The images that overlay indexes stand for: overlay i draws image imageIndexes[i] of the list.
  void SetOverlayImages(const TAdvImageList* images, std::vector<int> imageIndexes);
  void SetAutoDrag(bool on);

protected:
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  friend class TOverlayDelegate;
  int FSortColumn = -1;
  int FSortDirection = sdNone;
  const TAdvImageList* FOverlayImages = nullptr;
  std::vector<int> FOverlayIndexes;
};

// A rich edit with a gutter of Gutter pixels at its left, which its owner draws marks into.
class TAdvRichEdit : public QTextEdit {
  Q_OBJECT
public:
  explicit TAdvRichEdit(QWidget* parent = nullptr);

  int Gutter() const { return FGutter; }
  void SetGutter(int gutter);

protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  int FGutter = 0;
};

// A status bar of panels side by side, the last taking the rest of the width.
class TAdvStatusBar : public QStatusBar {
  Q_OBJECT
public:
  explicit TAdvStatusBar(QWidget* parent = nullptr);

  int AddPanel(int width, const QString& text = QString());
  // Removes every panel, so that a window can build its own set again.
  void ClearPanels();
  int PanelCount() const { return static_cast<int>(FPanels.size()); }
  QLabel* Panel(int index) const;
  void SetPanelText(int index, const QString& text);
  // The panel's rectangle shrunk by 1 pixel on each side, or an empty rectangle without the panel.
  QRect GetPanelRect(int index) const;

private:
  std::vector<QPointer<QLabel>> FPanels;
};

// A list of check boxes; OnClickingCheck may refuse a press, which then selects and toggles nothing.
class TAdvCheckListBox : public QListWidget {
  Q_OBJECT
public:
  explicit TAdvCheckListBox(QWidget* parent = nullptr) : QListWidget(parent) {}

  // Adds a checkable item.
  QListWidgetItem* AddItem(const QString& text, bool checked = false);
  std::function<void(bool& allowClick)> OnClickingCheck;

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  bool AllowClick();
  bool FPressRefused = false;  // the release of a refused press toggles nothing either
};

}  // namespace zv
