// zvdriver templates: one line per run-time routine, ID<TAB>NAME<TAB>LENGTH<TAB>NEED<TAB>HEX, the copy length
// and the free x87 registers it needs, and the bytes that the code generator copies (empty for an id
// without template). "--status-word" lists the second form of the comparisons instead.
// zvdriver templates run: reads lines "NAME X0 X1 ..." of x87 operands (ST(0) first, a complex value as its
// real and imaginary part), runs the routine's template on them and prints its x87 results, ST(0) first,
// in the shortest form that reads back exactly; "error<TAB>TEXT" for a line it cannot run.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/CompX86Routines.h"
#include "tests/compiler/RoutineHarness.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

int32_t FindRoutine(const std::string& name) {
  for (int32_t id = 0; id < RoutineCount; ++id)
    if (name == RoutineName(id)) return id;
  return -1;
}

std::string Hex(const uint8_t* bytes, int32_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (int32_t i = 0; i < length; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

int List(TRoutineForm form) {
  for (int32_t id = 0; id < RoutineCount; ++id) {
    const TRoutineTemplate& item = RunTimeRoutines().Item(id, form);
    if (form == rfComparisonStatusWord && item.Code == RunTimeRoutines().Item(id).Code) continue;
    std::printf("%d\t%s\t%d\t%d\t%s\n", id, RoutineName(id), item.Length, item.FpuNeed,
                Hex(item.Code, item.Length).c_str());
  }
  return 0;
}

std::string Number(long double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

int RunLines() {
  int status = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    const int32_t id = FindRoutine(name);
    const testing::TRoutineShape shape = testing::RoutineShape(id);
    std::vector<long double> operands;
    std::string word;
    bool readable = true;
    while (words >> word) {
      long double value = 0;
      const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
      readable = readable && result.ec == std::errc() && result.ptr == word.data() + word.size();
      operands.push_back(value);
    }
    if (id < 0 || !testing::IsValueRoutine(id) || RunTimeRoutines().Item(id).CallsOut || shape.ColorsIn != 0 ||
        shape.ColorsOut != 0 || !readable || static_cast<int32_t>(operands.size()) != shape.FloatsIn) {
      std::printf("error\tcannot run '%s'\n", line.c_str());
      status = 1;
      continue;
    }
    const std::vector<long double> results = testing::RunFloatRoutine(id, operands);
    std::string text;
    for (const long double value : results) text += (text.empty() ? "" : " ") + Number(value);
    std::printf("%s\n", text.c_str());
  }
  return status;
}

int Run(const Arguments& args) {
  if (args.empty()) return List(rfComparisonFcomi);
  if (args.size() == 1 && args[0] == "--status-word") return List(rfComparisonStatusWord);
  if (args.size() == 1 && args[0] == "run") return RunLines();
  throw UsageError{"templates [--status-word | run]"};
}

Registration reg("templates", "templates [--status-word | run]", &Run);

}  // namespace
}  // namespace zv::driver
