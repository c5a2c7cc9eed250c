// zvdriver templates: one line per run-time routine, ID<TAB>NAME<TAB>LENGTH<TAB>NEED<TAB>HEX, the copy length
// and the free x87 registers it needs, and the bytes that the code generator copies (empty for an id
// without template). "--status-word" lists the second form of the comparisons instead.
// zvdriver templates run: reads lines "NAME V0 V1 ..." of operands: the colours first, each as its red, green,
// blue and alpha (C1, the one at [RSP], before C2), then the x87 operands (ST(0) first, a complex value as
// its real and imaginary part). It runs the routine's template on them and prints its x87 results, ST(0)
// first, then EAX of a routine with an integer result, then the four channels of a colour result, each in
// the shortest form that reads back exactly; "error<TAB>TEXT" for a line it cannot run.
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

template <class T>
std::string Number(T value) {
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
    const harness::TRoutineShape shape = harness::RoutineShape(id);
    std::vector<long double> operands;
    std::string word;
    bool readable = true;
    while (words >> word) {
      long double value = 0;
      const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
      readable = readable && result.ec == std::errc() && result.ptr == word.data() + word.size();
      operands.push_back(value);
    }
    // The gradient colours need the engine's mapper, which the driver does not have.
    if (id < 0 || !harness::IsValueRoutine(id) || id == rtGradientInside || id == rtGradientOutside ||
        !readable || static_cast<int32_t>(operands.size()) != 4 * shape.ColorsIn + shape.FloatsIn) {
      std::printf("error\tcannot run '%s'\n", line.c_str());
      status = 1;
      continue;
    }
    harness::TRoutineCall call;
    for (int32_t c = 0; c < shape.ColorsIn; ++c) {
      const long double* channels = operands.data() + 4 * c;
      call.Colors.push_back({static_cast<float>(channels[0]), static_cast<float>(channels[1]),
                             static_cast<float>(channels[2]), static_cast<float>(channels[3])});
    }
    call.Floats.assign(operands.begin() + 4 * shape.ColorsIn, operands.end());
    const harness::TRoutineOutcome outcome = harness::RunRoutine(id, call);
    std::string text;
    for (const long double value : outcome.Floats) text += (text.empty() ? "" : " ") + Number(value);
    if (shape.IntegerOut) text += (text.empty() ? "" : " ") + std::to_string(static_cast<int32_t>(outcome.Rax));
    if (shape.ColorsOut > 0) {
      for (const float channel : {outcome.Color.Red, outcome.Color.Green, outcome.Color.Blue, outcome.Color.Alpha})
        text += (text.empty() ? "" : " ") + Number(channel);
    }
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
