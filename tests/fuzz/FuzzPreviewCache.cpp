// The preview cache on an arbitrary file: it loads, or empties itself, and then serves lookups and
// stores without reading or allocating beyond what the settings allow.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ui/browser/core/PreviewCache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = [] {
    char memory[] = "/dev/shm/zv-fuzz-preview-XXXXXX";
    char disk[] = "/tmp/zv-fuzz-preview-XXXXXX";
    const char* made = ::mkdtemp(memory);
    if (!made) made = ::mkdtemp(disk);
    return std::string(made ? made : "/tmp");
  }();
  const std::string fileName = folder + "/cache.dat";
  static const struct TCleanUp {
    std::string File, Folder;
    ~TCleanUp() {
      ::unlink(File.c_str());
      ::rmdir(Folder.c_str());
    }
  } cleanUp{fileName, folder};
  // The first byte picks the capacity; the file is the rest. The seeds are files of 4 x 3 previews.
  const int32_t capacity = size > 0 ? data[0] % 8 : 4;
  if (FILE* file = std::fopen(fileName.c_str(), "wb")) {
    if (size > 1) std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
  }
  zv::TPreviewCache cache;
  cache.Load(fileName, 4, 3, capacity);
  for (const char* key : {"a", "b", "c", "d"}) (void)cache.Lookup(key);
  cache.Store("e", 4, 3, [](int32_t row, uint8_t* pixels) {
    for (int i = 0; i < 12; ++i) pixels[i] = static_cast<uint8_t>(row + i);
  });
  (void)cache.Lookup("e");
  (void)cache.Lookup("a");
  return 0;
}
