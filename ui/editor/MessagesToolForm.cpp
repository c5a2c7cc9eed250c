/*
 * Shows what the error manager holds as a list of rows and lets the user act on the selected one.
 * A notification leads to Rebuild, at once on the window's own thread and through the timer from
 * other threads; Rebuild copies the messages under the manager's lock and fills the list after
 * releasing it. Each row carries an image number, which tells messages from status lines, and the
 * message's index in the manager. The commands read that index back and check it again under the
 * lock, since the manager may have changed after the list was built.
 */
#include "ui/editor/MessagesToolForm.h"

#include <QAction>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include "compiler/CompErrors.h"
#include "foundation/CommonUtils.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvArtwork.h"
#include "framework/controls/AdvDlgs.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/controls/Commands.h"
#include "framework/controls/GenHelp.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/MainWindow.h"
#include "ui/base/ToolWindows.h"
#include "ui/editor/EditForm.h"

namespace zv {

namespace {

// Bounds the rows that one rebuild creates; messages from this index on stay in the error manager
// but are not listed.
constexpr int MaxMessages = 10000;
constexpr int DataRole = Qt::UserRole;       // the message's index in the error manager
constexpr int ImageRole = Qt::UserRole + 1;  // the state image

// Maps the image number kept in ImageRole to a standard icon of the style. The default branch
// serves 4, the failed compile, and also any number outside the range.
QIcon ImageIcon(int image, const QStyle& style) {
  switch (image) {
    case 0: return style.standardIcon(QStyle::SP_MessageBoxCritical);
    case 1: return style.standardIcon(QStyle::SP_MessageBoxWarning);
    case 2: return style.standardIcon(QStyle::SP_MessageBoxInformation);
    case 3: return style.standardIcon(QStyle::SP_DialogApplyButton);
    default: return style.standardIcon(QStyle::SP_DialogCancelButton);
  }
}

// The program is minimized when its main window is. The active window cannot tell: a minimized
// program has none.
bool ProgramMinimized() {
  // Without a main window or its frame the program counts as not minimized, so Rebuild may still
  // expand the panel.
  IMainWindow* main = MainWindow();
  const QWidget* frame = main ? main->FrameWidget() : nullptr;
  return frame && frame->isMinimized();
}

// Holds the error manager's lock for a scope, so that a count and the messages read after it
// belong together. The destructor also unlocks on an early return or an exception, which
// TraceItemClick and HelpTopic rely on.
struct TErrorLock {
  TErrorLock() { ErrorManager().Lock(); }
  ~TErrorLock() { ErrorManager().Unlock(); }
};

}  // namespace

// Builds the buttons, the list and the pop-up menu, then the connections. The listeners are added
// last, when the controls that Rebuild touches exist.
TMessagesToolForm::TMessagesToolForm(TToolPanel* panel) : TToolForm(panel) {
  setObjectName(QStringLiteral("MessagesToolForm"));
  setWindowTitle(QStringLiteral("Compiler Messages"));
  setMinimumSize(233, 90);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* name, const QString& hint, QStyle::StandardPixmap pixmap) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    SetStandardIconWhenPainted(*b, pixmap);
    b->setAutoRaise(true);
    buttons->addWidget(b);
    return b;
  };
  FTraceButton = button("TraceButton", QStringLiteral("Go to Source"), QStyle::SP_ArrowRight);
  FHelpButton = button("HelpButton", QStringLiteral("Help on Error"), QStyle::SP_DialogHelpButton);
  FClearButton = button("ClearButton", QStringLiteral("Clear Run-Time Messages"), QStyle::SP_DialogResetButton);
  buttons->addStretch();
  layout->addLayout(buttons);
  FList = new QListWidget(this);
  FList->setObjectName(QStringLiteral("List"));
  FList->setSelectionMode(QAbstractItemView::SingleSelection);
  FList->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(FList);

  auto* popup = new QMenu(this);
  // The handlers run under the window's own error display, as its buttons' do.
  FCommands = new TCommandSet(this);
  const auto add = [this, popup](const char* id) {
    FCommands->Add(id, {});
    return FCommands->AddTo(popup, id);
  };
  FTraceItem = add("Messages.GoToSource");
  FHelpItem = add("Messages.HelpOnError");
  popup->addSeparator();
  FCopyItem = add("Messages.CopyRunTimeMessages");
  FClearItem = add("Messages.ClearRunTimeMessages");
  // Wraps a handler method so that it runs inside RunHandler; the menu items, the buttons and the
  // double click share it and so behave alike.
  auto run = [this](void (TMessagesToolForm::*method)()) { return [this, method] { RunHandler([&] { (this->*method)(); }); }; };
  connect(FTraceItem, &QAction::triggered, this, run(&TMessagesToolForm::TraceItemClick));
  connect(FHelpItem, &QAction::triggered, this, run(&TMessagesToolForm::HelpItemClick));
  connect(FCopyItem, &QAction::triggered, this, run(&TMessagesToolForm::CopyItemClick));
  connect(FClearItem, &QAction::triggered, this, run(&TMessagesToolForm::ClearItemClick));
  connect(FTraceButton, &QToolButton::clicked, this, run(&TMessagesToolForm::TraceItemClick));
  connect(FHelpButton, &QToolButton::clicked, this, run(&TMessagesToolForm::HelpItemClick));
  connect(FClearButton, &QToolButton::clicked, this, run(&TMessagesToolForm::ClearItemClick));
  connect(FList, &QListWidget::itemDoubleClicked, this, run(&TMessagesToolForm::TraceItemClick));
  connect(FList, &QListWidget::currentRowChanged, this, [this] { UpdateCommandState(); });
  connect(FList, &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& at) { popup->popup(FList->viewport()->mapToGlobal(at)); });

  // The filter waits for the list's first Show event, which is when the icons are loaded.
  FList->installEventFilter(this);

  // Single shot: each start gives one rebuild, and the next notification from another thread has
  // to start the timer again.
  FTimer.setInterval(250);
  FTimer.setSingleShot(true);
  connect(&FTimer, &QTimer::timeout, this, [this] { RunHandler([this] { Rebuild(); }); });
  ErrorManager().Add(MakeMethod<&TMessagesToolForm::ErrorsChanged>(this));
  ConfigManager().Add(MakeMethod<&TMessagesToolForm::SettingsChanged>(this));
}

