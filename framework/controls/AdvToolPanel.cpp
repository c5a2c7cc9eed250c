/*
 * Implements a collapsible panel in a dock bar that owns one tool window, held either inside the
 * panel or in a floating window. Its docked flag, expanded flag and remembered height decide what
 * is shown: a change to them usually resizes the panel, has the dock panel lay out again, then
 * places the form and the buttons. Docking and floating destroy the form and create a new one;
 * posted messages can ask for either, and event() hands them to HandleDockMessage. Mouse presses
 * on the caption start a form drag, and presses on the bottom strip start a height change.
 */
#include "framework/controls/AdvToolPanel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWhatsThis>
#include <algorithm>
#include <qdrawutil.h>

#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvGraphics.h"
#include "framework/controls/AdvToolForms.h"
#include "framework/controls/GenFormConfig.h"
#include "framework/controls/GuiHooksQt.h"

namespace zv {
namespace {

// System colour indexes of the captions.
constexpr std::uint32_t clActiveCaption = 0x80000002, clInactiveCaption = 0x80000003, clCaptionText = 0x80000009,
                        clInactiveCaptionText = 0x80000013, clGradientActiveCaption = 0x8000001B,
                        clGradientInactiveCaption = 0x8000001C;

constexpr int ResizeStripHeight = 4;
constexpr int CaptionButtonTop = 3;

// The casts through int16_t keep the sign, so an offset left of or above the origin survives
// packing: 0xFFF6000A gives x = 10 and y = -10.
QPoint UnpackOffset(std::intptr_t packed) {
  const auto bits = static_cast<std::uint32_t>(packed);
  return QPoint(static_cast<std::int16_t>(bits & 0xFFFF), static_cast<std::int16_t>(bits >> 16));
}

}  // namespace

QFont ToolCaptionFont() {
  // The title font costs a font match and each size tried a font load, for every panel and every paint of
  // a floating caption; it changes only with the desktop's fonts, and they change the application's.
  static QFont forFont, caption;
  static bool made = false;
  const QFont application = QGuiApplication::font();
  if (made && application == forFont) return caption;
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  font.setBold(false);
  constexpr int MaxHeight = 14;
  // A title font that already fits keeps its own size. Otherwise sizes are tried from 13 pixels
  // down, measuring after each, and the search ends at 6 even if the font is still too high.
  for (int pixels = 13; QFontMetrics(font).height() > MaxHeight && pixels >= 6; --pixels) font.setPixelSize(pixels);
  forFont = application;
  caption = font;
  made = true;
  return font;
}

QColor ToolCaptionTextColor(bool active, const QPalette& palette) {
  return ColorValueToQColor(active ? clCaptionText : clInactiveCaptionText, palette);
}

// titleRight is in the painter's coordinates, not relative to rect. The gradient is inset by 2
// pixels, which leaves a one-pixel ring of the button colour inside the raised edge.
void PaintToolCaption(QPainter& painter, const QRect& rect, const QString& title, bool active, const QFont& font,
                      int titleRight, const QPalette& palette) {
  const QBrush face(palette.color(QPalette::Button));
  qDrawShadePanel(&painter, rect, palette, false, 1, &face);
  // A gradient from the caption colour at the left to the gradient colour at the right; where the
  // palette knows no second colour both are the same.
  const QRect inner = rect.adjusted(2, 2, -2, -2);
  const QColor from = ColorValueToQColor(active ? clActiveCaption : clInactiveCaption, palette);
  const QColor to = ColorValueToQColor(active ? clGradientActiveCaption : clGradientInactiveCaption, palette);
  QLinearGradient gradient(inner.topLeft(), inner.topRight());
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  painter.fillRect(inner, gradient);
  painter.setFont(font);
  painter.setPen(ToolCaptionTextColor(active, palette));
  const QRect titleRect(QPoint(rect.left() + 6, rect.top() + 2), QPoint(titleRight - 1, rect.top() + 19));
  painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(font).elidedText(title, Qt::ElideRight, titleRect.width()));
}

// ---- tool panel

