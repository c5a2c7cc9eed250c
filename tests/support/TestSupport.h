#pragma once
// Shared by every test suite: a checked temporary folder, whole-file reads and writes, and a recorder
// of the settings stores' reports.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/SettingsStore.h"

namespace zv::test {

// A fresh folder under the system's temporary folder, removed with everything in it (links are
// removed, never followed; read-only folders are made removable first). Failing to make it throws,
// so a test never writes into a folder it did not make.
class TempFolder {
public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zvtest-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder from " + pattern);
    FPath = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(FPath, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
      if (!it->is_symlink()) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                          std::filesystem::perm_options::add, ignored);
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(FPath, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return FPath + "/" + name; }

private:
  std::string FPath;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Records what the settings stores report, installed for its lifetime.
class RecordingSettingsReporter final : public ISettingsReporter {
public:
  RecordingSettingsReporter() : FPrevious(InstallSettingsReporter(this)) {}
  ~RecordingSettingsReporter() override { InstallSettingsReporter(FPrevious); }
  RecordingSettingsReporter(const RecordingSettingsReporter&) = delete;
  RecordingSettingsReporter& operator=(const RecordingSettingsReporter&) = delete;

  void ReportProblem(const std::string& message) override {
    std::lock_guard guard(FLock);
    FReports.push_back(message);
  }
  std::vector<std::string> Reports() {
    std::lock_guard guard(FLock);
    return FReports;
  }

private:
  ISettingsReporter* FPrevious;
  std::mutex FLock;
  std::vector<std::string> FReports;
};

}  // namespace zv::test
