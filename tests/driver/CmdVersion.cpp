// zvdriver version: the program's version text on one line.
#include <cstdio>

#include "foundation/GenProgram.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

int Run(const Arguments& args) {
  if (!args.empty()) throw UsageError{"no arguments expected"};
  std::printf("%s\n", ProgramInformation().GetVersion().ToString().c_str());
  return 0;
}

Registration reg("version", "version", &Run);

}  // namespace
}  // namespace zv::driver
