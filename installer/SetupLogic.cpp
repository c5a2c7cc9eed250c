/*
 * Turns the settings texts of a package into an installation on this machine. Construction reads
 * Setup.ini, the bundle list and the traces of an earlier installation, in an order where later
 * steps use what earlier ones found. RunInstallation then checks the free space, extracts
 * components, calls library functions, writes settings, makes shortcuts and writes the
 * uninstaller. Names and paths from the settings pass through ExpandSymbols first, and an empty
 * result tells the caller to leave that entry out. The steps share one TInstaller, whose uninstall
 * log grows as they go, so the uninstaller that receives the log has to be written last.
 */
#include "installer/SetupLogic.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "foundation/CommonClasses.h"
#include "foundation/CommonUtils.h"
#include "foundation/ShellUtils.h"
#include "installer/SetupImage.h"
#include "installer/SetupUninstaller.h"
#include "platform/AsciiText.h"
#include "platform/UserFolders.h"

namespace zv {
namespace {

// The largest settings file read from beside the installer; a picture is the largest there is.
constexpr int64_t maxSetupFileSize = 64 << 20;
// Space the destination keeps free beyond what the files take.
constexpr int64_t spareSpace = 1048576;
// DesktopEntryTarget treats a larger file as one without a target, so DeleteShortcutsTo leaves it
// alone.
constexpr size_t maxDesktopEntrySize = 65536;

bool Contains(const std::string& text, std::string_view pattern) { return text.find(pattern) != std::string::npos; }

// Replaces one occurrence only: a second use of the same symbol in a text stays as written. A text
// without the pattern is left unchanged.
void ReplaceFirst(std::string& text, std::string_view pattern, const std::string& value) {
  const size_t at = text.find(pattern);
  if (at != std::string::npos) text.replace(at, pattern.size(), value);
}

// The search goes on behind the inserted value, so a value that contains the pattern is not
// expanded again and the loop ends. With "%%" replaced by "%", the text "%%%%" becomes "%%".
void ReplaceAll(std::string& text, std::string_view pattern, const std::string& value) {
  for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + value.size()))
    text.replace(at, pattern.size(), value);
}

// Package texts write paths with "\" as well as "/".
std::string LocalPath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Stops at one character, so the root "/" survives; "a//" becomes "a".
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// The folder that holds the path; "/" for a path at the top.
std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // A bare name gives an empty text, not "."; loops that climb with this function, as in
  // WriteSettings, end on it.
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Works on the text alone, without looking at the disk: "/opt//a/../b/" becomes "/opt/b" even if
// "a" is a link to somewhere else. Later comparisons of folders as texts count on this one form
// without a trailing slash.
std::string NormalFolder(const std::string& folder) {
  if (folder.empty()) return folder;
  return WithoutTrailingSlashes(std::filesystem::path(folder).lexically_normal().string());
}

// Follows links, so a link whose target is gone counts as missing, and so does a path that cannot
// be examined.
bool Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Falls back to the number as text, such as "1000", when the user database has no entry or the
// lookup fails, so the result is not empty for want of an account name.
std::string UserNameOf(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return std::to_string(uid);
}

// The person who started the installer: under sudo or pkexec, the user who asked for it.
std::string InvokingUserName() {
  // The two variables are consulted only when running as root; for an ordinary user they would
  // merely be leftovers in the environment.
  if (::geteuid() == 0) {
    if (const char* sudoUser = std::getenv("SUDO_USER"); sudoUser && *sudoUser) return sudoUser;
    if (const char* pkexecUid = std::getenv("PKEXEC_UID"); pkexecUid && *pkexecUid) {
      char* end = nullptr;
      const unsigned long uid = std::strtoul(pkexecUid, &end, 10);
      // The whole variable must have been read as a number: with "1000x" the conversion stops at
      // "x", and the effective user's name is used instead.
      if (end && *end == '\0') return UserNameOf(static_cast<uid_t>(uid));
    }
  }
  return UserNameOf(::geteuid());
}

// A shortcut title as a file name: no separators and no control characters.
std::string ShortcutFileName(const std::string& title) {
  std::string name;
  // A "/" in the title would name a subfolder: "A/B" becomes "A-B". The cast keeps the bytes of
  // UTF-8 letters, negative where char is signed, from counting as control characters.
  for (const char c : title) name += (c == '/' || (static_cast<unsigned char>(c) < 0x20)) ? '-' : c;
  return name;
}

// The value of a desktop entry's key, its escapes undone.
std::string UnescapeDesktopValue(std::string_view value) {
  std::string result;
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      result += value[i];
      continue;
    }
    const char c = value[++i];
    // Besides the four letters, an escaped character stands for itself, so a doubled backslash
    // gives a single one.
    result += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return result;
}

