/*
 * Scrolls a viewport of child widgets by driving Qt's two scroll bars from its own settings.
 * UpdateScrollBars measures the children, lets LayOutScrollBars decide which bars show, gives each
 * bar its size through Update and then sets the bar policies. A user action runs from the Qt bar
 * through ActionTriggered and ScrollMessage to SetPosition; ApplyToBar then sets the bar's value,
 * and Qt calls scrollContentsBy, which moves the children. Those moves return through eventFilter,
 * so FUpdating cuts off nested updates. FPosition has to hold the new position before the children
 * move, because ComputeAutoRange adds it to their coordinates.
 */
#include "framework/controls/AdvScrollCtrls.h"

#include <QChildEvent>
#include <QEvent>
#include <QStyle>
#include <algorithm>

namespace zv {
namespace {

// Smooth steps: a line in 4 sub-steps, a page in 12, at least 10 ms apart.
constexpr int LineDivisor = 4;
constexpr int PageDivisor = 12;
constexpr int StepDelay = 10;

// A scroll bar whose thickness can be set; the layout of the scroll area asks its size hint.
class TSizedScrollBar : public QScrollBar {
public:
  TSizedScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}
  int Thickness = 0;
  QSize sizeHint() const override {
    QSize hint = QScrollBar::sizeHint();
    // Only the dimension across the bar is replaced: the width of a vertical bar, the height of a
    // horizontal one. With 0 the style's hint stands.
    if (Thickness > 0) (orientation() == Qt::Vertical ? hint.rwidth() : hint.rheight()) = Thickness;
    return hint;
  }
};

// A bar shows only if at least one pixel of content lies beyond what it can see, so a range equal
// to the control size needs no bar.
bool Shows(int range, bool visible, int controlSize) { return visible && range - controlSize >= 1; }

}  // namespace

// One bar can make the other necessary by taking its room. For a 100 x 100 area, bars 16 thick and
// ranges 95 across and 150 down, the vertical bar leaves 84 across; 95 no longer fits, so the
// horizontal bar shows too and the vertical control size becomes 84.
TScrollBarsLayout LayOutScrollBars(const QSize& area, int horzThickness, int vertThickness, int horzRange,
                                   bool horzVisible, int vertRange, bool vertVisible) {
  TScrollBarsLayout layout;
  if (vertVisible && area.height() < vertRange) {
    layout.HorzControlSize = area.width() - vertThickness;
    layout.HorzShown = Shows(horzRange, horzVisible, layout.HorzControlSize);
    layout.VertControlSize = area.height() - (layout.HorzShown ? horzThickness : 0);
    layout.VertShown = Shows(vertRange, vertVisible, layout.VertControlSize);
  } else {
    // Here the content fits the full height, so the vertical bar can only become necessary through
    // the height that the horizontal bar takes. With ranges 150 across and 90 down in the same 100
    // x 100 area, 84 are left down and both bars show.
    const bool horzNeeded = horzVisible && area.width() < horzRange;
    layout.VertControlSize = area.height() - (horzNeeded ? horzThickness : 0);
    layout.VertShown = Shows(vertRange, vertVisible, layout.VertControlSize);
    layout.HorzControlSize = area.width() - (layout.VertShown ? vertThickness : 0);
    layout.HorzShown = Shows(horzRange, horzVisible, layout.HorzControlSize);
  }
  return layout;
}

// ---- one bar

TAdvControlScrollBar::TAdvControlScrollBar(TAdvScrollingWinControl* control, TScrollBarKind kind)
    : FControl(control), FKind(kind) {
  // Each step waits its full delay after the one before, also when a step came late: a repeating
  // timer would catch up and run two steps close together.
  FSmoothTimer.setInterval(StepDelay);
  FSmoothTimer.setSingleShot(true);
  FSmoothTimer.setTimerType(Qt::PreciseTimer);
  // The callback holds this object's address, so the object must stay where it was built; the
  // class forbids copying.
  QObject::connect(&FSmoothTimer, &QTimer::timeout, [this] { SmoothStep(); });
}

QScrollBar* TAdvControlScrollBar::Bar() const {
  return FKind == sbHorizontal ? FControl->horizontalScrollBar() : FControl->verticalScrollBar();
}

void TAdvControlScrollBar::SetIncrement(int increment) {
  FIncrement = std::max(0, increment);
  ApplyToBar();
}

// Positions outside 0 .. FMaximum are clamped, not refused, so callers may add a step without
// checking the ends. An unchanged position returns before the bar is touched.
void TAdvControlScrollBar::SetPosition(int position) {
  position = std::clamp(position, 0, FMaximum);
  if (position == FPosition) return;
  FPosition = position;
  ApplyToBar();
}