TMessagesToolForm::~TMessagesToolForm() {
  // The error manager holds its listener list while it notifies, so no notification runs past this.
  ErrorManager().Remove(MakeMethod<&TMessagesToolForm::ErrorsChanged>(this));
  ConfigManager().Remove(MakeMethod<&TMessagesToolForm::SettingsChanged>(this));
}

// Fills the list for the first time. With a current source the normal rebuild does it; otherwise
// one placeholder row is shown and the commands for run-time messages are disabled.
void TMessagesToolForm::AfterConstruction() {
  TToolForm::AfterConstruction();
  if (ErrorManager().CurrentSource()) {
    Rebuild();
    return;
  }
  FList->clear();
  auto* item = new QListWidgetItem(QStringLiteral("No messages."), FList);
  // Image 3 puts the placeholder among the status lines, so UpdateCommandState disables Go to
  // Source and Help for it. The index -1 below stands for no message.
  item->setData(ImageRole, 3);
  ShowImage(*item);
  item->setData(DataRole, -1);
  FStatusLineIndex = 0;
  FClearButton->setEnabled(false);
  FClearItem->setEnabled(false);
  FCopyItem->setEnabled(false);
  UpdateCommandState();
}

bool TMessagesToolForm::eventFilter(QObject* watched, QEvent* event) {
  // Before the list lays its items out, so that they take their size with their images.
  if (watched == FList && event->type() == QEvent::Show && !FImagesShown) {
    // Set before the loop because ShowImage does nothing while the flag is false. Later Show
    // events skip this block, as Rebuild then sets the icons itself.
    FImagesShown = true;
    for (int i = 0; i < FList->count(); ++i) ShowImage(*FList->item(i));
  }
  return TToolForm::eventFilter(watched, event);
}

