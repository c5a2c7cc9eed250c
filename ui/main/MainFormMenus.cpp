// The main window's menus, commands and tool bar: the File, Options, Window and Help menus, the
// menu bar a document window shares, and the context help that F1 and the Help button show.
#include "ui/main/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>
#include <map>
#include <string_view>

#include "foundation/CommonUtils.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvButtons.h"
#include "framework/controls/AdvImageList.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/AdvToolForms.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/controls/Commands.h"
#include "framework/controls/GenHelp.h"
#include "ui/base/DocumentForm.h"
#include "ui/base/Hooks.h"
#include "ui/base/ToolWindows.h"
#include "ui/main/AboutForm.h"
#include "ui/main/WindowArrange.h"
#include "ui/update/UpdateFormulasForm.h"

namespace zv {

namespace {

// Group indices of the main window's menus; a document window's menus of the same group take their place.
constexpr int gpFile = 1, gpOptions = 5, gpWindow = 6, gpHelp = 7;

}  // namespace


namespace {

// The help pages the Help menu's items and the Welcome dialog's choices show.
struct THelpItem {
  // The command id ties three places together: RegisterMainWindowCommands registers the caption
  // and hint under it, CreateMenus attaches the handler to it, and CreateMenus also compares it to
  // place separators.
  const char* id;
  // Read as UTF-8 when registered; the ampersand marks the letter that picks the item from the
  // keyboard.
  const char* caption;
  const char* hint;
  // Passed as it stands to the help viewer's ShowTopic, and handed out by MainHelpTopics.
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
// The closing slash is needed: the Formula Reference item appends "reference/" straight to this
// text.
constexpr const char* FormulaDatabase = "https://formulas.zarvex-orbita.org/";

}  // namespace

// Copies the topics in table order. As the registration and the Help menu walk the same table, a
// row added there reaches all three without further code.
std::vector<std::string> MainHelpTopics() {
  std::vector<std::string> topics;
  for (const THelpItem& item : HelpTopicItems) topics.emplace_back(item.topic);
  return topics;
}

std::string ProductWebSite() { return WebSite; }

// Returns a reference to one function object shared by the whole program, so assigning to it
// replaces the way pages are opened. The Help menu's handlers ask for it at each click, so a
// replacement also takes effect after the menus were built. It must not be left empty, since
// calling an empty std::function throws.
std::function<void(const QUrl&)>& TMainForm::WebPageOpener() {
  // A failure to start the browser is not reported: the user sees that nothing opened.
  static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  return opener;
}

// Gives the ids their captions, hints and keys only. What a command does is attached per window in
// CreateMenus under the same id, so an id has to be spelled alike in both.
void RegisterMainWindowCommands() {
  RegisterFileCommands();
  // Each entry holds the id, caption, hint, shortcut and, last, whether the item carries a check
  // mark. The entries here that pass true are the ones whose marks ApplyViewSettings and
  // DockBarChange set; a new one needs its mark kept up to date there too.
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

// RegisterToolForms adds each panel's toggle under this id, for example "Window.Tool.TSample" for
// a class name of TSample. Two tool windows with the same class name would end up with the same
// id.
std::string ToolWindowCommand(const TToolWindowInfo& window) { return "Window.Tool." + window.ClassName(); }

// Has to run before RegisterToolForms, which fills the FToolWindowsMenu and FBarMenu made here and
// looks up the Options.ToolWindows action. The handlers capture this and read the bars and the
// client area only when a command runs.
void TMainForm::CreateMenus() {
  // Makes a menu owned by the main window, tags it with its group and notes it in FMainMenus. It
  // does not touch the menu bar: RebuildMenuBar decides later whether this menu or a document
  // window's menu of the same group shows.
  auto menu = [this](const QString& title, int group) {
    auto* created = new QMenu(title, this);
    TDocumentForm::SetGroupIndex(created->menuAction(), group);
    FMainMenus.push_back(created);
    return created;
  };
  BuildSharedFileMenu(menu(QStringLiteral("&File"), gpFile), nullptr, *FCommands);

  QMenu* options = menu(QStringLiteral("&Options"), gpOptions);
  // Goes by what the bar shows now, not by the action's check mark, which has already flipped when
  // the handler runs.
  options->addAction(FCommands->Add("Options.Toolbar", [this] { FToolBar->SetRolledUp(!FToolBar->RolledUp()); }));
  options->addAction(FCommands->Add("Options.ToolWindows", [this] { ToggleToolWindows(); }));
  options->addAction(
      FCommands->Add("Options.AnimationBar", [this] { FAnimationBar->SetRolledUp(!FAnimationBar->RolledUp()); }));
  // Takes the opposite of what shows now as the new setting, then lets ApplyViewSettings bring the
  // bar, the check mark and the layout in line with it.
  options->addAction(FCommands->Add("Options.StatusBar", [this] {
    ConfigManager().General->ShowStatusBar = !FStatusBar->isVisible();
    ApplyViewSettings();
  }));
  options->addAction(FCommands->Add("Options.WindowPanel", [this] {
    ConfigManager().General->WindowBar = !FStatusBar->TaskPanelVisible();
    ApplyViewSettings();
  }));
  // No widget mirrors this setting, so the stored value itself is flipped; ApplyViewSettings then
  // refreshes the check mark.
  options->addAction(FCommands->Add("Options.ShowHints", [this] {
    ConfigManager().General->ShowHints = !ConfigManager().General->ShowHints;
    ApplyViewSettings();
  }));
  options->addSeparator();
  options->addAction(FCommands->Add("Options.UpdateFormulas", [] { ShowUpdateFormulasForm(); }));
  options->addAction(FCommands->Add("Options.Options", [] { Hooks().ShowOptions(); }));

  QMenu* window = menu(QStringLiteral("&Window"), gpWindow);
  // Capturing by reference is fine for this helper, as it is called only within CreateMenus. The
  // handlers passed to it are kept beyond that, so they capture this by value.
  auto command = [&](const char* id, std::function<void()> run) {
    QAction* action = FCommands->Add(id, std::move(run));
    window->addAction(action);
    FWindowCommands.push_back(action);
  };
  command("Window.Cascade", [this] { Cascade(*FClientArea); });
  command("Window.TileHorizontal", [this] { TileHorizontal(*FClientArea); });
  command("Window.TileVertical", [this] { TileVertical(*FClientArea); });
  command("Window.MinimizeAll", [this] {
    // Last first, so that the icons line up in the windows' order.
    const QList<QMdiSubWindow*> forms = FClientArea->subWindowList();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) (*it)->showMinimized();
  });
  command("Window.UndoMinimizeAll", [this] {
    // Windows that are not minimized are skipped, because showNormal would also take a maximized
    // one out of that state.
    for (QMdiSubWindow* form : FClientArea->subWindowList())
      if (form->isMinimized()) form->showNormal();
  });
  command("Window.ArrangeIcons", [this] { ArrangeIcons(*FClientArea); });
  window->addSeparator();
  // Stays empty until RegisterToolForms adds one item for each tool window.
  FToolWindowsMenu = window->addMenu(QStringLiteral("&Tool Windows"));
  // The open document windows close the menu, listed afresh each time it opens.
  connect(window, &QMenu::aboutToShow, this, [this, window] { FillWindowList(*window, *FClientArea, *FCommands); });
  // Not part of the menu bar: the dock bar's OnPopup opens it, with the same actions as the Tool
  // Windows submenu.
  FBarMenu = new QMenu(this);

  QMenu* help = menu(QStringLiteral("&Help"), gpHelp);
  help->addAction(FCommands->Add("Help.Help", [this] { ShowContextHelp(); }));
  help->addAction(FCommands->Add("Help.Contents", [] { HelpViewer().ShowContents(); }));
  help->addAction(FCommands->Add("Help.Index", [] { HelpViewer().ShowIndex(); }));
  help->addSeparator();
  for (const THelpItem& item : HelpTopicItems) {
    const QString topic = QString::fromUtf8(item.topic);
    help->addAction(FCommands->Add(item.id, [topic] { HelpViewer().ShowTopic(topic); }));
    // The string_view makes this compare the text; two plain char pointers would be compared by
    // address.
    if (std::string_view(item.id) == "Help.Workspace" || std::string_view(item.id) == "Help.KeyboardShortcuts")
      help->addSeparator();
  }
  help->addSeparator();
  // A function that makes handlers: each one keeps its own copy of the address, as it runs long
  // after this method has returned.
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
  // Comes last, since the bar is built from FMainMenus, which holds all four menus only now.
  RebuildMenuBar();
}

QIcon TMainForm::FileMenuImage(int image) const {
  // The main tool bar's New, Open and Browse, and the Save of the document windows' tool bars, which
  // follows the main tool bar's four images in the list.
  constexpr int imSave = 4;
  // fmiSave becomes index 4; other values are used as list indices unchanged, so they must agree
  // with the order of the images. Without an image list the result is an empty icon.
  return FMenuImages ? FMenuImages->Icon(image == fmiSave ? imSave : image, palette()) : QIcon();
}

void TMainForm::CreateToolBar() {
  FMainToolPanel = new QWidget(FToolBar);
  FMainToolPanel->setObjectName(QStringLiteral("MainToolPanel"));
  // The order of the rows sets both the position of a button and its image: the first row takes
  // image 0, the last image 3.
  const struct {
    const char* name;
    // Two texts parted by a bar: a short one with the key, then a full sentence.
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
    // The button gets a plain pointer; the list stays owned by FMenuImages.
    button->SetImages(FMenuImages.get());
    button->SetImageIndex(index++);
    button->SetHint(QString::fromLatin1(entry.hint));
    button->setGeometry(x, 0, size, size);
    // The index has already been advanced, so 3 means the third button was just placed and the gap
    // falls before Help. With a size of 24 and a gap of 8, the buttons start at 0, 24, 48 and 80,
    // and the panel becomes 104 wide.
    x += size + (index == 3 ? ScaleForDpi(8) : 0);
    FCommands->Bind(button, entry.command);
  }
  FMainToolPanel->resize(x, size);
}

// The bar reflects the active document window at the moment of the call, so it has to be built
// again when another one becomes active or its menus change.
void TMainForm::RebuildMenuBar() {
  // Each group shows the active document window's menus when it has any, else the main window's.
  std::map<int, std::vector<QMenu*>> groups;
  for (QMenu* menu : FMainMenus) groups[TDocumentForm::GroupIndex(menu->menuAction())].push_back(menu);
  if (TDocumentForm* active = ActiveDocument()) {
    // Collected apart first, so that a document's menus replace a whole group instead of being
    // appended to the main window's. With document menus in groups 1, 2 and 2, the first takes the
    // place of File, and the other two stand between File and Options, because the map runs
    // through the groups in ascending order.
    std::map<int, std::vector<QMenu*>> own;
    for (QMenu* menu : active->Menus()) own[TDocumentForm::GroupIndex(menu->menuAction())].push_back(menu);
    for (auto& [group, menus] : own) groups[group] = menus;
  }
  QMenuBar* bar = menuBar();
  // Only takes the menus off the bar; it does not delete them, so they can be added again below or
  // at a later call.
  bar->clear();
  for (const auto& [group, menus] : groups)
    for (QMenu* menu : menus) bar->addMenu(menu);
}

// The first source that applies wins: a keyword set in FContextHelpKeyword, then the tool window
// holding the focus, then the active document, and last the contents page. The menu item, its F1
// key and the tool bar's Help button share the Help.Help command that leads here.
void TMainForm::ShowContextHelp() {
  if (!FContextHelpKeyword.empty()) return HelpViewer().ShowKeyword(QString::fromStdString(FContextHelpKeyword));
  // A tool window with the focus, docked or floating, shows its own part of the workspace page.
  for (const QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget())
    if (const auto* tool = qobject_cast<const TToolForm*>(widget)) return HelpViewer().ShowTopic(tool->WindowHelpTopic());
  // Reached when no widget has the focus, or when neither the focused widget nor a parent of it is
  // a tool window.
  if (TDocumentForm* active = ActiveDocument()) return active->ShowHelp();
  HelpViewer().ShowContents();
}

}  // namespace zv
