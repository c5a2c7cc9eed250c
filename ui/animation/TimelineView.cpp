/*
 * Draws the key grid and its frame ruler, and turns mouse and keyboard input into selections and
 * edits of the row nodes. FGeometry holds the scale, the scroll position and the pixel-to-frame
 * mapping; the scroll bars mirror it, and FSettingScroll marks the moments when the code itself
 * sets them. Edits run through Change, which hands the work to the Apply callback if one is set
 * and then reads the rows again. The focus is kept both as row and key indexes and as pointers, so
 * that SetRowNode can find it again after rows or keys have shifted. OnClick, OnBeginDrag,
 * OnEndDrag and OnVScroll tell the owner what happened.
 */
#include "ui/animation/TimelineView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "foundation/CommonUtils.h"
#include "framework/controls/AnimCtrls.h"
#include "framework/controls/ExploreCtrls.h"
#include "framework/controls/GenCursors.h"
#include "ui/base/FractalManager.h"
#include "ui/animation/core/TimelineEdits.h"

namespace zv {

namespace {

// The mean of each channel, rounded down: 240 and 255 give 247. Alpha is not carried over, so the
// result is opaque.
QColor Blend(const QColor& a, const QColor& b) {
  return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

// Bounds a position before it is narrowed to int. A bar that starts 5,000,000 pixels left of the
// view is drawn from -100000 instead, which is still off screen.
int ClientInt(int64_t x) { return static_cast<int>(std::clamp<int64_t>(x, -100000, 100000)); }

}  // namespace

// ---- ruler

TTimelineRuler::TTimelineRuler(TTimelineView* view, QWidget* parent) : QWidget(parent), FView(view) {
  setObjectName(QStringLiteral("TimelineRuler"));
  setCursor(ScreenCursor(crHandGrab));
  // From here on the view repaints the ruler when it scrolls and lines it up with its viewport
  // when it is resized.
  view->SetRuler(this);
}

void TTimelineRuler::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  const TTimelineGeometry& view = FView->Geometry();
  if (FView->RowCount() == 0) return;
  const int32_t frames = view.FrameCount();
  // At scale 1024 a frame is one pixel wide, so this is the width of the whole range: 101 frames
  // at scale 2048 give 100 * 2 + 1 = 201 pixels. The grid lines use the same expression, which
  // keeps both on the same steps.
  const TRulerSteps steps = ComputeRulerSteps(MulDiv(int64_t{frames} - 1, view.Scale(), 1024) + 1, frames);
  painter.setPen(palette().color(QPalette::ButtonText));
  painter.setFont(FView->font());
  const int bottom = height() - 1;
  const int offset = FView->viewport()->x();
  // Runs up to one step past the end and clamps, so the first and the last frame get a tick even
  // when they are no multiples of the step. With 95 frames and a step of 10, s = 0 marks frame 1
  // and s = 100 marks frame 95.
  for (int64_t s = 0; s < int64_t{frames} + steps.Step; s += steps.Step) {
    const int32_t f = static_cast<int32_t>(std::clamp<int64_t>(s, 1, frames));
    const int64_t x = view.ClientX(f) + offset;
    if (x < 0 || x >= width()) continue;
    const int xi = static_cast<int>(x);
    if (s % steps.MajorStep == 0 || s >= frames) {
      const QString label = QString::number(f);
      const int w = painter.fontMetrics().horizontalAdvance(label);
      // A label that would be cut off at either edge is left out; its tick is still drawn.
      if (xi - w / 2 >= 0 && xi + w / 2 < width())
        painter.drawText(QRect(xi - w / 2 - 1, bottom - 24, w + 2, 16), Qt::AlignCenter, label);
      painter.drawLine(xi, bottom - 8, xi, bottom);
    } else {
      painter.drawLine(xi, bottom - (s % steps.MidStep == 0 ? 8 : 5), xi, bottom);
    }
  }
}

void TTimelineRuler::mousePressEvent(QMouseEvent* event) {
  FDragging = true;
  FLastX = static_cast<int>(event->position().x());
}

void TTimelineRuler::mouseMoveEvent(QMouseEvent* event) {
  if (!FDragging) return;
  const int x = static_cast<int>(event->position().x());
  QScrollBar* bar = FView->horizontalScrollBar();
  // The content follows the pointer, so the bar moves the other way: 30 pixels to the right take
  // it from 200 to 170. The new value reaches the geometry through scrollContentsBy.
  bar->setValue(bar->value() + FLastX - x);
  // Advances even when the bar is at its end, so that turning back scrolls at once.
  FLastX = x;
  update();
}

void TTimelineRuler::mouseReleaseEvent(QMouseEvent*) { FDragging = false; }

// ---- view

TTimelineView::TTimelineView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("TimelineView"));
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Moves must arrive without a button held, or UpdateCursor would not run on hovering.
  viewport()->setMouseTracking(true);
  // Qt no longer erases the background, so paintEvent has to fill the whole viewport on every
  // path, early returns included.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

