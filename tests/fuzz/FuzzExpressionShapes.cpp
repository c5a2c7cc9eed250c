// Expression shapes that arbitrary bytes seldom reach: long flat chains of one operator and deep
// nesting of brackets, unary operators, calls, moduli and indices, in each place an expression may
// stand. The input is a recipe for the formula, which the front end then compiles with its checker on a
// thread with a 1 MiB stack, as calculation threads have: a compile error or a clean compile, never a
// crash.
//
// Byte 0: the place (see Places); byte 1: the innermost operand (see Operands). Then layers of three
// bytes, innermost first: the shape (see Operators, then the nesting shapes after them) and a count from
// 0 to 65535 (little-endian). A chain layer continues the expression with the operator and an operand,
// count times; a nesting layer wraps it count times; either stops where the text reaches MaxText.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "compiler/CompFrontEnd.h"
#include "compiler/CompLanguage.h"
#include "foundation/entries/CompEntries.h"
#include "tests/fuzz/FuzzWorker.h"

namespace {

struct TPlace {
  const char* Before;
  const char* After;
};

const TPlace Places[] = {
    {"init:\n  z = ", "\nloop:\n  z = z * z\n"},
    {"init:\n  z = sin(", ")\nloop:\n  z = z * z\n"},
    {"init:\n  z = 0\nloop:\n  if ", "\n    z = z * z\n  endif\n"},
    {"init:\n  int i = 0\n  while ", "\n    i = i + 1\n  endwhile\nloop:\n  z = z * z\n"},
    {"init:\n  z = 0\nloop:\n  z = z * @a\ndefault:\n  float param a\n    default = ", "\n  endparam\n"},
    {"init:\n  z = 0\nloop:\n  z = z * @a\ndefault:\n  float param a\n    enabled = ", "\n  endparam\n"},
    {"init:\n  z = 0\nloop:\n  z = z * z\ndefault:\n  precision = ", "\n"},
    {"global:\n  func f(float x)\n    return ", "\n  endfunc\ninit:\n  z = f(1)\n"},
};

const char* const Operands[] = {"1", "z", "2.5", "true", "#pixel", "@p", "a[1]", "(1, 2)"};

const char* const Operators[] = {"+", "-", "*", "/", "^", "%", "&&", "||", "<", "<=", ">", ">=", "==", "!=", "=", "."};

struct TNesting {
  const char* Open;
  const char* Close;
};

const TNesting Nestings[] = {{"(", ")"}, {"-", ""}, {"!", ""}, {"sin(", ")"}, {"|(", ")|"},
                             {"a[", "]"}, {"1 + (", ")"}, {"real(", ")"}, {"-(", ")"}};

// Room for chains of a thousand operators and nesting two thousand deep, well past every bound of the
// compiler; longer text would only cost the fuzzer time.
constexpr size_t MaxText = 4096;

std::string Expression(const uint8_t* data, size_t size) {
  std::string expression = Operands[data[1] % std::size(Operands)];
  const size_t operatorCount = std::size(Operators);
  for (size_t at = 2; at + 3 <= size && expression.size() < MaxText; at += 3) {
    const size_t shape = data[at] % (operatorCount + std::size(Nestings));
    const size_t count = data[at + 1] | size_t{data[at + 2]} << 8;
    if (shape < operatorCount) {
      const std::string step = std::string(" ") + Operators[shape] + " " + Operands[data[1] % std::size(Operands)];
      for (size_t i = 0; i < count && expression.size() < MaxText; ++i) expression += step;
    } else {
      const TNesting& nesting = Nestings[shape - operatorCount];
      std::string open, close;
      for (size_t i = 0; i < count && open.size() + expression.size() < MaxText; ++i) {
        open += nesting.Open;
        close += nesting.Close;
      }
      expression = open + expression + close;
    }
  }
  return expression;
}

void Compile(const std::string& body) {
  auto configuration = zv::CreateFormulaConfiguration();
  auto reader = zv::TEntryReader::CreateFromText("Fuzz {\n" + body + "}\n", true);
  if (reader->Count() == 0) return;
  auto frontEnd = zv::CreateFrontEnd(configuration.get(), nullptr);
  try {
    frontEnd->Compile(*reader, 0, nullptr);
  } catch (const zv::ECompileError&) {
  }
}

// The worker compiles with a 1 MiB stack, as a program thread may have. Under libFuzzer's
// instrumentation every frame grows several times over, so that build gives the worker four times the
// stack; the plain and sanitizer builds replay the kept inputs on the 1 MiB.
#ifdef ZV_LIBFUZZER_BUILD
constexpr size_t WorkerStackSize = 4 << 20;
#else
constexpr size_t WorkerStackSize = 1 << 20;
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static zv::fuzz::TFuzzWorker& worker = *new zv::fuzz::TFuzzWorker(WorkerStackSize);
  const TPlace& place = Places[data[0] % std::size(Places)];
  const std::string body = std::string(place.Before) + Expression(data, size) + place.After;
  worker.Run([&] { Compile(body); });
  return 0;
}
