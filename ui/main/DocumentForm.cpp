/*
 * Gives document windows their shared frame: a list of the open ones, menus ordered by group
 * numbers, and a File menu whose commands turn errors into a message box. A window adds its own
 * menus first; AfterConstruction then completes the File menu around them and subscribes to the
 * file history, which refills the recent entries. Commands that create other windows call
 * functions kept in one shared set of openers, so those window classes need not be known here. The
 * destructor takes back the registration and the subscription.
 */
#include "ui/main/DocumentForm.h"

#include <QAction>
#include <QEvent>
#include <QMdiArea>
#include <QMenu>
#include <QTimer>

#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvDlgs.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/GuiHooksQt.h"
#include "platform/Exception.h"
#include "ui/main/FileHistory.h"
#include "ui/main/MainForm.h"

namespace zv {

namespace {

const char* const GroupProperty = "zvGroupIndex";
// FillMenu looks the entries up as HistoryItem1 to HistoryItem9, so this count and the names set
// below must stay in step with it.
constexpr int HistoryItems = 9;

std::vector<TDocumentForm*>& AllDocuments() {
  static std::vector<TDocumentForm*> forms;
  return forms;
}

// Tested at the click, so a command whose opener was not set ends in a readable message, such as
// "Creating fractals is not available in this version".
template <class F>
void Require(const F& opener, const char* what) {
  if (!opener) throw Exception(std::string("Creating ") + what + " is not available in this version");
}

}  // namespace

TWindowOpeners& WindowOpeners() {
  static TWindowOpeners openers;
  return openers;
}

// An exception must not travel on into Qt's event loop, so menu commands run through here. Only
// types derived from std::exception are caught.
void RunCommand(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& error) {
    // The box ends the message with exactly one "."; the silent abort shows nothing.
    if (!dynamic_cast<const EAbort*>(&error)) AdvMessageDlg(ErrorBoxText(error.what()), mtError, MsgDlgButtons({mbOK}), 0);
  }
}

// A null action, or one that never got a group, counts as group 0, below the groups used in the
// File menu.
int TDocumentForm::GroupIndex(const QAction* action) {
  return action ? action->property(GroupProperty).toInt() : 0;
}

void TDocumentForm::SetGroupIndex(QAction* action, int group) { action->setProperty(GroupProperty, group); }

TDocumentForm::TDocumentForm(QWidget* parent) : QMdiSubWindow(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  GuiFonts().ApplyUiFont(FormHandle(this));
  AllDocuments().push_back(this);
}

// Only a window that had menus subscribed, hence the flag. The refresh of the main window is
// queued with that window as its context, so Qt drops it if the main window goes first.
TDocumentForm::~TDocumentForm() {
  if (FSubscribed) FileHistoryManager().Remove(MakeMethod<&TDocumentForm::HistoryChanged>(this));
  auto& forms = AllDocuments();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  // The main window updates its tool bar, status bar and menus once this window is gone.
  if (TMainForm* main = MainForm()) QTimer::singleShot(0, main, [main] { main->ActiveFormChanged(); });
}

QMenu* TDocumentForm::AddMenu(const QString& title, int group) {
  auto* menu = new QMenu(title, this);
  SetGroupIndex(menu->menuAction(), group);
  FMenus.push_back(menu);
  if (group == 1 && !FFileMenu) FFileMenu = menu;
  return menu;
}

// Has to run after the AddMenu calls: with no menus yet, it would build no File menu and skip the
// history.
void TDocumentForm::AfterConstruction() {
  if (TMainForm* main = MainForm()) main->StatusBar()->AddDocument(this);
  if (!FMenus.empty()) {
    if (!FFileMenu) {
      // The File menu comes first.
      FFileMenu = new QMenu(QStringLiteral("&File"), this);
      SetGroupIndex(FFileMenu->menuAction(), 1);
      FMenus.insert(FMenus.begin(), FFileMenu);
    }
    // The history actions must exist before FillMenu can find them by name, so the menu is built
    // before the subscription and the first fill.
    BuildFileMenu();
    FileHistoryManager().Add(MakeMethod<&TDocumentForm::HistoryChanged>(this));
    FSubscribed = true;
    FileHistoryManager().FillMenu(FFileMenu);
  }
  AdjustToolBar();
}

