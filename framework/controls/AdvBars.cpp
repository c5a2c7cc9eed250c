/*
 * Implements bars that fold away to a small grip: a roll-up bar, a tool bar built on it, and a
 * dock bar that holds a scrolling column of tool panels. A click on the grip switches the rolled
 * state; the roll-up bar then shrinks in height and the dock bar in width, after keeping the size
 * to return to. The dock bar sets the width and TDockPanel stacks the docked panels within it,
 * laying them out again when its viewport changes size. Both react to resize events that their own
 * changes cause, so flags and comparisons with the stored width stop the recursion.
 */
#include "framework/controls/AdvBars.h"

#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolBar>
#include <algorithm>
#include <array>
#include <memory>

#include "foundation/CommonUtils.h"
#include "framework/controls/AdvGraphics.h"
#include "framework/controls/AdvImageList.h"
#include "framework/controls/AdvToolForms.h"
#include "framework/controls/AdvToolPanel.h"

namespace zv {
namespace {

// The width of the upright grip: its image is 10 wide and TGripButton adds 2.
constexpr int RolledInWidth = 12;
// The floor for the dock bar's minimum width; UpdateMinWidth raises it when a tool form needs
// more.
constexpr int MinDockWidth = 128;
// The dock bar's left edge stays this far from its parent's left.
constexpr int DockBarLeftMargin = 64;
constexpr int SizingColumnWidth = 4;
// Leaves 2 pixels over the upright grip, which is 26 + 2 = 28 high.
constexpr int ToolBarHeight = 30;

int ScrollBarExtent(const QWidget* widget) { return widget->style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

}  // namespace

// The value of the enumerator is the index into both arrays, so the table must keep the order of
// TBarImage; a value outside it makes at() throw. Each list is made on first use and then shared
// by all buttons. The grip sizes equal the design boxes of their artwork, so they are not
// stretched at normal scale.
TAdvImageList& BarImages(TBarImage image) {
  struct TKind {
    const char* Name;
    int Width, Height;
  };
  static const std::array<TKind, 6> kinds = {{{"ADVBARS_GRIP_VER", 10, 26},
                                              {"ADVBARS_GRIP_HOR", 24, 7},
                                              {"ADVBARS_HELPBUTTON", 16, 16},
                                              {"ADVBARS_HIDEBUTTON", 16, 16},
                                              {"ADVBARS_SHOWBUTTON", 16, 16},
                                              {"ADVBARS_CLOSEBUTTON", 16, 16}}};
  // The lists live as long as the program: buttons may still be linked to them while it ends.
  static std::array<TAdvImageList*, 6> lists{};
  TAdvImageList*& list = lists.at(static_cast<size_t>(image));
  if (!list) {
    const TKind& kind = kinds.at(static_cast<size_t>(image));
    list = TAdvImageList::CreateFromResource(kind.Width, kind.Height, QString::fromLatin1(kind.Name)).release();
  }
  return *list;
}

// ---- grip and caption buttons

TGripButton::TGripButton(QWidget* parent) : TAdvSpeedButton(parent) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  // Made to differ from the value set next, so that the early return in SetVertical cannot skip
  // the first set-up.
  FVertical = false;
  SetVertical(true);
}

void TGripButton::SetVertical(bool vertical) {
  if (vertical == FVertical && Images()) return;
  FVertical = vertical;
  TAdvImageList& images = BarImages(vertical ? biGripVertical : biGripHorizontal);
  SetImages(&images);
  SetImageIndex(0);
  // One pixel to spare on each side: 12 by 28 upright, 26 by 9 lying. The bars take their
  // rolled-up size and their left margin from this, so SetVertical must come before reading the
  // grip's size.
  resize(images.Width() + 2, images.Height() + 2);
}

TCaptionButton::TCaptionButton(QWidget* parent) : TAdvSpeedButton(parent) {
  resize(16, 16);
  SetImageIndex(0);
}

void TCaptionButton::SetGlyph(TBarImage image) { SetImages(&BarImages(image)); }

// The drawn caption glyphs take their colour from the WindowText role, so changing it recolours
// them. An ink already in use returns early, which spares a palette change and the repaint that
// follows.
void TCaptionButton::SetInk(const QColor& ink) {
  QPalette inked = palette();
  if (inked.color(QPalette::WindowText) == ink) return;
  inked.setColor(QPalette::WindowText, ink);
  setPalette(inked);
}

// ---- roll-up bar

TAdvBar::TAdvBar(QWidget* parent) : QFrame(parent), FGrip(new TGripButton(this)) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  FGrip->move(0, 0);
  // Reads the state at the time of the click, so one handler serves both directions. The grip is a
  // child of the bar and cannot outlive the captured pointer.
  FGrip->OnClick = [this] { SetRolledUp(!FRolledUp); };
  // Children are laid out right of the grip.
  setContentsMargins(FGrip->width(), 0, 0, 0);
  UpdateHint();
}

