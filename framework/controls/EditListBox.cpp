/*
 * Runs a list whose rows have toggle buttons in a left gutter, an indented text that can be
 * renamed in place, and a marker for the drop position. Button states live with the handlers,
 * which are asked while painting and clicking. A left press records what was hit; later moves and
 * the release then spread a toggle, start a drag, replay a withheld selection or begin an edit.
 * Delayed edits and drag scrolling use one timer common to all lists, which must be free before
 * either starts. Painting goes from background to items to marker.
 */
#include "framework/controls/EditListBox.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionToolButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>

#include "framework/controls/AdvGraphics.h"
#include "framework/controls/AdvImageList.h"

namespace zv {

// Reduces the four parts of a row to its two halves, so a centre part maps to the nearer edge.
TEditListPart EdgeEditListPart(TEditListPart part) {
  return part == lpTop || part == lpCenterTop ? lpTop : lpBottom;
}

bool IsCenterEditListPart(TEditListPart part) { return part == lpCenterTop || part == lpCenterBottom; }

namespace {

// Buttons repeat every 20 pixels and are 18 wide, which leaves a gap of 2 between neighbours.
constexpr int kButtonPitch = 20;
constexpr int kButtonSize = 18;

// The one timer all edit list boxes share: either the delayed start of an edit or the auto-scroll of
// a drag. It is free again once it has done its work.
struct TSharedTimer {
  // Guarded pointers: the timer is a child of its owner, so when the owner dies both turn null and
  // the timer counts as free.
  QPointer<QTimer> Timer;
  QPointer<QObject> Owner;
};

TSharedTimer& SharedTimer() {
  static TSharedTimer shared;
  return shared;
}

bool SharedTimerFree() { return !SharedTimer().Timer; }

// A given owner can free only its own timer, so one list does not stop the work of another. A null
// owner frees the timer whoever holds it.
void FreeSharedTimer(QObject* owner) {
  TSharedTimer& shared = SharedTimer();
  if (shared.Timer && (!owner || shared.Owner == owner)) {
    shared.Timer->stop();
    // Deleted later because this also runs from the timer's own tick, where deleting it at once
    // would destroy the sender of the signal being handled.
    shared.Timer->deleteLater();
    shared.Timer = nullptr;
    shared.Owner = nullptr;
  }
}

// Call this only when SharedTimerFree is true. A timer still running would lose its entry here and
// could no longer be stopped through FreeSharedTimer.
void StartSharedTimer(QObject* owner, int interval, std::function<void()> tick) {
  TSharedTimer& shared = SharedTimer();
  shared.Timer = new QTimer(owner);
  shared.Owner = owner;
  shared.Timer->setInterval(interval);
  QObject::connect(shared.Timer, &QTimer::timeout, owner, std::move(tick));
  shared.Timer->start();
}

// A dotted line of two colours, one pixel high.
void DottedLine(QPainter& painter, int left, int right, int y, const QColor& dots, const QColor& gaps) {
  if (right < left) return;
  painter.fillRect(QRect(left, y, right - left + 1, 1), gaps);
  // Dots sit on even x positions, so lines with different starts stay in step. A line from 5 has
  // its first dot at 6, then 8.
  for (int x = left + (left & 1); x <= right; x += 2) painter.fillRect(QRect(x, y, 1, 1), dots);
}

}  // namespace

// Draws each item through the list's own painting.
class TEditListDelegate : public QStyledItemDelegate {
public:
  explicit TEditListDelegate(TEditListBox* list) : QStyledItemDelegate(list), FList(list) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    FList->PaintItem(*painter, index.row(), option.rect, option.state);
  }
  // Only the height counts. The width of 1 keeps the content from asking for more than the
  // viewport, and PaintItem uses the full width anyway.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(1, FList->FItemHeight);
  }

private:
  TEditListBox* FList;
};