// Copies the geometry to the scroll bars, never the reverse, and repaints the ruler.
void TTimelineView::UpdateScrollBars() {
  // setRange can itself change a bar's value. Without the flag, scrollContentsBy would write that
  // intermediate value back into the geometry before setValue is reached.
  FSettingScroll = true;
  QScrollBar* h = horizontalScrollBar();
  h->setRange(0, static_cast<int>(FGeometry.MaxHScroll()));
  h->setPageStep(std::max(1, FGeometry.ClientWidth()));
  h->setSingleStep(16);
  h->setValue(static_cast<int>(FGeometry.HScroll()));
  QScrollBar* v = verticalScrollBar();
  // Ten rows of 18 pixels in a viewport of 100 leave 80 pixels to scroll; rows that all fit leave
  // 0.
  v->setRange(0, std::max(0, RowCount() * FGeometry.RowHeight() - viewport()->height()));
  v->setPageStep(std::max(1, viewport()->height()));
  v->setSingleStep(FGeometry.RowHeight());
  v->setValue(FGeometry.VScroll());
  FSettingScroll = false;
  if (FRuler) FRuler->update();
}

// Row 0 alone decides the frame range of the geometry. Without a node or a range there, 1 to 0
// stands for an empty one.
void TTimelineView::SyncRange() {
  TTimelineNode* first = FRows.empty() ? nullptr : FRows.front();
  IAnimatedRange* range = first ? first->GetAnimated() : nullptr;
  if (range)
    FGeometry.SetRange(range->GetFirstKeyFrame(), range->GetLastKeyFrame());
  else
    FGeometry.SetRange(1, 0);
}

// A new count drops all row nodes, so the caller has to set each of them again with SetRowNode. A
// negative count is taken as 0.
void TTimelineView::SetRowCount(int32_t count) {
  count = std::max(count, 0);
  if (count != RowCount()) {
    // Read before FRows is refilled: true only when the grid goes from empty to filled or back.
    // Other changes of the count keep the scroll position instead of centring again.
    const bool appear = FRows.empty() != (count == 0);
    FRows.assign(static_cast<size_t>(count), nullptr);
    FGeometry.SetRowCount(count);
    if (appear) {
      SyncRange();
      if (count > 0) Centre();
    }
    UpdateScrollBars();
    viewport()->update();
  }
  // Only the indexes are reset, even when the count stays the same. FFocusNode and
  // FFocusKeyPointer remain, and SetRowNode restores the indexes from them.
  FFocusRow = -1;
  FFocusKey = -1;
}

void TTimelineView::SetRowNode(int32_t index, TTimelineNode* node) {
  if (index < 0 || index >= RowCount()) return;
  FRows[static_cast<size_t>(index)] = node;
  // Finds the focus again by node, whatever row the node now has, and then the key by its pointer.
  // A key that had index 2 before another was inserted ahead of it is found at index 3; a key that
  // is gone leaves -1, the focus on the row as a whole.
  if (node != nullptr && node == FFocusNode) {
    FFocusRow = index;
    FFocusKey = -1;
    if (IAnimatedObject* value = node->GetAnimatedObject())
      for (int32_t i = 0; i < value->GetKeyCount(); ++i)
        if (value->GetKey(i) == FFocusKeyPointer) FFocusKey = i;
  }
  if (index == 0) {
    SyncRange();
    UpdateScrollBars();
  }
  viewport()->update();
}

TTimelineNode* TTimelineView::GetRow(int32_t index) const {
  return index >= 0 && index < RowCount() ? FRows[static_cast<size_t>(index)] : nullptr;
}

