#pragma once
// Entry-file hooks whose formula search list is one folder, installed for their lifetime: imports
// and class parameters of the compiles under test look there and nowhere else.
#include <string>
#include <vector>

#include "foundation/entries/EntryFileHooks.h"

namespace zv::test {

class FormulaFolderHooks final : public TEntryFileHooks {
public:
  explicit FormulaFolderHooks(const std::string& folder)
      : FFolder(folder.empty() || folder.back() == '/' ? folder : folder + "/"),
        FPrevious(InstallEntryFileHooks(this)) {}
  ~FormulaFolderHooks() override { InstallEntryFileHooks(FPrevious); }
  FormulaFolderHooks(const FormulaFolderHooks&) = delete;
  FormulaFolderHooks& operator=(const FormulaFolderHooks&) = delete;

  std::string GetFolder(int kind) override { return kind == FormulaFolderKind ? FFolder : std::string(); }
  std::vector<std::string> GetFormulaSearchFolders() override { return {FFolder}; }

private:
  std::string FFolder;
  IEntryFileHooks* FPrevious;
};

}  // namespace zv::test
