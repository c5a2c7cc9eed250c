#pragma once
// What the document fuzz targets share: a private folder for the files an input becomes and for the
// formula folder, which the reader restores a file's embedded entries into and which holds the
// built-in Mandelbrot set as "Builtin.zfm", so that inputs naming it reach the rest of the load.
// Made on first use, set back after each input and removed when the process ends. And the cap on the
// memory of their documents' images.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "document/FracMain.h"
#include "tests/support/FormulaFolderHooks.h"

namespace zv::fuzz {

class TFuzzFolder {
public:
  TFuzzFolder() : FPath(MakePath()), FFormulas(FPath + "/Formulas"), FHooks(FFormulas) {
    Clear();
  }
  ~TFuzzFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TFuzzFolder(const TFuzzFolder&) = delete;
  TFuzzFolder& operator=(const TFuzzFolder&) = delete;

  // Writes the input under a name of the folder; returns its path.
  std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = FPath + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    return path;
  }
  // Removes what the last input left: its file and the formula files restored from it.
  void Clear() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(FPath, ignored))
      if (entry.path() != FFormulas) std::filesystem::remove_all(entry.path(), ignored);
    std::filesystem::remove_all(FFormulas, ignored);
    std::filesystem::create_directories(FFormulas);
    std::ofstream(FFormulas + "/Builtin.zfm", std::ios::binary) << "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n";
  }

private:
  static std::string MakePath() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zvfuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }

  std::string FPath;
  std::string FFormulas;
  test::FormulaFolderHooks FHooks;
};

inline TFuzzFolder& FuzzFolder() {
  static TFuzzFolder folder;
  return folder;
}

// For one input, the memory the document targets let a document's layer images take: a few small
// layers, so that an input asking for a large image or many layers meets the refusal at once instead of
// making and calculating them. The refusal is the same code at every size. Given back afterwards, as
// the replay program runs every target in one process.
class TImageMemoryCap {
public:
  static constexpr int64_t Bytes = int64_t{64} << 10;
  TImageMemoryCap() { SetAvailableMemorySource([] { return Bytes; }); }
  ~TImageMemoryCap() { SetAvailableMemorySource(nullptr); }
  TImageMemoryCap(const TImageMemoryCap&) = delete;
  TImageMemoryCap& operator=(const TImageMemoryCap&) = delete;
};

}  // namespace zv::fuzz