// Stores the focused node and key as pointers. It has to follow each deliberate change of
// FFocusRow or FFocusKey, or the next RowsChanged would bring the former focus back.
void TTimelineView::RememberFocus() {
  FFocusNode = GetRow(FFocusRow);
  FFocusKeyPointer = nullptr;
  IAnimatedObject* value = FFocusNode ? FFocusNode->GetAnimatedObject() : nullptr;
  if (value && FFocusKey >= 0 && FFocusKey < value->GetKeyCount()) FFocusKeyPointer = value->GetKey(FFocusKey);
}

void TTimelineView::RowsChanged() {
  // Setting each row to the node it already has looks up the focused key again, whose index an
  // edit may have changed.
  for (int32_t i = 0; i < RowCount(); ++i) SetRowNode(i, FRows[static_cast<size_t>(i)]);
  SyncRange();
  UpdateScrollBars();
  viewport()->update();
}

void TTimelineView::SetFrameCount(int32_t count) {
  if (count == FGeometry.FrameCount()) return;
  FGeometry.SetFrameCount(count);
  // A changed frame count centres the view again; an equal one returned above and leaves the
  // user's scroll position alone.
  Centre();
  UpdateScrollBars();
  viewport()->update();
}

void TTimelineView::SetScale(int64_t scale) {
  FGeometry.SetScale(scale);
  GeometryChanged();
}

void TTimelineView::ZoomIn() {
  FGeometry.ZoomIn();
  GeometryChanged();
}

void TTimelineView::ZoomOut() {
  FGeometry.ZoomOut();
  GeometryChanged();
}

void TTimelineView::FitAll() {
  FGeometry.FitAll();
  GeometryChanged();
}

void TTimelineView::CenterView() {
  Centre();
  GeometryChanged();
}

void TTimelineView::Centre() {
  FGeometry.CenterView();
  // A hidden grid (its panel or the dock bar rolled up) has no width of its own yet: it centres again
  // once it is laid out to show.
  if (!isVisible()) FCentreWhenShown = true;
}

// Common end of scaling and centring. The ruler needs no call of its own here, as UpdateScrollBars
// repaints it.
void TTimelineView::GeometryChanged() {
  UpdateScrollBars();
  viewport()->update();
}

void TTimelineView::SetInsertMode(bool on) { FInsertMode = on; }

void TTimelineView::SetRowHeight(int32_t height) {
  FGeometry.SetRowHeight(height);
  UpdateScrollBars();
  viewport()->update();
}

// Moves the selection along with the focus: the row becomes the only one selected, as a whole.
// Naming the row that already has the focus changes nothing, so selected keys in it survive.
// OnClick is left to the caller.
void TTimelineView::SetFocusRow(int32_t row) {
  if (row == FFocusRow || row < 0 || row >= RowCount()) return;
  ClearSelections();
  FFocusRow = row;
  FFocusKey = -1;
  if (TTimelineNode* node = GetRow(row)) node->SetSelection(tsWhole);
  RememberFocus();
  viewport()->update();
}

void TTimelineView::SetFocusKey(int32_t key) {
  IAnimatedObject* value = FFocusRow >= 0 && GetRow(FFocusRow) ? GetRow(FFocusRow)->GetAnimatedObject() : nullptr;
  // An index outside the row's keys, or a row without a value, gives -1. The selection is not
  // touched.
  FFocusKey = value && key >= 0 && key < value->GetKeyCount() ? key : -1;
  RememberFocus();
  viewport()->update();
}

int TTimelineView::GetVScroll() const { return FGeometry.VScroll(); }

void TTimelineView::SetVScroll(int position) {
  if (position == FGeometry.VScroll()) return;
  FGeometry.SetVScroll(position);
  // With the flag set, scrollContentsBy returns before OnVScroll, so an owner that passes on its
  // own scroll position is not called back.
  FSettingScroll = true;
  verticalScrollBar()->setValue(FGeometry.VScroll());
  FSettingScroll = false;
  viewport()->update();
}

void TTimelineView::ClearSelections() {
  // The rows are cleared as well, which also covers a grid that has no selection root.
  if (FSelectionRoot) FSelectionRoot->ClearSelections();
  for (TTimelineNode* node : FRows)
    if (node) node->ClearSelections();
}

// Callers pass lambdas that capture their locals by reference and read results from them
// afterwards, so Apply has to run the work before it returns. RowsChanged then brings focus, range
// and scroll bars up to date.
void TTimelineView::Change(const std::function<void()>& work) {
  Apply ? Apply(work) : work();
  RowsChanged();
}

