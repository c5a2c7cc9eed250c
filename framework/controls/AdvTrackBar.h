#pragma once
// A horizontal track bar with its thumb at the bottom edge whose owner paints the track's interior
// (colour ramps, opacity); positions map to pixels by the control's own rule.
#include <functional>

#include "framework/controls/AdvContainers.h"

namespace zv {

class TAdvTrackBar : public TAdvHelpControl {
  Q_OBJECT
public:
  explicit TAdvTrackBar(QWidget* parent = nullptr);
  ~TAdvTrackBar() override;

  int Min() const { return FMin; }
  int Max() const { return FMax; }
  int Position() const { return FPosition; }
  // Clamps to [Min, Max]; moves the thumb and repaints without firing OnChange.
  void SetPosition(int position);
  // Lowers Min (and the position) to the new maximum when above it.
  void SetMax(int value);
  // Raises Max (and the position) to the new minimum when below it.
  void SetMin(int value);
  // Repaints the interior at once, unless OnChange is running.
  void InteriorChanged();

  // The left edge of the track's interior, learned at each paint (0 before the first).
  int TrackInset() const { return FTrackInset; }
  int ThumbX() const { return FThumbX; }

  std::function<void()> OnChange;
  std::function<void(QPainter& painter, const QRect& interior)> OnPaintInterior;

  QSize sizeHint() const override { return QSize(65, 17); }

protected:
  // Fires OnChange with the changing flag set.
  virtual void DoChange();
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  int TrackSpan() const { return width() - 2 * FTrackInset - 1; }
  void UpdateThumb();
  void TrackTo(int x);

  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
  bool FChanging = false;
  int FTrackInset = 0;
  int FThumbX = 0;
};

}  // namespace zv
