#include "ui/main/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QIntValidator>
#include <QLineEdit>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QScreen>
#include <QStatusTipEvent>
#include <QStyleOptionProgressBar>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "engine/FracProgress.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvDrag.h"
#include "framework/controls/AdvHelp.h"
#include "framework/controls/AdvImageList.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/AdvToolForms.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/controls/GenFormConfig.h"
#include "framework/controls/GenHelp.h"
#include "framework/controls/GuiHooksQt.h"
#include "platform/Exception.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/DocumentForm.h"
#include "ui/base/FileHistory.h"
#include "ui/base/FractalArtwork.h"
#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"
#include "ui/base/Wallpaper.h"
#include "ui/main/MainStartup.h"
#include "ui/main/MainStartupReport.h"
#include "ui/main/ProgressPanel.h"
#include "ui/main/FractalForm.h"
#include "foundation/anim/AnimController.h"
#include "framework/controls/AdvButtons.h"

namespace zv {

namespace {

TMainForm* gMainForm = nullptr;

// Where a tool bar panel starts, right of the tool bar's grip.
int ToolBarPanelLeft() { return ScaleForDpi(12); }

// The document area goes to the next window on Ctrl+Tab, watching the keys of every widget beneath it,
// dialogs opened over a document window included. Those keep their keys: Ctrl+Tab turns a dialog's
// page and leaves the document behind it active.
class TClientArea final : public QMdiArea {
public:
  using QMdiArea::QMdiArea;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
      if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() != window())
        return QAbstractScrollArea::eventFilter(watched, event);
    return QMdiArea::eventFilter(watched, event);
  }
};

}  // namespace

// ---- TCustomMainForm

TCustomMainForm::TCustomMainForm(QWidget* parent) : QMainWindow(parent) {}

TCustomMainForm::~TCustomMainForm() { HelpViewer().CloseHelp(); }

void TCustomMainForm::PostError(const std::exception& error) {
  if (dynamic_cast<const EAbort*>(&error)) return;
  PostErrorText(error.what());
}

void TCustomMainForm::PostErrorText(const std::string& message) {
  // The queued call owns its copy of the text; a window closed before it runs drops both.
  QMetaObject::invokeMethod(
      this, [message] { AdvMessageDlg(ErrorBoxText(message), mtError, MsgDlgButtons({mbOK}), 0); },
      Qt::QueuedConnection);
}

// ---- TMainForm

TMainForm* MainForm() { return gMainForm; }

std::function<int()>& TMainForm::TitleProgressSource() {
  static std::function<int()> source;
  return source;
}

