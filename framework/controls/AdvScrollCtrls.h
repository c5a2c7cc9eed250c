#pragma once
// The program's scrolling container: children stand on its viewport at their content positions and
// move as the container scrolls; the range follows the children unless it is set; each scroll bar can
// step smoothly, in small steps 10 ms apart. The dock panel of the dock bar is built on it.
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <vector>

namespace zv {

class TAdvScrollingWinControl;

enum TScrollBarKind { sbHorizontal, sbVertical };
// Hot tracking lights the part of the bar under the mouse; the style draws all three.
enum TScrollBarStyle { ssRegular, ssFlat, ssHotTrack };
// What a scroll bar asks for: a line or a page either way, the thumb released or dragged to a position,
// the top or the bottom.
enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom };

// Which bars show and how much of the content each sees (its control size), for an area of the given
// size without bars. The vertical bar is decided first when the content is taller than the area, else
// the horizontal one; each control size allows for the other bar as it was decided.
struct TScrollBarsLayout {
  bool HorzShown = false;
  bool VertShown = false;
  int HorzControlSize = 0;
  int VertControlSize = 0;
};
TScrollBarsLayout LayOutScrollBars(const QSize& area, int horzThickness, int vertThickness, int horzRange,
                                   bool horzVisible, int vertRange, bool vertVisible);

// The scroll settings of one direction of a TAdvScrollingWinControl.
class TAdvControlScrollBar {
public:
  TAdvControlScrollBar(TAdvScrollingWinControl* control, TScrollBarKind kind);
  TAdvControlScrollBar(const TAdvControlScrollBar&) = delete;
  TAdvControlScrollBar& operator=(const TAdvControlScrollBar&) = delete;

  TScrollBarKind Kind() const { return FKind; }
  // The line step; with Smooth it follows the page increment (a tenth of it).
  int Increment() const { return FIncrement; }
  void SetIncrement(int increment);
  // Nine tenths of the visible extent.
  int PageIncrement() const { return FPageIncrement; }
  // 0 .. Maximum().
  int Position() const { return FPosition; }
  void SetPosition(int position);
  // The extent of the content; setting it stops the container from computing it from its children.
  int Range() const { return FRange; }
  void SetRange(int range);
  // Range less the visible extent, 0 at least; 0 while the bar is not Visible.
  int Maximum() const { return FMaximum; }
  // Space kept beyond the children, and around a control scrolled into view.
  int Margin() const { return FMargin; }
  void SetMargin(int margin);
  // False: the container never scrolls this way.
  bool Visible() const { return FVisible; }
  void SetVisible(bool visible);
  // True: the content follows the thumb while it is dragged; false: when it is released.
  bool Tracking() const { return FTracking; }
  void SetTracking(bool tracking);
  bool Smooth() const { return FSmooth; }
  void SetSmooth(bool smooth);
  // The bar's thickness; 0 is the style's.
  int Size() const { return FSize; }
  void SetSize(int size);
  TScrollBarStyle Style() const { return FStyle; }
  void SetStyle(TScrollBarStyle style);
  // Whether the bar shows now.
  bool IsShown() const { return FShown; }
  // The control size the last update gave this bar.
  int ControlSize() const { return FControlSize; }
  // Copies Visible, Range, Position and Increment.
  void Assign(const TAdvControlScrollBar& source);

  // Scrolls as the bar asks; trackPosition is the thumb's position for scPosition and scTrack.
  void ScrollMessage(TScrollCode code, int trackPosition = 0);
  // True while smooth steps are still to come.
  bool SmoothScrolling() const { return !FSmoothSteps.empty(); }

  QScrollBar* Bar() const;

private:
  friend class TAdvScrollingWinControl;
  // Takes the control size and whether the bar shows from the container's layout of both bars.
  void Update(int controlSize, int controlSizeAlone, bool shown);
  void ApplyToBar();
  void StartSmoothScroll(int delta, int subSteps);
  void SmoothStep();
  void ActionTriggered(int action);

  TAdvScrollingWinControl* FControl;
  TScrollBarKind FKind;
  int FIncrement = 8;
  int FPageIncrement = 80;
  int FPosition = 0;
  int FRange = 0;
  int FMaximum = 0;
  int FMargin = 0;
  bool FVisible = true;
  bool FTracking = false;
  bool FSmooth = false;
  int FSize = 0;
  TScrollBarStyle FStyle = ssRegular;
  bool FShown = false;
  int FControlSize = 0;
  int FControlSizeAlone = 0;  // the control size when the other bar is absent
  bool FSyncing = false;
  std::vector<int> FSmoothSteps;  // the deltas still to go, the next first
  QTimer FSmoothTimer;
};

class TAdvScrollingWinControl : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TAdvScrollingWinControl(QWidget* parent = nullptr);
  ~TAdvScrollingWinControl() override;

  TAdvControlScrollBar& HorzScrollBar() { return FHorzScrollBar; }
  TAdvControlScrollBar& VertScrollBar() { return FVertScrollBar; }
  void SetHorzScrollBar(const TAdvControlScrollBar& source) { FHorzScrollBar.Assign(source); }
  void SetVertScrollBar(const TAdvControlScrollBar& source) { FVertScrollBar.Assign(source); }

  // Where the children stand: the viewport, scrolled by the positions.
  QWidget* Contents() const { return viewport(); }
  // True until a range is set explicitly.
  bool AutoRange() const { return FAutoRange; }
  // Whether the range may be computed from the children; descendants that size their content
  // themselves say no.
  virtual bool AutoScrollEnabled() const { return true; }

  // Computes the ranges from the children (when automatic) and updates both bars.
  void UpdateScrollBars();
  // Scrolls so that the control (a child or a deeper descendant), widened by the margins, is visible.
  void ScrollInView(const QWidget* control);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  friend class TAdvControlScrollBar;
  void ComputeAutoRange();
  int BarThickness(const TAdvControlScrollBar& bar) const;

  TAdvControlScrollBar FHorzScrollBar;
  TAdvControlScrollBar FVertScrollBar;
  bool FAutoRange = true;
  bool FUpdating = false;
};

}  // namespace zv
