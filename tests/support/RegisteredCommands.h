#pragma once
// The ids the command registry holds for one family (by their common prefix, "Editor."), to check that
// a window binds only commands its family registered when it was installed.
#include <string>
#include <string_view>
#include <vector>

#include "framework/controls/Commands.h"

namespace zv::test {

inline std::vector<std::string> RegisteredCommandIds(std::string_view prefix) {
  std::vector<std::string> ids = Commands().Ids();
  std::erase_if(ids, [prefix](const std::string& id) { return !id.starts_with(prefix); });
  return ids;
}

}  // namespace zv::test