void TAdvBar::SetRolledUp(bool rolledUp) {
  if (rolledUp)
    RollUp();
  else
    Unroll();
}

// Hides and records the children that are not hidden yet, leaving out the grip and separate
// windows. One that was hidden before stays out of the list, so Unroll does not bring it up.
// Testing isHidden and not isVisible makes this work before the bar itself is shown, when no child
// is visible.
void TAdvBar::HideChildren() {
  for (QObject* object : children())
    if (auto* child = qobject_cast<QWidget*>(object); child && child != FGrip && !child->isWindow() && !child->isHidden()) {
      child->hide();
      FHiddenChildren.emplace_back(child);
    }
}

// Does nothing if already rolled up, since a second pass would save the rolled-up height as the
// one to return to. OnRollChanging runs before anything changes and OnRollChange after all is
// done.
void TAdvBar::RollUp() {
  if (FRolledUp) return;
  if (OnRollChanging) OnRollChanging();
  FHiddenChildren.clear();
  HideChildren();
  FGrip->SetVertical(false);
  // All three must be read before setFixedHeight, which overwrites the minimum and the maximum as
  // well as the height.
  FSavedHeight = height();
  FSavedMinimumHeight = minimumHeight();
  FSavedMaximumHeight = maximumHeight();
  FRolledUp = true;
  // The grip was laid flat above, so its height is now 9 and the bar takes the same.
  setFixedHeight(FGrip->height());
  update();
  UpdateHint();
  if (OnRollChange) OnRollChange();
}

// The reverse of RollUp, with the same pair of callbacks around it. The list holds guarded
// pointers, so a child deleted while the bar was rolled up is skipped.
void TAdvBar::Unroll() {
  if (!FRolledUp) return;
  if (OnRollChanging) OnRollChanging();
  for (const QPointer<QWidget>& child : FHiddenChildren)
    if (child) child->show();
  FHiddenChildren.clear();
  FGrip->SetVertical(true);
  FRolledUp = false;
  // The limits go back before the resize; with the fixed height still in force, resize would be
  // held to the rolled-up height.
  setMinimumHeight(FSavedMinimumHeight);
  setMaximumHeight(FSavedMaximumHeight);
  resize(width(), FSavedHeight);
  update();
  UpdateHint();
  if (OnRollChange) OnRollChange();
}

void TAdvBar::SetCaption(const QString& caption) {
  FCaption = caption;
  UpdateHint();
  update();
}

void TAdvBar::SetShowCaption(bool show) {
  FShowCaption = show;
  update();
}

// Depends on both the state and the caption, so it is called when either changes. A bar with the
// caption "Menu" gets "Hide Menu|", and "Show Menu|" once rolled up.
void TAdvBar::UpdateHint() {
  QString hint = FRolledUp ? QStringLiteral("Show") : QStringLiteral("Hide");
  if (!FCaption.isEmpty()) hint += QLatin1Char(' ') + FCaption;
  FGrip->SetHint(hint + QLatin1Char('|'));
}

void TAdvBar::PaintRolledCaption(QPainter& painter) {
  if (!FRolledUp || !FShowCaption || FCaption.isEmpty()) return;
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(9);
  painter.setFont(font);
  painter.setPen(palette().color(QPalette::ButtonText));
  // Starts 4 pixels right of the flat grip, which is 26 wide. The rectangle begins one pixel above
  // the bar because the bar is just 9 pixels high and so is the font.
  painter.drawText(QRect(30, -1, width() - 30, height() + 1), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   FCaption);
}

// Qt sends Polish before a widget is first shown. The children hidden now are added to those
// RollUp recorded, without duplicates since hidden ones are skipped, so Unroll shows them all.
bool TAdvBar::event(QEvent* event) {
  // A bar made rolled up shows only its grip, whatever children it was given before it is shown.
  if (event->type() == QEvent::Polish && FRolledUp) HideChildren();
  return QFrame::event(event);
}

void TAdvBar::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  PaintRolledCaption(painter);
}

// ---- tool bar

TAdvToolBar::TAdvToolBar(QWidget* parent) : TAdvBar(parent) {
  // The fixed height is a minimum and a maximum of 30; RollUp saves both and Unroll puts them
  // back, so the bar is fixed again afterwards.
  setFixedHeight(ToolBarHeight);
  // Room for the etched edges at the top and the right.
  setContentsMargins(Grip()->width(), 2, 2, 0);
}

