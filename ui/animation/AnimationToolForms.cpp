/*
 * Fills two dockable tool windows from the active fractal window and sends the user's choices back
 * to shared objects. Document notices lead to Refresh, which looks up the active window and its
 * layer engine anew and rewrites captions, values and enabled states, so no form keeps a document
 * pointer between calls. The histogram panel paints straight from the layer's live statistics, and
 * the statistics form watches its mouse events to name the bin under the cursor. The cycling form
 * holds no running state of its own: clicks go to the animation manager, and the buttons are then
 * set from what the manager reports. Both constructors end in Refresh, which needs the child
 * widgets to exist.
 */
#include "ui/animation/AnimationToolForms.h"

#include <QComboBox>
#include <QEvent>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "compiler/CompGeneral.h"
#include "document/FracMain.h"
#include "document/InteractiveFractal.h"
#include "engine/FracEngine.h"
#include "engine/FracTimer.h"
#include "foundation/CommonUtils.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvGraphics.h"
#include "framework/controls/AdvTrackBar.h"
#include "ui/animation/AnimationManager.h"
#include "ui/animation/core/AnimationSteps.h"
#include "ui/animation/core/Histogram.h"

namespace zv {

namespace {

// Takes a fraction, not a percentage: 0.256 gives "25.6%".
QString Percent(double fraction) { return QString::asprintf("%.1f%%", 100 * fraction); }

// The page and display choice outlive the window, which docking makes anew, and are kept with the
// window's form settings for the next start.
struct TStatisticsState : TToolWindowState {
  // Tab index in FPages: 0 is General, 1 is Iterations.
  int ActivePage = 0;
  // Stored in the settings as IterationsDisplay, 1 for log and 0 for linear, which are also the
  // indices of the display box.
  bool LogScale = false;
};
// The constructor's reader and the destructor's writer must use the same name, or the stored
// choices are not found again.
const char* const StatisticsFormName = "StatisticsToolForm";

// Indexed by the layer's float type; Refresh caps the index at 2, so the last name also stands for
// higher values.
const char* const PrecisionNames[] = {"Double", "Extended", "Arbitrary"};

}  // namespace

void SetToolWindowCaption(QWidget& form, const QString& title, const std::string& subject) {
  const QString caption = subject.empty() ? title : title + QStringLiteral(" - ") + QString::fromStdString(subject);
  // Refresh calls this on each document notice, progress included, so an unchanged caption is left
  // alone.
  if (form.windowTitle() != caption) form.setWindowTitle(caption);
}

TLayerEngine* ActiveLayerEngine() {
  IFractalWindow* window = FractalManager().Active();
  // Null has two causes, no active window or an active layer without an engine, so callers test
  // the result before use. They also ask again on each call, because the active window can change
  // between events.
  return window ? window->Document().GetActiveEngine() : nullptr;
}

// ---- histogram

THistogramPanel::THistogramPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("HistogramPanel"));
  // Filled from its own Window colour, which the Statistics window sets; without a role of its own it
  // takes the Base role of the page it sits on, white whether or not there is a fractal window.
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);
  // Without tracking, Qt reports moves only while a button is held, and the form's event filter
  // needs plain moves to start following the cursor.
  setMouseTracking(true);
}

void THistogramPanel::SetLogScale(bool on) {
  if (on == FLogScale) return;
  FLogScale = on;
  update();
}

int THistogramPanel::BinAt(int x) const {
  TLayerEngine* layer = ActiveLayerEngine();
  if (!layer) return -1;
  return HistogramBinAt(x, layer->GetStatistics().GetBinCount(), HistogramPlotWidth(width()));
}

