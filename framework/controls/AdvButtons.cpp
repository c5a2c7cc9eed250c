/*
 * Runs a flat button through its up, pressed, latched and disabled looks, and keeps the one
 * program-wide slot that decides which control looks hot. Mouse presses and double clicks enter
 * through Press, which marks the button as dragging and then waits for the release, opens the menu
 * at once or starts the hold timer. Release ends the press, whether it comes from the mouse or
 * from a menu that has closed, and runs the click. Buttons of a group find each other among their
 * parent's children, so they must share a parent.
 */
#include "framework/controls/AdvButtons.h"

#include <QDragEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QToolTip>

#include "framework/controls/AdvGraphics.h"
#include "framework/controls/AdvImageList.h"

namespace zv {
namespace {

struct THoverOwner {
  QPointer<QWidget> Control;
  std::function<void()> Drop;
};

THoverOwner& HoverOwner() {
  static THoverOwner owner;
  return owner;
}

// Clears the press when leaving the release handling, also when the click handler raises.
class TPressEnd {
public:
  // The references point into the button itself, so the destructor may write through them only
  // while the QPointer still shows the button alive; a click handler can delete it.
  TPressEnd(TAdvSpeedButton* button, int& pressState, bool& dragging)
      : FButton(button), FPressState(pressState), FDragging(dragging) {}
  ~TPressEnd() {
    if (!FButton) return;
    FPressState = 0;
    FDragging = false;
  }
  TPressEnd(const TPressEnd&) = delete;
  TPressEnd& operator=(const TPressEnd&) = delete;

private:
  QPointer<TAdvSpeedButton> FButton;
  int& FPressState;
  bool& FDragging;
};

}  // namespace

void AcquireHoverTimer(std::function<void()> drop, QWidget* control) {
  THoverOwner& owner = HoverOwner();
  // A control that acquires again just replaces its handler, without being dimmed. For another
  // control the slot is emptied before the old handler runs, so a handler that acquires or
  // releases in turn does not meet its own stale entry.
  if (owner.Drop && owner.Control != control) {
    std::function<void()> previous = std::move(owner.Drop);
    owner = {};
    previous();
  }
  owner.Control = control;
  owner.Drop = std::move(drop);
}

void ReleaseHoverTimer(QWidget* control) {
  THoverOwner& owner = HoverOwner();
  // A late release by a control that has already lost the slot must not clear the new owner's
  // entry.
  if (owner.Control == control) owner = {};
}

QWidget* HoverTimerOwner() { return HoverOwner().Control.data(); }

TAdvSpeedButton::TAdvSpeedButton(QWidget* parent) : TAdvHelpControl(parent), TAdvDragControl(this) {
  resize(24, 24);
  setAcceptDrops(true);
  FMenuTimer.setSingleShot(true);
  FMenuTimer.setInterval(SpeedButtonMenuDelay);
  FMenuTimer.setTimerType(Qt::PreciseTimer);
  connect(&FMenuTimer, &QTimer::timeout, this, [this] {
    // The press may have ended or the menu may already be showing when the timeout is handled, so
    // both conditions are checked again.
    if (FDragging && FPressState == 1) OpenMenu();
  });
}

TAdvSpeedButton::~TAdvSpeedButton() {
  ReleaseHoverTimer(this);
  FMenuTimer.stop();
  if (FImages) FImages->UnRegisterChanges(this);
}

void TAdvSpeedButton::SetAllowAllUp(bool allow) {
  if (allow == FAllowAllUp) return;
  FAllowAllUp = allow;
  UpdateExclusive();
}

void TAdvSpeedButton::SetDown(bool down) {
  if (FGroupIndex == 0) down = false;
  if (down == FDown) return;
  // A latched button cannot be raised from here unless the group allows all up. When another
  // button goes down, ButtonPressed clears FDown directly and so bypasses this check.
  if (FDown && !FAllowAllUp) return;
  FDown = down;
  // While disabled only FDown changes; RestState turns it into the right look when the button is
  // enabled again.
  if (isEnabled()) FState = down ? vsDown : vsUp;
  update();
  if (down) UpdateExclusive();
}

void TAdvSpeedButton::SetGroupIndex(int index) {
  if (index == FGroupIndex) return;
  FGroupIndex = index;
  UpdateExclusive();
}

void TAdvSpeedButton::SetImageIndex(int index) {
  if (index == FImageIndex) return;
  FImageIndex = index;
  update();
}

void TAdvSpeedButton::SetImages(TAdvImageList* images) {
  if (images == FImages) return;
  if (FImages) FImages->UnRegisterChanges(this);
  FImages = images;
  if (FImages)
    FImages->RegisterChanges(this, [this](bool freed) {
      // The list is going away, so the pointer is dropped here and the destructor will not
      // unregister from a dead list.
      if (freed) FImages = nullptr;
      update();
    });
  update();
}

void TAdvSpeedButton::SetHint(const QString& hint) {
  FHint = hint;
  ApplyHint();
}

void TAdvSpeedButton::SetShowHint(bool show) {
  FShowHint = show;
  ApplyHint();
}

void TAdvSpeedButton::ApplyHint() {
  // "Save|Save the file" has its bar at 4, giving "Save" as tool tip and "Save the file" as status
  // tip. Without a bar both get the whole text.
  const qsizetype bar = FHint.indexOf(QLatin1Char('|'));
  const QString shortHint = bar < 0 ? FHint : FHint.left(bar);
  setToolTip(FShowHint ? shortHint : QString());
  setStatusTip(bar < 0 ? FHint : FHint.mid(bar + 1));
}

void TAdvSpeedButton::Click() {
  if (OnClick) OnClick();
}

void TAdvSpeedButton::UpdateExclusive() {
  if (FGroupIndex == 0 || !parentWidget()) return;
  for (QObject* object : parentWidget()->children())
    if (auto* button = qobject_cast<TAdvSpeedButton*>(object); button && button != this)
      button->ButtonPressed(*this);
}

void TAdvSpeedButton::ButtonPressed(const TAdvSpeedButton& sender) {
  if (sender.FGroupIndex != FGroupIndex) return;
  if (sender.FDown && FDown) {
    FDown = false;
    if (isEnabled()) FState = vsUp;
    update();
  }
  // The setting is copied even when neither button is down, so the whole group follows the last
  // button that changed.
  FAllowAllUp = sender.FAllowAllUp;
}

void TAdvSpeedButton::SetHot(bool hot) {
  if (hot == FHot) return;
  FHot = hot;
  if (hot)
    AcquireHoverTimer([self = QPointer<TAdvSpeedButton>(this)] {
      if (!self) return;
      // Sets the flag directly instead of calling SetHot, because the slot has already been taken
      // from this button.
      self->FHot = false;
      self->update();
    }, this);
  else
    ReleaseHoverTimer(this);
  update();
}

void TAdvSpeedButton::RestState() { FState = FDown ? vsDown : vsUp; }

void TAdvSpeedButton::Press(Qt::MouseButton button) {
  // Buttons other than the left one count only when there is a menu to open.
  if (!isEnabled() || (button != Qt::LeftButton && !FMenu)) return;
  FDragging = true;
  SetHot(false);
  FState = vsPressed;
  update();
  if (!FMenu) {
    FPressState = 0;
    return;
  }
  FPressState = 1;
  // OpenMenu blocks until the menu closes, so the pressed look is painted now rather than queued.
  if (button == Qt::RightButton) repaint();
  if (button != Qt::LeftButton || !OnClick)
    OpenMenu();
  else
    FMenuTimer.start();
}

void TAdvSpeedButton::Release(const QPoint& position) {
  FMenuTimer.stop();
  QPointer<TAdvSpeedButton> self(this);
  // Declared before the early return and the click, so the press state is reset on every way out.
  TPressEnd end(this, FPressState, FDragging);
  if (!FDragging) return;
  if (rect().contains(position)) {
    // The latch changes before the click runs, so the handler already sees the new Down value.
    if (FGroupIndex != 0) SetDown(!FDown);
    if (FPressState != 2) Click();
    if (!self) return;
    SetHot(underMouse());
    if (isEnabled()) RestState();
    update();
  } else if (FPressState == 1) {
    RestState();
    update();
  }
}

void TAdvSpeedButton::OpenMenu() {
  if (!FMenu) return;
  QToolTip::hideText();
  FPressState = 2;
  const int menuWidth = FMenu->sizeHint().width();
  QPoint corner(0, height());
  // With a 24-pixel button and a 100-pixel menu, paRight gives x = 24 - 100 = -76 and paCenter
  // gives 12 - 50 = -38.
  if (FMenuAlignment == paRight)
    corner.rx() = width() - menuWidth;
  else if (FMenuAlignment == paCenter)
    corner.rx() = width() / 2 - menuWidth / 2;
  QPointer<TAdvSpeedButton> self(this);
  FMenu->exec(mapToGlobal(corner));
  // The menu took the release; the press ends here without a click.
  if (self) Release(QPoint(0, 0));
}

bool TAdvSpeedButton::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
      if (RouteDragEvent(this, event)) {
        const bool highlight = event->type() != QEvent::DragLeave && event->type() != QEvent::Drop && DragAccepted();
        if (highlight != FDropHighlight) {
          FDropHighlight = highlight;
          update();
        }
        return true;
      }
      break;
    default: break;
  }
  return TAdvHelpControl::event(event);
}