// The program a desktop entry starts: the first argument of its Exec line; empty when the file is
// not a small regular file, has no such line, or is hidden from the menus (the program's entry for
// opening its file types, which is no shortcut).
std::string DesktopEntryTarget(int folder, const std::string& name) {
  // O_NOFOLLOW refuses a link in place of the entry, and O_NONBLOCK keeps the open from waiting
  // for a writer when the name is a pipe. The type is checked afterwards on the open descriptor,
  // so the check and the read concern the same file.
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= maxDesktopEntrySize) {
    text.resize(static_cast<size_t>(info.st_size));
    const ssize_t n = ::read(fd, text.data(), text.size());
    // A failed read leaves an empty text, which yields an empty target.
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  ::close(fd);
  bool inEntry = false, found = false;
  std::string argument;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack its line feed; it then runs to the end of the text.
    if (end == std::string::npos) end = text.size();
    const std::string line = TrimBlanks(std::string_view(text).substr(start, end - start));
    start = end + 1;
    // Each group header switches the state, so an Exec line in a later group, such as an action of
    // the entry, is not taken for the main one.
    if (!line.empty() && line[0] == '[') inEntry = line == "[Desktop Entry]";
    const size_t equals = line.find('=');
    if (!inEntry || equals == std::string::npos) continue;
    const std::string key = TrimBlanks(std::string_view(line).substr(0, equals));
    const std::string value = TrimBlanks(std::string_view(line).substr(equals + 1));
    // Returns even when Exec was read before, so the order of the two lines does not matter.
    if (key == "NoDisplay" && value == "true") return {};
    // The first Exec line counts; the loop still runs on, because a NoDisplay line may follow.
    if (key != "Exec" || found) continue;
    found = true;
    // Two layers of escapes are undone in turn: those of desktop values here, those of the quoted
    // argument below. Four backslashes inside quotes in the file become two here and one in the
    // argument.
    const std::string exec = UnescapeDesktopValue(value);
    if (!exec.empty() && exec[0] == '"') {
      for (size_t i = 1; i < exec.size() && exec[i] != '"'; ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        argument += exec[i];
      }
    } else {
      // Without a blank the search gives npos and the whole text is the argument. Field codes such
      // as %f come after the blank and fall away.
      argument = exec.substr(0, exec.find(' '));
    }
    // A literal percent sign is doubled in an Exec line; it must be single again before the result
    // is compared with a real path.
    ReplaceAll(argument, "%%", "%");
  }
  return argument;
}

// Removes the desktop entries of the folder that start the target, the shortcuts an earlier
// installation left.
void DeleteShortcutsTo(const std::string& folder, const std::string& target) {
  // The target must not be empty: DesktopEntryTarget gives an empty text for entries it cannot
  // read and for hidden ones, and those would then match and be deleted. CreateShortcuts skips
  // empty targets before it calls this.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
  // Once fdopendir succeeds, the stream owns the descriptor and closedir closes it; only after a
  // failure must it be closed by hand.
  if (!dir) {
    ::close(fd);
    return;
  }
  // Names are gathered first and removed after the scan, because deleting entries while readdir
  // walks the folder can disturb the walk.
  std::vector<std::string> matches;
  while (const dirent* item = ::readdir(dir.get())) {
    const std::string name = item->d_name;
    // The suffix has 8 characters, so a file named just ".desktop" is passed over. The target is
    // compared as exact text.
    if (name.size() > 8 && SameTextAscii(std::string_view(name).substr(name.size() - 8), ".desktop") &&
        DesktopEntryTarget(fd, name) == target)
      matches.push_back(name);
  }
  for (const std::string& name : matches) ::unlinkat(fd, name.c_str(), 0);
}

// "PATH\NAME" split into the key below the root and the value name.
bool SplitValuePath(const std::string& path, const std::string& root, std::string& key, std::string& name) {
  // With the root "\R", the path "Paths\Docs" gives the key "\R\Paths" and the name "Docs", while
  // "Docs" alone gives the key "\R". A path that ends in "\" has no value name and fails.
  const size_t slash = path.find_last_of('\\');
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  key = slash == std::string::npos || slash == 0 ? root : root + "\\" + path.substr(0, slash);
  return !name.empty();
}

// Puts the log's letter for a user key before the key and applies the test made for uninstall log
// lines, so the installer writes only where the uninstaller's rule would let it delete. Keys of
// the machine store go through the same test.
bool IsProgramKey(const std::string& key) { return IsAcceptableUninstallLine(std::string(1, ulUserKey) + key); }

}  // namespace

// ---- places

TSettingsStore& SystemSettingsStore() {
  // Built at the first call and kept until the process ends, as ForRunningProcess hands out its
  // address in the places.
  static TSettingsStore store("/var/lib/zarvex-orbita/registry");
  return store;
}

TSetupPlaces TSetupPlaces::ForRunningProcess() {
  TSetupPlaces places;
  // The effective user alone decides between the two layouts below: root installs for the whole
  // system, anyone else for themselves.
  places.SystemInstall = ::geteuid() == 0;
  places.InstallerFolder = ExecutableFolder();
  places.ApplicationData = GetAppDataFolder();
  places.Documents = GetMyDocumentsFolder();
  places.UserName = InvokingUserName();
  std::vector<std::string> vstFolders;
  if (places.SystemInstall) {
    places.ProgramFiles = "/opt";
    places.CommonFiles = "/usr/local/lib";
    places.StartMenu = "/usr/local/share/applications";
    places.IconTheme = "/usr/local/share/icons/hicolor";
    // A desktop belongs to a user: a system install makes no desktop shortcut, which would be
    // root's file in someone's home.
    places.Vst3PluginFolder = "/usr/local/lib/vst3";
    // The order is a preference: the loop at the end takes the first folder that exists.
    vstFolders = {"/usr/local/lib/vst", "/usr/lib/vst"};
    places.Stores.LocalMachine = &SystemSettingsStore();
  } else {
    places.ProgramFiles = GetProgramFilesFolder();
    places.CommonFiles = GetSpecialFolder(sfCommonFiles);
    places.StartMenu = GetSpecialFolder(sfPrograms);
    places.Desktop = GetSpecialFolder(sfDesktopFolder);
    places.IconTheme = XdgDataHome() + "/icons/hicolor";
    places.Vst3PluginFolder = HomeFolder() + "/.vst3";
    vstFolders = {HomeFolder() + "/.vst"};
  }
  // When none of the candidates exists, VstPluginFolder stays empty, since a plug-in folder is not
  // invented here.
  for (const std::string& folder : vstFolders)
    if (places.VstPluginFolder.empty() && IsFolder(folder)) places.VstPluginFolder = folder;
  return places;
}

// ---- creation

