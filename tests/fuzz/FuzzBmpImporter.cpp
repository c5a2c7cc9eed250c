// The Image class's BMP importer on arbitrary file contents: it may refuse, never crash, and allocate only
// for the rows the file holds.
#include <cstdint>
#include <cstdio>
#include <string>

#include "compiler/CompImages.h"
#include "tests/fuzz/ImageRows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path =
      zv::fuzz::WriteInputFile("bmp", std::string(reinterpret_cast<const char*>(data), size)) + ".bmp";
  std::rename(path.substr(0, path.size() - 4).c_str(), path.c_str());
  try {
    zv::TImageRef image = zv::TSystemImage::Create();
    zv::TBitmapImageImporter().Import(static_cast<zv::TSystemImage&>(*image), path);
  } catch (const zv::Exception&) {
  }
  std::remove(path.c_str());
  return 0;
}
