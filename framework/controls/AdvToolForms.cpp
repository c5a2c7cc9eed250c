#include "framework/controls/AdvToolForms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QWhatsThis>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <qdrawutil.h>
#include <xcb/xcb.h>

#include "foundation/CommonUtils.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvDockGeometry.h"
#include "framework/controls/AdvGraphics.h"
#include "framework/controls/AdvHelp.h"
#include "framework/controls/ExposeWatch.h"
#include "framework/controls/GuiHooksQt.h"

namespace zv {

// The mouse capture of a drag. The main window holds the grab for the dragged form: the form hides
// while it is over the dock bar, and X ends the grab of a window that is unmapped.
//
// The grab ends when the program handles the release, which on a busy machine is well after the user
// let go: a press made in between (the dropped window grabbed again at once) still goes to the main
// window. Until the main window's next press the capture watches for that press and hands it to the
// window of the program that lies under it, where the user made it.
class TDragCapture : public QObject {
public:
  void Start(QWidget* holder, TToolForm* form) {
    Stop();
    StopWatching();
    FHolder = holder;
    FForm = form;
    holder->installEventFilter(this);
    holder->grabMouse();
  }
  void Stop() {
    if (FHolder) {
      FHolder->removeEventFilter(this);
      FHolder->releaseMouse();
      FWatched = FHolder->windowHandle();
      if (FWatched) FWatched->installEventFilter(this);
    }
    FHolder = nullptr;
    FForm = nullptr;
  }
  TToolForm* Form() const { return FForm; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == FWatched && FWatched && event->type() == QEvent::MouseButtonPress) return PressAfterGrab(event);
    if (watched != FHolder || !FForm) return false;
    if (event->type() == QEvent::MouseMove) {
      FForm->DragMove(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* release = static_cast<QMouseEvent*>(event);
      if (release->button() == Qt::LeftButton) FForm->DragRelease(release->globalPosition().toPoint());
      return true;
    }
    return false;
  }

private:
  // A press the main window's window received after the grab: one over another window of the program
  // was meant for that window (without a grab X sends a press to the window on top). It goes there
  // as the window system would have sent it.
  bool PressAfterGrab(QEvent* event) {
    QWindow* holder = FWatched;
    StopWatching();
    auto* press = static_cast<QMouseEvent*>(event);
    const QPointF global = press->globalPosition();
    QWindow* under = QGuiApplication::topLevelAt(global.toPoint());
    if (!under || under == holder) return false;
    QMouseEvent forwarded(press->type(), under->mapFromGlobal(global), global, press->button(), press->buttons(),
                          press->modifiers(), press->pointingDevice());
    forwarded.setTimestamp(press->timestamp());
    QCoreApplication::sendEvent(under, &forwarded);
    return true;
  }
  void StopWatching() {
    if (FWatched) FWatched->removeEventFilter(this);
    FWatched = nullptr;
  }