void TTimelineView::DeleteSelection() {
  // The qualifier picks the free function; the plain name would find this method.
  Change([&] { zv::DeleteSelection(FRows); });
  // Comes after Change, whose RowsChanged may set the focus key. RememberFocus then drops the key
  // pointer too.
  FFocusKey = -1;
  RememberFocus();
}

void TTimelineView::MoveSelection(int32_t frames) {
  Change([&] { zv::MoveSelection(FRows, frames, FTimePerFrame); });
}

// Entry i belongs to key i, so an index that KeyAt finds in this list is also a key index. A row
// without a value gives an empty list.
std::vector<int32_t> TTimelineView::KeyFrames(int32_t row) const {
  std::vector<int32_t> frames;
  TTimelineNode* node = GetRow(row);
  IAnimatedObject* value = node ? node->GetAnimatedObject() : nullptr;
  for (int32_t i = 0; value && i < value->GetKeyCount(); ++i) frames.push_back(value->GetKey(i)->GetFrame());
  return frames;
}

// A node can have a range but no value of its own; such a row shows a bar without keys.
bool TTimelineView::IsValueRow(int32_t row) const {
  TTimelineNode* node = GetRow(row);
  return node && node->GetAnimatedObject();
}

// Tells whether a click inserts or deletes a key rather than selecting. The press and the cursor
// both ask here, so the cursor shows what a click would do. Insert mode allows it on any value
// row; otherwise Ctrl is needed, and the checks below keep Ctrl for extending a selection that is
// already under way.
bool TTimelineView::CanEditKey(int32_t row, int32_t key, bool ctrl) const {
  if (!IsValueRow(row)) return false;
  if (FInsertMode) return true;
  if (!ctrl) return false;
  TTimelineNode* node = GetRow(row);
  IAnimatedObject* value = node->GetAnimatedObject();
  // A value with no keys yet takes its first one even while other rows are selected.
  if (node->Selection() == tsNone && value->GetKeyCount() == 0) return true;
  // The key under the pointer must be the only one selected in its row. With keys 1 and 2
  // selected, Ctrl on key 2 fails here, and the click takes it out of the selection instead.
  if (node->Selection() == tsKeys && key >= 0) {
    if (!node->IsKeySelected(key)) return false;
    for (int32_t i = 0; i < value->GetKeyCount(); ++i)
      if (i != key && node->IsKeySelected(i)) return false;
  }
  // A selection in another row means that Ctrl is adding to it.
  for (int32_t i = 0; i < RowCount(); ++i)
    if (i != row && GetRow(i) && GetRow(i)->Selection() != tsNone) return false;
  return true;
}