void TAdvControlScrollBar::SetRange(int range) {
  // The flag belongs to the container, so fixing the range of one direction also stops the
  // automatic range of the other, which keeps its last value.
  FControl->FAutoRange = false;
  FRange = std::max(0, range);
  FControl->UpdateScrollBars();
}

void TAdvControlScrollBar::SetMargin(int margin) {
  FMargin = margin;
  FControl->UpdateScrollBars();
}

void TAdvControlScrollBar::SetVisible(bool visible) {
  FVisible = visible;
  FControl->UpdateScrollBars();
}

void TAdvControlScrollBar::SetTracking(bool tracking) {
  FTracking = tracking;
  Bar()->setTracking(tracking);
}

void TAdvControlScrollBar::SetSmooth(bool smooth) {
  // The update replaces the line step while smooth scrolling is on. Switching it off does not
  // bring back an earlier increment; the derived one stays until SetIncrement is called.
  FSmooth = smooth;
  FControl->UpdateScrollBars();
}

void TAdvControlScrollBar::SetSize(int size) {
  FSize = std::max(0, size);
  // The bar's size hint has to agree with BarThickness, which the layout calculation uses;
  // otherwise the control sizes would not match the room Qt gives the bar.
  if (auto* bar = dynamic_cast<TSizedScrollBar*>(Bar())) {
    bar->Thickness = FSize;
    bar->updateGeometry();
  }
  FControl->UpdateScrollBars();
}

void TAdvControlScrollBar::SetStyle(TScrollBarStyle style) {
  FStyle = style;
  Bar()->setAttribute(Qt::WA_Hover, style == ssHotTrack);
  Bar()->update();
}

// The position comes last because it is clamped to FMaximum, which the update derives from the
// visibility and range copied before. A source with an automatic range leaves this container's
// range and its automatic mode alone.
void TAdvControlScrollBar::Assign(const TAdvControlScrollBar& source) {
  FVisible = source.FVisible;
  FIncrement = source.FIncrement;
  if (!source.FControl->FAutoRange) SetRange(source.FRange);
  FControl->UpdateScrollBars();
  SetPosition(source.FPosition);
}

void TAdvControlScrollBar::Update(int controlSize, int controlSizeAlone, bool shown) {
  FControlSize = controlSize;
  FControlSizeAlone = controlSizeAlone;
  FShown = shown;
  // A direction that is not visible gets a maximum of 0, and the clamp below then takes its
  // position back to 0. The same clamp pulls the content back when the range shrinks or the area
  // grows.
  FMaximum = FVisible ? std::max(0, FRange - controlSize) : 0;
  // The page comes from the full extent, as if the other bar were absent, so it does not change
  // when that bar comes or goes. An extent of 200 gives a page of 180 and, with Smooth, a line of
  // 18.
  FPageIncrement = std::max(1, controlSizeAlone * 9 / 10);
  if (FSmooth) FIncrement = FPageIncrement / 10;
  FPosition = std::clamp(FPosition, 0, FMaximum);
  ApplyToBar();
}

// The bar's range, page and value follow the settings; the bar's value drives the scrolling of the
// viewport, so the content moves exactly when the position changes.
void TAdvControlScrollBar::ApplyToBar() {
  QScrollBar* bar = Bar();
  // Setting the range or value can make the bar emit valueChanged. While the flag is set, the
  // handler connected in the container's constructor ignores it, so FPosition is not written back
  // from the bar.
  FSyncing = true;
  bar->setRange(0, FMaximum);
  // The page step only gives the thumb its proportion here; how far a page click scrolls is
  // decided in ScrollMessage.
  bar->setPageStep(std::max(1, FControlSize));
  bar->setSingleStep(std::max(1, FIncrement));
  bar->setValue(FPosition);
  FSyncing = false;
}

void TAdvControlScrollBar::ScrollMessage(TScrollCode code, int trackPosition) {
  const bool line = code == scLineUp || code == scLineDown;
  const bool page = code == scPageUp || code == scPageDown;
  const int sign = code == scLineUp || code == scPageUp ? -1 : 1;
  if (FSmooth && (line || page)) {
    // A step that arrives while another still runs finishes that one first.
    while (!FSmoothSteps.empty()) SmoothStep();
    if (line)
      StartSmoothScroll(sign * FIncrement, LineDivisor);
    else
      StartSmoothScroll(sign * FPageIncrement, PageDivisor);
    return;
  }
  switch (code) {
    case scLineUp:
    case scLineDown: SetPosition(FPosition + sign * FIncrement); break;
    case scPageUp:
    // Without Smooth a page is the whole extent, not the nine tenths of FPageIncrement that the
    // smooth branch uses.
    case scPageDown: SetPosition(FPosition + sign * FControlSizeAlone); break;
    case scPosition: SetPosition(trackPosition); break;
    case scTrack:
      if (FTracking) SetPosition(trackPosition);
      break;
    case scTop: SetPosition(0); break;
    case scBottom: SetPosition(FMaximum); break;
  }
}