void THistogramPanel::paintEvent(QPaintEvent*) {
  TLayerEngine* layer = ActiveLayerEngine();
  // Nothing is painted here, so only the automatically filled background shows.
  if (!layer) return;
  QPainter painter(this);
  const QColor text = palette().color(QPalette::WindowText);
  const int w = width(), h = height();
  // The axes and bars share this baseline. With a scale of 1 and a height of 200, base is 176 and
  // the plot height below is 160, so the vertical axis, from 12 to 176, stands 4 pixels taller
  // than the plot.
  const int base = h - ScaleForDpi(24), left = ScaleForDpi(16);
  painter.setPen(text);
  painter.drawLine(left, ScaleForDpi(12), left, base);
  painter.drawLine(left, base, w - ScaleForDpi(16), base);
  const TLayerStatistics& statistics = layer->GetStatistics();
  const int n = statistics.GetBinCount();
  uint64_t largest = 0;
  for (int i = 0; i < n; ++i) largest = std::max<uint64_t>(largest, statistics.HistogramBin(i));
  // With no bins, or with every bin empty, the picture ends at the two axes. It also guarantees
  // that the bar heights below are never scaled by a largest count of zero.
  if (n <= 0 || largest == 0) return;
  const int plotHeight = h - ScaleForDpi(40), plotWidth = w - ScaleForDpi(34);
  const QColor fill = QColor::fromRgb(BlendColors(text.rgb(), palette().color(QPalette::Base).rgb(), 64));
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  for (int i = 0; i < n; ++i) {
    const THistogramSpan span = HistogramBarSpan(i, n, plotWidth);
    const int64_t height = HistogramBarHeight(statistics.HistogramBin(i), largest, plotHeight, FLogScale);
    painter.drawRect(QRectF(static_cast<qreal>(span.Left), static_cast<qreal>(base - height),
                            static_cast<qreal>(span.Right - span.Left), static_cast<qreal>(height)));
  }
  painter.setPen(text);
  // Ticks get their height from the same function, maximum and scale as the bars, so they stay
  // level with them in linear and log display alike.
  for (uint64_t tick : HistogramTicks(largest, FLogScale)) {
    const int y = base - static_cast<int>(HistogramBarHeight(tick, largest, plotHeight, FLogScale));
    painter.drawLine(ScaleForDpi(13), y, left, y);
  }
}

// ---- statistics

TStatisticsToolForm::TStatisticsToolForm(TToolPanel* panel)
    : TDocumentToolForm(panel, FractalKinds({fnFractalChanged, fnCalculationState, fnProgress})) {
  setObjectName(QStringLiteral("StatisticsToolForm"));
  // The page control is placed by hand, its frame's outer edges just outside the client area (resizeEvent).
  FPages = new QTabWidget(this);
  FPages->setObjectName(QStringLiteral("PageControl"));

  auto* general = new QWidget(FPages);
  auto* generalLayout = new QVBoxLayout(general);
  generalLayout->setContentsMargins(4, 4, 4, 4);
  generalLayout->setSpacing(4);
  FProgressGroup = new QGroupBox(general);
  // This group's grid is made here because the progress bar is added to it as well, in row 4
  // across both columns. AddValue finds the grid and uses it; for the layer group the first
  // AddValue call makes one.
  auto* progressGrid = new QGridLayout(FProgressGroup);
  progressGrid->setContentsMargins(6, 4, 6, 4);
  progressGrid->setVerticalSpacing(1);
  AddValue(FProgressGroup, 0, "Progress:", "Progress");
  AddValue(FProgressGroup, 1, "Elapsed:", "Elapsed");
  AddValue(FProgressGroup, 2, "Remaining:", "Remaining");
  AddValue(FProgressGroup, 3, "Pixels/sec:", "PixelsPerSecond");
  FProgressBar = new QProgressBar(FProgressGroup);
  FProgressBar->setRange(0, 100);
  FProgressBar->setTextVisible(false);
  FProgressBar->setFixedHeight(10);
  progressGrid->addWidget(FProgressBar, 4, 0, 1, 2);
  generalLayout->addWidget(FProgressGroup);
  FLayerGroup = new QGroupBox(general);
  AddValue(FLayerGroup, 0, "Precision:", "Precision");
  AddValue(FLayerGroup, 1, "Decimals:", "Decimals");
  AddValue(FLayerGroup, 2, "Calculated:", "Calculated");
  AddValue(FLayerGroup, 3, "Inside:", "Inside");
  AddValue(FLayerGroup, 4, "Min. iterations:", "MinIterations");
  AddValue(FLayerGroup, 5, "Max. iterations:", "MaxIterations");
  generalLayout->addWidget(FLayerGroup);
  generalLayout->addStretch();
  FPages->addTab(general, QStringLiteral("General"));

  auto* iterations = new QWidget(FPages);
  auto* iterationsLayout = new QVBoxLayout(iterations);
  FHistogram = new THistogramPanel(iterations);
  iterationsLayout->addWidget(FHistogram, 1);
  auto* bottom = new QHBoxLayout();
  FBinLabel = new QLabel(iterations);
  FBinLabel->setObjectName(QStringLiteral("BinLabel"));
  bottom->addWidget(FBinLabel, 1);
  FDisplay = new QComboBox(iterations);
  // The order counts: index 1 is taken for log here, in the change handler and in the stored
  // setting.
  FDisplay->addItems({QStringLiteral("Linear"), QStringLiteral("Log")});
  bottom->addWidget(FDisplay);
  iterationsLayout->addLayout(bottom);
  // Added second, so its index is 1, the number that Refresh and the page handler test for and the
  // settings store.
  FPages->addTab(iterations, QStringLiteral("Iterations"));
  // No value row is squeezed into the next: the window is at least as large as its pages need in the
  // desktop's font, the page control's frame lying just outside it.
  const QSize pages = FPages->minimumSizeHint();
  setMinimumSize(std::max(167, pages.width() - 3), std::max(183, pages.height() - 2));

  TStatisticsState& state = State<TStatisticsState>();
  // The stored page becomes a tab index, so it is held to the two tabs there are: a stored 7 opens
  // page 1. For the display, any number but 1 means linear.
  if (TSerializerRef reader = ConfigManager().OpenFormReader(StatisticsFormName)) {
    // A value not stored yet leaves the one of this session.
    state.ActivePage = std::clamp((*reader).SerializeIntegerValue("ActivePage", state.ActivePage, state.ActivePage), 0, 1);
    const int display = state.LogScale ? 1 : 0;
    state.LogScale = (*reader).SerializeIntegerValue("IterationsDisplay", display, display) == 1;
  }
  // The stored choices are applied before the signals are connected, so restoring them does not
  // run the handlers. That is why the histogram gets its scale by a direct call.
  FPages->setCurrentIndex(state.ActivePage);
  FDisplay->setCurrentIndex(state.LogScale ? 1 : 0);
  FHistogram->SetLogScale(state.LogScale);
  connect(FPages, &QTabWidget::currentChanged, this, [this](int index) {
    State<TStatisticsState>().ActivePage = index;
    // Refresh skips the histogram while the General page is in front, so coming to this page asks
    // for a repaint with the present counts.
    if (index == 1) FHistogram->update();
  });
  connect(FDisplay, &QComboBox::currentIndexChanged, this, [this](int index) {
    State<TStatisticsState>().LogScale = index == 1;
    FHistogram->SetLogScale(index == 1);
  });
  // Only the interval is set here; FollowCursor starts the timer when the cursor is over the panel
  // and stops it again.
  FHoverTimer.setInterval(100);
  connect(&FHoverTimer, &QTimer::timeout, this, &TStatisticsToolForm::FollowCursor);
  // The panel's mouse moves start the timer, which then follows the cursor until it leaves.
  FHistogram->installEventFilter(this);
  resize(200, 260);
  Refresh();
}