TToolPanel::TToolPanel(TDockPanel* dockPanel, const TToolFormClass& formClass)
    : QWidget(dockPanel->viewport()),
      FCaptionFont(ToolCaptionFont()),
      FDockPanel(dockPanel),
      FToolFormClass(formClass),
      FHelpButton(new TCaptionButton(this)),
      FShowButton(new TCaptionButton(this)) {
  // The panel registers itself before it creates its form, so code reached from CreateToolForm
  // already finds it in the list with its index set.
  FDockPanel->FPanels.push_back(this);
  FIndex = static_cast<int>(FDockPanel->FPanels.size()) - 1;
  setMouseTracking(true);
  resize(FDockPanel->viewport()->width(), ToolCaptionHeight);
  FHelpButton->SetGlyph(biHelp);
  FHelpButton->SetHint(QStringLiteral("Help|"));
  FHelpButton->SetGroupIndex(1);
  FHelpButton->SetAllowAllUp(true);
  FHelpButton->OnClick = [this] { HelpClick(); };
  FShowButton->OnClick = [this] { SetExpanded(!FExpanded); };
  // The form has to exist from here on, since its size gives both the first floating rectangle and
  // the expanded height.
  CreateToolForm();
  const QSize formSize = FToolForm->size();
  const QRect screen = FDockPanel->screen() ? FDockPanel->screen()->geometry() : QRect(0, 0, 1024, 768);
  // The floating window holds the form's size below its own caption and inside its frame.
  const QMargins around = TToolForm::FloatingMargins();
  const QSize floatingSize(formSize.width() + around.left() + around.right(),
                           formSize.height() + around.top() + around.bottom());
  // Centred on the screen: a window 224 wide on a screen 1024 wide starts 400 pixels from the
  // screen's left edge.
  FFloatingRect = QRect(screen.left() + (screen.width() - floatingSize.width()) / 2,
                        screen.top() + (screen.height() - floatingSize.height()) / 2, floatingSize.width(),
                        floatingSize.height());
  FExpandedHeight = formSize.height() + ToolPanelExtraHeight;
  UpdateButtons();
  // Shown while FExpanded is still false, so the resize event for the caption-only size can't
  // replace the height just computed. Expand then opens the panel.
  show();
  Expand();
}

TToolPanel::~TToolPanel() {
  // The form goes while the panel is still registered. FToolForm is a guarded pointer, so a form
  // destroyed earlier reads as null and the delete does nothing.
  delete FToolForm.data();
  FDockPanel->RemovePanel(this);
}

TAdvDockBar* TToolPanel::DockBar() const { return FDockPanel->DockBar(); }

void TToolPanel::MoveTo(int index) { FDockPanel->MovePanel(this, index); }

void TToolPanel::CreateToolForm() { FToolForm = FToolFormClass.Create(this); }

// Puts the docked form inside the one-pixel frame. In a panel 228 high the form covers rows 23 to
// 222, row 223 is the frame's bottom line and the strip takes rows 224 to 227.
void TToolPanel::PlaceForm() {
  if (FDocked && FToolForm)
    FToolForm->setGeometry(1, ToolCaptionHeight + 1, width() - 2, height() - ToolPanelExtraHeight);
}

// Both buttons are placed from the right edge, so this must run after a width change as well as
// after expanding or collapsing.
void TToolPanel::UpdateButtons() {
  const int right = width();
  FHelpButton->move(right - 36, CaptionButtonTop);
  FShowButton->move(right - 19, CaptionButtonTop);
  FShowButton->SetGlyph(FExpanded ? biHide : biShow);
  FShowButton->SetHint(FExpanded ? QStringLiteral("Hide|") : QStringLiteral("Show|"));
  FHelpButton->setEnabled(FExpanded);
  const QColor ink = ToolCaptionTextColor(DockBar()->AppActive(), palette());
  FHelpButton->SetInk(ink);
  FShowButton->SetInk(ink);
}

void TToolPanel::SetExpanded(bool expanded) {
  if (expanded)
    Expand();
  else
    Collapse();
}

void TToolPanel::Expand() {
  if (FExpanded) {
    // A panel that is already expanded is only brought into view; nothing is resized and no change
    // is reported.
    if (FDocked) FDockPanel->ScrollInView(this);
    return;
  }
  // Set before the resize, because resizeEvent records the new height only for an expanded panel.
  FExpanded = true;
  if (FExpandedHeight <= 0 && FToolForm) FExpandedHeight = FToolForm->height() + ToolPanelExtraHeight;
  resize(width(), FExpandedHeight);
  if (FDocked) {
    update();
    FDockPanel->LayOut(this);
    // Qt sends no resize event when the size stays the same, so the form and the buttons are also
    // placed here, after LayOut has had its chance to change the geometry.
    PlaceForm();
    UpdateButtons();
  }
  if (FToolForm) FToolForm->show();
  DockBar()->Changed();
}

