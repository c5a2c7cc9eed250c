#pragma once
// The graphic button of tool bars and tool windows. It draws an image of an image list, lights up
// while the mouse is over it, can latch down in a group, can open a menu (at once for the right
// button, after a 350 ms hold of the left one when it also has a click handler), and highlights
// itself while a drag it accepts is over it.
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "framework/controls/AdvContainers.h"
#include "framework/controls/AdvDrag.h"

namespace zv {

class TAdvImageList;

// The one control of the program that shows a hot look. Acquiring it first tells the control that
// had it (its drop handler runs once), so moving from one button to the next dims the first at once.
void AcquireHoverTimer(std::function<void()> drop, QWidget* control);
// Gives the hot look up when control has it.
void ReleaseHoverTimer(QWidget* control);
QWidget* HoverTimerOwner();

// The visual state of a speed button.
enum TSpeedButtonState { vsUp = 0, vsPressed = 1, vsDown = 2, vsDisabled = 3 };
// Where the menu opens below the button: its left edge at the button's left, its right edge at the
// button's right, or centred.
enum TPopupAlignment { paLeft, paRight, paCenter };

// How long the left button is held before the menu of a button with a click handler opens.
constexpr int SpeedButtonMenuDelay = 350;

class TAdvSpeedButton : public TAdvHelpControl, public TAdvDragControl {
  Q_OBJECT
public:
  explicit TAdvSpeedButton(QWidget* parent = nullptr);
  ~TAdvSpeedButton() override;

  // With AllowAllUp, clicking the down button of a group raises it.
  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool allow);
  // Only a grouped button goes down; at most one button of a group (same parent, same index) is down.
  bool Down() const { return FDown; }
  void SetDown(bool down);
  int GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int index);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int index);
  // Not owned; a list that is destroyed clears itself from the button.
  TAdvImageList* Images() const { return FImages; }
  void SetImages(TAdvImageList* images);
  // Not owned.
  QMenu* Menu() const { return FMenu; }
  void SetMenu(QMenu* menu) { FMenu = menu; update(); }
  TPopupAlignment MenuAlignment() const { return FMenuAlignment; }
  void SetMenuAlignment(TPopupAlignment alignment) { FMenuAlignment = alignment; }

  // "Short|Long": the short part is the tool tip, the long one the status tip. ShowHint false keeps
  // the hint but shows no tool tip.
  QString Hint() const { return FHint; }
  void SetHint(const QString& hint);
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool show);

  std::function<void()> OnClick;
  std::function<void()> OnDblClick;
  // Runs OnClick.
  virtual void Click();

  TSpeedButtonState VisualState() const { return FState; }
  bool Hot() const { return FHot; }
  bool DropHighlight() const { return FDropHighlight; }
  // 0 no menu press, 1 pressed with a menu to come, 2 menu showing.
  int PressState() const { return FPressState; }
  bool Dragging() const { return FDragging; }

protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void Press(Qt::MouseButton button);
  void Release(const QPoint& position);
  void OpenMenu();
  void SetHot(bool hot);
  void RestState();
  // Tells the other buttons of the group that this one changed.
  void UpdateExclusive();
  void ButtonPressed(const TAdvSpeedButton& sender);

  void ApplyHint();

  QString FHint;
  bool FShowHint = true;
  bool FAllowAllUp = false;
  bool FDown = false;
  int FGroupIndex = 0;
  int FImageIndex = -1;
  TAdvImageList* FImages = nullptr;
  QPointer<QMenu> FMenu;
  TPopupAlignment FMenuAlignment = paLeft;
  TSpeedButtonState FState = vsUp;
  bool FHot = false;
  bool FDropHighlight = false;
  int FPressState = 0;
  bool FDragging = false;
  QTimer FMenuTimer;
};

}  // namespace zv
