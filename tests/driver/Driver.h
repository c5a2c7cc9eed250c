#pragma once
// zvdriver: reaches the libraries from test scripts through arguments, files and standard streams.
// Each subcommand lives in its own file and registers itself with a static Registration.
#include <string>
#include <vector>

namespace zv::driver {

using Arguments = std::vector<std::string>;
// Returns the exit status; a failure is raised as an exception, whose message main prints.
using Command = int (*)(const Arguments& args);

struct Registration {
  Registration(const char* name, const char* usage, Command command);
};

// Raised for wrong arguments; main prints the usage line.
struct UsageError {
  std::string text;
};

}  // namespace zv::driver