TSetupInstaller::TSetupInstaller(std::unique_ptr<TInstaller> package, TSetupPlaces places, TLogHandler log)
    : FPackage(std::move(package)), FPlaces(std::move(places)), FLog(std::move(log)) {
  // The order of these calls matters. The stores must be set and the registry root read before an
  // earlier version can be looked up. FindProgramFolder may still discard that version, so
  // FindOwnerName comes after it, and FindVst3Content expands symbols that need the folders set
  // before it.
  FPackage->SetStores(FPlaces.Stores);
  ReadSettings();
  if (FIsBundle) ReadBundleInfo();
  FindInstalledVersion();
  FindProgramFolder();
  FDigiFolder = FPlaces.CommonFiles + "/Digidesign/DAE/Plug-Ins";
  FVst2Folder = FPlaces.VstPluginFolder;
  FindVst3Content();
  FindOwnerName();
}

void TSetupInstaller::Log(const std::string& line) const {
  if (FLog) FLog(line);
  else std::fprintf(stderr, "Setup: %s\n", line.c_str());
}

std::string TSetupInstaller::ReadSetupFile(const std::string& name) const {
  // The package is asked first, so a file beside the installer counts only for a name the package
  // does not hold.
  if (auto memory = FPackage->ExtractToMemory(name)) return memory->ToString();
  const std::string path = FPlaces.InstallerFolder + "/" + name;
  if (::access(path.c_str(), F_OK) == 0) {
    try {
      // A file beside the installer decides what it does: it counts only when nobody but this
      // user could have put it there.
      auto file = OpenRegularFile(path);
      CheckOwnedFile(*file, true);
      // Checked before the text is allocated, so an oversized file costs no memory. Like other
      // failures in this block it is logged, and the file is then reported as missing.
      if (file->GetSize() > maxSetupFileSize) throw ESetupError("'" + path + "' is too large");
      std::string text(static_cast<size_t>(file->GetSize()), '\0');
      file->ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
      return text;
    } catch (const Exception& error) {
      Log(error.Message());
    }
  }
  throw ESetupError("The installer is incomplete: '" + name + "' is missing");
}

void TSetupInstaller::ReadSettings() {
  std::string text;
  try {
    // ReadSetupFile raises an error when the file is in neither place. The text then stays empty,
    // and the check for required values below ends the construction with the configuration error.
    text = ReadSetupFile("Setup.ini");
  } catch (const ESetupError&) {
    // Without settings every required value is missing.
  }
  FIni = TSetupIniFile(text);
  const auto get = [&](const char* section, const char* name, const std::string& fallback = {}) {
    return FIni.ReadString(section, name, fallback);
  };
  FIsBundle = FIni.ReadBool("Setup", "IsBundle", false);
  FProductName = get("Setup", "ProductName");
  FProductSuffix = get("Setup", "ProductSuffix");
  FRegistryRoot = get("Setup", "RegistryRoot");
  FIgnoreMinorVersion = FIni.ReadBool("Setup", "IgnoreMinorVersion", true);
  FDefaultFolder = get("Setup", "DefaultFolder");
  FPersonalizeOwner = get("Setup", "PersonalizeOwner");
  FBundleRegistryRoot = get("Setup", "BundleRegistryRoot");
  FBundleItemName = get("Setup", "BundleItemName");
  FShowVstPage = FIni.ReadBool("Pages", "VstPluginFolder", false);
  FShowDigiPage = FIni.ReadBool("Pages", "DigiPluginFolder", false);
  FShowPersonalizePage = FIni.ReadBool("Pages", "Personalization", false);
  FFolders = FIni.ReadSection("Folders");
  FComponents = FIni.ReadSection("Components");

  // RegistryRoot and DefaultFolder are required, and BundleRegistryRoot too for a bundle. This
  // comes before the key test, which would otherwise judge an empty root.
  if (FRegistryRoot.empty() || FDefaultFolder.empty() || (FIsBundle && FBundleRegistryRoot.empty()))
    throw ESetupError(InvalidConfigurationError);
  // Keys are kept with a leading backslash, so "A\B" is stored as "\A\B"; subkeys are then joined
  // on with one more.
  if (FRegistryRoot[0] != '\\') FRegistryRoot = "\\" + FRegistryRoot;
  if (!FBundleRegistryRoot.empty() && FBundleRegistryRoot[0] != '\\') FBundleRegistryRoot = "\\" + FBundleRegistryRoot;
  // The uninstaller undoes only keys of the program's own settings: an installer may write no other.
  if (!IsProgramKey(FRegistryRoot) || (FIsBundle && !IsProgramKey(FBundleRegistryRoot)))
    throw ESetupError(InvalidConfigurationError);
  // Only the locations matter here, to learn which kinds the package offers; CreateShortcuts reads
  // the values later. Other locations are ignored.
  for (const auto& [location, value] : FIni.ReadSection("Shortcuts")) {
    if (SameTextAscii(location, "StartMenu")) FShortcutKinds |= skStartMenu;
    if (SameTextAscii(location, "Desktop")) FShortcutKinds |= skDesktop;
  }
  // Needs FIgnoreMinorVersion, which was read above.
  FVersionKey = VersionKey(GetVersion());

  // The descriptions may use the symbols before them.
  FPersonalizeInfo = ExpandTextSymbols(get("Setup", "PersonalizeInfo"));
  // May use "$PersonalizeInfo", which is ready by now. A text that names itself or one of the
  // texts after it gets nothing in that place, as those members are still empty.
  FInstallDescription = ExpandTextSymbols(get("Setup", "InstallDescription", "$ProductName"));
  FBundleSelectHeading = ExpandTextSymbols(get("Setup", "BundleSelectHeading"));
  FBundleSelectDescription = ExpandTextSymbols(get("Setup", "BundleSelectDescription"));
}

