#include "ui/main/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QIntValidator>
#include <QLineEdit>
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
#include <filesystem>
#include <map>
#include <system_error>

#include "engine/FracProgress.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "foundation/Serializers.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvArtwork.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvHelp.h"
#include "framework/controls/AdvImageList.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/AdvToolPanel.h"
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
#include "ui/main/AboutForm.h"
#include "ui/main/MainStartup.h"
#include "ui/main/MainStartupReport.h"
#include "ui/main/ProgressPanel.h"
#include "ui/main/ToolDockOrder.h"
#include "ui/main/WindowArrange.h"
#include "ui/main/FractalForm.h"
#include "ui/update/UpdateFormulasForm.h"
#include "foundation/anim/AnimController.h"
#include "framework/controls/AdvButtons.h"

namespace zv {

namespace {

TMainForm* gMainForm = nullptr;

// Where a tool bar panel starts, right of the tool bar's grip.
int ToolBarPanelLeft() { return ScaleForDpi(12); }

// Group indices of the main window's menus; a document window's menus of the same group take their place.
constexpr int gpFile = 1, gpOptions = 5, gpWindow = 6, gpHelp = 7;

}  // namespace

QImage MainToolStrip(qreal scale, const QPalette& palette) {
  QImage strip = BlankToolStrip(4, scale);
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

QImage AnimationToolStrip(qreal scale, const QPalette& palette) {
  QImage strip(qRound(6 * 16 * scale), qRound(16 * scale), QImage::Format_ARGB32_Premultiplied);
  strip.setDevicePixelRatio(scale);
  strip.fill(Qt::transparent);
  QPainter painter(&strip);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = palette.color(QPalette::WindowText);
  const QColor accent = palette.color(QPalette::Highlight);
  const auto triangle = [&](qreal x, qreal left, qreal right) {
    QPainterPath path;
    path.moveTo(x + left, 3.5);
    path.lineTo(x + right, 8);
    path.lineTo(x + left, 12.5);
    path.closeSubpath();
    painter.drawPath(path);
  };
  painter.setPen(Qt::NoPen);
  // Animate: a record dot.
  painter.setBrush(QColor(200, 40, 40));
  painter.drawEllipse(QPointF(8, 8), 4.5, 4.5);
  // Previous key: a bar and a triangle pointing left.
  painter.setBrush(ink);
  painter.drawRect(QRectF(16 + 3, 3.5, 1.6, 9));
  triangle(16, 13, 5.5);
  // Play: a triangle, outlined in ink: greyed for a disabled button, the accent alone would vanish
  // into the button's face.
  painter.setPen(QPen(ink, 1.0));
  painter.setBrush(accent);
  triangle(32, 4.5, 12.5);
  painter.setPen(Qt::NoPen);
  // Next key: a triangle pointing right and a bar.
  painter.setBrush(ink);
  triangle(48, 3, 10.5);
  painter.drawRect(QRectF(48 + 11.4, 3.5, 1.6, 9));
  // Time settings: a clock.
  painter.setPen(QPen(ink, 1.2));
  painter.setBrush(palette.color(QPalette::Base));
  painter.drawEllipse(QPointF(64 + 8, 8), 6, 6);
  painter.drawLine(QPointF(64 + 8, 8), QPointF(64 + 8, 4));
  painter.drawLine(QPointF(64 + 8, 8), QPointF(64 + 11, 9.5));
  // Timeline: three tracks with keys.
  painter.setPen(QPen(ink, 1.0));
  for (int row = 0; row < 3; ++row) painter.drawLine(QPointF(80 + 1.5, 4 + row * 4), QPointF(80 + 14.5, 4 + row * 4));
  painter.setPen(Qt::NoPen);
  painter.setBrush(accent);
  for (const QPointF& key : {QPointF(5, 4), QPointF(10, 8), QPointF(7, 12)})
    painter.drawEllipse(QPointF(80, 0) + key, 1.7, 1.7);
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

namespace {

// The help pages the Help menu's items and the Welcome dialog's choices show.
struct THelpItem {
  const char* id;
  const char* caption;
  const char* hint;
  const char* topic;
};
constexpr THelpItem HelpTopicItems[] = {
    {"Help.WhatsNew", "What's &New", "Shows an overview of the new features.", "Html/whatsnew/newfeatures.html"},
    {"Help.GettingHelp", "&Getting Help", "Shows how to use the help.", "Html/help/gettinghelp.html"},
    {"Help.Tutorials", "&Tutorials", "Shows step-by-step how to create fractals and animations.",
     "Html/tutorials/tutorials.html"},
    {"Help.Workspace", "&Workspace", "Introduces the workspace and the available tool windows.",
     "Html/workspace/workspace.html"},
    {"Help.Animation", "&Animation", "Shows how to create animations.", "Html/animation/animation.html"},
    {"Help.KeyboardShortcuts", "&Keyboard Shortcuts", "Lists the keyboard shortcuts.", "Html/keyboard/general.html"},
    {"Help.Support", "S&upport", "Shows where to get support.", "Html/support/support.html"},
};

// Our web addresses, opened in the user's browser by the Help menu and shown in the About box.
constexpr const char* WebSite = "https://zarvex-orbita.org/";
constexpr const char* FormulaDatabase = "https://formulas.zarvex-orbita.org/";

}  // namespace

std::vector<std::string> MainHelpTopics() {
  std::vector<std::string> topics;
  for (const THelpItem& item : HelpTopicItems) topics.emplace_back(item.topic);
  return topics;
}

std::string ProductWebSite() { return WebSite; }

std::function<void(const QUrl&)>& TMainForm::WebPageOpener() {
  // A failure to start the browser is not reported: the user sees that nothing opened.
  static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  return opener;
}

void RegisterMainWindowCommands() {
  RegisterFileCommands();
  Commands().Register({
      {"Window.Cascade", "&Cascade", "Arranges the windows so that they overlap."},
      {"Window.TileHorizontal", "Tile &Horizontal", "Arranges the windows one above the other."},
      {"Window.TileVertical", "Tile &Vertical", "Arranges the windows side by side."},
      {"Window.MinimizeAll", "&Minimize All", "Minimizes all windows."},
      {"Window.UndoMinimizeAll", "&Undo Minimize All", "Restores all minimized windows."},
      {"Window.ArrangeIcons", "&Arrange Icons", "Arranges the icons of minimized windows."},
      {"Options.Toolbar", "&Toolbar", "Shows or hides the toolbar.", {}, true},
      {"Options.ToolWindows", "Tool &Windows", "Shows or hides all tool windows.", "F12", true},
      {"Options.AnimationBar", "&Animation Bar", "Shows or hides the animation bar.", {}, true},
      {"Options.StatusBar", "&Status Bar", "Shows or hides the status bar.", {}, true},
      {"Options.WindowPanel", "Window &Panel", "Shows or hides the window panel of the status bar.", {}, true},
      {"Options.ShowHints", "Show &Hints", "Switches the hints on or off.", {}, true},
      {"Options.UpdateFormulas", "&Update Public Formulas...", "Downloads the latest public formulas."},
      {"Options.Options", "&Options...", "Changes the settings of the program."},
      {"Help.Help", "&Help", "Shows context-sensitive help.", "F1"},
      {"Help.Contents", "&Contents", "Shows an overview of the available help topics.", "Shift+F1"},
      {"Help.Index", "&Index", "Shows an index containing all help topics.", "Ctrl+F1"},
      {"Help.WebSite", "&Zarvex Orbita Web Site", "Opens the Zarvex Orbita web site in your browser."},
      {"Help.FormulaDatabase", "Online &Formula Database", "Opens the online formula database in your browser."},
      {"Help.FormulaReference", "Online Formula &Reference", "Opens the online formula reference in your browser."},
      {"Help.About", "A&bout...", "Shows the version of Zarvex Orbita."},
  });
  for (const THelpItem& item : HelpTopicItems)
    Commands().Register({item.id, QString::fromUtf8(item.caption), QString::fromUtf8(item.hint)});
  // The open document windows, listed at the end of the Window menu.
  Commands().Register({"Window.List", {}, "Activates this window.", {}, true});
}

std::string ToolWindowCommand(const TToolWindowInfo& window) { return "Window.Tool." + window.ClassName(); }

void TMainForm::CreateMenus() {
  auto menu = [this](const QString& title, int group) {
    auto* created = new QMenu(title, this);
    TDocumentForm::SetGroupIndex(created->menuAction(), group);
    FMainMenus.push_back(created);
    return created;
  };
  BuildSharedFileMenu(menu(QStringLiteral("&File"), gpFile), nullptr, *FCommands);

  QMenu* options = menu(QStringLiteral("&Options"), gpOptions);
  options->addAction(FCommands->Add("Options.Toolbar", [this] { FToolBar->SetRolledUp(!FToolBar->RolledUp()); }));
  options->addAction(FCommands->Add("Options.ToolWindows", [this] { ToggleToolWindows(); }));
  options->addAction(
      FCommands->Add("Options.AnimationBar", [this] { FAnimationBar->SetRolledUp(!FAnimationBar->RolledUp()); }));
  options->addAction(FCommands->Add("Options.StatusBar", [this] {
    ConfigManager().General->ShowStatusBar = !FStatusBar->isVisible();
    ApplyViewSettings();
  }));
  options->addAction(FCommands->Add("Options.WindowPanel", [this] {
    ConfigManager().General->WindowBar = !FStatusBar->TaskPanelVisible();
    ApplyViewSettings();
  }));
  options->addAction(FCommands->Add("Options.ShowHints", [this] {
    ConfigManager().General->ShowHints = !ConfigManager().General->ShowHints;
    ApplyViewSettings();
  }));
  options->addSeparator();
  options->addAction(FCommands->Add("Options.UpdateFormulas", [] { ShowUpdateFormulasForm(); }));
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
    // Last first, so that the icons line up in the windows' order.
    const QList<QMdiSubWindow*> forms = FClientArea->subWindowList();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) (*it)->showMinimized();
  });
  command("Window.UndoMinimizeAll", [this] {
    for (QMdiSubWindow* form : FClientArea->subWindowList())
      if (form->isMinimized()) form->showNormal();
  });
  command("Window.ArrangeIcons", [this] { ArrangeIcons(*FClientArea); });
  window->addSeparator();
  FToolWindowsMenu = window->addMenu(QStringLiteral("&Tool Windows"));
  // The open document windows close the menu, listed afresh each time it opens.
  connect(window, &QMenu::aboutToShow, this, [this, window] { FillWindowList(*window, *FClientArea, *FCommands); });
  FBarMenu = new QMenu(this);

