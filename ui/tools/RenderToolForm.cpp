/*
 * Shows the render queue as a list and turns buttons, menu commands and drops into calls on the
 * queue's manager. Data comes in by copying: ReadQueue makes a TJobView of each job, Refresh
 * writes the views into the rows, and UpdateStates and UpdateStatus read the queue again for the
 * selected job. A row keeps its job's key, and commands act on that key rather than on the row
 * number, since the queue can change between two refreshes. Methods that change the queue call
 * Refresh afterwards, and a timer calls it as well to pick up what the jobs did themselves.
 */
#include "ui/tools/RenderToolForm.h"

#include <QAction>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "document/FracRender.h"
#include "document/FracRenderManager.h"
#include "engine/FracTimer.h"
#include "framework/controls/QtStrings.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/controls/EditListBox.h"
#include "foundation/GenUtils.h"
#include "framework/controls/AdvDrag.h"
#include "platform/AsciiText.h"
#include "framework/controls/Commands.h"
#include "ui/base/Hooks.h"
#include "ui/base/MainWindow.h"

namespace zv {
using enum TFileTypeIndex;

namespace {

// What the window reads of a job, under the queue's lock.
struct TJobView {
  // Identifies the job wherever it stands in the queue; the rows store its value and FindView
  // compares it.
  TRenderJobKey Key;
  // Copies, so that they can still be read after the visit to the queue has ended.
  std::string Caption, Error, Source, Destination, Part;
  uint8_t State = rsIdle;
  bool Paused = false;
  bool ParameterFile = false;
  // Whole percent, for the progress bar; UpdateStatus clamps it to 0 to 100 before showing it.
  int32_t Progress = 0;
  // The share done with its fraction, for the state text.
  double Percent = 0;
  // A time in days: UpdateStatus multiplies it by 86400 to get seconds.
  double ElapsedDays = 0;
  int64_t WorkDone = 0;
  int64_t WorkTotal = 0;
};

// Takes everything by value, so no reference to the job leaves the visit. ReadQueue calls it from
// inside VisitJobs, the one place here where a job itself is touched.
TJobView ViewOf(TRenderJobKey key, TRenderJob& job) {
  TJobView view;
  view.Key = key;
  const TRenderJobHeader& d = job.Definition;
  view.Caption = d.JobName;
  view.State = job.GetState();
  view.Error = job.GetErrorText();
  view.Progress = job.GetProgress();
  view.ParameterFile = d.ParameterFileJob;
  // While a job loads or saves the total counts as 0, which makes Percent below fall back to the
  // job's own progress figure instead of the work counters.
  const int64_t total = view.State == rsLoading || view.State == rsSaving ? 0 : job.GetWorkTotal();
  // The division is done in double to keep the fraction: 1 of 8 gives 12.5, shown as 12.50%. A
  // total of 0 is never divided by, and a count beyond the total stays at 100.
  view.Percent = total > 0 ? std::clamp(100.0 * static_cast<double>(job.GetWorkDone()) / static_cast<double>(total), 0.0, 100.0)
                           : view.Progress;
  // Can be true for a running job too, as soon as it has done some work. RenderJobStateText looks
  // at it last, after the busy and finished states and the error, so it matters for an idle job
  // alone.
  view.Paused = job.WaitsForUser() || job.GetResumePoint() != 0 || job.GetWorkDone() > 0;
  view.Source = d.SourceFileName;
  view.Destination = d.OutputPath;
  view.ElapsedDays = job.GetElapsedDays();
  view.WorkDone = job.GetWorkDone();
  view.WorkTotal = job.GetWorkTotal();
  // A job of one parameter set passes a count of 0, for which the part text is empty.
  view.Part = RenderJobPartText(d.ParameterFileJob, job.GetEntryIndex(), d.ParameterFileJob ? job.GetEntryCount() : 0);
  return view;
}

// The queue's jobs as the window shows them; empty without a queue.
std::vector<TJobView> ReadQueue() {
  std::vector<TJobView> views;
  TRenderManager* manager = RenderManager();
  if (!manager) return views;
  // Views are added in the order of the visit, and Refresh uses a view's place in this vector as
  // its row number.
  manager->VisitJobs([&views](int32_t, TRenderJobKey key, TRenderJob& job) { views.push_back(ViewOf(key, job)); });
  return views;
}

// The view of the job of the key, or null once it has gone.
const TJobView* FindView(const std::vector<TJobView>& views, TRenderJobKey key) {
  // The result points into the caller's vector, so it is good only while that vector lives
  // unchanged. An empty key matches nothing, which makes "no selection" and "job gone" the same
  // answer.
  for (const TJobView& view : views)
    if (key && view.Key == key) return &view;
  return nullptr;
}

// For commands, which can't go on without a queue and so throw. ReadQueue instead treats a missing
// queue as an empty one, so the window can still be drawn and refreshed.
TRenderManager& Manager() {
  TRenderManager* manager = RenderManager();
  if (!manager) throw Exception("The render queue is not available");
  return *manager;
}

// The data kept on each row beside its caption. Refresh writes them and the drawing callbacks read
// them, so painting a row does not have to visit the queue.
constexpr int StateRole = Qt::UserRole + 1;
constexpr int ErrorRole = Qt::UserRole + 2;
constexpr int KeyRole = Qt::UserRole + 3;
constexpr int KindRole = Qt::UserRole + 4;
constexpr int RunningRole = Qt::UserRole + 5;

// The Delete button, which takes a job of the list dropped on it.
class TJobDeleteButton final : public QToolButton, public TAdvDragControl {
public:
  // Qt sends drag events only to widgets that accept drops, so the drag callbacks would stay
  // silent without this.
  explicit TJobDeleteButton(QWidget* parent) : QToolButton(parent), TAdvDragControl(this) { setAcceptDrops(true); }

protected:
  // Drag events go to the drag control first; what it does not take is handled as for an ordinary
  // button.
  bool event(QEvent* event) override { return RouteDragEvent(this, event) || QToolButton::event(event); }
};

// The row buttons' glyphs: a single picture for a job of one parameter set, a stack of pictures for a
// parameter file's, and a turning wheel while the job is busy.
void DrawJobKind(QPainter& painter, const QRect& square, bool parameterFile, const QPalette& palette) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Insets the square and puts the edges on half pixels; the frames below are offsets from this
  // rectangle.
  const QRectF r = QRectF(square).adjusted(2.5, 3.5, -2.5, -2.5);
  const auto picture = [&](const QRectF& frame) {
    painter.setPen(QPen(palette.color(QPalette::Text), 1));
    painter.setBrush(QColor(120, 170, 230));
    painter.drawRect(frame);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 140, 60));
    painter.drawPolygon(QPolygonF({frame.bottomLeft(), QPointF(frame.left() + frame.width() * 0.45, frame.center().y()),
                                   frame.bottomRight()}));
  };
  if (parameterFile) {
    // Drawn from back to front: three frames of equal size, each lower and further left than the
    // one before, so the last covers parts of the others. In another order the stack would look
    // turned round.
    picture(r.adjusted(4, -2, 0, -5));
    picture(r.adjusted(2, 0, -2, -3));
    picture(r.adjusted(0, 2, -4, -1));
  } else {
    picture(r.adjusted(0, 0, 0, -1));
  }
  painter.restore();
}

