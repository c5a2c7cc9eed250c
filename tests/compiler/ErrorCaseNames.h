#pragma once
// Names of error cases: the expected error without its "ce", then the case's text.
#include <string>

#include "compiler/CompErrors.h"
#include "tests/support/CaseNames.h"

namespace zv::test {

inline std::string ErrorCaseName(TCompileError code, const std::string& body) {
  const std::string error = CompileErrorName(code);
  return (error.rfind("ce", 0) == 0 ? error.substr(2) : error) + "_" + IdentifierFrom(body);
}

// The name generator of a table of cases with Code and Body.
inline auto ErrorCaseNames() {
  return CaseNames([](const auto& c) { return ErrorCaseName(c.Code, c.Body); });
}

}  // namespace zv::test