TEditListBox::TEditListBox(QWidget* parent) : TAdvListBox(parent), TAdvDragControl(this) {
  setItemDelegate(new TEditListDelegate(this));
  setUniformItemSizes(true);
  // The view's own editing is off because BeginEdit places the one FEditor over the current item.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The hot button follows moves made without a pressed mouse button, which arrive only with
  // tracking on.
  setMouseTracking(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  viewport()->setAutoFillBackground(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // As a child of the viewport the editor shares its coordinates, so item rectangles can be used
  // to place it.
  FEditor = new TAdvEdit(viewport());
  FEditor->hide();
  FEditor->setFrame(true);
  FEditor->installEventFilter(this);
  connect(FEditor, &QLineEdit::textChanged, this, &TEditListBox::AdjustEditorWidth);
}

TEditListBox::~TEditListBox() {
  FreeSharedTimer(this);
  // The editor outlives this destructor body, since the base class deletes the viewport. Without
  // the filter, its last events cannot reach a partly destroyed list.
  FEditor->removeEventFilter(this);
}

// ---- properties

void TEditListBox::SetButtonBevels(bool on) {
  FButtonBevels = on;
  viewport()->update();
}

void TEditListBox::SetButtonCount(int count) {
  FButtonCount = std::max(count, 0);
  // Two buttons give a gutter of 2 * 20 + 5 = 45 pixels. This replaces a gutter set before, so a
  // gutter of another width must be set after the button count.
  SetGutter(FButtonCount * kButtonPitch + 5);
}

void TEditListBox::SetGutter(int gutter) {
  FGutter = std::max(gutter, 0);
  viewport()->update();
}

void TEditListBox::SetGutterBevel(bool on) {
  FGutterBevel = on;
  viewport()->update();
}

void TEditListBox::SetImages(const TAdvImageList* images) {
  FImages = images;
  InvalidateButtons(-1);
}

void TEditListBox::SetItemSeparators(bool on) {
  FItemSeparators = on;
  viewport()->update();
}

void TEditListBox::SetMargin(int margin) {
  FMargin = margin;
  viewport()->update(QRect(FGutter, 0, viewport()->width(), viewport()->height()));
}

// Starts from the list's margin and lets the handler change it for one item. Painting, the marker
// and the editor all take the indent from here, so they agree.
int TEditListBox::ItemMargin(int item) const {
  int margin = FMargin;
  if (OnGetItemMargin) OnGetItemMargin(item, margin);
  return margin;
}

// ---- geometry

QRect TEditListBox::ButtonRect(int item, int button) const {
  const QRect r = visualItemRect(this->item(item));
  return QRect(button * kButtonPitch + 3, r.top() + (FItemHeight - kButtonSize) / 2, kButtonSize, kButtonSize);
}

int TEditListBox::ButtonAt(const QPoint& point) const {
  // Buttons exist only inside the gutter, so a narrower gutter also cuts off their clickable part.
  if (point.x() >= FGutter) return -1;
  const int row = indexAt(point).row();
  if (row < 0) return -1;
  for (int b = 0; b < FButtonCount; ++b)
    if (ButtonRect(row, b).contains(point)) return b;
  return -1;
}

// Splits the row into four bands by quarters of its height, and the rounding rest goes to
// lpCenterBottom. A height of 22 gives q = 5 and bands starting at 0, 5, 10 and 17.
TEditListPart TEditListBox::PartAt(int item, const QPoint& point) const {
  const QRect r = visualItemRect(this->item(item));
  const int q = FItemHeight / 4;
  const int y = point.y() - r.top();
  if (y < q) return lpTop;
  if (y < 2 * q) return lpCenterTop;
  if (y < FItemHeight - q) return lpCenterBottom;
  return lpBottom;
}

void TEditListBox::InvalidateMargin(int item) {
  // A negative item means all visible rows, here and in InvalidateButtons.
  const int margin = item >= 0 ? ItemMargin(item) : std::max(FMargin, 0);
  const QRect rows = item >= 0 ? visualItemRect(this->item(item)) : viewport()->rect();
  viewport()->update(QRect(FGutter, rows.top(), std::max(margin, 1), rows.height()));
}

void TEditListBox::InvalidateButtons(int item) {
  const QRect rows = item >= 0 ? visualItemRect(this->item(item)) : viewport()->rect();
  viewport()->update(QRect(2, rows.top(), FButtonCount * kButtonPitch + 3, rows.height()));
}

// ---- button state

void TEditListBox::DoButtonGet(int item, int button, bool& enabled, int& imageIndex) {
  // The handler with three states comes first. Its answer is folded into a bool, in which
  // everything except lbsUnchecked counts as on.
  if (OnAdvancedButtonGet) {
    TEditListButtonState state = enabled ? lbsChecked : lbsUnchecked;
    OnAdvancedButtonGet(item, button, imageIndex, state);
    enabled = state != lbsUnchecked;
  } else if (OnButtonGet) {
    OnButtonGet(item, button, imageIndex, enabled);
  }
}

void TEditListBox::DoAdvancedButtonGet(int item, int button, TEditListButtonState& state, int& imageIndex) {
  if (OnAdvancedButtonGet) {
    OnAdvancedButtonGet(item, button, imageIndex, state);
    return;
  }
  // Widens the two-state answer for the painting code. Without an advanced handler the result is
  // lbsChecked or lbsUnchecked, never a third state.
  bool enabled = state == lbsChecked;
  DoButtonGet(item, button, enabled, imageIndex);
  state = enabled ? lbsChecked : lbsUnchecked;
}

void TEditListBox::DoButtonSet(int item, int button, bool enabled) {
  if (OnButtonSet) OnButtonSet(item, button, enabled);
  InvalidateButtons(item);
}

void TEditListBox::DoButtonDraw(int item, int button, QPainter& painter, const QRect& itemRect,
                                const QRect& buttonRect, bool& defaultDraw) {
  if (OnButtonDraw) OnButtonDraw(item, button, painter, itemRect, buttonRect, defaultDraw);
}

void TEditListBox::DoButtonBeginUpdate() {
  if (OnButtonBeginUpdate) OnButtonBeginUpdate();
}

void TEditListBox::DoButtonEndUpdate() {
  if (OnButtonEndUpdate) OnButtonEndUpdate();
}

// Puts the begin and end handlers around a change of several buttons. The end handler also runs
// when the work throws, so begin and end stay paired, and the exception then goes on to the
// caller.
void TEditListBox::ButtonsUpdate(const std::function<void()>& work) {
  DoButtonBeginUpdate();
  try {
    work();
  } catch (...) {
    DoButtonEndUpdate();
    throw;
  }
  DoButtonEndUpdate();
}

// A handler that sets handled replaces the whole default action. Otherwise a plain click flips the
// one button, and a click with Shift sets this button's column for all items.
void TEditListBox::ButtonClicked(int item, int button, Qt::KeyboardModifiers shift) {
  bool handled = false;
  if (OnButtonClick) OnButtonClick(item, button, shift, handled);
  if (handled) return;
  auto enabledAt = [&](int i) {
    bool enabled = false;
    int image = -1;
    DoButtonGet(i, button, enabled, image);
    return enabled;
  };
  if (!(shift & Qt::ShiftModifier)) {
    DoButtonSet(item, button, !enabledAt(item));
    return;
  }
  ButtonsUpdate([&] {
    // The question is settled before the first change, because DoButtonSet alters the states it
    // depends on. With states on, off, on, a Shift click on the first item gives on, off, off; a
    // second one finds it alone and turns all three on.
    bool onlyThis = enabledAt(item);
    for (int i = 0; i < count() && onlyThis; ++i)
      if (i != item && enabledAt(i)) onlyThis = false;
    for (int i = 0; i < count(); ++i) DoButtonSet(i, button, onlyThis || i == item);
  });
}

void TEditListBox::ApplyDraggedButton(int item) {
  if (item < 0 || FPressedItem < 0) return;
  ButtonsUpdate([&] {
    // Covers the whole range from the pressed item, so rows skipped by a fast move are set too.
    // Pressed at 2 with the pointer at 5, items 2 to 5 change; moving back to 3 leaves 4 and 5 as
    // they are.
    for (int i = std::min(FPressedItem, item); i <= std::max(FPressedItem, item); ++i)
      DoButtonSet(i, FDraggedButton, FDraggedState);
  });
}

// ---- painting

void TEditListBox::PaintGutter(QPainter& painter) {
  const QPalette& colors = palette();
  const QRect all = viewport()->rect();
  // An empty or disabled list shows no gutter, just the plain base colour.
  if (count() == 0) {
    painter.fillRect(all, colors.color(QPalette::Base));
  } else if (isEnabled() && FGutter > 0) {
    // With a gutter of 45 the face fills columns 0 to 42, column 43 is the light edge or more
    // face, and column 44 is the dark edge.
    painter.fillRect(QRect(0, 0, FGutter - 2, all.height()), colors.color(QPalette::Button));
    painter.fillRect(QRect(FGutter - 2, 0, 1, all.height()),
                     colors.color(FGutterBevel ? QPalette::Light : QPalette::Button));
    painter.fillRect(QRect(FGutter - 1, 0, 1, all.height()), colors.color(QPalette::Dark));
    painter.fillRect(QRect(FGutter, 0, all.width() - FGutter, all.height()), colors.color(QPalette::Base));
  } else {
    painter.fillRect(all, colors.color(QPalette::Base));
  }
  if (OnDrawBackground) OnDrawBackground(painter);
}

void TEditListBox::DrawItemButtons(QPainter& painter, int item, const QRect& itemRect) {
  bool separators = FItemSeparators;
  if (OnDrawSeparator) OnDrawSeparator(item, separators);
  const QPalette& colors = palette();
  if (FButtonCount > 0) {
    const int stripHeight = FItemHeight - (separators ? 1 : 0);
    const qreal scale = painter.device()->devicePixelRatioF();
    // The buttons are drawn into an image at the device's pixel ratio and copied over in one step,
    // so they stay sharp on scaled screens.
    QImage strip(QSize(FButtonCount * kButtonPitch, stripHeight) * scale, QImage::Format_ARGB32_Premultiplied);
    strip.setDevicePixelRatio(scale);
    strip.fill(colors.color(QPalette::Button));
    QPainter stripPainter(&strip);
    for (int b = 0; b < FButtonCount; ++b) {
      TEditListButtonState state = lbsChecked;
      int image = -1;
      DoAdvancedButtonGet(item, b, state, image);
      // The strip is placed at x = 2, so this offset of 1 lands on the 3 that ButtonRect uses.
      // Change both together, or clicks will miss the drawn buttons.
      QRect square(b * kButtonPitch + 1, (FItemHeight - kButtonSize) / 2, kButtonSize, kButtonSize);
      bool defaultDraw = true;
      DoButtonDraw(item, b, stripPainter, itemRect, square, defaultDraw);
      // A handler that clears defaultDraw has drawn the button itself, so bevel and glyph are
      // skipped.
      if (!defaultDraw) continue;
      const bool checked = state != lbsUnchecked;
      if (!FButtonBevels) {
        square.adjust(1, 1, -1, -1);
      } else {
        square.adjust(-1, -1, 1, 1);
        // No button looks hot while a toggle is being dragged across the rows.
        const bool hot = item == FHotItem && b == FHotButton && FDraggedButton < 0;
        QStyleOptionToolButton option;
        option.initFrom(this);
        option.rect = square;
        // The style options come from the whole list, so its mouse-over state is removed and set
        // again only for the hot button.
        option.state = (option.state & ~QStyle::State_MouseOver) | QStyle::State_AutoRaise;
        if (hot) option.state |= QStyle::State_MouseOver | QStyle::State_Raised;
        if (checked) option.state |= QStyle::State_On | QStyle::State_Sunken;
        if (hot || checked) style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &stripPainter, this);
        square.adjust(2, 2, -2, -2);
      }
      if (FImages && image >= 0 && image < FImages->Count()) {
        // Only the fully checked state shows the normal image; the other states get the glyph in
        // button colours.
        if (state == lbsChecked) {
          FImages->DrawKind(stripPainter, square.left(), square.top(), image, ikNormal, colors);
        } else {
          const QImage glyph = FImages->Image(image, ikNormal, scale, colors);
          DrawGlyphInButtonColors(stripPainter, glyph, square.left(), square.top(), false, colors);
        }
      }
    }
    stripPainter.end();
    painter.drawImage(QPoint(2, itemRect.top()), strip);
  }
  if (FGutter > 2) {
    // The row's last pixel line belongs to the separator. It stops at FGutter - 3 so that the two
    // edge columns stay unbroken.
    const int y = itemRect.top() + FItemHeight - 1;
    if (separators)
      DottedLine(painter, 0, FGutter - 3, y, colors.color(QPalette::Dark), colors.color(QPalette::Button));
    else
      painter.fillRect(QRect(0, y, FGutter - 2, 1), colors.color(QPalette::Button));
  }
}

void TEditListBox::DrawMargin(QPainter& painter, int item, const QRect& itemRect, QStyle::State state) {
  if (FMargin < 1) return;
  const QRect r(FGutter, itemRect.top(), ItemMargin(item), FItemHeight);
  if (OnDrawMargin) {
    OnDrawMargin(item, painter, r, state);
    return;
  }
  painter.fillRect(r, palette().color((state & QStyle::State_Selected) ? QPalette::Highlight : QPalette::Base));
}

void TEditListBox::DrawItemText(QPainter& painter, int item, const QRect& itemRect, QStyle::State state) {
  const QPalette& colors = palette();
  const int margin = ItemMargin(item);
  const QRect r(FGutter + margin, itemRect.top(), viewport()->width() - FGutter - margin, FItemHeight);
  QColor background = colors.color(QPalette::Base);
  QColor text = colors.color(QPalette::Text);
  if (state & QStyle::State_Selected) {
    const QRgb highlight = colors.color(QPalette::Highlight).rgb();
    // The current item gets the full highlight, and other selected items a blend of it with the
    // base colour.
    background = item == currentRow() ? QColor(highlight)
                                      : QColor(BlendColors(highlight, colors.color(QPalette::Base).rgb(), 200));
    text = colors.color(QPalette::HighlightedText);
  }
  painter.fillRect(r, background);
  bool defaultDraw = true;
  if (OnDrawText) OnDrawText(item, painter, r, state, defaultDraw);
  if (defaultDraw) {
    painter.setPen(text);
    painter.setFont(font());
    painter.drawText(r.adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     this->item(item)->text());
  }
  bool separators = FItemSeparators;
  if (OnDrawSeparator) OnDrawSeparator(item, separators);
  if (separators) {
    // The line starts at the extra indent of the item below. With a list margin of 10 and a next
    // item at 26, it begins 16 pixels right of the gutter.
    const int left = item + 1 < count() ? FGutter + ItemMargin(item + 1) - FMargin : FGutter;
    DottedLine(painter, left, viewport()->width() - 1, itemRect.top() + FItemHeight - 1, colors.color(QPalette::Text),
               background);
  }
}

void TEditListBox::PaintItem(QPainter& painter, int item, const QRect& itemRect, QStyle::State state) {
  DrawItemButtons(painter, item, itemRect);
  DrawMargin(painter, item, itemRect, state);
  DrawItemText(painter, item, itemRect, state);
}

QRect TEditListBox::MarkerArea(int index) const {
  if (index < 0) return QRect();
  // An index past the end stands for the place after the last item, so the last item's area is
  // used.
  const int itemIndex = std::min(index, count() - 1);
  if (itemIndex < 0) return QRect();
  // The marker reaches 2 pixels into the neighbours.
  return visualItemRect(item(itemIndex)).adjusted(0, -FItemHeight, 0, FItemHeight);
}

void TEditListBox::DrawDropMarker(QPainter& painter) {
  if (FMarkerIndex < 0 || count() == 0) return;
  int markerItem = FMarkerIndex;
  TEditListPart part = FMarkerPart;
  if (markerItem >= count()) {
    markerItem = count() - 1;
    part = lpBottom;
  } else if (part == lpTop && markerItem > 0) {
    // The place above an item is drawn as the bottom of the item before it, so a gap has one
    // marker position. The top of item 3 becomes the bottom of item 2.
    --markerItem;
    part = lpBottom;
  }
  const QRect r = visualItemRect(item(markerItem));
  int m = ItemMargin(markerItem);
  // Between two items the deeper indent decides where the line starts.
  if (part == lpBottom && markerItem + 1 < count()) m = std::max(m, ItemMargin(markerItem + 1));
  const int x = FGutter + std::max(m - FMargin, 0);
  const QColor ink = palette().color(QPalette::Text);
  if (IsCenterEditListPart(part)) {
    const int textLeft = FGutter + ItemMargin(markerItem);
    DrawPatternFrame(painter, QRect(textLeft, r.top(), viewport()->width() - textLeft, FItemHeight), 2, palette());
  } else if (part == lpTop) {
    painter.fillRect(QRect(x, r.top(), viewport()->width() - x, 2), ink);
  } else {
    painter.fillRect(QRect(x, r.top() + FItemHeight - 2, viewport()->width() - x, 2), ink);
  }
}

void TEditListBox::paintEvent(QPaintEvent* event) {
  {
    // This painter must be closed before the base class paints, because a widget takes only one
    // active painter at a time.
    QPainter painter(viewport());
    PaintGutter(painter);
  }
  TAdvListBox::paintEvent(event);
  QPainter painter(viewport());
  DrawDropMarker(painter);
}

void TEditListBox::resizeEvent(QResizeEvent* event) {
  TAdvListBox::resizeEvent(event);
  viewport()->update();
}

// ---- mouse and keyboard

bool TEditListBox::DoMouseAllow(Qt::KeyboardModifiers modifiers, int x, int y) {
  const bool allowed = TAdvListBox::DoMouseAllow(modifiers, x, y);
  // A refused press may lead to neither a drag nor an edit.
  if (!allowed) {
    FMayDrag = false;
    FClickOnSelected = false;
  }
  return allowed;
}

void TEditListBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return TAdvListBox::mousePressEvent(event);
  FMayDrag = false;
  FClickOnSelected = false;
  FPendingSelection = false;
  FPressedItem = -1;
  FDraggedButton = -1;
  // A press during an edit only commits it; it does not also select or toggle what lies under the
  // pointer.
  if (FEditing) {
    CommitEdit();
    event->accept();
    return;
  }
  const QPoint point = event->position().toPoint();
  const int row = indexAt(point).row();
  if (row >= 0) {
    FPressedItem = row;
    FMayDrag = !selectedItems().isEmpty();
    FPressPoint = event->globalPosition().toPoint();
    const int button = ButtonAt(point);
    if (button >= 0) {
      FDraggedButton = button;
      ButtonClicked(row, button, event->modifiers());
      bool enabled = false;
      int image = -1;
      // The state is read back instead of assumed, because a handler may have refused or changed
      // the toggle. This value is what a drag then spreads.
      DoButtonGet(row, button, enabled, image);
      FDraggedState = enabled;
      event->accept();
      return;
    }
    if (!(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
      const QList<QListWidgetItem*> selected = selectedItems();
      // A click on the only selected item of a focused list may start an edit. The test must come
      // before the base class handles the press, which can change focus and selection.
      FClickOnSelected = hasFocus() && selected.size() == 1 && selected.front() == item(row);
      // Pressing an item that is already selected would reduce a multiple selection to it. The
      // change waits for the release, so a drag can still take all selected items along.
      if (selectionMode() != QAbstractItemView::SingleSelection && item(row)->isSelected()) {
        FPendingSelection = DoMouseAllow(event->modifiers(), point.x(), point.y());
        event->accept();
        return;
      }
    }
    // Provisional: a refused press clears it.
    FMayDrag = true;
  }
  TAdvListBox::mousePressEvent(event);
  // The press selects the item under it, so a drag may start from an item nobody had selected before.
  if (FMayDrag) FMayDrag = !selectedItems().isEmpty();
}

void TEditListBox::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (event->buttons() & Qt::LeftButton) {
    if (FDraggedButton >= 0) {
      // Dragging across the toggles gives each item passed the pressed item's new state.
      ApplyDraggedButton(indexAt(point).row());
      return;
    }
    if (FMayDrag && (event->globalPosition().toPoint() - FPressPoint).manhattanLength() >
                        QApplication::startDragDistance()) {
      // All three flags are cleared before the drag, so the gesture cannot also end as an edit or
      // a selection.
      FMayDrag = false;
      FClickOnSelected = false;
      FPendingSelection = false;
      // For this one drag the handler is wrapped, so that a TEditListDragObject is made when the
      // supplied handler gives no object. The original handler is put back afterwards.
      const auto supplied = OnStartDrag;
      OnStartDrag = [this, supplied](TAdvDragObject*& object) {
        if (supplied) supplied(object);
        if (!object) object = new TEditListDragObject(this);
      };
      ExecuteDrag(Qt::MoveAction | Qt::CopyAction);
      OnStartDrag = supplied;
      SetMarker(-1, lpAuto);
    }
    // Moves with the left button held do not reach the base class, so they do not change the
    // selection.
    return;
  }
  if (!event->buttons()) UpdateHotButton(point);
}

