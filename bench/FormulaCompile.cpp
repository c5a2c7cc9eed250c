// What compiling a formula costs as it grows: processor time (the kernel's share included, which the
// protection switches of the code arena cost) per size of formula, for a chain of `elseif`s and for a
// run of plain assignments, each with constants that fold. The time per compile should grow with the
// formula's size and no faster. The counters give the formula's bytes and the arena's protection switches
// per compile.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "compiler/CompBackEnd.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompObjects.h"
#include "foundation/entries/CompEntries.h"
#include "platform/ExecutableMemory.h"

namespace {

using namespace zv;

class TNoListener final : public TOwnedParserListener {
public:
  void ResolveFileName(std::string&) override {}
  void ReportWarning(int32_t, int32_t, int32_t, const std::string&) override {}
};

// Each branch tests the counter against a negated constant and adds a product of constants: two folds.
std::string ElseIfChain(int branches) {
  std::string text = "Chain {\ninit:\n  z = 0\n  int k = 0\nloop:\n  k = k + 1\n  if k == 0\n    z = 1\n";
  for (int i = 1; i <= branches; ++i) {
    const std::string n = std::to_string(i);
    text += "  elseif k == -" + n + "\n    z = z + " + n + " * 0.5\n";
  }
  return text + "  endif\nbailout:\n  |z| < 4\n}\n";
}

// Each line stores a folded product and sum.
std::string Assignments(int lines) {
  std::string text = "Run {\ninit:\n  float x = 0\n";
  for (int i = 1; i <= lines; ++i) text += "  x = " + std::to_string(i) + " * 0.25 + 1\n";
  return text + "  z = x\nloop:\n  z = z * z + #pixel\nbailout:\n  |z| < 4\n}\n";
}

void CompileEach(benchmark::State& state, const std::string& text) {
  TFloatConfiguration floatConfiguration;
  TFormulaConstants constants;
  const auto configuration = CreateFormulaConfiguration();
  TNoListener listener;
  const size_t switchesBefore = ArenaProtectionChanges();
  for (auto _ : state) {
    auto reader = TEntryReader::CreateFromText(text, true);
    auto frontEnd = CreateFrontEnd(configuration.get(), nullptr);
    frontEnd->Compile(*reader, 0, &listener);
    TLinkContext link(&floatConfiguration, 0, &constants);
    TCompilerBackEnd backEnd(link, nullptr);
    backEnd.Generate(frontEnd.get(), nullptr);
    if (backEnd.FindRoutine("init") == nullptr) {
      state.SkipWithError("the formula did not compile");
      return;
    }
  }
  const auto compiles = static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["switches"] = static_cast<double>(ArenaProtectionChanges() - switchesBefore) / compiles;
}

void BM_CompileElseIfChain(benchmark::State& state) {
  CompileEach(state, ElseIfChain(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CompileElseIfChain)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_CompileAssignments(benchmark::State& state) {
  CompileEach(state, Assignments(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CompileAssignments)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