void DrawJobRunning(QPainter& painter, const QRect& square, const QPalette& palette) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF c = QRectF(square).center();
  painter.setPen(QPen(palette.color(QPalette::Highlight), 2.2, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
  // starts at 30 degrees and runs for 300, leaving a gap of 60 at the right, and the arrowhead
  // below sits at its start.
  painter.drawArc(QRectF(c.x() - 5, c.y() - 5, 10, 10), 30 * 16, 300 * 16);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.color(QPalette::Highlight));
  painter.drawPolygon(QPolygonF({QPointF(c.x() + 5.5, c.y() - 5), QPointF(c.x() + 5.5, c.y() + 0.5), QPointF(c.x() + 1, c.y() - 2)}));
  painter.restore();
}

}  // namespace

std::string RenderJobPartText(bool parameterFileJob, int32_t index, int32_t count) {
  if (!parameterFileJob || count <= 0) return std::string();
  // The leading space lets the text follow "Loading" or "Paused" directly. The clamp keeps the
  // number in range: of 5 sets, index 1 gives " 2 of 5", and an index of 5, past the last, still
  // gives " 5 of 5".
  return " " + std::to_string(std::clamp(index + 1, 1, count)) + " of " + std::to_string(count);
}

// The state decides first, so a busy job shows what it is doing even if it carries an error text.
// A finished job shows its error in place of "Finished".
std::string RenderJobStateText(uint8_t state, bool paused, const std::string& error, double percent,
                               const std::string& part) {
  switch (state) {
    case rsLoading: return "Loading" + part + "...";
    case rsSaving: return "Saving" + part + "...";
    // For part " 2 of 5" and 41.5 percent this gives "Calculating 2 of 5 (41.50%)".
    case rsCalculating: return QString::asprintf("Calculating%s (%.2f%%)", part.c_str(), percent).toStdString();
    case rsFinished: return error.empty() ? "Finished" : error;
    default: break;
  }
  // Comes before the pause test: an idle job that has both progress and an error shows the error.
  if (!error.empty()) return error;
  if (paused) return QString::asprintf("Paused%s (%.2f%%)", part.c_str(), percent).toStdString();
  return "Waiting";
}