// Splits delta into equal sub-steps plus a remainder, so that they add up exactly. A delta of 18
// in 4 gives 4, 4, 4, 4 and 2; a delta of 3 gives four zeros and a 3, and the zeros are dropped so
// that no tick passes without movement. Division truncates towards zero, so negative deltas split
// the same way. The first sub-step runs at once, the others from the timer.
void TAdvControlScrollBar::StartSmoothScroll(int delta, int subSteps) {
  const int step = delta / subSteps;
  FSmoothSteps.assign(static_cast<size_t>(subSteps), step);
  if (const int rest = delta - step * subSteps) FSmoothSteps.push_back(rest);
  FSmoothSteps.erase(std::remove(FSmoothSteps.begin(), FSmoothSteps.end(), 0), FSmoothSteps.end());
  if (FSmoothSteps.empty()) return;
  SmoothStep();
}

void TAdvControlScrollBar::SmoothStep() {
  if (FSmoothSteps.empty()) {
    FSmoothTimer.stop();
    return;
  }
  const int delta = FSmoothSteps.front();
  // The step leaves the queue before the position changes, so SmoothScrolling already tells what
  // is left to anything that runs because of the scroll.
  FSmoothSteps.erase(FSmoothSteps.begin());
  SetPosition(FPosition + delta);
  FControl->viewport()->update();
  if (FSmoothSteps.empty())
    FSmoothTimer.stop();
  else
    FSmoothTimer.start();
}

// The bar's own buttons, page clicks and keys scroll as ScrollMessage says; the thumb is the bar's.
void TAdvControlScrollBar::ActionTriggered(int action) {
  QScrollBar* bar = Bar();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: ScrollMessage(scLineUp); break;
    case QAbstractSlider::SliderSingleStepAdd: ScrollMessage(scLineDown); break;
    case QAbstractSlider::SliderPageStepSub: ScrollMessage(scPageUp); break;
    case QAbstractSlider::SliderPageStepAdd: ScrollMessage(scPageDown); break;
    case QAbstractSlider::SliderToMinimum: ScrollMessage(scTop); break;
    case QAbstractSlider::SliderToMaximum: ScrollMessage(scBottom); break;
    case QAbstractSlider::SliderMove:
      // Releasing a dragged thumb makes Qt trigger SliderMove once more with the slider no longer
      // down. That arrives as scPosition, which moves the content even without tracking.
      ScrollMessage(bar->isSliderDown() ? scTrack : scPosition, bar->sliderPosition());
      if (bar->isSliderDown() && !FTracking) return;  // the thumb moves alone until it is released
      break;
    default: return;
  }
  // Qt emits actionTriggered after proposing its own slider position but before taking it as the
  // value. Overwriting the proposal here makes the bar end at FPosition instead of Qt's own step.
  bar->setSliderPosition(FPosition);
}

// ---- the container

TAdvScrollingWinControl::TAdvScrollingWinControl(QWidget* parent)
    : QAbstractScrollArea(parent), FHorzScrollBar(this, sbHorizontal), FVertScrollBar(this, sbVertical) {
  // The sized bars must be in place before the loop below, which connects to whatever Bar()
  // returns. Both policies start as off because UpdateScrollBars, not Qt, decides when a bar
  // shows.
  setHorizontalScrollBar(new TSizedScrollBar(Qt::Horizontal, this));
  setVerticalScrollBar(new TSizedScrollBar(Qt::Vertical, this));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (TAdvControlScrollBar* bar : {&FHorzScrollBar, &FVertScrollBar}) {
    QScrollBar* qbar = bar->Bar();
    qbar->setTracking(bar->FTracking);
    connect(qbar, &QAbstractSlider::actionTriggered, this, [bar](int action) { bar->ActionTriggered(action); });
    // Takes over values set on the Qt bar directly, which pass neither ActionTriggered nor
    // SetPosition.
    connect(qbar, &QAbstractSlider::valueChanged, this, [bar](int value) {
      if (!bar->FSyncing) bar->FPosition = value;
    });
  }
  viewport()->installEventFilter(this);
}

TAdvScrollingWinControl::~TAdvScrollingWinControl() {
  // The bars' timers must not fire into a half-destroyed control.
  FHorzScrollBar.FSmoothTimer.stop();
  FVertScrollBar.FSmoothTimer.stop();
}