  QMenu* help = menu(QStringLiteral("&Help"), gpHelp);
  help->addAction(FCommands->Add("Help.Help", [this] { ShowContextHelp(); }));
  help->addAction(FCommands->Add("Help.Contents", [] { HelpViewer().ShowContents(); }));
  help->addAction(FCommands->Add("Help.Index", [] { HelpViewer().ShowIndex(); }));
  help->addSeparator();
  for (const THelpItem& item : HelpTopicItems) {
    const QString topic = QString::fromUtf8(item.topic);
    help->addAction(FCommands->Add(item.id, [topic] { HelpViewer().ShowTopic(topic); }));
    if (std::string_view(item.id) == "Help.Workspace" || std::string_view(item.id) == "Help.KeyboardShortcuts")
      help->addSeparator();
  }
  help->addSeparator();
  const auto web = [](const QString& address) { return [address] { WebPageOpener()(QUrl(address)); }; };
  help->addAction(FCommands->Add("Help.WebSite", web(QString::fromUtf8(WebSite))));
  help->addAction(FCommands->Add("Help.FormulaDatabase", web(QString::fromUtf8(FormulaDatabase))));
  help->addAction(FCommands->Add("Help.FormulaReference", web(QString::fromUtf8(FormulaDatabase) + "reference/")));
  help->addSeparator();
  help->addAction(FCommands->Add("Help.About", [this] { ShowAboutBox(this); }));
  // The keys work whichever menus the menu bar shows; F12 also from a floating tool window.
  for (QMenu* main : {options, help})
    for (QAction* action : main->actions())
      if (!action->shortcut().isEmpty()) addAction(action);
  FCommands->Action("Options.ToolWindows")->setShortcutContext(Qt::ApplicationShortcut);
  RebuildMenuBar();
}

