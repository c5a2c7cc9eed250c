#pragma once
// What the document fuzz targets share: a private folder for the files an input becomes and for the
// formula folder, which the reader restores a file's embedded entries into and which holds the
// built-in Mandelbrot set as "Builtin.zfm", so that inputs naming it reach the rest of the load.
// Made on first use, set back after each input and removed when the process ends. And the limits that
// keep each of their inputs cheap.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "document/FracMain.h"
#include "framework/GenSetup.h"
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

// Whether the input asks a layer for more iterations than the document targets let through: every
// "maxiter=" (any case, the value maybe quoted) is looked at. Layers calculate from the end of a load
// until they stop, and a pixel of a large count costs its count; the formula and colouring code is the
// same for a small one.
inline bool AsksForManyIterations(const uint8_t* data, size_t size) {
  constexpr int64_t MaxIterations = 256;
  static constexpr char Key[] = "maxiter";
  constexpr size_t KeyLength = sizeof Key - 1;
  for (size_t i = 0; i + KeyLength < size; ++i) {
    size_t k = 0;
    while (k < KeyLength && (data[i + k] | 0x20) == Key[k]) ++k;
    if (k < KeyLength) continue;
    size_t at = i + KeyLength;
    while (at < size && (data[at] == ' ' || data[at] == '=' || data[at] == '"')) ++at;
    int64_t value = 0;
    for (; at < size && data[at] >= '0' && data[at] <= '9' && value <= MaxIterations; ++at)
      value = value * 10 + (data[at] - '0');
    if (value > MaxIterations) return true;
  }
  return false;
}

// For one input, the limits of the document targets' documents: the memory their layer images may take
// (a few small layers, so that an input asking for a large image or many layers meets the refusal at
// once instead of making and calculating them; the refusal is the same code at every size), a small
// default size (an entry that gives none takes it), and two calculation threads each, which every
// document starts and ends. Given back afterwards, as the replay program runs every target in one
// process.
class TDocumentLimits {
public:
  static constexpr int64_t ImageBytes = int64_t{64} << 10;
  TDocumentLimits() : FSaved(*ConfigManager().Fractal) {
    SetAvailableMemorySource([] { return ImageBytes; });
    TFractalConfiguration& settings = *ConfigManager().Fractal;
    settings.DefaultWidth = 32;
    settings.DefaultHeight = 24;
    settings.MinThreads = settings.MaxThreads = 2;
  }
  ~TDocumentLimits() {
    SetAvailableMemorySource(nullptr);
    TFractalConfiguration& settings = *ConfigManager().Fractal;
    settings.DefaultWidth = FSaved.DefaultWidth;
    settings.DefaultHeight = FSaved.DefaultHeight;
    settings.MinThreads = FSaved.MinThreads;
    settings.MaxThreads = FSaved.MaxThreads;
  }
  TDocumentLimits(const TDocumentLimits&) = delete;
  TDocumentLimits& operator=(const TDocumentLimits&) = delete;

private:
  struct TSaved {
    explicit TSaved(const TFractalConfiguration& settings)
        : DefaultWidth(settings.DefaultWidth), DefaultHeight(settings.DefaultHeight),
          MinThreads(settings.MinThreads), MaxThreads(settings.MaxThreads) {}
    int32_t DefaultWidth, DefaultHeight, MinThreads, MaxThreads;
  } FSaved;
};

}  // namespace zv::fuzz
