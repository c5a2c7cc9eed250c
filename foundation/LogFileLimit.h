#pragma once
// How large a log file (TLogFile) may grow: a line that would take it beyond the limit first moves it
// to the name with ".1" appended, replacing the one before, and a new file begins. Per file name, for
// every TLogFile that writes it; 0 (the default) sets no limit.
#include <cstdint>
#include <string>

namespace zv {

void SetLogFileSizeLimit(const std::string& fileName, int64_t bytes);

}  // namespace zv
