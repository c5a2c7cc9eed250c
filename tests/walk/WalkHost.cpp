// Zv5's start-up with a walk through every command: with ZV_WALK="SEED STEPS" set, once the main window
// shows, three fractal windows (one animated, one of two layers), the gradient editor, a formula editor,
// the browser, the render server's window and every tool window are opened; then STEPS steps, chosen
// from SEED, each run a command of the command registry, an entry of the hooks registry, or change the
// windows (activate, close, reopen, float or dock a tool window, start or delete a render job). The
// commands come from a shuffled deck, dealt again once used up; STEPS "deck" walks until the whole deck
// has been dealt once, so that every command runs. A command with several actions (a list's items, or
// one per window) runs one of them, chosen at random.
// Modal dialogs and pop-up menus are closed from a timer once they show (a save question is answered
// No), the render dialog is accepted, and the file dialogs of the hooks registry answer Cancel. The
// colour dialog's commands run while it shows: the walk opens it as a user does (a gradient editor's
// Select Color, or a colour box), runs the command in it, and the timer closes it. The render server's
// window shows beside the others, its server listening on a free loopback port; its Exit closes it
// alone, and a later step of its commands shows it again. The controls' own pop-ups (a text box's edit
// menu, an animated control's keys menu) run their commands for a control of an open window that shows
// them, and the window menu of the task panel's buttons for a window's button right-clicked.
//
// Each step is written to the file named by ZV_WALK_LOG before it runs, so that a crash leaves the
// sequence that led to it; the walk ends with "walk: done". The files it opens are in ZV_WALK_FILES:
// walk.zpr (sets Plain, Move and Two), walk.zfr, Builtin.zfm, walk.map, walk.txt and walk.zgr.
//   zv_walk_host [DOCUMENTS...]
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "document/FracRenderManager.h"
#include "framework/controls/AdvMenu.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/AnimCtrls.h"
#include "framework/controls/Commands.h"
#include "network/ui/ServerForms.h"
#include "ui/base/DocumentForm.h"
#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"
#include "ui/base/ToolWindows.h"
#include "ui/main/FractalForm.h"
#include "ui/main/MainForm.h"
#include "ui/main/MainStartup.h"
#include "ui/main/ProgramOpeners.h"
#include "ui/main/RenderDialog.h"
#include "ui/program/WindowModules.h"

namespace {

using zv::Hooks;

// Commands left out: Exit ends the walk (the test ends the program itself once the walk is done). The
// server window's Exit stays in: here it closes that window alone, as server mode's watch that ends the
// program with it is not installed.
const std::set<std::string> LeftOutCommands = {"File.Exit"};

bool HasPrefix(const std::string& id, const char* prefix) { return id.rfind(prefix, 0) == 0; }
// The colour dialog is modal: its commands run while it shows.
bool IsColorDialogCommand(const std::string& id) { return HasPrefix(id, "ColorDialog."); }
// The render server's window alone offers its commands.
bool IsServerCommand(const std::string& id) { return HasPrefix(id, "Server."); }
// The pop-ups of the controls themselves act on the control (or the window's button) they opened for.
bool IsEditBoxCommand(const std::string& id) { return HasPrefix(id, "EditBox."); }
bool IsAnimatedControlCommand(const std::string& id) { return HasPrefix(id, "AnimatedControl."); }
bool IsTaskPanelCommand(const std::string& id) { return HasPrefix(id, "TaskPanel."); }

class TWalk : public QObject {
public:
  TWalk(unsigned seed, int steps, const std::string& files, const QString& logName, QObject* parent)
      : QObject(parent), FSeed(seed), FSteps(steps), FFiles(files), FRandom(seed) {
    FLog = std::fopen(logName.toLocal8Bit().constData(), "w");
    if (!FLog) FLog = stderr;
    InstallSeams();
    auto* closer = new QTimer(this);
    connect(closer, &QTimer::timeout, this, [this] { CloseDialogs(); });
    closer->start(100);
    Wait();
  }
  ~TWalk() override {
    if (FLog && FLog != stderr) std::fclose(FLog);
  }

private:
  struct THookStep {
    std::string Name;
    std::function<void()> Run;
  };

  void Log(const std::string& line) {
    std::fprintf(FLog, "%s\n", line.c_str());
    std::fflush(FLog);
  }

  unsigned Pick(std::size_t count) { return count ? static_cast<unsigned>(FRandom() % count) : 0; }

  template <class T>
  void Shuffle(std::vector<T>& items) {
    for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[Pick(i)]);
  }

  std::string File(const char* name) const { return FFiles + "/" + name; }