void TEditListBox::UpdateHotButton(const QPoint& point) {
  int hotItem = -1, hotButton = -1;
  if (FButtonBevels) {
    hotButton = ButtonAt(point);
    if (hotButton >= 0) hotItem = indexAt(point).row();
  }
  // Repaints only when the hot button changes, and then only the button strips of the old and the
  // new row.
  if (hotItem == FHotItem && hotButton == FHotButton) return;
  if (FHotItem >= 0) InvalidateButtons(FHotItem);
  FHotItem = hotItem;
  FHotButton = hotButton;
  if (FHotItem >= 0) InvalidateButtons(FHotItem);
}

void TEditListBox::leaveEvent(QEvent* event) {
  // A point outside the viewport hits no row, which clears the hot button.
  UpdateHotButton(QPoint(-1, -1));
  TAdvListBox::leaveEvent(event);
}

void TEditListBox::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    const bool stayed = (event->globalPosition().toPoint() - FPressPoint).manhattanLength() <=
                        QApplication::startDragDistance();
    if (!FEditing && FClickOnSelected && stayed && SharedTimerFree()) {
      // The edit waits for the double-click time, so that a second click can cancel it in
      // mouseDoubleClickEvent.
      StartSharedTimer(this, QApplication::doubleClickInterval(), [this] {
        FreeSharedTimer(this);
        BeginEdit();
      });
    } else if (FPendingSelection) {
      // Replays the press that was withheld, so the selection now shrinks to the clicked item. It
      // goes straight to QListWidget because DoMouseAllow was already asked at the press.
      QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->globalPosition(), Qt::LeftButton,
                        Qt::LeftButton, event->modifiers());
      QListWidget::mousePressEvent(&press);
    }
    FPendingSelection = false;
    FMayDrag = false;
    FDraggedButton = -1;
  } else if (event->button() == Qt::RightButton && FPopupMenu) {
    const int row = indexAt(point).row();
    // The item under the pointer becomes current, and itemClicked is sent, before the menu opens,
    // so the menu acts on that item.
    if (row >= 0 && row != currentRow()) {
      setCurrentRow(row);
      emit itemClicked(item(row));
    }
    FPopupMenu->popup(viewport()->mapToGlobal(point));
    event->accept();
    return;
  }
  TAdvListBox::mouseReleaseEvent(event);
}

void TEditListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  FreeSharedTimer(this);
  FClickOnSelected = false;
  if (ButtonAt(event->position().toPoint()) >= 0) {
    // A fast second click on a toggle is a second click, not a double click.
    mousePressEvent(event);
    return;
  }
  TAdvListBox::mouseDoubleClickEvent(event);
}

void TEditListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F2 && event->modifiers() == Qt::NoModifier) {
    BeginEdit();
    return;
  }
  TAdvListBox::keyPressEvent(event);
}

bool TEditListBox::viewportEvent(QEvent* event) {
  // The list's own context menu is opened on the release above.
  if (event->type() == QEvent::ContextMenu && FPopupMenu) return true;
  return TAdvListBox::viewportEvent(event);
}

// ---- dragging over the list

void TEditListBox::SetMarker(int index, TEditListPart part) {
  if (index == FMarkerIndex && part == FMarkerPart) return;
  // Both the old and the new place are repainted, or the previous marker would stay on screen.
  viewport()->update(MarkerArea(FMarkerIndex));
  FMarkerIndex = index;
  FMarkerPart = part;
  viewport()->update(MarkerArea(FMarkerIndex));
}

void TEditListBox::DragOverAt(QObject* source, const QPoint& point, QDropEvent* event) {
  int row = indexAt(point).row();
  // Just above a first item that starts below the viewport's top, the pointer still counts as
  // being on row 0.
  if (row < 0 && count() > 0 && point.y() < FItemHeight / 4 && point.y() < visualItemRect(item(0)).top()) row = 0;
  TEditListPart part = row >= 0 ? PartAt(row, point) : lpBottom;
  bool accept = false;
  // The advanced handler replaces OnDragOver. With neither set, accept stays false and the drag is
  // refused.
  if (OnAdvancedDrag) {
    accept = true;
    OnAdvancedDrag(source, row, part, false, accept);
  } else {
    if (OnDragOver) {
      accept = true;
      OnDragOver(source, point, dsDragMove, accept);
    }
    part = lpAuto;
  }
  // lpAuto follows the direction of the drag: pressed at 5, a target at row 2 gets the marker
  // above and one at row 8 below. With no pressed item it goes above.
  if (part == lpAuto) part = FPressedItem < 0 || (row >= 0 && row < FPressedItem) ? lpTop : lpBottom;
  if (!accept) {
    SetMarker(-1, lpAuto);
    event->ignore();
  } else {
    // A point on no row gives the index count(), which is drawn below the last item.
    SetMarker(row >= 0 ? row : count(), part);
    event->acceptProposedAction();
  }
  StartAutoScroll();
}

