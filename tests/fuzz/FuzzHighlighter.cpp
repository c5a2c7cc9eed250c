// Formula files are outside input: the highlighter cuts any line into tokens that cover it exactly,
// each at least one byte long, and carries only a valid range to the next line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/UiFormulaHighlighter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zv;
  TSynZarvexOrbitaSyn highlighter;
  highlighter.SetParameterMode(size > 0 && (data[0] & 1));
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (int lineNumber = 0; start <= text.size(); ++lineNumber) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    size_t covered = 0;
    for (highlighter.SetLine(line, lineNumber); !highlighter.GetEol(); highlighter.Next()) {
      if (static_cast<size_t>(highlighter.GetTokenPos()) != covered || highlighter.GetTokenLength() <= 0) std::abort();
      covered += static_cast<size_t>(highlighter.GetTokenLength());
      if (covered > line.size() || highlighter.GetTokenAttribute() == nullptr) std::abort();
    }
    if (covered != line.size() || highlighter.GetRange() < rsOutside || highlighter.GetRange() > rsCompressed)
      std::abort();
    start = end + 1;
  }
  return 0;
}