// Replaces the base class's painting, so it must draw the rolled-up caption itself. The etched
// edges are pairs of lines, dark then light, along the top and the right; the margins set in the
// constructor keep children off them.
void TAdvToolBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionToolBar option;
  option.initFrom(this);
  option.rect = rect();
  style()->drawControl(QStyle::CE_ToolBar, &option, &painter, this);
  const int right = width() - 1, bottom = height() - 1;
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawLine(0, 0, right, 0);
  painter.drawLine(right - 1, 0, right - 1, bottom);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(0, 1, right - 2, 1);
  painter.drawLine(right, 1, right, bottom);
  PaintRolledCaption(painter);
}

// ---- dock panel

TDockPanel::TDockPanel(TAdvDockBar* dockBar) : TAdvScrollingWinControl(dockBar), FDockBar(dockBar) {
  setFrameShape(QFrame::NoFrame);
  HorzScrollBar().SetVisible(false);
  VertScrollBar().SetTracking(true);
  // The panels cover the upper part of the viewport and paintEvent fills the rest, so no
  // background is needed beneath them.
  viewport()->setAutoFillBackground(false);
}

TDockPanel::~TDockPanel() {
  // Panels unlink themselves from the list, which must still exist while they go.
  while (!FPanels.empty()) delete FPanels.back();
}

// Stacks the docked panels from the top and skips the floating ones, which keep their place in the
// list. Setting the scroll range can show or hide the scroll bar, which resizes the viewport and
// calls this again; the flag cuts that inner call short.
void TDockPanel::LayOut(TToolPanel* inView) {
  if (FLayingOut) return;
  FLayingOut = true;
  int total = 0;
  for (const TToolPanel* panel : FPanels)
    if (panel->Docked()) total += panel->height();
  FTotalHeight = total;
  VertScrollBar().SetRange(total);
  // Read after SetRange, because a scroll bar that has just appeared makes the viewport narrower.
  const int width = viewport()->width();
  // Scrolling moves the whole stack up: with panels 100 and 150 high and a position of 40, they
  // land at y -40 and 60.
  int y = -VertScrollBar().Position();
  for (TToolPanel* panel : FPanels)
    if (panel->Docked()) {
      panel->setGeometry(0, y, width, panel->height());
      y += panel->height();
    }
  if (inView) ScrollInView(inView);
  viewport()->update();
  FLayingOut = false;
}

// The index is the panel's final place, counted with the panel already taken out. Of three panels
// two remain after the erase, so index 2 puts it last; larger values are brought down to that and
// negative ones up to 0. A panel not in the list is ignored.
void TDockPanel::MovePanel(TToolPanel* panel, int index) {
  auto at = std::find(FPanels.begin(), FPanels.end(), panel);
  if (at == FPanels.end()) return;
  FPanels.erase(at);
  index = std::clamp(index, 0, static_cast<int>(FPanels.size()));
  FPanels.insert(FPanels.begin() + index, panel);
  for (size_t i = 0; i < FPanels.size(); ++i) FPanels[i]->FIndex = static_cast<int>(i);
  LayOut();
}

// Renumbers the panels left so that FIndex stays equal to the place in the list. It does not lay
// them out, so the gap remains until the next LayOut.
void TDockPanel::RemovePanel(TToolPanel* panel) {
  std::erase(FPanels, panel);
  for (size_t i = 0; i < FPanels.size(); ++i) FPanels[i]->FIndex = static_cast<int>(i);
}

bool TDockPanel::viewportEvent(QEvent* event) {
  // A scroll bar that comes or goes changes the width the panels take.
  if (event->type() == QEvent::Resize) LayOut();
  return TAdvScrollingWinControl::viewportEvent(event);
}

void TDockPanel::resizeEvent(QResizeEvent* event) {
  TAdvScrollingWinControl::resizeEvent(event);
  LayOut();
}

// The area below the docked panels shows a pattern.
void TDockPanel::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  // The panels' bottom edge as scrolled: a total of 250 at position 40 ends at y 210, which in a
  // viewport 300 high leaves 90 for the pattern. If the panels reach the bottom, the rectangle is
  // empty and nothing is drawn.
  const int top = FTotalHeight - VertScrollBar().Position();
  const QRect free(0, top, viewport()->width(), viewport()->height() - top);
  if (free.isEmpty()) return;
  painter.fillRect(free, palette().color(QPalette::Button));
  // Ties the pattern to the scrolled content, so that it moves along with the panels and its
  // pieces join up.
  painter.setBrushOrigin(0, -VertScrollBar().Position());
  painter.fillRect(free, QBrush(palette().color(QPalette::Dark), Qt::Dense4Pattern));
}

