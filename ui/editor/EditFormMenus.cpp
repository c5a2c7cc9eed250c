// The formula editor's menus, tool bar and commands: the File, Edit and Insert menus, the text's
// pop-up menu, the tool bar with its formula list, and the find and replace the dialogs run.
#include "ui/editor/EditForm.h"

#include <QAction>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <map>

#include "foundation/CommonUtils.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvArtwork.h"
#include "framework/controls/AdvDlgs.h"
#include "framework/controls/QtStrings.h"
#include "platform/DisplayText.h"
#include "platform/Exception.h"
#include "platform/SharedLibrary.h"
#include "ui/base/ClipboardManager.h"
#include "ui/editor/EditPrintModule.h"
#include "ui/editor/EditorArtwork.h"
#include "ui/editor/NewFormulaForm.h"

namespace zv {

namespace {

constexpr int gpFile = 1, gpEdit = 2, gpInsert = 3;

// Printer Setup and Print run in the print module, opened at the first of them; a module that cannot
// be opened, or a print that fails, raises the error the command shows.
void RunPrintModule(TEditForm& form, const char* function) {
  // Opened at the first call and then kept until the program ends. If opening throws, the static
  // object counts as not built, and the next call tries again.
  static const TSharedLibrary module(ProgramModulePath(EditorPrintModuleFile), "Printing");
  // The function is looked up by name and must have the signature of TEditorPrintFunction. It
  // answers null on success and an error text otherwise, which becomes an exception on this side
  // of the module.
  if (const char* error = module.Function<TEditorPrintFunction>(function)(form)) throw Exception(error);
}

}  // namespace

// Registers the editor's commands under their names while it fills the menus. The pop-up menu at
// the end and CreateToolBar find them by these names, so a command must be added here before it is
// used there.
void TEditForm::CreateMenus() {
  TCommandSet& commands = CommandSet();
  auto add = [&commands](QMenu* menu, const char* id, std::function<void()> handler) {
    QAction* action = commands.Add(id, std::move(handler));
    menu->addAction(action);
    return action;
  };
  // Turns a function on TEditorText into a menu handler. The command is captured by value, because
  // the handler lives on long after this call has returned.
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
    // Without this check, Cut with nothing selected would replace the clipboard's content with an
    // empty text.
    if (!FEdit->textCursor().hasSelection()) return;
    // Qt separates the lines of a selection with the paragraph separator U+2029. It is replaced by
    // a line feed, as other programs would not see line breaks otherwise.
    ClipboardManager().SetText(FEdit->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')).toStdString(), ckText);
    FEdit->textCursor().removeSelectedText();
  });
  add(edit, "Editor.Copy", [this] {
    if (FEdit->textCursor().hasSelection())
      ClipboardManager().SetText(
          FEdit->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')).toStdString(), ckText);
  });
  add(edit, "Editor.Paste", [this] {
    // The clipboard text is brought to UTF-8 before Qt gets it. Inserting at a cursor that has a
    // selection replaces the selection.
    if (ClipboardManager().HasText()) FEdit->textCursor().insertText(ToQString(DisplayTextToUtf8(ClipboardManager().GetText())));
  });
  add(edit, "Editor.Delete", [this] { FEdit->textCursor().removeSelectedText(); });
  add(edit, "Editor.SelectAll", [this] { FEdit->selectAll(); });
  edit->addSeparator();
  add(edit, "Editor.Find", [this] {
    const TEditorConfiguration& settings = *ConfigManager().Editor;
    // A negative left edge means that no place is stored, and the dialog then chooses its own.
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
        // One step is a tab character or TabSize spaces, four of them for a size of 4. The
        // settings are read when the command runs, so a change applies without building the menus
        // again.
        IndentLines(t, FEdit->TabCharacters ? std::string("\t") : std::string(static_cast<std::size_t>(FEdit->TabSize), ' '));
      }));
  add(edit, "Editor.Outdent", text([this](TEditorText& t) { OutdentLines(t, FEdit->TabSize); }));
  add(edit, "Editor.Comment", [this] { CommentLines(false); });
  add(edit, "Editor.Uncomment", [this] { CommentLines(true); });
  edit->addSeparator();
  add(edit, "Editor.Complete", [this] { CompleteTemplate(); });
  add(edit, "Editor.NewEntry", [this] { NewEntry(); });

