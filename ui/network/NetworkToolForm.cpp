/*
 * Shows the shared connection list as rows with a switch image, and the details of the current row
 * below them. A row holds only a caption; its number is the index into the list, so handlers check
 * it against the list's count before use. Commands change the list first and then call Refresh,
 * which brings rows, selection and timer into line and ends in UpdateDetails. Changes made
 * elsewhere arrive through ListChanged, which queues the same Refresh. While a connection is
 * enabled, the timer also repeats UpdateDetails, because time and rate move on without a change to
 * the list.
 */
#include "ui/network/NetworkToolForm.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "framework/controls/AdvArtwork.h"
#include "framework/controls/AdvDrag.h"
#include "framework/controls/AdvImageList.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/controls/Commands.h"
#include "framework/controls/EditListBox.h"
#include "framework/controls/QtStrings.h"
#include "network/ClientConnections.h"
#include "ui/network/ConnectionForm.h"

namespace zv {

namespace {

// The switch images: connecting, not connected, connected, calculating, inactive.
QImage SwitchStrip() {
  QImage strip(5 * 16, 16, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter painter(&strip);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor colors[5] = {QColor(230, 180, 30), QColor(200, 50, 40), QColor(40, 170, 60), QColor(40, 110, 220),
                            QColor(150, 150, 150)};
  for (int i = 0; i < 5; ++i) {
    painter.setPen(QPen(colors[i].darker(150), 1));
    // The fifth circle, for an inactive connection, is an outline without filling.
    painter.setBrush(i == 4 ? QBrush(Qt::NoBrush) : QBrush(colors[i]));
    // A circle of 9 with 3.5 on both sides fills the 16 pixels of its cell; the third one spans
    // 35.5 to 44.5 of the cell from 32 to 48.
    painter.drawEllipse(QRectF(i * 16 + 3.5, 3.5, 9, 9));
  }
  return strip;
}

// The Delete button, which takes a line of the list dropped on it.
class TDeleteButton : public QToolButton, public TAdvDragControl {
public:
  // Without setAcceptDrops Qt sends the button no drag events, and OnDragOver and OnDragDrop would
  // stay silent.
  explicit TDeleteButton(QWidget* parent) : QToolButton(parent), TAdvDragControl(this) { setAcceptDrops(true); }

protected:
  // Drag events are offered to the drag control first; what it doesn't take goes on to
  // QToolButton, so clicks and painting keep working.
  bool event(QEvent* event) override { return RouteDragEvent(this, event) || QToolButton::event(event); }
};

// Returns the cell number within SwitchStrip, so the two must keep the same order. The enabled
// flag is tested before the state: a switched-off connection shows 4 whatever its state, and
// states not listed show 1.
int SwitchImage(TClientConnection& connection) {
  if (!connection.GetEnabled()) return 4;
  switch (connection.GetState()) {
    case ncsConnecting:
      return 0;
    case ncsConnected:
      return 2;
    case ncsCalculating:
      return 3;
    default:
      return 1;
  }
}

}  // namespace

TNetworkToolForm::TNetworkToolForm(TToolPanel* panel) : TToolForm(panel) {
  setWindowTitle(QStringLiteral("Network"));
  setMinimumSize(199, 141);
  FImages = std::make_unique<TAdvImageList>(16, 16);
  FImages->AddStrip(SwitchStrip());

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  FList = new TEditListBox(this);
  FList->SetImages(FImages.get());
  FList->SetButtonCount(1);
  FList->SetGutter(25);
  FList->SetItemSeparators(true);
  layout->addWidget(FList, 1);

  auto* details = new QGridLayout;
  details->setContentsMargins(4, 0, 4, 0);
  FStatusLabel = new QLabel(QStringLiteral("Status:"), this);
  FTimeLabel = new QLabel(QStringLiteral("Time:"), this);
  FRateLabel = new QLabel(QStringLiteral("Pixels/sec:"), this);
  FStatusValue = new QLabel(this);
  FTimeValue = new QLabel(this);
  FRateValue = new QLabel(this);
  FTimeValue->setWordWrap(true);
  // An automatic reconnect follows a failure within seconds: the reason stays readable below.
  FLastErrorLabel = new QLabel(QStringLiteral("Last error:"), this);
  FLastErrorValue = new QLabel(this);
  FLastErrorValue->setWordWrap(true);
  details->addWidget(FStatusLabel, 0, 0);
  details->addWidget(FStatusValue, 0, 1);
  details->addWidget(FTimeLabel, 1, 0, Qt::AlignTop);
  details->addWidget(FTimeValue, 1, 1);
  details->addWidget(FRateLabel, 2, 0);
  details->addWidget(FRateValue, 2, 1);
  details->addWidget(FLastErrorLabel, 3, 0, Qt::AlignTop);
  details->addWidget(FLastErrorValue, 3, 1);
  details->setColumnStretch(1, 1);
  layout->addLayout(details);

  auto* buttons = new QHBoxLayout;
  FAddButton = new QToolButton(this);
  auto* deleteButton = new TDeleteButton(this);
  FDeleteButton = deleteButton;
  SetStandardIconWhenPainted(*FAddButton, QStyle::SP_FileDialogNewFolder);
  SetStandardIconWhenPainted(*FDeleteButton, QStyle::SP_TrashIcon);
  FAddButton->setToolTip(QStringLiteral("Add Connection"));
  FDeleteButton->setToolTip(QStringLiteral("Delete Connection"));
  FAddButton->setAutoRaise(true);
  FDeleteButton->setAutoRaise(true);
  buttons->addWidget(FAddButton);
  buttons->addWidget(FDeleteButton);
  buttons->addStretch();
  layout->addLayout(buttons);

  FPopupMenu = new QMenu(this);
  FCommands = new TCommandSet(this);
  // Registers the handler under its id before the menu entry for that id is made, and returns the
  // entry's action so that UpdateDetails can enable or check it.
  const auto add = [this](const char* id, std::function<void()> handler) {
    FCommands->Add(id, std::move(handler));
    return FCommands->AddTo(FPopupMenu, id);
  };
  FActive = add("Network.Active", [this] { ToggleActive(); });
  FPopupMenu->addSeparator();
  FAdd = add("Network.Add", [this] { AddConnection(); });
  FDelete = add("Network.Delete", [this] { DeleteConnection(); });
  FPopupMenu->addSeparator();
  FMoveUp = add("Network.MoveUp", [this] { MoveSelected(-1); });
  FMoveDown = add("Network.MoveDown", [this] { MoveSelected(1); });
  FPopupMenu->addSeparator();
  FEdit = add("Network.Edit", [this] { EditConnection(); });
  FRename = add("Network.Rename", [this] { FList->BeginEdit(); });
  FList->SetPopupMenu(FPopupMenu);

  FTimer = new QTimer(this);
  // Refresh starts and stops this timer; until then it only has its interval, 2.5 seconds.
  FTimer->setInterval(2500);
  connect(FTimer, &QTimer::timeout, this, [this] { UpdateDetails(); });
  connect(FAddButton, &QToolButton::clicked, this, [this] { AddConnection(); });
  connect(FDeleteButton, &QToolButton::clicked, this, [this] { DeleteConnection(); });
  connect(FList, &QListWidget::currentRowChanged, this, [this] { UpdateDetails(); });
  connect(FList, &QListWidget::itemDoubleClicked, this, [this] { EditConnection(); });

  // Rows can lag behind the list, since change notices are queued; a row with no connection leaves
  // the image and the enabled flag as they came in.
  FList->OnButtonGet = [](int item, int, int& imageIndex, bool& enabled) {
    TClientConnectionList& list = ClientConnectionList();
    if (item < 0 || item >= list.Count()) return;
    TClientConnection& connection = list.Items(item);
    imageIndex = SwitchImage(connection);
    enabled = connection.GetEnabled();
  };
  FList->OnButtonSet = [](int item, int, bool enabled) {
    TClientConnectionList& list = ClientConnectionList();
    if (item >= 0 && item < list.Count()) list.Items(item).SetEnabled(enabled);
  };
  // The text is trimmed in place; if nothing remains, the connection keeps its caption.
  FList->OnEdited = [this](QString& text) {
    TClientConnectionList& list = ClientConnectionList();
    const int row = FList->currentRow();
    text = text.trimmed();
    if (row >= 0 && row < list.Count() && !text.isEmpty()) list.Items(row).SetCaption(text.toStdString());
  };
  // Dragging a line onto another moves the connection there; its own line refuses the drop.
  FList->OnAdvancedDrag = [this](QObject* source, int item, TEditListPart& part, bool dropped, bool& accept) {
    const int from = FList->currentRow();
    const int count = ClientConnectionList().Count();
    accept = source == FList && from >= 0 && item >= 0 && item < count && item != from;
    // The marked edge shows where the line will land: dragging row 3 onto row 1 marks the top of
    // row 1, dragging row 1 onto row 3 marks the bottom of row 3.
    part = item < from ? lpTop : lpBottom;
    if (accept && dropped) {
      ClientConnectionList().Move(from, item);
      // With an unchanged count Refresh keeps the row number, not the connection, so the selection
      // has to follow the moved line here.
      FList->setCurrentRow(item);
    }
  };

  // A line dropped on the Delete button is deleted.
  deleteButton->OnDragOver = [this](QObject* source, const QPoint&, TDragState, bool& accept) {
    accept = source == FList && FList->currentRow() >= 0;
  };
  deleteButton->OnDragDrop = [this](QObject* source, const QPoint&) {
    if (source == FList) DeleteConnection();
  };

  // Registered last, once the widgets that Refresh uses exist. This Add takes a notification
  // method; the one in AddConnection takes a server.
  ClientConnectionList().Add(MakeMethod<&TNetworkToolForm::ListChanged>(this));
  Refresh();
}

// Must match the registration in the constructor, or the list would go on calling a destroyed
// window.
TNetworkToolForm::~TNetworkToolForm() { ClientConnectionList().Remove(MakeMethod<&TNetworkToolForm::ListChanged>(this)); }

// Being queued, the refresh never runs inside the list's own call, even on the window's thread. Qt
// drops a waiting call if the window is destroyed first.
void TNetworkToolForm::ListChanged(TObject*) {
  // Called from network threads too: the window is refreshed from its own thread.
  QMetaObject::invokeMethod(this, [this] { Refresh(); }, Qt::QueuedConnection);
}

// With an equal count the rows stay and only changed captions are rewritten, which keeps the
// selection and an open editor. With a different count the rows are built anew.
void TNetworkToolForm::Refresh() {
  TClientConnectionList& list = ClientConnectionList();
  const int count = list.Count();
  const int selected = FList->currentRow();
  if (FList->count() == count) {
    for (int i = 0; i < count; ++i) {
      const QString caption = ToQString(list.Items(i).GetCaption());
      // The row being edited is skipped, so a notice arriving meanwhile doesn't replace its text.
      if (FList->item(i)->text() != caption && !(FList->IsEditing() && i == selected)) FList->item(i)->setText(caption);
    }
    FList->viewport()->update();
  } else {
    // The editor belongs to a row that clear is about to remove, so it is closed first.
    FList->HideEditor();
    FList->clear();
    for (int i = 0; i < count; ++i) FList->addItem(ToQString(list.Items(i).GetCaption()));
    // Deleting the last of three rows gives clamp(2, 0, 1), which selects row 1; no selection, -1,
    // becomes row 0. An empty list is left out because clamp needs its upper bound not below the
    // lower.
    if (count > 0) FList->setCurrentRow(std::clamp(selected, 0, count - 1));
  }
  bool anyEnabled = false;
  for (int i = 0; i < count; ++i) anyEnabled = anyEnabled || list.Items(i).GetEnabled();
  if (anyEnabled) {
    // Starting a running QTimer begins its interval again, so frequent refreshes would keep
    // putting off the timeout without this test.
    if (!FTimer->isActive()) FTimer->start();
  } else {
    FTimer->stop();
  }
  UpdateDetails();
}

// Runs on a timer tick, on a change of row and at the end of Refresh. It first restores the
// ordinary labels, because an earlier call may have turned the time line into an error line or
// shown the last failure, and then adapts them to the selected connection.
void TNetworkToolForm::UpdateDetails() {
  TClientConnectionList& list = ClientConnectionList();
  const int row = FList->currentRow();
  const bool selected = row >= 0 && row < list.Count();
  FActive->setEnabled(selected);
  FDelete->setEnabled(selected);
  FEdit->setEnabled(selected);
  FRename->setEnabled(selected);
  FMoveUp->setEnabled(selected && row > 0);
  // With three rows, row 2 is not below 2 and can't move down.
  FMoveDown->setEnabled(selected && row < list.Count() - 1);
  FDeleteButton->setEnabled(selected);
  FActive->setChecked(selected && list.Items(row).GetEnabled());
  FTimeLabel->setText(QStringLiteral("Time:"));
  FRateLabel->setVisible(true);
  FRateValue->setVisible(true);
  FLastErrorLabel->setVisible(false);
  FLastErrorValue->setVisible(false);
  // Repainted even when no caption changed, so that the switch images can follow a new state.
  FList->viewport()->update();
  if (!selected) {
    FStatusValue->clear();
    FTimeValue->clear();
    FRateValue->clear();
    return;
  }
  TClientConnection& connection = list.Items(row);
  // Read once, so the status text and the branches below agree even if the state changes in
  // between.
  const uint8_t state = connection.GetState();
  FStatusValue->setText(ToQString(ConnectionStateText(connection, state)));
  if (!connection.GetEnabled()) {
    FTimeValue->clear();
    FRateValue->clear();
  } else if (state == ncsNotConnected) {
    FTimeLabel->setText(QStringLiteral("Error:"));
    FTimeValue->setText(ToQString(connection.GetStatusText()));
    FRateLabel->setVisible(false);
    FRateValue->setVisible(false);
  } else {
    const auto since = connection.GetConnectTime();
    // A time of zero since the epoch would otherwise be shown as a span of decades.
    FTimeValue->setText(since.time_since_epoch().count() == 0
                            ? QStringLiteral("0:00")
                            : ToQString(ConnectedTimeText(since, std::chrono::system_clock::now())));
    FRateValue->setText(QString::asprintf("%.2f", connection.GetRate()));
    const std::string failure = connection.GetLastFailure();
    if (!failure.empty()) {
      FLastErrorValue->setText(ToQString(LastFailureText(failure, connection.GetLastFailureTime())));
      FLastErrorLabel->setVisible(true);
      FLastErrorValue->setVisible(true);
    }
  }
}

// Refresh is called at once because the queued one has not run yet, and the new row must exist
// before it can be selected.
void TNetworkToolForm::AddConnection() {
  TConnectionForm form(false, this);
  if (form.exec() != QDialog::Accepted) return;
  const int index = ClientConnectionList().Add(form.Host(), form.Port(), form.Password());
  Refresh();
  FList->setCurrentRow(index);
}

// The dialog runs its own event loop, during which the list can change. The reference is therefore
// only compared by address until the same connection is found at the same row; if it has moved or
// gone, the typed values are dropped.
void TNetworkToolForm::EditConnection() {
  TClientConnectionList& list = ClientConnectionList();
  const int row = FList->currentRow();
  if (row < 0 || row >= list.Count()) return;
  TClientConnection& connection = list.Items(row);
  TConnectionForm form(true, this);
  form.SetServer(connection.GetHost(), connection.GetPort(), connection.GetPassword());
  // The title names the connection only if its caption differs from the one derived from host and
  // port.
  if (connection.GetCaption() != TClientConnection::DefaultCaption(connection.GetHost(), connection.GetPort()))
    form.setWindowTitle(QStringLiteral("Edit Connection '%1'").arg(ToQString(connection.GetCaption())));
  if (form.exec() != QDialog::Accepted) return;
  // The list may have changed while the dialog showed.
  if (row < list.Count() && &list.Items(row) == &connection) connection.SetServer(form.Host(), form.Port(), form.Password());
}

// Shared by the button, the menu and the drop on the button; the connection goes without a
// question, and Refresh then picks a neighbouring row.
void TNetworkToolForm::DeleteConnection() {
  TClientConnectionList& list = ClientConnectionList();
  const int row = FList->currentRow();
  if (row < 0 || row >= list.Count()) return;
  list.Delete(row);
  Refresh();
}

// Refresh afterwards sets the check mark from the connection itself and starts or stops the timer.
void TNetworkToolForm::ToggleActive() {
  TClientConnectionList& list = ClientConnectionList();
  const int row = FList->currentRow();
  if (row < 0 || row >= list.Count()) return;
  list.Items(row).SetEnabled(!list.Items(row).GetEnabled());
  Refresh();
}

// Moving row 0 up gives -1 and is ignored, as is moving the last row down. The selection is set
// after the move so that repeated moves carry the same connection on.
void TNetworkToolForm::MoveSelected(int delta) {
  TClientConnectionList& list = ClientConnectionList();
  const int row = FList->currentRow();
  const int to = row + delta;
  if (row < 0 || to < 0 || to >= list.Count()) return;
  list.Move(row, to);
  Refresh();
  FList->setCurrentRow(to);
}

}  // namespace zv