// ---- dock bar

TAdvDockBar::TAdvDockBar(QWidget* parent)
    : QWidget(parent), FGrip(new TGripButton(this)), FDockPanel(new TDockPanel(this)) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  // Without tracking, move events arrive just while a button is held, and the cursor could not
  // change over the sizing strip.
  setMouseTracking(true);
  FGrip->move(0, 2);
  FGrip->SetHint(QStringLiteral("Hide Tools|"));
  FGrip->OnClick = [this] { SetRolledUp(!FRolledUp); };
  ApplyWidth(FNormalWidth);
}

TAdvDockBar::~TAdvDockBar() = default;

TToolPanel* TAdvDockBar::AddToolForm(const TToolFormClass& formClass) {
  auto* panel = new TToolPanel(FDockPanel, formClass);
  // The new panel's form may need more width than the bar has.
  UpdateMinWidth();
  return panel;
}

// Classes derived from the one asked for match too, and the first in list order wins. Callers get
// an exception and not a null pointer if there is none.
TToolPanel* TAdvDockBar::FindToolPanel(const QMetaObject& formClass) const {
  for (TToolPanel* panel : FDockPanel->Panels())
    if (panel->ToolFormClass().MetaObject->inherits(&formClass)) return panel;
  throw Exception("Tool class not found");
}

int TAdvDockBar::GetToolPanelCount() const { return static_cast<int>(FDockPanel->Panels().size()); }

// An index out of range throws; a negative one turns into a huge unsigned value and so throws as
// well.
TToolPanel* TAdvDockBar::GetToolPanel(int index) const { return FDockPanel->Panels().at(static_cast<size_t>(index)); }

// Asks the forms in list order, floating ones included, and stops at the first that takes the key.
// Panels without a form are passed over.
bool TAdvDockBar::IsShortCut(QKeyEvent* event) {
  for (TToolPanel* panel : FDockPanel->Panels())
    if (panel->ToolForm() && panel->ToolForm()->IsShortCut(event)) return true;
  return false;
}

void TAdvDockBar::SetAppActive(bool active) {
  if (active == FAppActive) return;
  FAppActive = active;
  for (TToolPanel* panel : FDockPanel->Panels()) panel->InvalidateCaption();
}

void TAdvDockBar::ApplyWidth(int width) {
  setFixedWidth(width);
  LayOutPanelArea();
}

void TAdvDockBar::LayOutPanelArea() {
  if (FRolledUp) return;
  const int gripWidth = FGrip->width();
  // Leaves one pixel around the panel for the frame paintEvent draws. In a bar 200 wide with a
  // grip of 12 the panel covers x 13 to 198, between frame lines at 12 and 199.
  FDockPanel->setGeometry(gripWidth + 1, 1, width() - gripWidth - 2, height() - 2);
  update();
}

// Widths below the minimum are raised to it. While the bar is rolled up the width is just
// remembered, and SetRolledUp applies it later. The return on an equal width also ends the loop
// through resizeEvent.
void TAdvDockBar::SetDockWidth(int width) {
  width = std::max(width, FMinWidth);
  if (width == FNormalWidth) return;
  FNormalWidth = width;
  if (!FRolledUp) ApplyWidth(width);
}

void TAdvDockBar::UpdateMinWidth() {
  const int extent = ScrollBarExtent(this);
  const bool allFit = FDockPanel->TotalHeight() <= FDockPanel->height();
  // What the bar is wider than a panel: the grip, the frame and a scroll bar that shows; when all
  // panels fit, the room for a later scroll bar is kept as well.
  const int around = FGrip->width() + 2 + (FDockPanel->VertScrollBar().IsShown() || allFit ? extent : 0);
  // For example, a form at least 200 wide with a grip of 12 and a 16-pixel scroll bar gives 200 +
  // (12 + 2 + 16) + 2 = 232. The widest form decides, and a bar narrower than the result is
  // widened at once.
  int minimum = MinDockWidth;
  for (TToolPanel* panel : FDockPanel->Panels())
    if (const TToolForm* form = panel->ToolForm()) minimum = std::max(minimum, form->minimumWidth() + around + 2);
  FMinWidth = minimum;
  if (FNormalWidth < FMinWidth) SetDockWidth(FMinWidth);
}