int TAdvScrollingWinControl::BarThickness(const TAdvControlScrollBar& bar) const {
  if (bar.FSize > 0) return bar.FSize;
  return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar.Bar());
}

void TAdvScrollingWinControl::ComputeAutoRange() {
  if (!FAutoRange) return;
  int horz = 0, vert = 0;
  if (AutoScrollEnabled()) {
    for (QObject* object : viewport()->children()) {
      auto* child = qobject_cast<QWidget*>(object);
      // isHidden, unlike a test of isVisible, does not count a child as hidden merely because its
      // parent is not on screen yet, so the range is right before the container is first shown.
      if (!child || child->isWindow() || child->isHidden()) continue;
      // A child's coordinates are relative to the scrolled viewport; adding the position turns
      // them into content coordinates. At position 30, a child at x 70 that is 100 wide reaches to
      // 200, and scrolling does not alter that.
      horz = std::max(horz, FHorzScrollBar.FPosition + child->x() + child->width());
      vert = std::max(vert, FVertScrollBar.FPosition + child->y() + child->height());
    }
    horz += FHorzScrollBar.FMargin;
    vert += FVertScrollBar.FMargin;
  }
  // If AutoScrollEnabled says no, both ranges become 0, without margins, until a range is set
  // explicitly.
  FHorzScrollBar.FRange = horz;
  FVertScrollBar.FRange = vert;
}

void TAdvScrollingWinControl::UpdateScrollBars() {
  // Moving children and switching bars on or off cause move and resize events that lead back here;
  // the nested calls return at once.
  if (FUpdating) return;
  FUpdating = true;
  ComputeAutoRange();
  const QMargins margins = viewportMargins();
  // The area is measured without bars. The viewport's own size would not do, since it depends on
  // which bars show at the moment.
  const QSize area = contentsRect().marginsRemoved(margins).size();
  const TScrollBarsLayout layout =
      LayOutScrollBars(area, BarThickness(FHorzScrollBar), BarThickness(FVertScrollBar), FHorzScrollBar.FRange,
                       FHorzScrollBar.FVisible, FVertScrollBar.FRange, FVertScrollBar.FVisible);
  FHorzScrollBar.Update(layout.HorzControlSize, area.width(), layout.HorzShown);
  FVertScrollBar.Update(layout.VertControlSize, area.height(), layout.VertShown);
  setHorizontalScrollBarPolicy(layout.HorzShown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(layout.VertShown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  FUpdating = false;
}

void TAdvScrollingWinControl::ScrollInView(const QWidget* control) {
  if (!control || !viewport()->isAncestorOf(control)) return;
  const QPoint origin = control->mapTo(viewport(), QPoint(0, 0));
  const QRect rect = QRect(origin, control->size())
                         .adjusted(-FHorzScrollBar.FMargin, -FVertScrollBar.FMargin, FHorzScrollBar.FMargin,
                                   FVertScrollBar.FMargin);
  // Moves no further than needed, and the near edge wins when the control is larger than the view.
  // With a client of 100, a control from 120 to 150 scrolls by 50; one from 20 to 300 scrolls by
  // min(300, 120) - 100 = 20, which puts its start at 0.
  auto scroll = [](TAdvControlScrollBar& bar, int low, int high, int client) {
    if (low < 0)
      bar.SetPosition(bar.FPosition + low);
    else if (high > client)
      bar.SetPosition(bar.FPosition + std::min(high, low + client) - client);
  };
  scroll(FHorzScrollBar, rect.left(), rect.left() + rect.width(), viewport()->width());
  scroll(FVertScrollBar, rect.top(), rect.top() + rect.height(), viewport()->height());
}

// Children that come, go, move or change size change the range.
bool TAdvScrollingWinControl::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (watched == viewport() && (type == QEvent::ChildAdded || type == QEvent::ChildRemoved)) {
    auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
    if (child && type == QEvent::ChildAdded) child->installEventFilter(this);
    // A removed child keeps this filter installed; the parent test in the next branch is what
    // makes its later events count for nothing.
    if (child) UpdateScrollBars();
  } else if (watched != viewport() && watched->parent() == viewport() &&
             (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide)) {
    UpdateScrollBars();
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

bool TAdvScrollingWinControl::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) UpdateScrollBars();
  return QAbstractScrollArea::viewportEvent(event);
}

void TAdvScrollingWinControl::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

// Qt passes the old value less the new one, so a growing position gives negative distances.
// QWidget::scroll moves the child widgets along with the pixels, which a mere repaint would not
// do.
void TAdvScrollingWinControl::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

}  // namespace zv
