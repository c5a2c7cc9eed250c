#pragma once
// What the entry files ask of the configuration and the GUI above the foundation: the editor's tab
// size, the folders by kind, the formula search list, the class-library file type and the clipboard's
// text. The program's start-up installs the framework's answers; until then (and in tests and the
// test driver) TEntryFileHooks answers with the configuration's defaults.
#include <string>
#include <vector>

namespace zv {

class TFileType;  // the document file types of the framework

// Folder kinds the entry files use (indexes into the folder settings).
constexpr int FormulaFolderKind = 6;
constexpr int PublicFormulaFolderKind = 7;

class IEntryFileHooks {
public:
  virtual ~IEntryFileHooks() = default;

  // The Editor section's "TabSize" (1 to 16, default 2).
  virtual int GetTabSize() = 0;
  // The folder of a kind of the folder settings, with a trailing delimiter, or empty.
  virtual std::string GetFolder(int kind) = 0;
  // The formula search list: the formula folder, then the search paths.
  virtual std::vector<std::string> GetFormulaSearchFolders() = 0;
  // The file type at index 8 of the file-type list (class libraries); none until the framework says.
  virtual const TFileType* GetClassLibraryType() = 0;
  // The clipboard's text; empty when it holds none.
  virtual std::string GetClipboardText() = 0;

protected:
  IEntryFileHooks() = default;
  IEntryFileHooks(const IEntryFileHooks&) = default;
  IEntryFileHooks& operator=(const IEntryFileHooks&) = default;
};

// The configuration's defaults: tab size 2, no folders, no file types, an empty clipboard. Tests
// derive from it to answer one question.
class TEntryFileHooks : public IEntryFileHooks {
public:
  int GetTabSize() override { return 2; }
  std::string GetFolder(int) override { return {}; }
  // The search list always starts with the formula folder, even when that is empty.
  std::vector<std::string> GetFormulaSearchFolders() override { return {GetFolder(FormulaFolderKind)}; }
  const TFileType* GetClassLibraryType() override { return nullptr; }
  std::string GetClipboardText() override { return {}; }
};

// The installed hooks, else a TEntryFileHooks. InstallEntryFileHooks returns the hooks it replaces;
// the installer keeps its object alive until it is replaced.
IEntryFileHooks& EntryFileHooks();
IEntryFileHooks* InstallEntryFileHooks(IEntryFileHooks* hooks);

}  // namespace zv
