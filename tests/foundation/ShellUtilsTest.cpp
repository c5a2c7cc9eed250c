/*
 * Checks the shell helpers: looking up special folders, choosing a folder, writing a desktop
 * entry, testing for a folder and finding a file's icon. The fixture points HOME at a temporary
 * folder and clears two XDG variables, so lookups depend only on what a test writes below that
 * folder. Browsing is checked through a substitute for the GUI windows, which notes the folder it
 * is asked to open. Desktop entries are read back as text and searched for the expected lines.
 */
#include "foundation/ShellUtils.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "foundation/GuiHooks.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// The saved variables are process-wide state, so they are put back after each test. `home` exists
// before SetUp runs and is removed only after TearDown, so HOME does not point at a deleted folder
// in between.
class ShellUtilsTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      const char* value = getenv(name);
      // The text is copied because setenv may invalidate the pointer getenv returned. Unset and
      // empty variables are both stored as "".
      FSaved.emplace_back(name, value ? value : "");
    }
    setenv("HOME", home.Path().c_str(), 1);
    // Without this, the XDG settings of the session that runs the tests could decide the result
    // instead of the fallbacks below HOME.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
  }
  void TearDown() override {
    for (const auto& [name, value] : FSaved) {
      // An empty entry stands for "was not set", so a variable that was set but empty comes back
      // unset.
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
  }
  TempFolder home;
  std::vector<std::pair<std::string, std::string>> FSaved;
};

// The first three lookups run before a user-dirs file exists and show the fallbacks.
TEST_F(ShellUtilsTest, SpecialFoldersComeFromXdgWithFallBacks) {
  EXPECT_EQ(GetMyDocumentsFolder(), home / "Documents");
  EXPECT_EQ(GetSpecialFolder(sfDesktopFolder), home / "Desktop");
  EXPECT_EQ(GetAppDataFolder(), home / ".local/share");
  std::filesystem::create_directories(home / ".config");
  // `$HOME` reaches the file literally, so the lookup has to expand it. The next call sees this
  // file although an earlier call already returned "Documents", so the first answer must not be
  // cached.
  WriteFile(home / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(GetMyDocumentsFolder(), home / "Dokumente");
  // This folder has no counterpart here and gives an empty path, which is what makes the next call
  // return its fallback. The unknown number 99 gives an empty path too.
  EXPECT_EQ(GetSpecialFolder(sfRecycleBin), "");
  EXPECT_EQ(GetSpecialFolderOrRegistry(sfRecycleBin, "Any", "fallback"), "fallback");
  EXPECT_EQ(GetSpecialFolder(99), "");
  EXPECT_FALSE(GetProgramFilesFolder().empty());
  EXPECT_EQ(BrowseForFolder(nullptr, "Pick", "/some/folder/"), "/some/folder/") << "no GUI: the initial folder";
}

// Records the folder the browse dialog opens at, and chooses nothing.
struct TBrowseRecorder : TScreenlessWindows {
  std::string Opened;
  std::string BrowseForFolder(TFormHandle, const std::string&, const std::string& initialFolder) override {
    Opened = initialFolder;
    // An empty result means the user cancelled.
    return {};
  }
};

TEST_F(ShellUtilsTest, BrowseOpensAtTheDeepestFolderThatExists) {
  TBrowseRecorder recorder;
  // The recorder lives on this test's stack, so the previous windows must be installed again
  // before it goes. The loop uses EXPECT, not ASSERT, because a failed ASSERT would return before
  // that happens.
  IGuiWindows* previous = InstallGuiWindows(&recorder);
  std::filesystem::create_directories(home / "apps");
  WriteFile(home / "apps/file", "");
  // Missing parts are dropped from the end until a folder is left: "apps/new/deeper/" opens
  // "apps". In "apps/file/below" the parent exists but is a file, so it is passed over as well. A
  // relative path with no existing part ends at the home folder.
  const struct {
    std::string proposed, opened;
  } cases[] = {
      {home / "apps", home / "apps"},
      {home / "apps/", home / "apps"},
      {home / "apps/Zarvex Orbita 5", home / "apps"},
      {home / "apps/new/deeper/", home / "apps"},
      {home / "apps/file/below", home / "apps"},
      {"/nonexistent-zv-folder/x", "/"},
      {"relative/missing", home.Path()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BrowseForFolder(nullptr, "Pick", c.proposed), c.proposed) << "cancelled: the proposal stays";
    EXPECT_EQ(recorder.Opened, c.opened) << c.proposed;
  }
  InstallGuiWindows(previous);
}

TEST_F(ShellUtilsTest, ShellLinkQuotesTheTarget) {
  // The name holds the characters that need care in an Exec line: quotes, a dollar sign, a percent
  // sign and spaces.
  const std::string target = home / "my \"odd\" $dir/Zv5 100%";
  ASSERT_TRUE(CreateShellLink(home / "Zarvex Orbita.desktop", target));
  const std::string text = ReadFile(home / "Zarvex Orbita.desktop");
  EXPECT_NE(text.find("Name=Zarvex Orbita\n"), std::string::npos) << text;
  // Two layers of escaping meet here. Quoting the argument puts a backslash before `"` and `$`,
  // and writing it as a string value doubles that backslash, so the file holds `\\"odd\\" \\$dir`.
  // The percent sign is doubled because a single one starts a field code.
  EXPECT_NE(text.find("Exec=\"" + home.Path() + "/my \\\\\"odd\\\\\" \\\\$dir/Zv5 100%%\"\n"), std::string::npos) << text;
  // Path is the folder of the target and is written without the Exec quoting.
  EXPECT_NE(text.find("Path=" + home.Path() + "/my \"odd\" $dir\n"), std::string::npos) << text;
  // The folder for the link is not created on demand, so a missing one makes the call fail.
  EXPECT_FALSE(CreateShellLink(home / "missing/x.desktop", target));
  EXPECT_NE(text.find("Icon=" + target + "\n"), std::string::npos) << "without a name, the target's own icon";
  EXPECT_EQ(text.find("Categories="), std::string::npos) << text;

  ASSERT_TRUE(CreateShellLink(home / "Named.desktop", target, "zarvex-orbita", "Graphics;"));
  const std::string named = ReadFile(home / "Named.desktop");
  // The leading newline ties the match to the start of a line.
  EXPECT_NE(named.find("\nIcon=zarvex-orbita\n"), std::string::npos) << named;
  EXPECT_NE(named.find("\nCategories=Graphics;\n"), std::string::npos) << named;
}

TEST(ShellUtils, IsFolderFollowsLinksAndRefusesFilesAndMissingPaths) {
  TempFolder folder;
  const std::string sub = folder.Path() + "/sub";
  std::filesystem::create_directory(sub);
  WriteFile(folder.Path() + "/file", "x");
  std::filesystem::create_directory_symlink(sub, folder.Path() + "/link");
  EXPECT_TRUE(IsFolder(sub));
  EXPECT_TRUE(IsFolder(folder.Path() + "/link")) << "a link to a folder counts";
  EXPECT_FALSE(IsFolder(folder.Path() + "/file"));
  EXPECT_FALSE(IsFolder(folder.Path() + "/missing"));
  EXPECT_FALSE(IsFolder(""));
}

TEST(ShellUtils, FileTypeIconIsTheFileItself) {
  std::string icon;
  // Starting at 5 shows that the call really writes the 0.
  int index = 5;
  GetFileTypeIcon("/opt/zv/Zv5.exe", icon, index);
  EXPECT_EQ(icon, "/opt/zv/Zv5.exe");
  EXPECT_EQ(index, 0);
}

}  // namespace
}  // namespace zv