void TMessagesToolForm::ShowImage(QListWidgetItem& item) const {
  if (FImagesShown) item.setIcon(ImageIcon(item.data(ImageRole).toInt(), *style()));
}

// Called by the error manager on whichever thread changed it. On the window's thread the list is
// rebuilt before this returns; from another thread only a queued call is posted.
void TMessagesToolForm::ErrorsChanged(TObject*) {
  if (QThread::currentThread() != thread()) {
    // Controls belong to the main thread: the timer starts there, once for a whole burst.
    QMetaObject::invokeMethod(
        this,
        [this] {
          // A running timer is left alone rather than restarted, so a steady stream of messages
          // cannot keep pushing the rebuild back. With messages at 0, 100 and 200 ms there is one
          // rebuild, about 250 ms after the first.
          if (!FTimer.isActive()) FTimer.start();
        },
        Qt::QueuedConnection);
    return;
  }
  RebuildAndCollapse();
}

void TMessagesToolForm::SettingsChanged(TObject*) { Rebuild(); }

// Collapses the panel after a rebuild without errors if the user's setting asks for it.
// FErrorCount includes warnings, so a warning keeps the panel open, and FClearing keeps it open
// while the user clears messages in it.
void TMessagesToolForm::RebuildAndCollapse() {
  Rebuild();
  if (FErrorCount == 0 && ConfigManager().General->HideMsgUponSuccess && !FClearing && ToolPanel())
    ToolPanel()->Collapse();
}