void TTimelineView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  const QPoint at = event->position().toPoint();
  const int32_t row = FGeometry.RowAt(at.y());
  if (row < 0) return;
  TTimelineNode* node = GetRow(row);
  if (node == nullptr) return;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  int32_t key = IsValueRow(row) ? FGeometry.KeyAt(KeyFrames(row), at.x()) : -1;
  IAnimatedRange* range = node->GetAnimated();
  const TRangeHit hit = range ? FGeometry.RangeHit(range->GetFirstKeyFrame(), range->GetLastKeyFrame(), at.x()) : rhNone;

  // In insert mode a plain click on an existing key takes neither inner branch: keys and selection
  // stay, and only the focus and the anchor move to it.
  if (CanEditKey(row, key, ctrl)) {
    if (key < 0) {
      Change([&] {
        const int32_t index = InsertKey(*node, FGeometry.FrameAt(at.x()), FTimePerFrame);
        // Nothing was inserted: insert mode stays on and the selection is kept. After a success it
        // turns off, so each activation gives one key.
        if (index < 0) return;
        FInsertMode = false;
        ClearSelections();
        node->SelectKey(index, true);
        // Passed back out of the lambda, so that the anchor and the focus below land on the new
        // key.
        key = index;
      });
    } else if (ctrl) {
      Change([&] {
        node->GetAnimatedObject()->DeleteKey(key);
        ClearSelections();
        node->SetSelection(tsWhole);
        key = -1;
      });
    }
  } else if (ctrl) {
    if (key < 0)
      node->SetSelection(node->Selection() == tsWhole ? tsNone : tsWhole);
    else
      node->SelectKey(key, !node->IsKeySelected(key));
  } else if (shift && FAnchorRow >= 0) {
    // Selects a block between the anchor and the click, by key index and not by frame. From row 2,
    // key 1 to row 4, key 3, the value rows 2 to 4 get their keys 1 to 3; one with only two keys
    // gets just key 1. Rows without a value, or a click beside the keys, select whole rows, and
    // rows outside the block are deselected.
    const int32_t low = std::min(FAnchorRow, row), high = std::max(FAnchorRow, row);
    for (int32_t i = 0; i < RowCount(); ++i) {
      TTimelineNode* other = GetRow(i);
      if (other == nullptr) continue;
      if (i < low || i > high) {
        other->SetSelection(tsNone);
      } else if (key >= 0 && FAnchorKey >= 0 && IsValueRow(i)) {
        other->SetSelection(tsNone);
        const int32_t from = std::min(key, FAnchorKey), to = std::max(key, FAnchorKey);
        const int32_t count = other->GetAnimatedObject()->GetKeyCount();
        for (int32_t k = from; k <= to && k < count; ++k) other->SelectKey(k, true);
      } else {
        other->SetSelection(tsWhole);
      }
    }
  } else {
    if (key >= 0 && !node->IsKeySelected(key)) {
      ClearSelections();
      node->SelectKey(key, true);
    } else if ((key < 0 && hit == rhBody && node->Selection() == tsWhole) || (key >= 0 && node->IsKeySelected(key))) {
      // The press is on something already selected and may start a drag of the whole selection, so
      // narrowing the selection to this item waits for the release.
      FDeferredSelect = true;
    } else if ((hit == rhLeftHandle || hit == rhRightHandle) && node->Selection() != tsNone) {
      // Stretching acts on the selection, so it is kept, as is the focused key if it is in this
      // row.
      key = FFocusRow == row ? FFocusKey : -1;
    } else {
      ClearSelections();
      node->SetSelection(tsWhole);
    }
  }
  // Odd states are armed and wait for movement, the next even one is the running drag: 1 and 2
  // move, 3 and 4 stretch by the left handle, 5 and 6 by the right. 0 is no drag.
  FDragState = hit == rhBody ? 1 : hit == rhLeftHandle ? 3 : hit == rhRightHandle ? 5 : 0;
  FPressX = at.x();
  FStepper = TTimelineDragStepper(at.x());
  // Shift leaves the anchor in place, so repeated Shift clicks span from the same starting point.
  if (!shift) {
    FAnchorRow = row;
    FAnchorKey = key;
  }
  FFocusRow = row;
  FFocusKey = key;
  RememberFocus();
  viewport()->update();
  // The selection may have changed whether or not the focus moved: the window follows at once.
  if (OnClick) OnClick();
}

void TTimelineView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (FDragState == 0) {
    UpdateCursor(event->modifiers(), at);
    return;
  }
  if (FDragState % 2 == 1) {
    // Only horizontal distance counts, as keys move along the frames; a shaky click stays a click.
    if (std::abs(at.x() - FPressX) < QApplication::startDragDistance()) return;
    ++FDragState;
    // Now that it is a drag, the release must not reduce the selection to the pressed item.
    FDeferredSelect = false;
    if (OnBeginDrag) OnBeginDrag();
  }
  const int32_t frames = FStepper.Step(at.x(), FGeometry.Scale());
  // Movement that does not yet amount to a frame makes no edit, and so no update of the document.
  if (frames != 0) DragStep(frames);
}

void TTimelineView::DragStep(int32_t frames) {
  // Moving keys can shift the origin of the content. If frame 1 goes from 100 to 140, the scroll
  // position below grows by the same 40. This comes before AutoScroll, which measures on-screen
  // positions.
  const int64_t before = FGeometry.ContentX(1);
  TTimelineNode* focus = GetRow(FFocusRow);
  Change([&] {
    if (FDragState == 2)
      zv::MoveSelection(FRows, frames, FTimePerFrame);
    else if (focus)
      StretchSelection(FRows, *focus, FDragState == 6, frames, FTimePerFrame);
  });
  // Frame 1 stays where it was on screen even when the origin moved.
  FGeometry.SetHScroll(FGeometry.HScroll() + FGeometry.ContentX(1) - before);
  AutoScroll(frames);
  UpdateScrollBars();
  if (OnClick) OnClick();
}