TMainForm::TMainForm(std::vector<std::string> commandLine)
    : FCommandLine(std::move(commandLine)), FCommands(new TCommandSet(this)) {
  gMainForm = this;
  InstallMainWindow(this);
  InstallDocumentFrame(this);
  setObjectName(QStringLiteral("MainForm"));
  FBaseTitle = "Zarvex Orbita";
  setWindowTitle(QString::fromStdString(FBaseTitle));

  FStatusBar = new TTaskStatusBar(this);
  // A document window's panels end at the window's edge rather than widening the window: at a large
  // scale they would push it past the screen.
  FStatusBar->setMinimumWidth(1);
  setStatusBar(FStatusBar);
  FClient = new QWidget(this);
  setCentralWidget(FClient);
  // The client area (the bars, the documents and the status bar) keeps at least 500 by 400 pixels.
  FClient->setMinimumSize(500, 400 - FStatusBar->sizeHint().height());
  FToolBar = new TAdvToolBar(FClient);
  FToolBar->SetCaption(QStringLiteral("Toolbar"));
  FAnimationBar = new TAdvToolBar(FClient);
  FAnimationBar->setObjectName(QStringLiteral("AnimationBar"));
  FAnimationBar->SetCaption(QStringLiteral("Animation Bar"));
  // Rolled up, the animation bar is a bare strip: its caption names it only in the grip's hint.
  FAnimationBar->SetShowCaption(false);
  FClientArea = new TClientArea(FClient);
  FClientArea->setFrameShape(QFrame::StyledPanel);
  FClientArea->setFrameShadow(QFrame::Sunken);
  // A window moved partly outside the area can be scrolled to.
  FClientArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  FClientArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  FWallpaper = new TWallpaper(*FClientArea);
  FDockBar = new TAdvDockBar(FClient);
  for (QWidget* bar : {FClient, static_cast<QWidget*>(FToolBar), static_cast<QWidget*>(FAnimationBar), static_cast<QWidget*>(FDockBar)})
    bar->installEventFilter(this);
  FToolBar->OnRollChange = [this] {
    PlaceToolBarPanel();
    LayOut();
    ConfigManager().General->ShowToolbar = !FToolBar->RolledUp();
    FCommands->SetChecked("Options.Toolbar", !FToolBar->RolledUp());
  };
  FAnimationBar->OnRollChange = [this] {
    LayOut();
    ConfigManager().General->ShowAnimationBar = !FAnimationBar->RolledUp();
    FCommands->SetChecked("Options.AnimationBar", !FAnimationBar->RolledUp());
  };

  // The images first: the File menu shows some of them.
  FMenuImages = std::make_unique<TAdvImageList>(16, 16);
  for (const qreal scale : {1.0, 2.0}) {
    FMenuImages->AddStrip(MainToolStrip(scale, palette()));
    FMenuImages->AddStrip(FractalToolStrip(scale, palette()));
  }
  CreateMenus();
  CreateToolBar();
  CreateAnimationBar();

  // Maximized at first, with a normal size that fits the screen the window starts on.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect available = screen->availableGeometry();
    const QSize size(std::max(available.width() * 4 / 5, std::min(640, available.width())),
                     std::max(available.height() * 4 / 5, std::min(480, available.height())));
    setGeometry(QRect(available.center() - QPoint(size.width() / 2, size.height() / 2), size));
  }
  setWindowState(Qt::WindowMaximized);
  ConfigManager().LoadFormPlacement(this);

  RegisterToolForms();
  FClientArea->lower();
  setAcceptDrops(true);

  connect(FClientArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) { ActiveFormChanged(); });
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    const bool active = state == Qt::ApplicationActive;
    FDockBar->SetAppActive(active);
    if (active) ClipboardManager().Refresh();
  });
  qApp->installEventFilter(this);

  ApplyViewSettings();
  ActiveFormChanged();
  FileHistoryManager().Add(MakeMethod<&TMainForm::HistoryChanged>(this));
  FileHistoryManager().FillMenu(FMainMenus.front());
  FWallpaper->Reapply();
  ConfigManager().Add(MakeMethod<&TMainForm::ConfigurationChanged>(this));
  FractalManager().Subscribe(FractalKinds({fnFractalChanged}), MakeMethod<&TMainForm::ActiveFractalChanged>(this));

  ProgressManager().OnProgress = [this](TObject* sender, std::int32_t kind, const std::string& text,
                                        std::int32_t percent) { ProgressChanged(sender, kind, text, percent); };
  FMinimizedTimer.setInterval(1000);
  connect(&FMinimizedTimer, &QTimer::timeout, this, [this] { UpdateTitleProgress(); });

  QCoreApplication::postEvent(this, new TPostedMessageEvent(WM_OPENCOMMANDLINE, 0, 0));
}

TMainForm::~TMainForm() {
  qApp->removeEventFilter(this);
  FileHistoryManager().Remove(MakeMethod<&TMainForm::HistoryChanged>(this));
  ConfigManager().Remove(MakeMethod<&TMainForm::ConfigurationChanged>(this));
  FractalManager().Unsubscribe(MakeMethod<&TMainForm::ActiveFractalChanged>(this));
  ProgressManager().OnProgress = TProgressEvent();
  SaveLayout();
  if (gMainForm == this) gMainForm = nullptr;
  if (MainWindow() == static_cast<IMainWindow*>(this)) InstallMainWindow(nullptr);
  if (&DocumentFrame() == static_cast<IDocumentFrame*>(this)) InstallDocumentFrame(nullptr);
}

