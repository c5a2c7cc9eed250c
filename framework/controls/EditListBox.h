#pragma once
// The owner-drawn list of the tool windows: each item has a row of toggle buttons in a gutter at its
// left, then an indentation margin, then its text, which the user renames in place. Items are dragged
// within and between lists with a marker that shows whether the drop goes above, below or into an
// item; dragging across the toggle buttons of several items sets them all; Shift-clicking a toggle
// makes it the only one set, or sets all again. The owner answers button states, margins and drops
// through the events.
#include <QPointer>
#include <functional>

#include "framework/controls/AdvCtrls.h"
#include "framework/controls/AdvDrag.h"

class QMenu;

namespace zv {

class TAdvImageList;
class TAdvEdit;

enum TEditListPart { lpTop, lpBottom, lpCenterTop, lpCenterBottom, lpAuto };
enum TEditListButtonState { lbsChecked, lbsCheckedInactive, lbsUnchecked };

// lpTop for lpTop and lpCenterTop, lpBottom for the others.
TEditListPart EdgeEditListPart(TEditListPart part);
bool IsCenterEditListPart(TEditListPart part);

// The drag object of an edit list box; lists of other parts of the program derive theirs from it.
class TEditListDragObject : public TAdvControlDragObject {
  Q_OBJECT
public:
  using TAdvControlDragObject::TAdvControlDragObject;
};

class TEditListBox : public TAdvListBox, public TAdvDragControl {
  Q_OBJECT
public:
  explicit TEditListBox(QWidget* parent = nullptr);
  ~TEditListBox() override;

  bool ButtonBevels() const { return FButtonBevels; }
  void SetButtonBevels(bool on);
  int ButtonCount() const { return FButtonCount; }
  // Also sets the gutter to fit the buttons.
  void SetButtonCount(int count);
  int Gutter() const { return FGutter; }
  void SetGutter(int gutter);
  bool GutterBevel() const { return FGutterBevel; }
  void SetGutterBevel(bool on);
  const TAdvImageList* Images() const { return FImages; }
  void SetImages(const TAdvImageList* images);
  bool ItemSeparators() const { return FItemSeparators; }
  void SetItemSeparators(bool on);
  int Margin() const { return FMargin; }
  void SetMargin(int margin);
  int ItemHeight() const { return FItemHeight; }
  // The menu the list opens itself on a right click (not owned).
  QMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(QMenu* menu) { FPopupMenu = menu; }

  // Starts renaming the selected item in place (F2 does too); HideEditor ends without storing.
  void BeginEdit();
  void HideEditor();
  bool IsEditing() const { return FEditing; }
  TAdvEdit* Editor() const { return FEditor; }
  void InvalidateMargin(int item);
  void InvalidateButtons(int item);

  // The drop marker: the item it is on (Count() after the last, -1 none) and the part.
  int MarkerIndex() const { return FMarkerIndex; }
  TEditListPart MarkerPart() const { return FMarkerPart; }
  int HotItem() const { return FHotItem; }
  int HotButton() const { return FHotButton; }

  // Geometry: the button under a viewport point (-1 none); the drop part of a viewport point in an item.
  int ButtonAt(const QPoint& point) const;
  TEditListPart PartAt(int item, const QPoint& point) const;
  QRect ButtonRect(int item, int button) const;
  int ItemMargin(int item) const;

  std::function<void(int item, int button, int& imageIndex, TEditListButtonState& state)> OnAdvancedButtonGet;
  std::function<void(QObject* source, int item, TEditListPart& part, bool dropped, bool& accept)> OnAdvancedDrag;
  std::function<void()> OnButtonBeginUpdate;
  std::function<void()> OnButtonEndUpdate;
  std::function<void(int item, int button, Qt::KeyboardModifiers shift, bool& handled)> OnButtonClick;
  std::function<void(int item, int button, QPainter& painter, const QRect& itemRect, const QRect& buttonRect,
                     bool& defaultDraw)>
      OnButtonDraw;
  std::function<void(int item, int button, int& imageIndex, bool& enabled)> OnButtonGet;
  std::function<void(int item, int button, bool enabled)> OnButtonSet;
  std::function<void(QPainter& painter)> OnDrawBackground;
  std::function<void(int item, QPainter& painter, const QRect& rect, QStyle::State state)> OnDrawMargin;
  std::function<void(int item, bool& drawSeparator)> OnDrawSeparator;
  std::function<void(int item, QPainter& painter, const QRect& rect, QStyle::State state, bool& defaultDraw)>
      OnDrawText;
  std::function<void(QString& text)> OnEdited;
  std::function<void(QString& text, bool& allowEdit)> OnEditing;
  std::function<void(int item, int& itemMargin)> OnGetItemMargin;

protected:
  virtual void DoAdvancedButtonGet(int item, int button, TEditListButtonState& state, int& imageIndex);
  virtual void DoButtonBeginUpdate();
  virtual void ButtonClicked(int item, int button, Qt::KeyboardModifiers shift);
  virtual void DoButtonDraw(int item, int button, QPainter& painter, const QRect& itemRect, const QRect& buttonRect,
                            bool& defaultDraw);
  virtual void DoButtonEndUpdate();
  virtual void DoButtonGet(int item, int button, bool& enabled, int& imageIndex);
  virtual void DoButtonSet(int item, int button, bool enabled);
  virtual void PaintGutter(QPainter& painter);
  virtual void DrawItemButtons(QPainter& painter, int item, const QRect& itemRect);
  virtual void DrawDropMarker(QPainter& painter);
  virtual void DrawMargin(QPainter& painter, int item, const QRect& itemRect, QStyle::State state);
  virtual void DrawItemText(QPainter& painter, int item, const QRect& itemRect, QStyle::State state);
  bool DoMouseAllow(Qt::KeyboardModifiers modifiers, int x, int y) override;

  bool eventFilter(QObject* watched, QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  friend class TEditListDelegate;
  void PaintItem(QPainter& painter, int item, const QRect& itemRect, QStyle::State state);
  void CommitEdit();
  void AdjustEditorWidth();
  void SetMarker(int index, TEditListPart part);
  QRect MarkerArea(int index) const;
  void UpdateHotButton(const QPoint& point);
  void ApplyDraggedButton(int item);
  void DragOverAt(QObject* source, const QPoint& point, QDropEvent* event);
  void StartAutoScroll();
  void AutoScrollTick();
  void ButtonsUpdate(const std::function<void()>& work);

  bool FButtonBevels = true;
  int FButtonCount = 0;
  int FGutter = 0;
  bool FGutterBevel = true;
  const TAdvImageList* FImages = nullptr;
  bool FItemSeparators = false;
  int FMargin = 0;
  int FItemHeight = 24;
  QMenu* FPopupMenu = nullptr;

  TAdvEdit* FEditor = nullptr;
  bool FEditing = false;
  int FPressedItem = -1;
  int FDraggedButton = -1;
  bool FDraggedState = false;
  int FMarkerIndex = -1;
  TEditListPart FMarkerPart = lpAuto;
  bool FMayDrag = false;
  bool FClickOnSelected = false;
  bool FPendingSelection = false;
  QPoint FPressPoint;  // screen
  int FHotItem = -1;
  int FHotButton = -1;
};

}  // namespace zv