// Builds the list, the buttons, the status values and the commands, in that order. The first
// Refresh must stay at the end, because it uses all of them, and so must the timer that repeats
// it.
TRenderToolForm::TRenderToolForm(TToolPanel* panel) : TToolForm(panel) {
  setWindowTitle(QStringLiteral("Render to Disk"));
  setMinimumSize(199, 201);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);

  FList = new TEditListBox(this);
  FList->setObjectName(QStringLiteral("List"));
  // Two buttons a row: the job's kind, and whether it is busy; they show, and are never switched.
  FList->SetButtonCount(2);
  FList->SetGutter(45);
  FList->SetButtonBevels(false);
  FList->OnAdvancedButtonGet = [](int, int, int& imageIndex, TEditListButtonState& state) {
    imageIndex = -1;
    state = lbsUnchecked;
  };
  FList->OnButtonDraw = [this](int item, int button, QPainter& painter, const QRect&, const QRect& square, bool& defaultDraw) {
    defaultDraw = false;
    QListWidgetItem* row = FList->item(item);
    if (!row) return;
    if (button == 0)
      DrawJobKind(painter, square, row->data(KindRole).toBool(), FList->palette());
    else if (row->data(RunningRole).toBool())
      DrawJobRunning(painter, square, FList->palette());
  };
  FList->OnButtonClick = [](int, int, Qt::KeyboardModifiers, bool& handled) { handled = true; };
  // A job dragged onto another moves there; entries and files dragged from the browser become jobs.
  FList->OnAdvancedDrag = [this](QObject* source, int item, TEditListPart& part, bool dropped, bool& accept) {
    if (source == FList) {
      // The dragged job is taken to be the current row. A drop on the row itself or on the space
      // below the last row is refused.
      const int from = FList->currentRow();
      accept = from >= 0 && item >= 0 && item < FList->count() && item != from;
      // Marks the edge where the job will land. Row 4 dragged onto row 1 goes above it; row 1
      // dragged onto row 4 goes below it, as the rows between move up.
      part = item < from ? lpTop : lpBottom;
      if (accept && dropped) RunCommand([&] { DropJob(from, item); });
      return;
    }
    part = lpAuto;
    accept = AcceptsBrowserDrag(source);
    if (accept && dropped) RunCommand([&] { DropBrowserItems(source); });
  };
  // Each row: the job's caption, and its state at the right; an error in the error colour, whole in
  // the row's tool tip and in the status below.
  FList->OnDrawText = [this](int item, QPainter& painter, const QRect& rect, QStyle::State state, bool& defaultDraw) {
    defaultDraw = false;
    QListWidgetItem* row = FList->item(item);
    if (!row) return;
    const bool selected = (state & QStyle::State_Selected) != 0;
    const QPalette& palette = FList->palette();
    const QString stateText = row->data(StateRole).toString();
    const bool error = row->data(ErrorRole).toBool();
    const QRect inner = rect.adjusted(4, 0, -4, 0);
    const QFontMetrics metrics(painter.font());
    // The state gets at most three fifths of the width and the caption the rest, less a gap of 6.
    // With 200 pixels inside and a state text of 150, the state is cut to 120 and the caption has
    // 74.
    const int stateWidth = std::min(metrics.horizontalAdvance(stateText), inner.width() * 3 / 5);
    painter.setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter.drawText(inner.adjusted(0, 0, -stateWidth - 6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(row->text(), Qt::ElideRight, std::max(0, inner.width() - stateWidth - 6)));
    // On a selected row the error colour is a lighter red, to stand out from the highlight behind
    // it.
    QColor stateColor = error ? QColor(200, 30, 30) : palette.color(QPalette::PlaceholderText);
    if (selected) stateColor = error ? QColor(255, 190, 190) : palette.color(QPalette::HighlightedText);
    painter.setPen(stateColor);
    painter.drawText(inner, Qt::AlignVCenter | Qt::AlignRight, metrics.elidedText(stateText, Qt::ElideRight, stateWidth));
  };
  // The list may give up room down to one row for the status values below.
  FList->setMinimumHeight(FList->ItemHeight() + 2 * FList->frameWidth() + 2);
  layout->addWidget(FList, 1);

  auto* buttons = new QHBoxLayout;
  FAddButton = new QToolButton(this);
  FAddButton->setObjectName(QStringLiteral("AddButton"));
  FAddButton->setText(QStringLiteral("Add..."));
  FAddButton->setToolTip(QStringLiteral("Add"));
  FAddButton->setPopupMode(QToolButton::MenuButtonPopup);
  auto* deleteButton = new TJobDeleteButton(this);
  FDeleteButton = deleteButton;
  FDeleteButton->setObjectName(QStringLiteral("DeleteButton"));
  FDeleteButton->setText(QStringLiteral("Delete"));
  // A job dragged onto Delete is deleted, after the question.
  deleteButton->OnDragOver = [this](QObject* source, const QPoint&, TDragState, bool& accept) {
    // DeleteJob acts on the selection and not on the drag's data, so the drop is offered only for
    // a drag from this list with a current row.
    accept = source == FList && FList->currentRow() >= 0;
  };
  deleteButton->OnDragDrop = [this](QObject* source, const QPoint&) {
    if (source == FList) RunCommand([this] { DeleteJob(); });
  };
  FDeleteButton->setToolTip(QStringLiteral("Delete"));
  FPauseButton = new QToolButton(this);
  FPauseButton->setText(QStringLiteral("Pause"));
  FPauseButton->setToolTip(QStringLiteral("Pause"));
  FStartButton = new QToolButton(this);
  FStartButton->setText(QStringLiteral("Start"));
  FStartButton->setToolTip(QStringLiteral("Start"));
  for (QToolButton* button : {FAddButton, FDeleteButton, FPauseButton, FStartButton}) {
    button->setAutoRaise(true);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  layout->addLayout(buttons);

  FProgress = new QProgressBar(this);
  FProgress->setRange(0, 100);
  FProgress->setTextVisible(false);
  FProgress->setMaximumHeight(10);
  layout->addWidget(FProgress);
  // The status values scroll when the window is too low for them: a long error then pushes the
  // others down instead of running over them.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("DetailsScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  // Makes the pane follow the width of the scroll area, so that long values wrap and the window
  // needs to scroll only up and down.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* pane = new QWidget(scroll);
  auto* details = new QGridLayout(pane);
  details->setContentsMargins(4, 0, 4, 0);
  details->setVerticalSpacing(1);
  // The order here fixes the indexes into FLabels and FValues. UpdateStatus, FitStatus and the
  // header's accessors use those numbers directly, so a changed order has to be followed there.
  const char* const captions[6] = {"Status:", "Elapsed:", "Remaining:", "Pixels/sec:", "Source:", "Destination:"};
  const char* const names[6] = {"StatusValue", "ElapsedValue", "RemainingValue", "SpeedValue", "SourceValue",
                                "DestinationValue"};
  for (int i = 0; i < 6; ++i) {
    FLabels[i] = new QLabel(QLatin1String(captions[i]), pane);
    FValues[i] = new QLabel(pane);
    FValues[i]->setObjectName(QLatin1String(names[i]));
    FValues[i]->setWordWrap(true);
    FValues[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FValues[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details->addWidget(FLabels[i], i, 0, Qt::AlignTop);
    details->addWidget(FValues[i], i, 1);
  }
  details->setColumnStretch(1, 1);
  // An empty row after the six values takes the spare height and keeps them together at the top.
  details->setRowStretch(6, 1);
  scroll->setWidget(pane);
  // The status needs a new height whenever its width changes; eventFilter sees to that.
  FValues[0]->installEventFilter(this);
  layout->addWidget(scroll);

  FCommands = new TCommandSet(this);
  FAddMenu = new QMenu(this);
  FListMenu = new QMenu(this);
  FListMenu->setObjectName(QStringLiteral("ListMenu"));
  // Puts the common prefix before the id. The full ids are the ones InstallRenderToolWindow
  // registers with their captions, so the two lists must agree.
  const auto add = [this](const char* id, std::function<void()> handler) {
    return FCommands->Add(std::string("RenderList.") + id, std::move(handler));
  };
  FListMenu->addAction(add("Pause", [this] { PauseJob(); }));
  FListMenu->addAction(add("Start", [this] { StartJob(); }));
  // The Add button's menu names each way to add a job in full; the list menu's Add submenu, under
  // "Add", names only what is added.
  QMenu* addSubmenu = FListMenu->addMenu(QStringLiteral("&Add"));
  // Each handler is added under two ids, such as RenderList.AddFractal and
  // RenderList.List.AddFractal, because a command has one caption and the two menus word it
  // differently.
  const struct {
    const char* Id;
    void (TRenderToolForm::*Handler)();
  } adds[] = {{"AddParameterSet", &TRenderToolForm::AddParameterSet},
              {"AddFractal", &TRenderToolForm::AddFractal},
              {"AddParameterFile", &TRenderToolForm::AddParameterFile},
              {"RestoreJob", &TRenderToolForm::RestoreJob}};
  for (const auto& entry : adds) {
    // A copy for the lambdas to keep: the table is local to the constructor and is gone when a
    // menu item is chosen.
    const auto handler = entry.Handler;
    FAddMenu->addAction(add(entry.Id, [this, handler] { (this->*handler)(); }));
    addSubmenu->addAction(add((std::string("List.") + entry.Id).c_str(), [this, handler] { (this->*handler)(); }));
  }
  FListMenu->addAction(add("Delete", [this] { DeleteJob(); }));
  FListMenu->addAction(add("MoveUp", [this] { MoveJob(-1); }));
  FListMenu->addAction(add("MoveDown", [this] { MoveJob(1); }));
  FListMenu->addAction(add("Backup", [this] { BackupJob(); }));
  FAddButton->setMenu(FAddMenu);
  FList->SetPopupMenu(FListMenu);

  // The buttons run the commands of their menu items.
  const auto trigger = [this](const char* id) {
    // The action is looked up once, when the button is connected, so the commands must have been
    // added before this point.
    QAction* action = FCommands->Action(std::string("RenderList.") + id);
    return [action] { action->trigger(); };
  };
  connect(FAddButton, &QToolButton::clicked, this, trigger("AddParameterSet"));
  connect(FDeleteButton, &QToolButton::clicked, this, trigger("Delete"));
  connect(FPauseButton, &QToolButton::clicked, this, trigger("Pause"));
  connect(FStartButton, &QToolButton::clicked, this, trigger("Start"));
  // Runs when the user picks another row. Refresh blocks this signal and calls the same two
  // methods itself.
  connect(FList, &QListWidget::currentRowChanged, this, [this] {
    UpdateStates();
    UpdateStatus();
  });

  // Jobs change state on their own threads; the window looks at the queue under its lock on a timer
  // rather than taking calls from those threads.
  FTimer = new QTimer(this);
  FTimer->setInterval(400);
  connect(FTimer, &QTimer::timeout, this, [this] { Refresh(); });
  FTimer->start();
  Refresh();
}

TRenderToolForm::~TRenderToolForm() = default;

QString TRenderToolForm::RowState(int row) const {
  QListWidgetItem* item = FList->item(row);
  return item ? item->data(StateRole).toString() : QString();
}

TRenderJobKey TRenderToolForm::SelectedJob() const {
  // Read back with the same unsigned 64-bit type that Refresh stores. Without a current row the
  // key is empty, which the commands test before they act.
  const QListWidgetItem* item = FList->currentItem();
  return item ? TRenderJobKey{item->data(KeyRole).toULongLong()} : TRenderJobKey();
}

void TRenderToolForm::Refresh() {
  // An open editor is closed first, since the rows may be cleared or given other captions below.
  if (FList->IsEditing()) FList->HideEditor();
  // The row number is the fallback for a job that has gone: the selection then stays at the same
  // place, on the job that moved up into it.
  int selected = FList->currentRow();
  const std::vector<TJobView> jobs = ReadQueue();
  // The selection stays with its job while the job is queued; jobs before it may have ended.
  if (const TJobView* job = FindView(jobs, SelectedJob())) selected = static_cast<int>(job - jobs.data());
  const int count = static_cast<int>(jobs.size());
  // Must be taken before the rows are rebuilt, after which both counts are equal.
  const bool grew = count > FList->count();
  // Clearing and filling the list changes the current row. Without the blocker UpdateStates and
  // UpdateStatus would run in the middle of it, on rows that have no key yet.
  const QSignalBlocker blocker(FList);
  // Rows are rebuilt only when their number changes. Otherwise they stay and the loop below gives
  // them new contents, which also covers jobs that changed places.
  if (FList->count() != count) {
    FList->clear();
    for (const TJobView& job : jobs) FList->addItem(ToQString(job.Caption));
  }
  for (int i = 0; i < count; ++i) {
    const TJobView& job = jobs[static_cast<size_t>(i)];
    QListWidgetItem* item = FList->item(i);
    // Written on each pass, since with an unchanged count the row may still stand for another job
    // than before.
    item->setData(KeyRole, QVariant::fromValue<qulonglong>(job.Key.Value));
    const QString state = ToQString(RenderJobStateText(job.State, job.Paused, job.Error, job.Percent, job.Part));
    item->setData(KindRole, job.ParameterFile);
    item->setData(RunningRole, job.State != rsIdle && job.State != rsFinished);
    if (item->text() != ToQString(job.Caption)) item->setText(ToQString(job.Caption));
    if (item->data(StateRole).toString() != state) {
      item->setData(StateRole, state);
      item->setData(ErrorRole, !job.Error.empty());
      item->setToolTip(job.Error.empty() ? ToQString(job.Caption) : ToQString(job.Caption + ": " + job.Error));
    }
  }
  // Keeps the selection inside the list: if row 4, the last of five, has gone, 4 is clamped to 3.
  // For an empty queue this gives 0, which is not used because of the count test below.
  int select = std::clamp(selected, 0, std::max(count - 1, 0));
  // A new job that already runs is the one the user wants to watch.
  if (grew && count > 0 && jobs.back().State != rsIdle) select = count - 1;
  // Also selects a row when none was selected, so a list with jobs has a current one after each
  // refresh.
  if (count > 0 && (selected < 0 || select != FList->currentRow() || grew)) FList->setCurrentRow(select);
  FList->viewport()->update();
  // Called by hand because the signal that normally leads here is blocked.
  UpdateStates();
  UpdateStatus();
}

void TRenderToolForm::UpdateStates() {
  const int row = FList->currentRow(), count = FList->count();
  const bool selected = row >= 0 && row < count;
  // Stays true when the selected job has left the queue since the rows were filled; Start is then
  // the button shown until the next refresh.
  bool idle = true;
  if (selected) {
    const std::vector<TJobView> jobs = ReadQueue();
    if (const TJobView* job = FindView(jobs, SelectedJob())) idle = job->State == rsIdle;
  }
  // Exactly one of Pause and Start is visible. Without a selection it is Pause, disabled below; a
  // job in any state other than idle gets Pause too.
  const bool pause = !selected || !idle;
  FCommands->Action("RenderList.Pause")->setVisible(pause);
  FCommands->Action("RenderList.Start")->setVisible(!pause);
  FPauseButton->setVisible(pause);
  FStartButton->setVisible(!pause);
  for (const char* id : {"RenderList.Pause", "RenderList.Start", "RenderList.Delete", "RenderList.Backup"})
    FCommands->SetEnabled(id, selected);
  FPauseButton->setEnabled(selected);
  FStartButton->setEnabled(selected);
  FDeleteButton->setEnabled(selected);
  // The first row can't move up and the last can't move down, so for a single job both commands
  // are off.
  FCommands->SetEnabled("RenderList.MoveUp", selected && row > 0);
  FCommands->SetEnabled("RenderList.MoveDown", selected && row < count - 1);
}

void TRenderToolForm::UpdateStatus() {
  const std::vector<TJobView> jobs = ReadQueue();
  // Found by key and not by row, so the values belong to the selected job even if the queue has
  // moved since the last refresh.
  const TJobView* shown = FindView(jobs, SelectedJob());
  const bool selected = shown != nullptr;
  for (int i = 0; i < 6; ++i) FLabels[i]->setEnabled(selected);
  if (!selected) {
    for (QLabel* value : FValues) value->clear();
    FValues[0]->setToolTip(QString());
    // Run after the text is cleared, so that the room a long error took is given back.
    FitStatus();
    FProgress->setValue(0);
    return;
  }
  const TJobView& job = *shown;
  FValues[0]->setText(ToQString(RenderJobStateText(job.State, job.Paused, job.Error, job.Percent, job.Part)));
  // An empty style sheet returns the label to its normal colour once the job has no error.
  FValues[0]->setStyleSheet(job.Error.empty() ? QString() : QStringLiteral("color: rgb(200, 30, 30)"));
  FValues[0]->setToolTip(ToQString(job.Error));
  FitStatus();
  // QProgressBar ignores a value outside its range and would keep showing the old one, hence the
  // clamp.
  FProgress->setValue(std::clamp(job.Progress, 0, 100));
  FValues[1]->setText(ToQString(FormatCalculationTime(job.ElapsedDays)));
  // Before any work is done nothing is known of the speed: the time left reads as 0, as a document's does.
  FValues[2]->setText(ToQString(FormatCalculationTime(RemainingDays(job.WorkDone, job.WorkTotal, job.ElapsedDays))));
  // A job that has not run yet has done nothing in no time: a rate of 0.
  const double seconds = job.ElapsedDays * 86400;
  // Work done per second of elapsed time: 8640 units in 0.001 days, which is 86.4 seconds, read as
  // 100.00.
  FValues[3]->setText(QString::asprintf("%.2f", seconds > 0 ? static_cast<double>(job.WorkDone) / seconds : 0.0));
  FValues[4]->setText(ToQString(job.Source));
  FValues[5]->setText(ToQString(AbbreviateFolder(job.Destination)));
}

void TRenderToolForm::FitStatus() {
  // An error runs over several lines: the status asks the layout for all of them.
  // A label's height for a width is never below its minimum height, so the minimum of a long error is
  // let go first; else a short status after it keeps the room of all the error's lines.
  QLabel* status = FValues[0];
  status->setMinimumHeight(0);
  // Before the first layout the label may have no width; -1 then leaves the choice to the line
  // height below.
  const int lines = status->width() > 0 ? status->heightForWidth(status->width()) : -1;
  // At least one line of text, so an empty status keeps its row.
  const int height = std::max(lines, status->fontMetrics().height());
  status->setMinimumHeight(height);
}

// The wrapped height depends on the width, so it is worked out again on each resize. The event is
// still passed on, and the label handles it as usual.
bool TRenderToolForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FValues[0] && event->type() == QEvent::Resize) FitStatus();
  return TToolForm::eventFilter(watched, event);
}

void TRenderToolForm::AddParameterSet() {
  std::string fileName, entry;
  if (!Hooks().BrowseForEntry(ftParameter, fileName, entry, "Add Parameter Set", std::string())) return;
  // Mind the order: the entry comes first here, while BrowseForEntry takes the file name first.
  Hooks().RenderParameterEntry(entry, fileName);
  Refresh();
}

void TRenderToolForm::AddFractal() {
  TFolderConfiguration& folders = *ConfigManager().Folder;
  const QStringList files = QFileDialog::getOpenFileNames(
      this, QStringLiteral("Render Fractal"), ToQString(folders.GetFolder(fkFractal)),
      QStringLiteral("Fractal files (*.zfr);;All files (*)"), nullptr, QFileDialog::DontUseNativeDialog);
  // A cancelled dialog gives an empty list, and front() below needs at least one file.
  if (files.isEmpty()) return;
  if (folders.RememberFractalFolder)
    folders.SetFolder(fkFractal, std::filesystem::path(files.front().toStdString()).parent_path().string());
  // Each chosen file is handed over separately, and the list is refreshed once after the last.
  for (const QString& file : files) Hooks().RenderFractalFile(file.toStdString());
  Refresh();
}

void TRenderToolForm::AddParameterFile() {
  const QStringList files = QFileDialog::getOpenFileNames(
      this, QStringLiteral("Render Parameter File"), ToQString(ConfigManager().Folder->GetFolder(fkParameter)),
      QStringLiteral("Parameter files (*.zpr *.par);;All files (*)"), nullptr, QFileDialog::DontUseNativeDialog);
  // A cancelled dialog leaves nothing to loop over, so it needs no test of its own. The folder
  // setting is read for the dialog and left as it is.
  for (const QString& file : files) Hooks().RenderParameterFile(file.toStdString());
  Refresh();
}

void TRenderToolForm::RestoreJob() {
  TFolderConfiguration& folders = *ConfigManager().Folder;
  const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Restore Job"), ToQString(folders.GetFolder(fkExport)),
                                                    QStringLiteral("Render jobs (*.zrj);;All files (*)"), nullptr,
                                                    QFileDialog::DontUseNativeDialog);
  if (file.isEmpty()) return;
  if (folders.RememberExportFolder)
    folders.SetFolder(fkExport, std::filesystem::path(file.toStdString()).parent_path().string());
  try {
    // Manager() is called inside the try, so a missing queue is reported with the same message as
    // a file that can't be restored.
    Manager().RestoreJob(file.toStdString());
  } catch (const Exception&) {
    AdvMessageDlg("Could not restore the job '" + file.toStdString() + "'.", mtError, MsgDlgButtons({mbOK}), 0);
  }
  Refresh();
}