void TMainForm::DocumentAdded(TDocumentForm& form) { FStatusBar->AddDocument(&form); }

void TMainForm::DocumentChanged(TDocumentForm& form) { FStatusBar->UpdateDocument(&form); }

void TMainForm::DocumentRemoved() {
  QTimer::singleShot(0, this, [this] { ActiveFormChanged(); });
}

void TMainForm::HistoryChanged(TObject*) { FileHistoryManager().FillMenu(FMainMenus.front()); }

void TMainForm::ConfigurationChanged(TObject*) { FWallpaper->Reapply(); }

TDocumentForm* TMainForm::ActiveDocument() const {
  return qobject_cast<TDocumentForm*>(FClientArea->currentSubWindow());
}

TTaskStatusBar* TMainForm::DocumentStatusBar(const QWidget* form) const {
  return form && form == ActiveDocument() && FStatusMode == smNormal ? FStatusBar : nullptr;
}

QMdiSubWindow* TMainForm::AddDocument(TDocumentForm* form) { return FClientArea->addSubWindow(form); }

void TMainForm::PlaceToolBarPanel() {
  QWidget* panel = FMainToolPanel;
  if (TDocumentForm* active = ActiveDocument())
    if (QWidget* own = active->GetToolBar()) panel = own;
  if (FToolBarPanel && FToolBarPanel != panel) FToolBarPanel->hide();
  FToolBarPanel = panel;
  if (panel->parentWidget() != FToolBar) panel->setParent(FToolBar);
  panel->move(ToolBarPanelLeft(), 2);
  panel->setVisible(!FToolBar->RolledUp());
}

int TMainForm::ToolBarPanelRoom() const { return std::max(0, FToolBar->width() - ToolBarPanelLeft() - 2); }

void TMainForm::ActiveFormChanged() {
  if (FClosing) return;
  const bool any = !FClientArea->subWindowList().isEmpty();
  for (QAction* action : FWindowCommands) action->setEnabled(any);
  TDocumentForm* active = ActiveDocument();
  if (!FFirstActiveChange && active == FLastActive) return;
  FFirstActiveChange = false;
  PlaceToolBarPanel();
  RebuildMenuBar();
  UpdateStatusPanels();
  FLastActive = active;
  for (const QMetaObject::Connection& link : FAnimationLinks) disconnect(link);
  FAnimationLinks.clear();
  if (active)
    for (const auto& [id, button] : FAnimationButtons)
      if (QAction* action = active->CommandSet().Find(id))
        FAnimationLinks.push_back(connect(action, &QAction::changed, this, [this] { UpdateAnimationBar(); }));
  UpdateAnimationBar();
}

void TMainForm::UpdateStatusPanels() {
  // Deleting the panel under the mouse sends the widget then under it an enter event, whose hint asks
  // for panels again: that request waits for this rebuild and then repeats it.
  if (FStatusRebuilding) {
    FStatusAgain = true;
    return;
  }
  FStatusRebuilding = true;
  do {
    FStatusAgain = false;
    BuildStatusPanels();
  } while (FStatusAgain);
  FStatusRebuilding = false;
}

void TMainForm::BuildStatusPanels() {
  FStatusBar->setUpdatesEnabled(false);
  FStatusBar->ClearPanels();
  switch (FStatusMode) {
    case smHint: {
      const int panel = FStatusBar->AddPanel(ScaleForDpi(500), QStringLiteral(" ") + FStatusBar->property("zvHint").toString());
      FStatusBar->Panel(panel)->setFrameShape(QFrame::NoFrame);
      break;
    }
    case smProgress: {
      FStatusBar->AddPanel(ScaleForDpi(200));
      const int bar = FStatusBar->AddPanel(ScaleForDpi(200));
      FStatusBar->Panel(bar)->setFrameShape(QFrame::NoFrame);
      FStatusBar->Panel(bar)->installEventFilter(this);
      FStatusBar->Panel(bar)->setObjectName(QStringLiteral("ProgressPanel"));
      break;
    }
    default:
      if (TDocumentForm* active = ActiveDocument())
        active->CreateStatusPanels(*FStatusBar);
      else
        FStatusBar->AddPanel(ScaleForDpi(200), QStringLiteral(" Press F1 to get help."));
      break;
  }
  const int filler = FStatusBar->AddPanel(0);
  FStatusBar->Panel(filler)->setFrameShape(QFrame::NoFrame);
  FStatusBar->setUpdatesEnabled(true);
  FStatusBar->LayoutTaskPanel();
}

