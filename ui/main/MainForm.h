#pragma once
// The program's multiple-document frame: a tool bar at the top, the dock bar with the tool windows at
// the right, the animation bar at the bottom of the work area, the status bar with its window panel,
// and the area in which the document windows live. TCustomMainForm, shared with the render-server
// window, shows the errors that event handlers raise.
#include <QImage>
#include <QMainWindow>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/controls/Commands.h"
#include "framework/controls/GenFormConfig.h"
#include "platform/Objects.h"
#include "ui/base/DocumentForm.h"
#include "ui/base/MainWindow.h"

class QLabel;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QUrl;

namespace zv {

class TWallpaper;
struct TFractalNotice;

class TAdvDockBar;
class TAdvImageList;
class TAdvSpeedButton;
class TAdvToolBar;
class TDocumentForm;
class TCommandSet;
class TTaskStatusBar;
class TToolForm;
class TToolPanel;

// Private window messages of the main window.
constexpr std::uint32_t WM_OPENCOMMANDLINE = 0x800A;


class TCustomMainForm : public QMainWindow {
  Q_OBJECT
public:
  explicit TCustomMainForm(QWidget* parent = nullptr);
  ~TCustomMainForm() override;

  // Shows the error later, from the event loop, in an error box; the silent abort shows nothing.
  void PostError(const std::exception& error);
  void PostErrorText(const std::string& message);
};

// Status modes.
constexpr int smNormal = 0;
constexpr int smHint = 1;
constexpr int smProgress = 2;

// The main tool bar's artwork: New, Open, Browse and Help, 16 by 16, drawn in the palette's colours.
QImage MainToolStrip(qreal scale, const QPalette& palette);

// The animation bar's artwork: Animate, Previous Key, Play, Next Key, Time Settings and Timeline.
QImage AnimationToolStrip(qreal scale, const QPalette& palette);

class TMainForm : public TCustomMainForm, public IFormSettings, public IMainWindow {
  Q_OBJECT
public:
  // The command-line parameters to open once the message loop runs (the program's own, without the
  // program path).
  explicit TMainForm(std::vector<std::string> commandLine = {});
  ~TMainForm() override;

  TTaskStatusBar* StatusBar() const { return FStatusBar; }
  TAdvToolBar* ToolBar() const override { return FToolBar; }
  int ToolBarPanelRoom() const override;
  TAdvToolBar* AnimationBar() const { return FAnimationBar; }
  TAdvDockBar* DockBar() const override { return FDockBar; }
  QMdiArea* ClientArea() const override { return FClientArea; }
  QWidget* MainToolPanel() const { return FMainToolPanel; }
  QMenu* BarMenu() const { return FBarMenu; }
  QMenu* ToolWindowsMenu() const { return FToolWindowsMenu; }
  QWidget* AnimationFrame() const { return FAnimationFrame; }
  const std::vector<QMenu*>& MainMenus() const { return FMainMenus; }
  const std::vector<QAction*>& WindowCommands() const { return FWindowCommands; }
  // The main window's commands, shown while no document window is active.
  TCommandSet& CommandSet() const { return *FCommands; }
  int StatusMode() const { return FStatusMode; }
  const std::string& BaseTitle() const { return FBaseTitle; }
  const std::string& ContextHelpKeyword() const override { return FContextHelpKeyword; }
  void SetContextHelpKeyword(const std::string& keyword) override { FContextHelpKeyword = keyword; }
  int DockScrollPosition() const override;
  void SetDockScrollPosition(int position) override;

  // The active document window, or nullptr.
  TDocumentForm* ActiveDocument() const;
  TTaskStatusBar* DocumentStatusBar(const QWidget* form) const override;
  QMdiSubWindow* AddDocument(TDocumentForm* form) override;

  void ActiveFormChanged();
  void UpdateStatusPanels();
  void UpdateTitleProgress();
  void LayOut();
  // Help for what has the focus: the context keyword, else the active document window's own page, else
  // the contents.
  void ShowContextHelp();
  // Hides all tool windows, or brings back the ones hidden before (F12).
  void ToggleToolWindows();
  // Shows or hides one tool window (Shift+F2 to Shift+F10).
  void ToggleToolWindow(TToolPanel* panel);
  // Follows the active fractal window's animation commands and frame.
  void UpdateAnimationBar();
  // Opens the documents of a later start, handed over by the single instance.
  void HandleInstanceMessage(const std::vector<std::string>& arguments, bool modalShowing);

