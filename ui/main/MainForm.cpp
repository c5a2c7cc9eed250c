#include "ui/main/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStatusTipEvent>
#include <QStyleOptionProgressBar>
#include <QUrl>
#include <map>

#include "engine/FracProgress.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "foundation/Serializers.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvImageList.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/controls/GenHelp.h"
#include "framework/controls/GuiHooksQt.h"
#include "platform/Exception.h"
#include "ui/base/Hooks.h"
#include "ui/base/Wallpaper.h"
#include "ui/main/ClipboardManager.h"
#include "ui/main/DocumentForm.h"
#include "ui/main/FileHistory.h"
#include "ui/main/MainStartup.h"
#include "ui/main/ProgressPanel.h"
#include "ui/main/ToolStandIns.h"
#include "ui/main/WindowArrange.h"

namespace zv {

namespace {

TMainForm* gMainForm = nullptr;

// Group indices of the main window's menus; a document window's menus of the same group take their place.
constexpr int gpFile = 1, gpOptions = 5, gpWindow = 6, gpHelp = 7;

}  // namespace

QImage MainToolStrip(qreal scale, const QPalette& palette) {
  QImage strip(qRound(4 * 16 * scale), qRound(16 * scale), QImage::Format_ARGB32_Premultiplied);
  strip.setDevicePixelRatio(scale);
  strip.fill(Qt::transparent);
  QPainter painter(&strip);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = palette.color(QPalette::WindowText);
  const QColor paper = palette.color(QPalette::Base);
  const QColor accent = palette.color(QPalette::Highlight);
  auto page = [&](qreal x) {
    painter.setPen(QPen(ink, 1.0));
    painter.setBrush(paper);
    QPainterPath path;
    path.moveTo(x + 3.5, 1.5);
    path.lineTo(x + 10, 1.5);
    path.lineTo(x + 13.5, 5);
    path.lineTo(x + 13.5, 14.5);
    path.lineTo(x + 3.5, 14.5);
    path.closeSubpath();
    painter.drawPath(path);
  };
  auto folder = [&](qreal x) {
    painter.setPen(QPen(ink, 1.0));
    painter.setBrush(accent);
    QPainterPath path;
    path.moveTo(x + 1.5, 3.5);
    path.lineTo(x + 6, 3.5);
    path.lineTo(x + 7.5, 5);
    path.lineTo(x + 14.5, 5);
    path.lineTo(x + 14.5, 13.5);
    path.lineTo(x + 1.5, 13.5);
    path.closeSubpath();
    painter.drawPath(path);
  };
  // New: a page with a spark.
  page(0);
  painter.setPen(QPen(accent, 1.6));
  painter.drawLine(QPointF(8.5, 6.5), QPointF(8.5, 11.5));
  painter.drawLine(QPointF(6, 9), QPointF(11, 9));
  // Open: a folder.
  folder(16);
  // Browse: a folder under a lens.
  folder(32);
  painter.setPen(QPen(ink, 1.6));
  painter.setBrush(paper);
  painter.drawEllipse(QPointF(32 + 9.5, 8.5), 3.2, 3.2);
  painter.drawLine(QPointF(32 + 11.8, 10.8), QPointF(32 + 14.5, 13.8));
  // Help: a question mark in a ring.
  painter.setPen(QPen(ink, 1.2));
  painter.setBrush(paper);
  painter.drawEllipse(QPointF(48 + 8, 8), 6.5, 6.5);
  painter.setPen(QPen(accent, 1.7));
  painter.setBrush(Qt::NoBrush);
  QPainterPath hook;
  hook.moveTo(48 + 5.8, 6.2);
  hook.cubicTo(48 + 5.8, 3.6, 48 + 10.2, 3.6, 48 + 10.2, 6.2);
  hook.cubicTo(48 + 10.2, 8, 48 + 8, 8, 48 + 8, 9.8);
  painter.drawPath(hook);
  painter.setPen(Qt::NoPen);
  painter.setBrush(accent);
  painter.drawEllipse(QPointF(48 + 8, 12), 1, 1);
  return strip;
}

namespace {

// The first enabled tab stop of a window, searched depth-first through its children.
QWidget* FirstTabStop(QWidget* form) {
  for (QWidget* child : form->findChildren<QWidget*>()) {
    if (child->isEnabled() && child->isVisibleTo(form) && (child->focusPolicy() & Qt::TabFocus)) return child;
  }
  return form;
}

void FocusToolForm(TToolForm* form) { FirstTabStop(form)->setFocus(Qt::ShortcutFocusReason); }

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

std::function<void()>& TMainForm::StartupAction() {
  static std::function<void()> action;
  return action;
}

TMainForm::TMainForm(std::vector<std::string> commandLine)
    : FCommandLine(std::move(commandLine)), FCommands(new TCommandSet(this)) {
  gMainForm = this;
  setObjectName(QStringLiteral("MainForm"));
  FBaseTitle = "Zarvex Orbita";
  setWindowTitle(QString::fromStdString(FBaseTitle));

  FStatusBar = new TTaskStatusBar(this);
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
  FClientArea = new QMdiArea(FClient);
  FClientArea->setFrameShape(QFrame::StyledPanel);
  FClientArea->setFrameShadow(QFrame::Sunken);
  FWallpaper = new TWallpaper(*FClientArea);
  FDockBar = new TAdvDockBar(FClient);
  for (QWidget* bar : {FClient, static_cast<QWidget*>(FToolBar), static_cast<QWidget*>(FAnimationBar), static_cast<QWidget*>(FDockBar)})
    bar->installEventFilter(this);
  FToolBar->OnRollChange = [this] {
    PlaceToolBarPanel();
    LayOut();
  };
  FAnimationBar->OnRollChange = [this] { LayOut(); };

  CreateMenus();
  CreateToolBar();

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

  ActiveFormChanged();
  FileHistoryManager().Add(MakeMethod<&TMainForm::HistoryChanged>(this));
  FileHistoryManager().FillMenu(FMainMenus.front());
  FWallpaper->Reapply();
  ConfigManager().Add(MakeMethod<&TMainForm::ConfigurationChanged>(this));

  ProgressManager().OnProgress = MakeMethod<&TMainForm::ProgressChanged>(this);
  FMinimizedTimer.setInterval(1000);
  connect(&FMinimizedTimer, &QTimer::timeout, this, [this] { UpdateTitleProgress(); });

  QCoreApplication::postEvent(this, new TPostedMessageEvent(WM_OPENCOMMANDLINE, 0, 0));
}

TMainForm::~TMainForm() {
  qApp->removeEventFilter(this);
  FileHistoryManager().Remove(MakeMethod<&TMainForm::HistoryChanged>(this));
  ConfigManager().Remove(MakeMethod<&TMainForm::ConfigurationChanged>(this));
  ProgressManager().OnProgress = TProgressEvent();
  SaveLayout();
  if (gMainForm == this) gMainForm = nullptr;
}

void TMainForm::HistoryChanged(TObject*) { FileHistoryManager().FillMenu(FMainMenus.front()); }

void TMainForm::ConfigurationChanged(TObject*) { FWallpaper->Reapply(); }

void TMainForm::CreateMenus() {
  Commands().Register({
      {"Window.Cascade", "&Cascade", "Arranges the windows so that they overlap."},
      {"Window.TileHorizontal", "Tile &Horizontal", "Arranges the windows one above the other."},
      {"Window.TileVertical", "&Tile Vertical", "Arranges the windows side by side."},
      {"Window.MinimizeAll", "&Minimize All", "Minimizes all windows."},
      {"Window.UndoMinimizeAll", "&Undo Minimize All", "Restores all minimized windows."},
      {"Window.ArrangeIcons", "&Arrange Icons", "Arranges the icons of minimized windows."},
      {"Help.Topics", "&Help Topics", "Shows the help."},
      {"Options.Options", "&Options...", "Changes the settings of the program."},
  });
  auto menu = [this](const QString& title, int group) {
    auto* created = new QMenu(title, this);
    TDocumentForm::SetGroupIndex(created->menuAction(), group);
    FMainMenus.push_back(created);
    return created;
  };
  BuildSharedFileMenu(menu(QStringLiteral("&File"), gpFile), nullptr, *FCommands);
  QMenu* options = menu(QStringLiteral("&Options"), gpOptions);
  options->addAction(FCommands->Add("Options.Options", [] { Hooks().ShowOptions(); }));

  QMenu* window = menu(QStringLiteral("&Window"), gpWindow);
  auto command = [&](const char* id, std::function<void()> run) {
    QAction* action = FCommands->Add(id, std::move(run));
    window->addAction(action);
    FWindowCommands.push_back(action);
  };
  command("Window.Cascade", [this] { FClientArea->cascadeSubWindows(); });
  command("Window.TileHorizontal", [this] { TileHorizontal(*FClientArea); });
  command("Window.TileVertical", [this] { TileVertical(*FClientArea); });
  command("Window.MinimizeAll", [this] {
    for (QMdiSubWindow* form : FClientArea->subWindowList()) form->showMinimized();
  });
  command("Window.UndoMinimizeAll", [this] {
    for (QMdiSubWindow* form : FClientArea->subWindowList())
      if (form->isMinimized()) form->showNormal();
  });
  command("Window.ArrangeIcons", [this] { ArrangeIcons(*FClientArea); });
  window->addSeparator();
  FToolWindowsMenu = window->addMenu(QStringLiteral("T&ool Windows"));
  // The open document windows close the menu, listed afresh each time it opens.
  connect(window, &QMenu::aboutToShow, this, [this, window] { FillWindowList(*window, *FClientArea); });
  FBarMenu = new QMenu(this);

  QMenu* help = menu(QStringLiteral("&Help"), gpHelp);
  help->addAction(FCommands->Add("Help.Topics", [] { HelpViewer().ShowTopic(QStringLiteral("index.html")); }));
  RebuildMenuBar();
}

void TMainForm::CreateToolBar() {
  FMenuImages = std::make_unique<TAdvImageList>(16, 16);
  FMenuImages->AddStrip(MainToolStrip(1, palette()));
  FMenuImages->AddStrip(MainToolStrip(2, palette()));
  FMainToolPanel = new QWidget(FToolBar);
  FMainToolPanel->setObjectName(QStringLiteral("MainToolPanel"));
  const struct {
    const char* name;
    const char* hint;
    const char* command;
  } buttons[] = {
      {"NewFractalButton", "New Fractal|Creates a new fractal.", "File.New.Fractal"},
      {"OpenButton", "Open|Opens an existing document.", "File.Open"},
      {"BrowseButton", "Browse|Opens a browser window to open and organize your documents.", "File.Browse"},
      {"HelpButton", "Help|Shows the help.", "Help.Topics"},
  };
  const int size = ScaleForDpi(24);
  int x = 0;
  int index = 0;
  for (const auto& entry : buttons) {
    auto* button = new TAdvSpeedButton(FMainToolPanel);
    button->setObjectName(QString::fromLatin1(entry.name));
    button->SetImages(FMenuImages.get());
    button->SetImageIndex(index++);
    button->SetHint(QString::fromLatin1(entry.hint));
    button->setGeometry(x, 0, size, size);
    x += size + (index == 3 ? ScaleForDpi(8) : 0);
    FCommands->Bind(button, entry.command);
  }
  FMainToolPanel->resize(x, size);
}

void TMainForm::RegisterToolForms() {
  RegisterStandInToolWindows();
  const std::vector<TToolWindowInfo>& windows = ToolWindows().Windows();
  std::vector<TToolPanel*> panels;
  for (const TToolWindowInfo& info : windows) panels.push_back(FDockBar->AddToolForm(*info.FormClass));
  FDockBar->SetDockWidth(ScaleForDpi(230));
  for (std::size_t i = 0; i < windows.size(); ++i)
    if (windows[i].Collapsed) panels[i]->Collapse();
  FDockBar->DockPanel()->VertScrollBar().SetPosition(0);
  ConfigManager().LoadDockBar(FDockBar);

  // One command per tool window, in dock order, shown by the Tool Windows submenu and the dock bar's
  // pop-up alike.
  for (int i = 0; i < FDockBar->GetToolPanelCount(); ++i) {
    TToolPanel* panel = FDockBar->GetToolPanel(i);
    const TToolWindowInfo* info = ToolWindows().Find(ToolClassName(panel->ToolFormClass()));
    if (!info) continue;
    const std::string id = "Window.Tool." + info->ClassName();
    Commands().Register({id, info->Title, QStringLiteral("Shows or hides the tool window."), {}, true});
    QAction* item = FCommands->Add(id, {});
    connect(item, &QAction::triggered, this, [this, panel](bool on) {
      RunCommand([this, panel, on] {
        panel->SetExpanded(on);
        if (on && panel->Docked()) FDockBar->SetRolledUp(false);
      });
    });
    FToolWindowsMenu->addAction(item);
    FBarMenu->addAction(item);
    FToolItems.emplace_back(panel, item);
  }
  FDockBar->OnChange = [this] { DockBarChange(); };
  FDockBar->OnPopup = [this](const QPoint& at) { FBarMenu->popup(at); };
  DockBarChange();
}

void TMainForm::DockBarChange() {
  bool anyFloating = false;
  for (const auto& [panel, item] : FToolItems) {
    item->setChecked(panel->Docked() ? panel->Expanded() && !FDockBar->RolledUp() : panel->Expanded());
    anyFloating = anyFloating || (!panel->Docked() && panel->Expanded());
  }
  FToolWindowsMenu->menuAction()->setCheckable(true);
  FToolWindowsMenu->menuAction()->setChecked(!FDockBar->RolledUp() || anyFloating);
}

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
  panel->move(ScaleForDpi(12), 2);
  panel->setVisible(!FToolBar->RolledUp());
}

void TMainForm::RebuildMenuBar() {
  // Each group shows the active document window's menus when it has any, else the main window's.
  std::map<int, std::vector<QMenu*>> groups;
  for (QMenu* menu : FMainMenus) groups[TDocumentForm::GroupIndex(menu->menuAction())].push_back(menu);
  if (TDocumentForm* active = ActiveDocument()) {
    std::map<int, std::vector<QMenu*>> own;
    for (QMenu* menu : active->Menus()) own[TDocumentForm::GroupIndex(menu->menuAction())].push_back(menu);
    for (auto& [group, menus] : own) groups[group] = menus;
  }
  QMenuBar* bar = menuBar();
  bar->clear();
  for (const auto& [group, menus] : groups)
    for (QMenu* menu : menus) bar->addMenu(menu);
}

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
}