void TSetupInstaller::ReadBundleInfo() {
  // Each line reads NAME=VERSION,PRODUCT, with the product part optional. Unlike the optional
  // settings, a missing file here is not caught and ends the construction.
  const TSetupIniFile info(ReadSetupFile("BundleInfo.ini"));
  const TDateTime day = std::floor(FPackage->GetDefaultDate());
  for (const auto& [name, value] : info.AllLines()) {
    TSetupBundleItem item;
    item.Name = name;
    // Without a comma this is npos: substr then takes the whole value as the version, and the
    // item's name serves as its product name.
    const size_t comma = value.find(',');
    // An unreadable version raises an error that is not caught here, whereas FindInstalledVersion
    // merely skips such a key.
    item.Version.Parse(TrimBlanks(std::string_view(value).substr(0, comma)));
    item.ProductName = comma == std::string::npos ? name : TrimBlanks(std::string_view(value).substr(comma + 1));
    std::string caption = FBundleItemName;
    ReplaceAll(caption, "$BundleItem", name);
    item.Caption = caption + " " + TrimBlanks(std::string_view(value).substr(0, comma));
    // The time of day spells the version: hours for the major number, tens of minutes for the
    // minor, minutes for the release. Version 2.3.4 gives 120 + 30 + 4 = 154 minutes, or 02:34 on
    // the package's day. RunInstallation dates the item's files with it.
    item.FileDate = day + (item.Version.FMajor * 60.0 + item.Version.FMinor * 10.0 + item.Version.FRelease) / 1440.0;
    FBundleItems.push_back(std::move(item));
  }
}

// With minor versions ignored, 3.1 and 3.2 both give "3.0" and so share one settings key;
// otherwise they give "3.1" and "3.2".
std::string TSetupInstaller::VersionKey(const TProgramVersion& version) const {
  return std::to_string(version.FMajor) + "." + std::to_string(FIgnoreMinorVersion ? 0 : version.FMinor);
}

void TSetupInstaller::FindInstalledVersion() {
  TSettingsStore& machine = FPlaces.Stores.Machine();
  for (const std::string& key : machine.GetSubKeyNames(FRegistryRoot)) {
    // A key without a VersionString is judged by its own name, which works when the key is named
    // like a version.
    const std::string text = machine.ReadString(FRegistryRoot + "\\" + key, "VersionString").value_or(key);
    TProgramVersion version;
    try {
      version.Parse(text);
    } catch (const Exception&) {
      continue;
    }
    // A higher major version is passed over, but a higher minor version of the same major one
    // still counts as installed.
    if (version.FMajor > GetVersion().FMajor) continue;
    // Keeps the highest version; of two equal ones the first listed stays.
    if (!FInstalledFound || TProgramVersion::Compare(version, FInstalledVersion) > 0) {
      FInstalledFound = true;
      FInstalledVersion = version;
      FInstalledKey = key;
    }
  }
}

void TSetupInstaller::FindProgramFolder() {
  std::string name = FDefaultFolder;
  // Only the literal "%d" stands for the major version: the package's text is no format.
  ReplaceAll(name, "%d", std::to_string(GetVersion().FMajor));
  // The folder for a first installation. It is replaced below when the same major version is
  // already installed somewhere.
  FProgramFolder = NormalFolder(FPlaces.ProgramFiles + "/" + LocalPath(name));
  if (!FInstalledFound) return;
  FInstalledLocation = NormalFolder(LocalPath(
      FPlaces.Stores.Machine().ReadString(FRegistryRoot + "\\" + FInstalledKey, "Location").value_or("")));
  // A relative location would depend on the current folder, so it counts as none.
  if (!FInstalledLocation.empty() && FInstalledLocation[0] != '/') FInstalledLocation.clear();
  // The section may name, for each major version, a file that proves the installation is still
  // there. When that file is gone the location is dropped; without such a line the location is
  // believed.
  const std::string file = FIni.ReadString("InstalledFiles", std::to_string(FInstalledVersion.FMajor));
  if (!FInstalledLocation.empty() && !file.empty() && !Exists(FInstalledLocation + "/" + LocalPath(file)))
    FInstalledLocation.clear();
  // Without a usable location the earlier installation counts as not found, so its stored folders
  // and owner name are not used either. An installation of a lower major version stays known, but
  // the new one does not go into its folder.
  if (FInstalledLocation.empty()) FInstalledFound = false;
  else if (FInstalledVersion.FMajor == GetVersion().FMajor) FProgramFolder = FInstalledLocation;
}

void TSetupInstaller::FindVst3Content() {
  FVst3Available = false;
  FVst3Items.clear();
  for (const auto& [name, destination] : FComponents) {
    // The destination as written marks a component as VST3 content, before any symbol is replaced.
    if (!Contains(destination, "Vst3")) continue;
    if (!FIsBundle) {
      const std::string component = ExpandFolderSymbols(name);
      if (!component.empty() && FPackage->ComponentSize(component) > 0) FVst3Available = true;
      continue;
    }
    for (const TSetupBundleItem& item : FBundleItems) {
      const std::string component = ExpandFolderSymbols(name, &item);
      // ComponentSize extracts nothing. It gives 0 for a component the package lacks as well as
      // for an empty one, and both count as no content.
      if (component.empty() || FPackage->ComponentSize(component) == 0) continue;
      // Several components may belong to one item, which is to be listed once.
      bool listed = false;
      for (const std::string& known : FVst3Items) listed = listed || known == item.Name;
      if (!listed) FVst3Items.push_back(item.Name);
    }
  }
  if (FIsBundle) {
    FVst3Available = !FVst3Items.empty();
    // An empty list together with FVst3Available means that each item has VST3 content: with three
    // items, three names are cleared, while two names stay as the exceptions to show.
    if (FVst3Items.size() == FBundleItems.size()) FVst3Items.clear();
  }
}

void TSetupInstaller::FindOwnerName() {
  FOwnerName = FPlaces.UserName;
  if (!FInstalledFound || FPersonalizeOwner.empty()) return;
  std::string key, name;
  // The path in the settings is relative to the key of the installed version, and a key outside
  // the program's own settings is not read.
  if (!SplitValuePath(FPersonalizeOwner, FRegistryRoot + "\\" + FInstalledKey, key, name) || !IsProgramKey(key)) return;
  // Found through the machine store, but the owner's name is kept in the user store. An empty
  // stored name does not displace the user's own.
  if (auto owner = FPlaces.Stores.User().ReadString(key, name); owner && !owner->empty()) FOwnerName = *owner;
}