TStatisticsToolForm::~TStatisticsToolForm() {
  // Saves the shared state rather than asking the widgets; the two signal handlers have kept it up
  // to date.
  const TStatisticsState& state = State<TStatisticsState>();
  if (TSerializerRef writer = ConfigManager().OpenFormWriter(StatisticsFormName)) {
    (*writer).SerializeIntegerValue("ActivePage", state.ActivePage, 0);
    (*writer).SerializeIntegerValue("IterationsDisplay", state.LogScale ? 1 : 0, 0);
    (*writer).Flush();
  }
}

void TStatisticsToolForm::resizeEvent(QResizeEvent* event) {
  TDocumentToolForm::resizeEvent(event);
  // The client area: floating, the window's own caption and frame lie around it.
  const QRect client = contentsRect();
  // One pixel past the left edge and two past the right and bottom. A client area 200 wide gives a
  // width of 203 starting at -1. The constructor's minimum size takes off the same 3 and 2, so a
  // change here needs one there.
  FPages->setGeometry(client.left() - 1, client.top(), client.width() + 3, client.height() + 2);
}

// The value label gets an object name and is found again by it, in Refresh and ValueText. A name
// must therefore be unique within the form and match the strings used there, or the value silently
// stays blank.
QLabel* TStatisticsToolForm::AddValue(QGroupBox* group, int row, const char* caption, const char* name) {
  // The cast holds because a group passed in has either no layout yet or a grid.
  auto* grid = static_cast<QGridLayout*>(group->layout());
  if (!grid) {
    grid = new QGridLayout(group);
    // Ten rows share the window's height: no room for the style's spacing.
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(1);
  }
  grid->addWidget(new QLabel(QString::fromLatin1(caption), group), row, 0);
  auto* value = new QLabel(group);
  value->setObjectName(QString::fromLatin1(name));
  // Room for the longest value shown (pixels per second in the millions), so that a value arriving
  // later never squeezes the captions beside it.
  value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("000000000.0")));
  grid->addWidget(value, row, 1);
  return value;
}

QString TStatisticsToolForm::ValueText(const char* name) const {
  const QLabel* label = findChild<QLabel*>(QString::fromLatin1(name));
  // An unknown name gives an empty string, the same as a value that is blank for lack of a window
  // or layer.
  return label ? label->text() : QString();
}