  QMenu* insert = AddMenu(QStringLiteral("&Insert"), gpInsert);
  // Finds the submenu for a caption, so items that name the same menu share it even if they are
  // not listed one after another.
  std::map<std::string, QMenu*> submenus;
  for (const TInsertItem& item : InsertMenuItems()) {
    QMenu* menu = insert;
    if (*item.Menu) {
      // The reference points into the map: looking up a new caption stores a null pointer, and the
      // assignment below fills that very slot.
      QMenu*& sub = submenus[item.Menu];
      if (!sub) {
        // The slot of the new submenu is already counted, so a size of 1 means that it is the
        // first. One separator thus stands before the submenus and none between them.
        if (submenus.size() == 1) insert->addSeparator();
        sub = insert->addMenu(QString::fromLatin1(item.Menu));
      }
      menu = sub;
    }
    // Copied into the handler, which outlives this loop. The items share one command name and
    // differ in the snippet they carry.
    const std::string snippet = item.Snippet;
    commands.AddItem(menu, "Editor.InsertText", QString::fromLatin1(item.Caption),
                     [this, snippet] { InsertSnippet(snippet); });
  }

  // The pop-up menu of the text.
  auto* popup = new QMenu(this);
  popup->setObjectName(QStringLiteral("PopupMenu"));
  // An empty string stands for a separator. The names refer to commands registered above, so
  // nothing is created twice.
  for (const char* id : {"Editor.Undo", "Editor.Redo", "", "Editor.Cut", "Editor.Copy", "Editor.Paste", "",
                         "Editor.Complete", "Editor.Indent", "Editor.Outdent", "Editor.Comment", "Editor.Uncomment", "",
                         "Editor.Find", "Editor.Replace", "Editor.FindFormulas", "", "Editor.NewEntry"}) {
    if (*id)
      commands.AddTo(popup, id);
    else
      popup->addSeparator();
  }
  connect(FEdit, &QWidget::customContextMenuRequested, this, [this, popup](const QPoint& at) {
    // Refreshes the enabled states just before the menu is seen, so that they match the current
    // selection and clipboard.
    UpdateCommands();
    popup->popup(FEdit->mapToGlobal(at));
  });
}

// Builds the bar from commands that exist already, so it has to run after CreateMenus and after
// the shared File commands have been added.
void TEditForm::CreateToolBar() {
  FToolBar = new QWidget(this);
  FToolBar->setObjectName(QStringLiteral("ToolBar"));
  // As a child of the editor the bar would otherwise appear inside the editor window as soon as
  // that is shown; the main window obtains it through GetToolBar.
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
  // The shared File commands are looked up with Find, and a button is left out when its command
  // does not exist.
  if (QAction* a = c.Find("File.New.Fractal")) button("NewButton", a, "NewFractal");
  if (QAction* a = c.Find("File.Open")) button("OpenButton", a, "Open");
  if (QAction* a = c.Find("File.Browse")) button("BrowseButton", a, "Browse");
  if (QAction* a = c.Find("File.Save")) button("SaveButton", a, "Save");
  // This command is registered here instead of in CreateMenus, so it must not be looked up before
  // the tool bar is made.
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
  // Stays disabled until SetFileType accepts a type. For plain text that function returns early,
  // so the starting state has to be right already.
  FFormulaInput->setEnabled(false);
  FFormulaInput->OnDropDown = [this] {
    // The list is the user's while it is open: the tracking waits until it closes.
    FUpdateFormulaTimer.stop();
    // Runs before QComboBox opens its list, so the list is complete and has its final length when
    // it appears.
    RunHandler([this] { FillFormulaList(); });
  };
  // However the list closes (an entry chosen, Escape, a click elsewhere), typing goes on in the text.
  FFormulaInput->OnCloseUp = [this] { FEdit->setFocus(); };
  // Qt emits activated for a choice by the user, not for changes made by code. Filling the box
  // from UpdateCurrentEntry or FillFormulaList therefore does not move the caret.
  connect(FFormulaInput, &QComboBox::activated, this, [this](int index) {
    RunCommand([this, index] {
      GoToEditorEntry(this, FFormulaInput->itemText(index).toStdString());
      FEdit->setFocus();
    });
  });
  // The box alone has a stretch factor, so it takes the extra width that AdjustToolBar gives the
  // bar.
  layout->addWidget(FFormulaInput, 1);
  FToolBar->adjustSize();
  // Measured after the last widget is in; AdjustToolBar uses it as the natural width to which it
  // adds some room.
  FToolBarWidth = FToolBar->sizeHint().width();
}

