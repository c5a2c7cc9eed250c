// zvdriver setup-pack FOLDER OUT [--image PROGRAM]: setup data of version 5.4.0 from the folder
// tree, dated now; with --image a copy of the program with the data appended.
#include <ctime>

#include "installer/SetupData.h"
#include "installer/SetupWriter.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

int Run(const Arguments& args) {
  std::string image;
  if (args.size() == 4 && args[2] == "--image") image = args[3];
  else if (args.size() != 2) throw UsageError{"a folder and an output file expected"};
  WriteSetupPackage(args[0], args[1], TProgramVersion(5, 4, 0), UnixTimeToDateTime(std::time(nullptr)), image);
  return 0;
}

Registration reg("setup-pack", "setup-pack FOLDER OUT [--image PROGRAM]", &Run);

}  // namespace
}  // namespace zv::driver