// Normalized like the folder found at construction, because InstallComponents compares
// destinations with it as texts.
void TSetupInstaller::SetProgramFolder(const std::string& folder) { FProgramFolder = NormalFolder(folder); }

int TSetupInstaller::ShortcutKinds() const {
  // Without a desktop folder, as in a system installation, the desktop shortcut is not offered
  // even if the package lists one.
  return FPlaces.Desktop.empty() ? FShortcutKinds & ~skDesktop : FShortcutKinds;
}

// ---- symbols

std::string TSetupInstaller::FolderLocation(size_t index) const {
  // The index must lie within FFolders; it is not checked. ExpandSymbols calls this method for the
  // custom folders, so the default is expanded with custom folders off, which also keeps the two
  // from calling each other without end.
  const auto& [name, fallback] = FFolders[index];
  // A default names "$" symbols only: a custom folder never refers to another.
  std::string location = ExpandSymbols(fallback, nullptr, false);
  // Folders chosen earlier are taken over only within the same major version; they are read under
  // the key that installation used, which may differ from the new one.
  if (FInstalledFound && FInstalledVersion.FMajor == GetVersion().FMajor) {
    std::string key, valueName;
    const std::string path = FIni.ReadString("FoldersRegistry", name);
    if (!path.empty() && SplitValuePath(path, FRegistryRoot + "\\" + FInstalledKey, key, valueName) && IsProgramKey(key))
      if (auto stored = FPlaces.Stores.User().ReadString(key, valueName); stored && !stored->empty()) location = *stored;
  }
  // WriteSettings stores these folders with a trailing delimiter; here it comes off again, so that
  // "%Name/Sub" does not get two.
  return WithoutTrailingSlashes(location);
}

std::string TSetupInstaller::ExpandFolderSymbols(const std::string& text, const TSetupBundleItem* item) const {
  return ExpandSymbols(text, item, true);
}

std::string TSetupInstaller::ExpandSymbols(const std::string& text, const TSetupBundleItem* item, bool customFolders) const {
  // A text that names a plug-in format switched off, or a bundle item when none is given, expands
  // to nothing. InstallComponents and RunInstallation take that as the sign to skip the component.
  if ((Contains(text, "$VstPluginFolder") && !FVst2) ||
      ((Contains(text, "$Vst3PluginFolder") || Contains(text, "$Vst3ProgramFolder")) && !FVst3) ||
      (Contains(text, "$DigiPluginFolder") && !FDigi) || (Contains(text, "$BundleItem") && !item))
    return {};
  std::string result = text;
  // Custom folders come first and arrive with the "$" symbols of their defaults already replaced.
  if (customFolders)
    for (size_t i = 0; i < FFolders.size(); ++i) ReplaceFirst(result, "%" + FFolders[i].first, FolderLocation(i));
  ReplaceFirst(result, "$Documents", FPlaces.Documents);
  ReplaceFirst(result, "$ProgramFolder", FProgramFolder);
  ReplaceFirst(result, "$VstPluginFolder", FVst2Folder);
  // The same folder as "$ProgramFolder", but the test above drops the text when VST3 is switched
  // off, so a component in the program folder can depend on that choice.
  ReplaceFirst(result, "$Vst3ProgramFolder", FProgramFolder);
  ReplaceFirst(result, "$Vst3PluginFolder", FPlaces.Vst3PluginFolder);
  ReplaceFirst(result, "$DigiPluginFolder", FDigiFolder);
  ReplaceFirst(result, "$ApplicationData", FPlaces.ApplicationData);
  ReplaceFirst(result, "$IconTheme", FPlaces.IconTheme);
  if (item) {
    // The longer symbol must go first, as "$BundleItem" is its beginning: for an item named "X"
    // the other order would leave "XProductName".
    ReplaceAll(result, "$BundleItemProductName", item->ProductName);
    ReplaceAll(result, "$BundleItem", item->Name);
  }
  return result;
}

std::string TSetupInstaller::ExpandTextSymbols(const std::string& text) const {
  // The stored texts inserted further down were expanded by ReadSettings when they were read, so
  // one pass is enough.
  std::string result = text;
  ReplaceAll(result, "$ProductName", FProductName);
  ReplaceAll(result, "$FullProductName", FullProductName());
  ReplaceAll(result, "$ProductVersion", GetVersion().ToString());
  ReplaceAll(result, "$PersonalizeInfo", FPersonalizeInfo);
  ReplaceAll(result, "$InstallDescription", FInstallDescription);
  ReplaceAll(result, "$BundleSelectHeading", FBundleSelectHeading);
  ReplaceAll(result, "$BundleSelectDescription", FBundleSelectDescription);
  return result;
}

std::string TSetupInstaller::FullProductName() const {
  // A bundle has no version in its name. RunInstallation uses the result as the uninstaller's key
  // name as well as its display name, so a change here also moves the key.
  std::string name = FIsBundle ? FProductName : FProductName + " " + GetVersion().ToString();
  if (!FProductSuffix.empty()) name += " " + FProductSuffix;
  return name;
}

std::string TSetupInstaller::CompleteMessage() const {
  return ExpandTextSymbols(FIni.ReadString(
      "Complete", "Message",
      "$ProductName has been installed successfully. You can start $ProductName from the application menu or the "
      "desktop. Please read the Readme.txt file for additional information."));
}

std::string TSetupInstaller::ReadmePath() const {
  // Empty for a system installation whatever the settings name; ProductPath keeps the same rule.
  if (FPlaces.SystemInstall) return {};
  return LocalPath(ExpandFolderSymbols(FIni.ReadString("Complete", "Readme")));
}

std::string TSetupInstaller::ProductPath() const {
  if (FPlaces.SystemInstall) return {};
  return LocalPath(ExpandFolderSymbols(FIni.ReadString("Complete", "Product")));
}

// ---- rights and folders

