// Big-float text from anywhere (locations and animated values come from parameter files): reading
// raises its message or gives a number, and printing that number ends cleanly, at any precision the
// first byte picks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/bigfloat/HugeBase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int32_t digits = 2 + (data[0] % 32) * 32;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  zv::THugeFloatBase value(digits);
  try {
    value.Parse(text);
  } catch (const zv::EHugeError&) {
    return 0;
  }
  (void)value.ToString();
  return 0;
}
