#pragma once
// Shared by the setup engine tests: trees of files written and compared, and packages made from them.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "installer/SetupImage.h"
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
inline std::unique_ptr<TMemoryStream> PackTree(const std::string& root, TDateTime date = 45000.5) {
  auto stream = std::make_unique<TMemoryStream>();
  WriteSetupData(root, *stream, TProgramVersion(5, 4, 0), date);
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

inline mode_t ModeOf(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

inline bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace zv::test