void TAdvSpeedButton::mousePressEvent(QMouseEvent* event) { Press(event->button()); }

void TAdvSpeedButton::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt sends a double click in place of the second press, so it must start a press too or the
  // second release would do nothing.
  Press(event->button());
  if (event->button() == Qt::LeftButton && OnDblClick) OnDblClick();
}

void TAdvSpeedButton::mouseMoveEvent(QMouseEvent* event) {
  if (!FDragging) {
    SetHot(isEnabled());
    return;
  }
  if (FPressState == 1) return;  // a menu is pending
  const TSpeedButtonState state = rect().contains(event->position().toPoint()) ? vsPressed : FDown ? vsDown : vsUp;
  if (state != FState) {
    FState = state;
    update();
  }
}

void TAdvSpeedButton::mouseReleaseEvent(QMouseEvent* event) { Release(event->position().toPoint()); }

void TAdvSpeedButton::enterEvent(QEnterEvent*) {
  if (!FDragging && isEnabled()) SetHot(true);
}

void TAdvSpeedButton::leaveEvent(QEvent*) {
  if (!FDragging) SetHot(false);
}

void TAdvSpeedButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    if (isEnabled())
      RestState();
    else {
      FState = vsDisabled;
      SetHot(false);
    }
    update();
  }
  TAdvHelpControl::changeEvent(event);
}

