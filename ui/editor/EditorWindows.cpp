#include "ui/editor/EditorWindows.h"

#include "ui/base/Hooks.h"
#include "ui/editor/EditForm.h"
#include "ui/editor/MessagesToolForm.h"

namespace zv {

void InstallEditorWindows() {
  Hooks().NewEditorDocument.Install([](TFileTypeIndex fileType) { NewEditorDocument(fileType); });
  Hooks().OpenTextDocument.Install([](const std::string& fileName) { OpenTextDocument(fileName); });
  // A formula's Edit: its file in an editor window (the one already open keeps its changes), at the entry.
  Hooks().GoToEditorEntry.Install([](const std::string& fileName, const std::string& entry) {
    TEditForm* form = OpenEditorDocument(fileName);
    if (!entry.empty()) GoToEditorEntry(form, entry);
  });
  Hooks().SaveEditorChanges.Install([](const std::string& fileName) {
    TEditForm* form = FindEditorWindow(fileName);
    return !form || !form->DocumentModified() || form->Save();
  });
  Hooks().GoToEditorPosition.Install([](const std::string& fileName, std::int32_t line, std::int32_t column) {
    GoToEditorPosition(OpenEditorDocument(fileName), {line, column});
  });
  InstallMessagesToolForm();
}

}  // namespace zv