void TEditListBox::dragEnterEvent(QDragEnterEvent* event) {
  TAdvDragObject* object = AdvDragObjectOf(event->mimeData());
  if (!object) return TAdvListBox::dragEnterEvent(event);
  event->acceptProposedAction();
  DragOverAt(object->SourceForTarget(), event->position().toPoint(), event);
  // The entry is always taken so that the moves arrive.
  event->accept();
}

void TEditListBox::dragMoveEvent(QDragMoveEvent* event) {
  TAdvDragObject* object = AdvDragObjectOf(event->mimeData());
  if (!object) return TAdvListBox::dragMoveEvent(event);
  DragOverAt(object->SourceForTarget(), event->position().toPoint(), event);
}

void TEditListBox::dragLeaveEvent(QDragLeaveEvent* event) {
  SetMarker(-1, lpAuto);
  TAdvListBox::dragLeaveEvent(event);
}

void TEditListBox::dropEvent(QDropEvent* event) {
  TAdvDragObject* object = AdvDragObjectOf(event->mimeData());
  if (!object) return TAdvListBox::dropEvent(event);
  const QPoint point = event->position().toPoint();
  SetMarker(-1, lpAuto);
  // The drop ends any scrolling this list started, which also leaves the timer free for a delayed
  // edit.
  FreeSharedTimer(this);
  object->DropTarget = this;
  object->DropPosition = point;
  if (OnAdvancedDrag) {
    int row = indexAt(point).row();
    TEditListPart part = row >= 0 ? PartAt(row, point) : lpBottom;
    bool accept = true;
    // The fourth argument is true for the drop itself and false while the drag is only passing
    // over.
    OnAdvancedDrag(object->SourceForTarget(), row, part, true, accept);
  } else if (OnDragDrop) {
    OnDragDrop(object->SourceForTarget(), point);
  }
  event->acceptProposedAction();
}