void TAdvSpeedButton::hideEvent(QHideEvent* event) {
  SetHot(false);
  TAdvHelpControl::hideEvent(event);
}

void TAdvSpeedButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionToolButton option;
  option.initFrom(this);
  option.state |= QStyle::State_AutoRaise;
  // initFrom sets the mouse-over flag from the real cursor position; FHot replaces it so that only
  // the owner of the hot slot lights up.
  option.state.setFlag(QStyle::State_MouseOver, FHot);
  option.state.setFlag(QStyle::State_Raised, FHot && FState == vsUp);
  option.state.setFlag(QStyle::State_Sunken, FState == vsPressed);
  option.state.setFlag(QStyle::State_On, FState == vsDown);
  if (FHot || FState == vsPressed || FState == vsDown)
    style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
  if (FImages) {
    // A 16-pixel image in a 24-pixel button sits at 4, and at 5 while pressed or down.
    const int shift = FState == vsPressed || FState == vsDown ? 1 : 0;
    const int kind = FState == vsDisabled || !isEnabled() ? ikDisabled : FHot ? ikHighContrast : ikNormal;
    FImages->DrawKind(painter, (width() - FImages->Width()) / 2 + shift, (height() - FImages->Height()) / 2 + shift,
                      FImageIndex, kind, palette());
  }
  // The corner triangle appears only when a click and a menu share the button, the case where the
  // left button must be held to reach the menu.
  if (OnClick && FMenu) {
    const int w = width(), h = height();
    const QPolygon triangle({QPoint(w - 6, h - 1), QPoint(w - 1, h - 1), QPoint(w - 1, h - 6)});
    painter.setPen(palette().color(QPalette::Dark));
    painter.setBrush(palette().color(QPalette::Light));
    painter.drawPolygon(triangle);
  }
  if (FDropHighlight) DrawPatternFrame(painter, rect(), 2, palette());
}

}  // namespace zv
