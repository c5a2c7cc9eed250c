/*
 * Shows a row of buttons, one for each open MDI document, inside the status bar, with a menu for
 * those that do not fit. The status bar works out the free space and passes it to RequestBounds;
 * Layout turns that width into a button count, a button width and a first x, which painting and
 * hit testing then share. An index below FVisibleCount means a document button, FVisibleCount
 * itself the overflow strip, and -1 nothing. Documents are held weakly: the panel watches their
 * events for repainting and drops them when they are destroyed.
 */
#include "framework/controls/AdvTaskBar.h"

#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QToolTip>
#include <algorithm>

#include "foundation/CommonUtils.h"
#include "framework/controls/Commands.h"

namespace zv {

namespace {

constexpr int kOverflowWidth = 12;

// A form inside an MDI area is compared with that area's active one; a form that stands outside
// any area is asked about its own window.
bool IsActive(const QMdiSubWindow* form) {
  return form->mdiArea() ? form->mdiArea()->activeSubWindow() == form : form->isActiveWindow();
}

}  // namespace

TTaskPanel::TTaskPanel(QWidget* parent)
    : QWidget(parent),
      FOverflowMenu(std::make_unique<QMenu>()),
      FWindowMenu(std::make_unique<QMenu>()),
      FCommands(new TCommandSet(FWindowMenu.get())) {
  // Qt does not clear the background for an opaque widget, so paintEvent has to fill the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without mouse tracking, move events would come only while a button is held, and no button
  // would light up under the pointer.
  setMouseTracking(true);
  FOverflowMenu->setObjectName(QStringLiteral("Menu"));
  FWindowMenu->setObjectName(QStringLiteral("PopupMenu"));
  // The three commands are built once and act on whatever FMenuWindow refers to when they are
  // chosen. PopupWindowMenu sets it before each popup; if it is null the command does nothing.
  auto addItem = [this](const std::string& id, const char* name, auto action) {
    QAction* item = FCommands->Add(id, [this, action] {
      if (FMenuWindow) action(FMenuWindow.data());
    });
    item->setObjectName(QString::fromLatin1(name));
    FWindowMenu->addAction(item);
  };
  addItem("TaskPanel.Restore", "RestoreItem", [](QMdiSubWindow* form) { form->showNormal(); });
  addItem("TaskPanel.Minimize", "MinimizeItem", [](QMdiSubWindow* form) { form->showMinimized(); });
  FWindowMenu->addSeparator()->setObjectName(QStringLiteral("N1"));
  addItem("TaskPanel.Close", "CloseItem", [](QMdiSubWindow* form) { form->close(); });
}

TTaskPanel::~TTaskPanel() {
  for (const auto& form : FForms)
    if (form) form->removeEventFilter(this);
}

// Returns nullptr for an index out of range and for an entry whose form is gone, so callers test
// the result.
QMdiSubWindow* TTaskPanel::Document(int index) const {
  if (index < 0 || index >= DocumentCount()) return nullptr;
  return qobject_cast<QMdiSubWindow*>(FForms[static_cast<size_t>(index)].data());
}

void TTaskPanel::AddDocument(QMdiSubWindow* form) {
  FForms.emplace_back(form);
  form->installEventFilter(this);
  connect(form, &QObject::destroyed, this, &TTaskPanel::FormDestroyed);
  connect(form, &QMdiSubWindow::windowStateChanged, this, qOverload<>(&QWidget::update));
  Layout();
}

void TTaskPanel::FormDestroyed(QObject* form) {
  // When destroyed is emitted, the object is no longer a QMdiSubWindow, so it is only compared by
  // address here. Entries whose QPointer has already been cleared are removed as well.
  FForms.erase(std::remove_if(FForms.begin(), FForms.end(),
                              [form](const QPointer<QObject>& f) { return !f || f.data() == form; }),
               FForms.end());
  Layout();
}

void TTaskPanel::UpdateDocument(QMdiSubWindow* form) {
  for (int i = 0; i < std::min(FVisibleCount, DocumentCount()); ++i)
    if (Document(i) == form) update(ButtonRect(i));
}

bool TTaskPanel::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowTitleChange:
    case QEvent::WindowIconChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate: update(); break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

void TTaskPanel::RequestBounds(const QRect& bounds) {
  const QRect current = geometry();
  // When every button is shown at full width, a request that only extends the panel to the left
  // gains nothing, so the narrower geometry stays. The first request always passes because
  // FRequestedWidth is still 0. Once more documents make the buttons narrower than 100, the next
  // request is accepted again.
  const bool fullButtons = FButtonWidth >= 100 && AllVisible();
  if (bounds.top() == current.top() && bounds.height() == current.height() && bounds.right() == current.right() &&
      bounds.left() <= current.left() && fullButtons && FRequestedWidth != 0)
    return;
  FRequestedWidth = bounds.width();
  setGeometry(bounds);
  Layout();
}

// Buttons are between 50 and 100 wide. A width of 300 with 4 documents gives 294 / 4 = 73 each.
// With 8 documents, 406 would be needed, so 282 / 50 = 5 are shown, each 282 / 5 = 56 wide, and
// the rest go to the menu. The 6 is the room left of the buttons; the 18 adds the overflow strip.
void TTaskPanel::Layout() {
  const int n = DocumentCount();
  const int r = FRequestedWidth;
  if (r < n * 50 + 6) {
    FVisibleCount = (r - 18) / 50;
    FButtonWidth = FVisibleCount > 0 ? (r - 18) / FVisibleCount : 100;
  } else {
    FVisibleCount = n;
    FButtonWidth = n > 0 ? std::min((r - 6) / n, 100) : 100;
  }
  // A very small or negative request can give a negative count; from here on it is 0 at least.
  FVisibleCount = std::max(FVisibleCount, 0);
  const int needed = FVisibleCount * FButtonWidth + (AllVisible() ? 6 : 18);
  if (width() < needed) {
    const QRect g = geometry();
    // Grows to the left: the right edge stays where the status bar put it.
    setGeometry(g.right() + 1 - needed, g.top(), needed, g.height());
  }
  // The buttons are aligned to the right. In the example with 5 buttons of 56 and a width of 300,
  // the first starts at 300 - 280 - 12 = 8.
  FFirstX = std::max(width() - FButtonWidth * FVisibleCount - (AllVisible() ? 0 : kOverflowWidth), 6);
  // The indexes may stand for other documents now, so the highlight and the press are dropped.
  FHotIndex = -1;
  FPressed = false;
  update();
}

int TTaskPanel::HitTest(const QPoint& point) const {
  const int first = width() - FButtonWidth * FVisibleCount - (AllVisible() ? 0 : kOverflowWidth);
  if (point.y() < 0 || point.y() >= height() || point.x() < first || point.x() >= width() || FButtonWidth <= 0)
    return -1;
  // In that example x 290 gives (290 - 8) / 56 = 5, which equals FVisibleCount and so means the
  // overflow strip. Callers must compare with FVisibleCount before using the result as a document
  // index.
  return std::min((point.x() - first) / FButtonWidth, FVisibleCount);
}

QRect TTaskPanel::ButtonRect(int index) const {
  if (index >= FVisibleCount) {
    const int left = FFirstX + FVisibleCount * FButtonWidth;
    return QRect(left, 0, width() - left, height());
  }
  return QRect(FFirstX + index * FButtonWidth, 0, FButtonWidth, height());
}

void TTaskPanel::SetHotIndex(int index) {
  if (index == FHotIndex) return;
  if (FHotIndex >= 0) update(ButtonRect(FHotIndex));
  FHotIndex = index;
  // A tip still on screen belongs to the button just left. The overflow strip and the empty area
  // get an empty tip.
  QToolTip::hideText();
  QMdiSubWindow* form = index >= 0 && index < FVisibleCount ? Document(index) : nullptr;
  setToolTip(form ? form->windowTitle() : QString());
  if (FHotIndex >= 0) update(ButtonRect(FHotIndex));
}

void TTaskPanel::PaintButton(QPainter& painter, int index) {
  QMdiSubWindow* form = Document(index);
  if (!form) return;
  const QRect r = ButtonRect(index);
  const bool active = IsActive(form);
  const bool hot = index == FHotIndex;
  QStyleOptionToolButton option;
  option.initFrom(this);
  option.rect = r;
  // initFrom sets this flag when the mouse is anywhere over the panel; only the button at
  // FHotIndex may look hovered.
  option.state &= ~QStyle::State_MouseOver;
  option.state |= QStyle::State_AutoRaise;
  if (active) option.state |= QStyle::State_On;
  if (hot) option.state |= QStyle::State_MouseOver | QStyle::State_Raised;
  if (hot && FPressed) option.state |= QStyle::State_Sunken;
  if (active || hot) style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
  QFont font = this->font();
  font.setBold(active);
  painter.setFont(font);
  painter.setPen(palette().color(QPalette::ButtonText));
  const QRect textRect(r.left() + 20, r.top(), std::max(r.width() - 20, 0), r.height());
  const QString caption = QFontMetrics(font).elidedText(form->windowTitle(), Qt::ElideRight, textRect.width() - 2);
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
  form->windowIcon().paint(&painter, QRect(r.left() + 2, (height() - 16) / 2, 16, 16));
}

void TTaskPanel::PaintOverflowButton(QPainter& painter) {
  const QRect r = ButtonRect(FVisibleCount);
  const bool hot = FHotIndex == FVisibleCount;
  const int shift = hot && FPressed ? 1 : 0;
  if (hot) {
    QStyleOptionToolButton option;
    option.initFrom(this);
    option.rect = r;
    option.state |= QStyle::State_MouseOver | QStyle::State_Raised;
    if (FPressed) option.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
  }
  // A small downward arrow, 8 by 5.
  const int x = r.left() + (kOverflowWidth - 8) / 2 + shift, y = 4 + shift;
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().color(QPalette::ButtonText));
  const QPoint arrow[] = {{x, y}, {x + 8, y}, {x + 4, y + 4}};
  painter.drawPolygon(arrow, 3);
}

void TTaskPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  painter.fillRect(QRect(FFirstX - 4, 0, 1, height()), palette().color(QPalette::Dark));
  painter.fillRect(QRect(FFirstX - 3, 0, 1, height()), palette().color(QPalette::Light));
  for (int i = 0; i < std::min(FVisibleCount, DocumentCount()); ++i) PaintButton(painter, i);
  if (!AllVisible()) PaintOverflowButton(painter);
}

void TTaskPanel::mouseMoveEvent(QMouseEvent* event) { SetHotIndex(HitTest(event->position().toPoint())); }

void TTaskPanel::leaveEvent(QEvent* event) {
  SetHotIndex(-1);
  QWidget::leaveEvent(event);
}

void TTaskPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint point = event->position().toPoint();
  SetHotIndex(HitTest(point));
  FPressed = true;
  // ButtonRect takes no negative index, so a press outside the buttons repaints the first one.
  update(ButtonRect(std::max(FHotIndex, 0)));
  if (FHotIndex == FVisibleCount && !AllVisible()) {
    PopupOverflowMenu();
    // The menu took the press: it ends as a release at the same point.
    SetHotIndex(HitTest(point));
    FPressed = false;
    update();
  }
}

void TTaskPanel::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  const int index = HitTest(point);
  if (event->button() == Qt::LeftButton) {
    SetHotIndex(index);
    FPressed = false;
    update();
    // The button under the release counts, whichever one was pressed.
    if (index >= 0 && index < FVisibleCount) ActivateDocument(Document(index));
  } else if (event->button() == Qt::RightButton && index >= 0 && index < FVisibleCount) {
    PopupWindowMenu(Document(index), mapToGlobal(point));
  }
}

