/*
 * Checks a whole installation as the settings in a package drive it, from refusing bad settings to
 * removing everything again. Make builds an installer from a package tree and already reads the
 * settings and looks for an earlier installation; setters then change the choices, and
 * RunInstallation copies files, writes settings and makes shortcuts. SetupWorld supplies the
 * temporary folder, the two settings stores, the places and the log that these steps share. An
 * uninstaller is opened on the Uninst file in the program folder and must be given the same stores
 * before Uninstall, with RemoveSelf last. The later fixtures change the process environment to
 * check the places chosen for a user and for root.
 */
#include "installer/SetupLogic.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "installer/SetupUninstaller.h"
#include "tests/installer/SetupTestSupport.h"

namespace zv {
namespace {

using test::Exists;
using test::ReadFile;
using test::SetupWorld;
using test::TreeSpec;

// The text ends inside [Complete], so anything appended has to open a section of its own. The
// tests' package version is 5.04 unless they pass another, which turns DefaultFolder into "Zarvex
// Orbita 5".
const std::string baseIni =
    "[Setup]\r\n"
    "ProductName=Zarvex Orbita\r\n"
    "RegistryRoot=\\Software\\Zarvex Orbita\r\n"
    "InstallDescription=$ProductName and its help\r\n"
    "DefaultFolder=Zarvex Orbita %d\r\n"
    "PersonalizeOwner=General\\Owner\r\n"
    "[InstalledFiles]\r\n"
    "5=Zv5\r\n"
    "[Components]\r\n"
    "Program=$ProgramFolder\r\n"
    "[Shortcuts]\r\n"
    "StartMenu=$ProgramFolder\\Zv5,$ProductName\r\n"
    "Desktop=$ProgramFolder\\Zv5\r\n"
    "[Complete]\r\n"
    "Readme=$ProgramFolder\\Readme.txt\r\n"
    "Product=$ProgramFolder\\Zv5\r\n";

// Program/Zv5 matters beyond its content: [InstalledFiles] names it as the file that shows version
// 5 is still installed, and both shortcuts start it.
TreeSpec Package(const std::string& ini = baseIni) {
  return {{"Setup.ini", ini},
          {"Setup.lic", "the licence"},
          {"Setup.jpg", "a picture"},
          {"Program/Zv5", "\x7F" "ELF the program"},
          {"Program/Readme.txt", "read me"},
          {"Program/help/index.html", "<html>"}};
}

// The settings file with lines added to its sections (sections that exist get them at their end).
std::string IniWith(const std::string& extra) { return baseIni + extra; }

// Puts percentages and status texts into one list, numbers as text, so a test can check their
// order relative to each other.
class RecordingProgress : public ISetupProgress {
public:
  void SetProgress(int value) override { Events.push_back(std::to_string(value)); }
  void SetStatus(const std::string& text) override { Events.push_back(text); }
  std::vector<std::string> Events;
};

// Writes an earlier installation into the machine's store.
void RecordInstallation(TSettingsStore& machine, const std::string& key, const std::string& location,
                        const char* versionString = nullptr) {
  // The key is the short version such as "5.0", while VersionString holds the full text such as
  // "5.04". With a null versionString that value is not written at all.
  machine.WriteString("\\Software\\Zarvex Orbita\\" + key, "Location", location);
  if (versionString) machine.WriteString("\\Software\\Zarvex Orbita\\" + key, "VersionString", versionString);
}

// ---- settings

TEST(SetupInstaller, RequiredSettingsMustBePresentAndStayInsideTheProgramsSettings) {
  // Each text breaks one requirement. The root that climbs out begins with the permitted prefix,
  // so comparing prefixes alone would accept it.
  const struct {
    const char* label;
    std::string ini;
  } cases[] = {
      {"no settings file", ""},
      {"no registry root", "[Setup]\nProductName=P\nDefaultFolder=P %d\n"},
      {"no default folder", "[Setup]\nProductName=P\nRegistryRoot=\\Software\\Zarvex Orbita\n"},
      {"bundle without its root", "[Setup]\nIsBundle=1\nRegistryRoot=\\Software\\Zarvex Orbita\nDefaultFolder=P\n"},
      {"another program's settings", "[Setup]\nRegistryRoot=\\Software\\Other\nDefaultFolder=P\n"},
      {"a root that climbs out", "[Setup]\nRegistryRoot=\\Software\\Zarvex Orbita\\..\\Other\nDefaultFolder=P\n"},
      {"a bundle root elsewhere",
       "[Setup]\nIsBundle=1\nRegistryRoot=\\Software\\Zarvex Orbita\nBundleRegistryRoot=\\Software\\Other\nDefaultFolder=P\n"},
  };
  for (const auto& c : cases) {
    SetupWorld world;
    TreeSpec tree = Package(c.ini);
    // The empty text stands for a package that has no Setup.ini.
    if (c.ini.empty()) tree.erase("Setup.ini");
    try {
      // The refusal comes while the installer is being built, before an installation could write
      // anything.
      world.Make(tree);
      ADD_FAILURE() << c.label << ": accepted";
    } catch (const ESetupError& error) {
      EXPECT_STREQ(error.what(), InvalidConfigurationError) << c.label;
    }
  }
  // A root without its leading backslash is completed.
  SetupWorld world;
  auto installer = world.Make(Package("[Setup]\nRegistryRoot=Software\\Zarvex Orbita\nDefaultFolder=P\n"));
  // The program folder is the place for programs, here opt, joined with DefaultFolder.
  EXPECT_EQ(installer->GetProgramFolder(), world / "opt/P");
}

TEST(SetupInstaller, OnlyTheLiteralPercentDOfTheDefaultFolderBecomesTheMajorVersion) {
  SetupWorld world;
  std::string ini = baseIni;
  // 16 is the length of "Zarvex Orbita %d". The name is not used as a printf format: %s and %n
  // stay as they are, and in "%%d" the first percent sign stays while "%d" becomes 5, giving "%5".
  // The backslash turns into a folder separator.
  ini.replace(ini.find("Zarvex Orbita %d"), 16, "A%s%n%d\\%d%%d");
  auto installer = world.Make(Package(ini));
  EXPECT_EQ(installer->GetProgramFolder(), world / "opt/A%s%n5/5%5");
}

// ---- an earlier installation

TEST(SetupInstaller, IgnoringTheMinorVersionUpgradesAnEarlierReleaseInItsFolder) {
  SetupWorld world;
  test::MakeTree(world / "mine/Orbita", {{"Zv5", "old"}});
  // The location is recorded with a trailing slash, and the program folder proposed from it has
  // none.
  RecordInstallation(world.Machine, "5.0", world / "mine/Orbita/", "5.00");
  // PersonalizeOwner=General\Owner names this value below the version's key, which is how the
  // owner's name carries over to the upgrade.
  world.User.WriteString("\\Software\\Zarvex Orbita\\5.0\\General", "Owner", "Ada");
  // Package 5.0.1 and installation 5.0.0 share major version 5, so the existing folder is proposed
  // again.
  auto installer = world.Make(Package(), TProgramVersion(5, 0, 1));
  EXPECT_TRUE(installer->IsInstalledVersionFound());
  EXPECT_EQ(TProgramVersion::Compare(installer->GetInstalledVersion(), TProgramVersion(5, 0, 0)), 0);
  EXPECT_EQ(installer->GetProgramFolder(), world / "mine/Orbita");
  EXPECT_EQ(installer->GetOwnerName(), "Ada");

  // Without an earlier installation the owner is the user.
  SetupWorld fresh;
  EXPECT_EQ(fresh.Make(Package())->GetOwnerName(), "tester");
}

TEST(SetupInstaller, AnEarlierMajorVersionIsFoundButTheNewOneProposesItsOwnFolder) {
  SetupWorld world;
  test::MakeTree(world / "old", {{"Zv4", "old"}});
  RecordInstallation(world.Machine, "4.0", world / "old", "4.12");
  auto installer = world.Make(Package());
  EXPECT_TRUE(installer->IsInstalledVersionFound());
  EXPECT_EQ(installer->GetInstalledVersion().FMajor, 4);
  EXPECT_EQ(installer->GetInstalledLocation(), world / "old");
  // The old location is still reported, but version 5 goes into a folder of its own and leaves
  // version 4 where it is.
  EXPECT_EQ(installer->GetProgramFolder(), world / "opt/Zarvex Orbita 5");
}

TEST(SetupInstaller, TheNewestVersionNotAboveThePackagesMajorCountsAndAGoneInstallationIsForgotten) {
  SetupWorld world;
  test::MakeTree(world.Folder.Path(), {{"four/Zv4", "x"}, {"five/Zv5", "x"}, {"six/Zv6", "x"}});
  // Three versions are recorded and the package is version 5: 6.0 is above its major version and
  // drops out, and 5.0 beats 4.0. The keys "Uninstall" and "junk" written below are no versions
  // and must be passed over.
  RecordInstallation(world.Machine, "4.0", world / "four", "4.12");
  RecordInstallation(world.Machine, "5.0", world / "five");  // no version text: the key's name counts
  RecordInstallation(world.Machine, "6.0", world / "six", "6.00");
  world.Machine.WriteString("\\Software\\Zarvex Orbita\\Uninstall\\Zarvex Orbita 5.04", "DisplayName", "x");
  world.Machine.WriteString("\\Software\\Zarvex Orbita\\junk", "VersionString", "not a version");
  auto installer = world.Make(Package());
  EXPECT_EQ(installer->GetInstalledVersion().FMajor, 5);
  EXPECT_EQ(installer->GetProgramFolder(), world / "five");

  // The file the settings name for version 5 is missing there: the installation is gone.
  ::unlink((world / "five/Zv5").c_str());
  auto again = world.Make(Package());
  // Version 4.0 is still recorded and its folder still exists, but the search does not fall back
  // to it.
  EXPECT_FALSE(again->IsInstalledVersionFound());
  EXPECT_EQ(again->GetProgramFolder(), world / "opt/Zarvex Orbita 5");
}

// ---- symbols

TEST(SetupInstaller, FolderSymbolsAreReplacedOnceEachAndSwitchedOffFoldersEmptyTheText) {
  SetupWorld world;
  // Names defined in [Folders] are used with a percent sign, as in %Formulas. The trailing
  // backslash of the definition is dropped, so "%Formulas\Standard" does not get two in a row.
  auto installer = world.Make(Package(IniWith("[Folders]\nFormulas=$Documents\\Zarvex Orbita 5\\Formulas\\\n"
                                              "Gradients=$ApplicationData\\Gradients\n")));
  const std::string program = world / "opt/Zarvex Orbita 5";
  // A symbol is replaced at its first place only, so the second $ProgramFolder stays as text,
  // while different symbols in one text are each replaced. Backslashes are kept here, and
  // $BundleItem is empty outside a bundle.
  const struct {
    const char* text;
    std::string expected;
  } cases[] = {
      {"$ProgramFolder\\help", program + "\\help"},
      {"$ProgramFolder|$ProgramFolder", program + "|$ProgramFolder"},
      {"%Formulas\\Standard", world / "Documents\\Zarvex Orbita 5\\Formulas\\Standard"},
      {"%Gradients", world / "data\\Gradients"},
      {"$Documents|$ApplicationData", world / "Documents|" + world / "data"},
      {"$VstPluginFolder\\x", world / "vst\\x"},
      {"$Vst3PluginFolder|$Vst3ProgramFolder", world / "vst3|" + program},
      {"$DigiPluginFolder", world / "lib/Digidesign/DAE/Plug-Ins"},
      {"$BundleItem", ""},
      {"no symbols", "no symbols"},
  };
  for (const auto& c : cases) EXPECT_EQ(installer->ExpandFolderSymbols(c.text), c.expected) << c.text;

  // $Vst3ProgramFolder expands to the plain program folder, yet it depends on the VST 3 switch and
  // becomes empty with it. $ProgramFolder itself depends on no switch.
  installer->SetVst2(false);
  installer->SetVst3(false);
  installer->SetDigi(false);
  for (const char* text : {"$VstPluginFolder", "$Vst3PluginFolder", "$Vst3ProgramFolder", "$DigiPluginFolder"})
    EXPECT_EQ(installer->ExpandFolderSymbols(text), "") << text;
  EXPECT_EQ(installer->ExpandFolderSymbols("$ProgramFolder"), program);
}

TEST(SetupInstaller, ACustomFolderKeepsWhereTheEarlierInstallationPutIt) {
  SetupWorld world;
  test::MakeTree(world / "five", {{"Zv5", "x"}});
  RecordInstallation(world.Machine, "5.0", world / "five");
  // [FoldersRegistry] ties the folder Formulas to the value Formula in the key Folders of the
  // earlier version. That value wins over the [Folders] default and loses its trailing slash.
  world.User.WriteString("\\Software\\Zarvex Orbita\\5.0\\Folders", "Formula", "/home/ada/My Formulas/");
  auto installer = world.Make(Package(IniWith("[Folders]\nFormulas=$Documents\\Formulas\n"
                                              "[FoldersRegistry]\nFormulas=Folders\\Formula\n")));
  EXPECT_EQ(installer->ExpandFolderSymbols("%Formulas"), "/home/ada/My Formulas");
}

TEST(SetupInstaller, TextSymbolsAreReplacedEverywhere) {
  SetupWorld world;
  std::string ini = baseIni;
  // The lines go in ahead of [InstalledFiles], which makes them part of [Setup].
  ini.insert(ini.find("[InstalledFiles]"), "ProductSuffix=Studio\r\nPersonalizeInfo=For $ProductName only.\r\n");
  auto installer = world.Make(Package(ini));
  EXPECT_EQ(installer->FullProductName(), "Zarvex Orbita 5.04 Studio");
  EXPECT_EQ(installer->GetInstallDescription(), "Zarvex Orbita and its help");
  // Unlike folder symbols, text symbols are replaced at each place they occur. Settings pulled in
  // by a symbol are expanded as well: $InstallDescription itself contains $ProductName.
  EXPECT_EQ(installer->ExpandTextSymbols("$ProductName, $ProductName: $FullProductName $ProductVersion / "
                                         "$InstallDescription / $PersonalizeInfo"),
            "Zarvex Orbita, Zarvex Orbita: Zarvex Orbita 5.04 Studio 5.04 / Zarvex Orbita and its help / "
            "For Zarvex Orbita only.");
  EXPECT_EQ(installer->CompleteMessage(),
            "Zarvex Orbita has been installed successfully. You can start Zarvex Orbita from the application menu or the "
            "desktop. Please read the Readme.txt file for additional information.");
}

// ---- the installation

TEST(SetupInstaller, InstallsCopiesRecordsAndMakesShortcutsThatTheUninstallerRemovesAgain) {
  SetupWorld world;
  // Another program's menu entry and the user's document must come through both installing and
  // uninstalling unchanged.
  test::MakeTree(world.Folder.Path(), {{"share/applications/other.desktop", "[Desktop Entry]\nExec=/usr/bin/other\n"},
                                       {"Documents/mine.txt", "mine"}});
  // An entry of an earlier installation that starts the same program is replaced.
  const std::string program = world / "opt/Zarvex Orbita 5";
  // The entry has another name, a quoted path and a %f argument, so it can be matched only by the
  // program it starts.
  test::WriteFile(world / "share/applications/Old Name.desktop",
                  "[Desktop Entry]\nType=Application\nExec=\"" + program + "/Zv5\" %f\n");
  // The program's own entry for its file types is no shortcut: a reinstall keeps the registration.
  const std::string typesEntry = "[Desktop Entry]\nType=Application\nExec=\"" + program + "/Zv5\" %f\nNoDisplay=true\n";
  test::WriteFile(world / "share/applications/zarvex-orbita.desktop", typesEntry);
  world.User.WriteString("\\Software\\Zarvex Orbita\\4.0", "Kept", "yes");
  // Taken after the old entries and the 4.0 key are written, so it is the state the uninstall has
  // to restore.
  auto before = test::Snapshot(world.Folder.Path());

  auto installer = world.Make(Package(IniWith("[Pages]\nPersonalization=1\n")));
  installer->SetOwnerName("Ada Lovelace");
  RecordingProgress progress;
  installer->RunInstallation(progress);

  // The steps jump from 25 to 75 because this package calls no libraries; with [CallLibraries] a
  // step at 50 comes between.
  EXPECT_EQ(progress.Events, (std::vector<std::string>{"0", "Preparing installation...", "25", "Copying files...", "75",
                                                       "Creating settings...", "100"}));
  EXPECT_EQ(ReadFile(program + "/help/index.html"), "<html>");
  EXPECT_EQ(test::ModeOf(program + "/Zv5") & 0100, 0100u);
  // Where the program lies is recorded in the machine's store, while the owner's name goes to the
  // user's.
  EXPECT_EQ(world.Machine.ReadString("\\Software\\Zarvex Orbita\\5.0", "Location"), program);
  EXPECT_EQ(world.Machine.ReadString("\\Software\\Zarvex Orbita\\5.0", "VersionString"), "5.04");
  EXPECT_EQ(world.User.ReadString("\\Software\\Zarvex Orbita\\5.0\\General", "Owner"), "Ada Lovelace");
  EXPECT_FALSE(Exists(world / "share/applications/Old Name.desktop"));
  EXPECT_EQ(ReadFile(world / "share/applications/zarvex-orbita.desktop"), typesEntry);
  const std::string menuEntry = ReadFile(world / "share/applications/Zarvex Orbita.desktop");
  // The path contains spaces, so Exec has to put it in quotes.
  EXPECT_NE(menuEntry.find("Exec=\"" + program + "/Zv5\""), std::string::npos) << menuEntry;
  // A shortcut without a title is named after its program; on the desktop it may be run.
  EXPECT_EQ(test::ModeOf(world / "Desktop/Zv5.desktop") & 0100, 0100u);
  EXPECT_EQ(test::ModeOf(world / "share/applications/Zarvex Orbita.desktop") & 0111, 0u);
  EXPECT_EQ(installer->ReadmePath(), program + "/Readme.txt");
  EXPECT_EQ(installer->ProductPath(), program + "/Zv5");
  EXPECT_TRUE(world.Log.empty()) << world.Log.front();

  TUninstaller uninstaller(program + "/Uninst");
  // Without this the uninstaller would not work on the temporary stores that the installation
  // wrote to.
  uninstaller.SetStores({&world.User, &world.Machine});
  EXPECT_EQ(uninstaller.GetData().ProductName, "Zarvex Orbita");
  EXPECT_TRUE(uninstaller.Uninstall()) << uninstaller.GetFailedPath();
  // Uninstall leaves the uninstaller's own file in place, so the snapshot can match only after
  // this call.
  uninstaller.RemoveSelf();
  auto after = test::Snapshot(world.Folder.Path());
  // The stores keep their files; only their keys of this version went.
  for (const char* store : {"user.registry", "machine.registry", "user.registry.lock", "machine.registry.lock"}) {
    before.erase(store);
    after.erase(store);
  }
  // The replaced entry is gone for good; uninstalling does not bring it back.
  before.erase("share/applications/Old Name.desktop");
  EXPECT_EQ(after, before);
  EXPECT_FALSE(world.Machine.KeyExists("\\Software\\Zarvex Orbita\\5.0"));
  EXPECT_FALSE(world.User.KeyExists("\\Software\\Zarvex Orbita\\5.0"));
  // Removing version 5.0 must not touch the keys of another version beside it.
  EXPECT_EQ(world.User.ReadString("\\Software\\Zarvex Orbita\\4.0", "Kept"), "yes");
}

TEST(SetupInstaller, SettingsValuesAreNumbersTextsOrRefusedWhenTheyLeaveTheProgramsSettings) {
  SetupWorld world;
  // The last backslash separates key from value name, so "Render\Threads" is the value Threads in
  // the key Render below the version's key. A leading # asks for an integer: "#-12" becomes -12,
  // but "#four" is no number and is stored as text with its #.
  auto installer = world.Make(Package(IniWith("[RegistrySettings]\n"
                                              "Render\\Threads=#4\n"
                                              "Render\\Name=#four\n"
                                              "Render\\Negative=#-12\n"
                                              "General\\Help=$ProgramFolder\\help\n"
                                              "General\\Title=$FullProductName\n"
                                              "..\\..\\Elsewhere\\Stolen=1\n"
                                              "General\\.\\Odd=1\n"
                                              "[GlobalRegistrySettings]\n"
                                              "Paths\\Home=$ProgramFolder\n")));
  // A choice of 0 asks for no shortcuts, so not even the menu folder is made, as the last check
  // shows.
  installer->SetShortcutChoice(0);
  RecordingProgress progress;
  installer->RunInstallation(progress);
  const std::string root = "\\Software\\Zarvex Orbita\\5.0\\";
  const std::string program = world / "opt/Zarvex Orbita 5";
  EXPECT_EQ(world.User.ReadInteger(root + "Render", "Threads"), 4);
  EXPECT_EQ(world.User.ReadInteger(root + "Render", "Negative"), -12);
  EXPECT_EQ(world.User.ReadString(root + "Render", "Name"), "#four");
  EXPECT_EQ(world.User.ReadString(root + "General", "Help"), program + "\\help");
  EXPECT_EQ(world.User.ReadString(root + "General", "Title"), "Zarvex Orbita 5.04");
  // Values from [GlobalRegistrySettings] go to the machine's store, the others to the user's.
  EXPECT_EQ(world.Machine.ReadString(root + "Paths", "Home"), program);
  // Two steps up from \Software\Zarvex Orbita\5.0 would have ended at \Software\Elsewhere.
  EXPECT_FALSE(world.User.KeyExists("\\Software\\Elsewhere"));
  // A refused name is logged and skipped while the rest of the installation goes on. A single dot
  // as a key is refused just like two.
  ASSERT_EQ(world.Log.size(), 2u);
  EXPECT_NE(world.Log[0].find("..\\..\\Elsewhere\\Stolen"), std::string::npos) << world.Log[0];
  EXPECT_NE(world.Log[1].find("General\\.\\Odd"), std::string::npos) << world.Log[1];
  EXPECT_FALSE(Exists(world / "share/applications"));
}

TEST(SetupInstaller, NoOverwriteKeepsTheFilesOfThatComponent) {
  SetupWorld world;
  const std::string program = world / "opt/Zarvex Orbita 5";
  test::MakeTree(program, {{"Readme.txt", "my notes"}, {"Zv5", "old program"}});
  // The option belongs to the component and covers its existing files; help/index.html was missing
  // and is still written.
  TreeSpec tree = Package(IniWith("[ComponentsOptions]\nProgram=NoOverwrite\n"));
  auto installer = world.Make(tree);
  RecordingProgress progress;
  installer->RunInstallation(progress);
  EXPECT_EQ(ReadFile(program + "/Readme.txt"), "my notes");
  EXPECT_EQ(ReadFile(program + "/Zv5"), "old program");
  EXPECT_EQ(ReadFile(program + "/help/index.html"), "<html>");
}

TEST(SetupInstaller, PluginComponentsFollowTheSwitchesAndVst3FilesTakeTheirExtension) {
  SetupWorld world;
  test::MakeTree(world.Folder.Path(), {{"vst/", ""}});
  // The second [Components] section adds to the one in the base settings, so Program is installed
  // as well.
  TreeSpec tree = Package(IniWith("[Pages]\nVstPluginFolder=1\nDigiPluginFolder=1\n"
                                  "[Components]\nVst2=$VstPluginFolder\nVst3=$Vst3PluginFolder\\Zarvex Orbita\n"
                                  "Rtas=$DigiPluginFolder\n"));
  tree["Vst2/Orbita.so"] = "vst 2";
  tree["Vst3/Orbita.dll"] = "vst 3";
  tree["Rtas/Orbita.dpm"] = "rtas";
  auto installer = world.Make(tree);
  EXPECT_TRUE(installer->ShowsVstPage());
  EXPECT_TRUE(installer->IsVst3Available());
  // The folder made above is found and offered as the place for VST 2 plug-ins.
  EXPECT_EQ(installer->GetVst2Folder(), world / "vst");
  // With a switch off, the target of the component expands to nothing, so its files are not copied
  // and its folder is not made. VST 3 is left at its default, which is on.
  installer->SetVst2(false);
  installer->SetDigi(false);
  RecordingProgress progress;
  installer->RunInstallation(progress);
  EXPECT_FALSE(Exists(world / "vst/Orbita.so"));
  EXPECT_FALSE(Exists(world / "lib/Digidesign"));
  // The package carries Orbita.dll, and the installation gives VST 3 files the extension .vst3 as
  // it writes them.
  EXPECT_EQ(ReadFile(world / "vst3/Zarvex Orbita/Orbita.vst3"), "vst 3");
  EXPECT_FALSE(Exists(world / "vst3/Zarvex Orbita/Orbita.dll"));

  // Without VST 3 content in the package the switch is not offered.
  SetupWorld other;
  // The settings name a Vst3 component here, but the package holds no files for it.
  EXPECT_FALSE(other.Make(Package(IniWith("[Components]\nVst3=$Vst3PluginFolder\n")))->IsVst3Available());
}

TEST(SetupInstaller, ABundleInstallsTheSelectedItemsWithTheirOwnVersionsAndTheSharedPartsOnce) {
  SetupWorld world;
  // Lines that contain $BundleItem are used once for each item, with the item's name put in.
  // Shared has no such symbol and stands for the whole bundle.
  const std::string ini =
      "[Setup]\nIsBundle=1\nProductName=Orbita Tools\nRegistryRoot=\\Software\\Zarvex Orbita\n"
      "BundleRegistryRoot=\\Software\\Zarvex Orbita\\$BundleItem\nBundleItemName=Orbita $BundleItem\n"
      "DefaultFolder=Orbita Tools\n"
      "[Components]\n$BundleItem=$ProgramFolder\\$BundleItemProductName\nShared=$ProgramFolder\n"
      "$BundleItem Vst3=$Vst3PluginFolder\n"
      "[RegistrySettings]\nGeneral\\Name=$BundleItemProductName\n";
  TreeSpec tree = Package(ini);
  // An item is written as name=version, with its product name after a comma if wanted. Mixer has
  // none and takes it from BundleItemName, which gives "Orbita Mixer".
  tree["BundleInfo.ini"] = "; items\r\nMixer=2.13\r\nScope=1.00,Orbita Scope\r\n";
  tree["Mixer/mixer.txt"] = "mixer";
  tree["Scope/scope.txt"] = "scope";
  tree["Scope Vst3/Scope.dll"] = "scope vst 3";
  tree["Shared/shared.txt"] = "shared";
  auto installer = world.Make(tree);
  // This must be a reference: the selection changed below has to reach the installer's own list.
  auto& items = installer->GetBundleItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Caption, "Orbita Mixer 2.13");
  EXPECT_EQ(items[1].ProductName, "Orbita Scope");
  // The package's day, at 2:13 for version 2.13.
  EXPECT_NEAR(items[0].FileDate, 45000.0 + (2 * 60 + 13) / 1440.0, 1e-9);
  // The bundle's name carries no version, because each item has its own.
  EXPECT_EQ(installer->FullProductName(), "Orbita Tools");
  EXPECT_TRUE(installer->IsVst3Available());
  // Scope alone has a "Scope Vst3" component in the package, so Mixer is not listed.
  EXPECT_EQ(installer->GetVst3Items(), std::vector<std::string>{"Scope"});

