#pragma once
// Shared by the foundation tests: a temporary folder and hooks that record what the core shows.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/GuiHooks.h"

namespace zv::test {

// A fresh folder under the system's temporary folder, removed with everything in it (links are
// removed, not followed).
class TempFolder {
public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zvtest-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    // Make read-only folders removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(FPath, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
      if (!it->is_symlink()) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                          std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(FPath, ignored);
  }
  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return FPath + "/" + name; }

private:
  std::string FPath;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Records error boxes and crash reports; installed for the lifetime of the object.
class RecordingHooks : public TGuiHooks {
public:
  RecordingHooks() { InstallGuiHooks(this); }
  ~RecordingHooks() override { InstallGuiHooks(nullptr); }

  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    std::lock_guard guard(FLock);
    Boxes.push_back(caption + "|" + text);
  }
  void ShowExceptionReport(const std::string&, const std::string& message) override {
    std::lock_guard guard(FLock);
    Reports.push_back(message);
  }
  std::vector<std::string> GetBoxes() {
    std::lock_guard guard(FLock);
    return Boxes;
  }
  std::vector<std::string> GetReports() {
    std::lock_guard guard(FLock);
    return Reports;
  }

  std::vector<std::string> Boxes;
  std::vector<std::string> Reports;

private:
  std::mutex FLock;
};

}  // namespace zv::test