void TMainForm::HintChanged(const QString& hint) {
  if (FStatusMode == smProgress) return;
  FStatusBar->setProperty("zvHint", hint);
  FStatusMode = hint.isEmpty() ? smNormal : smHint;
  UpdateStatusPanels();
}

void TMainForm::ProgressChanged(TObject*, std::int32_t kind, const std::string& text, std::int32_t percent) {
  switch (kind) {
    case pkBegin:
      FStatusMode = smProgress;
      FProgressPercent = 0;
      FProgressChunks = 0;
      UpdateStatusPanels();
      FStatusBar->SetPanelText(0, QString::fromStdString(text));
      break;
    case pkProgress: {
      FProgressPercent = std::clamp(percent, 0, 100);
      FStatusBar->SetPanelText(0, QString::fromStdString(text));
      // Only a change of the drawn bar repaints it.
      const int chunks = FStatusBar->GetPanelRect(1).width() * FProgressPercent / 100 / std::max(1, ScaleForDpi(8));
      if (chunks != FProgressChunks && FStatusBar->Panel(1)) FStatusBar->Panel(1)->update();
      FProgressChunks = chunks;
      break;
    }
    case pkEnd:
      FStatusMode = smNormal;
      UpdateStatusPanels();
      break;
    default:
      break;
  }
  FStatusBar->repaint();
}

void TMainForm::UpdateTitleProgress() {
  int percent = -1;
  if (FMinimized && TitleProgressSource()) percent = TitleProgressSource()();
  const QString base = QString::fromStdString(FBaseTitle);
  const QString title = percent >= 0 ? QStringLiteral("[%1%] %2").arg(percent).arg(base) : base;
  if (windowTitle() != title) setWindowTitle(title);
}

void TMainForm::changeEvent(QEvent* event) {
  TCustomMainForm::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  const bool minimized = isMinimized();
  if (minimized == FMinimized) return;
  FMinimized = minimized;
  if (minimized) {
    FMinimizedTimer.start();
  } else {
    FMinimizedTimer.stop();
    UpdateTitleProgress();
  }
}

void TMainForm::LayOut() {
  const int width = FClient->width(), height = FClient->height();
  const int dockWidth = FDockBar->width();
  const int left = std::max(0, width - dockWidth);
  FDockBar->setGeometry(left, 0, dockWidth, height);
  FToolBar->setGeometry(0, 0, left, FToolBar->height());
  const int animationHeight = FAnimationBar->height();
  FAnimationBar->setGeometry(0, height - animationHeight, left, animationHeight);
  FClientArea->setGeometry(0, FToolBar->height(), left, std::max(0, height - FToolBar->height() - animationHeight));
  FClientArea->lower();
  for (TDocumentForm* form : TDocumentForm::DocumentForms()) form->AdjustToolBar();
}

void TMainForm::showEvent(QShowEvent* event) {
  TCustomMainForm::showEvent(event);
  if (FRestoredFloating.empty()) return;
  RunWhenExposed(*this, [this] {
    for (const QPointer<TToolForm>& form : FRestoredFloating)
      if (form && form->Floating() && form->ToolPanel()->Expanded()) form->show();
    FRestoredFloating.clear();
  });
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  TCustomMainForm::resizeEvent(event);
  LayOut();
}

