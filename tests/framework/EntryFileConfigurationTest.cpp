/*
 * Checks that code reading entry files takes its tab size, folders and search paths from the
 * configuration, which it reaches through program-wide hooks that the fixture installs once store,
 * manager and configuration stand on each other.
 */
#include "framework/EntryFileConfiguration.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "foundation/entries/CompEntries.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "platform/SettingsStore.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

class EntryFileConfigurationTest : public ::testing::Test {
protected:
  void SetUp() override {
    store = std::make_unique<TSettingsStore>(folder / "registry");
    manager = std::make_unique<TConfigManager>(store.get());
    configuration = std::make_unique<TEntryFileConfiguration>(manager.get());
    InstallEntryFileHooks(configuration.get());
  }
  // The hooks point to this fixture's configuration, so they must be taken out before the members
  // are destroyed.
  void TearDown() override { InstallEntryFileHooks(nullptr); }

  test::TempFolder folder;
  std::unique_ptr<TSettingsStore> store;
  std::unique_ptr<TConfigManager> manager;
  std::unique_ptr<TEntryFileConfiguration> configuration;
};

TEST_F(EntryFileConfigurationTest, EntryFilesReadTheConfiguration) {
  // With a tab size of 4, the tab at column 0 leads to column 4, where the x stands.
  manager->Editor->TabSize = 4;
  auto stream = TEntryStream::CreateFromBuffer("\tx", 2);
  stream->Next();
  EXPECT_EQ(stream->GetColumn(), 4);

  manager->Folder->SetFolder(fkFormula, "/formulas");
  manager->Folder->SetSearchPathsText("/more");
  // A closing slash is added to a folder, the formula folder comes before the further search
  // paths, and an unknown folder kind gives an empty name.
  EXPECT_EQ(EntryFileHooks().GetFolder(FormulaFolderKind), "/formulas/");
  EXPECT_EQ(EntryFileHooks().GetFormulaSearchFolders(), (std::vector<std::string>{"/formulas/", "/more/"}));
  EXPECT_EQ(EntryFileHooks().GetFolder(99), "");

  EXPECT_TRUE(IsClassLibraryType(FileTypeList().GetFileType(TFileTypeIndex::ftClassLibrary)));
  EXPECT_FALSE(IsClassLibraryType(FileTypeList().GetFileType(TFileTypeIndex::ftFormula)));
}

}  // namespace
}  // namespace zv
