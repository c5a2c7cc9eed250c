#pragma once
// The base of every document window inside the main window: one shared File menu merged into the
// window's own menus, a place on the main window's tool bar and status bar, a button in the status
// bar's window panel, the save commands, and the help and shortcut hooks the main window calls on the
// active document window.
//
// Qt merges no menus: a document window keeps its menus to itself, each with a group index, and the
// main window rebuilds its menu bar by group whenever another window becomes active. Only menus in the
// menu bar take shortcuts, so only the active window's commands fire.
#include <QIcon>
#include <QMdiSubWindow>
#include <QPointer>
#include <vector>

#include "framework/controls/Commands.h"
#include "platform/Objects.h"
#include "ui/base/Documents.h"

class QKeyEvent;
class QMenu;

namespace zv {

class TDocumentForm;
class TTaskStatusBar;

// What a document window asks of the frame that holds it; the main window is the one frame.
class IDocumentFrame {
public:
  virtual ~IDocumentFrame() = default;
  // The parent of the program-wide dialogs.
  virtual QWidget* FrameWidget() = 0;
  // A document window joins the frame (its button in the window panel) or its caption changed.
  virtual void DocumentAdded(TDocumentForm& form) = 0;
  virtual void DocumentChanged(TDocumentForm& form) = 0;
  // A document window is gone: the frame updates its tool bar, status bar and menus later.
  virtual void DocumentRemoved() = 0;
  // File > Exit.
  virtual void CloseFrame() = 0;
  // The image the File menu shows beside New, Open, Browse or Save (the frame's tool bar artwork); a
  // frame without artwork shows none.
  virtual QIcon FileMenuImage(int /*image*/) const { return {}; }
};

// The File menu's images.
constexpr int fmiNew = 0;
constexpr int fmiOpen = 1;
constexpr int fmiBrowse = 2;
constexpr int fmiSave = 3;

// The frame of the document windows; without one (tests without a main window) a frame that ignores
// the calls and parents dialogs to nothing. The main window installs itself while it lives;
// InstallDocumentFrame returns the frame it replaces.
IDocumentFrame& DocumentFrame();
IDocumentFrame* InstallDocumentFrame(IDocumentFrame* frame);

// Save flags.
constexpr int sfSave = 0;
constexpr int sfSaveAs = 1;
constexpr int sfSaveCopy = 3;

class TDocumentForm : public QMdiSubWindow, public IDocument {
  Q_OBJECT
public:
  explicit TDocumentForm(QWidget* parent = nullptr);
  ~TDocumentForm() override;

  // The group index of a menu (its menu action) or of an item of the File menu.
  static int GroupIndex(const QAction* action);
  static void SetGroupIndex(QAction* action, int group);

  // Run by the derived window once its own menus and tool bar exist: joins the window panel, builds
  // the shared File menu, follows the file history and fits the tool bar.
  void AfterConstruction();

  bool HasSaveCommands() const { return FHasSaveCommands; }
  bool FileCommandsEnabled() const { return FFileCommandsEnabled; }
  // Enables or disables Duplicate, Save, Save As and Save a Copy.
  void SetFileCommandsEnabled(bool enabled);

  // The window's commands: its menus, tool bar and pop-ups show these actions.
  TCommandSet& CommandSet() const { return *FCommands; }
  // Sets every command's enabled and checked state from the window's state.
  virtual void UpdateCommands();

  // The window's own menus in order; the first with group 1 is the File menu.
  const std::vector<QMenu*>& Menus() const { return FMenus; }
  QMenu* AddMenu(const QString& title, int group);
  QMenu* FileMenu() const { return FFileMenu; }

  virtual void Duplicate() = 0;
  // The window's own tool bar panel, shown in the main window's tool bar while the window is active.
  virtual QWidget* GetToolBar() = 0;
  virtual void CreateStatusPanels(TTaskStatusBar& /*statusBar*/) {}
  virtual void DrawStatusPanel(int /*panel*/, const QRect& /*rect*/) {}
  // A key the main window did not use; true when the window used it.
  virtual bool HandleShortcut(QKeyEvent* /*event*/) { return false; }
  virtual void AdjustToolBar() {}
  // Returns whether the document was saved.
  virtual bool SaveDocument(int /*flags*/) { return true; }

  // ---- the document: by default the caption names it and it has no file and no changes
  std::string DocumentName() const override { return windowTitle().toStdString(); }
  std::string DocumentFileName() const override { return {}; }
  bool DocumentModified() const override { return false; }
  bool Save() override { return SaveDocument(sfSave); }
  bool SaveAs() override { return SaveDocument(sfSaveAs); }
  bool SaveCopy() override { return SaveDocument(sfSaveCopy); }
  bool GetNormalPlace(TDocumentPlace& place) const override;
  void SetPlace(const TDocumentPlace& place, bool keepSize) override;
  virtual void ShowHelp() {}

  // The shared File menu's commands.
  void FileOpenClick();
  void FileCloseClick() { close(); }
  void FileDuplicateClick() { Duplicate(); }
  void FileSaveClick() { Save(); }

  // Every document window, in creation order.
  static std::vector<TDocumentForm*> DocumentForms();
  // Save All: every document window saves, in that order.
  static void SaveAll();

protected:
  // A window without save commands (the browser) clears this before AfterConstruction.
  bool FHasSaveCommands = true;
  bool event(QEvent* event) override;

private:
  void BuildFileMenu();
  // Applies the stored flag to the file commands; a derived window's UpdateCommands need not call the base.
  void EnableFileCommands();
  void HistoryChanged(TObject* sender);
  void EyedropperChanged(TObject* sender);

  bool FFileCommandsEnabled = true;
  bool FSubscribed = false;
  TCommandSet* FCommands;  // a child of the window
  std::vector<QMenu*> FMenus;
  QMenu* FFileMenu = nullptr;
  // While the eyedropper picks: the widgets of the window that take the focus by a click, with their
  // own policies.
  std::vector<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> FClickFocus;
  bool FPickGuard = false;
};

// Registers the shared File menu's commands, once, with the frame's commands (InstallFractalWindows).
void RegisterFileCommands();
// The shared File menu's commands, added to the set, in their groups around the menu's own items.
// Without a form it is the main window's File menu: no Duplicate, Close or save commands.
void BuildSharedFileMenu(QMenu* menu, TDocumentForm* form, TCommandSet& commands);

// Fits a tool bar panel (a row of buttons in a box layout) into the given width: the buttons that do not
// fit, from the right end, make way for an extension button at the end whose menu holds their commands
// in the bar's order; a widget that stretches shrinks to its minimum first. Returns the width the row
// then needs, at most the given one unless even the extension button alone does not fit.
int FitToolBar(QWidget* bar, int width);

}  // namespace zv