void TEditListBox::StartAutoScroll() {
  if (!SharedTimerFree()) return;
  const QPoint cursor = viewport()->mapFromGlobal(QCursor::pos());
  const QScrollBar* bar = verticalScrollBar();
  // Scrolling starts within 6 pixels of the top or 7 of the bottom, and only if the bar can still
  // move that way. In a viewport 100 high these are y below 6 and y from 93 on.
  const bool up = cursor.y() < 6 && bar->value() > 0;
  const bool down = cursor.y() >= viewport()->height() - 7 && bar->value() < bar->maximum();
  if (up || down) StartSharedTimer(this, 250, [this] { AutoScrollTick(); });
}

void TEditListBox::AutoScrollTick() {
  // Reads the cursor again on each tick, since a resting pointer sends no move events. The timer
  // frees itself once the pointer leaves the edge or the bar reaches its end.
  const QPoint cursor = viewport()->mapFromGlobal(QCursor::pos());
  QScrollBar* bar = verticalScrollBar();
  if (cursor.y() < 6 && bar->value() > 0)
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  else if (cursor.y() >= viewport()->height() - 7 && bar->value() < bar->maximum())
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  else
    FreeSharedTimer(this);
}

// ---- in-place editing

void TEditListBox::BeginEdit() {
  const int row = currentRow();
  // Only an item that is both current and selected can be edited, and a running edit is not
  // restarted.
  if (FEditing || row < 0 || !item(row)->isSelected()) return;
  QString text = item(row)->text();
  bool allowEdit = true;
  if (OnEditing) OnEditing(text, allowEdit);
  if (!allowEdit) return;
  // Scrolling comes first because the item's rectangle depends on the scroll position.
  scrollToItem(item(row));
  const QRect r = visualItemRect(item(row));
  const int height = FEditor->sizeHint().height();
  FEditor->move(ItemMargin(row) + FGutter + 4, r.top() + (FItemHeight - height) / 2);
  FEditor->resize(FEditor->width(), height);
  FEditor->setText(text);
  // Called directly as well, because setText sends no signal when the text is unchanged, while the
  // room may differ from the last edit.
  AdjustEditorWidth();
  // Set before the editor gets the focus, since the event filter ignores the editor's keys and
  // focus changes until then.
  FEditing = true;
  FEditor->show();
  FEditor->setFocus(Qt::OtherFocusReason);
  FEditor->selectAll();
}