bool TSetupInstaller::TryCreateFolder(const std::string& path) {
  const std::string folder = NormalFolder(path);
  // Only absolute paths are tried; for them the climb below ends at "/" at the latest.
  if (folder.empty() || folder[0] != '/') return false;
  std::vector<std::string> missing;
  for (std::string at = folder; !IsFolder(at);) {
    if (Exists(at)) return false;  // a file where a folder belongs
    // Collected from the inside out: for "/opt/a/b" with only "/opt" present, "b" comes before
    // "a". The loop that creates them therefore runs backwards.
    missing.push_back(at);
    const size_t slash = at.find_last_of('/');
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
  bool created = true;
  std::vector<std::string> made;
  for (auto it = missing.rbegin(); it != missing.rend() && created; ++it) {
    created = ::mkdir(it->c_str(), 0755) == 0;
    if (created) made.push_back(*it);
  }
  // This is a trial, so what it made is removed again, even after a failure halfway. The innermost
  // goes first, because rmdir takes only empty folders.
  for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
  return created;
}

bool TSetupInstaller::HasInstallRights() const {
  bool folderWritable = false;
  for (int n = 0; n < 1000; ++n) {
    const std::string test = FPlaces.ProgramFiles + "/Test" + std::to_string(n);
    // An unused name is needed: for a folder that already exists TryCreateFolder succeeds without
    // writing anything, which would prove nothing. If Test0 to Test999 are all taken, the answer
    // is no.
    if (Exists(test)) continue;
    folderWritable = TryCreateFolder(test);
    break;
  }
  // The store that records installations must take a write: its file, or the folder it goes in.
  const std::string store = FPlaces.Stores.Machine().FileName();
  // An existing store file must itself be writable. Otherwise the nearest existing folder above it
  // must be, since the missing ones would be made there.
  const bool storeWritable = Exists(store) ? ::access(store.c_str(), W_OK) == 0
                                           : ::access(ExistingAncestor(NormalFolder(store)).c_str(), W_OK) == 0;
  return folderWritable && storeWritable;
}

// ---- the installation

void TSetupInstaller::RunInstallation(ISetupProgress& progress) {
  progress.SetProgress(0);
  progress.SetStatus("Preparing installation...");
  // The sum uses the same symbol rules as InstallComponents, so formats that are switched off take
  // no space.
  int64_t required = 0;
  for (const auto& [name, destination] : FComponents) {
    if (FIsBundle)
      for (const TSetupBundleItem& item : FBundleItems)
        if (item.Selected && Contains(name + destination, "$BundleItem"))
          required += FPackage->ComponentSize(ExpandFolderSymbols(name, &item));
    // Without an item, a name with "$BundleItem" expands to nothing, so the components counted for
    // the items above are not added again here.
    if (const std::string component = ExpandFolderSymbols(name); !component.empty())
      required += FPackage->ComponentSize(component);
  }
  struct statvfs space;
  // The program folder may not exist yet, so the space is measured at its nearest existing
  // ancestor. For 10000000 bytes of files, 11048576 must be free. The check stands before the
  // first folder is made, so running short here leaves nothing behind.
  const std::string volume = ExistingAncestor(FProgramFolder);
  if (volume.empty() || ::statvfs(volume.c_str(), &space) != 0 ||
      static_cast<int64_t>(space.f_bavail) * static_cast<int64_t>(space.f_frsize) < required + spareSpace)
    throw ESetupError(NotEnoughSpaceError);

  progress.SetProgress(25);
  progress.SetStatus("Copying files...");
  // The program folder's files belong to the product, also when it holds an earlier installation:
  // the uninstaller empties it and removes it once it has removed itself. The folders above it that
  // are made for it (~/.local/opt in a fresh home) hold other programs too.
  if (!FPackage->ForceSharedDirectories(ParentOf(FProgramFolder)) ||
      !FPackage->ForceLoggedDirectories(FProgramFolder, true))
    throw ESetupError("Could not create the folder '" + FProgramFolder + "'. " + SystemErrorText(errno));
  const bool callsLibraries = !FIni.ReadSection("CallLibraries").empty();
  // The copying step fills the bar up to where the next step starts: 50 when library calls follow,
  // otherwise 75.
  const int from = 25, to = callsLibraries ? 50 : 75;
  int selected = 0;
  for (const TSetupBundleItem& item : FBundleItems) selected += item.Selected ? 1 : 0;
  int done = 0;
  for (const TSetupBundleItem& item : FBundleItems) {
    if (!item.Selected) continue;
    // For two selected items and the range 25 to 75 this shows 25 and then 50. The division is
    // reached only for a selected item, so the divisor is at least 1.
    progress.SetProgress(from + done++ * (to - from) / selected);
    InstallComponents(&item, item.FileDate);
  }
  // Installs the components that do not depend on an item; date 0 stands for the package's date.
  InstallComponents(nullptr, 0);

  if (callsLibraries) {
    progress.SetProgress(50);
    progress.SetStatus("Initializing components...");
    // Comes after the copying because ResolveLibrary accepts only files that already lie in the
    // program folder.
    CallLibraries();
  }

  progress.SetProgress(75);
  progress.SetStatus("Creating settings...");
  WriteSettings();

  progress.SetProgress(100);
  CreateShortcuts();
  const std::string fullName = FullProductName();
  const std::string uninstaller = FProgramFolder + "/Uninst";
  // Installed again over an earlier installation, the folders that one made (the icon theme's, the
  // settings') are there now and would not be logged: the new uninstaller takes them over.
  if (Exists(uninstaller)) {
    // The old log has to be read now, as RegisterUninstaller writes the new uninstaller to the
    // same path. An unreadable old one is logged and does not stop the installation.
    try {
      FPackage->KeepEarlierFolders(TUninstaller(uninstaller).GetData().Log);
    } catch (const Exception& error) {
      Log(error.Message());
    }
  }
  // The last step, since it copies the log into the uninstaller: anything logged after it would
  // not be removed.
  FPackage->RegisterUninstaller(uninstaller, fullName, fullName, FProductName);
}

void TSetupInstaller::InstallComponents(const TSetupBundleItem* item, TDateTime date) {
  for (const auto& [written, target] : FComponents) {
    // An item installs the components made for items; the others are installed once, without one.
    if (item && !Contains(written + target, "$BundleItem")) continue;
    // Name and destination are expanded separately, and either one coming out empty skips the
    // component.
    const std::string name = ExpandFolderSymbols(written, item);
    const std::string destination = LocalPath(ExpandFolderSymbols(target, item));
    if (name.empty() || destination.empty()) continue;
    // The option is looked up under the component's name as written in the settings, before its
    // symbols are replaced.
    FPackage->SetOverwrite(!SameTextAscii(FIni.ReadString("ComponentsOptions", written), "NoOverwrite"));
    if (Contains(target, "Vst3")) {
      // Extraction calls this for each file before writing it, and the changed path is the one
      // written and logged: "Synth.dll" is installed as "Synth.vst3", in any letter case of the
      // ending.
      FPackage->OnFile = [](TInstaller&, std::string& path) {
        if (path.size() > 4 && SameTextAscii(std::string_view(path).substr(path.size() - 4), ".dll"))
          path.replace(path.size() - 4, 4, ".vst3");
      };
    } else {
      FPackage->OnFile = nullptr;
    }
    // Outside the program folder (the icon theme, plug-in folders) the way there is shared.
    if (destination != FProgramFolder && !destination.starts_with(FProgramFolder + "/"))
      FPackage->ForceSharedDirectories(destination);
    // The folders made just above exist by now, so the extraction logs the destination as an
    // existing one, and their lines as shared folders remain.
    FPackage->ExtractComponent(name, destination, date);
  }
  // The handler and the overwrite option belong to the shared package object, so they are set back
  // for whoever extracts next.
  FPackage->OnFile = nullptr;
  FPackage->SetOverwrite(true);
}

std::string TSetupInstaller::ResolveLibrary(const std::string& library) const {
  std::string path = LocalPath(ExpandFolderSymbols(library));
  if (path.empty()) return {};
  // A relative name is taken from the program folder, not from the current folder.
  if (path[0] != '/') path = FProgramFolder + "/" + path;
  // Both paths are resolved, so links in either are followed before they are compared. The "/"
  // added to the folder keeps "/opt/App2/x" from passing as part of "/opt/App".
  char resolved[PATH_MAX], folder[PATH_MAX];
  struct stat info;
  // Only a file of the installed program is loaded, whatever the name says or links point to.
  if (!::realpath(path.c_str(), resolved) || !::realpath(FProgramFolder.c_str(), folder) ||
      !std::string(resolved).starts_with(std::string(folder) + "/") || ::stat(resolved, &info) != 0 ||
      !S_ISREG(info.st_mode))
    return {};
  // Returns the resolved path, so the file that was checked is the one named to dlopen.
  return resolved;
}

void TSetupInstaller::CallLibraries() {
  // The name of the line is the function and its value the library. A line that fails is logged
  // and the next one still runs.
  for (const auto& [function, library] : FIni.ReadSection("CallLibraries")) {
    const std::string path = ResolveLibrary(library);
    if (path.empty()) {
      Log("The library '" + library + "' is not a file of the program folder '" + FProgramFolder + "'; it is not loaded");
      continue;
    }
    // RTLD_NOW makes missing symbols show up here as a load error, not later in the middle of the
    // call.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* error = ::dlerror();
      Log("The library '" + path + "' could not be loaded: " + (error ? error : ""));
      continue;
    }
    // The function runs inside the installer's process, must take no arguments, and its result is
    // not looked at.
    if (void* entry = ::dlsym(handle, function.c_str())) reinterpret_cast<void (*)()>(entry)();
    else Log("The library '" + path + "' has no function '" + function + "'");
    ::dlclose(handle);
  }
}