// ---- commands

void TEditForm::CommentLines(bool uncomment) {
  // The zv:: prefix is needed: inside the class the bare name would find this member function and
  // not the free function that edits the text.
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
  // Lines are shown counted from 1, as in the status bar, while Qt's block numbers start at 0.
  dialog.setTextValue(QString::number(FEdit->textCursor().blockNumber() + 1));
  // As wide as an input box of the desktop the command was made for (180 dialog units), and never so
  // narrow that the window manager cuts the caption beside the title bar's icon and buttons.
  QFont caption = dialog.font();
  caption.setBold(true);
  const int titleBar = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog);
  // At a scale of 1, a caption of 140 pixels and a title bar of 24 give 140 + 120 = 260, so the
  // minimum of 270 holds; a title bar of 32 gives 300, which wins. The text box below gets this
  // width less a margin on both sides.
  const int width = std::max(ScaleForDpi(270), QFontMetrics(caption).horizontalAdvance(dialog.windowTitle()) + 5 * titleBar);
  // The dialog makes its layout as it shows, from its box's size.
  if (auto* box = dialog.findChild<QLineEdit*>())
    box->setMinimumWidth(width - 2 * dialog.style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &dialog));
  if (dialog.exec() != QDialog::Accepted) return;
  const QString answer = dialog.textValue();
  bool number = false;
  // The flag stays false for an empty answer, for other text and for numbers beyond the range of
  // int; blanks around a number are accepted.
  const int line = answer.trimmed().toInt(&number);
  if (!number) throw Exception("'" + answer.toStdString() + "' is not a valid integer value");
  // The line is passed on as typed, counted from 1 and not checked against the length of the text
  // here.
  FEdit->RunTextCommand([line](TEditorText& text) { GoToLine(text, line); });
}

// There are three outcomes: a word that names a template inserts it at once, a word that matches
// some opens the dialog to choose from, and no word or no match gives a warning.
void TEditForm::CompleteTemplate() {
  const TEditorTemplateList& templates = ConfigManager().Editor->Templates;
  const std::string word = TemplateWordAtCaret(FEdit->State());
  // An empty result means that no template was found, so an empty template text leads to the same
  // path.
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
    // The dialog can be accepted with nothing chosen; the text is then left alone.
    if (chosen.empty()) return;
  }
  FEdit->RunTextCommand([&chosen](TEditorText& text) { InsertTemplate(text, chosen); });
}

void TEditForm::NewEntry() {
  // The command is disabled for plain text, but FFileType is dereferenced below and a direct call
  // has to be stopped too.
  if (!FFileType) return;
  TNewFormulaForm dialog(this);
  dialog.SetFileType(FFileType->GetKind());
  if (dialog.exec() != QDialog::Accepted) return;
  const TNewEntryOptions options = dialog.Options();
  std::string name;
  FEdit->RunTextCommand([&](TEditorText& text) {
    // The name is worked out from the same text to which the entry is then appended. It is kept
    // outside the lambda because the jump afterwards needs it.
    name = NewEntryName(text, options.Title);
    AppendNewEntry(text, NewEntryText(FFileType->GetKind(), name, options));
  });
  GoToEditorEntry(this, name);
}

// ---- find and replace