void TDocumentForm::HistoryChanged(TObject*) { FileHistoryManager().FillMenu(FFileMenu); }

// Merges the shared items into what the window already put in the menu. If that is two items of
// group 2, then New, Duplicate and Open take positions 0 to 2, the shared group 2 items follow
// from position 3, still ahead of the window's two, and group 3 passes both and comes last. The
// position only moves forward, so groups must be built in rising order. Without a form, Duplicate,
// Close and the save commands are left out.
TFileMenuItems BuildSharedFileMenu(QMenu* menu, TDocumentForm* form) {
  TFileMenuItems items;
  int position = 0;
  int group = 1;
  // Moves past the window's own items of lower groups, then inserts there.
  auto insert = [&](QAction* action) {
    const QList<QAction*> existing = menu->actions();
    while (position < existing.size() && TDocumentForm::GroupIndex(existing[position]) < group) ++position;
    menu->insertAction(position < existing.size() ? existing[position] : nullptr, action);
    TDocumentForm::SetGroupIndex(action, group);
    // Steps over the new action: its group equals the current one, so the loop above would not
    // pass it and the next item would land in front.
    ++position;
    return action;
  };
  auto item = [&](const QString& text, const QString& hint, const QKeySequence& keys, std::function<void()> command) {
    auto* action = new QAction(text, menu);
    action->setStatusTip(hint);
    if (!keys.isEmpty()) action->setShortcut(keys);
    QObject::connect(action, &QAction::triggered, menu, [command] { RunCommand(command); });
    return insert(action);
  };
  auto separator = [&] {
    auto* action = new QAction(menu);
    action->setSeparator(true);
    return insert(action);
  };
  TWindowOpeners& open = WindowOpeners();

  // Group 1: New, Duplicate, Open.
  auto* newMenu = new QMenu(QStringLiteral("&New"), menu);
  newMenu->menuAction()->setStatusTip(QStringLiteral("Creates a new document."));
  auto add = [&](const QString& text, const QString& hint, const QKeySequence& keys, std::function<void()> command) {
    QAction* action = newMenu->addAction(text);
    action->setStatusTip(hint);
    if (!keys.isEmpty()) action->setShortcut(keys);
    QObject::connect(action, &QAction::triggered, newMenu, [command] { RunCommand(command); });
  };
  // The openers are static and outlive this function, and the command reads them at the click, so
  // one set after the menu was built still works.
  add(QStringLiteral("&Fractal"), QStringLiteral("Creates a new fractal."), QKeySequence(QStringLiteral("Ctrl+N")), [&open] {
    Require(open.NewFractalWindow, "fractals");
    open.NewFractalWindow();
  });
  newMenu->addSeparator();
  add(QStringLiteral("&Gradient"), QStringLiteral("Creates a new gradient."), {}, [&open] {
    Require(open.NewGradientWindow, "gradients");
    open.NewGradientWindow();
  });
  newMenu->addSeparator();
  const struct {
    const char* text;
    const char* hint;
    int type;
  } editors[] = {{"&Transformation File", "Creates a new transformation file.", 3},
                 {"Fractal F&ormula File", "Creates a new fractal formula file.", 4},
                 {"&Coloring Algorithm File", "Creates a new coloring algorithm file.", 5},
                 {"Class &Library", "Creates a new class library file.", 8}};
  for (const auto& editor : editors) {
    const int type = editor.type;
    add(QString::fromLatin1(editor.text), QString::fromLatin1(editor.hint), {}, [&open, type] {
      Require(open.NewEditorDocument, "formula files");
      open.NewEditorDocument(type);
    });
  }
  insert(newMenu->menuAction());
  if (form)
    items.Duplicate = item(QStringLiteral("&Duplicate"), QStringLiteral("Duplicates the active document in a new window."),
                           QKeySequence(QStringLiteral("Ctrl+D")), [form] { form->FileDuplicateClick(); });
  item(QStringLiteral("&Open..."), QStringLiteral("Opens an existing document."), QKeySequence(QStringLiteral("Ctrl+O")),
       [] { ShowOpenDialog(MainForm()); });

  // Group 2: Close, Browse, the save commands.
  group = 2;
  if (form) {
    item(QStringLiteral("&Close"), QStringLiteral("Closes the active document."), QKeySequence(QStringLiteral("Ctrl+F4")),
         [form] { form->FileCloseClick(); });
    separator();
  }
  item(QStringLiteral("&Browse..."), QStringLiteral("Opens a browser window to open and organize your documents."),
       QKeySequence(QStringLiteral("Ctrl+B")), [&open] {
         Require(open.NewBrowserWindow, "browser windows");
         open.NewBrowserWindow();
       });
  separator();
  if (form && form->HasSaveCommands()) {
    items.Save = item(QStringLiteral("&Save"), QStringLiteral("Saves the active document."),
                      QKeySequence(QStringLiteral("Ctrl+S")), [form] { form->SaveDocument(sfSave); });
    items.SaveGroup.push_back(items.Save);
    items.SaveGroup.push_back(item(QStringLiteral("Save &As..."), QStringLiteral("Saves the active document with a new name."),
                                   {}, [form] { form->SaveDocument(sfSaveAs); }));
    items.SaveGroup.push_back(item(QStringLiteral("Save a Cop&y..."), QStringLiteral("Saves a copy of the active document."),
                                   {}, [form] { form->SaveDocument(sfSaveCopy); }));
    // Kept out of SaveGroup because it concerns the other windows too: it stays enabled when this
    // window's file commands are disabled.
    item(QStringLiteral("Sa&ve All"), QStringLiteral("Saves all open documents."), {}, [] { TDocumentForm::SaveAll(); });
    separator();
  }

  // Group 3: the file history and Exit.
  group = 3;
  separator()->setObjectName(QStringLiteral("HistorySeparator"));
  for (int n = 1; n <= HistoryItems; ++n) {
    auto* history = new QAction(menu);
    history->setObjectName(QStringLiteral("HistoryItem%1").arg(n));
    history->setVisible(false);
    insert(history);
    // The index is read from the action at the click, not when the menu is built, so the latest
    // refill decides what the entry opens.
    QObject::connect(history, &QAction::triggered, menu,
                     [history] { RunCommand([history] { FileHistoryManager().OpenItem(history->data().toInt()); }); });
  }
  separator();
  item(QStringLiteral("E&xit"), QStringLiteral("Closes Zarvex Orbita."), QKeySequence(QStringLiteral("Alt+F4")), [] {
    if (TMainForm* main = MainForm()) main->close();
  });
  return items;
}

