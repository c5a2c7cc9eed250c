/*
 * Runs a text editor window from creation to closing: it decodes a file into the text control,
 * follows the caret, and encodes the text again on save. Changes of text and caret refresh the
 * status and commands at once, while the entry box waits for a 300 ms pause. The accepted file
 * type steers the highlighter, the entry box, several commands and the save dialog, so it is
 * changed through SetFileType alone. Loading and saving share the stored text format and both go
 * through SetFileName, which derives the type from the extension. A list of live windows, kept by
 * constructor and destructor, lets other code find open editors.
 */
#include "ui/editor/EditForm.h"

#include "framework/controls/AdvArtwork.h"

#include <QAbstractItemView>
#include <QTextDocument>
#include <QPainter>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "compiler/CompCompiler.h"
#include "compiler/CompObjects.h"
#include "engine/FracEngine.h"
#include "engine/FracLayerItems.h"
#include "engine/FracMapping.h"
#include "engine/FracColoring.h"
#include "engine/FracFormula.h"
#include "engine/FracSlots.h"
#include "foundation/GenClasses.h"
#include "foundation/GenUtils.h"
#include "foundation/entries/CompEntries.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvDlgs.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/GenHelp.h"
#include "framework/controls/QtStrings.h"
#include "framework/controls/UiFormulaHighlighterQt.h"
#include "platform/DisplayText.h"
#include "platform/AsciiText.h"
#include "platform/Exception.h"
#include "platform/FileIdentity.h"
#include "platform/Stream.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/FileHistory.h"
#include "ui/base/MainWindow.h"
#include "ui/editor/EditorArtwork.h"
#include "ui/editor/MessagesToolForm.h"
#include "document/FracReload.h"
#include "document/InteractiveFractal.h"
#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"

