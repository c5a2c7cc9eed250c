/*
 * Gives document windows their shared life cycle, from registration to removal, and builds the
 * File menu they have in common. The constructor puts the window in a static list and subscribes
 * it to the eyedropper; the derived window then adds its menus and calls AfterConstruction, which
 * reports it to the frame, merges in the File commands and follows the file history. The
 * destructor undoes the subscriptions and tells the frame last. Calls to the main window go
 * through a replaceable frame hook, so the code also runs with no frame installed. Tool bar
 * fitting stands apart and works on any panel with a box layout.
 */
#include "ui/base/DocumentForm.h"

#include <QAction>
#include <QBoxLayout>
#include <QEvent>
#include <QMdiArea>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvDlgs.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/GuiHooksQt.h"
#include "platform/Hook.h"
#include "ui/base/Eyedropper.h"
#include "ui/base/FileHistory.h"
#include "ui/base/Hooks.h"

namespace zv {
using enum TFileTypeIndex;

namespace {

// Stored as a dynamic property on the QAction itself, so the group goes wherever the action goes
// and needs no table beside it.
const char* const GroupProperty = "zvGroupIndex";
constexpr int HistoryItems = 9;

// Holds plain pointers without owning them: the constructor appends and the destructor erases,
// which keeps the list in creation order. A function-local static is built on first use, whatever
// the order of static initialisation.
std::vector<TDocumentForm*>& AllDocuments() {
  static std::vector<TDocumentForm*> forms;
  return forms;
}

class TNoDocumentFrame : public IDocumentFrame {
public:
  QWidget* FrameWidget() override { return nullptr; }
  void DocumentAdded(TDocumentForm&) override {}
  void DocumentChanged(TDocumentForm&) override {}
  void DocumentRemoved() override {}
  void CloseFrame() override {}
};

IDocumentFrame& NoDocumentFrame() {
  static TNoDocumentFrame frame;
  return frame;
}

// With constinit the hook is set up at compile time, so a call from another static initialiser
// already finds the fallback.
constinit THook<IDocumentFrame> frameHook{&NoDocumentFrame};

}  // namespace

IDocumentFrame& DocumentFrame() { return frameHook.Get(); }

IDocumentFrame* InstallDocumentFrame(IDocumentFrame* frame) { return frameHook.Install(frame); }

// Gives 0 for a null action and for one that never got a group, since an unset property converts
// to 0. Such items therefore sort before group 1.
int TDocumentForm::GroupIndex(const QAction* action) {
  return action ? action->property(GroupProperty).toInt() : 0;
}

void TDocumentForm::SetGroupIndex(QAction* action, int group) { action->setProperty(GroupProperty, group); }

TDocumentForm::TDocumentForm(QWidget* parent) : QMdiSubWindow(parent), FCommands(new TCommandSet(this)) {
  // Closing destroys the window, so a pointer to it must not be used after close() has taken
  // effect.
  setAttribute(Qt::WA_DeleteOnClose);
  GuiFonts().ApplyUiFont(FormHandle(this));
  AllDocuments().push_back(this);
  Eyedropper().Add(MakeMethod<&TDocumentForm::EyedropperChanged>(this));
}

TDocumentForm::~TDocumentForm() {
  // Only a window that had menus in AfterConstruction subscribed to the history; the eyedropper
  // subscription below is made by the constructor and needs no such test.
  if (FSubscribed) FileHistoryManager().Remove(MakeMethod<&TDocumentForm::HistoryChanged>(this));
  Eyedropper().Remove(MakeMethod<&TDocumentForm::EyedropperChanged>(this));
  // A window deleted without closing leaves its item all the same.
  FileHistoryManager().DetachDocument(*this, -1);
  // Leaves the list before the frame is told, so a frame that walks DocumentForms() in answer no
  // longer meets this half-destroyed window.
  auto& forms = AllDocuments();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  // The main window updates its tool bar, status bar and menus once this window is gone.
  DocumentFrame().DocumentRemoved();
}

QMenu* TDocumentForm::AddMenu(const QString& title, int group) {
  auto* menu = new QMenu(title, this);
  SetGroupIndex(menu->menuAction(), group);
  FMenus.push_back(menu);
  // The first menu of group 1 becomes the File menu; later ones of that group stay ordinary menus.
  // Menus added after AfterConstruction come too late to be chosen there.
  if (group == 1 && !FFileMenu) FFileMenu = menu;
  return menu;
}

void TDocumentForm::AfterConstruction() {
  DocumentFrame().DocumentAdded(*this);
  // A window without menus gets no File menu and no history subscription, yet it still joins the
  // frame, takes the pick guard and adjusts its tool bar.
  if (!FMenus.empty()) {
    if (!FFileMenu) {
      // The File menu comes first.
      FFileMenu = new QMenu(QStringLiteral("&File"), this);
      SetGroupIndex(FFileMenu->menuAction(), 1);
      FMenus.insert(FMenus.begin(), FFileMenu);
    }
    BuildFileMenu();
    FileHistoryManager().Add(MakeMethod<&TDocumentForm::HistoryChanged>(this));
    FSubscribed = true;
    // Must follow BuildFileMenu, which creates the named places that the history fills.
    FileHistoryManager().FillMenu(FFileMenu);
  }
  // A window opened while a pick runs is guarded from the start.
  EyedropperChanged(nullptr);
  AdjustToolBar();
}

void TDocumentForm::HistoryChanged(TObject*) { FileHistoryManager().FillMenu(FFileMenu); }

void TDocumentForm::EyedropperChanged(TObject*) {
  // Clicking into a document window to pick from it neither activates nor raises the window. A
  // sub-window activates, and rises, when a click gives the focus to it or to one of its widgets: while
  // the pick runs, none of them takes the focus by a click.
  // The active window is already in front and keeps its focus by a click, as the pick started there
  // usually ends with keys for that window.
  const bool picking = Eyedropper().IsActive() && !(mdiArea() && mdiArea()->currentSubWindow() == this);
  // Without this test a second notice in the same state would go through the widgets again,
  // although their policies are already reduced.
  if (picking == FPickGuard) return;
  FPickGuard = picking;
  if (picking) {
    QList<QWidget*> widgets = findChildren<QWidget*>();
    widgets.prepend(this);
    for (QWidget* widget : widgets) {
      const Qt::FocusPolicy policy = widget->focusPolicy();
      if (!(policy & Qt::ClickFocus)) continue;
      FClickFocus.emplace_back(widget, policy);
      // Removes only the click bit and keeps the rest: StrongFocus, 11, becomes 9, so the Tab key
      // still reaches the widget. The full policy was saved on the line above for the way back.
      widget->setFocusPolicy(static_cast<Qt::FocusPolicy>(policy & ~Qt::ClickFocus));
    }
  } else {
    // A widget deleted during the pick leaves a null QPointer and is skipped.
    for (const auto& [widget, policy] : FClickFocus)
      if (widget) widget->setFocusPolicy(policy);
    FClickFocus.clear();
  }
}

void RegisterFileCommands() {
  Commands().Register({
      {"File.New.Fractal", "&Fractal", "Creates a new fractal.", "Ctrl+N"},
      {"File.New.Gradient", "&Gradient", "Creates a new gradient."},
      {"File.New.Transformation", "&Transformation File", "Creates a new transformation file."},
      {"File.New.Formula", "Fractal F&ormula File", "Creates a new fractal formula file."},
      {"File.New.Coloring", "&Coloring Algorithm File", "Creates a new coloring algorithm file."},
      {"File.New.Library", "Class &Library", "Creates a new class library file."},
      {"File.Duplicate", "&Duplicate", "Duplicates the active document in a new window.", "Ctrl+D"},
      {"File.Open", "&Open...", "Opens an existing document.", "Ctrl+O"},
      {"File.Close", "&Close", "Closes the active document.", "Ctrl+F4"},
      {"File.Browse", "&Browse...", "Opens a browser window to open and organize your documents.", "Ctrl+B"},
      {"File.Save", "&Save", "Saves the active document.", "Ctrl+S"},
      {"File.SaveAs", "Save &As...", "Saves the active document with a new name."},
      {"File.SaveCopy", "Save a Cop&y...", "Saves a copy of the active document."},
      {"File.SaveAll", "Sa&ve All", "Saves all open documents."},
      {"File.Exit", "E&xit", "Closes Zarvex Orbita.", "Alt+F4"},
  });
  // The file history fills in their captions and hints.
  for (int n = 1; n <= HistoryItems; ++n) Commands().Register({"File.History." + std::to_string(n), {}, {}});
}

// Starts from the full row, then hides buttons from the right until the rest fits. The extension
// button is created on the first call and found again by its object name later. Without a box
// layout nothing is changed and the present width is returned.
int FitToolBar(QWidget* bar, int width) {
  auto* layout = qobject_cast<QBoxLayout*>(bar->layout());
  if (!layout) return bar->width();
  auto* extension = bar->findChild<QToolButton*>(QStringLiteral("ExtensionButton"), Qt::FindDirectChildrenOnly);
  if (!extension) {
    extension = new QToolButton(bar);
    extension->setObjectName(QStringLiteral("ExtensionButton"));
    extension->setIcon(bar->style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, bar));
    extension->setToolButtonStyle(Qt::ToolButtonIconOnly);
    extension->setText(QStringLiteral("More Commands"));
    extension->setToolTip(QStringLiteral("More Commands"));
    extension->setAutoRaise(true);
    extension->setPopupMode(QToolButton::InstantPopup);
    extension->setMenu(new QMenu(extension));
    layout->addWidget(extension);
  }
  std::vector<QToolButton*> buttons;
  // Spacers and other widgets are passed over, as are buttons without a default action, because
  // the extension menu could not offer their command.
  for (int i = 0; i < layout->count(); ++i)
    if (auto* button = qobject_cast<QToolButton*>(layout->itemAt(i)->widget());
        button && button != extension && button->defaultAction())
      buttons.push_back(button);
  // Drops the layout's cached sizes first, since buttons have just been shown or hidden. Hidden
  // widgets do not count towards the minimum.
  const auto needed = [layout] {
    layout->invalidate();
    return layout->minimumSize().width();
  };
  // An earlier call for a narrower bar may have hidden some, so each call measures the whole row
  // afresh.
  for (QToolButton* button : buttons) button->show();
  extension->hide();
  if (needed() > width) {
    extension->show();
    // With no margins or spacing, five buttons of 30 need 150. For a width of 100 the extension
    // button of 20 appears, making 170, and hiding three gives 140, 110 and then 80, which is
    // returned.
    for (auto it = buttons.rbegin(); it != buttons.rend() && needed() > width; ++it) (*it)->hide();
  }
  QMenu* menu = extension->menu();
  menu->clear();
  // Tests isHidden() rather than isVisible(), which would also be false for each button while the
  // bar itself is not on screen.
  for (QToolButton* button : buttons)
    if (button->isHidden()) menu->addAction(button->defaultAction());
  return needed();
}

