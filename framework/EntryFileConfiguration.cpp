/*
 * Forwards the entry files' questions to a configuration manager, either the one given or the
 * process-wide one.
 */
#include "framework/EntryFileConfiguration.h"

#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"

namespace zv {

TEntryFileConfiguration::TEntryFileConfiguration(TConfigManager* manager) : FManager(manager) {}

// Chosen at each call, so constructing the object does not touch the process-wide manager.
TConfigManager& TEntryFileConfiguration::Manager() { return FManager ? *FManager : ConfigManager(); }

int TEntryFileConfiguration::GetTabSize() { return Manager().Editor->TabSize; }

std::string TEntryFileConfiguration::GetFolder(int kind) {
  // An unknown kind answers like a folder that is not set.
  if (kind < 0 || kind >= FolderKindCount) return {};
  return Manager().Folder->GetFolder(kind);
}

std::vector<std::string> TEntryFileConfiguration::GetFormulaSearchFolders() {
  return Manager().Folder->GetSearchList();
}

const TFileType* TEntryFileConfiguration::GetClassLibraryType() {
  return FileTypeList().GetFileType(TFileTypeIndex::ftClassLibrary);
}

void InstallEntryFileConfiguration() {
  // Static because the hook registration receives its address and needs it after this function
  // returns.
  static TEntryFileConfiguration configuration;
  InstallEntryFileHooks(&configuration);
}

}  // namespace zv
