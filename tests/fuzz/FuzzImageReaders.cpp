// The PNG and JPEG readers on arbitrary file contents: they may refuse, never crash or over-allocate.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/GenJPEG.h"
#include "foundation/GenPNG.h"

namespace {

// Rows are read until this many pixels, so that huge but valid sizes stay quick.
constexpr int64_t MaxPixels = 1 << 20;

template <class Reader>
void ReadSome(const std::string& path) {
  try {
    Reader reader(path);
    // Rows as wide as the readers allow (a quarter of a gibibyte) are valid but too slow to fuzz.
    if (!reader.IsValid() || reader.GetWidth() > (1 << 16)) return;
    std::vector<zv::TPackedColor> row(static_cast<size_t>(reader.GetWidth()));
    int64_t pixels = 0;
    for (int32_t y = 0; y < reader.GetHeight() && pixels < MaxPixels; ++y, pixels += reader.GetWidth())
      reader.ReadLine(row.data());
  } catch (const zv::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/zv-fuzz-image-" + std::to_string(::getpid());
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  ReadSome<zv::TPNGReader>(path);
  ReadSome<zv::TJPEGReader>(path);
  return 0;
}