void TTaskPanel::ActivateDocument(QMdiSubWindow* form) {
  if (!form) return;
  // A minimized form is restored first, since making it active alone would leave it minimized.
  if (form->isMinimized()) form->showNormal();
  if (form->mdiArea())
    form->mdiArea()->setActiveSubWindow(form);
  else
    form->activateWindow();
}

void TTaskPanel::PopupOverflowMenu() {
  FOverflowMenu->clear();
  for (int i = FVisibleCount; i < DocumentCount(); ++i) {
    QMdiSubWindow* form = Document(i);
    if (!form) continue;
    // The form can be closed while the menu is open; the weak pointer then yields null, which
    // ActivateDocument ignores.
    QPointer<QMdiSubWindow> target(form);
    QAction* item = FCommands->AddItem(FOverflowMenu.get(), "TaskPanel.Windows", form->windowTitle(),
                                       [target] { ActivateDocument(target.data()); });
    item->setIcon(form->windowIcon());
    item->setChecked(IsActive(form));
    if (IsActive(form)) {
      QFont bold = item->font();
      bold.setBold(true);
      item->setFont(bold);
    }
  }
  FOverflowMenu->popup(mapToGlobal(QPoint(width(), 0)));
}

void TTaskPanel::PopupWindowMenu(QMdiSubWindow* form, const QPoint& screenPoint) {
  FMenuWindow = form;
  const bool minimized = form->isMinimized();
  FCommands->SetEnabled("TaskPanel.Restore", minimized);
  FCommands->SetEnabled("TaskPanel.Minimize", !minimized);
  // Right-aligned at the click.
  FWindowMenu->popup(screenPoint - QPoint(FWindowMenu->sizeHint().width(), 0));
}