void TMainForm::UpdateStatusPanels() {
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

void TMainForm::resizeEvent(QResizeEvent* event) {
  TCustomMainForm::resizeEvent(event);
  LayOut();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize &&
      (watched == FClient || watched == FDockBar || watched == FToolBar || watched == FAnimationBar)) {
    LayOut();
  } else if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("ProgressPanel") &&
             FStatusMode == smProgress) {
    PaintProgressBar(static_cast<QWidget*>(watched), FProgressPercent);
    return true;
  } else if (event->type() == QEvent::KeyPress) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && (widget->window() == this || qobject_cast<TToolForm*>(widget->window()))) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_F11) return HandleF11(key);
      if (FDockBar->IsShortCut(key)) return true;
      if (TDocumentForm* active = ActiveDocument())
        if (widget->window() == this && active->HandleShortcut(key)) return true;
    }
  }
  return TCustomMainForm::eventFilter(watched, event);
}

bool TMainForm::HandleF11(QKeyEvent* event) {
  // The tool windows in dock order that show now.
  std::vector<TToolForm*> visible;
  TToolForm* current = nullptr;
  for (int i = 0; i < FDockBar->GetToolPanelCount(); ++i) {
    TToolPanel* panel = FDockBar->GetToolPanel(i);
    TToolForm* form = panel->ToolForm();
    if (!form || !form->isVisible()) continue;
    visible.push_back(form);
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == form || form->isAncestorOf(focus))) current = form;
  }
  if (current) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
      if (TDocumentForm* active = ActiveDocument())
        active->setFocus(Qt::ShortcutFocusReason);
      else
        FClientArea->setFocus(Qt::ShortcutFocusReason);
      return true;
    }
    const int count = static_cast<int>(visible.size());
    const int at = static_cast<int>(std::find(visible.begin(), visible.end(), current) - visible.begin());
    const int step = (event->modifiers() & Qt::ShiftModifier) ? -1 : 1;
    const int next = ((at + step) % count + count) % count;
    if (next != at) FocusToolForm(visible[static_cast<std::size_t>(next)]);
  } else if (!visible.empty()) {
    FocusToolForm(visible.front());
  }
  return true;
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