// The two groups are handled apart, because a window can be active while its active layer has no
// engine: progress is then shown and the layer values are blank and disabled.
void TStatisticsToolForm::Refresh() {
  IFractalWindow* window = ActiveWindow();
  SetToolWindowCaption(*this, QStringLiteral("Statistics"), window ? window->Document().GetTitle() : std::string());
  auto set = [this](const char* name, const QString& text) {
    if (QLabel* label = findChild<QLabel*>(QString::fromLatin1(name))) label->setText(text);
  };
  FProgressGroup->setEnabled(window != nullptr);
  // The panel fills itself with its Window colour, so that one colour is swapped in a copy of its
  // palette: the page's Base with a window, the Button colour without.
  QPalette panelPalette = FHistogram->palette();
  panelPalette.setColor(QPalette::Window, palette().color(window ? QPalette::Base : QPalette::Button));
  FHistogram->setPalette(panelPalette);
  if (window) {
    TFractalTimer& timer = window->Document().GetTimer();
    // The bar takes a whole percentage from 0 to 100, while the text beside it is made from the
    // timer's fraction.
    FProgressBar->setValue(timer.ProgressPercent());
    set("Progress", Percent(timer.Progress()));
    set("Elapsed", QString::fromStdString(timer.ElapsedText()));
    set("Remaining", QString::fromStdString(timer.RemainingText()));
    set("PixelsPerSecond", QString::asprintf("%.1f", timer.PixelsPerSecond()));
  } else {
    FProgressBar->setValue(0);
    for (const char* name : {"Progress", "Elapsed", "Remaining", "PixelsPerSecond"}) set(name, QString());
  }
  TLayerEngine* layer = window ? window->Document().GetActiveEngine() : nullptr;
  FLayerGroup->setEnabled(layer != nullptr);
  if (layer) {
    const TLayerStatistics& statistics = layer->GetStatistics();
    const TFloatConfiguration& precision = layer->GetFloatConfiguration();
    set("Precision", QString::fromLatin1(PrecisionNames[std::min<int>(precision.FloatType(), 2)]));
    set("Decimals", QString::number(precision.Precision()));
    const int64_t total = statistics.GetTotalPixels();
    // A total of zero gives "0%" instead of a division by zero. The cast keeps the quotient
    // fractional: 50 of 200 pixels is 0.25, shown as "25.0%", where whole numbers would give 0.
    auto share = [total](int64_t part) { return total == 0 ? QStringLiteral("0%") : Percent(static_cast<double>(part) / total); };
    set("Calculated", share(statistics.GetPixelsDone()));
    set("Inside", share(statistics.GetInsidePixels()));
    set("MinIterations", QString::number(statistics.GetSmallest()));
    set("MaxIterations", QString::number(statistics.GetLargest()));
  } else {
    for (const char* name : {"Precision", "Decimals", "Calculated", "Inside", "MinIterations", "MaxIterations"})
      set(name, QString());
  }
  if (FPages->currentIndex() == 1) FHistogram->update();
}

bool TStatisticsToolForm::eventFilter(QObject* watched, QEvent* event) {
  // The event is only observed and still goes on to the panel. Leaving needs no case here, since
  // the next timer tick finds the cursor outside.
  if (watched == FHistogram && (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter)) FollowCursor();
  return TDocumentToolForm::eventFilter(watched, event);
}

void TStatisticsToolForm::FollowCursor() {
  // The position comes from the cursor, not from an event, because the timer calls this too. That
  // keeps the label current when the mouse rests while the calculation changes the bins.
  const QPoint point = FHistogram->mapFromGlobal(QCursor::pos());
  TLayerEngine* layer = ActiveLayerEngine();
  if (!layer || !FHistogram->isVisible() || !FHistogram->rect().contains(point)) {
    FBinLabel->clear();
    FHoverTimer.stop();
    return;
  }
  const int bin = FHistogram->BinAt(point.x());
  // Over the panel but on no bin, the label is empty and the timer goes on, so the text returns
  // when the cursor reaches a bin.
  FBinLabel->setText(bin < 0 ? QString() : QStringLiteral("Iterations: %1").arg(layer->GetStatistics().BinIterations(bin)));
  // Starting a running timer would begin its 100 ms again, and steady mouse moves could then hold
  // off the tick for as long as they last.
  if (!FHoverTimer.isActive()) FHoverTimer.start();
}

// ---- colour cycling