  QPointer<QWidget> FHolder;
  QPointer<TToolForm> FForm;
  QPointer<QWindow> FWatched;
};

namespace {

// The frame of a floating window, where it is resized.
constexpr int FloatingBorder = 3;
constexpr int OpacityStep = 16;
constexpr int DragFrameWidth = 4;
constexpr qreal OverlayOpacity = 128 / 255.0;

QPoint lastDragCursor;

TDragCapture& DragCapture() {
  static TDragCapture capture;
  return capture;
}

std::intptr_t PackOffset(const QPoint& offset) {
  return static_cast<std::intptr_t>(static_cast<std::uint16_t>(offset.x()) |
                                    static_cast<std::uint32_t>(static_cast<std::uint16_t>(offset.y())) << 16);
}

QRect GlobalRect(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

}  // namespace

bool LayeredWindowsAvailable() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return true;
  // A compositing manager owns the selection of the screen's compositing atom.
  static const char name[] = "_NET_WM_CM_S0";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
  if (!atom) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
  const bool composited = atom->atom != XCB_ATOM_NONE && owner && owner->owner != XCB_WINDOW_NONE;
  std::free(owner);
  std::free(atom);
  return composited;
}

// ---- tool window

TToolForm::TToolForm(TToolPanel* panel)
    : QWidget(panel, panel->Docked() ? Qt::Widget : Qt::Tool | Qt::FramelessWindowHint), FToolPanel(panel) {
  panel->FToolForm = this;
  setFocusPolicy(Qt::ClickFocus);
  if (panel->Docked()) return;
  setMouseTracking(true);
  FCaptionHelp = new TCaptionButton(this);
  FCaptionHelp->SetGlyph(biHelp);
  FCaptionHelp->SetHint(QStringLiteral("Help|"));
  FCaptionHelp->OnClick = [] { QWhatsThis::enterWhatsThisMode(); };
  FCaptionClose = new TCaptionButton(this);
  FCaptionClose->SetGlyph(biClose);
  FCaptionClose->SetHint(QStringLiteral("Close|"));
  FCaptionClose->OnClick = [this] { close(); };
}

TToolForm::~TToolForm() {
  EndCapture();
  delete FOverlay.data();
  delete FFrame.data();
}

bool TToolForm::Floating() const { return isWindow(); }

QMargins TToolForm::FloatingMargins() {
  return QMargins(FloatingBorder, FloatingBorder + ToolCaptionHeight, FloatingBorder, FloatingBorder);
}

QPoint TToolForm::DragCursor() { return lastDragCursor; }

void TToolForm::AfterConstruction() {
  ApplyUiFont(this);
  const QMargins around = Floating() ? FloatingMargins() : QMargins();
  setContentsMargins(around);
  // Size limits were given for the form's content; the window is larger by its frame and caption.
  const int horizontal = around.left() + around.right(), vertical = around.top() + around.bottom();
  if (maximumWidth() < QWIDGETSIZE_MAX) setMaximumWidth(maximumWidth() + horizontal);
  if (minimumWidth() > 0) setMinimumWidth(minimumWidth() + horizontal);
  if (maximumHeight() < QWIDGETSIZE_MAX) setMaximumHeight(maximumHeight() + vertical);
  if (minimumHeight() > 0) setMinimumHeight(minimumHeight() + vertical);
  if (!Floating()) return;
  setGeometry(FToolPanel->FloatingRect());
  UpdateOpacity();
  PlaceCaptionButtons();
}

void TToolForm::UpdateOpacity() {
  if (!Floating()) return;
  const int opacity = FToolPanel->Opacity();
  setWindowOpacity(opacity < MaxToolOpacity ? opacity / 255.0 : 1.0);
}

bool TToolForm::IsShortCut(QKeyEvent*) { return false; }

void TToolForm::ChangeOpacity(int delta) {
  FToolPanel->SetOpacity(FToolPanel->Opacity() + delta);
  UpdateOpacity();
}

void TToolForm::PlaceCaptionButtons() {
  if (!FCaptionClose) return;
  const int top = FloatingBorder + 3, right = width() - FloatingBorder - 3;
  FCaptionClose->move(right - 16, top);
  FCaptionHelp->move(right - 34, top);
  const QColor ink = ToolCaptionTextColor(isActiveWindow(), palette());
  FCaptionClose->SetInk(ink);
  FCaptionHelp->SetInk(ink);
}

Qt::Edges TToolForm::FrameEdgesAt(const QPoint& position) const {
  Qt::Edges edges;
  if (!Floating()) return edges;
  if (position.x() < FloatingBorder) edges |= Qt::LeftEdge;
  if (position.x() >= width() - FloatingBorder) edges |= Qt::RightEdge;
  if (position.y() < FloatingBorder) edges |= Qt::TopEdge;
  if (position.y() >= height() - FloatingBorder) edges |= Qt::BottomEdge;
  return edges;
}

// ---- dragging

void TToolForm::BeginDrag(const QPoint& cursor) {
  // A drag handed on after the button went up has nothing to follow.
  if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
  lastDragCursor = cursor;
  FDragState = 1;
  FStartCursor = cursor;
  FStartOrigin = Floating() ? geometry().topLeft() : FToolPanel->mapToGlobal(QPoint(0, 0));
  FFrameMode = !(IsDragFullWindows() && LayeredWindowsAvailable());
  DragCapture().Start(FToolPanel->window(), this);
}

void TToolForm::EndCapture() {
  if (DragCapture().Form() == this) DragCapture().Stop();
}

void TToolForm::DragMove(const QPoint& cursor) {
  lastDragCursor = cursor;
  if (FDragState == 1) {
    const QPoint moved = cursor - FStartCursor;
    const int threshold = QApplication::startDragDistance();
    if (std::abs(moved.x()) <= threshold && std::abs(moved.y()) <= threshold) return;
    FDragState = 2;
  } else if (FDragState == 2) {
    const QRect before = FDragRect;
    const bool dockedBefore = FDockTarget;
    ComputeDropTarget(cursor);
    if (FDragRect == before && FDockTarget == dockedBefore) return;
  } else {
    return;
  }
  ComputeDropTarget(cursor);
  if (FFrameMode) {
    if (!FFrame) FFrame = new TDragFrame();
    FFrame->Place(FDragRect);
  } else {
    ApplyFeedback(true);
  }
}

void TToolForm::DragRelease(const QPoint& cursor) {
  lastDragCursor = cursor;
  const bool dragging = FDragState == 2;
  FDragState = 0;
  EndCapture();
  if (!dragging) return;
  delete FFrame.data();
  ComputeDropTarget(cursor);
  ApplyFeedback(false);
}

void TToolForm::ComputeDropTarget(const QPoint& cursor) {
  TDockPanel* dockPanel = FToolPanel->DockPanel();
  const QRect dockRect = dockPanel->isVisible() ? GlobalRect(dockPanel) : QRect();
  std::vector<TDockedPanelRect> docked;
  std::vector<QRect> floating;
  for (TToolPanel* panel : dockPanel->Panels()) {
    if (panel->Docked() && panel->isVisible())
      docked.push_back({panel->Index(), GlobalRect(panel)});
    else if (!panel->Docked() && panel != FToolPanel && panel->ToolForm() && panel->ToolForm()->isVisible())
      floating.push_back(panel->ToolForm()->geometry());
  }
  const int draggedHeight = FToolPanel->Expanded() ? FToolPanel->ExpandedHeight() : ToolCaptionHeight;
  if (const std::optional<TDockDrop> drop = FindDockDrop(cursor, dockRect, docked, draggedHeight)) {
    FDockTarget = true;
    FTargetPanel = drop->TargetIndex >= 0 ? dockPanel->Panels().at(static_cast<size_t>(drop->TargetIndex)) : nullptr;
    FDragRect = drop->Rect;
    return;
  }
  FDockTarget = false;
  FTargetPanel = nullptr;
  const QSize size = FToolPanel->FloatingRect().size();
  const QPoint position = SnapFloatingPosition(FStartOrigin + cursor - FStartCursor, size, floating,
                                               GlobalRect(FToolPanel->window()));
  FDragRect = QRect(position, size);
}

void TToolForm::ApplyFeedback(bool dragging) {
  if (!FDockTarget) {
    delete FOverlay.data();
    FToolPanel->SetFloatingRect(FDragRect);
    if (Floating()) show();
  } else if (dragging) {
    if (FOverlay)
      FOverlay->setGeometry(FDragRect);
    else
      FOverlay = new TDragOverlay(FDragRect);
    if (Floating()) hide();
  } else {
    delete FOverlay.data();
    TAdvDockBar* dockBar = FToolPanel->DockBar();
    dockBar->MoveFloatingPanelsToEnd();
    FToolPanel->MoveTo(FTargetPanel ? FTargetPanel->Index() : dockBar->GetToolPanelCount() - 1);
  }
  if (dragging && FToolPanel->Docked() && !FDockTarget) {
    // Torn off: a floating window takes the drag over, so this one stops following; it keeps the
    // capture until then, so the cursor is known where the new window comes up.
    FDragState = 0;
    QCoreApplication::postEvent(FToolPanel, new TPostedMessageEvent(WM_TOOLDOCK, tdTearOff,
                                                                    PackOffset(FStartCursor - FStartOrigin)));
  } else if (!dragging) {
    QCoreApplication::postEvent(FToolPanel, new TPostedMessageEvent(WM_TOOLDOCK, FDockTarget ? tdDock : tdFloat, 0));
  }
}

// ---- events

QString TToolForm::WindowHelpTopic() const {
  return QStringLiteral("Html/workspace/workspace.html#") +
         QString::fromLatin1(metaObject()->className()).section(QLatin1String("::"), -1);
}

bool TToolForm::event(QEvent* event) {
  // Reached when no control of the window answered.
  const bool help = event->type() == QEvent::WhatsThis || event->type() == QEvent::QueryWhatsThis;
  if (help && HandleWindowHelp(event, WindowHelpTopic())) return true;
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
    PlaceCaptionButtons();
    update();
  }
  return QWidget::event(event);
}

void TToolForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowTitleChange) {
    FToolPanel->InvalidateCaption();
    update(0, 0, width(), FloatingBorder + ToolCaptionHeight);
  }
  QWidget::changeEvent(event);
}

void TToolForm::closeEvent(QCloseEvent* event) {
  if (!Floating()) return;
  // Closing hides the window; the panel keeps it for the next Show.
  event->ignore();
  FToolPanel->Collapse();
}

void TToolForm::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    // The "=" key, also read as "+" with Shift or on the keypad, raises the opacity; "-" lowers it.
    if (event->key() == Qt::Key_Equal || event->key() == Qt::Key_Plus) {
      ChangeOpacity(OpacityStep);
      return;
    }
    if (event->key() == Qt::Key_Minus) {
      ChangeOpacity(-OpacityStep);
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void TToolForm::mousePressEvent(QMouseEvent* event) {
  if (!Floating() || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QPoint position = event->position().toPoint();
  if (const Qt::Edges edges = FrameEdgesAt(position)) {
    if (windowHandle()) windowHandle()->startSystemResize(edges);
    return;
  }
  if (position.y() < FloatingBorder + ToolCaptionHeight) {
    raise();
    activateWindow();
    BeginDrag(event->globalPosition().toPoint());
  }
}

void TToolForm::mouseMoveEvent(QMouseEvent* event) {
  if (!Floating() || event->buttons() != Qt::NoButton) return QWidget::mouseMoveEvent(event);
  const Qt::Edges edges = FrameEdgesAt(event->position().toPoint());
  if ((edges & (Qt::LeftEdge | Qt::TopEdge)) == (Qt::LeftEdge | Qt::TopEdge) ||
      (edges & (Qt::RightEdge | Qt::BottomEdge)) == (Qt::RightEdge | Qt::BottomEdge))
    setCursor(Qt::SizeFDiagCursor);
  else if ((edges & (Qt::RightEdge | Qt::TopEdge)) == (Qt::RightEdge | Qt::TopEdge) ||
           (edges & (Qt::LeftEdge | Qt::BottomEdge)) == (Qt::LeftEdge | Qt::BottomEdge))
    setCursor(Qt::SizeBDiagCursor);
  else if (edges & (Qt::LeftEdge | Qt::RightEdge))
    setCursor(Qt::SizeHorCursor);
  else if (edges & (Qt::TopEdge | Qt::BottomEdge))
    setCursor(Qt::SizeVerCursor);
  else
    unsetCursor();
}

void TToolForm::setVisible(bool visible) {
  const bool shows = visible && !isVisible() && Floating();
  QWidget::setVisible(visible);
  if (!visible) FFraming = false;
  if (!shows || !isVisible()) return;
  // The place it shows at, fitted to the screen as it showed, is the panel's now.
  FToolPanel->SetFloatingRect(geometry());
  // While the window manager frames the window, the X11 platform now and then reports it at the
  // screen's top left corner, where it is not (each time for a window placed anew while hidden): taken,
  // that place would be stored and the window would open there next time. Once the window is exposed
  // the reports are over; it is put where the program placed it, and both agree again.
  FFraming = true;
  RunWhenExposed(*this, [this] {
    if (!FFraming) return;
    FFraming = false;
    if (geometry() != FToolPanel->FloatingRect()) setGeometry(FToolPanel->FloatingRect());
  });
}

void TToolForm::moveEvent(QMoveEvent* event) {
  if (Floating() && !FFraming) FToolPanel->SetFloatingRect(geometry());
  QWidget::moveEvent(event);
}

void TToolForm::resizeEvent(QResizeEvent* event) {
  if (Floating()) {
    if (!FFraming) FToolPanel->SetFloatingRect(geometry());
    PlaceCaptionButtons();
  }
  QWidget::resizeEvent(event);
}

void TToolForm::paintEvent(QPaintEvent*) {
  if (!Floating()) return;
  QPainter painter(this);
  const QBrush face(palette().color(QPalette::Button));
  qDrawShadePanel(&painter, rect(), palette(), false, 1, &face);
  const QRect caption(FloatingBorder, FloatingBorder, width() - 2 * FloatingBorder, ToolCaptionHeight);
  const int buttonsLeft = FCaptionHelp ? FCaptionHelp->x() - 2 : caption.right();
  PaintToolCaption(painter, caption, windowTitle(), isActiveWindow(), ToolCaptionFont(), buttonsLeft, palette());
}

// ---- drop feedback

namespace {

constexpr Qt::WindowFlags FeedbackWindowFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                                                Qt::WindowTransparentForInput;

}  // namespace

TDragOverlay::TDragOverlay(const QRect& rect) : QWidget(nullptr, FeedbackWindowFlags) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setWindowOpacity(OverlayOpacity);
  setGeometry(rect);
  show();
}

void TDragOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Highlight));
  QPen pen(palette().color(QPalette::HighlightedText), 2);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

TDragFrame::TDragFrame() : QWidget(nullptr, FeedbackWindowFlags) { setAttribute(Qt::WA_ShowWithoutActivating); }

void TDragFrame::Place(const QRect& rect) {
  setGeometry(rect);
  const QRect inside = QRect(QPoint(0, 0), rect.size()).adjusted(DragFrameWidth, DragFrameWidth, -DragFrameWidth,
                                                                   -DragFrameWidth);
  setMask(QRegion(0, 0, rect.width(), rect.height()).subtracted(QRegion(inside)));
  show();
  update();
}

void TDragFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Base));
  DrawPatternFrame(painter, rect(), DragFrameWidth, palette());
}

}  // namespace zv