// Opens the documents in order; the first failure shows in the error box and ends the run. Returns
// how many opened.
int OpenDocuments(TMainForm& form, const std::vector<std::string>& names) {
  int opened = 0;
  try {
    for (const std::string& name : names) {
      if (name.empty()) continue;
      OpenDocumentFile(GetTrueCasePath(name));
      ++opened;
    }
  } catch (const std::exception& error) {
    form.PostError(error);
    ++opened;  // it was tried: the start-up action does not run over an error
  }
  return opened;
}

}  // namespace

void TMainForm::OpenCommandLineDocuments() {
  CloseSplashScreen();
  QCoreApplication::processEvents();
  if (OpenDocuments(*this, FCommandLine) == 0 && StartupAction()) RunCommand(StartupAction());
}

void TMainForm::HandleInstanceMessage(const std::vector<std::string>& arguments, bool modalShowing) {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  if (modalShowing || arguments.empty()) return;
  // The first argument is the other process's program path.
  OpenDocuments(*this, std::vector<std::string>(arguments.begin() + 1, arguments.end()));
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
}

void TMainForm::dropEvent(QDropEvent* event) {
  std::vector<std::string> names;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) names.push_back(url.toLocalFile().toStdString());
  event->acceptProposedAction();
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
}

void TMainForm::SaveLayout() {
  if (FLayoutSaved) return;
  FLayoutSaved = true;
  ConfigManager().SaveDockBar(FDockBar);
  ConfigManager().SaveFormPlacement(this);
}

void TMainForm::SerializeSettings(TStructuredSerializer& serializer) {
  FDockBar->SetRolledUp(SerializeBooleanDefault(serializer, "DockBarRolledUp", FDockBar->RolledUp(), false));
}

}  // namespace zv