// Expects a menu whose own items already carry ascending group indexes. The groups are added in
// rising order because the insert position only moves forward.
void BuildSharedFileMenu(QMenu* menu, TDocumentForm* form, TCommandSet& commands) {
  int position = 0;
  int group = 1;
  // Moves past the window's own items of lower groups, then inserts there.
  auto insert = [&](QAction* action) {
    const QList<QAction*> existing = menu->actions();
    while (position < existing.size() && TDocumentForm::GroupIndex(existing[position]) < group) ++position;
    // A null position appends. With one own item of group 2, the shared items of group 1 go before
    // it, those of group 2 also before it, and those of group 3 after it.
    menu->insertAction(position < existing.size() ? existing[position] : nullptr, action);
    TDocumentForm::SetGroupIndex(action, group);
    ++position;
    return action;
  };
  auto item = [&](const std::string& id, std::function<void()> handler) { return insert(commands.Add(id, std::move(handler))); };
  auto separator = [&] { return insert(MakeSeparator(menu)); };
  // The windows of other modules open through the hooks registry.
  TModuleHooks& hooks = Hooks();
  const IDocumentFrame& frame = DocumentFrame();

  // Group 1: New, Duplicate, Open.
  auto* newMenu = new QMenu(QStringLiteral("&New"), menu);
  newMenu->menuAction()->setStatusTip(QStringLiteral("Creates a new document."));
  newMenu->addAction(commands.Add("File.New.Fractal", [&hooks] { hooks.NewFractalWindow(); }));
  newMenu->addSeparator();
  newMenu->addAction(commands.Add("File.New.Gradient", [&hooks] { hooks.NewGradientWindow(); }));
  newMenu->addSeparator();
  const struct {
    const char* id;
    TFileTypeIndex type;
  } editors[] = {{"File.New.Transformation", ftTransformation},
                 {"File.New.Formula", ftFormula},
                 {"File.New.Coloring", ftColoring},
                 {"File.New.Library", ftClassLibrary}};
  for (const auto& editor : editors) {
    // Copied into the handler by value, because the table and the loop variable are gone when the
    // command runs.
    const TFileTypeIndex type = editor.type;
    newMenu->addAction(commands.Add(editor.id, [&hooks, type] { hooks.NewEditorDocument(type); }));
  }
  insert(newMenu->menuAction())->setIcon(frame.FileMenuImage(fmiNew));
  if (form) item("File.Duplicate", [form] { form->FileDuplicateClick(); });
  item("File.Open", [] { ShowOpenDialog(DocumentFrame().FrameWidget()); })->setIcon(frame.FileMenuImage(fmiOpen));

  // Group 2: Close, Browse, the save commands.
  group = 2;
  if (form) {
    item("File.Close", [form] { form->FileCloseClick(); });
    separator();
  }
  item("File.Browse", [&hooks] { hooks.NewBrowserWindow(); })->setIcon(frame.FileMenuImage(fmiBrowse));
  separator();
  if (form && form->HasSaveCommands()) {
    item("File.Save", [form] { form->Save(); })->setIcon(frame.FileMenuImage(fmiSave));
    item("File.SaveAs", [form] { form->SaveAs(); });
    item("File.SaveCopy", [form] { form->SaveCopy(); });
    item("File.SaveAll", [] { TDocumentForm::SaveAll(); });
    separator();
  }

  // Group 3: the file history and Exit.
  group = 3;
  separator()->setObjectName(QStringLiteral("HistorySeparator"));
  for (int n = 1; n <= HistoryItems; ++n) {
    // Its handler needs the action's own data: connected below.
    QAction* history = item("File.History." + std::to_string(n), {});
    // The file history finds its places by these names.
    history->setObjectName(QStringLiteral("HistoryItem%1").arg(n));
    // Stays hidden until a history entry takes the place, so an unused one shows no blank line.
    history->setVisible(false);
    // The number is read from the action's data at the click, not now, so refilling the menu needs
    // no new connection. With the menu as context, the connection ends when the menu is destroyed.
    QObject::connect(history, &QAction::triggered, menu,
                     [history] { RunCommand([history] { FileHistoryManager().OpenItem(history->data().toInt()); }); });
  }
  separator();
  item("File.Exit", [] {
    DocumentFrame().CloseFrame();
  });
}