void TToolPanel::Collapse() {
  if (!FExpanded) return;
  // Cleared before the resize below, so that resizeEvent doesn't record the caption height;
  // FExpandedHeight keeps the value the next Expand restores.
  FExpanded = false;
  if (FToolForm) {
    // A floating window moved partly off the screen comes onto it while it still shows: placed anew
    // while hidden after the window manager had moved it, the X11 platform takes it for one at the
    // top left corner when it shows again.
    if (!FDocked && FToolForm->isVisible()) FitWindowToArea(FToolForm);
    FToolForm->hide();
  }
  resize(width(), ToolCaptionHeight);
  if (FDocked) {
    update();
    FDockPanel->LayOut();
    UpdateButtons();
  }
  DockBar()->Changed();
}

// The form's limits are turned into panel limits by adding the extra height: a minimum of 100
// allows no panel below 128. The maximum is applied last and wins if the two conflict. A collapsed
// panel only remembers the result.
void TToolPanel::SetExpandedHeight(int height) {
  if (FToolForm) {
    if (const int minimum = FToolForm->minimumHeight(); minimum > 0)
      height = std::max(height, minimum + ToolPanelExtraHeight);
    if (const int maximum = FToolForm->maximumHeight(); maximum < QWIDGETSIZE_MAX)
      height = std::min(height, maximum + ToolPanelExtraHeight);
  }
  if (height == FExpandedHeight) return;
  FExpandedHeight = height;
  if (!FExpanded) return;
  resize(width(), height);
  if (FDocked) FDockPanel->LayOut();
}

void TToolPanel::SetOpacity(int opacity) {
  opacity = std::clamp(opacity, MinToolOpacity, MaxToolOpacity);
  if (opacity == FOpacity) return;
  // Kept in the panel, so the value outlasts the form, which is replaced on docking and floating.
  FOpacity = opacity;
  if (FToolForm) FToolForm->UpdateOpacity();
}

void TToolPanel::SetDocked(bool docked) {
  if (docked == FDocked) return;
  // The old form is destroyed at once, so pointers to it must not be used after this call, and
  // code running inside that form must not call it directly. FDocked changes before the new form
  // is created, so the factory can already read the new state from the panel.
  delete FToolForm.data();
  FDocked = docked;
  CreateToolForm();
  if (docked) {
    PlaceForm();
    UpdateButtons();
    show();
  } else {
    hide();
  }
  if (FExpanded && FToolForm) FToolForm->show();
  FDockPanel->LayOut(docked && FExpanded ? this : nullptr);
}

void TToolPanel::SetFloatingRect(const QRect& rect) {
  if (rect == FFloatingRect) return;
  FFloatingRect = rect;
  // While docked, the rectangle is only remembered for the next time the panel floats.
  if (!FDocked && FToolForm) FToolForm->setGeometry(rect);
}

void TToolPanel::HelpClick() {
  if (!FToolForm) return;
  // The button stays down while the form's What's This mode lasts.
  qApp->installEventFilter(this);
  QWhatsThis::enterWhatsThisMode();
  // If the mode did not start, no leave event will come to undo the two settings, so they are
  // undone here.
  if (!QWhatsThis::inWhatsThisMode()) {
    qApp->removeEventFilter(this);
    FHelpButton->SetDown(false);
  }
}

bool TToolPanel::eventFilter(QObject* watched, QEvent* event) {
  // The end of What's This mode is told to the top-level windows.
  if (event->type() == QEvent::LeaveWhatsThisMode) {
    // The filter sits on the whole application and sees all its events, so it is taken off as soon
    // as the mode ends.
    qApp->removeEventFilter(this);
    FHelpButton->SetDown(false);
  }
  return QWidget::eventFilter(watched, event);
}

void TToolPanel::HandleDockMessage(int kind, std::intptr_t offset) {
  if (kind == tdDock) {
    SetDocked(true);
    // SetDocked returns early when the panel is already docked, so the form's visibility is
    // matched to the expanded state here as well.
    if (FToolForm) FToolForm->setVisible(FExpanded);
    return;
  }
  if (kind == tdTearOff) {
    // The window comes up under the cursor at the offset it had from the cursor when the drag began.
    const QPoint cursor = TToolForm::DragCursor();
    // With the cursor at (500, 300) and an offset of (20, 10) the window's corner goes to (480,
    // 290). This comes before SetDocked, so the rectangle is stored when the floating form is
    // created.
    SetFloatingRect(QRect(cursor - UnpackOffset(offset), FFloatingRect.size()));
  }
  SetDocked(false);
  // A collapsed panel is opened when it floats, since the panel itself is hidden and its caption
  // can't be used to open it.
  Expand();
  if (kind == tdTearOff && FToolForm) FToolForm->BeginDrag(TToolForm::DragCursor());
}

