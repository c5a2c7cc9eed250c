#include "ui/editor/EditForm.h"

#include "framework/controls/AdvArtwork.h"

#include <QAbstractItemView>
#include <QAction>
#include <QTextDocument>
#include <QPainter>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QToolButton>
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
#include "platform/SharedLibrary.h"
#include "platform/Stream.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/FileHistory.h"
#include "ui/base/MainWindow.h"
#include "ui/editor/EditPrintModule.h"
#include "ui/editor/EditorArtwork.h"
#include "ui/editor/MessagesToolForm.h"
#include "ui/editor/NewFormulaForm.h"
#include "document/FracReload.h"
#include "document/InteractiveFractal.h"
#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"

namespace zv {

namespace {

constexpr int gpFile = 1, gpEdit = 2, gpInsert = 3;

// Printer Setup and Print run in the print module, opened at the first of them; a module that cannot
// be opened, or a print that fails, raises the error the command shows.
void RunPrintModule(TEditForm& form, const char* function) {
  static const TSharedLibrary module(ProgramModulePath(EditorPrintModuleFile), "Printing");
  if (const char* error = module.Function<TEditorPrintFunction>(function)(form)) throw Exception(error);
}

std::vector<TEditForm*>& AllEditForms() {
  static std::vector<TEditForm*> forms;
  return forms;
}

// The file's bytes; only a regular file is read, and memory follows what arrives.
std::string ReadTextFile(const std::string& fileName) {
  struct stat info {};
  if (::stat(fileName.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    throw EFOpenError("Cannot open file \"" + fileName + "\". It is not a regular file.");
  TFileStream stream(fileName, fmOpenRead);
  std::string bytes;
  char buffer[65536];
  for (int64_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

std::string FolderOfPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOfPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The accepted root type of a type, else nullptr.
TFileType* AcceptedType(TFileType* type) {
  if (!type) return nullptr;
  type = type->RootType();
  const int index = type->GetIndex();
  return index == ftParameter || index == ftGradient || index == ftTransformation || index == ftFormula ||
                 index == ftColoring || index == ftClassLibrary
             ? type
             : nullptr;
}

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
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.value(request.FilterIndex - 1));
  dialog.setDefaultSuffix(ToQString(request.DefaultSuffix));
  dialog.setDirectory(ToQString(request.Folder));
  if (!request.ProposedName.empty()) dialog.selectFile(ToQString(request.ProposedName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

int ReloadFormulasUsing(const std::string& fileName) {
  struct TUsers final : TLayerEnumerator {
    const std::string& File;
    std::vector<TCompiler*> Found;
    explicit TUsers(const std::string& file) : File(file) {}
    void Add(TCompiler& compiler) {
      if (compiler.NoFormula()) return;
      bool uses = SameFile(compiler.FileName(), File);
      for (const std::string& used : compiler.GetUsedFiles()) uses = uses || SameFile(used, File);
      if (uses) Found.push_back(&compiler);
    }
    void VisitLayer(TLayerEngine& layer) override {
      Add(layer.GetFormula());
      Add(layer.GetInside());
      Add(layer.GetOutside());
      TTransformList& transforms = layer.GetMapping().Transforms();
      for (int32_t i = 0; i < transforms.Count(); ++i) Add(*transforms.Items(i));
    }
  };
  int reloaded = 0;
  const std::vector<IFractalWindow*> windows = FractalManager().Windows();
  for (IFractalWindow* form : windows) {
    TUsers users(fileName);
    form->Document().GetLayers().Enumerate(users);
    if (users.Found.empty()) continue;
    ReloadFormulas(form->Document(), "Reload Formula", users.Found);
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
  AllEditForms().push_back(this);
  setWidget(FEdit);
  FEdit->setContextMenuPolicy(Qt::CustomContextMenu);
  setWindowTitle(ToQString(MakeUniqueCaption("File")));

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

  FFindDialog->SetOptions(FindOption(frDown) | FindOption(frHideUpDown) | FindOption(frDisableUpDown));
  FReplaceDialog->SetOptions(FindOption(frDown) | FindOption(frHideUpDown) | FindOption(frDisableUpDown));
  FFindDialog->OnFind = [this] { FindDialogFind(); };
  FReplaceDialog->OnFind = [this] { ReplaceDialogReplace(); };
  FReplaceDialog->OnReplace = [this] { ReplaceDialogReplace(); };
  FFindDialog->OnClose = [this] {
    ConfigManager().Editor->FindLeft = FFindDialog->GetLeft();
    ConfigManager().Editor->FindTop = FFindDialog->GetTop();
  };
  FReplaceDialog->OnClose = [this] {
    ConfigManager().Editor->ReplaceLeft = FReplaceDialog->GetLeft();
    ConfigManager().Editor->ReplaceTop = FReplaceDialog->GetTop();
  };

  CreateMenus();
  setWindowIcon(EditorDocumentIcon(nullptr));
  ClipboardManager().Add(MakeMethod<&TEditForm::ClipboardChanged>(this));
  ConfigManager().Add(MakeMethod<&TEditForm::ApplySettings>(this));
  AfterConstruction();
  // After the shared File menu, whose Open and Save the tool bar's first buttons show.
  CreateToolBar();
  AdjustToolBar();
  ApplySettings();
  ClipboardChanged();
  UpdateStatus();
}

TEditForm::~TEditForm() {
  ClipboardManager().Remove(MakeMethod<&TEditForm::ClipboardChanged>(this));
  ConfigManager().Remove(MakeMethod<&TEditForm::ApplySettings>(this));
  ErrorManager().ReleaseSource(this);
  auto& forms = AllEditForms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
}

std::vector<TEditForm*> TEditForm::EditForms() { return AllEditForms(); }

std::function<std::string(const TEditorSaveRequest&)>& TEditForm::SaveDialog() {
  static std::function<std::string(const TEditorSaveRequest&)> dialog;
  return dialog;
}

void TEditForm::CreateMenus() {
  TCommandSet& commands = CommandSet();
  auto add = [&commands](QMenu* menu, const char* id, std::function<void()> handler) {
    QAction* action = commands.Add(id, std::move(handler));
    menu->addAction(action);
    return action;
  };
  auto text = [this](const std::function<void(TEditorText&)>& command) {
    return [this, command] { FEdit->RunTextCommand(command); };
  };

  QMenu* file = AddMenu(QStringLiteral("&File"), gpFile);
  SetGroupIndex(add(file, "Editor.CheckClassSyntax", [this] { CheckClassSyntax(); }), 2);
  SetGroupIndex(add(file, "Editor.PrinterSetup", [this] { RunPrintModule(*this, EditorPrinterSetupFunction); }), 2);
  SetGroupIndex(add(file, "Editor.Print", [this] { RunPrintModule(*this, EditorPrintFunction); }), 2);

  QMenu* edit = AddMenu(QStringLiteral("&Edit"), gpEdit);
  add(edit, "Editor.Undo", [this] { FEdit->undo(); });
  add(edit, "Editor.Redo", [this] { FEdit->redo(); });
  edit->addSeparator();
  add(edit, "Editor.Cut", [this] {
    if (!FEdit->textCursor().hasSelection()) return;
    ClipboardManager().SetText(FEdit->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')).toStdString(), ckText);
    FEdit->textCursor().removeSelectedText();
  });
  add(edit, "Editor.Copy", [this] {
    if (FEdit->textCursor().hasSelection())
      ClipboardManager().SetText(
          FEdit->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')).toStdString(), ckText);
  });
  add(edit, "Editor.Paste", [this] {
    if (ClipboardManager().HasText()) FEdit->textCursor().insertText(ToQString(DisplayTextToUtf8(ClipboardManager().GetText())));
  });
  add(edit, "Editor.Delete", [this] { FEdit->textCursor().removeSelectedText(); });
  add(edit, "Editor.SelectAll", [this] { FEdit->selectAll(); });
  edit->addSeparator();
  add(edit, "Editor.Find", [this] {
    const TEditorConfiguration& settings = *ConfigManager().Editor;
    if (settings.FindLeft >= 0) FFindDialog->SetPosition({settings.FindLeft, settings.FindTop});
    FFindDialog->Execute();
  });
  add(edit, "Editor.Replace", [this] {
    const TEditorConfiguration& settings = *ConfigManager().Editor;
    if (settings.ReplaceLeft >= 0) FReplaceDialog->SetPosition({settings.ReplaceLeft, settings.ReplaceTop});
    FReplaceDialog->Execute();
  });
  add(edit, "Editor.GoToLine", [this] { GoToLineNumber(); });
  add(edit, "Editor.FindFormulas", [this] { FindFormulas(); });
  edit->addSeparator();
  add(edit, "Editor.PreviousSection", [this] { GoToSection(false); });
  add(edit, "Editor.NextSection", [this] { GoToSection(true); });
  edit->addSeparator();
  add(edit, "Editor.Indent", text([this](TEditorText& t) {
        IndentLines(t, FEdit->TabCharacters ? std::string("\t") : std::string(static_cast<std::size_t>(FEdit->TabSize), ' '));
      }));
  add(edit, "Editor.Outdent", text([this](TEditorText& t) { OutdentLines(t, FEdit->TabSize); }));
  add(edit, "Editor.Comment", [this] { CommentLines(false); });
  add(edit, "Editor.Uncomment", [this] { CommentLines(true); });
  edit->addSeparator();
  add(edit, "Editor.Complete", [this] { CompleteTemplate(); });
  add(edit, "Editor.NewEntry", [this] { NewEntry(); });

  QMenu* insert = AddMenu(QStringLiteral("&Insert"), gpInsert);
  std::map<std::string, QMenu*> submenus;
  for (const TInsertItem& item : InsertMenuItems()) {
    QMenu* menu = insert;
    if (*item.Menu) {
      QMenu*& sub = submenus[item.Menu];
      if (!sub) {
        if (submenus.size() == 1) insert->addSeparator();
        sub = insert->addMenu(QString::fromLatin1(item.Menu));
      }
      menu = sub;
    }
    const std::string snippet = item.Snippet;
    commands.AddItem(menu, "Editor.InsertText", QString::fromLatin1(item.Caption),
                     [this, snippet] { InsertSnippet(snippet); });
  }

  // The pop-up menu of the text.
  auto* popup = new QMenu(this);
  popup->setObjectName(QStringLiteral("PopupMenu"));
  for (const char* id : {"Editor.Undo", "Editor.Redo", "", "Editor.Cut", "Editor.Copy", "Editor.Paste", "",
                         "Editor.Complete", "Editor.Indent", "Editor.Outdent", "Editor.Comment", "Editor.Uncomment", "",
                         "Editor.Find", "Editor.Replace", "Editor.FindFormulas", "", "Editor.NewEntry"}) {
    if (*id)
      commands.AddTo(popup, id);
    else
      popup->addSeparator();
  }
  connect(FEdit, &QWidget::customContextMenuRequested, this, [this, popup](const QPoint& at) {
    UpdateCommands();
    popup->popup(FEdit->mapToGlobal(at));
  });
}

void TEditForm::CreateToolBar() {
  FToolBar = new QWidget(this);
  FToolBar->setObjectName(QStringLiteral("ToolBar"));
  FToolBar->hide();
  auto* layout = new QHBoxLayout(FToolBar);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  // Our own artwork; the caption (with its shortcut) is the tool tip.
  auto button = [&](const char* name, QAction* action, const char* glyph) {
    layout->addWidget(MakeIconToolButton(FToolBar, name, action, EditorToolIcon(QString::fromLatin1(glyph))));
  };
  TCommandSet& c = CommandSet();
  auto separator = [&] { layout->addSpacing(6); };
  if (QAction* a = c.Find("File.New.Fractal")) button("NewButton", a, "NewFractal");
  if (QAction* a = c.Find("File.Open")) button("OpenButton", a, "Open");
  if (QAction* a = c.Find("File.Browse")) button("BrowseButton", a, "Browse");
  if (QAction* a = c.Find("File.Save")) button("SaveButton", a, "Save");
  button("HelpButton", c.Add("Editor.Help", [this] { ShowHelp(); }), "Help");
  separator();
  button("UndoButton", c.Action("Editor.Undo"), "Undo");
  button("RedoButton", c.Action("Editor.Redo"), "Redo");
  separator();
  button("CutButton", c.Action("Editor.Cut"), "Cut");
  button("CopyButton", c.Action("Editor.Copy"), "Copy");
  button("PasteButton", c.Action("Editor.Paste"), "Paste");
  separator();
  button("FindButton", c.Action("Editor.Find"), "Find");
  button("FindFormulasButton", c.Action("Editor.FindFormulas"), "FindFormulas");
  button("NewEntryButton", c.Action("Editor.NewEntry"), "NewEntry");
  button("CompleteButton", c.Action("Editor.Complete"), "Complete");
  separator();
  FFormulaInput = new TFormulaInput(FToolBar);
  FFormulaInput->setObjectName(QStringLiteral("FormulaInput"));
  FFormulaInput->setToolTip(QStringLiteral("Active Formula (Ctrl+Q)"));
  FFormulaInput->setStatusTip(QStringLiteral("Shows the formula being edited. Use the drop-down list to jump to another formula."));
  FFormulaInput->setMinimumWidth(100);
  FFormulaInput->setEnabled(false);
  FFormulaInput->OnDropDown = [this] {
    // The list is the user's while it is open: the tracking waits until it closes.
    FUpdateFormulaTimer.stop();
    RunHandler([this] { FillFormulaList(); });
  };
  // However the list closes (an entry chosen, Escape, a click elsewhere), typing goes on in the text.
  FFormulaInput->OnCloseUp = [this] { FEdit->setFocus(); };
  connect(FFormulaInput, &QComboBox::activated, this, [this](int index) {
    RunCommand([this, index] {
      GoToEditorEntry(this, FFormulaInput->itemText(index).toStdString());
      FEdit->setFocus();
    });
  });
  layout->addWidget(FFormulaInput, 1);
  FToolBar->adjustSize();
  FToolBarWidth = FToolBar->sizeHint().width();
}

void TEditForm::ApplySettings(TObject*) {
  const TEditorConfiguration& settings = *ConfigManager().Editor;
  QFont font(ToQString(settings.Font.Name));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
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
  if (FHighlighter) FHighlighter->AssignAttributes(settings.Attributes);
  QFont bold = FFormulaInput->font();
  bold.setBold(true);
  FFormulaInput->setFont(bold);
}

void TEditForm::ClipboardChanged(TObject*) { UpdateCommands(); }

// ---- type, name, loading

int TEditForm::FileTypeIndex() const { return FFileType ? FFileType->GetIndex() : -1; }

bool TEditForm::Modified() const { return FEdit->document()->isModified(); }

void TEditForm::SetFileType(TFileType* type) {
  type = AcceptedType(type);
  if (type == FFileType && FHighlighter) return;
  if (type == FFileType && !type) return;
  FFileType = type;
  if (FUntitled) setWindowTitle(ToQString(MakeUniqueCaption(type ? type->GetName() : std::string("File"))));
  if (type) {
    if (!FHighlighter) {
      FHighlighter = new TFormulaSyntaxHighlighter(FEdit);
      FHighlighter->AssignAttributes(ConfigManager().Editor->Attributes);
    }
    const int index = type->GetIndex();
    FHighlighter->SetParameterMode(index == ftParameter || index == ftGradient);
    FHighlighter->rehighlight();
  } else if (FHighlighter) {
    delete FHighlighter;
    FHighlighter = nullptr;
  }
  FFormulaInput->setEnabled(type != nullptr);
  setWindowIcon(EditorDocumentIcon(type));
  UpdateCommands();
}

void TEditForm::SetFileName(const std::string& fileName) {
  FFileName = fileName;
  FUntitled = false;
  SetFileType(FileTypeList().FindByExtension(fileName));
  setWindowTitle(ToQString(NameOfPath(fileName)));
}

void TEditForm::LoadFile(const std::string& fileName) {
  const TWaitCursor wait;
  const TDecodedTextFile file = DecodeTextFile(ReadTextFile(fileName));
  FFormat = file.Format;
  SetFileName(fileName);
  FEdit->setPlainText(ToQString(file.Text));
  FEdit->ResetEditedLine();
  FEdit->document()->setModified(false);
  UpdateStatus();
  FTracker.Reset();
  UpdateCurrentEntry();
}

void TEditForm::Assign(const TEditForm& source) {
  SetFileType(source.FFileType);
  FFormat = source.FFormat;
  FEdit->setPlainText(source.FEdit->toPlainText());
  FEdit->ResetEditedLine();
  FEdit->setOverwriteMode(source.FEdit->overwriteMode());
  QTextCursor cursor = FEdit->textCursor();
  cursor.setPosition(std::min(source.FEdit->textCursor().position(), FEdit->document()->characterCount() - 1));
  FEdit->setTextCursor(cursor);
  FEdit->document()->setModified(true);
}

// ---- the document window

void TEditForm::Duplicate() {
  TEditForm* copy = NewEditorDocument(FFileType ? static_cast<TFileTypeIndex>(FFileType->GetIndex()) : ftNoType);
  copy->Assign(*this);
}

QWidget* TEditForm::GetToolBar() { return FToolBar; }

void TEditForm::CreateStatusPanels(TTaskStatusBar& bar) {
  for (int i = 0; i < 4; ++i) bar.AddPanel(ScaleForDpi(100));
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
  FToolBar->resize(std::max(needed, std::min(room, FToolBarWidth + ScaleForDpi(100))), FToolBar->sizeHint().height());
}

bool TEditForm::SaveDocument(int flags) {
  std::string fileName = FFileName;
  if (fileName.empty() || (flags & 3) != 0) {
    TEditorSaveRequest request;
    if (FFileType) {
      request.DefaultSuffix = FFileType->DefaultExtension()->GetExtension().substr(1, 3);
      request.Folder = ConfigManager().Folder->GetFolder(FFileType->GetDefaultFolderKind());
      request.Title = "Save " + FFileType->GetName() + " File";
      const int order[] = {ftTransformation, ftFormula, ftColoring, ftClassLibrary, ftParameter, ftGradient};
      for (int i = 0; i < 6; ++i)
        if (order[i] == FFileType->GetIndex()) request.FilterIndex = i + 1;
    } else {
      request.Title = "Save Text File";
      request.DefaultSuffix = "txt";
      request.Folder = ConfigManager().Folder->GetFolder(0);
    }
    request.ProposedName = flags == sfSaveCopy ? MakeCopyName(windowTitle().toStdString()) : NameOfPath(FFileName);
    if (!FFileName.empty() && flags != sfSaveCopy) request.Folder = FolderOfPath(FFileName);
    fileName = SaveDialog() ? SaveDialog()(request) : RunSaveDialog(request);
    if (fileName.empty()) return false;
  }
  {
    const TWaitCursor wait;
    TTextFileFormat format = FFormat;
    const std::string bytes = EncodeTextFile(FEdit->Utf8Text(), format);
    // Through a temporary file: a failed write leaves the old file whole, and this window as it was. A
    // link stays a link: the file it leads to gets the text. A read-only file fails as a write would.
    const std::string target = DocumentSaveTarget(fileName);
    if (IsReadOnlyFile(target)) throw ESafeSaveError(ReadOnlyFileMessage(fileName));
    TSafeFileStream stream(target, fmCreate);
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.Commit();
    FileManager().NotifyFileChanged(fileName);
    if (flags == sfSaveCopy) return true;
    FFormat = format;
  }
  // The fractals that use the file draw what was saved.
  RunCommand([&] { ReloadFormulasUsing(fileName); });
  FEdit->document()->setModified(false);
  SetFileName(fileName);
  UpdateStatus();
  FileHistoryManager().DocumentSaved(*this, fileName, {}, {});
  return true;
}

bool TEditForm::HandleShortcut(QKeyEvent* event) {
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
  if (!commands.Find("Editor.Undo")) return;
  const bool selection = FEdit->textCursor().hasSelection();
  commands.SetEnabled("Editor.Undo", FEdit->document()->isUndoAvailable());
  commands.SetEnabled("Editor.Redo", FEdit->document()->isRedoAvailable());
  commands.SetEnabled("Editor.Cut", selection);
  commands.SetEnabled("Editor.Copy", selection);
  commands.SetEnabled("Editor.Delete", selection);
  commands.SetEnabled("Editor.Paste", ClipboardManager().HasText());
  commands.SetEnabled("Editor.NewEntry", FFileType && FFileType->GetIndex() != ftClassLibrary);
  commands.SetEnabled("Editor.CheckClassSyntax", FFileType != nullptr);
  commands.SetEnabled("Editor.FindFormulas", FFileType != nullptr);
}

void TEditForm::ShowHelp() {
  const std::string word = WordAtCaret(FEdit->State());
  if (word.empty())
    HelpViewer().ShowTopic(QStringLiteral("Html/editors/editors.html"));
  else
    HelpViewer().ShowKeyword(ToQString(word));
}

void TEditForm::closeEvent(QCloseEvent* event) {
  if (!QuerySaveBeforeClose(*this)) {
    event->ignore();
    return;
  }
  FileHistoryManager().DetachDocument(*this, -1);
  TDocumentForm::closeEvent(event);
}

bool TEditForm::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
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
  UpdateCommands();
  IMainWindow* main = MainWindow();
  TTaskStatusBar* bar = main ? main->DocumentStatusBar(this) : nullptr;
  if (!bar || bar->PanelCount() < 4) return;
  const QTextCursor cursor = FEdit->textCursor();
  bar->SetPanelText(0, QStringLiteral(" Row: %1").arg(cursor.blockNumber() + 1));
  bar->SetPanelText(1, QStringLiteral(" Column: %1").arg(cursor.positionInBlock() + 1));
  bar->SetPanelText(2, Modified() ? QStringLiteral(" Modified") : QStringLiteral(" Saved"));
  bar->SetPanelText(3, FEdit->overwriteMode() ? QStringLiteral(" Overwrite") : QStringLiteral(" Insert"));
}

void TEditForm::UpdateCurrentEntry() {
  if (!FFileType || FFormulaInput->view()->isVisible()) return;
  const int line = FEdit->textCursor().blockNumber();
  const bool known = FTracker.Update(
      line, FEdit->document(),
      [](const void* context, int n) {
        return static_cast<const QTextDocument*>(context)->findBlockByNumber(n).text().toStdString();
      },
      FEdit->blockCount());
  if (!known) return;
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
  std::sort(entries.begin(), entries.end(),
            [](const TEditorEntry& a, const TEditorEntry& b) { return LowerAscii(a.Name) < LowerAscii(b.Name); });
  FFormulaInput->clear();
  int selected = 0;
  for (const TEditorEntry& entry : entries) {
    if (entry.Name == current) selected = FFormulaInput->count();
    FFormulaInput->addItem(ToQString(entry.Name));
  }
  FFormulaInput->setCurrentIndex(entries.empty() ? -1 : selected);
}

// ---- commands

void TEditForm::CommentLines(bool uncomment) {
  FEdit->RunTextCommand([uncomment](TEditorText& text) { zv::CommentLines(text, uncomment); });
}

void TEditForm::GoToSection(bool next) {
  FEdit->RunTextCommand([next](TEditorText& text) { zv::GoToSection(text, next); });
}

void TEditForm::InsertSnippet(const std::string& snippet) {
  FEdit->RunTextCommand([&snippet](TEditorText& text) { zv::InsertSnippet(text, snippet); });
}

void TEditForm::GoToLineNumber() {
  QInputDialog dialog(this);
  dialog.setWindowTitle(QStringLiteral("Go to Line Number"));
  dialog.setLabelText(QStringLiteral("New Line Number:"));
  dialog.setTextValue(QString::number(FEdit->textCursor().blockNumber() + 1));
  // As wide as an input box of the desktop the command was made for (180 dialog units), and never so
  // narrow that the window manager cuts the caption beside the title bar's icon and buttons.
  QFont caption = dialog.font();
  caption.setBold(true);
  const int titleBar = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog);
  const int width = std::max(ScaleForDpi(270), QFontMetrics(caption).horizontalAdvance(dialog.windowTitle()) + 5 * titleBar);
  // The dialog makes its layout as it shows, from its box's size.
  if (auto* box = dialog.findChild<QLineEdit*>())
    box->setMinimumWidth(width - 2 * dialog.style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &dialog));
  if (dialog.exec() != QDialog::Accepted) return;
  const QString answer = dialog.textValue();
  bool number = false;
  const int line = answer.trimmed().toInt(&number);
  if (!number) throw Exception("'" + answer.toStdString() + "' is not a valid integer value");
  FEdit->RunTextCommand([line](TEditorText& text) { GoToLine(text, line); });
}

void TEditForm::CompleteTemplate() {
  const TEditorTemplateList& templates = ConfigManager().Editor->Templates;
  const std::string word = TemplateWordAtCaret(FEdit->State());
  std::string chosen = word.empty() ? std::string() : templates.FindTemplate(word);
  if (chosen.empty()) {
    if (word.empty() || MatchingTemplates(templates, word).empty()) {
      AdvMessageDlg("There are no templates matching the pattern '" + word + "'.\rClick Options on the Options menu to define patterns and templates.",
                    mtWarning, MsgDlgButtons({mbOK}), 0);
      return;
    }
    TTemplatesForm dialog(this);
    dialog.SetPattern(word);
    if (dialog.exec() != QDialog::Accepted) return;
    chosen = dialog.ChosenTemplate();
    if (chosen.empty()) return;
  }
  FEdit->RunTextCommand([&chosen](TEditorText& text) { InsertTemplate(text, chosen); });
}

void TEditForm::NewEntry() {
  if (!FFileType) return;
  TNewFormulaForm dialog(this);
  dialog.SetFileType(FFileType->GetIndex());
  if (dialog.exec() != QDialog::Accepted) return;
  const TNewEntryOptions options = dialog.Options();
  std::string name;
  FEdit->RunTextCommand([&](TEditorText& text) {
    name = NewEntryName(text, options.Title);
    AppendNewEntry(text, NewEntryText(FFileType->GetIndex(), name, options));
  });
  GoToEditorEntry(this, name);
}

// ---- find and replace

bool TEditForm::FindNext(const std::string& what, const TSearchOptions& options, bool fromSelectionStart) {
  bool found = false;
  FEdit->RunTextCommand([&](TEditorText& text) {
    const TSearchHit hit =
        FindText(text, what, fromSelectionStart ? text.SelectionStart() : text.SelectionEnd(), options);
    if (!hit.Found) return;
    found = true;
    text.Anchor = hit.From;
    text.Caret = hit.To;
  });
  return found;
}

bool TEditForm::ReplaceOne(const std::string& what, const std::string& with, const TSearchOptions& options) {
  // A selected match is replaced; otherwise the next one is found first.
  if (!FindNext(what, options, true)) return false;
  FEdit->RunTextCommand([&](TEditorText& text) { text.ReplaceSelection(with); });
  FindNext(what, options, false);
  return true;
}

int TEditForm::ReplaceAll(const std::string& what, const std::string& with, const TSearchOptions& options) {
  int count = 0;
  FEdit->RunTextCommand([&](TEditorText& text) { count = zv::ReplaceAll(text, what, with, text.SelectionStart(), options); });
  return count;
}

namespace {

TSearchOptions SearchOptionsOf(const TAdvFindDialog& dialog) {
  return {HasFindOption(dialog.Options(), frMatchCase), HasFindOption(dialog.Options(), frWholeWord)};
}

void NotFound(const std::string& text) {
  AdvMessageDlg("Could not find '" + text + "'.", mtInformation, MsgDlgButtons({mbOK}), 0);
}

}  // namespace

void TEditForm::FindDialogFind() {
  FReplaceDialog->SetFindText(FFindDialog->FindText());
  FReplaceDialog->SetOptions(FFindDialog->Options() & ~(FindOption(frReplace) | FindOption(frReplaceAll)));
  const std::string what = FFindDialog->FindText().toStdString();
  if (!FindNext(what, SearchOptionsOf(*FFindDialog), false)) NotFound(what);
}

void TEditForm::ReplaceDialogReplace() {
  FFindDialog->SetFindText(FReplaceDialog->FindText());
  FFindDialog->SetOptions(FReplaceDialog->Options() & ~(FindOption(frReplace) | FindOption(frReplaceAll)));
  const std::string what = FReplaceDialog->FindText().toStdString();
  const std::string with = FReplaceDialog->ReplaceText().toStdString();
  const TSearchOptions options = SearchOptionsOf(*FReplaceDialog);
  bool found;
  if (HasFindOption(FReplaceDialog->Options(), frReplaceAll))
    found = ReplaceAll(what, with, options) > 0;
  else if (HasFindOption(FReplaceDialog->Options(), frReplace))
    found = ReplaceOne(what, with, options);
  else
    found = FindNext(what, options, false);
  if (!found) NotFound(what);
}

// ---- the class check, drops

void TEditForm::CheckClassSyntax() {
  if (!SaveDocument(sfSave)) return;
  TErrorManager& errors = ErrorManager();
  errors.ReleaseSource(this);
  errors.SetSource(this, "all classes in '" + NameOfPath(FFileName) + "'");
  errors.ClearFor(this);
  const TWaitCursor wait;
  TEntryFileHandle file = FileManager().OpenFile(FFileName, false);
  TErrorManagerWarnings listener(this, FFileName);
  try {
    const int count = file->Count();
    for (int i = 0; i < count; ++i)
      if (file->GetEntry(i)->IsClass()) ClassCompilerCache().GetClass(*file, i, &listener);
    errors.NotifyFor(this);
  } catch (const ECompileError& error) {
    errors.AddMessage(this, error.Code(), error.Position(), error.Message(), FirstNonEmpty(error.FileName(), FFileName));
  }
}

void TEditForm::FindFormulas() {
  if (!FFileType) return;
  // The same window serves again, with the text as it is now.
  FFindEntriesWindow = Hooks().FindEntriesInText(this, FFindEntriesWindow, FFileType, FEdit->Utf8Text(),
                                                 [this](const std::string& entry) {
                                                   RunCommand([&] { GoToEditorEntry(this, entry); });
                                                 });
}

void TEditForm::DropFile(const std::string& fileName, const std::string& entry) {
  // Parameter, gradient, transformation, formula and colouring files only.
  const TFileType* type = FileTypeList().FindByExtension(fileName);
  const int root = type ? const_cast<TFileType*>(type)->RootType()->GetIndex() : -1;
  if (root < ftParameter || root > ftColoring) return;
  TEditForm* other = FindEditorWindow(fileName);
  if (other && other != this) {
    AdvMessageDlg("This document is already open:\r" + fileName + ".", mtWarning, MsgDlgButtons({mbOK}), 0);
    return;
  }
  if (other == this) {
    if (!entry.empty()) GoToEditorEntry(this, entry);
    return;
  }
  // Unsaved edits are never dropped without asking.
  if (!QuerySaveBeforeClose(*this)) return;
  FileHistoryManager().DetachDocument(*this, -1);
  LoadFile(fileName);
  FileHistoryManager().AddDocument(fileName, {});
  FileHistoryManager().RestorePlacement(*this);
  if (entry.empty() || !GoToEditorEntry(this, entry)) FEdit->Select({}, {});
}

// ---- what other windows call

namespace {

void ShowEditor(TEditForm* form) {
  IMainWindow* main = MainWindow();
  // A window already open only comes to the front, where and as large as the user left it.
  if (main && !form->mdiArea()) {
    main->AddDocument(form);
    // Room for a screenful of a formula, unless the history holds the window's own place.
    const QSize area = main->ClientArea()->size();
    form->resize(std::min(ScaleForDpi(720), area.width() * 3 / 4), std::min(ScaleForDpi(560), area.height() * 3 / 4));
    FileHistoryManager().RestorePlacement(*form);
  }
  if (main) main->FrameWidget()->show();
  form->show();
  if (form->isMinimized()) form->showNormal();
  if (QMdiArea* area = form->mdiArea()) area->setActiveSubWindow(form);
}

}  // namespace

TEditForm* NewEditorDocument(TFileTypeIndex fileType) {
  FileHistoryManager().AddUntitled();
  auto* form = new TEditForm;
  form->SetFileType(fileType >= 0 && fileType < FileTypeCount ? FileTypeList().GetFileType(fileType) : nullptr);
  ShowEditor(form);
  form->Edit()->setFocus();
  return form;
}

TEditForm* FindEditorWindow(const std::string& fileName) {
  for (TEditForm* form : TEditForm::EditForms())
    if (!form->FileName().empty() && SameFile(form->FileName(), fileName)) return form;
  return nullptr;
}

TEditForm* OpenEditorDocument(const std::string& fileName) {
  TEditForm* form = FindEditorWindow(fileName);
  if (!form) {
    auto* created = new TEditForm;
    try {
      created->LoadFile(fileName);
    } catch (...) {
      delete created;
      throw;
    }
    FileHistoryManager().AddDocument(fileName, {});
    form = created;
  }
  ShowEditor(form);
  form->Edit()->setFocus();
  return form;
}

TEditForm* OpenTextDocument(const std::string& fileName) {
  if (TEditForm* form = FindEditorWindow(fileName))
    if (AdvMessageDlg("This document is already open: \r" + fileName + "\r\rDo you want to revert to the previously saved version?",
                      mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0) == mrYes)
      form->LoadFile(fileName);
  return OpenEditorDocument(fileName);
}

bool GoToEditorEntry(TEditForm* window, const std::string& entryName) {
  const std::vector<TEditorEntry> entries = ScanEntries(window->Edit()->Utf8Text());
  const TEditorEntry* entry = FindEntry(entries, entryName);
  if (!entry) return false;
  GoToEditorPosition(window, {entry->Line, entry->Column});
  // The entry's header shows above the caret.
  TEditorControl* edit = window->Edit();
  const int top = std::max(entry->Line - 2, 0);
  edit->verticalScrollBar()->setValue(top);
  return true;
}

void GoToEditorPosition(TEditForm* window, TSourcePosition position) {
  TEditorControl* edit = window->Edit();
  const QTextBlock block = edit->document()->findBlockByNumber(std::clamp(position.Line, 0, edit->blockCount() - 1));
  const std::u32string line = block.text().toStdU32String();
  const std::size_t character =
      ByteToCharColumn(line, window->Format().Encoding, static_cast<std::size_t>(std::max(position.Column, 0)));
  const int column = static_cast<int>(QString::fromStdU32String(line.substr(0, character)).size());
  QTextCursor cursor = edit->textCursor();
  cursor.setPosition(block.position() + column);
  edit->setTextCursor(cursor);
  edit->ensureCursorVisible();
}

TSourcePosition GetEditorPosition(TEditForm* window) {
  const QTextCursor cursor = window->Edit()->textCursor();
  const std::u32string before = cursor.block().text().left(cursor.positionInBlock()).toStdU32String();
  return {cursor.blockNumber(),
          static_cast<int32_t>(CharToByteColumn(before, window->Format().Encoding, before.size()))};
}

}  // namespace zv