void TTimelineView::AutoScroll(int32_t frames) {
  TTimelineNode* focus = GetRow(FFocusRow);
  if (focus == nullptr || focus->GetAnimated() == nullptr) return;
  // The point to keep in view: the focused key, or else the end of the bar that leads in the
  // direction of the drag.
  int32_t reference;
  IAnimatedObject* value = focus->GetAnimatedObject();
  if (value && FFocusKey >= 0 && FFocusKey < value->GetKeyCount())
    reference = value->GetKey(FFocusKey)->GetFrame();
  else
    reference = frames <= 0 ? focus->GetAnimated()->GetFirstKeyFrame() : focus->GetAnimated()->GetLastKeyFrame();
  const int64_t x = FGeometry.ClientX(reference);
  const int32_t width = FGeometry.ClientWidth();
  // Within 12 pixels of an edge the view scrolls until the point is 36 pixels inside. At width
  // 400, x = 395 lies beyond 388, so the scroll grows by 31 and the point lands at 364.
  if (x > width - 12)
    FGeometry.SetHScroll(FGeometry.HScroll() + x - (width - 36));
  else if (x < 12)
    FGeometry.SetHScroll(FGeometry.HScroll() + x - 36);
}

void TTimelineView::mouseReleaseEvent(QMouseEvent*) {
  // The press did not become a drag, so the narrowing put off in mousePressEvent happens now.
  if (FDeferredSelect) {
    FDeferredSelect = false;
    ClearSelections();
    if (TTimelineNode* node = GetRow(FFocusRow)) {
      if (FFocusKey >= 0)
        node->SelectKey(FFocusKey, true);
      else
        node->SetSelection(tsWhole);
    }
    viewport()->update();
    if (OnClick) OnClick();
  }
  // Only a drag that passed the threshold has called OnBeginDrag, so only an even state calls
  // OnEndDrag. The state is cleared first, and the handler already finds the drag over.
  if (FDragState == 2 || FDragState == 4 || FDragState == 6) {
    FDragState = 0;
    if (OnEndDrag) OnEndDrag();
  }
  FDragState = 0;
}

void TTimelineView::MoveFocusKey(int32_t step) {
  TTimelineNode* node = GetRow(FFocusRow);
  IAnimatedObject* value = node ? node->GetAnimatedObject() : nullptr;
  if (value == nullptr || value->GetKeyCount() == 0) return;
  const int32_t count = value->GetKeyCount();
  // With no key focused, Left goes to the first key and Right to the last. Otherwise the step
  // stops at the ends: with five keys, Right on key 4 stays there and the selection is untouched.
  const int32_t key = FFocusKey < 0 ? (step < 0 ? 0 : count - 1) : std::clamp(FFocusKey + step, 0, count - 1);
  if (key == FFocusKey) return;
  node->SetSelection(tsWhole);
  node->SetSelection(tsNone);
  node->SelectKey(key, true);
  FFocusKey = key;
  RememberFocus();
  viewport()->update();
  if (OnClick) OnClick();
}

void TTimelineView::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
      const int32_t step = event->key() == Qt::Key_Left ? -1 : 1;
      // Ctrl with an arrow shifts the selected keys by one frame; the arrow alone walks the focus
      // through the keys of the row.
      if (ctrl)
        MoveSelection(step);
      else
        MoveFocusKey(step);
      break;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (RowCount() > 0) {
        // Without a focused row (-1), Down gives 0 and Up gives -2, clamped to 0: both start at
        // the top row.
        SetFocusRow(std::clamp(FFocusRow + (event->key() == Qt::Key_Up ? -1 : 1), 0, RowCount() - 1));
        if (OnClick) OnClick();
      }
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      break;
  }
  // Ctrl alone turns the insert cursor over a key into the delete cursor, and back when let go. The
  // Ctrl key's own event counts as held while pressed, whatever the platform reports with it.
  Qt::KeyboardModifiers modifiers = event->modifiers();
  if (event->key() == Qt::Key_Control) modifiers |= Qt::ControlModifier;
  UpdateCursor(modifiers, viewport()->mapFromGlobal(QCursor::pos()));
}

void TTimelineView::keyReleaseEvent(QKeyEvent* event) {
  Qt::KeyboardModifiers modifiers = event->modifiers();
  // The counterpart of the press: the key being let go no longer counts as held, even if the event
  // still lists it.
  if (event->key() == Qt::Key_Control) modifiers &= ~Qt::ControlModifier;
  UpdateCursor(modifiers, viewport()->mapFromGlobal(QCursor::pos()));
  QAbstractScrollArea::keyReleaseEvent(event);
}

