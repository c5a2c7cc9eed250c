// zvdriver run FILE ENTRY [--precision double|extended|arbitrary:DIGITS] [--sse2 on|off] [--maxiter N] [--param NAME=VALUE]...
// [--periodicity off|on|conservative|normal|rough] [--pixel-size S]: compiles a formula entry, assembles its per-pixel routine as the fractal formula
// slot does (without colourings), and runs it for each "RE<TAB>IM" line of standard input. Prints
// "N<TAB>STATE<TAB>ZRE<TAB>ZIM" per pixel (#numiter after the loop, "inside" or "outside", z in shortest
// round-trip text; at arbitrary precision in decimal at the run's digits), then one "msg<TAB>LINE:COL<TAB>NAME<TAB>TEXT" line per run-time message or print text
// of that pixel. The folder holding FILE is the formula folder that imports search.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "compiler/CompErrors.h"
#include "compiler/CompIterationCode.h"
#include "foundation/entries/CompPersistent.h"
#include "platform/Stream.h"
#include "tests/driver/DriverEntries.h"
#include "tests/driver/DriverFormula.h"
#include "tests/support/FormulaFolderHooks.h"

namespace zv::driver {
namespace {

int Run(const Arguments& arguments) {
  TFormulaOptions options;
  const Arguments args = ParseFormulaOptions(arguments, options, true);
  if (args.size() != 2) throw UsageError{};
  const size_t slash = args[0].find_last_of('/');
  const test::FormulaFolderHooks hooks(slash == std::string::npos ? std::string("./") : args[0].substr(0, slash + 1));
  bool classLibrary = false;
  auto configuration = ConfigurationForFile(args[0], classLibrary);
  TFileStream(args[0], fmOpenRead);
  const TEntryFileHandle file = FileManager().OpenFile(args[0], false);
  const int index = file->IndexOfEntry(args[1], classLibrary);
  if (index < 0) throw Exception("Entry not found: " + args[1]);
  TCompiledFormula formula(*file, index, options, std::move(configuration));

  TExecutableCodeAssembler code(formula.FloatConfiguration());
  TIterationSections sections;
  sections.Init = formula.BackEnd().FindRoutine("INIT");
  sections.Loop = formula.BackEnd().FindRoutine("LOOP");
  sections.Bailout = formula.BackEnd().FindRoutine("BAILOUT");
  sections.DataOffset = ctx::FormulaData;
  sections.ColoringCalls = false;
  const bool hasCode = AssembleIterationCode(code, sections);
  formula.RunSection("GLOBAL");
  std::fputs(formula.TakeMessages().c_str(), stdout);

  TRunTimeContext* context = formula.Context();
  const bool extended = formula.FloatConfiguration().FloatType() == ftExtended;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) throw Exception("Expected RE<TAB>IM: " + line);
    const std::string re = line.substr(0, tab), im = line.substr(tab + 1);
    if (formula.Huge()) {
      context->Vars.Huge.Pixel[0]->Parse(re);
      context->Vars.Huge.Pixel[1]->Parse(im);
      context->Vars.Huge.Z[0]->SetZero();
      context->Vars.Huge.Z[1]->SetZero();
    } else if (extended) {
      context->Vars.Extended.Pixel[0] = std::strtold(re.c_str(), nullptr);
      context->Vars.Extended.Pixel[1] = std::strtold(im.c_str(), nullptr);
      context->Vars.Extended.Z[0] = context->Vars.Extended.Z[1] = 0;
    } else {
      context->Vars.Double.Pixel[0] = std::strtod(re.c_str(), nullptr);
      context->Vars.Double.Pixel[1] = std::strtod(im.c_str(), nullptr);
      context->Vars.Double.Z[0] = context->Vars.Double.Z[1] = 0;
    }
    context->Common.NumIter = 0;
    // Checking from the first iteration, saving every other one, with the interval doubling after three
    // saves; the tolerance follows the pixel size as in a calculation.
    context->Common.PeriodicityStart = options.Periodicity != pmOff ? 0xFFFFFFFFu : 0;
    context->Common.PeriodicityMask = 1;
    context->Common.PeriodicitySavesLeft = context->Common.PeriodicityReload = 3;
    context->Common.MappingScale = options.PixelSize;
    SetPeriodicityTolerance(*context, static_cast<TPeriodicityMode>(options.Periodicity));
    std::string failure;
    try {
      if (hasCode) RunCompiledCode(code.CodeAddress(), context);
      else context->Common.NumIter = 1;
    } catch (const EStackOverflow&) {
      failure = "msg\t0:0\t" + RunTimeErrorName(reStackOverflow) + "\t" + RunTimeErrorText(reStackOverflow) + "\n";
    }
    const int32_t n = context->Common.NumIter;
    const bool inside = hasCode && n >= context->Common.MaxIter;
    const auto part = [&](int32_t i) {
      if (formula.Huge()) return HugeText(context->Vars.Huge.Z[i]);
      return extended ? ShortestText(context->Vars.Extended.Z[i]) : ShortestText(context->Vars.Double.Z[i]);
    };
    const std::string zre = part(0), zim = part(1);
    std::printf("%d\t%s\t%s\t%s\n", n, inside ? "inside" : "outside", zre.c_str(), zim.c_str());
    std::fputs(formula.TakeMessages().c_str(), stdout);
    std::fputs(failure.c_str(), stdout);
  }
  std::fflush(stdout);
  return 0;
}

Registration reg("run",
                 "run FILE ENTRY [--precision double|extended|arbitrary:DIGITS] [--sse2 on|off] [--maxiter N] [--param NAME=VALUE]... "
                 "[--periodicity off|on|conservative|normal|rough] [--pixel-size S]",
                 &Run);

}  // namespace
}  // namespace zv::driver
