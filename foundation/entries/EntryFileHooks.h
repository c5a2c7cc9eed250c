#pragma once
// What the entry files ask of the configuration and the GUI above the foundation: the editor's tab
// size, the folders by kind, the formula search list, the class-library file type and the clipboard's
// text. The framework installs its hooks at start-up; until then (and in tests and the test driver)
// the defaults here answer with the configuration's defaults.
#include <string>
#include <vector>

namespace zv {

class TFileType;  // the document file types of the framework

// Folder kinds the entry files use (indexes into the folder settings).
constexpr int FormulaFolderKind = 6;
constexpr int PublicFormulaFolderKind = 7;

class TEntryFileHooks {
public:
  virtual ~TEntryFileHooks() = default;

  // The Editor section's "TabSize" (1 to 16, default 2).
  virtual int GetTabSize() { return 2; }
  // The folder of a kind of the folder settings, with a trailing delimiter, or empty.
  virtual std::string GetFolder(int kind);
  // The formula search list: the formula folder, then the search paths.
  virtual std::vector<std::string> GetFormulaSearchFolders();
  // The file type at index 8 of the file-type list (class libraries); none until the framework says.
  virtual const TFileType* GetClassLibraryType() { return nullptr; }
  // The clipboard's text; empty when it holds none.
  virtual std::string GetClipboardText() { return {}; }
};

// The installed hooks (the defaults when none are installed). Install before other threads start;
// the caller keeps the object alive until it installs nullptr.
TEntryFileHooks& EntryFileHooks();
void InstallEntryFileHooks(TEntryFileHooks* hooks);

}  // namespace zv
