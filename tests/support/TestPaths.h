#pragma once
#include <string>

namespace zv::test {

// The source tree's test data folder. Its definition is a source the build writes for each suite, so
// the checkout's path reaches that one small file and not every test file's command line (a compiler
// cache then serves the test files of any checkout).
std::string TestDataDir();

}  // namespace zv::test
