#pragma once
// Reading rows the way the image fuzz targets do: into a row that is only reserved, so a header that
// claims a huge width costs the target nothing and any memory used is the reader's own.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/GenClasses.h"
#include "tests/driver/DriverImages.h"

namespace zv::fuzz {

// Rows are read until this many pixels (and at least one row), so that huge but valid sizes stay quick.
template <class Reader>
void ReadSomeRows(const std::string& path, int64_t maxPixels = int64_t{1} << 20) {
  try {
    Reader reader(path);
    if (!reader.IsValid()) return;
    const driver::TReservedRow row(static_cast<size_t>(reader.GetWidth()));
    if (row.Get() == nullptr) return;
    int64_t pixels = 0;
    for (int32_t y = 0; y < reader.GetHeight() && pixels < maxPixels; ++y, pixels += reader.GetWidth())
      reader.ReadLine(row.Get());
  } catch (const Exception&) {
  }
}

// The bytes as a file of their own for the readers, which open files by name; one file per process.
inline std::string WriteInputFile(const std::string& kind, const std::string& bytes) {
  const std::string path = "/tmp/zv-fuzz-" + kind + "-" + std::to_string(::getpid());
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  return path;
}

}  // namespace zv::fuzz