// Repeats the hit tests of mousePressEvent for a given pointer position, so that a key press can
// refresh the cursor without a mouse move.
void TTimelineView::UpdateCursor(Qt::KeyboardModifiers modifiers, const QPoint& at) {
  const int32_t row = FGeometry.RowAt(at.y());
  Qt::CursorShape shape = Qt::ArrowCursor;
  if (TTimelineNode* node = GetRow(row)) {
    const int32_t key = IsValueRow(row) ? FGeometry.KeyAt(KeyFrames(row), at.x()) : -1;
    IAnimatedRange* range = node->GetAnimated();
    const TRangeHit hit = range ? FGeometry.RangeHit(range->GetFirstKeyFrame(), range->GetLastKeyFrame(), at.x()) : rhNone;
    const bool ctrl = modifiers & Qt::ControlModifier;
    if (CanEditKey(row, key, ctrl)) {
      // The program's own cursors: a key deleted, or one inserted.
      viewport()->setCursor(ScreenCursor(ctrl && key >= 0 ? crDelete : crInsert));
      return;
    }
    if (hit == rhLeftHandle || hit == rhRightHandle) shape = Qt::SizeHorCursor;
  }
  viewport()->setCursor(shape);
}

void TTimelineView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  FGeometry.SetClientWidth(viewport()->width());
  // The new client width is set by now, and centring depends on it.
  if (FCentreWhenShown) FGeometry.CenterView();
  UpdateScrollBars();
  if (FRuler) {
    // The ruler has another parent, so the viewport's left edge is converted through global
    // coordinates. Only the ruler's x and width follow; its y and height stay.
    const QPoint origin = FRuler->parentWidget()->mapFromGlobal(viewport()->mapToGlobal(QPoint(0, 0)));
    FRuler->setGeometry(origin.x(), FRuler->y(), viewport()->width(), FRuler->height());
  }
}

// Replaces the pixel scrolling of the base class: the deltas are ignored, the geometry takes the
// values of the bars, and everything is painted afresh.
void TTimelineView::scrollContentsBy(int, int) {
  if (FSettingScroll) return;
  FGeometry.SetHScroll(horizontalScrollBar()->value());
  // Compared before the geometry takes the new value; a purely horizontal scroll does not call
  // OnVScroll.
  const bool vertical = verticalScrollBar()->value() != FGeometry.VScroll();
  FGeometry.SetVScroll(verticalScrollBar()->value());
  viewport()->update();
  if (FRuler) FRuler->update();
  if (vertical && OnVScroll) OnVScroll();
}

void TTimelineView::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  if (!FCentreWhenShown) return;
  CenterView();
  // The layouts that showing sets off may resize the grid again: it centres at each size they give it.
  QTimer::singleShot(0, this, [this] { FCentreWhenShown = false; });
}

void TTimelineView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // The selection colours and the dotted focus frame depend on the keyboard focus.
  viewport()->update();
}

