// Replays the inputs a fuzz target keeps (tests/data/fuzz/<Target>) without libFuzzer, so that every
// test run, also under the sanitizers of the ordinary builds, tries the shapes they hold.
// Usage: fuzz_replay TARGET FILE_OR_FOLDER...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/ReplayTargets.h"

namespace {

// The target's own return value is ignored: a failing input shows by ending the process, so 1 here
// means only that the file could not be read.
int ReplayFile(zv::fuzz::TTestOneInput test, const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The iterators above work on the stream's buffer and leave its state alone, so the failure seen
  // here is that of opening.
  if (!file.eof() && file.fail()) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  // An empty file is run too, with size 0 and a data pointer that may be null.
  test(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz_replay TARGET FILE_OR_FOLDER...\n");
    return 1;
  }
  zv::fuzz::TTestOneInput test = nullptr;
  for (const zv::fuzz::TReplayTarget& target : zv::fuzz::ReplayTargets())
    if (std::strcmp(target.Name, argv[1]) == 0) test = target.Test;
  if (test == nullptr) {
    std::fprintf(stderr, "no fuzz target %s\n", argv[1]);
    return 1;
  }
  int inputs = 0;
  for (int i = 2; i < argc; ++i) {
    std::vector<std::filesystem::path> paths;
    if (std::filesystem::is_directory(argv[i])) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    } else {
      // A path that does not exist also lands here and is reported by ReplayFile.
      paths.emplace_back(argv[i]);
    }
    // Directory order is unspecified; sorting makes runs repeatable within each argument, while
    // the arguments keep their order.
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      if (ReplayFile(test, path) != 0) return 1;
      ++inputs;
    }
  }
  std::printf("%s: %d inputs replayed\n", argv[1], inputs);
  return 0;
}
