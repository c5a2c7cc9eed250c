#pragma once
// A private folder for the render data files of one fuzz process, removed when the process ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zv::fuzz {

// Ends in a path delimiter, as the System folder does.
inline const std::string& RenderDataFolder() {
  static const std::string folder = [] {
    std::string name = (std::filesystem::temp_directory_path() / "zv-fuzz-render-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    static const std::string made = name;
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(made, error);
    });
    return name + "/";
  }();
  return folder;
}

inline void WriteFuzzFile(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace zv::fuzz
