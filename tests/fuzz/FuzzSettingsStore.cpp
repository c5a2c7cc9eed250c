// The settings store on an arbitrary file: it reads as a key tree or as a damaged file, never more.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/SettingsStore.h"

namespace {

// Walks every key and value, as a settings load does.
void Walk(zv::TSettingsStore& store, const std::string& key, int depth) {
  if (depth > 64) return;
  for (const std::string& name : store.GetValueNames(key)) {
    (void)store.ReadInteger(key, name);
    (void)store.ReadString(key, name);
    (void)store.ReadBinary(key, name);
  }
  for (const std::string& sub : store.GetSubKeyNames(key)) Walk(store, key.empty() ? sub : key + "\\" + sub, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Memory-backed where possible: every input is written to the file.
  static const std::string folder = [] {
    static struct TSilentReporter final : zv::ISettingsReporter {
      void ReportProblem(const std::string&) override {}
    } silent;
    zv::InstallSettingsReporter(&silent);
    char memory[] = "/dev/shm/zv-fuzz-store-XXXXXX";
    char disk[] = "/tmp/zv-fuzz-store-XXXXXX";
    const char* made = ::mkdtemp(memory);
    if (!made) made = ::mkdtemp(disk);
    return std::string(made ? made : "/tmp");
  }();
  const std::string fileName = folder + "/registry";
  static const struct TCleanUp {
    std::string File, Folder;
    ~TCleanUp() {
      ::unlink(File.c_str());
      ::rmdir(Folder.c_str());
    }
  } cleanUp{fileName, folder};
  if (FILE* file = std::fopen(fileName.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  zv::TSettingsStore store(fileName);
  Walk(store, "", 0);
  return 0;
}