void TEditListBox::AdjustEditorWidth() {
  // Text 100 pixels wide asks for 124. With a viewport of 200 and the editor at x = 40 the room is
  // 158, so 124 is used; short texts still get 48.
  const int wanted = FEditor->fontMetrics().horizontalAdvance(FEditor->text()) + 24;
  const int room = viewport()->width() - FEditor->x() - 2;
  // The room wins over the minimum when the list is narrower.
  FEditor->resize(std::min(std::max(wanted, 48), room), FEditor->height());
}

void TEditListBox::CommitEdit() {
  if (!FEditing) return;
  const int row = currentRow();
  QString text = FEditor->text();
  // Cleared before anything else, because the handler or hiding the editor can take its focus
  // away, and that focus change would commit a second time.
  FEditing = false;
  // An empty text leaves the item's old caption in place, and the handler is not told.
  if (!text.isEmpty() && row >= 0) {
    if (OnEdited) OnEdited(text);
    item(row)->setText(text);
    setCurrentRow(row);
    item(row)->setSelected(true);
  }
  HideEditor();
}

void TEditListBox::HideEditor() {
  FEditing = false;
  // Focus returns to the list only if the editor still had it, so a click into another control
  // keeps the focus there.
  const bool hadFocus = FEditor->hasFocus();
  FEditor->hide();
  if (hadFocus && isEnabled() && isVisible()) setFocus(Qt::OtherFocusReason);
}

bool TEditListBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FEditor && FEditing) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Tab and Backtab commit like Enter and are consumed, so they do not move the focus on.
      // Escape hides the editor without storing the text.
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        CommitEdit();
        return true;
      }
      if (key == Qt::Key_Escape) {
        HideEditor();
        return true;
      }
    } else if (event->type() == QEvent::FocusOut) {
      // Losing the focus commits the edit; the event then goes on to the base class and the
      // editor.
      CommitEdit();
    }
  }
  return TAdvListBox::eventFilter(watched, event);
}

}  // namespace zv
