/*
 * Puts the browsing form into its two frames, a document window and a modal dialog, and gives the
 * rest of the program functions and hooks to open them. A frame builds the form, attaches its
 * callbacks and then asks for the caption again, because captions raised during construction had
 * no receiver. An item opened in the window goes to the opener of its file type, or of the nearest
 * parent type that takes it, and otherwise to the text editor. The dialog functions copy the
 * form's choices to the caller's variables only after acceptance, so a cancelled dialog leaves
 * them as they were.
 */
#include "ui/browser/Browser.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "foundation/CommonUtils.h"
#include "foundation/anim/AnimGeneral.h"
#include "foundation/entries/CompEntries.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/QtStrings.h"
#include "platform/AsciiText.h"
#include "ui/base/FileHistory.h"
#include "ui/base/MainWindow.h"
#include "ui/browser/BrowseEditCommands.h"
#include "ui/browser/BrowseForm.h"
#include "ui/browser/FindEntriesForm.h"
#include "ui/browser/core/PreviewThread.h"
#include "ui/base/Hooks.h"

namespace zv {
namespace {

// Opens a browsed file or entry as its kind's opener says: a fractal file, an entry of a parameter or
// gradient file and a MAP palette whole; false where it is left to the parent kind (and, from the browser,
// a render job, which opens as text).
bool OpenBrowsedAs(TKindOpener opener, const std::string& fileName, const std::string& entry) {
  // True ends the caller's walk up the type chain, false sends it on to the parent type. A
  // parameter or gradient file without an entry gives false, since these openers need one entry to
  // open, and so ends up as text unless a parent type takes it.
  switch (opener) {
    case TKindOpener::koFractal: Hooks().OpenFractalFile(fileName); return true;
    case TKindOpener::koParameterSet:
      if (entry.empty()) return false;
      Hooks().OpenParameterEntry(fileName, entry);
      return true;
    case TKindOpener::koGradient:
      if (entry.empty()) return false;
      Hooks().OpenGradientEntry(fileName, entry);
      return true;
    case TKindOpener::koMapPalette: Hooks().OpenMapPalette(fileName); return true;
    case TKindOpener::koRenderJob:
    case TKindOpener::koByParent: return false;
  }
  return false;
}

// Pass the dialog an earlier call returned to use it again. With null, or a dialog of another
// class, the cast gives null and a new one is made.
QDialog* FindEntriesInText(QWidget* owner, QDialog* shown, TFileType* type, const std::string& text,
                           std::function<void(const std::string& entry)> onSelect) {
  auto* form = qobject_cast<TFindEntriesForm*>(shown);
  if (!form) {
    form = new TFindEntriesForm(owner);
    form->SetBrowserMode(false);
    // The callback is stored only when the dialog is made: one used again keeps its first
    // callback, and the onSelect of the later call is dropped. The file name is left out because
    // the search runs over the given text, not a file.
    form->OnSelect = [onSelect = std::move(onSelect)](const std::string&, const std::string& entry) { onSelect(entry); };
    // The dialog belongs to the owner's top window and may outlive the owner: no calls to it then.
    QObject::connect(owner, &QObject::destroyed, form, [form] { form->DetachOwner(); });
  }
  // Set on each call, so a dialog used again searches the new text for the new type.
  form->SetSearchType(type);
  form->SetTypeFixed(true);
  form->SetEditorText(text);
  form->show();
  form->raise();
  form->activateWindow();
  return form;
}

}  // namespace

// Tries the file's own type first, then each parent in turn. For a parameter file with entry "A"
// the first step opens the entry and returns. With an unknown extension the loop never runs, and
// the file goes straight to the editor.
void OpenBrowsedItem(const std::string& fileName, const std::string& entry) {
  for (TFileType* type = FileTypeList().FindByExtension(fileName); type; type = type->GetParent())
    if (OpenBrowsedAs(type->Opener(), fileName, entry)) return;
  // Formula files and every other text open in the editor, at the entry.
  Hooks().OpenTextDocument(fileName);
  // The jump to the entry is optional: without an installed hook the document still opens, just
  // not at the entry. It comes after OpenTextDocument, so that the document is asked for before
  // the position in it.
  if (!entry.empty() && Hooks().GoToEditorEntry.Installed()) Hooks().GoToEditorEntry(fileName, entry);
}

// ---- the window

TBrowserWindow::TBrowserWindow(TFileType* filter, const std::string& startPath, bool storedFilter) {
  // Must come before the history item, whose text is built from this name: "Browser:BrowseForm".
  setObjectName(QStringLiteral("BrowseForm"));
  // The window's place is kept in the file history, under an item without a file.
  FileHistoryManager().AddDocument({}, "Browser:" + objectName().toStdString());
  FHasSaveCommands = false;
  auto* content = new QWidget(this);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  const std::string start = startPath.empty() ? ConfigManager().Browser->LastLocation : startPath;
  const TBrowserLayout stored = ReadBrowserLayout();
  // A filter passed in wins over the stored one. Without one, storedFilter decides: true takes the
  // box position saved in the layout, false keeps null, which means all files. The library setting
  // comes from the stored layout in either case.
  FForm = new TBrowseForm(bmWindow, filter || !storedFilter ? filter : FileTypeAtBoxPosition(stored.VisibleFiles), start,
                          {}, content, stored.LibraryOnly);
  layout->addWidget(FForm);
  setWidget(content);
  FForm->OnCaptionChanged = [this](const QString& caption) { setWindowTitle(caption); };
  // The form's constructor ran before the callback was attached, so the caption is produced again
  // to give the window its title.
  FForm->SetCaption();
  // The form may report a status before the window has a status bar, or before CreateStatusPanels
  // has added both panels. Such reports are dropped; the panels read the current texts when they
  // are made.
  FForm->OnStatusChanged = [this] {
    IMainWindow* main = MainWindow();
    TTaskStatusBar* bar = main ? main->DocumentStatusBar(this) : nullptr;
    if (!bar || bar->PanelCount() < 2) return;
    bar->SetPanelText(0, FForm->StatusItems()->text());
    bar->SetPanelText(1, FForm->StatusSize()->text());
  };
  FForm->OnOpenItem = [](const std::string& fileName, const std::string& entry) {
    RunCommand([&] { OpenBrowsedItem(fileName, entry); });
  };
  setMinimumSize(200, 200);
  resize(720, 520);
  AddMenu(QStringLiteral("&File"), 1);
  QMenu* edit = AddMenu(QStringLiteral("&Edit"), 2);
  edit->setObjectName(QStringLiteral("EditMenu"));
  const TCommandSet& commands = FForm->CommandSet();
  for (const char* id : {"Browser.Cut", "Browser.Copy", "Browser.Paste"}) commands.AddTo(edit, id);
  edit->addSeparator();
  commands.AddTo(edit, "Browser.Delete");
  commands.AddTo(edit, "Browser.Rename");
  edit->addSeparator();
  commands.AddTo(edit, "Browser.SelectAll");
  commands.AddTo(edit, "Browser.InvertSelection");
  // The states follow the focus and the selection; opening the menu reads them once more.
  connect(edit, &QMenu::aboutToShow, FForm, [this] { FForm->EditCommands().UpdateEditCommands(); });
  QMenu* view = AddMenu(QStringLiteral("&View"), 3);
  view->setObjectName(QStringLiteral("ViewMenu"));
  FForm->EditCommands().AddViewItems(view, true);
  // The checks follow the style, the grouping, the filter and the library of the moment.
  connect(view, &QMenu::aboutToShow, FForm, [this] { FForm->UpdateViewCommands(); });
  AfterConstruction();
}

void TBrowserWindow::closeEvent(QCloseEvent* event) {
  FileHistoryManager().DetachDocument(*this, -1);
  TDocumentForm::closeEvent(event);
}

// The form is a child widget, deleted only by the base destructor, so it can still be read here.
// Each window writes its folder as it goes, so the last one destroyed decides where the next
// browser starts.
TBrowserWindow::~TBrowserWindow() {
  ConfigManager().Browser->LastLocation = FForm->CurrentPath();
  // An exception leaving a destructor would end the program, so a failed write stops here.
  try {
    FForm->WriteLayout();
  } catch (const std::exception&) {
    // The layout is a convenience: a settings store that cannot be written is reported by the store.
  }
}

// The constructor takes the library setting from the stored layout, not from this window, so it is
// set again on the copy. The filter has to be there first: SetLibraryOnly(true) without a filter
// would choose one itself.
void TBrowserWindow::Duplicate() {
  // "All Files" stays all files.
  auto* copy = new TBrowserWindow(FForm->FileTypeFilter(), FForm->CurrentPath(), false);
  copy->Form()->SetLibraryOnly(FForm->LibraryOnly());
  copy->Form()->SetViewStyle(FForm->ViewStyle());
  if (IMainWindow* main = MainWindow()) main->AddDocument(copy);
  FileHistoryManager().RestorePlacement(*copy);
  copy->show();
}

void TBrowserWindow::ShowHelp() { TBrowseForm::ShowHelp(); }

// The order matters: OnStatusChanged writes the item text to panel 0 and the size text to panel 1.
void TBrowserWindow::CreateStatusPanels(TTaskStatusBar& statusBar) {
  statusBar.AddPanel(ScaleForDpi(160), FForm->StatusItems()->text());
  statusBar.AddPanel(ScaleForDpi(240), FForm->StatusSize()->text());
}

// ---- the dialogs

TBrowseDialog::TBrowseDialog(int mode, TFileType* type, const std::string& startPath, const std::string& baseClass,
                             QWidget* parent)
    : QDialog(parent) {
  setObjectName(QString::fromLatin1(BrowseDialogName));
  setMinimumSize(200, 200);
  resize(720, 540);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FForm = new TBrowseForm(mode, type, startPath, baseClass, this);
  layout->addWidget(FForm);
  FForm->OnCaptionChanged = [this](const QString& caption) { setWindowTitle(caption); };
  // Through done, which keeps the placement and the view choices, as Cancel does.
  FForm->OnAccept = [this] { done(QDialog::Accepted); };
  FForm->OnReject = [this] { reject(); };
  FForm->SetCaption();
  // Comes after FForm is set, because SerializeSettings reads and writes the view choices through
  // it.
  ConfigManager().LoadFormPlacement(static_cast<QWidget*>(this));
}

TBrowseDialog::~TBrowseDialog() = default;

// Starts from the form's present choices, so a value the serializer does not touch goes back
// unchanged.
void TBrowseDialog::SerializeSettings(TStructuredSerializer& serializer) {
  // Read when the form was made; read again here, the same values change nothing.
  TBrowseViewChoices choices = FForm->ViewChoices();
  SerializeViewChoices(serializer, choices);
  FForm->SetViewChoices(choices);
}

// Accepting and rejecting both end here, since QDialog's reject calls the virtual done. The
// placement is saved first, while the dialog is still on screen.
void TBrowseDialog::done(int result) {
  ConfigManager().SaveFormPlacement(static_cast<QWidget*>(this));
  QDialog::done(result);
}

// ---- the entry functions

TBrowserWindow* NewBrowserWindow() {
  auto* window = new TBrowserWindow();
  if (IMainWindow* main = MainWindow()) {
    main->AddDocument(window);
    FileHistoryManager().RestorePlacement(*window);
    main->FrameWidget()->show();
  }
  window->show();
  return window;
}

// The order is needed: a new filter rebuilds the tree and shows its location again, which would
// lose an entry already selected. A null type leaves the window's filter alone. GoToPath throws
// EBrowseException for a path it cannot find, and by then the new window is already open.
TBrowserWindow* BrowseToFile(TFileType* type, const std::string& path, const std::string& entry) {
  TBrowserWindow* window = NewBrowserWindow();
  if (type) window->Form()->SetFileTypeFilter(type);
  window->Form()->GoToPath(path);
  window->Form()->SelectEntry(entry);
  return window;
}

// With an empty fileName the dialog starts at the last file used for the type and selects no
// entry, as entryName would not belong to that file. Only such a call updates the last file;
// changing an existing reference leaves it alone.
bool BrowseForEntry(TFileType* type, std::string& fileName, std::string& entryName, const std::string& baseClass,
                    bool selectReplacement) {
  const bool startedEmpty = fileName.empty();
  const std::string start = startedEmpty ? ConfigManager().Browser->GetLastFileName(type) : fileName;
  TBrowseDialog dialog(bmOpen, type, start, baseClass, QApplication::activeWindow());
  if (!startedEmpty) dialog.Form()->SelectEntry(entryName);
  // Replaces the title the constructor set, "Select " and the type's noun. It names the old
  // reference, so it is built before the results overwrite fileName and entryName.
  if (selectReplacement)
    dialog.setWindowTitle(ToQString("Select replacement for " +
                               FormatEntryReference(fileName, entryName, type && IsClassLibraryType(type))));
  if (dialog.exec() != QDialog::Accepted) return false;
  fileName = dialog.Form()->SelectedFile();
  entryName = dialog.Form()->SelectedEntry();
  if (startedEmpty) ConfigManager().Browser->SetLastFileName(type, fileName);
  return true;
}

// An empty fileName starts at the last parameter file, but the accepted file is not recorded as
// the new last one.
bool BrowseForSaveParameters(std::string& fileName, std::string& entry, std::string& title, bool& saveFormulas) {
  TFileType* type = FileTypeList().GetFileType(TFileTypeIndex::ftParameter);
  const std::string start = fileName.empty() ? ConfigManager().Browser->GetLastFileName(type) : fileName;
  TBrowseDialog dialog(bmSave, type, start, {}, QApplication::activeWindow());
  dialog.Form()->SelectEntry(entry);
  dialog.Form()->SetTitle(title);
  // Only the formulas option matters for parameters; colour and opacity are passed as true and not
  // read back.
  dialog.Form()->SetSaveOptions(saveFormulas, true, true);
  if (dialog.exec() != QDialog::Accepted) return false;
  fileName = dialog.Form()->SelectedFile();
  entry = dialog.Form()->SelectedEntry();
  title = dialog.Form()->Title();
  saveFormulas = dialog.Form()->SaveFormulas();
  return true;
}

// Unlike the parameter version, an empty fileName is passed on as it is, without looking up the
// last file. The formulas option is fixed at false and not read back.
bool BrowseForSaveGradient(std::string& fileName, std::string& entry, std::string& title, bool& saveColor,
                           bool& saveOpacity) {
  TFileType* type = FileTypeList().GetFileType(TFileTypeIndex::ftGradient);
  TBrowseDialog dialog(bmSave, type, fileName, {}, QApplication::activeWindow());
  dialog.Form()->SelectEntry(entry);
  dialog.Form()->SetTitle(title);
  dialog.Form()->SetSaveOptions(false, saveColor, saveOpacity);
  if (dialog.exec() != QDialog::Accepted) return false;
  fileName = dialog.Form()->SelectedFile();
  entry = dialog.Form()->SelectedEntry();
  title = dialog.Form()->Title();
  saveColor = dialog.Form()->SaveColor();
  saveOpacity = dialog.Form()->SaveOpacity();
  return true;
}

// The caption is not shown; only its beginning counts. "Select replacement for X" makes
// BrowseForEntry build its own replacement title, while any other text leaves the dialog's normal
// caption.
bool BrowseForEntryWithCaption(TFileTypeIndex fileType, std::string& fileName, std::string& entryName,
                               const std::string& caption, const std::string& baseClass) {
  TFileType* type = FileTypeList().FindFileType(fileType);
  return BrowseForEntry(type, fileName, entryName, baseClass, StartsWithAscii(caption, "Select replacement for "));
}

// Connects the browser to the hooks, through which other code opens it without including its
// headers. Run it before any of these hooks is called.
void InstallBrowserWindows() {
  RegisterBrowserCommands();
  Hooks().NewBrowserWindow.Install([] { NewBrowserWindow(); });
  Hooks().BrowseToFile.Install(
      [](const std::string& fileName) { BrowseToFile(FileTypeList().FindByExtension(fileName), fileName, {}); });
  Hooks().BrowseForEntry.Install(&BrowseForEntryWithCaption);
  Hooks().FindEntriesInText.Install(&FindEntriesInText);
  Hooks().ClearPreviewCache.Install([] { PreviewCache().Clear(); });
  // Preview threads still running at the end get 10 seconds; one blocked longer finds the cache closed.
  if (QCoreApplication* application = QCoreApplication::instance())
    QObject::connect(application, &QCoreApplication::aboutToQuit,
                     [] { ShutDownPreviewThreads(LoadedPreviewCache()); });
  // The widget argument is ignored here and in the gradient hook: both dialogs take the active
  // window as their parent.
  Hooks().BrowseForSaveParameters.Install(
      [](std::string& fileName, std::string& entry, std::string& title, bool& saveFormulas, QWidget*) {
        return BrowseForSaveParameters(fileName, entry, title, saveFormulas);
      });
  Hooks().BrowseForSaveGradient.Install([](std::string& fileName, std::string& entry, std::string& title,
                                           bool& saveColor, bool& saveOpacity, QWidget*) {
    return BrowseForSaveGradient(fileName, entry, title, saveColor, saveOpacity);
  });
}

}  // namespace zv