// Writes a copy and leaves the queue as it is, so no Refresh follows.
void TRenderToolForm::BackupJob() {
  // The job chosen now is the one backed up, wherever the dialog's time moves it.
  const TRenderJobKey job = SelectedJob();
  if (!job) return;
  TFolderConfiguration& folders = *ConfigManager().Folder;
  QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Backup Job"), ToQString(folders.GetFolder(fkExport)),
                                              QStringLiteral("Render job (*.zrj)"), nullptr,
                                              QFileDialog::DontUseNativeDialog);
  if (file.isEmpty()) return;
  if (!file.endsWith(QStringLiteral(".zrj"), Qt::CaseInsensitive)) file += QStringLiteral(".zrj");
  if (folders.RememberExportFolder)
    folders.SetFolder(fkExport, std::filesystem::path(file.toStdString()).parent_path().string());
  try {
    Manager().BackupJob(job, file.toStdString());
  } catch (const Exception&) {
    AdvMessageDlg("Could not create a backup copy of the job. The destination drive may be full.", mtError,
                  MsgDlgButtons({mbOK}), 0);
  }
}

void TRenderToolForm::DeleteJob() {
  // The answer is about the job asked about: jobs may end and go while the question is open.
  const TRenderJobKey job = SelectedJob();
  if (!job) return;
  // Copied before the question is asked: the timer keeps refreshing while the dialog is open and
  // may rebuild the rows. The current item exists here, since the key came from it.
  const std::string caption = FList->currentItem()->text().toStdString();
  if (AdvMessageDlg("Are you sure you want to delete the job '" + caption + "'?", mtConfirmation,
                    MsgDlgButtons({mbYes, mbNo}), 0) != mrYes)
    return;
  Manager().DeleteJob(job);
  Refresh();
}

