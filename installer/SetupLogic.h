#pragma once
// The installer's logic: turns a package and its settings file "Setup.ini" into an installation.
// It reads the settings, finds an earlier installation in the settings store, proposes folders,
// expands the "$" and "%" symbols of the settings and runs the installation steps through
// TInstaller while it reports progress. A bundle installs several items, each with its own
// version; audio plug-ins go to the folders their hosts read.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CommonClasses.h"
#include "foundation/GenUtils.h"
#include "installer/SetupIniFile.h"
#include "installer/SetupInstaller.h"
#include "installer/SetupStores.h"

namespace zv {

inline constexpr char InvalidConfigurationError[] = "Invalid configuration in Setup.ini";
inline constexpr char NotEnoughSpaceError[] =
    "There is not enough space on the destination drive.\nPlease free up some space and then try again";

// Where an installation goes and whom it is for. Folders are absolute, without a trailing delimiter.
struct TSetupPlaces {
  bool SystemInstall = false;    // run as root: for every user of the machine
  std::string ProgramFiles;      // where program folders are proposed
  std::string CommonFiles;       // shared libraries of programs
  std::string ApplicationData;
  std::string Documents;
  std::string StartMenu;         // menu entries of the desktop's application menu
  std::string Desktop;           // empty: no desktop shortcuts are offered
  std::string IconTheme;         // the hicolor icon theme the menus find the program's icon in
  std::string VstPluginFolder;   // the VST 2 hosts' folder when it exists, else empty
  std::string Vst3PluginFolder;
  std::string InstallerFolder;   // settings files beside the installer are looked for here
  std::string UserName;          // the owner proposed for a new installation
  TSetupStores Stores;

  // The places of the running process. As root: /opt, the menu of every user, the machine's store
  // and no desktop shortcut; otherwise the user's own folders and store.
  static TSetupPlaces ForRunningProcess();
};

// The settings store a system install records itself in.
TSettingsStore& SystemSettingsStore();

// What the installation reports while it runs.
class ISetupProgress {
public:
  virtual ~ISetupProgress() = default;
  virtual void SetProgress(int value) = 0;  // 0 to 100
  virtual void SetStatus(const std::string& text) = 0;
};

// One item of a bundle, from a line NAME=VERSION[,PRODUCTNAME] of "BundleInfo.ini".
struct TSetupBundleItem {
  std::string Name;
  std::string ProductName;
  TProgramVersion Version;
  bool Selected = true;
  std::string Caption;
  TDateTime FileDate = 0;  // the package's day with a time of day that encodes the version
};

// Shortcut kinds, as bits of the shortcut choice.
constexpr int skStartMenu = 1, skDesktop = 2;

class TSetupInstaller : public TObject {
public:
  using TLogHandler = std::function<void(const std::string& line)>;

  // Reads the settings, then the earlier installation, the program folder, the plug-in folders, the
  // VST 3 content and the owner's name. Raises ESetupError "Invalid configuration in Setup.ini" when
  // a required setting is missing or names settings outside the program's own, and when a bundle
  // lacks "BundleInfo.ini". Problems that do not stop the installer (a settings file beside it that
  // others could have written, a library that is refused) go to the log handler, standard error by
  // default.
  TSetupInstaller(std::unique_ptr<TInstaller> package, TSetupPlaces places, TLogHandler log = {});

  // Folder symbols; empty when the text names a switched-off plug-in folder or a bundle item
  // without one being given.
  std::string ExpandFolderSymbols(const std::string& text, const TSetupBundleItem* item = nullptr) const;
  std::string ExpandTextSymbols(const std::string& text) const;
  // The product name, with the package's version unless it is a bundle, and the suffix.
  std::string FullProductName() const;

  // Copies the components, calls the libraries, writes the settings and the shortcuts and registers
  // the uninstaller. Raises ESetupError (space, files); errors of single settings are logged.
  void RunInstallation(ISetupProgress& progress);
  // Whether this user may create program folders and write the store that records installations.
  bool HasInstallRights() const;
  // True when every missing folder of the absolute path can be created; the folders it creates are
  // removed again.
  static bool TryCreateFolder(const std::string& path);

  // A settings file: from the package, else from beside the installer when the folder and file
  // belong to this user and nobody else may write them. Raises ESetupError when it is in neither.
  std::string ReadSetupFile(const std::string& name) const;

