/*
 * Runs the uninstaller over real files and registry stores in temporary folders and checks what
 * goes, what stays and what is reported as failed. Some tests take the log from a real TInstaller,
 * others write one by hand with WriteUninstallData. Each log line is a letter and a path: F a
 * file, D a folder of the program, E a folder that was there before, S a shared folder, T a folder
 * removed with its contents. Uninstall does the main work, after which RetryFailedFolders can try
 * the failed folders again, or RemoveSelf deletes the uninstaller and the folders that had to wait
 * for it.
 */
#include "installer/SetupUninstaller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/SetupInstaller.h"
#include "tests/installer/SetupTestSupport.h"

namespace zv {
namespace {

using test::Exists;
using test::PackageOf;
using test::Snapshot;
using test::TempFolder;
using test::TreeSpec;

// The literal is split after \x7F because a hex escape takes in every hex digit that follows, and
// the E of ELF is one. Plugins is an empty folder, so folders without files are installed and
// removed too.
const TreeSpec uninstalledTree = {
    {"Program/Zv5", "\x7F" "ELF program"},
    {"Program/Help/index.html", "<html>"},
    {"Program/Plugins/", ""},
    {"Docs/Formulas/Standard.zfm", "formulas"},
};

// Removing itself leaves the uninstaller in "/"; the test's own folder comes back afterwards.
class WorkingFolderGuard {
public:
  // Tests declare the guard before their TempFolder. Locals are destroyed in reverse order, so the
  // working folder is set back last, after the temporary folder object is gone.
  WorkingFolderGuard() : FFolder(std::filesystem::current_path()) {}
  ~WorkingFolderGuard() { std::filesystem::current_path(FFolder); }

private:
  std::filesystem::path FFolder;
};

// Writes bare uninstall data with the log into the file.
void WriteUninstallData(const std::string& fileName, const std::vector<std::string>& log) {
  // The file holds the data alone, with no program image in front, and TUninstaller reads it just
  // the same. The stream closes when the function returns, so callers can open, rename or chmod
  // the file at once.
  TFileStream file(fileName, fmCreate);
  TUninstallData data;
  data.Version = TProgramVersion(5, 4, 0);
  data.Log = log;
  data.ProductName = "Zarvex Orbita";
  data.Write(file);
}

TEST(Uninstaller, AnInstallFollowedByTheUninstallerLeavesThePrefixAsItWas) {
  WorkingFolderGuard guard;
  TempFolder folder;
  const std::string prefix = folder / "prefix";
  test::MakeTree(prefix, {{"Zarvex Orbita 5 data/keep.txt", "a folder whose name the program folder's starts"},
                          {"share/applications/other.desktop", "[Desktop Entry]"},
                          {"bin/", ""}});
  // Taken before anything is installed and compared again at the end. The registry files lie
  // beside the prefix, not in it, so writing to them cannot disturb the comparison.
  const auto before = Snapshot(prefix);
  TSettingsStore user(folder / "user.registry"), machine(folder / "machine.registry");
  // A key of another version under the same parent; removing the 5.4 key must not take it along.
  user.WriteString("Software\\Zarvex Orbita\\4.0", "Kept", "yes");
  const std::string program = prefix + "/Zarvex Orbita 5";
  const std::string uninstallKey = "Software\\Zarvex Orbita\\Uninstall\\Zarvex Orbita 5";

  TInstaller installer(PackageOf(uninstalledTree));
  installer.SetStores({&user, &machine});
  ASSERT_TRUE(installer.ForceLoggedDirectories(program, true));
  installer.ExtractComponent("Program", program, 0);
  // A sibling whose name is the start of the program folder's name.
  installer.ExtractComponent("Docs", prefix + "/Zarvex", 0);
  ASSERT_TRUE(installer.CreateLoggedShortcut(prefix + "/share/applications/Zv5.desktop", program + "/Zv5"));
  // The logged key starts with a backslash while the store calls use none; both forms must lead to
  // the same key.
  installer.LogRegistryKey(TRegistryRoot::rrCurrentUser, "\\Software\\Zarvex Orbita\\5.4");
  // Written straight to the store, so the log knows only the parent key. It can go only if the
  // uninstaller removes the logged key with all that is below it.
  user.WriteString("Software\\Zarvex Orbita\\5.4\\General", "Owner", "someone");
  installer.RegisterUninstaller(program + "/Uninst", "Zarvex Orbita 5", "Zarvex Orbita 5.40", "Zarvex Orbita");

  // 0100 is the owner's execute bit: the written uninstaller has to be a program that can be
  // started.
  EXPECT_EQ(test::ModeOf(program + "/Uninst") & 0100, 0100u);
  auto image = OpenRegularFile(program + "/Uninst");
  const TImageLayout layout = LocateImageMarker(*image);
  EXPECT_TRUE(layout.Uninstaller);
  // Here the data follows a program image, so its offset is above zero, unlike in the bare files
  // of WriteUninstallData.
  EXPECT_GT(layout.DataOffset, 0u);
  // The entry is looked up in the machine store, the second one given to SetStores, while the
  // program's own key above went to the user's.
  EXPECT_EQ(machine.ReadString(uninstallKey, "UninstallString"), program + "/Uninst");
  EXPECT_EQ(machine.ReadString(uninstallKey, "DisplayName"), "Zarvex Orbita 5.40");

  TUninstaller uninstaller(program + "/Uninst");
  uninstaller.SetStores({&user, &machine});
  EXPECT_EQ(uninstaller.GetData().ProductName, "Zarvex Orbita");
  // Compared after RegisterUninstaller, so whatever that call itself added to the log must be in
  // the written data as well.
  EXPECT_EQ(uninstaller.GetData().Log, installer.GetLog());
  EXPECT_TRUE(uninstaller.Uninstall()) << uninstaller.GetFailedPath();
  EXPECT_EQ(uninstaller.GetFailedPath(), "");
  // The sibling goes at once; only the folder that holds the uninstaller waits.
  EXPECT_FALSE(Exists(prefix + "/Zarvex"));
  // Uninstall has already returned true with this folder still there: a folder that waits for the
  // uninstaller is not counted as a failure.
  EXPECT_EQ(uninstaller.GetDeferredFolders(), std::vector<std::string>{program});
  uninstaller.RemoveSelf();

  EXPECT_EQ(Snapshot(prefix), before);
  EXPECT_FALSE(user.KeyExists("Software\\Zarvex Orbita\\5.4"));
  EXPECT_EQ(user.ReadString("Software\\Zarvex Orbita\\4.0", "Kept"), "yes");
  EXPECT_FALSE(machine.KeyExists(uninstallKey));
}

TEST(Uninstaller, AProfileThatUsedEveryWindowKeepsOnlyTheDocumentsAndOtherProgramsFiles) {
  TempFolder folder;
  const std::string home = folder / "home";
  test::MakeTree(home, {
      // The user's documents and what other programs keep.
      {"Documents/Zarvex Orbita 5/Parameters/Spiral.zpr", "Spiral { }"},
      {"config/other/settings.ini", "[a]"},
      {"data/other/data.bin", "x"},
      // What the program made while it ran.
      {"config/QtProject.conf", "[FileDialog]\nhistory=@Invalid()\nlastVisited=file:///tmp\n"},
      {"data/zarvex-orbita/Presets/Layer Properties.zps", "presets"},
      {"data/zarvex-orbita/System/Server.log", "log"},
      {"data/applications/", ""},
      {"cache/zarvex-orbita/previews/0001.png", "png"},
      {"cache/zarvex-orbita/crash-20261215.txt", "report"},
  });
  // A link out of the data folder is removed, never what it points to.
  ASSERT_EQ(::symlink((home + "/Documents").c_str(), (home + "/data/zarvex-orbita/Documents link").c_str()), 0);
  // The store's file lies inside the profile, so the registry is itself one of the traces that
  // must be gone at the end.
  TSettingsStore user(home + "/config/zarvex-orbita/registry");
  user.WriteInteger("Software\\Zarvex Orbita\\5.4\\Forms\\MainForm", "Left", 10);
  user.WriteInteger("Forms\\TTimelineToolForm", "TreeWidth", 137);  // where an earlier version kept it
  const std::string program = folder / "prefix/Zarvex Orbita 5";
  TInstaller installer(PackageOf(uninstalledTree));
  installer.SetStores({&user, &user});
  ASSERT_TRUE(installer.ForceLoggedDirectories(program, true));
  installer.ExtractComponent("Program", program, 0);
  installer.LogRegistryKey(TRegistryRoot::rrCurrentUser, "\\Software\\Zarvex Orbita\\5.4");
  // The log is written outside both the home and the program folder, so no folder has to wait for
  // it and the test needs no RemoveSelf.
  WriteUninstallData(folder / "Uninstall.dat", installer.GetLog());
  TUninstaller uninstaller(folder / "Uninstall.dat");
  uninstaller.SetStores({&user, &user});
  EXPECT_TRUE(uninstaller.Uninstall()) << uninstaller.GetFailedPath();
  // Comes after Uninstall, which handles just what the log names. The files made while the program
  // ran are in no log and are found from these three roots.
  EXPECT_EQ(RemoveUserTraces({home + "/config", home + "/data", home + "/cache"}), std::vector<std::string>{});

  EXPECT_FALSE(Exists(home + "/config/zarvex-orbita")) << "the settings, their lock and their folder";
  EXPECT_FALSE(Exists(home + "/config/QtProject.conf"));
  EXPECT_FALSE(Exists(home + "/data/zarvex-orbita"));
  // This folder was left empty in the tree above; data/other, which holds a file, has to stay.
  EXPECT_FALSE(Exists(home + "/data/applications"));
  EXPECT_FALSE(Exists(home + "/cache/zarvex-orbita"));
  EXPECT_TRUE(Exists(home + "/Documents/Zarvex Orbita 5/Parameters/Spiral.zpr"));
  EXPECT_TRUE(Exists(home + "/config/other/settings.ini"));
  EXPECT_TRUE(Exists(home + "/data/other/data.bin"));
}

TEST(Uninstaller, QtsSettingsFileStaysWhenAnotherProgramKeepsSettingsInIt) {
  TempFolder folder;
  const std::string config = folder / "config";
  // The [Qt] section is what saves the file. In the profile test above it holds [FileDialog] alone
  // and is deleted.
  test::MakeTree(config, {{"QtProject.conf", "[FileDialog]\nhistory=a\n\n[Qt]\nstyle=Fusion\n"},
                          {"zarvex-orbita/", ""}});
  // The data and cache folders were never created, so missing roots have to be tolerated too.
  RemoveUserTraces({config, folder / "data", folder / "cache"});
  EXPECT_TRUE(Exists(config + "/QtProject.conf"));
}

TEST(Uninstaller, RegisteringAgainReplacesTheEntryOfTheSameUninstaller) {
  TempFolder folder;
  TSettingsStore machine(folder / "machine.registry");
  // Old entries are matched by their UninstallString and not by key name: "Old Name" has the path
  // registered below and is replaced, "Other" has a different path and stays.
  machine.WriteString("Software\\Zarvex Orbita\\Uninstall\\Old Name", "UninstallString", folder / "Uninst");
  machine.WriteString("Software\\Zarvex Orbita\\Uninstall\\Other", "UninstallString", folder / "other/Uninst");
  TInstaller installer(PackageOf(uninstalledTree));
  installer.SetStores({&machine, &machine});
  installer.RegisterUninstaller(folder / "Uninst", "New Name", "Shown", "Product");
  EXPECT_FALSE(machine.KeyExists("Software\\Zarvex Orbita\\Uninstall\\Old Name"));
  EXPECT_TRUE(machine.KeyExists("Software\\Zarvex Orbita\\Uninstall\\Other"));
  EXPECT_EQ(machine.ReadString("Software\\Zarvex Orbita\\Uninstall\\New Name", "DisplayName"), "Shown");

  // A key name that would leave the uninstall key is neither logged nor written.
  TInstaller other(PackageOf(uninstalledTree));
  other.SetStores({&machine, &machine});
  // Two steps up from the uninstall key would land outside it. The file is still written, so only
  // the registration is dropped.
  other.RegisterUninstaller(folder / "Uninst2", "..\\..\\Elsewhere", "Shown", "Product");
  EXPECT_TRUE(other.GetLog().empty());
  EXPECT_TRUE(Exists(folder / "Uninst2"));
}

// An item already gone is no failure: a file or folder deleted by hand, or removed by a second run of
// the uninstaller over the same log while the first one runs, or a failed folder gone before the retry.
TEST(Uninstaller, ItemsAlreadyGoneAreNoFailure) {
  WorkingFolderGuard guard;
  TempFolder folder;
  test::MakeTree(folder.Path(), {{"app/a.txt", "a"}, {"app/b.txt", "b"}, {"app/c.txt", "c"}, {"app/kept/mine.txt", "the user's"}});
  const std::string app = folder / "app";
  // The log is worked through from its end, so files go before the folders above them. Here "kept"
  // fails because of mine.txt, then "app" fails because "kept" is still in it; "sub" and
  // "gone.txt" never existed and are passed over.
  const std::vector<std::string> log = {"D" + app, "D" + app + "/kept", "D" + app + "/sub", "F" + app + "/a.txt",
                                        "F" + app + "/gone.txt", "F" + app + "/b.txt", "F" + app + "/c.txt"};
  WriteUninstallData(folder / "Uninstall.dat", log);
  // Both read the log before either deletes anything, as two runs started at the same time would.
  TUninstaller first(folder / "Uninstall.dat"), second(folder / "Uninstall.dat");
  EXPECT_FALSE(first.Uninstall());
  EXPECT_EQ(first.GetFailedPaths(), (std::vector<std::string>{app + "/kept", app})) << "only what is still there fails";
  EXPECT_FALSE(second.Uninstall());
  EXPECT_EQ(second.GetFailedPaths(), (std::vector<std::string>{app + "/kept", app})) << "what the first run removed is gone";
  // What kept the folders goes before the retry, and the other run removes them first.
  ASSERT_EQ(::unlink((app + "/kept/mine.txt").c_str()), 0);
  // The retry follows the order of the failed list, "kept" and then "app", so each folder is empty
  // when its turn comes. The first run then finds both gone and must still report success.
  EXPECT_TRUE(second.RetryFailedFolders());
  EXPECT_TRUE(first.RetryFailedFolders()) << first.GetFailedPath();
  EXPECT_FALSE(Exists(app));
}

TEST(Uninstaller, FoldersHoldingTheUninstallerWaitForItAndGoInOrder) {
  WorkingFolderGuard guard;
  TempFolder folder;
  const std::string app = folder / "app", bin = folder / "app/bin";
  test::MakeTree(folder.Path(), {{"app/bin/Uninst", "the uninstaller"}, {"app/data/x", "x"}});
  // The log is written elsewhere and then moved over the placeholder, because TUninstaller takes
  // the path it was opened from as the uninstaller's own.
  WriteUninstallData(folder / "Uninstall.dat",
                     {"E" + folder.Path(), "D" + app, "D" + bin, "D" + app + "/data", "F" + app + "/data/x"});
  // The data file stands for the uninstaller in app/bin.
  ASSERT_EQ(::rename((folder / "Uninstall.dat").c_str(), (bin + "/Uninst").c_str()), 0);
  TUninstaller uninstaller(bin + "/Uninst");
  EXPECT_TRUE(uninstaller.Uninstall());
  // The inner folder comes first: "app" can be removed only once "app/bin" is gone, and that only
  // once the uninstaller in it is deleted.
  EXPECT_EQ(uninstaller.GetDeferredFolders(), (std::vector<std::string>{bin, app}));
  EXPECT_TRUE(Exists(bin + "/Uninst"));
  uninstaller.RemoveSelf();
  EXPECT_FALSE(Exists(app));
  // The E line keeps this folder although it stands in the log beside the removed ones.
  EXPECT_TRUE(Exists(folder.Path()));
}

TEST(Uninstaller, AFolderThatWasThereBeforeStaysWithTheUninstallerGone) {
  WorkingFolderGuard guard;
  TempFolder folder;
  const std::string apps = folder / "apps";
  // MakeTree creates the folder by way of a file, which is then deleted. With "apps" empty once
  // the uninstaller is gone, the E line alone keeps it from being removed.
  test::MakeTree(apps, {{"mine.txt", "mine"}});
  ::unlink((apps + "/mine.txt").c_str());
  WriteUninstallData(apps + "/Uninst", {"E" + apps});
  TUninstaller uninstaller(apps + "/Uninst");
  EXPECT_TRUE(uninstaller.Uninstall());
  uninstaller.RemoveSelf();
  EXPECT_FALSE(Exists(apps + "/Uninst"));
  EXPECT_TRUE(Exists(apps));
}

TEST(Uninstaller, FoldersThatWereThereStayAndSharedOnesGoOnlyWhenEmpty) {
  WorkingFolderGuard guard;
  TempFolder folder;
  test::MakeTree(folder.Path(), {{"before/", ""}, {"shared/", ""}, {"used/other.txt", "another program's"}});
  // "shared" and "used" have the same letter and differ only in content. The S folder that still
  // holds a file stays without counting as a failure, where a D folder would be reported.
  WriteUninstallData(folder / "Uninstall.dat",
                     {"E" + folder.Path(), "E" + folder / "before", "S" + folder / "shared", "S" + folder / "used"});
  TUninstaller uninstaller(folder / "Uninstall.dat");
  EXPECT_TRUE(uninstaller.Uninstall()) << uninstaller.GetFailedPath();
  EXPECT_TRUE(Exists(folder / "before"));
  EXPECT_FALSE(Exists(folder / "shared"));
  EXPECT_TRUE(Exists(folder / "used/other.txt"));
}

TEST(Uninstaller, EveryItemThatCouldNotBeRemovedIsNamed) {
  WorkingFolderGuard guard;
  TempFolder folder;
  // A file of the log that became a folder cannot be unlinked.
  test::MakeTree(folder.Path(), {{"app/kept/mine.txt", "the user's"}, {"app/a.txt", "a"}, {"app/now a folder/x", "x"}});
  const std::string app = folder / "app";
  // Worked from the end: a.txt goes, "now a folder" cannot be unlinked, "kept" holds the user's
  // file, and "app" still holds both. The failed list has that same order, which shows that one
  // failure does not stop the rest.
  WriteUninstallData(folder / "Uninstall.dat", {"D" + app, "D" + app + "/kept", "F" + app + "/now a folder", "F" + app + "/a.txt"});
  TUninstaller uninstaller(folder / "Uninstall.dat");
  EXPECT_FALSE(uninstaller.Uninstall());
  EXPECT_EQ(uninstaller.GetFailedPaths(), (std::vector<std::string>{app + "/now a folder", app + "/kept", app}));
  EXPECT_EQ(UninstallCompletedMessage("Zarvex Orbita", uninstaller.GetFailedPaths()),
            "Uninstallation successfully completed.\n\nSome items could not be removed. You should manually \n"
            "remove items related to Zarvex Orbita.\n\n" + app + "/now a folder\n" + app + "/kept\n" + app);
  EXPECT_EQ(UninstallCompletedMessage("Zarvex Orbita", {}), "Uninstallation successfully completed.");
  // A long list names the first items and counts the rest.
  const std::string many = UninstallCompletedMessage("P", std::vector<std::string>(20, "/x"));
  // Of 20 paths, 12 are printed and the other 8 are only counted.
  EXPECT_NE(many.find("\n/x\n... and 8 more"), std::string::npos) << many;
}

TEST(Uninstaller, AFilesFolderThatBecameALinkIsNotEmptied) {
  TempFolder folder;
  test::MakeTree(folder.Path(), {{"elsewhere/precious.txt", "keep"}, {"app/own.txt", "own"}});
  ASSERT_EQ(::symlink((folder / "elsewhere").c_str(), (folder / "link").c_str()), 0);
  // T empties a folder of files the log does not name, such as own.txt. Following the link would
  // therefore delete precious.txt, so the link is reported as failed and its target left alone.
  WriteUninstallData(folder / "Uninstall.dat", {"T" + folder / "link", "T" + folder / "app"});
  TUninstaller uninstaller(folder / "Uninstall.dat");
  EXPECT_FALSE(uninstaller.Uninstall());
  EXPECT_EQ(uninstaller.GetFailedPath(), folder / "link");
  EXPECT_EQ(test::ReadFile(folder / "elsewhere/precious.txt"), "keep");
  EXPECT_FALSE(Exists(folder / "app"));
}

// One way in which an uninstall log could have been written by someone else: through the mode of
// the file, the mode of its folder, or its owner.
struct TrustCase {
  const char* label;
  mode_t fileMode;
  mode_t folderMode;
  bool otherOwner;
};
// Cases print as their label, so test names stay readable and the same from build to build.
void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.label; }

class UninstallDataTrust : public ::testing::TestWithParam<TrustCase> {};

TEST_P(UninstallDataTrust, ALogOthersCouldWriteIsRefusedAndNothingIsDeleted) {
  if (GetParam().otherOwner && ::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  TempFolder folder;
  const std::string data = folder / "holder/Uninstall.dat";
  test::MakeTree(folder.Path(), {{"victim.txt", "keep"}, {"holder/", ""}});
  // The log names a file outside "holder", so the changed modes there have no effect on whether
  // the file could be deleted. If it survives, the log was refused.
  WriteUninstallData(data, {"F" + folder / "victim.txt"});
  // The mode is set explicitly after writing, since the one a new file gets depends on the umask.
  ASSERT_EQ(::chmod(data.c_str(), GetParam().fileMode), 0);
  ASSERT_EQ(::chmod((folder / "holder").c_str(), GetParam().folderMode), 0);
  if (GetParam().otherOwner) {
    ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
  }
  try {
    // Reading the data and running it are both inside the try, so the refusal may come from
    // either; only the error's text and the surviving file are checked.
    TUninstaller uninstaller(data);
    uninstaller.Uninstall();
    FAIL() << "accepted";
  } catch (const ESetupError& error) {
    EXPECT_NE(std::string(error.what()).find("another user"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(Exists(folder / "victim.txt"));
}

// Each row departs from a private file in a private folder in one respect. 0664 adds group writing
// and 0646 writing by others; 01777 shows that the sticky bit does not excuse a folder open to
// all. The last row has harmless modes and fails by owner alone.
INSTANTIATE_TEST_SUITE_P(Data, UninstallDataTrust,
                         ::testing::Values(TrustCase{"group_writable_file", 0664, 0700, false},
                                           TrustCase{"world_writable_file", 0646, 0700, false},
                                           TrustCase{"group_writable_folder", 0644, 0770, false},
                                           TrustCase{"world_writable_folder", 0644, 01777, false},
                                           TrustCase{"owned_by_another_user", 0644, 0700, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// The counterpart to the refusals above: with 0644 others may read the log but not write it, so it
// is carried out and the file it names is deleted.
TEST(Uninstaller, APrivateLogIsAccepted) {
  TempFolder folder;
  test::MakeTree(folder.Path(), {{"victim.txt", "goes"}});
  WriteUninstallData(folder / "Uninstall.dat", {"F" + folder / "victim.txt"});
  ASSERT_EQ(::chmod((folder / "Uninstall.dat").c_str(), 0644), 0);
  TUninstaller uninstaller(folder / "Uninstall.dat");
  EXPECT_TRUE(uninstaller.Uninstall());
  EXPECT_FALSE(Exists(folder / "victim.txt"));
}

}  // namespace
}  // namespace zv