namespace {

// Whether a hint sent to the object ends its climb there, away from every main window: at a window
// of its own (a pop-up menu, a floating tool window, a dialog) or at an object that is no widget.
// A hint inside a main window climbs to it and is that window's own.
bool HintStopsOutside(QObject* receiver) {
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (!widget) return true;
  return widget->isWindow() && !qobject_cast<TCustomMainForm*>(widget);
}

}  // namespace

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize &&
      (watched == FClient || watched == FDockBar || watched == FToolBar || watched == FAnimationBar)) {
    LayOut();
  } else if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("ProgressPanel") &&
             FStatusMode == smProgress) {
    PaintProgressBar(static_cast<QWidget*>(watched), FProgressPercent);
    return true;
  } else if (event->type() == QEvent::ToolTip && !ConfigManager().General->ShowHints) {
    return true;
  } else if (event->type() == QEvent::StatusTip && HintStopsOutside(watched)) {
    // A hint climbs only to its own window; pop-up menus, tool windows and dialogs are windows of
    // their own, yet every hint of the program shows in this status bar.
    HintChanged(static_cast<QStatusTipEvent*>(event)->tip());
  } else if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool mine = widget && (widget->window() == this || qobject_cast<TToolForm*>(widget->window()));
    // F1 is context help wherever the focus is, also over a document window's own F1 command: the
    // document's help is what the context help shows.
    if (mine && key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
      event->accept();
      // A tool window's control with a help text of its own shows it as a popup.
      QString text;
      if (event->type() == QEvent::KeyPress && GetControlHelpText(widget, text) && !text.isEmpty()) return false;
      if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) RunCommand([this] { ShowContextHelp(); });
      return true;
    }
    if (mine && event->type() == QEvent::KeyPress) {
      if (key->key() == Qt::Key_F11) return HandleF11(key);
      if (FDockBar->IsShortCut(key)) return true;
      if (TDocumentForm* active = ActiveDocument())
        if (widget->window() == this && active->HandleShortcut(key)) return true;
    }
  }
  return TCustomMainForm::eventFilter(watched, event);
}

bool TMainForm::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    // The status bar shows hints as a panel of its own rather than Qt's temporary message.
    HintChanged(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  if (event->type() == TPostedMessageEvent::EventType() &&
      static_cast<TPostedMessageEvent*>(event)->Message == WM_OPENCOMMANDLINE) {
    OpenCommandLineDocuments();
    return true;
  }
  return TCustomMainForm::event(event);
}

namespace {

// A switch of the program ("/server", "/x"): a slash and one name without a further slash that names
// no file. An absolute path of a document also begins with "/", so what exists is always a document,
// and so is a path of more than one folder, which a missing document then reports.
bool IsProgramSwitch(const std::string& parameter) {
  if (parameter.size() < 2 || parameter.front() != '/' || parameter.find('/', 1) != std::string::npos) return false;
  std::error_code error;
  return !std::filesystem::exists(parameter, error);
}

// Opens the documents in order; the documents after one that fails still open, and one error box then
// names every failure, a line each. Returns how many were tried.
int OpenDocuments(TMainForm& form, const std::vector<std::string>& names) {
  int tried = 0;
  std::string failures;
  for (const std::string& name : names) {
    if (name.empty() || IsProgramSwitch(name)) continue;
    ++tried;  // a failure counts: the start-up action does not run over an error
    try {
      OpenDocumentFile(GetTrueCasePath(name));
    } catch (const EAbort&) {
      // Cancelled by the user: nothing to tell.
    } catch (const std::exception& error) {
      if (!failures.empty()) failures += ".\r";
      std::string message = error.what();
      while (!message.empty() && message.back() == '.') message.pop_back();
      failures += message;
    }
  }
  if (!failures.empty()) form.PostErrorText(failures);
  return tried;
}

}  // namespace

void TMainForm::OpenCommandLineDocuments() {
  CloseSplashScreen();
  QCoreApplication::processEvents();
  if (OpenDocuments(*this, FCommandLine) == 0 && Hooks().StartupAction.Installed())
    RunCommand([] { Hooks().StartupAction(); });
  if (FGreet) RunCommand(FGreet);
}