void TSetupInstaller::WriteValues(TSettingsStore& store, const std::vector<TSetupIniFile::TLine>& lines,
                                  const std::string& root, const TSetupBundleItem* item) {
  // Called for an item, this writes the lines without "$BundleItem" as well, below the item's own
  // root; the call without an item writes those once more below the product's root.
  for (const auto& [path, value] : lines) {
    // A value made for bundle items is written for each item only.
    if (!item && Contains(path + value, "$BundleItem")) continue;
    std::string key, name;
    if (!SplitValuePath(path, root, key, name) || !IsProgramKey(key)) {
      Log("The setting '" + path + "' is outside the program's settings; it is not written");
      continue;
    }
    try {
      // "#" and a whole number is a number; anything else, "#" and all, is text.
      int32_t number = 0;
      // "#-5" is stored as the number -5, while "#12a" and "#+5" are stored as text, since the
      // conversion must use up the whole rest of the value. The size test keeps a lone "#" as
      // text.
      const char* digits = value.data() + 1;
      const char* end = value.data() + value.size();
      if (value.size() > 1 && value[0] == '#' && std::from_chars(digits, end, number).ptr == end)
        store.WriteInteger(key, name, number);
      else
        store.WriteString(key, name, ExpandTextSymbols(ExpandFolderSymbols(value, item)));
    } catch (const Exception& error) {
      // Caught for each line, so one value that cannot be written does not hold back the rest.
      Log(error.Message());
    }
  }
}

