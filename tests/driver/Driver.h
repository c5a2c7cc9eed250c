#pragma once
// zvdriver: reaches the libraries from test scripts through arguments, files and standard streams.
// Each subcommand lives in its own file and registers itself with a static Registration.
#include <functional>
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

// A line that a line-oriented subcommand cannot evaluate.
struct LineError {
  std::string message;
};

// Evaluates each line of standard input and prints one line per input line: the evaluation's text, or
// "error: MESSAGE" for a LineError or a zv::Exception. Takes no arguments.
int RunLines(const Arguments& args, const std::function<std::string(const std::string&)>& evaluate);

}  // namespace zv::driver