// Builds the rows in a local vector and then brings the list in line with it. The state fields are
// reset first because the loop only raises them: the compile state starts as 1, success, and one
// error makes it 2.
void TMessagesToolForm::Rebuild() {
  ++FRebuildCount;
  FStatusLineIndex = -1;
  FCompileState = 1;
  FErrorCount = 0;
  FHasRunTimeMessages = false;
  const bool position = ConfigManager().General->RunTimeMessagePosition;
  struct TRow {
    QString Caption;
    int Image;
    int Data;
  };
  std::vector<TRow> rows;
  int selected = -1;
  bool statusPlaced = false;
  {
    // The lock covers only the copying into rows. The list is changed after this block, so the
    // signals it emits and the panel's expansion run without the lock.
    TErrorLock lock;
    TErrorManager& errors = ErrorManager();
    const bool hasSource = errors.CurrentSource() != nullptr;
    const QString caption = QString::fromStdString(errors.Caption());
    const int count = std::min(errors.Count(), MaxMessages);
    int statusAt = -1;
    for (int i = 0; i < count; ++i) {
      const TCompilerMessage message = errors.GetMessage(i);
      if (message.Kind == TCompilerMessage::mkRunTime) {
        if (hasSource && !statusPlaced) {
          // The status line goes between the compile messages and the first run-time message. Its
          // text depends on errors that may still follow, so an empty row holds the place: two
          // warnings and one printed text give statusAt 2 and the text in row 3.
          statusAt = static_cast<int>(rows.size());
          rows.push_back({});
          statusPlaced = true;
        }
        FHasRunTimeMessages = true;
        QString text = QStringLiteral("Message: ") + QString::fromStdString(message.Text);
        if (position && !message.FileName.empty())
          text = QStringLiteral("Message: %1 (%2:%3): %4")
                     .arg(QString::fromStdString(ExtractFileName(message.FileName)))
                     .arg(message.Position.Line + 1)
                     .arg(message.Position.Column + 1)
                     .arg(QString::fromStdString(message.Text));
        const bool error = message.RunTimeCode != reNone;
        if (error) ++FErrorCount;
        rows.push_back({text, error ? 0 : 2, i});
      } else {
        const bool error = message.Kind == TCompilerMessage::mkError;
        rows.push_back({QStringLiteral("%1: %2 (%3:%4): %5")
                            .arg(error ? QStringLiteral("Error") : QStringLiteral("Warning"))
                            .arg(QString::fromStdString(ExtractFileName(message.FileName)))
                            .arg(message.Position.Line + 1)
                            .arg(message.Position.Column + 1)
                            .arg(QString::fromStdString(message.Text)),
                        error ? 0 : 1, i});
        // Warnings are counted here as well, but only an error changes the compile state and the
        // row to select. With several errors the last one ends up selected.
        ++FErrorCount;
        if (error) {
          FCompileState = 2;
          selected = static_cast<int>(rows.size()) - 1;
        }
      }
    }
    // No run-time message came, so the status line goes to the end.
    if (hasSource && !statusPlaced) {
      statusAt = static_cast<int>(rows.size());
      rows.push_back({});
    }
    if (statusAt >= 0) {
      // The status row has no message behind it, hence the index -1; its image, 3 or 4, is what
      // excludes it from Go to Source and Help.
      rows[static_cast<std::size_t>(statusAt)] =
          FCompileState == 1 ? TRow{QStringLiteral("Successfully compiled %1.").arg(caption), 3, -1}
                             : TRow{QStringLiteral("Unable to compile %1.").arg(caption), 4, -1};
      FStatusLineIndex = statusAt;
    }
  }
  // Items are reused by position; the surplus goes at the end.
  FList->setUpdatesEnabled(false);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    QListWidgetItem* item = static_cast<int>(i) < FList->count() ? FList->item(static_cast<int>(i)) : new QListWidgetItem(FList);
    item->setText(rows[i].Caption);
    // A new item has no ImageRole yet, which reads as 0, the same as the error image. The test for
    // a missing icon makes sure that such a row still gets its picture.
    const bool changed = item->data(ImageRole).toInt() != rows[i].Image || item->icon().isNull();
    item->setData(ImageRole, rows[i].Image);
    if (changed) ShowImage(*item);
    item->setData(DataRole, rows[i].Data);
  }
  while (FList->count() > static_cast<int>(rows.size())) delete FList->takeItem(FList->count() - 1);
  FList->setUpdatesEnabled(true);
  // A single row, such as the status line of a compile without messages, neither moves the
  // selection nor opens the panel.
  if (FList->count() > 1) {
    FList->setCurrentRow(selected >= 0 ? selected : 0);
    FList->scrollToItem(FList->currentItem());
    // The panel stays as it is while the program is minimized.
    if (!ProgramMinimized() && ToolPanel()) ToolPanel()->Expand();
  }
  FClearButton->setEnabled(FHasRunTimeMessages);
  FClearItem->setEnabled(FHasRunTimeMessages);
  FCopyItem->setEnabled(FHasRunTimeMessages);
  // Needed even if the current row kept its number: currentRowChanged is not emitted then, though
  // the row may now hold another kind of message.
  UpdateCommandState();
}

int TMessagesToolForm::ItemImage(int row, const QListWidget& list) {
  const QListWidgetItem* item = list.item(row);
  return item ? item->data(ImageRole).toInt() : -1;
}

void TMessagesToolForm::UpdateCommandState() {
  const int row = FList->currentRow();
  // Images 0 to 2 are messages, 3 and 4 status lines. The row is tested first because ItemImage
  // gives -1 for a missing row, which is also below 3.
  const bool message = row >= 0 && ItemImage(row, *FList) < 3;
  FTraceButton->setEnabled(message);
  FHelpButton->setEnabled(message);
  FTraceItem->setEnabled(message);
  FHelpItem->setEnabled(message);
}

