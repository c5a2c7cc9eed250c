#pragma once
// What the compiler subcommands share: the dialect of an entry file by its extension, and one entry's
// decoded body with a stream over it.
#include <memory>
#include <string>

#include "compiler/CompClasses.h"
#include "foundation/entries/CompEntries.h"
#include "compiler/CompParametersText.h"
#include "foundation/entries/EntryFileHooks.h"

namespace zv::driver {

// Colourings (.zcl), transformations (.zxf), class libraries (.zlb), formulas otherwise.
std::unique_ptr<TCompilerConfiguration> ConfigurationForFile(const std::string& fileName, bool& classLibrary);

// The entry NAME of FILE (name compared without case), its body decompressed; raises when the file
// cannot be read or holds no such entry.
class TDriverEntry {
public:
  TDriverEntry(const std::string& fileName, const std::string& entryName);
  TDriverEntry(const TDriverEntry&) = delete;
  TDriverEntry& operator=(const TDriverEntry&) = delete;

  const std::string& Name() const { return FName; }
  TEntryStream& Stream() { return FStream; }

private:
  std::string FName;
  std::string FBody;  // the stream reads from it
  TEntryStream FStream;
};

// One folder, the formula file's, is the formula folder, the search list and the image folder.
class TRunFolderHooks final : public TEntryFileHooks {
public:
  explicit TRunFolderHooks(std::string folder) : FFolder(std::move(folder)), FPrevious(InstallEntryFileHooks(this)) {}
  ~TRunFolderHooks() override { InstallEntryFileHooks(FPrevious); }
  TRunFolderHooks(const TRunFolderHooks&) = delete;
  TRunFolderHooks& operator=(const TRunFolderHooks&) = delete;

  std::string GetFolder(int kind) override {
    return kind == FormulaFolderKind || kind == ImageFolderKind ? FFolder : std::string();
  }

private:
  std::string FFolder;
  IEntryFileHooks* FPrevious;
};

}  // namespace zv::driver
