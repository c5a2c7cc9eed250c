#pragma once
// The fuzz targets the replay program holds, each built with its entry point renamed (see CMakeLists.txt).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zv::fuzz {

using TTestOneInput = int (*)(const std::uint8_t* data, std::size_t size);

struct TReplayTarget {
  const char* Name;
  TTestOneInput Test;
};

const std::vector<TReplayTarget>& ReplayTargets();

}  // namespace zv::fuzz
