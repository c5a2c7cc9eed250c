// Compiling one entry of a formula file: the cost of a compile must not grow with the entries the
// file holds. The same entry compiles in a file of 500 entries (the reference) and of 8,000.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "compiler/CompFrontEnd.h"
#include "compiler/CompLanguage.h"
#include "foundation/entries/CompEntries.h"

namespace {

// Formulas that use a class of their own file, and the class at the end.
std::string MakeFile(int entries) {
  std::string text;
  for (int i = 0; i < entries; ++i)
    text += "Formula" + std::to_string(i) +
            " {\r\ninit:\r\n  Shape s = new Shape\r\n  z = 0\r\nloop:\r\n  z = z * z + #pixel * s.scale()\r\n"
            "bailout:\r\n  |z| < 4\r\ndefault:\r\n  title = \"Formula " +
            std::to_string(i) + "\"\r\n}\r\n\r\n";
  return text + "class Shape {\r\npublic:\r\n  float func scale()\r\n    return 2\r\n  endfunc\r\n}\r\n";
}

void BM_CompileEntryOfFile(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  auto file = zv::TEntryReader::CreateFromText(MakeFile(entries), true);
  const auto configuration = zv::CreateFormulaConfiguration();
  const int index = file->IndexOf("Formula" + std::to_string(entries / 2));
  for (auto _ : state) {
    auto frontEnd = zv::CreateFrontEnd(configuration.get(), nullptr);
    frontEnd->Compile(*file, index, nullptr);
    benchmark::DoNotOptimize(frontEnd.get());
  }
}
BENCHMARK(BM_CompileEntryOfFile)->Arg(500)->Arg(8000);

}  // namespace

BENCHMARK_MAIN();