QIcon TMainForm::FileMenuImage(int image) const {
  // The main tool bar's New, Open and Browse, and the Save of the document windows' tool bars, which
  // follows the main tool bar's four images in the list.
  constexpr int imSave = 4;
  return FMenuImages ? FMenuImages->Icon(image == fmiSave ? imSave : image, palette()) : QIcon();
}

void TMainForm::CreateToolBar() {
  FMainToolPanel = new QWidget(FToolBar);
  FMainToolPanel->setObjectName(QStringLiteral("MainToolPanel"));
  const struct {
    const char* name;
    const char* hint;
    const char* command;
  } buttons[] = {
      {"NewFractalButton", "New Fractal (Ctrl+N)|Creates a new fractal.", "File.New.Fractal"},
      {"OpenButton", "Open (Ctrl+O)|Opens an existing document.", "File.Open"},
      {"BrowseButton", "Browse (Ctrl+B)|Opens a browser window to open and organize your documents.", "File.Browse"},
      {"HelpButton", "Help (F1)|Shows context-sensitive help.", "Help.Help"},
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
  ArrangeToolWindows();
  const std::vector<TToolWindowInfo>& windows = ToolWindows().Windows();
  std::vector<TToolPanel*> panels;
  for (const TToolWindowInfo& info : windows) panels.push_back(FDockBar->AddToolForm(*info.FormClass));
  FDockBar->SetDockWidth(ScaleForDpi(230));
  for (std::size_t i = 0; i < windows.size(); ++i)
    if (windows[i].Collapsed) panels[i]->Collapse();
  FDockBar->DockPanel()->VertScrollBar().SetPosition(0);
  ConfigManager().LoadDockBar(FDockBar);
  // A floating tool window of the stored layout shows once the main window has: mapped before it, the
  // window manager would not keep it above the main window it belongs to.
  for (int i = 0; i < FDockBar->GetToolPanelCount(); ++i) {
    TToolPanel* panel = FDockBar->GetToolPanel(i);
    if (panel->Docked() || !panel->Expanded() || !panel->ToolForm()) continue;
    panel->ToolForm()->hide();
    FRestoredFloating.emplace_back(panel->ToolForm());
  }

  // The Tool Windows submenu and the dock bar's pop-up show the same commands, in dock order.
  for (int i = 0; i < FDockBar->GetToolPanelCount(); ++i) {
    TToolPanel* panel = FDockBar->GetToolPanel(i);
    const TToolWindowInfo* info = ToolWindows().Find(ToolClassName(panel->ToolFormClass()));
    if (!info) continue;
    QAction* item = FCommands->Add(ToolWindowCommand(*info), [this, panel] { ToggleToolWindow(panel); });
    FToolWindowsMenu->addAction(item);
    FBarMenu->addAction(item);
    // Also from a floating tool window, which is a window of its own.
    item->setShortcutContext(Qt::ApplicationShortcut);
    addAction(item);
    FToolItems.emplace_back(panel, item);
  }
  FBarMenu->addSeparator();
  FBarMenu->addAction(FCommands->Action("Options.ToolWindows"));
  FDockBar->OnChange = [this] { DockBarChange(); };
  FDockBar->OnPopup = [this](const QPoint& at) { FBarMenu->popup(at); };
  DockBarChange();
}

void TMainForm::ToggleToolWindow(TToolPanel* panel) {
  if (panel->Docked() && FDockBar->RolledUp()) {
    panel->SetExpanded(true);
    FDockBar->SetRolledUp(false);
  } else {
    panel->SetExpanded(!panel->Expanded());
  }
  DockBarChange();
}

void TMainForm::ToggleToolWindows() {
  // The item's own check mark has already flipped when this runs: what shows now decides.
  bool showing = !FDockBar->RolledUp();
  for (int i = 0; i < FDockBar->GetToolPanelCount(); ++i) {
    const TToolPanel* panel = FDockBar->GetToolPanel(i);
    showing = showing || (!panel->Docked() && panel->Expanded());
  }
  if (!showing) {
    // Shows again what the last F12 hid, and nothing else.
    for (const QPointer<TToolPanel>& panel : FHiddenFloating)
      if (panel && !panel->Docked()) panel->SetExpanded(true);
    FHiddenFloating.clear();
    FDockBar->SetRolledUp(FDockWasRolledUp);
  } else {
    FHiddenFloating.clear();
    for (int i = 0; i < FDockBar->GetToolPanelCount(); ++i) {
      TToolPanel* panel = FDockBar->GetToolPanel(i);
      if (panel->Docked() || !panel->Expanded()) continue;
      FHiddenFloating.emplace_back(panel);
      panel->Collapse();
    }
    FDockWasRolledUp = FDockBar->RolledUp();
    FDockBar->SetRolledUp(true);
  }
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
  FCommands->SetChecked("Options.ToolWindows", !FDockBar->RolledUp() || anyFloating);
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
  panel->move(ToolBarPanelLeft(), 2);
  panel->setVisible(!FToolBar->RolledUp());
}

int TMainForm::ToolBarPanelRoom() const { return std::max(0, FToolBar->width() - ToolBarPanelLeft() - 2); }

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
  for (const QMetaObject::Connection& link : FAnimationLinks) disconnect(link);
  FAnimationLinks.clear();
  if (active)
    for (const auto& [id, button] : FAnimationButtons)
      if (QAction* action = active->CommandSet().Find(id))
        FAnimationLinks.push_back(connect(action, &QAction::changed, this, [this] { UpdateAnimationBar(); }));
  UpdateAnimationBar();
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
  // The program ends with its main window: a window without an owner (the Find Formulas window) would
  // otherwise keep it running with no window left to reach it from, and a floating tool window refuses
  // to close (it collapses into its panel), which makes the program's quit refuse too. Those only hide:
  // their layout is saved above.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != this && window->isVisible() && !window->parentWidget()) window->close();
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != this && window->isVisible()) window->hide();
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