void TMainForm::HandleInstanceMessage(const std::vector<std::string>& arguments, bool modalShowing) {
  if (isMinimized()) ShowRestored(this);
  raise();
  activateWindow();
  if (modalShowing || arguments.empty()) return;
  // The first argument is the other process's program path.
  OpenDocuments(*this, std::vector<std::string>(arguments.begin() + 1, arguments.end()));
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) {
      AcceptDropAsCopy(event);
      return;
    }
}

void TMainForm::dropEvent(QDropEvent* event) {
  std::vector<std::string> names;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) names.push_back(url.toLocalFile().toStdString());
  AcceptDropAsCopy(event);
  OpenDocuments(*this, names);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  FClientArea->closeAllSubWindows();
  if (!FClientArea->subWindowList().isEmpty()) {
    event->ignore();
    return;
  }
  FClosing = true;
  SaveLayout();
  event->accept();
  // The program ends with its main window: a window without an owner (the Find Formulas window) would
  // otherwise keep it running with no window left to reach it from, and a floating tool window refuses
  // to close (it collapses into its panel), which makes the program's quit refuse too. Those only hide:
  // their layout is saved above.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != this && window->isVisible() && !window->parentWidget()) window->close();
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != this && window->isVisible()) window->hide();
}

void TMainForm::CreateAnimationBar() {
  FAnimationImages = std::make_unique<TAdvImageList>(16, 16);
  FAnimationImages->AddStrip(AnimationToolStrip(1, palette()));
  FAnimationImages->AddStrip(AnimationToolStrip(2, palette()));
  FAnimationFrame = new QWidget(FAnimationBar);
  FAnimationFrame->setObjectName(QStringLiteral("AnimationFrame"));
  const struct {
    const char* name;
    const char* command;
    const char* hint;
  } buttons[] = {
      {"AnimateButton", "Animation.Animate", "Animate (F3)|Enables or disables Animate mode to record animation keys."},
      {"PreviousKeyButton", "Animation.PreviousKey",
       "Previous Key (Shift+Ctrl+,)|Sets the current frame to the previous key, or to the first frame."},
      {"PlayButton", "Animation.Play", "Play (Ctrl+Space)|Plays the animation."},
      {"NextKeyButton", "Animation.NextKey",
       "Next Key (Shift+Ctrl+.)|Sets the current frame to the next key, or to the last frame."},
      {"TimeSettingsButton", "Animation.TimeSettings", "Time Settings|Edits length and frame rate of the animation."},
      {"TimelineButton", "Animation.Timeline",
       "Timeline (Ctrl+T)|Shows the Timeline tool window to edit animation keys directly."},
  };
  const int size = ScaleForDpi(24);
  int x = 0;
  for (const auto& entry : buttons) {
    auto* button = new TAdvSpeedButton(FAnimationFrame);
    button->setObjectName(QString::fromLatin1(entry.name));
    button->SetHint(QString::fromUtf8(entry.hint));
    button->SetImages(FAnimationImages.get());
    button->SetImageIndex(static_cast<int>(FAnimationButtons.size()));
    const int width = size;
    button->setGeometry(x, 0, width, size);
    x += width;
    const std::string command = entry.command;
    button->OnClick = [this, command] {
      if (TDocumentForm* active = ActiveDocument())
        if (QAction* action = active->CommandSet().Find(command); action && action->isEnabled()) action->trigger();
      UpdateAnimationBar();
    };
    FAnimationButtons.emplace_back(entry.command, button);
    // A second press on Play stops playback, so its press must not stop playback first.
    if (command == "Animation.Play" && Hooks().KeepPlayingOnPress.Installed()) Hooks().KeepPlayingOnPress(button);
  }
  x += ScaleForDpi(8);
  FFrameEdit = new QLineEdit(FAnimationFrame);
  FFrameEdit->setObjectName(QStringLiteral("FrameEdit"));
  FFrameEdit->setStatusTip(QStringLiteral("Sets the current frame."));
  FFrameEdit->setToolTip(QStringLiteral("Frame"));
  FFrameEdit->setValidator(new QIntValidator(1, 2147483647, FFrameEdit));
  FFrameEdit->setGeometry(x, 1, ScaleForDpi(70), size - 2);
  connect(FFrameEdit, &QLineEdit::editingFinished, this, [this] { RunCommand([this] { SetFrameFromInput(); }); });
  x += ScaleForDpi(78);
  FTimeLabel = new QLabel(QStringLiteral("0:00:00.00"), FAnimationFrame);
  FTimeLabel->setObjectName(QStringLiteral("TimeLabel"));
  FTimeLabel->setStatusTip(QStringLiteral("Shows the time corresponding to the current frame."));
  FTimeLabel->setToolTip(QStringLiteral("Time"));
  FTimeLabel->setGeometry(x, 0, ScaleForDpi(90), size);
  x += ScaleForDpi(90);
  FAnimationFrame->setGeometry(ScaleForDpi(12), 2, x, size);
  UpdateAnimationBar();
}

