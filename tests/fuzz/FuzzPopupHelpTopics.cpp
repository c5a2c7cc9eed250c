// The popup topic reader on arbitrary bytes: it either loads a table or raises its error, never more.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/GenHelpPopups.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zv::TPopupHelpTopics topics;
  try {
    topics.LoadFromBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    for (std::int32_t id : {-2, 0, 1, 4621}) (void)topics.Find(id);
  } catch (const zv::EPopupHelpError&) {
  }
  return 0;
}