void TAdvDockBar::SetRolledUp(bool rolledUp) {
  if (rolledUp == FRolledUp) return;
  // Set before the width changes: resizeEvent and LayOutPanelArea test it, and otherwise the width
  // of 12 would be taken for a normal width chosen by the user.
  FRolledUp = rolledUp;
  FDockPanel->setVisible(!rolledUp);
  FGrip->SetHint(rolledUp ? QStringLiteral("Show Tools|") : QStringLiteral("Hide Tools|"));
  ApplyWidth(rolledUp ? RolledInWidth : FNormalWidth);
  update();
  Changed();
}

void TAdvDockBar::MoveFloatingPanelsToEnd() {
  // A copy, because moving a panel reorders the list being walked. Going through the old order
  // also keeps the floating panels in order among themselves: A, f1, B, f2 becomes A, B, f1, f2.
  const std::vector<TToolPanel*> panels = FDockPanel->Panels();
  for (TToolPanel* panel : panels)
    if (!panel->Docked()) panel->MoveTo(GetToolPanelCount() - 1);
}

void TAdvDockBar::Changed() {
  if (OnChange) OnChange();
}

void TAdvDockBar::Popup(const QPoint& screenPosition) {
  if (OnPopup) OnPopup(screenPosition);
}

// The strip is the column under the grip, as wide as the grip. A rolled-up bar has none, so it
// cannot be resized by dragging.
bool TAdvDockBar::InSizingStrip(const QPoint& position) const {
  return !FRolledUp && position.x() < FGrip->width() && position.y() > FGrip->y() + FGrip->height();
}

void TAdvDockBar::mousePressEvent(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  if (event->button() != Qt::LeftButton || !parentWidget() || !InSizingStrip(position)) return;
  FWidthDragging = true;
  // The start position is in the bar's coordinates, while the left edge and the drag rectangle are
  // in the parent's. The bar stays put during the drag, so the two can be combined in
  // mouseMoveEvent.
  FStartX = position.x();
  FStartLeft = x();
  FDragRect = QRect(x(), y(), SizingColumnWidth, height());
  // Marks the future left edge by inverting a column in the parent. Inverting the same column a
  // second time takes the mark away, so the calls for one rectangle must come in pairs.
  InvertPatternRect(parentWidget(), FDragRect);
}

void TAdvDockBar::mouseMoveEvent(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  if (!FWidthDragging) {
    if (InSizingStrip(position))
      setCursor(Qt::SplitHCursor);
    else
      unsetCursor();
    return;
  }
  // With the bar at x 600 and a press at 5, moving to -45 gives a left edge of 550. The upper
  // limit keeps at least the minimum width between the column and the parent's right edge.
  const int left = ClampInt(position.x() + FStartLeft - FStartX, DockBarLeftMargin, parentWidget()->width() - FMinWidth);
  const QRect column(left, y(), SizingColumnWidth, height());
  if (column == FDragRect) return;
  InvertPatternRect(parentWidget(), FDragRect);
  FDragRect = column;
  InvertPatternRect(parentWidget(), FDragRect);
}

void TAdvDockBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    Popup(event->globalPosition().toPoint());
    return;
  }
  if (!FWidthDragging || event->button() != Qt::LeftButton) return;
  FWidthDragging = false;
  InvertPatternRect(parentWidget(), FDragRect);
  const int left = FDragRect.left();
  // The bar is taken to end at the parent's right edge: a left edge of 550 in a parent 1000 wide
  // makes it 450 wide.
  const int width = parentWidget()->width() - left;
  SetDockWidth(width);
  // A bar its parent's layout does not place moves itself.
  if (!parentWidget()->layout()) setGeometry(left, y(), width, height());
}

void TAdvDockBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int gripRight = FGrip->width() + 1;
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawLine(0, 0, gripRight, 0);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(0, 1, gripRight, 1);
  if (FRolledUp) return;
  // A sunken frame around the panel area.
  const int left = FGrip->width(), right = width() - 1, bottom = height() - 1;
  // Dark lines at the top and left with light ones at the bottom and right make the area look
  // sunken.
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawLine(left, 0, right, 0);
  painter.drawLine(left, 0, left, bottom);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(left, bottom, right, bottom);
  painter.drawLine(right, 0, right, bottom);
}

void TAdvDockBar::resizeEvent(QResizeEvent*) {
  if (FRolledUp) return;
  LayOutPanelArea();
  // A width given from outside, by a layout for instance, becomes the normal width, or is raised
  // to the minimum. For a resize that ApplyWidth caused, the width equals the stored one and the
  // call returns at once.
  SetDockWidth(width());
}

}  // namespace zv