bool TToolPanel::event(QEvent* event) {
  // The event type must match before the cast, as only then is the event known to be a
  // TPostedMessageEvent. Other messages go on to QWidget.
  if (event->type() == TPostedMessageEvent::EventType()) {
    const auto* message = static_cast<TPostedMessageEvent*>(event);
    if (message->Message == WM_TOOLDOCK) {
      HandleDockMessage(static_cast<int>(message->WParam), message->LParam);
      return true;
    }
  }
  return QWidget::event(event);
}

bool TToolPanel::InResizeStrip(const QPoint& position) const {
  return FExpanded && FDocked && position.y() >= height() - ResizeStripHeight;
}

// The band at a top in the dock panel's content: no higher than the form's minimum height allows and
// no lower than its maximum height allows.
QRect TToolPanel::BandFor(int top) const {
  const int minimum = FToolForm ? FToolForm->minimumHeight() : 0;
  const int maximum = FToolForm ? FToolForm->maximumHeight() : QWIDGETSIZE_MAX;
  // A band top stands for the panel height top + 4 - y(). For a panel at y = 50 whose form is at
  // least 100 high, the smallest top is 50 + 100 + 28 - 4 = 174, which gives a height of 128.
  top = std::max(top, y() + minimum + ToolPanelExtraHeight - ResizeStripHeight);
  if (maximum < QWIDGETSIZE_MAX) top = std::min(top, y() + maximum + ToolPanelExtraHeight - ResizeStripHeight);
  return QRect(x(), top, width(), ResizeStripHeight);
}

void TToolPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint position = event->position().toPoint();
  if (position.y() < ToolCaptionHeight) {
    if (FToolForm) FToolForm->BeginDrag(event->globalPosition().toPoint());
  } else if (InResizeStrip(position)) {
    FResizing = true;
    // The start values are in the parent's coordinates. Pressing at row 226 of a panel 228 high at
    // y = 50 gives FStartY = 276 and FStartTop = 274.
    FStartY = y() + position.y();
    FStartTop = y() + height() - ResizeStripHeight;
    FResizeBand = BandFor(FStartTop);
    InvertPatternRect(parentWidget(), FResizeBand);
  }
}

void TToolPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && event->position().y() < ToolCaptionHeight) SetExpanded(!FExpanded);
}

void TToolPanel::mouseMoveEvent(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  if (!FResizing) {
    if (InResizeStrip(position))
      setCursor(Qt::SplitVCursor);
    else
      unsetCursor();
    return;
  }
  // The band follows the pointer by the distance from the press: from 276 to 300 its top goes from
  // 274 to 298. The panel keeps its size until the button is released.
  const QRect band = BandFor(FStartTop + y() + position.y() - FStartY);
  if (band == FResizeBand) return;
  // The code relies on a second call over the same rectangle removing the band, so the old
  // rectangle has to be passed once more before FResizeBand changes.
  InvertPatternRect(parentWidget(), FResizeBand);
  FResizeBand = band;
  InvertPatternRect(parentWidget(), FResizeBand);
}

void TToolPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    DockBar()->Popup(event->globalPosition().toPoint());
    return;
  }
  if (!FResizing || event->button() != Qt::LeftButton) return;
  FResizing = false;
  InvertPatternRect(parentWidget(), FResizeBand);
  // The band's bottom edge becomes the panel's: a top of 298 at y = 50 gives a height of 252. The
  // resize event then records it as the expanded height.
  resize(width(), FResizeBand.top() + ResizeStripHeight - y());
  FDockPanel->LayOut(this);
}

void TToolPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintToolCaption(painter, QRect(0, 0, width(), ToolCaptionHeight), FToolForm ? FToolForm->windowTitle() : QString(),
                   DockBar()->AppActive(), FCaptionFont, width() - 40, palette());
  // A collapsed or floating panel has only its caption to draw.
  if (!FExpanded || !FDocked) return;
  const QRect body(0, ToolCaptionHeight, width(), height() - ResizeStripHeight - ToolCaptionHeight);
  qDrawShadePanel(&painter, body, palette(), false, 1);
  const QBrush face(palette().color(QPalette::Button));
  qDrawShadePanel(&painter, QRect(0, height() - ResizeStripHeight, width(), ResizeStripHeight), palette(), false, 1,
                  &face);
}

void TToolPanel::resizeEvent(QResizeEvent*) {
  UpdateButtons();
  // Covers height changes from any source, such as the strip drag, while a collapsed panel's
  // caption height is never recorded.
  if (FExpanded && height() > ToolCaptionHeight) FExpandedHeight = height();
  PlaceForm();
}

}  // namespace zv
