#pragma once
// Answers what the entry files of the foundation ask of the configuration: the editor's tab size,
// the folders, the formula search list and the class-library file type.
#include "foundation/entries/EntryFileHooks.h"

namespace zv {

class TConfigManager;

class TEntryFileConfiguration : public TEntryFileHooks {
public:
  // The process-wide configuration when none is given.
  explicit TEntryFileConfiguration(TConfigManager* manager = nullptr);

  int GetTabSize() override;
  std::string GetFolder(int kind) override;
  std::vector<std::string> GetFormulaSearchFolders() override;
  const TFileType* GetClassLibraryType() override;

private:
  TConfigManager& Manager();
  TConfigManager* FManager;  // not owned
};

// Installs answers from the process-wide configuration, once, at start-up (before other threads
// start). The GUI may install a subclass instead that also reads the clipboard.
void InstallEntryFileConfiguration();

}  // namespace zv