// The delta is in places, negative towards the front: the menu passes -1 and 1. The queue's ends
// are not tested here; UpdateStates disables the menu commands there.
void TRenderToolForm::MoveJob(int delta) {
  const TRenderJobKey job = SelectedJob();
  if (!job) return;
  Manager().MoveJob(job, delta);
  Refresh();
}

void TRenderToolForm::StartJob() {
  // Without a selection nothing is started, and the window is just brought up to date.
  if (const TRenderJobKey job = SelectedJob()) Manager().StartJob(job);
  Refresh();
}

void TRenderToolForm::PauseJob() {
  if (const TRenderJobKey job = SelectedJob()) Manager().PauseJob(job);
  Refresh();
}

bool TRenderToolForm::AcceptsBrowserDrag(QObject* source) const {
  // Of one kind, fractal files or parameter files (their entries, or the files).
  const QVariant type = source ? source->property("browseFileType") : QVariant();
  // The order of the tests matters: a null source gives an invalid type, which ends the test
  // before the source is used.
  if (!type.isValid() || source->property("browseNames").toStringList().isEmpty()) return false;
  // A type number that is not in the list gives null, and the drag is then refused.
  const TFileType* kind = FileTypeList().FindFileType(type.toInt());
  return kind && (kind->GetKind() == ftFractal || kind->GetKind() == ftParameter);
}