  // The file dialogs of the hooks registry answer Cancel; web pages open nowhere.
  void InstallSeams() {
    Hooks().BrowseForEntry.Install([this](zv::TFileTypeIndex, std::string&, std::string&, const std::string&,
                                          const std::string&) {
      Log("  browse dialog: Cancel");
      return false;
    });
    Hooks().BrowseForSaveParameters.Install([this](std::string&, std::string&, std::string&, bool&, QWidget*) {
      Log("  save dialog: Cancel");
      return false;
    });
    Hooks().BrowseForSaveGradient.Install([this](std::string&, std::string&, std::string&, bool&, bool&, QWidget*) {
      Log("  save dialog: Cancel");
      return false;
    });
    zv::TMainForm::WebPageOpener() = [this](const QUrl& url) { Log("  web page " + url.toString().toStdString()); };
  }

  // Until the main window shows and the start-up is over.
  void Wait() {
    zv::TMainForm* main = zv::MainForm();
    if (!main || !main->isVisible() || zv::SplashScreen() || QApplication::activeModalWidget()) {
      QTimer::singleShot(100, this, [this] { Wait(); });
      return;
    }
    Log("walk: seed " + std::to_string(FSeed) + ", " +
        (FSteps > 0 ? std::to_string(FSteps) + " steps" : std::string("until every command was dealt")));
    Start();
  }

  // A modal dialog is closed once it has shown for a moment, a pop-up menu at once. The closing runs
  // from a timer of its own: it may open another modal dialog (a warning), whose loop must still see
  // this timer fire, which Qt never does inside the timer's own call.
  void CloseDialogs() {
    // Once the main window has closed, what still shows would keep the program running: named once.
    zv::TMainForm* main = zv::MainForm();
    if (main && !main->isVisible() && FStep > 0 && !FToldLeftOver) {
      FToldLeftOver = true;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
          Log(std::string("  still showing after the main window closed: ") + top->metaObject()->className() + " " +
              Title(top) + (top->parentWidget() ? " (owned)" : "") +
              (top->testAttribute(Qt::WA_QuitOnClose) ? "" : " (no quit on close)"));
    }
    if (QWidget* popup = QApplication::activePopupWidget()) {
      Log(std::string("  closed pop-up ") + popup->metaObject()->className());
      popup->close();
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal != FModal) {
      FModal = modal;
      FModalTicks = 0;
      if (modal && !FDialogCommand.empty()) RunInDialog(modal);
      return;
    }
    if (++FModalTicks % 10 != 2) return;
    QTimer::singleShot(0, this, [this, modal = QPointer<QWidget>(modal)] {
      if (modal) Dismiss(modal);
    });
  }

  // The dealt command of a modal dialog, once the dialog shows, from a timer of its own as the closing:
  // the command may open a modal dialog of its own (Choose shows the system's colour dialog).
  void RunInDialog(QWidget* modal) {
    for (zv::TCommandSet* set : modal->findChildren<zv::TCommandSet*>()) {
      QPointer<QAction> action = set->Find(FDialogCommand);
      if (!action) continue;
      const std::string id = FDialogCommand;
      FDialogCommand.clear();
      FOffered.insert(id);
      const std::string where = FDialogPrefix + id + " in " + Title(modal);
      if (!action->isEnabled()) {
        Log(where + " (disabled)");
        return;
      }
      Log(where);
      FTriggered.insert(id);
      QTimer::singleShot(0, this, [action] {
        if (action) action->trigger();
      });
      return;
    }
  }

  void Dismiss(QWidget* modal) {
    const std::string what = std::string(modal->metaObject()->className()) + " \"" + modal->windowTitle().toStdString() + "\"";
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (dialog && std::string(modal->metaObject()->className()) == "zv::TRenderForm" && FAcceptRender) {
      FAcceptRender = false;
      Log("  accepted " + what);
      dialog->accept();
      return;
    }
    for (QAbstractButton* button : modal->findChildren<QAbstractButton*>())
      if (button->isVisible() && button->isEnabled() && button->text().remove(QLatin1Char('&')) == QStringLiteral("No")) {
        Log("  answered No to " + what);
        button->click();
        return;
      }
    Log("  closed " + what);
    if (dialog) dialog->reject();
    else modal->close();
  }

  // ---- the windows

  std::vector<zv::TDocumentForm*> Documents() const { return zv::TDocumentForm::DocumentForms(); }

  zv::TFractalForm* AnyFractal() {
    const std::vector<zv::TFractalForm*> forms = zv::TFractalForm::FractalForms();
    return forms.empty() ? nullptr : forms[Pick(forms.size())];
  }

