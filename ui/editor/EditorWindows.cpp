/*
 * Connects the editor windows to the rest of the program through two registries. The command
 * registry gets the caption, hint and shortcut of each editor command, and the hooks registry gets
 * small functions that forward to the free functions and methods of the editor form. Callers of a
 * hook therefore deal in file names, entries and positions and don't need the form's type.
 */
#include "ui/editor/EditorWindows.h"

#include "framework/controls/Commands.h"
#include "ui/base/Hooks.h"
#include "ui/editor/EditForm.h"
#include "ui/editor/MessagesToolForm.h"

namespace zv {

void InstallEditorWindows() {
  // Each row gives the id, the caption with its mnemonic after the ampersand, then the hint and
  // the shortcut where the command has them.
  Commands().Register({
      {"Editor.CheckClassSyntax", "C&heck Class Syntax", "Saves the document and checks all classes that it contains for errors."},
      {"Editor.PrinterSetup", "Printer Se&tup...", "Changes the printer settings."},
      {"Editor.Print", "&Print...", "Prints the document.", "Ctrl+P"},
      {"Editor.Undo", "&Undo", "Undoes the last change.", "Ctrl+Z"},
      {"Editor.Redo", "&Redo", "Cancels the last Undo command.", "Ctrl+Y"},
      {"Editor.Cut", "Cu&t", "Moves the selected text to the Clipboard.", "Ctrl+X"},
      {"Editor.Copy", "&Copy", "Copies the selected text to the Clipboard.", "Ctrl+C"},
      {"Editor.Paste", "&Paste", "Inserts the text on the Clipboard.", "Ctrl+V"},
      {"Editor.Delete", "&Delete", "Deletes the selected text."},
      {"Editor.SelectAll", "Select &All", "Selects the whole text.", "Ctrl+A"},
      {"Editor.Find", "&Find...", "Finds text.", "Ctrl+F"},
      {"Editor.Replace", "R&eplace...", "Finds text and replaces it.", "Ctrl+H"},
      {"Editor.GoToLine", "&Go to Line Number", "Moves the caret to a line.", "Ctrl+G"},
      {"Editor.FindFormulas", "Find Formula&s...", "Finds formulas in the document by title, comments or identifier.", "Ctrl+E"},
      {"Editor.PreviousSection", "Pre&vious Section", "Moves to the previous section.", "Ctrl+Shift+Up"},
      {"Editor.NextSection", "Ne&xt Section", "Moves to the next section.", "Ctrl+Shift+Down"},
      {"Editor.Indent", "&Indent Block", "Indents the selected lines.", "Ctrl+I"},
      {"Editor.Outdent", "&Outdent Block", "Outdents the selected lines.", "Ctrl+U"},
      {"Editor.Comment", "Co&mment Block", "Comments the selected lines.", "Ctrl+L"},
      {"Editor.Uncomment", "U&ncomment Block", "Uncomments the selected lines.", "Ctrl+K"},
      {"Editor.Complete", "&Complete Template", "Replaces the word before the caret by its template.", "Ctrl+J"},
      {"Editor.NewEntry", "&New Formula...", "Adds a new formula to the file.", "Ctrl+M"},
      {"Editor.Help", "Help", "Shows context-sensitive help.", "F1"},
      // The Insert menu: each item puts its text into the document.
      {"Editor.InsertText", "&Insert"},
  });
  Hooks().NewEditorDocument.Install([](TFileTypeIndex fileType) { NewEditorDocument(fileType); });
  Hooks().OpenTextDocument.Install([](const std::string& fileName) { OpenTextDocument(fileName); });
  // A formula's Edit: its file in an editor window (the one already open keeps its changes), at the entry.
  Hooks().GoToEditorEntry.Install([](const std::string& fileName, const std::string& entry) {
    // Opening comes first because the jump needs the form that now holds the file; an empty entry
    // opens the file without a jump.
    TEditForm* form = OpenEditorDocument(fileName);
    if (!entry.empty()) GoToEditorEntry(form, entry);
  });
  Hooks().SaveEditorChanges.Install([](const std::string& fileName) {
    TEditForm* form = FindEditorWindow(fileName);
    // True means that nothing is left to save: no window has the file, its document is unmodified,
    // or Save succeeded. Only a failed Save gives false.
    return !form || !form->DocumentModified() || form->Save();
  });
  Hooks().GoToEditorPosition.Install([](const std::string& fileName, std::int32_t line, std::int32_t column) {
    // Line and column count from zero, as in a compiler message's position, which the messages
    // window passes on unchanged and shows with 1 added.
    GoToEditorPosition(OpenEditorDocument(fileName), {line, column});
  });
  InstallMessagesToolForm();
}

}  // namespace zv