void TDocumentForm::BuildFileMenu() {
  // The commands must exist before UpdateCommands, which is virtual: a derived window's override
  // runs here and needs its own state ready.
  BuildSharedFileMenu(FFileMenu, this, *FCommands);
  UpdateCommands();
}

void TDocumentForm::SetFileCommandsEnabled(bool enabled) {
  // The flag is kept as well as applied, so a call before the menu is built takes effect once the
  // commands exist.
  FFileCommandsEnabled = enabled;
  EnableFileCommands();
}

void TDocumentForm::UpdateCommands() { EnableFileCommands(); }

void TDocumentForm::EnableFileCommands() {
  // Commands the window does not have, such as the save commands of a window without them, are not
  // found and are skipped. Close and Save All are left alone by this flag.
  for (const char* id : {"File.Duplicate", "File.Save", "File.SaveAs", "File.SaveCopy"})
    if (QAction* action = FCommands->Find(id)) action->setEnabled(FFileCommandsEnabled);
}

bool TDocumentForm::GetNormalPlace(TDocumentPlace& place) const {
  // A maximized or minimized window has no normal geometry to report; the caller's place is then
  // left untouched.
  if (isMaximized() || isMinimized()) return false;
  const QRect rect = geometry();
  // Right and Bottom lie one past the last pixel: left 10 and width 300 give 310, where
  // QRect::right() would say 309. SetPlace subtracts them again to get 300 back.
  place = {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
  return true;
}

void TDocumentForm::SetPlace(const TDocumentPlace& place, bool keepSize) {
  if (keepSize)
    move(place.Left, place.Top);
  else
    setGeometry(place.Left, place.Top, place.Right - place.Left, place.Bottom - place.Top);
}

void TDocumentForm::FileOpenClick() { ShowOpenDialog(DocumentFrame().FrameWidget()); }

std::vector<TDocumentForm*> TDocumentForm::DocumentForms() { return AllDocuments(); }

void TDocumentForm::SaveAll() {
  // Goes through a copy of the list, so a window opened meanwhile does not disturb the loop. The
  // results are ignored: one document that is not saved does not stop the others.
  for (IDocument* document : DocumentForms()) document->Save();
}

bool TDocumentForm::event(QEvent* event) {
  // The base class handles the event first, so the frame is told about a window that has already
  // processed its new title or activation.
  const bool result = QMdiSubWindow::event(event);
  if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::WindowActivate)
    DocumentFrame().DocumentChanged(*this);
  return result;
}

}  // namespace zv