  static std::string Title(const QWidget* widget) { return "'" + widget->windowTitle().toStdString() + "'"; }

  void Activate(zv::TDocumentForm* form) {
    if (zv::TMainForm* main = zv::MainForm()) {
      main->ClientArea()->setActiveSubWindow(form);
      main->activateWindow();
    }
  }

  // The windows a user opens: the parameter sets, the gradient editor, a formula file, the browser.
  std::vector<THookStep> Openers() {
    return {
        {"open Plain", [this] { Hooks().OpenParameterEntry(File("walk.zpr"), "Plain"); }},
        {"open Move (animated)", [this] { Hooks().OpenParameterEntry(File("walk.zpr"), "Move"); }},
        {"open Two (two layers)", [this] { Hooks().OpenParameterEntry(File("walk.zpr"), "Two"); }},
        {"gradient editor", [this] {
           if (zv::TFractalForm* form = AnyFractal()) Hooks().ShowGradient(*form);
         }},
        {"formula editor", [this] { Hooks().GoToEditorEntry(File("Builtin.zfm"), "Mandelbrot"); }},
        {"browser", [] { Hooks().NewBrowserWindow(); }},
    };
  }

  // The render server's window as server mode makes it, one for the whole walk, beside the other
  // windows: its server takes a free port on the loopback address alone. Its Exit closes it without
  // ending the program (server mode's watch that quits is not installed), and a later start of the
  // server shows it again. It is deleted only once the event loop has ended: the dialogs take the
  // active window as their parent, and a window deleted under an open dialog would take the dialog with
  // it. Nor does it keep the program running once the main window closes.
  void OpenServerWindow() {
    if (FServer) {
      Log("  the server starts again: its window shows");
      FServer->ShowForSecondInstance();
      return;
    }
    zv::TServerLimits limits;
    limits.Port = 0;
    limits.Address = 0x7F000001;
    FServer = new zv::TServerForm(limits);
    FServer->setAttribute(Qt::WA_QuitOnClose, false);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { delete FServer; });
    FServer->show();
    Log("  server listening on 127.0.0.1 port " + std::to_string(FServer->Manager().GetPort()) +
        (FServer->SystemTray() ? ", with a tray" : ", without a tray"));
  }

  // Shown, or hidden in the tray, where a user finds it.
  bool ServerWindowOpen() const { return FServer && (FServer->isVisible() || FServer->HiddenInTray()); }

  // The ways a user opens the colour dialog: a gradient editor's Select Color, when it has selected
  // points, and a colour box of the options (the hooks registry's colour dialog).
  std::vector<THookStep> ColorDialogOpeners() {
    auto colorBox = [] {
      std::uint32_t color = 0x336699;
      Hooks().SelectSimpleColor(color, zv::MainForm());
    };
    std::vector<THookStep> openers = {{"hook \"" + std::string(Hooks().SelectSimpleColor.What()) + "\"", colorBox}};
    for (const QPointer<QAction>& action : Offers("GradientEditor.SelectColor"))
      openers.push_back({"a gradient editor's Select Color", [this, action, colorBox] {
                           QWidget* owner = Prepare(action);
                           const std::string where = owner ? " in " + Title(owner) : std::string();
                           if (action && action->isEnabled()) {
                             Log("  GradientEditor.SelectColor" + where);
                             action->trigger();
                           } else {
                             Log("  GradientEditor.SelectColor" + where + " (disabled): a colour box instead");
                             colorBox();
                           }
                         }});
    return openers;
  }

  // Every entry of the hooks registry but the file dialogs, which answer Cancel in the walk.
  std::vector<THookStep> HookSteps() {
    auto onFractal = [this](void (*run)(zv::TFractalForm&)) {
      return [this, run] {
        if (zv::TFractalForm* form = AnyFractal()) {
          Activate(form);
          run(*form);
        }
      };
    };
    zv::TModuleHooks& hooks = Hooks();
    std::vector<std::pair<const zv::TModuleHookBase*, THookStep>> steps = {
        {&hooks.NewFractalWindow, {"", [] { Hooks().NewFractalWindow(); }}},
        {&hooks.OpenFractalFile, {"", [this] { Hooks().OpenFractalFile(File("walk.zfr")); }}},
        {&hooks.OpenParameterEntry, {"", [this] { Hooks().OpenParameterEntry(File("walk.zpr"), "Two"); }}},
        {&hooks.RestoreRenderJob, {"", [this] { RestoreRender(); }}},
        {&hooks.RenderFractalFile, {"", [this] { Hooks().RenderFractalFile(File("walk.zfr")); }}},
        {&hooks.RenderParameterEntry, {"", [this] { Hooks().RenderParameterEntry("Move", File("walk.zpr")); }}},
        {&hooks.RenderParameterFile, {"", [this] { Hooks().RenderParameterFile(File("walk.zpr")); }}},
        {&hooks.NewBrowserWindow, {"", [] { Hooks().NewBrowserWindow(); }}},
        {&hooks.BrowseToFile, {"", [this] { Hooks().BrowseToFile(File("walk.zpr")); }}},
        {&hooks.FindEntriesInText, {"", [this] {
           FFindEntries = Hooks().FindEntriesInText(zv::MainForm(), FFindEntries,
                                                    zv::FileTypeList().GetFileType(zv::TFileTypeIndex::ftFormula), "Walk {\n}\n",
                                                    [](const std::string&) {});
         }}},
        {&hooks.NewEditorDocument, {"", [this] {
           const zv::TFileTypeIndex types[] = {zv::TFileTypeIndex::ftTransformation, zv::TFileTypeIndex::ftFormula, zv::TFileTypeIndex::ftColoring, zv::TFileTypeIndex::ftClassLibrary};
           Hooks().NewEditorDocument(types[Pick(4)]);
         }}},
        {&hooks.GoToEditorEntry, {"", [this] { Hooks().GoToEditorEntry(File("Builtin.zfm"), "Mandelbrot"); }}},
        {&hooks.GoToEditorPosition, {"", [this] { Hooks().GoToEditorPosition(File("Builtin.zfm"), 1, 2); }}},
        {&hooks.SaveEditorChanges, {"", [this] { Hooks().SaveEditorChanges(File("Builtin.zfm")); }}},
        {&hooks.OpenTextDocument, {"", [this] { Hooks().OpenTextDocument(File("walk.txt")); }}},
        {&hooks.NewGradientWindow, {"", [] { Hooks().NewGradientWindow(); }}},
        {&hooks.OpenGradientEntry, {"", [this] { Hooks().OpenGradientEntry(File("walk.zgr"), "Ocean"); }}},
        {&hooks.OpenMapPalette, {"", [this] { Hooks().OpenMapPalette(File("walk.map")); }}},
        {&hooks.ShowGradient, {"", onFractal([](zv::TFractalForm& form) { Hooks().ShowGradient(form); })}},
        {&hooks.RandomizeGradientCustom,
         {"", onFractal([](zv::TFractalForm& form) { Hooks().RandomizeGradientCustom(form); })}},
        {&hooks.AdjustGradientColors,
         {"", onFractal([](zv::TFractalForm& form) { Hooks().AdjustGradientColors(form); })}},
        {&hooks.CycleGradientColors,
         {"", onFractal([](zv::TFractalForm& form) { Hooks().CycleGradientColors(form, true); })}},
        {&hooks.Play, {"", onFractal([](zv::TFractalForm& form) { Hooks().Play(form); })}},
        {&hooks.IsPlaying, {"", [] { Hooks().IsPlaying(); }}},
        {&hooks.KeepPlayingOnPress, {"", [this] {
           if (zv::TFractalForm* form = AnyFractal()) Hooks().KeepPlayingOnPress(form->Display());
         }}},
        {&hooks.TimeSettings, {"", onFractal([](zv::TFractalForm& form) { Hooks().TimeSettings(form); })}},
        {&hooks.ShowTimeline, {"", [] { Hooks().ShowTimeline(); }}},
        {&hooks.SelectSimpleColor, {"", [] {
           std::uint32_t color = 0x336699;
           Hooks().SelectSimpleColor(color, zv::MainForm());
         }}},
        {&hooks.ClearPreviewCache, {"", [] { Hooks().ClearPreviewCache(); }}},
        {&hooks.ShowOptions, {"", [] { Hooks().ShowOptions(); }}},
        {&hooks.StartupAction, {"", [] { Hooks().StartupAction(); }}},
    };
    // The walk's seams: the file dialogs themselves.
    const std::set<const zv::TModuleHookBase*> seams = {&hooks.BrowseForEntry, &hooks.BrowseForSaveParameters,
                                                         &hooks.BrowseForSaveGradient};
    std::vector<THookStep> result;
    std::set<const zv::TModuleHookBase*> walked = seams;
    for (auto& [hook, step] : steps) {
      step.Name = std::string("hook \"") + hook->What() + "\"";
      walked.insert(hook);
      if (hook->IsInstalled()) result.push_back(std::move(step));
    }
    // An entry added to the registry and not to this list is reported: the walk would miss it.
    for (const zv::TModuleHookBase* hook : zv::TModuleHookBase::All())
      if (!walked.count(hook)) Log(std::string("walk: the hooks entry \"") + hook->What() + "\" is not walked");
    // What the main window's folder runs directly, once entries of the registry too.
    result.push_back({"render to disk", [this] { StartRender(); }});
    result.push_back({"finish sound", [this] { zv::PlayFinishSound(File("missing.wav")); }});
    result.push_back({"title progress", [] {
                        if (zv::TMainForm::TitleProgressSource()) (void)zv::TMainForm::TitleProgressSource()();
                      }});
    return result;
  }

  // A render job from the render dialog of a fractal window, accepted by the dialog closer.
  void StartRender() {
    zv::TFractalForm* form = AnyFractal();
    if (!form) return;
    Activate(form);
    FAcceptRender = true;
    zv::RenderFractalWindow(form->Document(), "walk", form->Window());
    FAcceptRender = false;
    if (zv::TRenderManager* manager = zv::RenderManager()) {
      Log("  render jobs: " + std::to_string(manager->GetJobCount()));
      // A backup of the job, for the restore step.
      if (manager->GetJobCount() > 0) manager->BackupJob(manager->GetJobCount() - 1, File("walk.zrj"));
    }
  }

  void RestoreRender() {
    if (QFile::exists(QString::fromStdString(File("walk.zrj")))) Hooks().RestoreRenderJob(File("walk.zrj"));
  }

  void DeleteRender() {
    zv::TRenderManager* manager = zv::RenderManager();
    if (!manager || manager->GetJobCount() == 0) return;
    const int index = static_cast<int>(Pick(static_cast<std::size_t>(manager->GetJobCount())));
    Log("  deleting render job " + std::to_string(index) + " of " + std::to_string(manager->GetJobCount()));
    manager->DeleteJob(index);
  }

  // Every tool window shows.
  void ShowToolWindows() {
    if (zv::TMainForm* main = zv::MainForm())
      for (const auto& [id, action] : main->CommandSet().Actions())
        if (id.rfind("Window.Tool.", 0) == 0 && !action->isChecked()) {
          Log("show " + id);
          action->trigger();
        }
  }

  // ---- the walk

  void Start() {
    for (THookStep& step : Openers()) Run(step);
    Run({"server window", [this] { OpenServerWindow(); }});
    // The controls' pop-ups, made at a control's first right-click, exist from the start.
    zv::EditPopupMenuHandler();
    zv::AnimationPopupMenuHandler();
    ShowToolWindows();
    FHooks = HookSteps();
    for (const std::string& id : zv::Commands().Ids())
      if (!LeftOutCommands.count(id)) FCommands.push_back(id);
    Log("walk: " + std::to_string(FCommands.size()) + " commands, " + std::to_string(FHooks.size()) +
        " hooks entries");
    QTimer::singleShot(0, this, [this] { Step(); });
  }

  void Run(const THookStep& step) {
    Log(step.Name);
    zv::RunCommand(step.Run);
  }

  void Step() {
    if (FSteps > 0 ? FStep >= FSteps : FDealt.size() >= FCommands.size()) {
      std::string undealt;
      for (const std::string& id : FCommands)
        if (!FDealt.count(id)) undealt += " " + id;
      Log("walk: commands never dealt:" + (undealt.empty() ? std::string(" none") : undealt));
      std::string never;
      for (const std::string& id : FCommands)
        if (!FTriggered.count(id)) never += " " + id;
      Log("walk: commands never enabled when dealt:" + (never.empty() ? std::string(" none") : never));
      std::string unoffered;
      for (const std::string& id : FDealt)
        if (!FOffered.count(id)) unoffered += " " + id;
      Log("walk: commands no window offered:" + (unoffered.empty() ? std::string(" none") : unoffered));
      // The server window closes, as at its Exit: its title begins as the main window's, which the test
      // finds by its title to close it.
      if (ServerWindowOpen()) {
        Log("walk: closing the server window");
        FServer->close();
      }
      Log("walk: done");
      return;
    }
    ++FStep;
    const std::string prefix = "step " + std::to_string(FStep) + ": ";
    const unsigned choice = Pick(100);
    if (choice < 60) {
      if (FCommandNext >= FCommandDeck.size()) {
        FCommandDeck = FCommands;
        Shuffle(FCommandDeck);
        FCommandNext = 0;
      }
      RunCommandStep(prefix, FCommandDeck[FCommandNext++]);
    } else if (choice < 72) {
      if (FHookNext >= FHookDeck.size()) {
        FHookDeck.clear();
        for (std::size_t i = 0; i < FHooks.size(); ++i) FHookDeck.push_back(i);
        Shuffle(FHookDeck);
        FHookNext = 0;
      }
      const THookStep& step = FHooks[FHookDeck[FHookNext++]];
      Log(prefix + step.Name);
      zv::RunCommand(step.Run);
    } else {
      WindowStep(prefix, choice);
    }
    QTimer::singleShot(20, this, [this] { Step(); });
  }

  // The actions of the command in every window that offers it: each item of a list.
  static std::vector<QPointer<QAction>> Offers(const std::string& id) {
    std::vector<QPointer<QAction>> actions;
    for (QWidget* top : QApplication::topLevelWidgets())
      for (zv::TCommandSet* set : top->findChildren<zv::TCommandSet*>()) {
        const std::vector<QAction*> items = set->Items(id);
        if (!items.empty())
          actions.insert(actions.end(), items.begin(), items.end());
        else if (QAction* action = set->Find(id))
          actions.emplace_back(action);
      }
    return actions;
  }

  // A list fills its items when its menu is about to show: every menu of every window fills.
  static void FillMenus() {
    for (QWidget* top : QApplication::topLevelWidgets())
      for (QMenu* menu : top->findChildren<QMenu*>()) QMetaObject::invokeMethod(menu, "aboutToShow");
  }

  // The window of the action, activated with its commands' states brought up to date.
  QWidget* Prepare(const QPointer<QAction>& action) {
    QWidget* owner = qobject_cast<QWidget*>(action && action->parent() ? action->parent()->parent() : nullptr);
    if (auto* form = qobject_cast<zv::TDocumentForm*>(owner)) {
      Activate(form);
      form->UpdateCommands();
    }
    return owner;
  }

  // A command of the colour dialog: the dialog opens as a user opens it, and once it shows the closer's
  // timer runs the command in it (RunInDialog) before closing it.
  void RunColorDialogStep(const std::string& prefix, const std::string& id) {
    std::vector<THookStep> openers = ColorDialogOpeners();
    const THookStep& opener = openers[Pick(openers.size())];
    FDialogCommand = id;
    FDialogPrefix = prefix;
    Run({prefix + "open the colour dialog for " + id + ": " + opener.Name, opener.Run});
    if (!FDialogCommand.empty()) {
      Log(prefix + id + " (no colour dialog showed)");
      FDialogCommand.clear();
    }
  }

  // Every visible widget of the open windows of which the test holds.
  template <class Test>
  std::vector<QPointer<QWidget>> VisibleWidgets(Test test) {
    std::vector<QPointer<QWidget>> found;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible() || qobject_cast<QMenu*>(top)) continue;
      for (QWidget* widget : top->findChildren<QWidget*>())
        if (widget->isVisible() && test(widget)) found.emplace_back(widget);
    }
    return found;
  }

  // Runs the step; where it finds nothing to act on, because an earlier step closed the windows that
  // held it, the walk's windows open again, one at a time, until it does.
  void WithWindowsReopened(const std::string& prefix, const std::string& id, const std::function<bool()>& step) {
    if (step()) return;
    std::vector<THookStep> openers = Openers();
    openers.push_back({"the tool windows", [this] { ShowToolWindows(); }});
    for (const THookStep& opener : openers) {
      Run({prefix + "reopen for " + id + ": " + opener.Name, opener.Run});
      // The tool windows follow the document that came forward in calls posted to them.
      QCoreApplication::processEvents();
      if (step()) return;
    }
    Log(prefix + id + " (no control of the open windows shows it now)");
  }

  // A command of a control's pop-up: the pop-up opens, as a right-click opens it, for a control of an
  // open window for which it shows the command (the first of those tried), and the command runs there.
  void RunControlMenuStep(const std::string& prefix, const std::string& id) {
    WithWindowsReopened(prefix, id, [&] { return TryControlMenuStep(prefix, id); });
  }

  bool TryControlMenuStep(const std::string& prefix, const std::string& id) {
    const bool animated = IsAnimatedControlCommand(id);
    zv::TAdvPopupMenuHandler& handler =
        animated ? zv::AnimationPopupMenuHandler() : zv::EditPopupMenuHandler();
    std::vector<QPointer<QWidget>> controls = VisibleWidgets([animated](QWidget* widget) {
      return animated ? dynamic_cast<zv::IAnimationControl*>(widget) != nullptr
                      : qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QPlainTextEdit*>(widget) != nullptr;
    });
    Shuffle(controls);
    QAction* action = handler.CommandSet().Find(id);
    if (!action) return true;
    FOffered.insert(id);
    for (const QPointer<QWidget>& control : controls) {
      if (!control) continue;
      handler.PrepareFor(control);
      if (animated) zv::AnimationPopupMenuHandler().PrepareAnimationItems(control);
      if (!action->isVisible()) continue;
      Trigger(prefix, id, " on a " + std::string(control->metaObject()->className()) + " in " + Title(control->window()),
              action);
      return true;
    }
    return false;
  }

  // Runs the command's action where it is enabled; the log names where it ran, or that it could not.
  void Trigger(const std::string& prefix, const std::string& id, const std::string& where, QAction* action) {
    if (!action->isEnabled()) {
      Log(prefix + id + where + " (disabled)");
      return;
    }
    Log(prefix + id + where);
    FTriggered.insert(id);
    action->trigger();
  }

  // A command of the window menu of the task panel's buttons: a right-click on a window's button opens
  // it (the closer closes it) and the command runs for that window; the list of windows the overflow
  // button offers shows when the panel is too narrow for every button, made so for the step.
  void RunTaskPanelStep(const std::string& prefix, const std::string& id) {
    zv::TMainForm* main = zv::MainForm();
    zv::TTaskStatusBar* bar = main ? main->StatusBar() : nullptr;
    zv::TTaskPanel* panel = bar ? bar->TaskPanel() : nullptr;
    if (!panel) return;
    FOffered.insert(id);
    // An earlier step may have hidden the status bar or the panel: they show again as a user shows them.
    const std::pair<const char*, std::function<bool()>> shows[] = {
        {"Options.StatusBar", [bar] { return bar->isVisible(); }},
        {"Options.WindowPanel", [bar] { return bar->TaskPanelVisible(); }}};
    for (const auto& [command, shown] : shows)
      if (!shown())
        if (QAction* show = main->CommandSet().Find(command))
          Run({prefix + "show for " + id + ": " + command, [show] { show->trigger(); }});
    if (!panel->isVisible()) {
      Log(prefix + id + " (the window panel is hidden)");
      return;
    }
    WithWindowsReopened(prefix, id, [&] { return TryTaskPanelStep(prefix, id, *bar, *panel); });
  }

  bool TryTaskPanelStep(const std::string& prefix, const std::string& id, zv::TTaskStatusBar& bar,
                        zv::TTaskPanel& panelRef) {
    zv::TTaskPanel* panel = &panelRef;
    if (panel->DocumentCount() == 0) return false;
    const auto click = [panel](Qt::MouseButton button, const QPoint& at) {
      const QPointF local(at), global(panel->mapToGlobal(at));
      QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
      QApplication::sendEvent(panel, &press);
      QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(panel, &release);
    };
    if (id == "TaskPanel.Windows") {
      const QRect wide = panel->geometry();
      if (panel->AllVisible())
        panel->RequestBounds(QRect(wide.left(), wide.top(), panel->FirstX() + panel->ButtonWidth(), wide.height()));
      if (!panel->AllVisible()) click(Qt::LeftButton, QPoint(panel->width() - 3, panel->height() / 2));
      bar.LayoutTaskPanel();
      const std::vector<QAction*> items = panel->CommandSet().Items(id);
      if (items.empty()) {
        Log(prefix + id + " (the panel shows every button)");
        return true;
      }
      QAction* item = items[Pick(items.size())];
      Log(prefix + id + ": " + item->text().toStdString());
      FTriggered.insert(id);
      item->trigger();
      return true;
    }
    const int index = static_cast<int>(Pick(static_cast<std::size_t>(std::max(panel->VisibleCount(), 1))));
    click(Qt::RightButton, QPoint(panel->FirstX() + index * panel->ButtonWidth() + panel->ButtonWidth() / 2,
                                  panel->height() / 2));
    if (!panel->MenuWindow()) return false;
    if (QAction* action = panel->CommandSet().Find(id))
      Trigger(prefix, id, " for " + panel->MenuWindow()->windowTitle().toStdString(), action);
    return true;
  }

  void RunCommandStep(const std::string& prefix, const std::string& id) {
    FDealt.insert(id);
    if (IsColorDialogCommand(id)) return RunColorDialogStep(prefix, id);
    if (IsEditBoxCommand(id) || IsAnimatedControlCommand(id)) return RunControlMenuStep(prefix, id);
    if (IsTaskPanelCommand(id)) return RunTaskPanelStep(prefix, id);
    // The server window its Exit closed opens again.
    if (IsServerCommand(id) && !ServerWindowOpen())
      Run({prefix + "reopen for " + id + ": server window", [this] { OpenServerWindow(); }});
    // The windows that offer the command; one of them, activated, runs it.
    std::vector<QPointer<QAction>> actions = Offers(id);
    if (actions.empty()) {
      FillMenus();
      actions = Offers(id);
    }
    // Its window may have been closed by an earlier step: open the walk's windows again, one at a time.
    for (const THookStep& opener : Openers()) {
      if (!actions.empty()) break;
      Run({prefix + "reopen for " + id + ": " + opener.Name, opener.Run});
      FillMenus();
      actions = Offers(id);
    }
    if (actions.empty()) {
      Log(prefix + id + " (no window offers it)");
      return;
    }
    FOffered.insert(id);
    QPointer<QAction> action = actions[Pick(actions.size())];
    QWidget* owner = Prepare(action);
    if (!action) return;
    Trigger(prefix, id, owner ? " in " + Title(owner) : "", action);
  }

  void WindowStep(const std::string& prefix, unsigned choice) {
    const std::vector<zv::TDocumentForm*> documents = Documents();
    zv::TMainForm* main = zv::MainForm();
    switch (choice % 7) {
      case 0:
        if (!documents.empty()) {
          zv::TDocumentForm* form = documents[Pick(documents.size())];
          Log(prefix + "activate " + Title(form));
          Activate(form);
        }
        break;
      case 1:
        if (!documents.empty()) {
          zv::TDocumentForm* form = documents[Pick(documents.size())];
          Log(prefix + "close " + Title(form));
          form->close();
        }
        break;
      case 2: {
        std::vector<THookStep> openers = Openers();
        const THookStep& opener = openers[Pick(openers.size())];
        Run({prefix + opener.Name, opener.Run});
        break;
      }
      case 3:
        if (main && main->DockBar()->GetToolPanelCount() > 0) {
          zv::TToolPanel* panel = main->DockBar()->GetToolPanel(static_cast<int>(Pick(
              static_cast<std::size_t>(main->DockBar()->GetToolPanelCount()))));
          const bool dock = !panel->Docked();
          Log(prefix + (dock ? "dock " : "float ") + zv::ToolClassName(panel->ToolFormClass()));
          panel->SetDocked(dock);
          if (!dock) panel->SetExpanded(true);
        }
        break;
      case 4: {
        // A floating tool window, a viewer or a dialog without modality comes to the front.
        std::vector<QWidget*> windows;
        for (QWidget* top : QApplication::topLevelWidgets())
          if (top->isVisible() && top != main) windows.push_back(top);
        if (!windows.empty()) {
          QWidget* window = windows[Pick(windows.size())];
          Log(prefix + "raise " + window->metaObject()->className() + " " + Title(window));
          window->raise();
          window->activateWindow();
        }
        break;
      }
      case 5:
        Log(prefix + "render to disk");
        zv::RunCommand([this] { StartRender(); });
        break;
      case 6:
        Log(prefix + "delete a render job");
        zv::RunCommand([this] { DeleteRender(); });
        break;
    }
  }

  unsigned FSeed;
  int FSteps;
  std::string FFiles;
  std::mt19937 FRandom;
  std::FILE* FLog = nullptr;
  QPointer<QWidget> FModal;
  QPointer<QDialog> FFindEntries;
  QPointer<zv::TServerForm> FServer;
  std::string FDialogCommand;  // a command of the colour dialog, run once the dialog shows
  std::string FDialogPrefix;
  int FModalTicks = 0;
  bool FAcceptRender = false;
  bool FToldLeftOver = false;
  int FStep = 0;
  std::vector<std::string> FCommands;
  std::vector<std::string> FCommandDeck;
  std::size_t FCommandNext = 0;
  std::vector<THookStep> FHooks;
  std::vector<std::size_t> FHookDeck;
  std::size_t FHookNext = 0;
  std::set<std::string> FTriggered;
  std::set<std::string> FDealt;
  std::set<std::string> FOffered;
};

}  // namespace

int main(int argc, char** argv) {
  return zv::RunProgram(argc, argv, [](QApplication& application) {
    zv::InstallWindowModules();
    const QStringList walk = qEnvironmentVariable("ZV_WALK").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (walk.size() != 2) return;
    // "deck": no count, the whole deck once.
    new TWalk(walk[0].toUInt(), walk[1] == QLatin1String("deck") ? 0 : std::max(1, walk[1].toInt()), qEnvironmentVariable("ZV_WALK_FILES").toStdString(),
              qEnvironmentVariable("ZV_WALK_LOG"), &application);
  });
}