void TRenderToolForm::DropBrowserItems(QObject* source) {
  // Tests again, since this method can be called directly. The lookup of the file type below uses
  // its result without a null test and relies on this one.
  if (!AcceptsBrowserDrag(source)) return;
  // For entries this is the file that holds them; otherwise it is the folder that the names are
  // joined to.
  const std::string path = source->property("browseSource").toString().toStdString();
  const QStringList names = source->property("browseNames").toStringList();
  // Decides for whole files which kind of job they become. Since a drag is of one kind, one answer
  // serves all the names.
  const bool fractalFiles = FileTypeList().FindFileType(source->property("browseFileType").toInt())->GetKind() == ftFractal;
  if (source->property("browseEntries").toBool()) {
    // A fractal file is one job whatever entry was dragged; a parameter file's entries are a job each.
    if (LowerAscii(std::filesystem::path(path).extension().string()) == ".zfr")
      Hooks().RenderFractalFile(path);
    else
      for (const QString& name : names) Hooks().RenderParameterEntry(name.toStdString(), path);
  } else {
    for (const QString& name : names) {
      const std::string file = (std::filesystem::path(path) / name.toStdString()).string();
      if (fractalFiles)
        Hooks().RenderFractalFile(file);
      else
        Hooks().RenderParameterFile(file);
    }
  }
  Refresh();
}

