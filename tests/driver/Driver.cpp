/*
 * Looks up the first argument in a table of subcommands, runs the one found and turns its outcome
 * into the exit status. Static Registration objects fill the table before main starts, so main
 * only reads it. An exception that reaches main becomes text on standard error and status 1.
 * RunLines serves commands that answer line by line and keeps a bad line's failure inside the
 * output.
 */
#include "tests/driver/Driver.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <string>

#include "engine/FracColorMapping.h"
#include "platform/Exception.h"

namespace zv::driver {
namespace {

struct Entry {
  const char* usage;
  Command command;
};

// A function-local static, because Registrations in other source files call this during static
// initialization, when a map at namespace scope might not be constructed yet.
std::map<std::string, Entry>& Commands() {
  static std::map<std::string, Entry> commands;
  return commands;
}

// What the program installs at start-up and every subcommand may reach.
void InstallDriverHooks() {
  // Colourings' compiled code reaches the gradient through the engine's mappers.
  zv::InstallColoringMapper();
}

void PrintUsage() {
  std::fputs("usage: zvdriver SUBCOMMAND [ARGS]\n", stderr);
  for (const auto& [name, entry] : Commands()) std::fprintf(stderr, "  zvdriver %s\n", entry.usage);
}

}  // namespace

Registration::Registration(const char* name, const char* usage, Command command) {
  Commands()[name] = Entry{usage, command};
}

int RunLines(const Arguments& args, const std::function<std::string(const std::string&)>& evaluate) {
  if (!args.empty()) throw UsageError{"no arguments; lines come from standard input"};
  std::string line;
  while (std::getline(std::cin, line)) {
    // Input with CR LF line ends evaluates like input with LF alone.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string out;
    // Only these two kinds of failure stay with their line; a UsageError, for example, passes
    // through to main and ends the run.
    try {
      out = evaluate(line);
    } catch (const LineError& error) {
      out = "error: " + error.message;
    } catch (const zv::Exception& error) {
      out = "error: " + error.Message();
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
  }
  return 0;
}

}  // namespace zv::driver

int main(int argc, char** argv) {
  using namespace zv::driver;
  if (argc < 2) {
    PrintUsage();
    return 1;
  }
  const auto found = Commands().find(argv[1]);
  if (found == Commands().end()) {
    std::fprintf(stderr, "unknown subcommand '%s'\n", argv[1]);
    PrintUsage();
    return 1;
  }
  Arguments args(argv + 2, argv + argc);
  try {
    InstallDriverHooks();
    const int status = found->second.command(args);
    std::fflush(stdout);
    return status;
  } catch (const UsageError& error) {
    std::fprintf(stderr, "usage: zvdriver %s%s%s\n", found->second.usage, error.text.empty() ? "" : ": ",
                 error.text.c_str());
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", error.what());
  } catch (...) {
    std::fflush(stdout);
    std::fputs("unknown failure\n", stderr);
  }
  return 1;
}