void TSetupInstaller::WriteSettings() {
  TSettingsStore& user = FPlaces.Stores.User();
  TSettingsStore& machine = FPlaces.Stores.Machine();
  const std::string versionRoot = FRegistryRoot + "\\" + FVersionKey;
  // The stores make their folders when they first write, which is below: the folders missing now
  // are made for the installation, and the uninstaller takes them away again when they are empty.
  // A user's own installation has one store for both: it is taken once.
  std::vector<TSettingsStore*> stores{&user};
  // Compares addresses: the same store reached both ways must not have its folders logged twice.
  if (&machine != &user) stores.push_back(&machine);
  for (TSettingsStore* store : stores) {
    std::vector<std::string> missing;
    // Climbs from the store's file to the first folder that exists; "/" or an empty parent ends
    // the climb.
    for (std::string folder = ParentOf(store->FileName()); folder.size() > 1 && !Exists(folder); folder = ParentOf(folder))
      missing.push_back(folder);
    // Logged from the outermost inwards, the order ForceSharedDirectories uses too.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) FPackage->LogSharedFolder(*it);
  }
  FPackage->LogRegistryKey(TRegistryRoot::rrCurrentUser, versionRoot);
  FPackage->LogRegistryKey(TRegistryRoot::rrLocalMachine, versionRoot);
  // Each store is written once, at the end of the step. The settings only serve the program: the
  // installation stands without them, so their errors are logged.
  TUpdateBatch userUpdate(user);
  TUpdateBatch machineUpdate(machine);
  const auto write = [&](TSettingsStore& store, const std::string& key, const std::string& name, const std::string& value) {
    try {
      store.WriteString(key, name, value);
    } catch (const Exception& error) {
      Log(error.Message());
    }
  };
  // FindInstalledVersion and FindProgramFolder of a later installer read these two values to find
  // this installation.
  write(machine, versionRoot, "Location", FProgramFolder);
  write(machine, versionRoot, "VersionString", GetVersion().ToString());
  for (size_t i = 0; i < FFolders.size(); ++i) {
    std::string key, name;
    const std::string path = FIni.ReadString("FoldersRegistry", FFolders[i].first);
    // The place is the one FolderLocation reads from, but below the new version's key, so the next
    // installation of this major version finds the folder again.
    if (!path.empty() && SplitValuePath(path, versionRoot, key, name) && IsProgramKey(key))
      write(user, key, name, AddTrailingDelimiter(FolderLocation(i)));
  }
  if (!FPersonalizeOwner.empty()) {
    std::string key, name;
    if (SplitValuePath(FPersonalizeOwner, versionRoot, key, name) && IsProgramKey(key)) write(user, key, name, FOwnerName);
  }
  const auto userValues = FIni.ReadSection("RegistrySettings");
  const auto machineValues = FIni.ReadSection("GlobalRegistrySettings");
  for (const TSetupBundleItem& item : FBundleItems) {
    if (!item.Selected) continue;
    // Each item gets the key of its own version, not the bundle's, below a root in which
    // "$BundleItem" may stand for its name.
    const std::string itemRoot = ExpandFolderSymbols(FBundleRegistryRoot, &item) + "\\" + VersionKey(item.Version);
    WriteValues(user, userValues, itemRoot, &item);
    WriteValues(machine, machineValues, itemRoot, &item);
  }
  WriteValues(user, userValues, versionRoot, nullptr);
  WriteValues(machine, machineValues, versionRoot, nullptr);
  // Each store is committed in its own try block, so a failure in one does not keep the other from
  // being written.
  for (TUpdateBatch<TSettingsStore>* update : {&machineUpdate, &userUpdate}) {
    try {
      update->Commit();
    } catch (const Exception& error) {
      Log(error.Message());
    }
  }
}

void TSetupInstaller::CreateShortcuts() {
  // A shortcut needs both the user's choice and a kind that the package lists and this machine has
  // a place for.
  const int kinds = FShortcutChoice & ShortcutKinds();
  // The menus show the icon the package installs into the icon theme, and file the entry by its categories.
  const std::string icon = FIni.ReadString("Setup", "ShortcutIcon");
  const std::string categories = FIni.ReadString("Setup", "ShortcutCategories");
  // The program opens its documents from a file manager: the entries take a file and name its types.
  const std::string mimeTypes = FIni.ReadString("Setup", "ShortcutMimeTypes");
  for (const auto& [location, value] : FIni.ReadSection("Shortcuts")) {
    // An unknown location gives 0, which matches no kind and is skipped by the next line.
    const int kind = SameTextAscii(location, "StartMenu") ? skStartMenu : SameTextAscii(location, "Desktop") ? skDesktop : 0;
    if (!(kinds & kind)) continue;
    // The value reads TARGET,TITLE; without a title the target's base name is used.
    const size_t comma = value.find(',');
    const std::string target =
        NormalFolder(LocalPath(ExpandFolderSymbols(TrimBlanks(std::string_view(value).substr(0, comma)))));
    // Covers a target whose symbols expand to nothing, and keeps the empty text away from
    // DeleteShortcutsTo.
    if (target.empty()) continue;
    std::string title = comma == std::string::npos ? std::string() : ExpandTextSymbols(TrimBlanks(std::string_view(value).substr(comma + 1)));
    if (title.empty()) title = ExtractBaseName(target);
    const std::string folder = kind == skStartMenu ? FPlaces.StartMenu : FPlaces.Desktop;
    if (!FPackage->ForceSharedDirectories(folder)) {
      Log("The folder '" + folder + "' could not be created; no shortcut is made there");
      continue;
    }
    // Must come before the new entry is written, which starts the same target and would be deleted
    // with the others. Entries left under an older title go as well.
    DeleteShortcutsTo(folder, target);
    const std::string link = folder + "/" + ShortcutFileName(title) + ".desktop";
    if (!FPackage->CreateLoggedShortcut(link, target, icon, categories, mimeTypes)) {
      Log("The shortcut '" + link + "' could not be written");
      continue;
    }
    // Desktops start an entry on the desktop only when it may be run.
    struct stat info;
    // Shifting the read bits right by two turns them into execute bits for the same users: 0644
    // becomes 0755 and 0600 becomes 0700.
    if (kind == skDesktop && ::stat(link.c_str(), &info) == 0)
      ::chmod(link.c_str(), (info.st_mode & 07777) | (info.st_mode & 0444) >> 2);
  }
}

}  // namespace zv
