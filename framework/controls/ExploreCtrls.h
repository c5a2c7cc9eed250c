#pragma once
// The ruler at the edge of the parameter explorer, and the tick-spacing rule it shares with the
// timeline: ticks 1-2-5 spaced so that they stay at least 5 pixels apart.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace zv {

struct TRulerSteps {
  std::int64_t Step = 1;
  std::int64_t MidStep = 5;
  std::int64_t MajorStep = 10;
};

// The steps for unitCount units over pixelLength pixels: step runs 1, 2, 5, 10, 20, 50, ... until the
// ticks fit; the mid step is 2 steps after a 5 (5, 50, ...), else 5 steps; the major step 10 steps.
// 64-bit throughout, so any 32-bit length and count ends without overflow.
TRulerSteps ComputeRulerSteps(std::int64_t pixelLength, std::int64_t unitCount);

enum TExploreRulerOrientation { erHorizontal, erVertical };

class TExploreRuler : public QWidget {
  Q_OBJECT
public:
  // The band along the outer edge that carries ticks and labels.
  static constexpr int BandSize = 24;

  explicit TExploreRuler(QWidget* parent = nullptr);

  // Each setter drops the cached band and repaints when the value changes.
  std::int64_t Position() const { return FPosition; }
  void SetPosition(std::int64_t position);
  std::int64_t UnitCount() const { return FUnitCount; }
  void SetUnitCount(std::int64_t count);
  int PixelLength() const { return FPixelLength; }
  void SetPixelLength(int length);
  int Margin() const { return FMargin; }
  void SetMargin(int margin);
  TExploreRulerOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TExploreRulerOrientation orientation);
  // The pixel of the mouse marker, -1 for none.
  int Marker() const { return FMarker; }
  void SetMarker(int pixel);
  void InvalidateCache();

  // Paints the major grid lines in an 8 by 8 pattern of the two colours onto another control.
  void PaintGrid(QPainter& painter, const QRect& rect, const QColor& foreground, const QColor& background);

  // Pixel offsets of the ticks that the band draws, with their lengths (2, 5 or 8), for the owner
  // and for tests; labels as drawn (start pixel and text).
  struct TTick {
    int Pixel;
    int Length;
  };
  struct TLabel {
    int Pixel;
    QString Text;
  };
  std::vector<TTick> Ticks() const;
  std::vector<TLabel> Labels() const;

  // Distance moved along the ruler while the left button drags.
  std::function<void(int distance)> OnDrag;
  // The label of the major tick at a pixel (position + the negative margin); empty for none.
  std::function<void(int pos, QString& text)> OnLabel;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  // The length along the ruler and the geometry of the ticks.
  int Along() const;
  int NegativeMargin() const { return FMargin < 0 ? -FMargin : 0; }
  int FirstPixel() const;
  QRect BandRect() const;
  QRect MarkerRect(int marker) const;
  // Walks the ticks: visit(pixel, isMajor, isMid) for every tick inside the drawn range.
  void ForEachTick(const std::function<void(int pixel, bool major, bool mid)>& visit) const;
  // Lays out the band: ticks and the labels that fit.
  void Layout(std::vector<TTick>& ticks, std::vector<TLabel>& labels) const;
  void RenderBand();

  QImage FBand;
  bool FBandValid = false;
  bool FDragging = false;
  QPoint FLastPoint;
  std::int64_t FPosition = 0;
  std::int64_t FUnitCount = 0;
  int FPixelLength = 0;
  int FMargin = 0;
  TExploreRulerOrientation FOrientation = erHorizontal;
  int FMarker = -1;
};

}  // namespace zv
