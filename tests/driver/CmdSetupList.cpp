// zvdriver setup-list PACKAGE: one line per entry in package order, "PATH<TAB>SIZE<TAB>ADLER":
// the path relative with "/" between names, a folder's ending in "/" with size -1 and adler "-",
// a file's adler the Adler-32 of its inflated bytes. PACKAGE is bare setup data or a program with
// the data appended.
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/CommonUtils.h"
#include "installer/SetupPackage.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

int Run(const Arguments& args) {
  if (args.size() != 1) throw UsageError{"one package expected"};
  TSetupPackage package(OpenDataFile(args[0]));
  const auto& entries = package.GetEntries();
  std::vector<std::string> prefixes{""};
  std::vector<size_t> ends{entries.size()};
  for (size_t i = 0; i < entries.size(); ++i) {
    while (i >= ends.back()) {
      ends.pop_back();
      prefixes.pop_back();
    }
    const TSetupEntry& entry = entries[i];
    const std::string path = prefixes.back() + entry.Name;
    if (entry.IsFolder()) {
      std::printf("%s/\t-1\t-\n", path.c_str());
      prefixes.push_back(path + "/");
      ends.push_back(entry.SubtreeEnd);
      continue;
    }
    uint32_t adler = 1;
    package.Inflate(entry, [&](const uint8_t* data, size_t length) { adler = UpdateAdler32(adler, data, length); });
    std::printf("%s\t%d\t%08x\n", path.c_str(), entry.Size, adler);
  }
  return 0;
}

Registration reg("setup-list", "setup-list PACKAGE", &Run);

}  // namespace
}  // namespace zv::driver