void TRenderToolForm::DropJob(int from, int to) {
  // Both rows must exist, since their items are read below without a null test.
  if (from < 0 || to < 0 || from >= FList->count() || to >= FList->count() || from == to) return;
  // By the rows' jobs, not their places: the queue may have moved on since the rows were drawn.
  const auto keyOf = [this](int row) { return TRenderJobKey{FList->item(row)->data(KeyRole).toULongLong()}; };
  const TRenderJobKey job = keyOf(from);
  // Places in the queue as it is now, which may differ from the row numbers. A job that has gone
  // has a negative index.
  const int32_t at = Manager().IndexOfJob(job), onto = Manager().IndexOfJob(keyOf(to));
  // The move is the distance between the two places: from 4 onto 1 it is -3. If either job has
  // gone, nothing moves.
  if (at >= 0 && onto >= 0) Manager().MoveJob(job, onto - at);
  // The row still holds the moved job's key, because the rows have not been refilled yet.
  // Selecting it first is what lets Refresh find the job at its new place.
  FList->setCurrentRow(from);
  Refresh();  // the selection follows its job
}

void InstallRenderToolWindow() {
  // The ids must match those the constructor adds. An ampersand marks the letter that chooses the
  // item from the keyboard, and the List ids carry the short captions of the Add submenu.
  Commands().Register({
      {"RenderList.Pause", "&Pause"},
      {"RenderList.Start", "&Start"},
      {"RenderList.AddParameterSet", "Add Parameter &Set..."},
      {"RenderList.AddFractal", "Add &Fractal..."},
      {"RenderList.AddParameterFile", "Add &Parameter File..."},
      {"RenderList.RestoreJob", "&Restore Job..."},
      {"RenderList.List.AddParameterSet", "Parameter &Set..."},
      {"RenderList.List.AddFractal", "&Fractal..."},
      {"RenderList.List.AddParameterFile", "&Parameter File..."},
      {"RenderList.List.RestoreJob", "&Restore Job..."},
      {"RenderList.Delete", "&Delete"},
      {"RenderList.MoveUp", "Move &Up"},
      {"RenderList.MoveDown", "Move D&own"},
      {"RenderList.Backup", "&Backup Job..."},
  });
  RegisterToolWindow<TRenderToolForm>(QStringLiteral("Render to Disk"), true, "RenderList");
}

}  // namespace zv