  // The percentage the minimized title shows, or -1 (the fractal windows install it; none: no
  // percentage), and how a web page opens (the user's browser). Tests put recorders in their place.
  static std::function<int()>& TitleProgressSource();
  static std::function<void(const QUrl&)>& WebPageOpener();
  // After the start-up documents and action the window runs the greeting (the program's start hands it
  // the Welcome dialog); a host that hands none shows none.
  void GreetAfterStart(std::function<void()> greet) { FGreet = std::move(greet); }

  void SerializeSettings(TStructuredSerializer& serializer) override;

  // ---- the frame of the document windows
  QWidget* FrameWidget() override { return this; }
  void DocumentAdded(TDocumentForm& form) override;
  void DocumentChanged(TDocumentForm& form) override;
  void DocumentRemoved() override;
  void CloseFrame() override { close(); }
  QIcon FileMenuImage(int image) const override;

protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildStatusPanels();
  void CreateMenus();
  void CreateToolBar();
  void CreateAnimationBar();
  void ApplyViewSettings();
  void SetFrameFromInput();
  void RegisterToolForms();
  void PlaceToolBarPanel();
  void RebuildMenuBar();
  void DockBarChange();
  void HistoryChanged(TObject* sender);
  void HintChanged(const QString& hint);
  void OpenCommandLineDocuments();
  void ProgressChanged(TObject* sender, std::int32_t kind, const std::string& text, std::int32_t percent);
  bool HandleF11(QKeyEvent* event);
  void SaveLayout();
  void ConfigurationChanged(TObject* sender);
  // The active document changed, its current frame among others: the animation bar shows that frame.
  void ActiveFractalChanged(const TFractalNotice& notice);

  std::vector<std::string> FCommandLine;
  TTaskStatusBar* FStatusBar;
  QWidget* FClient;  // holds the bars and the client area; laid out by LayOut alone
  TAdvToolBar* FToolBar;
  QWidget* FMainToolPanel;
  TAdvDockBar* FDockBar;
  std::string FContextHelpKeyword;
  TAdvToolBar* FAnimationBar;
  QMdiArea* FClientArea;
  std::unique_ptr<TAdvImageList> FMenuImages;
  std::unique_ptr<TAdvImageList> FAnimationImages;
  TWallpaper* FWallpaper;  // a child of the client area
  std::vector<QMenu*> FMainMenus;  // File, Options, Window, Help
  std::vector<QAction*> FWindowCommands;
  QMenu* FToolWindowsMenu = nullptr;
  QMenu* FBarMenu = nullptr;
  TCommandSet* FCommands;  // a child of the window
  // Each tool window's panel and its command, in the Tool Windows submenu and the dock bar's pop-up.
  std::vector<std::pair<TToolPanel*, QAction*>> FToolItems;
  QTimer FMinimizedTimer;
  // The animation bar's frame: a button per animation command, the frame input and the time.
  QWidget* FAnimationFrame = nullptr;
  QLineEdit* FFrameEdit = nullptr;
  QLabel* FTimeLabel = nullptr;
  std::vector<std::pair<std::string, TAdvSpeedButton*>> FAnimationButtons;
  std::vector<QMetaObject::Connection> FAnimationLinks;
  // What F12 hid: the floating panels that were expanded, and whether the dock bar was rolled up.
  std::vector<QPointer<TToolPanel>> FHiddenFloating;
  // The floating tool windows of the stored layout, shown once the main window has been.
  std::vector<QPointer<TToolForm>> FRestoredFloating;
  bool FDockWasRolledUp = false;

  bool FClosing = false;
  bool FLayoutSaved = false;
  bool FMinimized = false;
  std::function<void()> FGreet;  // after the start (GreetAfterStart)
  std::string FBaseTitle;
  QPointer<TDocumentForm> FLastActive;
  bool FFirstActiveChange = true;
  QPointer<QWidget> FToolBarPanel;
  int FStatusMode = smNormal;
  // A rebuild runs; one asked for meanwhile runs after it.
  bool FStatusRebuilding = false;
  bool FStatusAgain = false;
  int FProgressPercent = 0;
  int FProgressChunks = 0;
};

// The help pages of the Help menu's topic items, in menu order.
std::vector<std::string> MainHelpTopics();
// The animation bar's time of a time in the animation's units: "0:00:00.00".
QString AnimationTimeText(std::int64_t timeUnits);
// The program's web site, as the Help menu opens it.
std::string ProductWebSite();

// The main window while it exists, else nullptr.
TMainForm* MainForm();

struct TToolWindowInfo;
// The frame's commands: the shared File menu's, the Options, Window and Help menus'. Registered once by
// the family's install (InstallFractalWindows), before any window.
void RegisterMainWindowCommands();
// The id of the command that shows or hides the tool window.
std::string ToolWindowCommand(const TToolWindowInfo& window);

}  // namespace zv