int TMainForm::DockScrollPosition() const { return FDockBar->DockPanel()->VertScrollBar().Position(); }

void TMainForm::SetDockScrollPosition(int position) { FDockBar->DockPanel()->VertScrollBar().SetPosition(position); }

void TMainForm::ShowContextHelp() {
  if (!FContextHelpKeyword.empty()) return HelpViewer().ShowKeyword(QString::fromStdString(FContextHelpKeyword));
  // A tool window with the focus, docked or floating, shows its own part of the workspace page.
  for (const QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget())
    if (const auto* tool = qobject_cast<const TToolForm*>(widget)) return HelpViewer().ShowTopic(tool->WindowHelpTopic());
  if (TDocumentForm* active = ActiveDocument()) return active->ShowHelp();
  HelpViewer().ShowContents();
}

void TMainForm::ApplyViewSettings() {
  const TGeneralConfiguration& general = *ConfigManager().General;
  FCommands->SetChecked("Options.Toolbar", general.ShowToolbar);
  FCommands->SetChecked("Options.AnimationBar", general.ShowAnimationBar);
  FCommands->SetChecked("Options.StatusBar", general.ShowStatusBar);
  FCommands->SetChecked("Options.WindowPanel", general.WindowBar);
  FCommands->SetChecked("Options.ShowHints", general.ShowHints);
  if (FToolBar->RolledUp() == general.ShowToolbar) FToolBar->SetRolledUp(!general.ShowToolbar);
  if (FAnimationBar->RolledUp() == general.ShowAnimationBar) FAnimationBar->SetRolledUp(!general.ShowAnimationBar);
  FStatusBar->setVisible(general.ShowStatusBar);
  FStatusBar->SetTaskPanelVisible(general.WindowBar);
  LayOut();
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