  // ---- pages
  bool IsBundle() const { return FIsBundle; }
  bool ShowsVstPage() const { return FShowVstPage; }
  bool ShowsDigiPage() const { return FShowDigiPage; }
  bool ShowsPersonalizePage() const { return FShowPersonalizePage; }
  // The shortcut kinds configured and offered here (skStartMenu, skDesktop).
  int ShortcutKinds() const;

  // ---- texts, with their symbols expanded
  const std::string& GetProductName() const { return FProductName; }
  const std::string& GetInstallDescription() const { return FInstallDescription; }
  std::string CompleteMessage() const;

  // ---- what the wizard shows and sets
  const TProgramVersion& GetVersion() const { return FPackage->GetVersion(); }
  const std::string& GetProgramFolder() const { return FProgramFolder; }
  void SetProgramFolder(const std::string& folder);
  bool IsInstalledVersionFound() const { return FInstalledFound; }
  const TProgramVersion& GetInstalledVersion() const { return FInstalledVersion; }
  const std::string& GetInstalledLocation() const { return FInstalledLocation; }
  const std::string& GetOwnerName() const { return FOwnerName; }
  void SetOwnerName(const std::string& name) { FOwnerName = name; }
  bool GetVst2() const { return FVst2; }
  void SetVst2(bool on) { FVst2 = on; }
  const std::string& GetVst2Folder() const { return FVst2Folder; }
  void SetVst2Folder(const std::string& folder) { FVst2Folder = folder; }
  bool GetVst3() const { return FVst3; }
  void SetVst3(bool on) { FVst3 = on; }
  bool IsVst3Available() const { return FVst3Available; }
  // The items that have VST 3 content, when only some have it.
  const std::vector<std::string>& GetVst3Items() const { return FVst3Items; }
  bool GetDigi() const { return FDigi; }
  void SetDigi(bool on) { FDigi = on; }
  const std::string& GetDigiFolder() const { return FDigiFolder; }
  void SetDigiFolder(const std::string& folder) { FDigiFolder = folder; }
  int GetShortcutChoice() const { return FShortcutChoice; }
  void SetShortcutChoice(int kinds) { FShortcutChoice = kinds; }
  std::vector<TSetupBundleItem>& GetBundleItems() { return FBundleItems; }
  // The files offered at the end; empty when none is set, and when run as root, where nothing of
  // the product is started for the user.
  std::string ReadmePath() const;
  std::string ProductPath() const;
  const TSetupPlaces& GetPlaces() const { return FPlaces; }
  TInstaller& GetPackage() { return *FPackage; }

private:
  void ReadSettings();
  void ReadBundleInfo();
  void FindInstalledVersion();
  void FindProgramFolder();
  void FindVst3Content();
  void FindOwnerName();
  std::string FolderLocation(size_t index) const;
  std::string ExpandSymbols(const std::string& text, const TSetupBundleItem* item, bool customFolders) const;
  std::string VersionKey(const TProgramVersion& version) const;
  void InstallComponents(const TSetupBundleItem* item, TDateTime date);
  void CallLibraries();
  std::string ResolveLibrary(const std::string& library) const;
  void WriteSettings();
  void WriteValues(TSettingsStore& store, const std::vector<TSetupIniFile::TLine>& lines, const std::string& root,
                   const TSetupBundleItem* item);
  void CreateShortcuts();
  void Log(const std::string& line) const;

  std::unique_ptr<TInstaller> FPackage;
  TSetupPlaces FPlaces;
  TLogHandler FLog;
  TSetupIniFile FIni;

  // Settings
  bool FIsBundle = false;
  std::string FProductName, FProductSuffix, FRegistryRoot, FInstallDescription, FDefaultFolder;
  bool FIgnoreMinorVersion = true;
  std::string FPersonalizeOwner, FPersonalizeInfo, FBundleSelectHeading, FBundleSelectDescription;
  std::string FBundleRegistryRoot, FBundleItemName;
  bool FShowVstPage = false, FShowDigiPage = false, FShowPersonalizePage = false;
  std::vector<TSetupIniFile::TLine> FFolders, FComponents;
  int FShortcutKinds = 0;

  // State
  std::string FVersionKey;
  std::string FProgramFolder;
  bool FInstalledFound = false;
  TProgramVersion FInstalledVersion;
  std::string FInstalledKey, FInstalledLocation;
  std::string FOwnerName;
  bool FVst2 = true, FVst3 = true, FDigi = true;
  std::string FVst2Folder, FDigiFolder;
  bool FVst3Available = false;
  std::vector<std::string> FVst3Items;
  int FShortcutChoice = skStartMenu | skDesktop;
  std::vector<TSetupBundleItem> FBundleItems;
};

}  // namespace zv
