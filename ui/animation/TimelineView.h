#pragma once
// The key grid of the Timeline window, one row per visible node of the tree beside it with frames
// running left to right, and the frame ruler above it. The user selects rows and keys, inserts and
// deletes keys, and drags keys or the ends of a selection to move or stretch them in time; each edit
// runs through Apply, and a drag between OnBeginDrag and OnEndDrag.
#include <QAbstractScrollArea>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "ui/animation/core/TimelineEdits.h"
#include "ui/animation/core/TimelineGeometry.h"
#include "ui/animation/core/TimelineNodes.h"

namespace zv {

class TTimelineView;

class TTimelineRuler : public QWidget {
  Q_OBJECT
public:
  TTimelineRuler(TTimelineView* view, QWidget* parent);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  TTimelineView* FView;
  bool FDragging = false;
  int FLastX = 0;
};

class TTimelineView : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TTimelineView(QWidget* parent = nullptr);

  const TTimelineGeometry& Geometry() const { return FGeometry; }
  TTimelineRuler* Ruler() const { return FRuler; }
  void SetRuler(TTimelineRuler* ruler) { FRuler = ruler; }

  int32_t RowCount() const { return static_cast<int32_t>(FRows.size()); }
  void SetRowCount(int32_t count);
  void SetRowNode(int32_t index, TTimelineNode* node);
  TTimelineNode* GetRow(int32_t index) const;
  const std::vector<TTimelineNode*>& Rows() const { return FRows; }
  // The keys or ranges changed (an edit, an undo): the focus key is found again, the view repainted.
  void RowsChanged();
  // Every node below the given one, shown or not, is cleared too.
  void SetSelectionRoot(TTimelineNode* root) { FSelectionRoot = root; }

  void SetFrameCount(int32_t count);
  void SetTimePerFrame(int32_t units) { FTimePerFrame = units; }
  int32_t Scale() const { return FGeometry.Scale(); }
  void SetScale(int64_t scale);
  void ZoomIn();
  void ZoomOut();
  void FitAll();
  void CenterView();
  bool InsertMode() const { return FInsertMode; }
  void SetInsertMode(bool on);
  void SetRowHeight(int32_t height);
  int32_t FocusRow() const { return FFocusRow; }
  int32_t FocusKey() const { return FFocusKey; }
  // A new focus row clears every selection and selects the row whole.
  void SetFocusRow(int32_t row);
  // The focus moves to a key of the focus row (-1: the row), the selection stays.
  void SetFocusKey(int32_t key);
  int GetVScroll() const;
  void SetVScroll(int position);
  void DeleteSelection();
  // The selected keys, moved by whole frames (Ctrl+Left and Ctrl+Right).
  void MoveSelection(int32_t frames);

  std::function<void()> OnClick, OnBeginDrag, OnEndDrag, OnVScroll;
  TTimelineApply Apply;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  std::vector<int32_t> KeyFrames(int32_t row) const;
  bool IsValueRow(int32_t row) const;
  bool CanEditKey(int32_t row, int32_t key, bool ctrl) const;
  void ClearSelections();
  void Change(const std::function<void()>& work);
  void DragStep(int32_t frames);
  void AutoScroll(int32_t frames);
  void MoveFocusKey(int32_t step);
  void UpdateCursor(Qt::KeyboardModifiers modifiers, const QPoint& at);
  void UpdateScrollBars();
  void Centre();
  // After the geometry changed: scroll bars, ruler and view.
  void GeometryChanged();
  void SyncRange();
  void RememberFocus();

  TTimelineGeometry FGeometry;
  std::vector<TTimelineNode*> FRows;
  TTimelineNode* FSelectionRoot = nullptr;
  TTimelineRuler* FRuler = nullptr;
  int32_t FTimePerFrame = 160;
  int32_t FFocusRow = -1, FFocusKey = -1;
  TTimelineNode* FFocusNode = nullptr;
  IAnimationKey* FFocusKeyPointer = nullptr;  // compared only: the key may be gone
  int32_t FAnchorRow = -1, FAnchorKey = -1;
  bool FInsertMode = false;
  uint8_t FDragState = 0;
  int FPressX = 0;
  TTimelineDragStepper FStepper;
  bool FDeferredSelect = false;
  bool FSettingScroll = false;
  bool FCentreWhenShown = false;
};

}  // namespace zv