bool TEditForm::FindNext(const std::string& what, const TSearchOptions& options, bool fromSelectionStart) {
  // Set from inside the text command, so the result relies on RunTextCommand having run the
  // function by the time it returns.
  bool found = false;
  FEdit->RunTextCommand([&](TEditorText& text) {
    // Starting at the selection's end moves on to the next match, while starting at its beginning
    // finds a selected match again. In "aXbX" with the first X selected, the search for "X" hits
    // position 3 in the first case and 1 in the second.
    const TSearchHit hit =
        FindText(text, what, fromSelectionStart ? text.SelectionStart() : text.SelectionEnd(), options);
    if (!hit.Found) return;
    found = true;
    // Anchor and caret enclose the match, which selects it. ReplaceOne depends on this, as it
    // replaces the selection; without a hit the old selection stays.
    text.Anchor = hit.From;
    text.Caret = hit.To;
  });
  return found;
}

bool TEditForm::ReplaceOne(const std::string& what, const std::string& with, const TSearchOptions& options) {
  // A selected match is replaced; otherwise the next one is found first.
  if (!FindNext(what, options, true)) return false;
  FEdit->RunTextCommand([&](TEditorText& text) { text.ReplaceSelection(with); });
  // Moves on to the next match so that the user sees what a further Replace would change. Its
  // result is ignored: the return value tells that a replacement was made, even if it was the
  // last.
  FindNext(what, options, false);
  return true;
}

int TEditForm::ReplaceAll(const std::string& what, const std::string& with, const TSearchOptions& options) {
  int count = 0;
  // The selection's start is the starting point handed over, not the beginning of the text. The
  // whole replacement runs as one text command.
  FEdit->RunTextCommand([&](TEditorText& text) { count = zv::ReplaceAll(text, what, with, text.SelectionStart(), options); });
  return count;
}

namespace {

// Takes over the case and whole word choices; the other flags of the dialog do not reach the
// search.
TSearchOptions SearchOptionsOf(const TAdvFindDialog& dialog) {
  return {HasFindOption(dialog.Options(), frMatchCase), HasFindOption(dialog.Options(), frWholeWord)};
}

void NotFound(const std::string& text) {
  AdvMessageDlg("Could not find '" + text + "'.", mtInformation, MsgDlgButtons({mbOK}), 0);
}

}  // namespace

void TEditForm::FindDialogFind() {
  // Text and options are copied to the other dialog, so that the user finds the same search there
  // when switching between the two.
  FReplaceDialog->SetFindText(FFindDialog->FindText());
  // The two replace flags tell which button was pressed and are not a setting. Carried over, they
  // could make a plain search in the replace dialog look like a replacement.
  FReplaceDialog->SetOptions(FFindDialog->Options() & ~(FindOption(frReplace) | FindOption(frReplaceAll)));
  const std::string what = FFindDialog->FindText().toStdString();
  // Searches from the end of the selection, so pressing Find again goes from one match to the
  // next.
  if (!FindNext(what, SearchOptionsOf(*FFindDialog), false)) NotFound(what);
}

void TEditForm::ReplaceDialogReplace() {
  FFindDialog->SetFindText(FReplaceDialog->FindText());
  FFindDialog->SetOptions(FReplaceDialog->Options() & ~(FindOption(frReplace) | FindOption(frReplaceAll)));
  const std::string what = FReplaceDialog->FindText().toStdString();
  const std::string with = FReplaceDialog->ReplaceText().toStdString();
  const TSearchOptions options = SearchOptionsOf(*FReplaceDialog);
  bool found;
  // Replace all is tested first, then a single replacement; with neither flag set, the dialog's
  // Find button was pressed. The three cases share the message below when nothing matched.
  if (HasFindOption(FReplaceDialog->Options(), frReplaceAll))
    found = ReplaceAll(what, with, options) > 0;
  else if (HasFindOption(FReplaceDialog->Options(), frReplace))
    found = ReplaceOne(what, with, options);
  else
    found = FindNext(what, options, false);
  if (!found) NotFound(what);
}

}  // namespace zv
