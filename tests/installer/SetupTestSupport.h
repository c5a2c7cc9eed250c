#pragma once
// Shared by the setup engine tests: trees of files written and compared, and packages made from them.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "installer/SetupImage.h"
#include "installer/SetupLogic.h"
#include "installer/SetupWriter.h"
#include "tests/support/TestSupport.h"

namespace zv::test {

// Files by relative path; a path ending in "/" is an (empty) folder.
using TreeSpec = std::map<std::string, std::string>;

inline void MakeTree(const std::string& root, const TreeSpec& tree) {
  for (const auto& [relative, content] : tree) {
    const std::filesystem::path path = std::filesystem::path(root) / relative;
    if (relative.ends_with('/')) {
      std::filesystem::create_directories(path);
    } else {
      std::filesystem::create_directories(path.parent_path());
      WriteFile(path.string(), content);
    }
  }
}

// Every path below root, with "folder", "link:TARGET" or the file's bytes; links are not followed.
inline std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> result;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    const std::string relative = std::filesystem::relative(it->path(), root).string();
    if (it->is_symlink()) result[relative] = "link:" + std::filesystem::read_symlink(it->path()).string();
    else if (it->is_directory()) result[relative] = "folder";
    else result[relative] = ReadFile(it->path().string());
  }
  return result;
}

// Setup data of a tree, held in memory.
inline std::unique_ptr<TMemoryStream> PackTree(const std::string& root, TDateTime date = 45000.5,
                                               const TProgramVersion& version = TProgramVersion(5, 4, 0)) {
  auto stream = std::make_unique<TMemoryStream>();
  WriteSetupData(root, *stream, version, date);
  stream->SetPosition(0);
  return stream;
}

inline TDataSource SourceOf(std::unique_ptr<TMemoryStream> stream) {
  TDataSource source;
  source.Size = stream->GetSize();
  source.Stream = std::move(stream);
  return source;
}

// A package of the tree, ready for the installer.
inline TDataSource PackageOf(const TreeSpec& tree, TDateTime date = 45000.5) {
  TempFolder folder;
  MakeTree(folder.Path(), tree);
  return SourceOf(PackTree(folder.Path(), date));
}

// A package of the tree with its version.
inline TDataSource PackageOf(const TreeSpec& tree, const TProgramVersion& version) {
  TempFolder folder;
  MakeTree(folder.Path(), tree);
  return SourceOf(PackTree(folder.Path(), 45000.5, version));
}

inline mode_t ModeOf(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

inline bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// An installer's world in a temporary folder: the places it installs to, the user's and the
// machine's stores, and the lines it logs.
class SetupWorld {
public:
  SetupWorld() : User(Folder / "user.registry"), Machine(Folder / "machine.registry") {
    MakeTree(Folder.Path(), {{"setup/", ""}});
  }

  TSetupPlaces Places() {
    TSetupPlaces places;
    places.ProgramFiles = Folder / "opt";
    places.CommonFiles = Folder / "lib";
    places.ApplicationData = Folder / "data";
    places.Documents = Folder / "Documents";
    places.StartMenu = Folder / "share/applications";
    places.Desktop = Folder / "Desktop";
    places.VstPluginFolder = Folder / "vst";
    places.Vst3PluginFolder = Folder / "vst3";
    places.InstallerFolder = Folder / "setup";
    places.UserName = "tester";
    places.Stores = {&User, &Machine};
    return places;
  }

  // An installer on a package of the tree; version 5.0.4 unless given.
  std::unique_ptr<TSetupInstaller> Make(const TreeSpec& tree, const TProgramVersion& version = TProgramVersion(5, 0, 4)) {
    return std::make_unique<TSetupInstaller>(std::make_unique<TInstaller>(PackageOf(tree, version)), Places(),
                                             [this](const std::string& line) { Log.push_back(line); });
  }

  std::string operator/(const std::string& name) const { return Folder / name; }

  TempFolder Folder;
  TSettingsStore User;
  TSettingsStore Machine;
  std::vector<std::string> Log;
};

}  // namespace zv::test
