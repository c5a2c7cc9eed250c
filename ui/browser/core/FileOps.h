#pragma once
// Operations on the files and folders the user selected in the browser: copy and move with their
// overwrite questions, delete, rename, new folders and files, and the checks that say where items may
// go. Paths compare exactly, by whole components: "Foo" is not inside "Foobar", and "Docs" is not
// "docs". Every change is announced to the file manager so that every browser refreshes.
#include <string>
#include <vector>

#include "ui/browser/core/OperationQuestions.h"

namespace zv {

class TFileType;

// Holds the file manager's change notifications for its life, so every browser refreshes once after
// an operation of many steps, also when it ends with an error.
class TFileChangesHeld {
public:
  TFileChangesHeld();
  ~TFileChangesHeld();
  TFileChangesHeld(const TFileChangesHeld&) = delete;
  TFileChangesHeld& operator=(const TFileChangesHeld&) = delete;
};

// ---- where items may go

// Whether the items of a container may be moved or copied to the target folder (or, for entries, the
// target file). The container itself is allowed only when sameFolderAllowed (a paste after Copy, a
// drop with Ctrl); a target inside one of the items is never allowed (a folder into itself). Links
// are resolved, so a second way to the same folder counts as that folder.
bool IsTargetAllowed(const std::string& container, const std::vector<std::string>& items, const std::string& target,
                     bool sameFolderAllowed);

// ---- copy and move

// Moves or copies the named items from the source folder to the target folder. Into the same folder
// each item is copied under the first free copy name. Otherwise an item whose target exists is
// overwritten only after Yes (or Yes to All); after No it is still moved or copied without
// overwriting (a folder is merged, an existing file is kept by a copy and refuses a move). Returns
// false when a question was cancelled; the items before stay done. File-system errors raise
// EFileMoveError with the failing path; the items before stay done.
bool CopyOrMoveFiles(const std::string& sourceFolder, const std::string& targetFolder, bool copy,
                     const std::vector<std::string>& names, IOperationQuestions& questions);

// The first of "Copy of NAME", "Copy (2) of NAME", ... that names neither a file nor a folder there.
std::string FreeCopyName(const std::string& folder, const std::string& name);

// ---- delete

// "Are you sure you want to permanently delete %s?" for the tree's node ("'NAME' and all the files
// and folders it contains" for a folder) or the list's selection ("'NAME'" for one item, "these %d
// items" for more).
std::string DeleteNodeQuestion(const std::string& name, bool isFolder);
std::string DeleteItemsQuestion(const std::vector<std::string>& names);

// Asks the list question and deletes the named files and folders of the folder after Yes; false after
// No. A folder walk deletes links, never what they point to, and stops at a mounted file system.
// Raises "Could not delete '%s'." for the first item that could not be deleted; the items before it
// stay deleted. The folder is announced as changed in either case.
bool DeleteFiles(const std::string& folder, const std::vector<std::string>& names, IOperationQuestions& questions);

// ---- rename

// The question asked before a file's extension changes.
extern const char* const ExtensionChangeQuestion;

// The edited text as a file name: double quotes and * / : < > ? \ | become blanks.
std::string CleanEditedFileName(const std::string& text);
// Whether the extension (the part from the last ".") differs, exactly.
bool ExtensionChanged(const std::string& oldName, const std::string& newName);

// The name an in-place edit gives a file or folder: cleaned; for a file whose extension changed the
// question is asked and No restores the old extension. Empty when the name would not change.
std::string EditedFileName(const std::string& oldName, const std::string& text, bool isFolder,
                           IOperationQuestions& questions);

// Renames folder/oldName to folder/newName without ever replacing what is there: a name that is taken
// (in any letter case the file system keeps apart) raises EFileMoveError. Returns the new path and
// announces the folder as changed.
std::string RenameItem(const std::string& folder, const std::string& oldName, const std::string& newName);

// ---- new

// Creates "New Folder", or "New Folder (2)", (3) ... in the folder; returns the name.
std::string NewFolder(const std::string& folder);
// The default name of a new document file of a type ("New Parameter File.zpr", ...); empty for types
// the "&New" submenu does not offer.
std::string NewFileDefaultName(const TFileType* fileType);
// Creates an empty file under the default name, or with " (2)", " (3)" ... before the extension, never
// over an existing file; returns the name.
std::string NewFile(const std::string& folder, const std::string& defaultName);

}  // namespace zv