TCyclingToolForm::TCyclingToolForm(TToolPanel* panel) : TDocumentToolForm(panel, FractalKinds({fnStateChanged})) {
  setObjectName(QStringLiteral("CyclingToolForm"));
  setMinimumWidth(145);
  setFixedHeight(33);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FPanel = new QWidget(this);
  FPanel->setObjectName(QStringLiteral("Panel"));
  layout->addWidget(FPanel);
  auto* row = new QHBoxLayout(FPanel);
  row->setContentsMargins(4, 4, 4, 4);
  auto makeButton = [this, row](const char* name, Qt::ArrowType arrow, const char* hint) {
    auto* button = new QToolButton(FPanel);
    button->setObjectName(QString::fromLatin1(name));
    button->setArrowType(arrow);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setToolTip(QString::fromLatin1(hint));
    row->addWidget(button);
    return button;
  };
  FBackward = makeButton("CycleBackwardButton", Qt::LeftArrow, "Cycle Backward");
  FForward = makeButton("CycleForwardButton", Qt::RightArrow, "Cycle Forward");
  FSpeed = new TAdvTrackBar(FPanel);
  FSpeed->setObjectName(QStringLiteral("SpeedBar"));
  FSpeed->setToolTip(QStringLiteral("Speed"));
  FSpeed->SetMin(0);
  FSpeed->SetMax(100);
  // Set before OnChange is assigned, so this starting position does not reach the manager. The
  // Refresh at the end moves the bar if the manager's speed differs.
  FSpeed->SetPosition(20);
  row->addWidget(FSpeed, 1);
  // clicked comes from the user and not from setChecked, so Refresh can set the buttons without
  // starting or stopping the cycling.
  connect(FBackward, &QToolButton::clicked, this, [this] { DirectionClicked(FBackward, false); });
  connect(FForward, &QToolButton::clicked, this, [this] { DirectionClicked(FForward, true); });
  FSpeed->OnChange = [this] { AnimationManager().SetSpeed(CyclingSpeedAt(FSpeed->Position())); };
  TAnimationManager& manager = AnimationManager();
  // Cycling can also start or stop from outside this form, for instance by a window command; this
  // notice brings the buttons and the bar into line.
  manager.Add(MakeMethod<&TCyclingToolForm::ManagerChanged>(this));
  // Presses on the window, its panel and the track bar (and their parts) leave cycling running.
  for (QWidget* control : {static_cast<QWidget*>(this), FPanel, static_cast<QWidget*>(FSpeed)})
    manager.AddExemptControl(control);
  resize(180, 33);
  Refresh();
}

TCyclingToolForm::~TCyclingToolForm() {
  // Undoes each registration of the constructor, or the manager would go on calling a destroyed
  // form. The child controls still exist at this point, as QWidget deletes them after this body.
  TAnimationManager& manager = AnimationManager();
  manager.Remove(MakeMethod<&TCyclingToolForm::ManagerChanged>(this));
  for (QWidget* control : {static_cast<QWidget*>(this), FPanel, static_cast<QWidget*>(FSpeed)})
    manager.RemoveExemptControl(control);
}

void TCyclingToolForm::DirectionClicked(QToolButton* button, bool forward) {
  TAnimationManager& manager = AnimationManager();
  // A checkable button has already changed state when clicked arrives, so unchecked means that the
  // running direction was pressed again.
  if (!button->isChecked())
    manager.Stop();
  else if (forward)
    manager.CycleForward();
  else
    manager.CycleBackward();
  // Takes the buttons' state back from the manager. Pressing Forward while Backward runs leaves
  // both checked for a moment, and this releases the one that no longer applies.
  Refresh();
}

void TCyclingToolForm::Refresh() {
  IFractalWindow* window = ActiveWindow();
  SetToolWindowCaption(*this, QStringLiteral("Color Cycling"), window ? window->Document().GetTitle() : std::string());
  for (QWidget* control : {static_cast<QWidget*>(FBackward), static_cast<QWidget*>(FForward), static_cast<QWidget*>(FSpeed)})
    control->setEnabled(window != nullptr);
  const TAnimationManager& manager = AnimationManager();
  FBackward->setChecked(manager.State() == amCyclingBackward);
  FForward->setChecked(manager.State() == amCyclingForward);
  // Speeds are compared rather than positions, so a handle that already stands for the manager's
  // speed stays where the user put it, even if converting that speed back would give a
  // neighbouring position.
  if (CyclingSpeedAt(FSpeed->Position()) != manager.Speed()) FSpeed->SetPosition(CyclingTrackPosition(manager.Speed()));
}

}  // namespace zv