// ---- the status bar

TTaskStatusBar::TTaskStatusBar(QWidget* parent) : TAdvStatusBar(parent), FTaskPanel(new TTaskPanel(this)) {}

void TTaskStatusBar::AddDocument(QMdiSubWindow* form) {
  FTaskPanel->AddDocument(form);
  LayoutTaskPanel();
}

void TTaskStatusBar::UpdateDocument(QMdiSubWindow* form) {
  if (FTaskPanel->isVisible()) FTaskPanel->UpdateDocument(form);
}

void TTaskStatusBar::SetTaskPanelVisible(bool visible) {
  FTaskPanelVisible = visible;
  FTaskPanel->setVisible(visible);
}

void TTaskStatusBar::LayoutTaskPanel() {
  // The panel starts where the last panel (the filler) starts: the widths alone leave out the
  // layout's margin and spacing, and the panel then covered the end of the last fixed panel. The
  // layout is brought up to date first, since the panels may have been rebuilt a moment ago. A hidden
  // bar has no laid-out panels yet, so there the widths are all there is to go by.
  if (layout() && isVisible()) layout()->activate();
  int sum = 0;
  QLabel* filler = PanelCount() > 0 ? Panel(PanelCount() - 1) : nullptr;
  // With a single panel the filler is the only one, and the loop below leaves the sum at 0.
  if (filler && isVisible() && filler->geometry().isValid() && PanelCount() > 1)
    sum = filler->geometry().left();
  else
    for (int i = 0; i + 1 < PanelCount(); ++i)
      if (QLabel* panel = Panel(i)) sum += panel->minimumWidth();
  const QWidget* main = window();
  const bool grip = isSizeGripEnabled() && !(main && main->isMaximized());
  // Keeps 17 pixels free for the size grip, which does not count in a maximized window. A bar 800
  // wide gives a right edge of 783 with the grip and 799 without.
  const int right = grip ? width() - 17 : width() - 1;
  // Leaves at least 18 pixels, the width Layout needs for the overflow strip alone, even if the
  // fixed panels fill the bar. The task panel then overlaps them, which is why it is raised.
  const int left = std::min(sum, right - 18);
  const int panelHeight = ScaleForDpi(18);
  const int top = (height() - panelHeight) / 2;
  FTaskPanel->RequestBounds(QRect(left, top, right - left, panelHeight));
  FTaskPanel->raise();
}

void TTaskStatusBar::resizeEvent(QResizeEvent* event) {
  TAdvStatusBar::resizeEvent(event);
  LayoutTaskPanel();
}

void TTaskStatusBar::showEvent(QShowEvent* event) {
  TAdvStatusBar::showEvent(event);
  // Bounds worked out while the bar was hidden rest on minimum widths only; now the real panel
  // positions can be used.
  LayoutTaskPanel();
}

}  // namespace zv
