/*
 * Draws a ruler band with ticks and labels along one edge of a widget, and paints matching grid
 * lines through a painter the caller supplies. Step sizes come from the pixel length and unit
 * count, and one tick walk feeds both the band layout and the grid, so the two stay aligned. The
 * band is kept as an image that setters, resizes and font or palette changes mark stale, and the
 * next paint renders it again. The marker is drawn over that image, so moving it costs no new
 * layout. Dragging only reports distances through a callback; the position changes when someone
 * sets it.
 */
#include "framework/controls/ExploreCtrls.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "foundation/CommonUtils.h"

namespace zv {

namespace {

// The remainder that keeps the sign of the divisor, so negative positions tick like positive ones.
std::int64_t FloorMod(std::int64_t a, std::int64_t b) {
  // The C++ remainder takes the sign of the dividend, so -3 % 10 gives -3 and the correction makes
  // it 7. The divisor must be positive.
  const std::int64_t r = a % b;
  return r < 0 ? r + b : r;
}

QBrush PatternBrush(const QColor& foreground) { return QBrush(foreground, Qt::Dense4Pattern); }

}  // namespace

TRulerSteps ComputeRulerSteps(std::int64_t pixelLength, std::int64_t unitCount) {
  // Counts the ticks that fit at five pixels apart, with one at each end: 101 pixels give 100 / 5
  // + 1 = 21. Lengths of zero or less still give 1, so the loop below has a reachable limit.
  const std::int64_t fitting = std::max<std::int64_t>(pixelLength - 1, 0) / 5 + 1;
  TRulerSteps steps;
  std::int64_t step = 1;
  int counter = 0;
  // ceil(unitCount / step), written so that it cannot overflow.
  auto tickCount = [&] { return unitCount / step + (unitCount % step > 0 ? 1 : 0); };
  while (tickCount() > fitting) {
    step *= 2;
    // Every third doubling gets an extra quarter, so the steps run 1, 2, 5, 10, 20, 50. With 100
    // units and room for 21 ticks, steps 1 and 2 give 100 and 50 ticks, and step 5 gives 20 and
    // stops.
    if (counter % 3 == 1) step += step / 4;
    ++counter;
  }
  steps.Step = step;
  // After a step of 5 or 50 the middle ticks are two steps apart, otherwise five: step 5 gives 10,
  // step 2 gives 10, step 1 gives 5. The major step is therefore a multiple of the middle step in
  // every case.
  steps.MidStep = counter % 3 == 2 ? step * 2 : step * 5;
  steps.MajorStep = step * 10;
  return steps;
}

TExploreRuler::TExploreRuler(QWidget* parent) : QWidget(parent) {
  // Qt does not clear the background of an opaque widget, so paintEvent has to cover every pixel
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TExploreRuler::SetPosition(std::int64_t position) {
  if (position == FPosition) return;
  FPosition = position;
  InvalidateCache();
}

void TExploreRuler::SetUnitCount(std::int64_t count) {
  if (count == FUnitCount) return;
  FUnitCount = count;
  InvalidateCache();
}

void TExploreRuler::SetPixelLength(int length) {
  if (length == FPixelLength) return;
  FPixelLength = length;
  InvalidateCache();
}

void TExploreRuler::SetMargin(int margin) {
  if (margin == FMargin) return;
  FMargin = margin;
  InvalidateCache();
}

void TExploreRuler::SetOrientation(TExploreRulerOrientation orientation) {
  if (orientation == FOrientation) return;
  FOrientation = orientation;
  InvalidateCache();
}

void TExploreRuler::InvalidateCache() {
  FBandValid = false;
  update();
}

int TExploreRuler::Along() const { return FOrientation == erHorizontal ? width() : height(); }

int TExploreRuler::FirstPixel() const {
  const int g = NegativeMargin();
  // Both halves are rounded separately. With 200 pixels along, no negative margin and a length of
  // 101, the picture starts at 100 - 50 = 50.
  return (Along() + g) / 2 - FPixelLength / 2 - g;
}

QRect TExploreRuler::BandRect() const {
  if (FOrientation == erHorizontal) return QRect(0, height() - BandSize, width(), BandSize);
  return QRect(width() - BandSize, 0, BandSize, height());
}

QRect TExploreRuler::MarkerRect(int marker) const {
  const int pixel = std::min(FMargin, 0) + marker;
  const QRect band = BandRect();
  // From the inner edge to one pixel before the outer edge.
  if (FOrientation == erHorizontal) return QRect(pixel, band.top(), 1, BandSize - 1);
  return QRect(band.left(), pixel, BandSize - 1, 1);
}

void TExploreRuler::SetMarker(int pixel) {
  if (pixel == FMarker) return;
  // The old place must be invalidated before FMarker changes, since the rectangle is derived from
  // it. -1 means no marker.
  if (FMarker != -1) update(MarkerRect(FMarker));
  FMarker = pixel;
  if (FMarker != -1) update(MarkerRect(FMarker));
}

void TExploreRuler::ForEachTick(const std::function<void(int pixel, bool major, bool mid)>& visit) const {
  // Besides having nothing to show, a count of zero would be the divisor in the scaling below.
  if (FUnitCount <= 0) return;
  const TRulerSteps steps = ComputeRulerSteps(FPixelLength, FUnitCount);
  const int s = FirstPixel();
  const int from = std::max(FMargin, 0);
  const int to = Along();
  // Rounded down to an even number to match the halving in FirstPixel, so units spread evenly
  // around the centre.
  const std::int64_t span = 2 * (FPixelLength / 2);
  // Shifts n so that the major ticks fall where n equals FPosition modulo the major step. With
  // position 7, step 5 and major step 50, n starts at 2 and the shift is 43: n = 2 gives 45, a
  // minor tick, and n = 7 gives 50, a major one.
  const std::int64_t majorShift = steps.MajorStep - FloorMod(FPosition, steps.MajorStep);
  for (std::int64_t n = FloorMod(FPosition, steps.Step); n < FUnitCount; n += steps.Step) {
    const std::int64_t x = s + MulDiv(n, span, FUnitCount);
    if (x >= to) break;
    if (x < from) continue;
    const std::int64_t k = n + majorShift;
    visit(static_cast<int>(x), k % steps.MajorStep == 0, k % steps.MidStep == 0);
  }
}

void TExploreRuler::Layout(std::vector<TTick>& ticks, std::vector<TLabel>& labels) const {
  const QFontMetrics metrics = fontMetrics();
  const int g = NegativeMargin();
  const int end = Along();
  int nextFree = std::max(FMargin, 0);
  ForEachTick([&](int x, bool major, bool mid) {
    if (!major) {
      ticks.push_back({x, mid ? 5 : 2});
      return;
    }
    ticks.push_back({x, 8});
    QString text;
    if (OnLabel) OnLabel(x + g, text);
    if (text.isEmpty()) return;
    const int w = metrics.horizontalAdvance(text);
    const int start = x - w / 2;
    // A label is dropped when it would start before the free position or run past the end; its
    // tick stays. A 30 pixel label at 50 starts at 35 and frees from 75, so one of equal width at
    // 80, starting at 65, is left out.
    if (start >= nextFree && start + w <= end) {
      labels.push_back({start, text});
      nextFree = x + w / 2 + 10;
    }
  });
}

std::vector<TExploreRuler::TTick> TExploreRuler::Ticks() const {
  std::vector<TTick> ticks;
  std::vector<TLabel> labels;
  Layout(ticks, labels);
  return ticks;
}

std::vector<TExploreRuler::TLabel> TExploreRuler::Labels() const {
  std::vector<TTick> ticks;
  std::vector<TLabel> labels;
  Layout(ticks, labels);
  return labels;
}

void TExploreRuler::RenderBand() {
  const bool horizontal = FOrientation == erHorizontal;
  const int along = Along();
  const qreal scale = devicePixelRatioF();
  const QSize size = horizontal ? QSize(along, BandSize) : QSize(BandSize, along);
  FBand = QImage(size * scale, QImage::Format_ARGB32_Premultiplied);
  // Set before the painter is opened, so that all drawing below uses logical pixels while the
  // image holds device pixels.
  FBand.setDevicePixelRatio(scale);
  QPainter painter(&FBand);
  const QPalette& colors = palette();
  const QColor text = colors.color(QPalette::ButtonText);
  painter.fillRect(QRect(QPoint(0, 0), size), colors.color(QPalette::Button));
  const int from = std::max(FMargin, 0);
  // Coordinates along the ruler (x) and inwards from the outer edge (depth) into band pixels.
  auto line = [&](int x, int depth0, int depth1) {
    if (horizontal)
      painter.fillRect(QRect(x, BandSize - 1 - depth1, 1, depth1 - depth0 + 1), text);
    else
      painter.fillRect(QRect(BandSize - 1 - depth1, x, depth1 - depth0 + 1, 1), text);
  };
  if (horizontal)
    painter.fillRect(QRect(from, BandSize - 1, std::max(along - from, 0), 1), text);
  else
    painter.fillRect(QRect(BandSize - 1, from, 1, std::max(along - from, 0)), text);

  std::vector<TTick> ticks;
  std::vector<TLabel> labels;
  Layout(ticks, labels);
  // Depths include both ends, hence the minus one: a major tick of length 8 covers depths 0 to 7.
  for (const TTick& tick : ticks) line(tick.Pixel, 0, tick.Length - 1);
  painter.setPen(text);
  painter.setFont(font());
  const QFontMetrics metrics = fontMetrics();
  for (const TLabel& label : labels) {
    if (horizontal) {
      painter.drawText(label.Pixel, metrics.ascent(), label.Text);
    } else {
      // Written upwards, from the bottom end of the label's extent.
      painter.save();
      painter.translate(metrics.ascent(), label.Pixel + metrics.horizontalAdvance(label.Text));
      painter.rotate(-90);
      painter.drawText(0, 0, label.Text);
      painter.restore();
    }
  }
  FBandValid = true;
}

void TExploreRuler::paintEvent(QPaintEvent*) {
  if (!FBandValid) RenderBand();
  QPainter painter(this);
  const QRect band = BandRect();
  const QRegion outside = QRegion(rect()).subtracted(band);
  for (const QRect& r : outside) painter.fillRect(r, palette().color(backgroundRole()));
  painter.drawImage(band.topLeft(), FBand);
  if (FMarker != -1) {
    const QRect marker = MarkerRect(FMarker);
    // Starts the dot pattern at the marker itself, so it looks the same at every position. The
    // pattern leaves gaps, which the solid fill beneath it covers.
    painter.setBrushOrigin(marker.topLeft());
    painter.fillRect(marker, palette().color(QPalette::Button));
    painter.fillRect(marker, PatternBrush(palette().color(QPalette::ButtonText)));
  }
}

void TExploreRuler::PaintGrid(QPainter& painter, const QRect& rect, const QColor& foreground,
                              const QColor& background) {
  painter.save();
  // A fixed origin keeps the dots of a line continuous when the grid is painted in several pieces.
  // The tick pixels are used unchanged, so the painter must share the ruler's coordinates along
  // its axis.
  painter.setBrushOrigin(0, 0);
  ForEachTick([&](int x, bool major, bool) {
    if (!major) return;
    const QRect line = FOrientation == erHorizontal ? QRect(x, rect.top(), 1, rect.height())
                                                    : QRect(rect.left(), x, rect.width(), 1);
    if (!rect.intersects(line)) return;
    painter.fillRect(line, background);
    painter.fillRect(line, PatternBrush(foreground));
  });
  painter.restore();
}

void TExploreRuler::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Tick positions are centred on the widget's length, and the band image has its size, so neither
  // survives a resize.
  InvalidateCache();
}

void TExploreRuler::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) InvalidateCache();
}

void TExploreRuler::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  FDragging = true;
  FLastPoint = event->position().toPoint();
  // The drag moves the picture under the mouse, so the marker no longer means anything.
  FMarker = -1;
}

void TExploreRuler::mouseMoveEvent(QMouseEvent* event) {
  if (!FDragging) return QWidget::mouseMoveEvent(event);
  const QPoint point = event->position().toPoint();
  const int distance = FOrientation == erHorizontal ? point.x() - FLastPoint.x() : point.y() - FLastPoint.y();
  // Each move reports only the distance since the previous one: going from 100 to 103 to 101
  // reports 3 and then -2.
  FLastPoint = point;
  if (OnDrag) OnDrag(distance);
}

void TExploreRuler::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) FDragging = false;
  QWidget::mouseReleaseEvent(event);
}

}  // namespace zv