void TDocumentForm::BuildFileMenu() {
  const TFileMenuItems items = BuildSharedFileMenu(FFileMenu, this);
  FDuplicateItem = items.Duplicate;
  FSaveItem = items.Save;
  FSaveGroup = items.SaveGroup;
  // Applies the last state asked for, which may have been set before these actions existed.
  SetFileCommandsEnabled(FFileCommandsEnabled);
}

void TDocumentForm::SetFileCommandsEnabled(bool enabled) {
  FFileCommandsEnabled = enabled;
  if (!FFileMenu) return;
  if (FDuplicateItem) FDuplicateItem->setEnabled(enabled);
  for (QAction* action : FSaveGroup) action->setEnabled(enabled);
}

void TDocumentForm::FileOpenClick() { ShowOpenDialog(MainForm()); }

// Returns a copy, so a loop over it is not upset when windows join or leave the list meanwhile.
std::vector<TDocumentForm*> TDocumentForm::DocumentForms() { return AllDocuments(); }

void TDocumentForm::SaveAll() {
  for (TDocumentForm* form : DocumentForms()) form->SaveDocument(sfSave);
}

bool TDocumentForm::event(QEvent* event) {
  const bool result = QMdiSubWindow::event(event);
  if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::WindowActivate)
    if (TMainForm* main = MainForm()) main->StatusBar()->UpdateDocument(this);
  return result;
}

}  // namespace zv
