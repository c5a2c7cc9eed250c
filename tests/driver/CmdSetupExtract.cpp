// zvdriver setup-extract PACKAGE DEST: extracts the whole package into DEST and prints the
// uninstall log, one line each. PACKAGE is bare setup data or a program with the data appended.
#include <cstdio>

#include "installer/SetupInstaller.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

int Run(const Arguments& args) {
  if (args.size() != 2) throw UsageError{"a package and a destination folder expected"};
  TInstaller installer(OpenDataFile(args[0]));
  installer.ExtractPackage(args[1], 0);
  for (const std::string& line : installer.GetLog()) std::printf("%s\n", line.c_str());
  return 0;
}

Registration reg("setup-extract", "setup-extract PACKAGE DEST", &Run);

}  // namespace
}  // namespace zv::driver
