/*
 * Checks the engine that extracts package components to disk and logs what it found and made. A
 * test builds an installer over an in-memory package, sets options or a file handler, extracts
 * into a temporary folder and then compares the files and the exact log. Each log line is one
 * letter followed by a path or registry key: E for a folder that was there, D for one that was
 * made, F for a written file, with further letters for forced and shared folders and registry
 * roots. Uninstalling depends on this log, so its order and its omissions matter as much as the
 * files.
 */
#include "installer/SetupInstaller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/installer/SetupTestSupport.h"

namespace zv {
namespace {

using test::Exists;
using test::ModeOf;
using test::PackageOf;
using test::ReadFile;
using test::TempFolder;
using test::TreeSpec;

using Log = std::vector<std::string>;

// A name with a trailing slash is an empty folder. The entries carry no modes, so the execute bits
// checked further down come from the installer. Setup.ini lies at the top level and belongs to no
// component.
const TreeSpec sampleTree = {
    {"Program/Zv5", "\x7F" "ELF program"},
    {"Program/run.sh", "#!/bin/sh\nexit 0\n"},
    {"Program/readme.txt", "read me"},
    {"Program/Help/index.html", "<html>"},
    {"Program/Plugins/", ""},
    {"Docs/Formulas/Standard.zfm", "formulas"},
    {"Setup.ini", "[Setup]\r\nProductName=Zarvex Orbita\r\n"},
};

TEST(Installer, ExtractingIntoAnExistingFolderLogsItAsExistingAndEachCreatedItem) {
  TempFolder folder;
  const std::string dest = folder / "dest";
  ASSERT_EQ(::mkdir(dest.c_str(), 0755), 0);
  TInstaller installer(PackageOf(sampleTree));
  EXPECT_EQ(installer.ExtractComponent("Program", dest, 0), 0);
  // The component's own name is not part of the target path. A folder is logged before its
  // contents, and entries come in byte order, so "Zv5" precedes "readme.txt".
  EXPECT_EQ(installer.GetLog(), (Log{"E" + dest, "D" + dest + "/Help", "F" + dest + "/Help/index.html",
                                     "D" + dest + "/Plugins", "F" + dest + "/Zv5", "F" + dest + "/readme.txt",
                                     "F" + dest + "/run.sh"}));
  EXPECT_EQ(ReadFile(dest + "/Help/index.html"), "<html>");
  EXPECT_FALSE(Exists(dest + "/Docs"));
  EXPECT_FALSE(Exists(dest + "/Setup.ini"));
}

TEST(Installer, CreatesTheDestinationWithItsMissingParents) {
  TempFolder folder;
  TInstaller installer(PackageOf(sampleTree));
  installer.ExtractComponent("Docs", folder / "a/b", 0);
  // The nearest folder that exists gets one E line, then each missing level gets its own D line
  // from the top down, which lets the log be undone backwards.
  EXPECT_EQ(installer.GetLog(), (Log{"E" + folder.Path(), "D" + folder / "a", "D" + folder / "a/b",
                                     "D" + folder / "a/b/Formulas", "F" + folder / "a/b/Formulas/Standard.zfm"}));
}

TEST(Installer, WithoutOverwriteKeepsExistingFilesAndLogsOnlyWhatItWrote) {
  TempFolder folder;
  const std::string dest = folder / "dest";
  test::MakeTree(dest, {{"readme.txt", "mine"}, {"Help/index.html", "my page"}});
  TInstaller installer(PackageOf(sampleTree));
  // Overwriting is on unless it is switched off; the next test relies on that default.
  installer.SetOverwrite(false);
  installer.ExtractComponent("Program", dest, 0);
  EXPECT_EQ(ReadFile(dest + "/readme.txt"), "mine");
  EXPECT_EQ(ReadFile(dest + "/Help/index.html"), "my page");
  // The two kept files have no F line, so a removal that follows the log leaves the user's own
  // files alone. Help existed and gets E, while Plugins is new and gets D.
  EXPECT_EQ(installer.GetLog(), (Log{"E" + dest, "E" + dest + "/Help", "D" + dest + "/Plugins", "F" + dest + "/Zv5",
                                     "F" + dest + "/run.sh"}));
}

TEST(Installer, OverwriteReplacesExistingFilesEvenReadOnlyOnes) {
  TempFolder folder;
  const std::string dest = folder / "dest";
  test::MakeTree(dest, {{"readme.txt", "old"}});
  // Mode 0444 stops an ordinary user from opening the file for writing, so simply rewriting it in
  // place would fail.
  ASSERT_EQ(::chmod((dest + "/readme.txt").c_str(), 0444), 0);
  TInstaller installer(PackageOf(sampleTree));
  // Program gives six entries below dest: the folders Help and Plugins and the files Zv5,
  // readme.txt, run.sh and Help/index.html. A leftover temporary file would make it seven.
  installer.ExtractComponent("Program", dest, 0);
  EXPECT_EQ(ReadFile(dest + "/readme.txt"), "read me");
  // No temporary file is left beside the targets.
  EXPECT_EQ(test::Snapshot(dest).size(), 6u);
}

TEST(Installer, TheFileHandlerCanRenameOrSkipFiles) {
  TempFolder folder;
  TInstaller installer(PackageOf({{"Vst3/Plugin.dll", "plug-in"}, {"Vst3/skip.txt", "skipped"}}));
  // The handler gets the full target path by reference. What it leaves there is where the file
  // goes and what the log names; an empty path skips the file altogether.
  installer.OnFile = [](TInstaller&, std::string& path) {
    if (path.ends_with(".dll")) path.replace(path.size() - 4, 4, ".vst3");
    if (path.ends_with("skip.txt")) path.clear();
  };
  // The component is called "Vst3" in the package and is found here without regard to case.
  installer.ExtractComponent("vst3", folder / "dest", 0);
  EXPECT_EQ(installer.GetLog(), (Log{"E" + folder.Path(), "D" + folder / "dest", "F" + folder / "dest/Plugin.vst3"}));
  EXPECT_EQ(ReadFile(folder / "dest/Plugin.vst3"), "plug-in");
  EXPECT_FALSE(Exists(folder / "dest/Plugin.dll"));
  EXPECT_FALSE(Exists(folder / "dest/skip.txt"));
}

TEST(Installer, TheFileHandlerCanMoveAFileIntoAnotherFolder) {
  TempFolder folder;
  test::MakeTree(folder.Path(), {{"elsewhere/", ""}});
  TInstaller installer(PackageOf({{"Part/file.txt", "moved"}}));
  // The new path may lie outside the destination, and the log must follow it there or the file
  // could not be found again.
  installer.OnFile = [&](TInstaller&, std::string& path) { path = folder / "elsewhere/renamed.txt"; };
  installer.ExtractComponent("Part", folder / "dest", 0);
  EXPECT_EQ(ReadFile(folder / "elsewhere/renamed.txt"), "moved");
  EXPECT_EQ(installer.GetLog().back(), "F" + folder / "elsewhere/renamed.txt");
}

TEST(Installer, ComponentsAreFoundByExactNameFirstThenWithoutCase) {
  TInstaller installer(PackageOf({{"Data/a", "12345"}, {"DATA/b", "1"}, {"Other/c", "123"}, {"Other/d/e", "12"}}));
  EXPECT_EQ(installer.ComponentSize("Data"), 5);
  EXPECT_EQ(installer.ComponentSize("DATA"), 1);
  EXPECT_EQ(installer.ComponentSize("data"), 1);  // the first of the folded matches in package order
  // Files in subfolders count too: 3 bytes in c and 2 in d/e.
  EXPECT_EQ(installer.ComponentSize("other"), 5);
  EXPECT_EQ(installer.ComponentSize("Missing"), 0);
  TempFolder folder;
  // An unknown component is not an error: nothing is extracted, no destination folder is made and
  // nothing is logged.
  EXPECT_EQ(installer.ExtractComponent("Missing", folder / "dest", 0), 0);
  EXPECT_FALSE(Exists(folder / "dest"));
  EXPECT_TRUE(installer.GetLog().empty());
}

TEST(Installer, TopLevelFilesExtractToMemory) {
  TInstaller installer(PackageOf(sampleTree));
  auto ini = installer.ExtractToMemory("setup.INI");
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->GetPosition(), 0);
  EXPECT_EQ(ini->ToString(), "[Setup]\r\nProductName=Zarvex Orbita\r\n");
  // The result is null both for a folder and for a name the package lacks, so callers test the
  // pointer before use.
  EXPECT_FALSE(installer.ExtractToMemory("Program"));  // a folder, not a file
  EXPECT_FALSE(installer.ExtractToMemory("Setup.lic"));
}

TEST(Installer, ProgramsBecomeExecutableAndFilesTakeTheExtractionDate) {
  TempFolder folder;
  const TDateTime packageDate = UnixTimeToDateTime(1600000000);
  const TDateTime chosen = UnixTimeToDateTime(1650000000);
  TInstaller installer(PackageOf(sampleTree, packageDate));
  // The expected modes hold for a umask of 022, so it is fixed for the extraction and the caller's
  // value is put back afterwards.
  const mode_t mask = ::umask(022);
  // A date of 0 stands for the package's own date; the next call passes one that takes its place.
  installer.ExtractComponent("Program", folder / "dest", 0);
  installer.ExtractComponent("Docs", folder / "docs", chosen);
  ::umask(mask);
  // ModeOf also returns the file type bits, so the permission bits are masked out.
  EXPECT_EQ(ModeOf(folder / "dest/Zv5") & 0777, 0755u);
  EXPECT_EQ(ModeOf(folder / "dest/run.sh") & 0777, 0755u);
  EXPECT_EQ(ModeOf(folder / "dest/readme.txt") & 0777, 0644u);
  EXPECT_EQ(ModeOf(folder / "dest/Plugins") & 0777, 0755u);
  struct stat info;
  ASSERT_EQ(::stat((folder / "dest/readme.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1600000000);
  ASSERT_EQ(::stat((folder / "docs/Formulas/Standard.zfm").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1650000000);
}

TEST(Installer, ALinkAtATargetIsNeverFollowed) {
  TempFolder folder;
  test::MakeTree(folder.Path(), {{"outside/readme.txt", "theirs"}, {"dest/", ""}});
  // One link stands where a file belongs and one where a folder belongs. Writing through either
  // would change something in "outside", which the checks below look for.
  ASSERT_EQ(::symlink((folder / "outside/readme.txt").c_str(), (folder / "dest/readme.txt").c_str()), 0);
  ASSERT_EQ(::symlink((folder / "outside").c_str(), (folder / "dest/Help").c_str()), 0);

  // Without overwrite a link at a file counts as an existing file and stays; a link where a
  // folder belongs is replaced by the folder.
  TInstaller keeping(PackageOf(sampleTree));
  keeping.SetOverwrite(false);
  keeping.ExtractComponent("Program", folder / "dest", 0);
  EXPECT_EQ(ReadFile(folder / "outside/readme.txt"), "theirs");
  EXPECT_FALSE(Exists(folder / "outside/index.html"));
  EXPECT_EQ(ModeOf(folder / "dest/readme.txt") & S_IFMT, static_cast<mode_t>(S_IFLNK));
  EXPECT_EQ(ModeOf(folder / "dest/Help") & S_IFMT, static_cast<mode_t>(S_IFDIR));
  EXPECT_EQ(ReadFile(folder / "dest/Help/index.html"), "<html>");
  EXPECT_EQ(keeping.GetLog()[1], "D" + folder / "dest/Help");

  // With overwrite the link at the file is replaced too.
  TInstaller installer(PackageOf(sampleTree));
  // Help is a real folder by now, so this run is about the link at readme.txt.
  installer.ExtractComponent("Program", folder / "dest", 0);
  EXPECT_EQ(ReadFile(folder / "outside/readme.txt"), "theirs");
  EXPECT_EQ(ModeOf(folder / "dest/readme.txt") & S_IFMT, static_cast<mode_t>(S_IFREG));
  EXPECT_EQ(ReadFile(folder / "dest/readme.txt"), "read me");
}

TEST(Installer, AFileThatCannotBeWrittenRaisesWithItsPath) {
  TempFolder folder;
  test::MakeTree(folder.Path(), {{"dest/readme.txt/", ""}});  // a folder where a file belongs
  TInstaller installer(PackageOf(sampleTree));
  try {
    installer.ExtractComponent("Program", folder / "dest", 0);
    FAIL() << "no error";
  } catch (const ESetupError& error) {
    EXPECT_NE(std::string(error.what()).find(folder / "dest/readme.txt"), std::string::npos) << error.what();
  }
  // A failed write must not leave a file of this name behind.
  EXPECT_EQ(test::Snapshot(folder / "dest").count("readme.$00"), 0u);
}

struct FolderCase {
  const char* label;
  bool exists;
  bool forced;
  const char* lines;  // relative to the temporary folder, "|" between lines
  bool shared = false;  // made through ForceSharedDirectories
};
// Cases print as their label, so test names stay readable and the same from build to build.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.label; }

class ForceLoggedDirectories : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ForceLoggedDirectories, LogsWhatExistedAndWhatWasCreated) {
  TempFolder folder;
  if (GetParam().exists) test::MakeTree(folder.Path(), {{"a/b/", ""}});
  TInstaller installer(PackageOf(sampleTree));
  // The path is passed with a trailing slash, yet the log lines end without one.
  EXPECT_TRUE(GetParam().shared ? installer.ForceSharedDirectories(folder / "a/b/")
                                : installer.ForceLoggedDirectories(folder / "a/b/", GetParam().forced));
  std::string lines;
  // Keeps the letter and cuts the temporary folder from the path: "D<folder>/a" becomes "D/a", and
  // the line for the folder itself becomes a bare "E".
  for (const std::string& line : installer.GetLog())
    lines += (lines.empty() ? "" : "|") + line.substr(0, 1) + line.substr(1 + folder.Path().size());
  EXPECT_EQ(lines, GetParam().lines);
  EXPECT_TRUE(Exists(folder / "a/b"));
}

// Forcing changes the letter of the last folder to T, whether it existed or was made; its missing
// parents still get D. The shared variant writes S for each folder it makes and no line for one it
// finds.
INSTANTIATE_TEST_SUITE_P(Folders, ForceLoggedDirectories,
                         ::testing::Values(FolderCase{"existing", true, false, "E/a/b"},
                                           FolderCase{"existing_forced", true, true, "T/a/b"},
                                           FolderCase{"missing", false, false, "E|D/a|D/a/b"},
                                           FolderCase{"missing_forced", false, true, "E|D/a|T/a/b"},
                                           // Shared places record only what they made.
                                           FolderCase{"shared_existing", true, false, "", true},
                                           FolderCase{"shared_missing", false, false, "S/a|S/a/b", true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Installer, AFolderThatCannotBeCreatedIsReported) {
  TempFolder folder;
  // A plain file takes the place of the parent folder, so creation has to fail. The call reports
  // this with false and does not throw.
  test::WriteFile(folder / "file", "x");
  TInstaller installer(PackageOf(sampleTree));
  EXPECT_FALSE(installer.ForceLoggedDirectories(folder / "file/sub", false));
}

TEST(Installer, RegistryKeysAreLoggedWithALeadingBackslash) {
  TInstaller installer(PackageOf(sampleTree));
  installer.LogRegistryKey(TRegistryRoot::rrCurrentUser, "Software\\Zarvex Orbita\\5.4");
  installer.LogRegistryKey(TRegistryRoot::rrLocalMachine, "\\Software\\Zarvex Orbita\\5.4");
  installer.LogRegistryKey(TRegistryRoot::rrClassesRoot, "\\Software\\Zarvex Orbita\\Classes");
  installer.LogRegistryKey(TRegistryRoot::rrUsers, "\\Software\\Zarvex Orbita");
  // Four calls give three lines, because a key under rrUsers is not logged. A missing leading
  // backslash is added, so the first two lines have the same form.
  EXPECT_EQ(installer.GetLog(), (Log{"U\\Software\\Zarvex Orbita\\5.4", "M\\Software\\Zarvex Orbita\\5.4",
                                     "C\\Software\\Zarvex Orbita\\Classes"}));
}

TEST(Installer, ShortcutsAreDesktopEntriesLoggedAsFiles) {
  TempFolder folder;
  TInstaller installer(PackageOf(sampleTree));
  EXPECT_TRUE(installer.CreateLoggedShortcut(folder / "Zv5.desktop", "/opt/Zarvex Orbita 5/Zv5"));
  EXPECT_NE(ReadFile(folder / "Zv5.desktop").find("[Desktop Entry]"), std::string::npos);
  // The parent folder is missing and is not made for a shortcut. The failed call adds no line to
  // the log.
  EXPECT_FALSE(installer.CreateLoggedShortcut(folder / "missing/Zv5.desktop", "/opt/Zv5"));
  EXPECT_EQ(installer.GetLog(), Log{"F" + folder / "Zv5.desktop"});
}

}  // namespace
}  // namespace zv