// Opens the selected message's file at its position. It repeats the row test of UpdateCommandState
// because a double click arrives here whatever the state of the buttons.
void TMessagesToolForm::TraceItemClick() {
  const int row = FList->currentRow();
  if (row < 0 || ItemImage(row, *FList) >= 3) return;
  const int index = FList->item(row)->data(DataRole).toInt();
  TCompilerMessage message;
  {
    TErrorLock lock;
    // The list can lag behind the manager while the timer runs, so the stored index may no longer
    // exist; the click then does nothing.
    if (index < 0 || index >= ErrorManager().Count()) return;
    message = ErrorManager().GetMessage(index);
  }
  // Without a file there is no place to go to, so the help page is shown instead, if the message
  // has one.
  if (message.FileName.empty()) {
    HelpItemClick();
    return;
  }
  TEditForm* editor = OpenEditorDocument(message.FileName);
  GoToEditorPosition(editor, message.Position);
}

// Builds the topic from the name of the message's code and its kind, which picks the folder.
// Run-time errors share the errors folder with compile errors.
QString TMessagesToolForm::HelpTopic() const {
  const int row = FList->currentRow();
  if (row < 0 || ItemImage(row, *FList) >= 3) return {};
  const int index = FList->item(row)->data(DataRole).toInt();
  TCompilerMessage message;
  {
    TErrorLock lock;
    if (index < 0 || index >= ErrorManager().Count()) return {};
    message = ErrorManager().GetMessage(index);
  }
  std::string name;
  const char* folder = "errors";
  if (message.Kind == TCompilerMessage::mkWarning) {
    name = CompileWarningName(message.WarningCode);
    folder = "warnings";
  } else if (message.Kind == TCompilerMessage::mkError) {
    name = CompileErrorName(message.ErrorCode);
  } else if (message.RunTimeCode != reNone) {
    name = RunTimeErrorName(message.RunTimeCode);
  }
  // The first two characters of a code name are a prefix that the page names lack: a warning named
  // xxUnused would give Html/writing/reference/warnings/Unused.html. Printed text has no code, so
  // its name stays empty and so does the topic.
  if (name.size() < 3) return {};
  return QStringLiteral("Html/writing/reference/%1/%2.html")
      .arg(QString::fromLatin1(folder), QString::fromStdString(name.substr(2)));
}

void TMessagesToolForm::HelpItemClick() {
  const QString topic = HelpTopic();
  if (!topic.isEmpty()) HelpViewer().ShowTopic(topic);
}

// Reads the messages from the error manager, not from the list, so the row limit does not apply
// and the text comes without the "Message:" caption or position. Each message ends with CR LF.
void TMessagesToolForm::CopyItemClick() {
  std::string text;
  text.reserve(1024);
  {
    TErrorLock lock;
    const int count = ErrorManager().Count();
    for (int i = 0; i < count; ++i) {
      const TCompilerMessage message = ErrorManager().GetMessage(i);
      if (message.Kind == TCompilerMessage::mkRunTime) text += message.Text + "\r\n";
    }
  }
  // The clipboard is set after the lock is released, so calculation threads need not wait for it.
  ClipboardManager().SetText(text, ckText);
}

void TMessagesToolForm::ClearItemClick() {
  FClearing = true;
  // Resets the flag on leaving the method, also by an exception; a flag left set would stop the
  // panel from ever collapsing again. It covers the notifications that reach this thread before
  // ClearRunTimeMessages returns.
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FClearing};
  ErrorManager().ClearRunTimeMessages();
}

void InstallMessagesToolForm() {
  // The window's constructor adds these commands by id alone, so the ids here and there must
  // match.
  Commands().Register({
      {"Messages.GoToSource", "&Go to Source"},
      {"Messages.HelpOnError", "&Help on Error"},
      {"Messages.CopyRunTimeMessages", "&Copy Run-Time Messages"},
      {"Messages.ClearRunTimeMessages", "&Clear Run-Time Messages"},
  });
  RegisterToolWindow<TMessagesToolForm>(QStringLiteral("Compiler Messages"), true, "CompilerMessages");
}

}  // namespace zv