  items[0].Selected = false;
  RecordingProgress progress;
  installer->RunInstallation(progress);
  const std::string program = world / "opt/Orbita Tools";
  EXPECT_FALSE(Exists(program + "/Mixer"));
  // The folder uses the product name "Orbita Scope", while the registry key below uses the item's
  // name "Scope" and its version as "1.0".
  EXPECT_EQ(ReadFile(program + "/Orbita Scope/scope.txt"), "scope");
  EXPECT_EQ(ReadFile(program + "/shared.txt"), "shared");
  EXPECT_EQ(ReadFile(world / "vst3/Scope.vst3"), "scope vst 3");
  EXPECT_EQ(world.User.ReadString("\\Software\\Zarvex Orbita\\Scope\\1.0\\General", "Name"), "Orbita Scope");
  EXPECT_FALSE(world.User.KeyExists("\\Software\\Zarvex Orbita\\Mixer"));
  // Every file is logged once, so the uninstaller counts no failure.
  TUninstaller uninstaller(program + "/Uninst");
  uninstaller.SetStores({&world.User, &world.Machine});
  EXPECT_TRUE(uninstaller.Uninstall()) << uninstaller.GetFailedPath();
  uninstaller.RemoveSelf();
  EXPECT_FALSE(Exists(program));

  // A bundle needs its list of items.
  tree.erase("BundleInfo.ini");
  // The list is needed as soon as the installer is built, so Make itself throws.
  EXPECT_THROW(world.Make(tree), ESetupError);
}

// ---- libraries

TEST(SetupInstaller, OnlyLibrariesOfTheInstalledProgramFolderAreCalled) {
  SetupWorld world;
  // The test library appends a line to the file named by this variable on each call, so the file
  // shows how often it ran.
  const std::string mark = world / "called.txt";
  ::setenv("ZV_SETUP_TEST_MARK", mark.c_str(), 1);
  const std::string outside = world / "outside/libmark.so";
  test::MakeTree(world.Folder.Path(), {{"outside/", ""}});
  test::WriteFile(outside, ReadFile(ZV_SETUP_TEST_MODULE));
  // The first two entries name libraries that the package installs and are called. The next four
  // lie outside the program folder, one of them through a link, and are refused. The last library
  // is accepted but lacks the function. The bare name libm.so.6 matters because the system's
  // loader would find it on its own search path.
  TreeSpec tree = Package(IniWith("[CallLibraries]\n"
                                  "ZvSetupTestInitialize=libmark.so\n"
                                  "ZvSetupTestInitialize=$ProgramFolder\\lib\\libmark.so\n"
                                  "ZvSetupTestInitialize=libm.so.6\n"
                                  "ZvSetupTestInitialize=" + outside + "\n"
                                  "ZvSetupTestInitialize=..\\outside\\libmark.so\n"
                                  "ZvSetupTestInitialize=lib\\escape.so\n"
                                  "NoSuchFunction=libmark.so\n"));
  tree["Program/libmark.so"] = ReadFile(ZV_SETUP_TEST_MODULE);
  tree["Program/lib/libmark.so"] = ReadFile(ZV_SETUP_TEST_MODULE);
  auto installer = world.Make(tree);
  // A link inside the program folder that points out of it is refused as well.
  const std::string program = world / "opt/Zarvex Orbita 5";
  // The folder is made ahead of the installation so that the link is already there when the
  // libraries are called.
  std::filesystem::create_directories(program + "/lib");
  ASSERT_EQ(::symlink(outside.c_str(), (program + "/lib/escape.so").c_str()), 0);
  RecordingProgress progress;
  installer->RunInstallation(progress);
  ::unsetenv("ZV_SETUP_TEST_MARK");

  // One line for each of the two accepted entries.
  EXPECT_EQ(ReadFile(mark), "called\ncalled\n");
  EXPECT_EQ(progress.Events[4], "50");
  EXPECT_EQ(progress.Events[5], "Initializing components...");
  // Four refusals and one missing function; none of them stops the installation.
  ASSERT_EQ(world.Log.size(), 5u);
  // The four lines are joined, so the order of the refusals does not matter, just that each
  // library is named.
  for (const char* refused : {"'libm.so.6'", outside.c_str(), "'..\\outside\\libmark.so'", "'lib\\escape.so'"})
    EXPECT_NE((world.Log[0] + world.Log[1] + world.Log[2] + world.Log[3]).find(refused), std::string::npos) << refused;
  EXPECT_NE(world.Log[4].find("has no function 'NoSuchFunction'"), std::string::npos) << world.Log[4];
}

// ---- settings files beside the installer

struct BesideCase {
  const char* label;
  // The modes set on the setup folder and on the Setup.ini inside it.
  mode_t folderMode;
  mode_t fileMode;
  // Whether the file is expected to be read; otherwise the installer fails as if there were no
  // settings.
  bool used;
};
void PrintTo(const BesideCase& c, std::ostream* out) { *out << c.label; }

class SettingsBesideTheInstaller : public ::testing::TestWithParam<BesideCase> {};

TEST_P(SettingsBesideTheInstaller, CountOnlyWhenNobodyElseCouldHaveWrittenThem) {
  SetupWorld world;
  test::WriteFile(world / "setup/Setup.ini", baseIni);
  ASSERT_EQ(::chmod((world / "setup/Setup.ini").c_str(), GetParam().fileMode), 0);
  ASSERT_EQ(::chmod((world / "setup").c_str(), GetParam().folderMode), 0);
  TreeSpec tree = Package();
  // With Setup.ini gone from the package, the file beside the installer is the one source left.
  tree.erase("Setup.ini");
  if (GetParam().used) {
    EXPECT_EQ(world.Make(tree)->GetProductName(), "Zarvex Orbita");
    EXPECT_TRUE(world.Log.empty());
  } else {
    try {
      world.Make(tree);
      FAIL() << "the settings beside the installer were used";
    } catch (const ESetupError& error) {
      EXPECT_STREQ(error.what(), InvalidConfigurationError);
    }
    // The error is the general one for missing settings, so the log line is what tells the user
    // why the file was passed over.
    ASSERT_EQ(world.Log.size(), 1u);
    EXPECT_NE(world.Log[0].find("is not used"), std::string::npos) << world.Log[0];
  }
}

// The first case alone is accepted; each other one gives the group or others a write bit on the
// folder or the file. The sticky bit in 01777 does not help: it limits deleting and renaming, but
// anyone may still create a file there.
INSTANTIATE_TEST_SUITE_P(Modes, SettingsBesideTheInstaller,
                         ::testing::Values(BesideCase{"private_folder", 0755, 0644, true},
                                           BesideCase{"folder_writable_by_others", 0777, 0644, false},
                                           BesideCase{"shared_temporary_folder", 01777, 0644, false},
                                           BesideCase{"folder_writable_by_the_group", 0775, 0644, false},
                                           BesideCase{"file_writable_by_others", 0755, 0666, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SetupInstaller, APackageFileWinsOverOneBesideTheInstallerAndAMissingOneIsAnError) {
  SetupWorld world;
  test::WriteFile(world / "setup/Setup.lic", "beside");
  test::WriteFile(world / "setup/Setup.jpg", "picture beside");
  TreeSpec tree = Package();
  // Setup.lic now exists in both places and Setup.jpg only beside the installer, so the two reads
  // below show the order of the search.
  tree.erase("Setup.jpg");
  auto installer = world.Make(tree);
  EXPECT_EQ(installer->ReadSetupFile("Setup.lic"), "the licence");
  EXPECT_EQ(installer->ReadSetupFile("Setup.jpg"), "picture beside");
  try {
    // A file found in neither place raises an error that names it, instead of giving empty text.
    installer->ReadSetupFile("BundleInfo.ini");
    FAIL() << "no error";
  } catch (const ESetupError& error) {
    EXPECT_NE(std::string(error.what()).find("'BundleInfo.ini' is missing"), std::string::npos) << error.what();
  }
}

// ---- rights, folders and what a system install offers

TEST(SetupInstaller, FoldersThatCanBeCreatedAreTestedAndRemovedAgain) {
  SetupWorld world;
  test::WriteFile(world / "file", "x");
  // The check really creates the folders and then removes each level it made, so "a" is gone again
  // afterwards. A folder that existed before is left alone.
  EXPECT_TRUE(TSetupInstaller::TryCreateFolder(world / "a/b/c/"));
  EXPECT_FALSE(Exists(world / "a"));
  EXPECT_TRUE(TSetupInstaller::TryCreateFolder(world.Folder.Path()));
  EXPECT_FALSE(TSetupInstaller::TryCreateFolder(world / "file/sub"));
  // Relative and empty paths are refused outright.
  EXPECT_FALSE(TSetupInstaller::TryCreateFolder("relative/folder"));
  EXPECT_FALSE(TSetupInstaller::TryCreateFolder(""));

  auto installer = world.Make(Package());
  // The rights are tested on the place for programs, and the test must not leave that folder
  // behind.
  EXPECT_TRUE(installer->HasInstallRights());
  EXPECT_FALSE(Exists(world / "opt"));
  // Program folders under a file cannot be made.
  TSetupPlaces places = world.Places();
  places.ProgramFiles = world / "file";
  const TSetupInstaller blocked(std::make_unique<TInstaller>(test::PackageOf(Package())), places);
  EXPECT_FALSE(blocked.HasInstallRights());
}

TEST(SetupInstaller, ASystemInstallOffersNoDesktopShortcutAndStartsNothingForTheUser) {
  SetupWorld world;
  TSetupPlaces places = world.Places();
  places.SystemInstall = true;
  // Matches what root gets from ForRunningProcess, where the desktop is empty.
  places.Desktop.clear();
  const TSetupInstaller installer(std::make_unique<TInstaller>(test::PackageOf(Package())), places);
  EXPECT_EQ(installer.ShortcutKinds(), skStartMenu);
  // Both paths are empty although the settings name the files, so there is nothing to open or
  // start after a system install.
  EXPECT_EQ(installer.ReadmePath(), "");
  EXPECT_EQ(installer.ProductPath(), "");
  EXPECT_EQ(world.Make(Package())->ShortcutKinds(), skStartMenu | skDesktop);
}

// The process's places with HOME at a fresh folder and the variables that name other folders or
// the person behind an elevated run unset; they come back when the test ends.
class SetupPlaces : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "SUDO_USER", "PKEXEC_UID"}) {
      const char* value = std::getenv(name);
      // The value is copied before the variable is unset, since the pointer from getenv need not
      // stay valid after that. An empty optional records that the variable was not set, which
      // differs from being set to empty text.
      FSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("HOME", Home.Path().c_str(), 1);
  }
  void TearDown() override {
    // A variable that was unset before is unset again, so HOME does not stay pointed at the
    // temporary folder.
    for (const auto& [name, value] : FSaved)
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
  }
  test::TempFolder Home;

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

// What a user's own installation uses, as text naming every place that differs; empty when all fit.
std::string UserPlacesMismatch(const std::string& home, const std::string& user) {
  // The differences are gathered as text because this also runs in a child process, where a failed
  // expectation would not reach the parent test.
  std::string mismatch;
  const auto expect = [&](const char* what, const std::string& got, const std::string& wanted) {
    if (got != wanted) mismatch += std::string(what) + " is '" + got + "', not '" + wanted + "'\n";
  };
  TSetupPlaces places = TSetupPlaces::ForRunningProcess();
  expect("system install", places.SystemInstall ? "yes" : "no", "no");
  expect("program files", places.ProgramFiles, home + "/.local/opt");
  expect("common files", places.CommonFiles, home + "/.local/lib");
  expect("menu", places.StartMenu, home + "/.local/share/applications");
  expect("desktop", places.Desktop, home + "/Desktop");
  expect("VST 3 folder", places.Vst3PluginFolder, home + "/.vst3");
  // Has to be checked before the folder is made further down, as the answer depends on whether it
  // exists.
  expect("VST folder without one", places.VstPluginFolder, "");
  expect("owner", places.UserName, user);
  // A user's own installation has no separate machine store; both names must lead to the same
  // object.
  expect("one store", &places.Stores.Machine() == &places.Stores.User() ? "yes" : "no", "yes");
  // A VST host's folder counts once it is there.
  if (::mkdir((home + "/.vst").c_str(), 0755) != 0) return mismatch + "~/.vst cannot be made\n";
  expect("VST folder", TSetupPlaces::ForRunningProcess().VstPluginFolder, home + "/.vst");
  return mismatch;
}

TEST_F(SetupPlaces, AUserInstallsIntoTheirOwnFoldersAndStore) {
  if (::geteuid() != 0) {
    EXPECT_EQ(UserPlacesMismatch(Home.Path(), getpwuid(::geteuid())->pw_name), "");
    return;
  }
  // Run as root, the test takes the part of a user in a child process of its own.
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user 'nobody' to install as";
  // The child gives up root and still has to create ~/.vst, so the home must belong to it.
  ASSERT_EQ(::chown(Home.Path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // Copied because getpwnam returns shared storage that a later lookup may overwrite.
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  // The statement runs in a child process, so giving up root does not affect the other tests.
  // Groups and group id go before the user id, because without root they could no longer be
  // changed. Exit code 2 means the switch failed, 1 that places differ, with the differences on
  // stderr, and 0 that all fit.
  EXPECT_EXIT(
      {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
          std::_Exit(2);
        const std::string mismatch = UserPlacesMismatch(Home.Path(), "nobody");
        std::fputs(mismatch.c_str(), stderr);
        std::_Exit(mismatch.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A user's own installation keeps its settings in one store under ~/.config, which it makes: once
// uninstalled, the home holds nothing of it, the store's folders included.
TEST_F(SetupPlaces, TheUninstallerTakesAwayTheFoldersTheUsersOneStoreMade) {
  SetupWorld world;
  TSettingsStore store(Home.Path() + "/.config/zarvex-orbita/registry");
  TSetupPlaces places = world.Places();
  places.Stores = {&store, nullptr};
  TSetupInstaller installer(std::make_unique<TInstaller>(test::PackageOf(Package())), places);
  RecordingProgress progress;
  installer.RunInstallation(progress);
  // Shows that the store was really written; otherwise an empty home at the end would prove
  // nothing.
  ASSERT_TRUE(Exists(Home.Path() + "/.config/zarvex-orbita/registry"));

  TUninstaller uninstaller(world / "opt/Zarvex Orbita 5/Uninst");
  uninstaller.SetStores({&store, nullptr});
  EXPECT_TRUE(uninstaller.Uninstall()) << uninstaller.GetFailedPath();
  uninstaller.RemoveSelf();
  // The home started empty, so .config and the store's folder below it must be gone as well.
  EXPECT_EQ(test::Snapshot(Home.Path()), (std::map<std::string, std::string>{}));
}

// A user's own installation into their home as Setup lays it out: the program under ~/.local/opt,
// the icons in the icon theme, the menu entry, the desktop entry and the settings under ~/.config.
// Whatever of that the home lacked is made for it and goes again; what was there stays, empty or
// not, and the home itself is never named in the log.
TEST_F(SetupPlaces, TheHomeIsAsItWasAfterTheUninstall) {
  // The second home has the folders but nothing in them. They are the delicate case: an empty
  // folder after the uninstall must stay if it was there before.
  const struct {
    const char* label;
    TreeSpec home;
  } cases[] = {
      {"fresh home", {}},
      {"home in use", {{"Desktop/", ""}, {".local/share/applications/", ""}, {".config/", ""}, {".local/opt/", ""}}},
      {"home with files", {{".local/share/applications/other.desktop", "[Desktop Entry]\n"}, {".config/other.conf", "x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempFolder home;
    test::MakeTree(home.Path(), c.home);
    // Taken before the store and the installer exist, so folders that either of them makes count
    // as additions.
    const auto before = test::Snapshot(home.Path());
    SetupWorld world;
    TSettingsStore store(home / ".config/zarvex-orbita/registry");
    TSetupPlaces places = world.Places();
    places.ProgramFiles = home / ".local/opt";
    places.StartMenu = home / ".local/share/applications";
    places.Desktop = home / "Desktop";
    places.IconTheme = home / ".local/share/icons/hicolor";
    places.Stores = {&store, nullptr};
    // The icons go into a folder tree that other programs share, so the levels made there have to
    // be told apart from those found.
    TreeSpec package = Package(IniWith("[Components]\r\nIcons=$IconTheme\r\n"));
    package["Icons/32x32/apps/zarvex-orbita.png"] = "icon";
    TSetupInstaller installer(std::make_unique<TInstaller>(test::PackageOf(package)), places);
    RecordingProgress progress;
    installer.RunInstallation(progress);
    const std::string program = home / ".local/opt/Zarvex Orbita 5";
    ASSERT_TRUE(Exists(program + "/Uninst"));
    ASSERT_TRUE(Exists(home / ".local/share/icons/hicolor/32x32/apps/zarvex-orbita.png"));

    TUninstaller uninstaller(program + "/Uninst");
    uninstaller.SetStores({&store, nullptr});
    // Dropping the first character leaves the bare path. The log is read before Uninstall, while
    // it is still whole.
    for (const std::string& line : uninstaller.GetData().Log) EXPECT_NE(line.substr(1), home.Path()) << line;
    EXPECT_TRUE(uninstaller.Uninstall()) << uninstaller.GetFailedPath();
    uninstaller.RemoveSelf();
    // The snapshot lists what is inside the home and not the home itself, so its survival needs a
    // check of its own.
    EXPECT_TRUE(Exists(home.Path()));
    EXPECT_EQ(test::Snapshot(home.Path()), before);
  }
}

struct ElevatedCase {
  const char* label;
  const char* variable;  // what sudo or pkexec leaves, or none
  // Unused when variable is null.
  std::string value;
  // The user name the installation should be made out to.
  std::string owner;
};
void PrintTo(const ElevatedCase& c, std::ostream* out) { *out << c.label; }

// SetupPlaces already is a gtest Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ElevatedSetup : public SetupPlaces, public ::testing::WithParamInterface<ElevatedCase> {};

TEST_P(ElevatedSetup, InstallsForTheMachineOnBehalfOfThePersonWhoAskedForIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs as root only";
  // SetUp has unset both variables, so at most this one is present, and TearDown puts the earlier
  // values back.
  if (GetParam().variable) ::setenv(GetParam().variable, GetParam().value.c_str(), 1);
  const TSetupPlaces places = TSetupPlaces::ForRunningProcess();
  EXPECT_TRUE(places.SystemInstall);
  // InstallerFolder ends without a slash, unlike the result of GetProgramFolder.
  EXPECT_EQ(places.InstallerFolder + "/", GetProgramFolder());
  EXPECT_EQ(places.ProgramFiles, "/opt");
  EXPECT_EQ(places.StartMenu, "/usr/local/share/applications");
  // A desktop belongs to a user: root's file there would be in someone's home.
  EXPECT_EQ(places.Desktop, "");
  EXPECT_EQ(places.Stores.Machine().FileName(), "/var/lib/zarvex-orbita/registry");
  EXPECT_EQ(places.UserName, GetParam().owner);
}

// Runs while the list of cases is built, before a test could skip itself, so it needs a value even
// on a system without that user.
std::string NobodysUid() {
  const passwd* nobody = getpwnam("nobody");
  return nobody ? std::to_string(nobody->pw_uid) : "65534";
}

// A variable that cannot be used falls back to root. "65534x" must not be read as 65534, which is
// the usual id of nobody, and an empty SUDO_USER counts as none.
INSTANTIATE_TEST_SUITE_P(Invokers, ElevatedSetup,
                         ::testing::Values(ElevatedCase{"root_itself", nullptr, "", "root"},
                                           ElevatedCase{"through_sudo", "SUDO_USER", "nobody", "nobody"},
                                           ElevatedCase{"through_pkexec", "PKEXEC_UID", NobodysUid(), "nobody"},
                                           ElevatedCase{"pkexec_uid_not_a_number", "PKEXEC_UID", "65534x", "root"},
                                           ElevatedCase{"empty_sudo_user", "SUDO_USER", "", "root"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace zv