namespace {

TFractalForm* ActiveFractal(const TMainForm& main) { return dynamic_cast<TFractalForm*>(main.ActiveDocument()); }

}  // namespace

QString AnimationTimeText(std::int64_t timeUnits) {
  const std::int64_t hundredths = std::max<std::int64_t>(0, timeUnits) * 100 / kTimeUnitsPerSecond;
  return QString::asprintf("%lld:%02lld:%02lld.%02lld", static_cast<long long>(hundredths / 360000),
                           static_cast<long long>(hundredths / 6000 % 60), static_cast<long long>(hundredths / 100 % 60),
                           static_cast<long long>(hundredths % 100));
}

void TMainForm::UpdateAnimationBar() {
  if (!FAnimationFrame) return;
  TDocumentForm* active = ActiveDocument();
  for (const auto& [id, button] : FAnimationButtons) {
    QAction* action = active ? active->CommandSet().Find(id) : nullptr;
    button->setEnabled(action && action->isEnabled());
    button->SetAllowAllUp(true);
    if (id == "Animation.Animate") {
      button->SetGroupIndex(1);
      button->SetDown(action && action->isChecked());
    } else if (id == "Animation.Play") {
      // Only the active window plays, so the playback state is the active window's.
      button->SetGroupIndex(2);
      button->SetDown(action && Hooks().IsPlaying.Installed() && Hooks().IsPlaying());
    }
  }
  TFractalForm* fractal = ActiveFractal(*this);
  FFrameEdit->setEnabled(fractal != nullptr);
  FTimeLabel->setEnabled(fractal != nullptr);
  if (!fractal) {
    FFrameEdit->clear();
    FTimeLabel->setText(QStringLiteral("0:00:00.00"));
    return;
  }
  TAnimationController& animation = fractal->Document().GetAnimationController();
  const int frame = animation.GetCurrentFrame();
  if (!FFrameEdit->hasFocus()) FFrameEdit->setText(QString::number(frame));
  FTimeLabel->setText(AnimationTimeText(static_cast<std::int64_t>(frame - 1) * animation.GetTimePerFrame()));
}

void TMainForm::ActiveFractalChanged(const TFractalNotice&) {
  if (!FClosing) UpdateAnimationBar();
}

void TMainForm::SetFrameFromInput() {
  TFractalForm* fractal = ActiveFractal(*this);
  if (!fractal) return;
  TAnimationController& animation = fractal->Document().GetAnimationController();
  bool ok = false;
  const int frame = FFrameEdit->text().toInt(&ok);
  if (ok && frame != animation.GetCurrentFrame())
    animation.SetCurrentFrame(std::clamp(frame, 1, animation.GetFrameCount()));
  fractal->UpdateCommands();
  UpdateAnimationBar();
}

}  // namespace zv
