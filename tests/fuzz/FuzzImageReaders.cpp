// The PNG and JPEG readers on arbitrary file contents: they may refuse, never crash or over-allocate.
#include <cstdint>
#include <string>

#include "foundation/GenJPEG.h"
#include "foundation/GenPNG.h"
#include "tests/fuzz/ImageRows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = zv::fuzz::WriteInputFile("image", std::string(reinterpret_cast<const char*>(data), size));
  zv::fuzz::ReadSomeRows<zv::TPNGReader>(path);
  zv::fuzz::ReadSomeRows<zv::TJPEGReader>(path);
  return 0;
}