namespace zv {
using enum TFileTypeIndex;

namespace {

// Built at first use, so it does not depend on the start-up order of other static objects. The
// pointers do not own the windows: the constructor adds one and the destructor takes it out.
std::vector<TEditForm*>& AllEditForms() {
  static std::vector<TEditForm*> forms;
  return forms;
}

// The file's bytes; only a regular file is read, and memory follows what arrives.
std::string ReadTextFile(const std::string& fileName) {
  // A directory or a pipe is refused before it is opened, since reading a pipe could block the
  // window. When stat itself fails, the check is passed over and opening the stream has to report
  // the problem.
  struct stat info {};
  if (::stat(fileName.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    throw EFOpenError("Cannot open file \"" + fileName + "\". It is not a regular file.");
  TFileStream stream(fileName, fmOpenRead);
  std::string bytes;
  char buffer[65536];
  // A count of 0 or below ends the loop. A short read is appended as it came, so a file of 70000
  // bytes needs at least two rounds that deliver data.
  for (int64_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

// "/a/b.zfm" gives "/a", without the slash; a name that has no slash gives an empty folder.
std::string FolderOfPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// "/a/b.zfm" gives "b.zfm", and a name without a slash comes back whole. An empty path stays
// empty, which SaveDocument relies on for a window that has no file yet.
std::string NameOfPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The accepted root type of a type, else nullptr.
TFileType* AcceptedType(TFileType* type) { return type && type->EditorOpens() ? type->RootType() : nullptr; }

// TEditorSaveRequest::FilterIndex counts from 1 in this list, and the order array in SaveDocument
// must keep the same sequence. The last line, index 7, is the request's default and serves plain
// text.
const char* const SaveFilter[] = {"Transformation File (*.zxf)", "Fractal Formula File (*.zfm)",
                                  "Coloring Algorithm File (*.zcl)", "Class Library File (*.zlb)",
                                  "Parameter File (*.zpr)", "Gradient File (*.zgr)", "Any File (*)"};

}  // namespace

std::string RunSaveDialog(const TEditorSaveRequest& request) {
  QStringList filters;
  for (const char* filter : SaveFilter) filters << QString::fromLatin1(filter);
  IMainWindow* main = MainWindow();
  QFileDialog dialog(main ? main->FrameWidget() : nullptr, ToQString(request.Title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The filters must be in the dialog before selectNameFilter can pick one of them.
  dialog.setNameFilters(filters);
  // The index counts from 1 in the request and from 0 in the list. QStringList::value gives an
  // empty string for an index outside the list, where operator[] would be invalid.
  dialog.selectNameFilter(filters.value(request.FilterIndex - 1));
  dialog.setDefaultSuffix(ToQString(request.DefaultSuffix));
  dialog.setDirectory(ToQString(request.Folder));
  // Comes after setDirectory, so that a bare name is taken as one in the requested folder. An
  // untitled document may propose nothing, and the name box then stays empty.
  if (!request.ProposedName.empty()) dialog.selectFile(ToQString(request.ProposedName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

// Walks the layers of each fractal window with a collector, then hands the compilers it found to
// ReloadFormulas in one call per window. Windows without a match are not touched.
int ReloadFormulasUsing(const std::string& fileName) {
  struct TUsers final : TLayerEnumerator {
    const std::string& File;
    std::vector<TCompiler*> Found;
    explicit TUsers(const std::string& file) : File(file) {}
    void Add(TCompiler& compiler) {
      // An empty slot has no file to compare and nothing to reload.
      if (compiler.NoFormula()) return;
      // A compiler matches by its own file or by one of the files it uses, so saving a shared file
      // also reaches formulas stored elsewhere. It is added once, however many of its files match.
      bool uses = SameFile(compiler.FileName(), File);
      for (const std::string& used : compiler.GetUsedFiles()) uses = uses || SameFile(used, File);
      if (uses) Found.push_back(&compiler);
    }
    void VisitLayer(TLayerEngine& layer) override {
      // A layer holds three fixed slots and a list of transformations of varying length; a slot
      // left out here would keep drawing the old text after a save.
      Add(layer.GetFormula());
      Add(layer.GetInside());
      Add(layer.GetOutside());
      TTransformList& transforms = layer.GetMapping().Transforms();
      for (int32_t i = 0; i < transforms.Count(); ++i) Add(*transforms.Items(i));
    }
  };
  int reloaded = 0;
  // The loop runs over a local list, so a change to the manager's own list during a reload does
  // not disturb it.
  const std::vector<IFractalWindow*> windows = FractalManager().Windows();
  for (IFractalWindow* form : windows) {
    TUsers users(fileName);
    form->Document().GetLayers().Enumerate(users);
    if (users.Found.empty()) continue;
    ReloadFormulas(form->Document(), "Reload Formula", users.Found);
    // Counts compilers, not windows: one window with three matches and another with one give 4.
    reloaded += static_cast<int>(users.Found.size());
  }
  return reloaded;
}

// ---- creation

TEditForm::TEditForm(QWidget* parent)
    : TDocumentForm(parent),
      FEdit(new TEditorControl(this)),
      FFindDialog(new TAdvFindDialog(this)),
      FReplaceDialog(new TAdvReplaceDialog(this)) {
  setObjectName(QStringLiteral("EditForm"));
  // Appending keeps the list in creation order, which EditForms promises.
  AllEditForms().push_back(this);
  setWidget(FEdit);
  // With this policy the control emits customContextMenuRequested instead of showing its own menu;
  // CreateMenus connects that signal to the editor's pop-up menu.
  FEdit->setContextMenuPolicy(Qt::CustomContextMenu);
  setWindowTitle(ToQString(MakeUniqueCaption("File")));

  // Starting a running single-shot timer begins its wait again, so a burst of keys leads to one
  // update, 300 ms after the last of them, rather than a scan per key.
  FUpdateFormulaTimer.setInterval(300);
  FUpdateFormulaTimer.setSingleShot(true);
  connect(&FUpdateFormulaTimer, &QTimer::timeout, this, [this] { RunHandler([this] { UpdateCurrentEntry(); }); });
  connect(FEdit, &QPlainTextEdit::textChanged, this, [this] { EditChanged(); });
  connect(FEdit, &QPlainTextEdit::cursorPositionChanged, this, [this] { EditChanged(); });
  connect(FEdit, &QPlainTextEdit::selectionChanged, this, [this] { UpdateStatus(); });
  connect(FEdit, &TEditorControl::OverwriteChanged, this, [this] { UpdateStatus(); });
  connect(FEdit->document(), &QTextDocument::modificationChanged, this, [this] { UpdateStatus(); });
  connect(FEdit, &QPlainTextEdit::undoAvailable, this, [this] { UpdateStatus(); });
  connect(FEdit, &QPlainTextEdit::redoAvailable, this, [this] { UpdateStatus(); });
  FEdit->OnFileDropped = [this](const std::string& fileName, const std::string& entry) {
    RunCommand([&] { DropFile(fileName, entry); });
  };

  // SearchOptionsOf passes on just the case and whole word choices, so the direction is preset to
  // down and its controls are hidden and disabled in both dialogs.
  FFindDialog->SetOptions(FindOption(frDown) | FindOption(frHideUpDown) | FindOption(frDisableUpDown));
  FReplaceDialog->SetOptions(FindOption(frDown) | FindOption(frHideUpDown) | FindOption(frDisableUpDown));
  FFindDialog->OnFind = [this] { FindDialogFind(); };
  // Both events of the replace dialog share one handler, which tells find, replace and replace all
  // apart by the dialog's option flags.
  FReplaceDialog->OnFind = [this] { ReplaceDialogReplace(); };
  FReplaceDialog->OnReplace = [this] { ReplaceDialogReplace(); };
  // The place is remembered in the shared editor configuration, from which the Find command takes
  // it at the next opening, in whichever editor window that happens.
  FFindDialog->OnClose = [this] {
    ConfigManager().Editor->FindLeft = FFindDialog->GetLeft();
    ConfigManager().Editor->FindTop = FFindDialog->GetTop();
  };
  FReplaceDialog->OnClose = [this] {
    ConfigManager().Editor->ReplaceLeft = FReplaceDialog->GetLeft();
    ConfigManager().Editor->ReplaceTop = FReplaceDialog->GetTop();
  };

  // Must run before CreateToolBar, which looks up by name the commands that are registered here.
  CreateMenus();
  setWindowIcon(EditorDocumentIcon(nullptr));
  // Both managers keep a method bound to this window, so the destructor has to remove the same two
  // again.
  ClipboardManager().Add(MakeMethod<&TEditForm::ClipboardChanged>(this));
  ConfigManager().Add(MakeMethod<&TEditForm::ApplySettings>(this));
  AfterConstruction();
  // After the shared File menu, whose Open and Save the tool bar's first buttons show.
  CreateToolBar();
  AdjustToolBar();
  // Needs the tool bar first: it sets the font of FFormulaInput, which is null until CreateToolBar
  // has run.
  ApplySettings();
  ClipboardChanged();
  UpdateStatus();
}

// Takes the window out of everything that holds its address. Without this the next clipboard or
// settings change would call into a destroyed object, and EditForms would return a dangling
// pointer.
TEditForm::~TEditForm() {
  ClipboardManager().Remove(MakeMethod<&TEditForm::ClipboardChanged>(this));
  ConfigManager().Remove(MakeMethod<&TEditForm::ApplySettings>(this));
  ErrorManager().ReleaseSource(this);
  auto& forms = AllEditForms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
}

// Returns a copy, so a caller may close windows while it walks the list; the pointer of a window
// that has been destroyed is stale all the same.
std::vector<TEditForm*> TEditForm::EditForms() { return AllEditForms(); }

// Returned by reference: assigning to it replaces the dialog for all editor windows at once, and
// assigning an empty function brings RunSaveDialog back.
std::function<std::string(const TEditorSaveRequest&)>& TEditForm::SaveDialog() {
  static std::function<std::string(const TEditorSaveRequest&)> dialog;
  return dialog;
}

void TEditForm::ApplySettings(TObject*) {
  const TEditorConfiguration& settings = *ConfigManager().Editor;
  QFont font(ToQString(settings.Font.Name));
  // Together with the fixed pitch this steers Qt to a monospaced substitute when the configured
  // font is not installed.
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  // QFont takes point sizes above 0; for other values the font keeps its default size.
  if (settings.Font.Size > 0) font.setPointSize(settings.Font.Size);
  font.setBold(settings.Font.Style & fsBold);
  font.setItalic(settings.Font.Style & fsItalic);
  FEdit->setFont(font);
  FEdit->SetTabSize(settings.TabSize);
  FEdit->SetLineNumbers(settings.LineNumbers);
  FEdit->AutoIndent = settings.AutoIndent;
  FEdit->SmartHome = settings.SmartHome;
  FEdit->SmartTab = settings.SmartTab;
  FEdit->TabCharacters = settings.TabCharacters;
  // Plain text has no highlighter. One that is made later gets the same attributes in SetFileType.
  if (FHighlighter) FHighlighter->AssignAttributes(settings.Attributes);
  QFont bold = FFormulaInput->font();
  bold.setBold(true);
  FFormulaInput->setFont(bold);
}

// Paste depends on whether the clipboard holds text, so the commands are enabled or disabled anew.
void TEditForm::ClipboardChanged(TObject*) { UpdateCommands(); }

// ---- type, name, loading

TFileTypeIndex TEditForm::FileTypeIndex() const { return FFileType ? FFileType->GetKind() : ftNoType; }

// The document's own flag is the single record of unsaved changes; undoing back to the saved state
// clears it again.
bool TEditForm::Modified() const { return FEdit->document()->isModified(); }

void TEditForm::SetFileType(TFileType* type) {
  // From here on the type is either null or a root type that the editor opens, and FFileType never
  // holds anything else.
  type = AcceptedType(type);
  // The two returns cover "same type, highlighter in place" and "plain text before and after".
  // They spare the text a needless recolouring and an untitled window a new caption.
  if (type == FFileType && FHighlighter) return;
  if (type == FFileType && !type) return;
  FFileType = type;
  // An untitled window is named after its type, so its caption changes with it. A window with a
  // file keeps the file's name.
  if (FUntitled) setWindowTitle(ToQString(MakeUniqueCaption(type ? type->GetName() : std::string("File"))));
  if (type) {
    if (!FHighlighter) {
      FHighlighter = new TFormulaSyntaxHighlighter(FEdit);
      FHighlighter->AssignAttributes(ConfigManager().Editor->Attributes);
    }
    const TFileTypeIndex index = type->GetKind();
    FHighlighter->SetParameterMode(index == ftParameter || index == ftGradient);
    // The text already in the window has to be coloured again under the mode just set.
    FHighlighter->rehighlight();
  } else if (FHighlighter) {
    delete FHighlighter;
    // ApplySettings and the tests above take a non-null pointer for a living highlighter.
    FHighlighter = nullptr;
  }
  // A disabled box also switches off Ctrl+Q, as HandleShortcut asks for its state.
  FFormulaInput->setEnabled(type != nullptr);
  setWindowIcon(EditorDocumentIcon(type));
  UpdateCommands();
}

void TEditForm::SetFileName(const std::string& fileName) {
  FFileName = fileName;
  // Cleared before SetFileType, which would otherwise make up a unique caption that the last line
  // here replaces at once.
  FUntitled = false;
  SetFileType(FileTypeList().FindByExtension(fileName));
  setWindowTitle(ToQString(NameOfPath(fileName)));
}

void TEditForm::LoadFile(const std::string& fileName) {
  const TWaitCursor wait;
  // Reading and decoding finish before the first member changes, so an exception from either
  // leaves text, name and format as they were.
  const TDecodedTextFile file = DecodeTextFile(ReadTextFile(fileName));
  FFormat = file.Format;
  // Set before the text, so that the highlighter for the new type is already attached when the
  // text arrives.
  SetFileName(fileName);
  FEdit->setPlainText(ToQString(file.Text));
  FEdit->ResetEditedLine();
  FEdit->document()->setModified(false);
  UpdateStatus();
  // What the tracker remembers belongs to the previous text. After the reset the box is filled
  // right here instead of after the timer's pause.
  FTracker.Reset();
  UpdateCurrentEntry();
}

// The source's file name is not taken over, so the two windows do not come to stand for the same
// file.
void TEditForm::Assign(const TEditForm& source) {
  SetFileType(source.FFileType);
  FFormat = source.FFormat;
  FEdit->setPlainText(source.FEdit->toPlainText());
  FEdit->ResetEditedLine();
  FEdit->setOverwriteMode(source.FEdit->overwriteMode());
  QTextCursor cursor = FEdit->textCursor();
  // characterCount includes the closing paragraph mark, so the last valid caret position is one
  // less: "abc" counts 4 and allows positions 0 to 3, an empty document counts 1 and allows 0.
  // Setting a position beyond that would fail.
  cursor.setPosition(std::min(source.FEdit->textCursor().position(), FEdit->document()->characterCount() - 1));
  FEdit->setTextCursor(cursor);
  FEdit->document()->setModified(true);
}

// ---- the document window

void TEditForm::Duplicate() {
  TEditForm* copy = NewEditorDocument(FileTypeIndex());
  copy->Assign(*this);
}

QWidget* TEditForm::GetToolBar() { return FToolBar; }

void TEditForm::CreateStatusPanels(TTaskStatusBar& bar) {
  // UpdateStatus writes panels 0 to 3 and returns early when the bar has fewer than four, so the
  // two numbers belong together.
  for (int i = 0; i < 4; ++i) bar.AddPanel(ScaleForDpi(100));
  // The texts are filled in from the event loop, once the caller has finished with the bar. With
  // this window as context, the call is dropped if the window is gone by then.
  QTimer::singleShot(0, this, [this] { UpdateStatus(); });
}

void TEditForm::AdjustToolBar() {
  if (!FToolBar) return;
  IMainWindow* main = MainWindow();
  if (!main || !main->ToolBar()) return;
  // The formula box takes what room is left, up to some more than it needs; in a narrow bar the
  // buttons at the end go into the extension button's menu.
  const int room = main->ToolBarPanelRoom();
  const int needed = FitToolBar(FToolBar, room);
  // At a scale of 1, a bar with a natural width of 600 becomes 700 wide in a room of 900, and 650
  // in a room of 650. It does not go below what FitToolBar says the remaining buttons need.
  FToolBar->resize(std::max(needed, std::min(room, FToolBarWidth + ScaleForDpi(100))), FToolBar->sizeHint().height());
}

// Returns true once the text is on disk and false when the user cancels the dialog; a failed write
// leaves by an exception. The window's name, format and modified flag change after the write has
// been committed, and not at all for a saved copy.
bool TEditForm::SaveDocument(int flags) {
  std::string fileName = FFileName;
  // A document without a file needs the dialog whatever the flags say; otherwise one of the two
  // lowest flag bits asks for it.
  if (fileName.empty() || (flags & 3) != 0) {
    TEditorSaveRequest request;
    if (FFileType) {
      // Skips the first character of the extension and takes the next three, so ".zfm" becomes
      // "zfm"; the dialog adds the dot itself.
      request.DefaultSuffix = FFileType->DefaultExtension()->GetExtension().substr(1, 3);
      request.Folder = ConfigManager().Folder->GetFolder(FFileType->GetDefaultFolderKind());
      request.Title = "Save " + FFileType->GetName() + " File";
      // Same sequence as SaveFilter: a formula file stands second here, so it gets FilterIndex 2.
      // A kind that is not listed keeps the default 7.
      const TFileTypeIndex order[] = {ftTransformation, ftFormula, ftColoring, ftClassLibrary, ftParameter, ftGradient};
      for (int i = 0; i < 6; ++i)
        if (order[i] == FFileType->GetKind()) request.FilterIndex = i + 1;
    } else {
      request.Title = "Save Text File";
      request.DefaultSuffix = "txt";
      request.Folder = ConfigManager().Folder->GetFolder(0);
    }
    // A copy gets a name derived from the caption, which works for untitled windows too. Otherwise
    // the current file name is proposed, or nothing when there is none.
    request.ProposedName = flags == sfSaveCopy ? MakeCopyName(windowTitle().toStdString()) : NameOfPath(FFileName);
    // A named document starts in its own folder, while a copy starts in the configured one.
    if (!FFileName.empty() && flags != sfSaveCopy) request.Folder = FolderOfPath(FFileName);
    fileName = SaveDialog() ? SaveDialog()(request) : RunSaveDialog(request);
    if (fileName.empty()) return false;
  }
  {
    const TWaitCursor wait;
    // The encoder works with a local format, which is stored in FFormat after the commit. A failed
    // write or a saved copy thus leaves the window's format alone.
    TTextFileFormat format = FFormat;
    const std::string bytes = EncodeTextFile(FEdit->Utf8Text(), format);
    // Through a temporary file: a failed write leaves the old file whole, and this window as it was. A
    // link stays a link: the file it leads to gets the text. A read-only file fails as a write would.
    const std::string target = DocumentSaveTarget(fileName);
    // The check looks at the file that is really written, while the message names the one the user
    // chose.
    if (IsReadOnlyFile(target)) throw ESafeSaveError(ReadOnlyFileMessage(fileName));
    TSafeFileStream stream(target, fmCreate);
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.Commit();
    // Comes before the reload further down, and also runs for a copy, which may have replaced an
    // existing file.
    FileManager().NotifyFileChanged(fileName);
    // A copy ends here: the window keeps its name, its modified flag and its place in the history,
    // and no formulas are reloaded.
    if (flags == sfSaveCopy) return true;
    FFormat = format;
  }
  // The fractals that use the file draw what was saved.
  RunCommand([&] { ReloadFormulasUsing(fileName); });
  FEdit->document()->setModified(false);
  // The type follows the new extension, so saving under a different one can change the
  // highlighter, the caption and the commands.
  SetFileName(fileName);
  UpdateStatus();
  FileHistoryManager().DocumentSaved(*this, fileName, {}, {});
  return true;
}

bool TEditForm::HandleShortcut(QKeyEvent* event) {
  // The keypad bit is masked out, and the rest must be Control alone: Ctrl+Shift+Q is not taken.
  // While the box is disabled the key is left to others.
  if (event->key() == Qt::Key_Q && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier &&
      FFormulaInput->isEnabled()) {
    FFormulaInput->setFocus();
    FFormulaInput->showPopup();
    return true;
  }
  return false;
}

void TEditForm::UpdateCommands() {
  TDocumentForm::UpdateCommands();
  const TCommandSet& commands = CommandSet();
  // This can be called while the window is still being built, before CreateMenus has registered
  // the editor's commands.
  if (!commands.Find("Editor.Undo")) return;
  const bool selection = FEdit->textCursor().hasSelection();
  commands.SetEnabled("Editor.Undo", FEdit->document()->isUndoAvailable());
  commands.SetEnabled("Editor.Redo", FEdit->document()->isRedoAvailable());
  commands.SetEnabled("Editor.Cut", selection);
  commands.SetEnabled("Editor.Copy", selection);
  commands.SetEnabled("Editor.Delete", selection);
  commands.SetEnabled("Editor.Paste", ClipboardManager().HasText());
  // New entries are offered for every accepted type except class libraries; plain text has no type
  // and gets none.
  commands.SetEnabled("Editor.NewEntry", FFileType && FFileType->GetKind() != ftClassLibrary);
  commands.SetEnabled("Editor.CheckClassSyntax", FFileType != nullptr);
  commands.SetEnabled("Editor.FindFormulas", FFileType != nullptr);
}

void TEditForm::ShowHelp() {
  // With a word at the caret the help opens at that keyword, otherwise at the page on the editors.
  const std::string word = WordAtCaret(FEdit->State());
  if (word.empty())
    HelpViewer().ShowTopic(QStringLiteral("Html/editors/editors.html"));
  else
    HelpViewer().ShowKeyword(ToQString(word));
}

void TEditForm::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open when the user cancels or the document is not to be
  // closed yet. The history lets go of the document only after this question is settled.
  if (!QuerySaveBeforeClose(*this)) {
    event->ignore();
    return;
  }
  FileHistoryManager().DetachDocument(*this, -1);
  TDocumentForm::closeEvent(event);
}

bool TEditForm::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    // Forces the next update to determine the entry afresh, even if the caret has not moved since
    // the window was last active.
    FTracker.Reset();
    FUpdateFormulaTimer.start();
    UpdateStatus();
  }
  return TDocumentForm::event(event);
}

// ---- status and the current entry

void TEditForm::EditChanged() {
  FUpdateFormulaTimer.start();
  UpdateStatus();
}

void TEditForm::UpdateStatus() {
  // Done before the bar is looked up, so the commands are right even when no status bar is
  // available to this window.
  UpdateCommands();
  IMainWindow* main = MainWindow();
  TTaskStatusBar* bar = main ? main->DocumentStatusBar(this) : nullptr;
  if (!bar || bar->PanelCount() < 4) return;
  const QTextCursor cursor = FEdit->textCursor();
  // Qt counts blocks and positions from 0, so the start of the text shows as row 1, column 1. The
  // column counts characters as Qt stores them, and a tab is one of them.
  bar->SetPanelText(0, QStringLiteral(" Row: %1").arg(cursor.blockNumber() + 1));
  bar->SetPanelText(1, QStringLiteral(" Column: %1").arg(cursor.positionInBlock() + 1));
  bar->SetPanelText(2, Modified() ? QStringLiteral(" Modified") : QStringLiteral(" Saved"));
  bar->SetPanelText(3, FEdit->overwriteMode() ? QStringLiteral(" Overwrite") : QStringLiteral(" Insert"));
}

void TEditForm::UpdateCurrentEntry() {
  // Filling the box would wipe the list while the user is choosing from it. Plain text has no
  // entries to show.
  if (!FFileType || FFormulaInput->view()->isVisible()) return;
  const int line = FEdit->textCursor().blockNumber();
  // The tracker fetches the lines it wants through the callback, so the whole text need not be
  // converted at each pause. The lambda captures nothing and receives the document as its context
  // pointer.
  const bool known = FTracker.Update(
      line, FEdit->document(),
      [](const void* context, int n) {
        return static_cast<const QTextDocument*>(context)->findBlockByNumber(n).text().toStdString();
      },
      FEdit->blockCount());
  if (!known) return;
  // The box now holds a single name; the full list is built when it drops down. Changing it from
  // code does not emit activated, so the caret stays where it is.
  FFormulaInput->clear();
  FFormulaInput->addItem(ToQString(FTracker.Name()));
  FFormulaInput->setCurrentIndex(0);
}

void TEditForm::FillFormulaList() {
  std::vector<TEditorEntry> entries = ScanEntries(FEdit->Utf8Text());
  const int line = FEdit->textCursor().blockNumber();
  std::string current;
  int best = -1;
  for (const TEditorEntry& entry : entries)
    if (entry.Line <= line && entry.Line > best) best = entry.Line, current = entry.Name;
  // Sorted by name without regard to ASCII case. The current entry had to be found before this,
  // and is recognised by its name from here on.
  std::sort(entries.begin(), entries.end(),
            [](const TEditorEntry& a, const TEditorEntry& b) { return LowerAscii(a.Name) < LowerAscii(b.Name); });
  FFormulaInput->clear();
  int selected = 0;
  for (const TEditorEntry& entry : entries) {
    // Before the item is added, the count equals the index it is about to get.
    if (entry.Name == current) selected = FFormulaInput->count();
    FFormulaInput->addItem(ToQString(entry.Name));
  }
  // Index -1 shows an empty box; item 0 stands in when the caret is above the first entry.
  FFormulaInput->setCurrentIndex(entries.empty() ? -1 : selected);
}

// ---- the class check, drops

void TEditForm::CheckClassSyntax() {
  // The check compiles from the file, not from the window, so the text has to be saved first.
  // Cancelling the save dialog ends the command.
  if (!SaveDocument(sfSave)) return;
  TErrorManager& errors = ErrorManager();
  // Drops what an earlier check of this window reported before the source is registered again
  // under the current file name.
  errors.ReleaseSource(this);
  errors.SetSource(this, "all classes in '" + NameOfPath(FFileName) + "'");
  errors.ClearFor(this);
  const TWaitCursor wait;
  TEntryFileHandle file = FileManager().OpenFile(FFileName, false);
  TErrorManagerWarnings listener(this, FFileName);
  // An exception ends the loop at the first class with an error, so the classes after it are not
  // compiled in this run. Warnings go to the listener along the way.
  try {
    const int count = file->Count();
    for (int i = 0; i < count; ++i)
      if (file->GetEntry(i)->IsClass()) ClassCompilerCache().GetClass(*file, i, &listener);
    errors.NotifyFor(this);
  } catch (const ECompileError& error) {
    // The error may lie in another file that a class draws on; the window's own file is named when
    // the error gives none.
    errors.AddMessage(this, error.Code(), error.Position(), error.Message(), FirstNonEmpty(error.FileName(), FFileName));
  }
}

void TEditForm::FindFormulas() {
  // Plain text has no entries to list. The dialog is held in a QPointer, so the value passed on
  // below is null once the dialog has been destroyed.
  if (!FFileType) return;
  // The same window serves again, with the text as it is now.
  FFindEntriesWindow = Hooks().FindEntriesInText(this, FFindEntriesWindow, FFileType, FEdit->Utf8Text(),
                                                 [this](const std::string& entry) {
                                                   RunCommand([&] { GoToEditorEntry(this, entry); });
                                                 });
}

void TEditForm::DropFile(const std::string& fileName, const std::string& entry) {
  const TFileType* type = FileTypeList().FindByExtension(fileName);
  // A file of an unknown type, or of one that the editor does not take, is ignored without a
  // message.
  if (!type || !type->EditorTakesDrop()) return;
  TEditForm* other = FindEditorWindow(fileName);
  if (other && other != this) {
    AdvMessageDlg("This document is already open:\r" + fileName + ".", mtWarning, MsgDlgButtons({mbOK}), 0);
    return;
  }
  // Dropping the window's own file moves the caret at most; the text is not loaded again, so
  // unsaved edits stay.
  if (other == this) {
    if (!entry.empty()) GoToEditorEntry(this, entry);
    return;
  }
  // Unsaved edits are never dropped without asking.
  if (!QuerySaveBeforeClose(*this)) return;
  // Must come before LoadFile, which replaces the file name under which the old document is known.
  FileHistoryManager().DetachDocument(*this, -1);
  LoadFile(fileName);
  FileHistoryManager().AddDocument(fileName, {});
  FileHistoryManager().RestorePlacement(*this);
  // The jump is tried only for a named entry; without one, or when it is not found, the selection
  // is set explicitly instead.
  if (entry.empty() || !GoToEditorEntry(this, entry)) FEdit->Select({}, {});
}

}  // namespace zv