void TTimelineView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void TTimelineView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QPalette& colors = palette();
  const QColor face = colors.color(QPalette::Button), window = colors.color(QPalette::Base);
  const QColor shadow = colors.color(QPalette::Dark), text = colors.color(QPalette::Text);
  const QColor highlight = colors.color(QPalette::Highlight);
  const QColor blend = Blend(face, window);
  const int w = viewport()->width(), h = viewport()->height();
  // Another subscriber can paint the whole window in the middle of a notification, before the
  // Timeline rebound its rows to the changed document: the rows are painted after the pass.
  if (FractalManager().Notifying()) {
    painter.fillRect(0, 0, w, h, face);
    // The viewport is the timer's context object, so the call is dropped if it is destroyed first.
    QTimer::singleShot(0, viewport(), [viewport = viewport()] { viewport->update(); });
    return;
  }
  if (FRows.empty()) {
    painter.fillRect(0, 0, w, h, face);
    return;
  }
  const int32_t frames = FGeometry.FrameCount();
  const int x1 = ClientInt(FGeometry.ClientX(1)), xn = ClientInt(FGeometry.ClientX(frames));
  // The blended colour covers everything first; the frame range is then filled on top, which
  // leaves the area outside it darker or lighter than the grid.
  painter.fillRect(0, 0, w, h, blend);
  painter.fillRect(QRect(QPoint(std::max(x1, 0), 0), QPoint(std::min(xn, w), h)), window);
  // Grid lines at the ruler's grid step.
  const TRulerSteps steps = ComputeRulerSteps(MulDiv(int64_t{frames} - 1, FGeometry.Scale(), 1024) + 1, frames);
  // Starts a grid step or more before the left edge instead of at frame 0: with frame 57 at the
  // edge and a step of 10, at (5 - 1) * 10 = 40.
  const int64_t firstStep = std::max<int64_t>(0, (FGeometry.FrameAt(0) / steps.MidStep - 1) * steps.MidStep);
  for (int64_t s = firstStep; s <= frames; s += steps.MidStep) {
    const int64_t x = FGeometry.ClientX(static_cast<int32_t>(std::clamp<int64_t>(s, 1, frames)));
    if (x > w) break;
    painter.setPen(s == 0 || s == frames ? face : blend);
    painter.drawLine(static_cast<int>(x), 0, static_cast<int>(x), h);
  }
  const int rowHeight = FGeometry.RowHeight();
  const bool focused = hasFocus();
  // Rows scrolled off the top are skipped: at scroll 50 and height 18, painting starts with row 2,
  // whose upper part is cut off.
  for (int32_t row = std::max(0, FGeometry.VScroll() / rowHeight); row < RowCount(); ++row) {
    const int top = FGeometry.RowTop(row);
    if (top >= h) break;
    painter.setPen(QPen(shadow, 1, Qt::DotLine));
    painter.drawLine(0, top + rowHeight - 1, w, top + rowHeight - 1);
    TTimelineNode* node = GetRow(row);
    IAnimatedRange* range = node ? node->GetAnimated() : nullptr;
    // An empty range has no bar, only the dotted row line.
    if (range == nullptr || range->GetLastKeyFrame() < range->GetFirstKeyFrame()) continue;
    IAnimatedObject* value = node->GetAnimatedObject();
    const int a = ClientInt(FGeometry.ClientX(range->GetFirstKeyFrame()));
    const int b = ClientInt(FGeometry.ClientX(range->GetLastKeyFrame()));
    // Bars of values are 2 pixels taller on each side than those of rows that only group others.
    const int grow = value ? 2 : 0;
    const QRect bar(QPoint(a, top + 4 - grow), QPoint(b, top + rowHeight - 6 + grow));
    QColor fill = face;
    // Without keyboard focus a selected row turns grey, except the focused one, which keeps the
    // highlight.
    if (node->Selection() == tsWhole) fill = focused || row == FFocusRow ? highlight : shadow;
    painter.setPen(text);
    painter.setBrush(fill);
    painter.drawRect(bar);
    painter.setBrush(shadow);
    // The handles lie outside the bar, 6 pixels beyond its first and last frame, so a single-frame
    // range still has two to grab.
    painter.drawRect(QRect(QPoint(a - 6, bar.top()), QPoint(a, bar.bottom())));
    painter.drawRect(QRect(QPoint(b, bar.top()), QPoint(b + 6, bar.bottom())));
    // The dotted frame goes around the bar only while the row itself has the focus; a focused key
    // gets its own below.
    if (row == FFocusRow && FFocusKey < 0 && focused) {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(text, 1, Qt::DotLine));
      painter.drawRect(QRect(QPoint(a - 7, bar.top() - 1), QPoint(b + 7, bar.bottom() + 1)));
    }
    if (value == nullptr) continue;
    const int middle = (bar.top() + bar.bottom()) / 2;
    for (int32_t k = 0; k < value->GetKeyCount(); ++k) {
      const int x = ClientInt(FGeometry.ClientX(value->GetKey(k)->GetFrame()));
      if (node->IsKeySelected(k)) {
        const bool isFocus = row == FFocusRow && k == FFocusKey;
        painter.setPen(text);
        painter.setBrush(focused || isFocus ? highlight : shadow);
        painter.drawRect(QRect(x - 5, middle - 5, 10, 10));
        if (isFocus && focused) {
          painter.setBrush(Qt::NoBrush);
          painter.setPen(QPen(text, 1, Qt::DotLine));
          painter.drawRect(QRect(x - 6, middle - 6, 12, 12));
        }
      }
      // The key mark of the animated controls' indicator, 7 by 9, centred on the bar.
      painter.save();
      painter.translate(x - 3, middle - 4);
      DrawIndicatorImage(painter, 1, colors);
      painter.restore();
    }
  }
}

}  // namespace zv
