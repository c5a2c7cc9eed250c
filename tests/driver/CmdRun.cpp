// zvdriver run FILE ENTRY [--precision double|extended|arbitrary:DIGITS] [--sse2 on|off] [--maxiter N] [--param NAME=VALUE]...
// [--periodicity off|on|conservative|normal|rough] [--pixel-size S] [--stop-after-ms MS]: compiles a formula entry, assembles its per-pixel routine as the fractal formula
// slot does (without colourings), and runs it for each "RE<TAB>IM" line of standard input. Prints
// "N<TAB>STATE<TAB>ZRE<TAB>ZIM" per pixel (#numiter after the loop, "inside" or "outside", z in shortest
// round-trip text; at arbitrary precision in decimal at the run's digits), then one "msg<TAB>LINE:COL<TAB>NAME<TAB>TEXT" line per run-time message or print text
// of that pixel. The entry compiles through the compiler object as a formula slot's does. The folder holding
// FILE is the formula folder that imports and class references search, and the image folder that relative
// image names are looked for in. A class parameter's --param value is a class reference "FILE:CLASS" (an
// Image parameter's an image file name); NAME may be a dotted path into a class parameter's values.
//
// zvdriver run --builtin mandelbrot|julia [--seed RE,IM] [--bailout B] [--precision ...] [--maxiter N]
// [--periodicity off|on]: runs a built-in formula instead (--seed gives the start of Mandelbrot or the seed
// of Julia, default 0,0; bailout default 4), on the same input and with the same output.
//
// --stop-after-ms raises the stop flag that long after the start: the code leaves its loops, the run prints
// "stopped" in place of the pixel it was on and ends. The formula's global block counts against the storage
// cap of a calculation: a block above it is refused before anything runs.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "compiler/CompErrors.h"
#include "compiler/CompIterationCode.h"
#include "engine/FracBuiltinLoops.h"
#include "foundation/entries/CompPersistent.h"
#include "platform/Stream.h"
#include "tests/driver/DriverEntries.h"
#include "tests/driver/DriverFormula.h"
#include "compiler/CompParametersText.h"
#include "foundation/entries/EntryFileHooks.h"

namespace zv::driver {
namespace {

// The pixel location from its decimal texts at the context's float type.
void SetPixelLocation(TRunTimeContext& context, const std::string& re, const std::string& im) {
  switch (context.FloatType) {
    case ftArbitrary:
      context.Vars.Huge.Pixel[0]->Parse(re);
      context.Vars.Huge.Pixel[1]->Parse(im);
      break;
    case ftExtended:
      context.Vars.Extended.Pixel[0] = std::strtold(re.c_str(), nullptr);
      context.Vars.Extended.Pixel[1] = std::strtold(im.c_str(), nullptr);
      break;
    default:
      context.Vars.Double.Pixel[0] = std::strtod(re.c_str(), nullptr);
      context.Vars.Double.Pixel[1] = std::strtod(im.c_str(), nullptr);
      break;
  }
}

// The next "RE<TAB>IM" line of standard input into the context's pixel location; false at the end.
bool ReadPixel(TRunTimeContext& context) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) throw Exception("Expected RE<TAB>IM: " + line);
    SetPixelLocation(context, line.substr(0, tab), line.substr(tab + 1));
    return true;
  }
  return false;
}

struct TBuiltInOptions {
  int32_t Index = -1;
  TBuiltInValues Values;
  int64_t StopAfterMs = -1;  // none
};

// Raises a context's stop flag once the time has passed; nothing without a time. Ends with the run.
class TStopTimer {
public:
  TStopTimer(TRunTimeContext& context, int64_t milliseconds) : FContext(context) {
    if (milliseconds < 0) return;
    FThread = std::thread([this, milliseconds] {
      std::unique_lock lock(FLock);
      if (!FEnded.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return FFinished; }))
        FContext.Common.Stop.store(1, std::memory_order_relaxed);
    });
  }
  ~TStopTimer() {
    {
      const std::lock_guard lock(FLock);
      FFinished = true;
    }
    FEnded.notify_all();
    if (FThread.joinable()) FThread.join();
  }
  TStopTimer(const TStopTimer&) = delete;
  TStopTimer& operator=(const TStopTimer&) = delete;

  bool Stopped() const { return FContext.Common.Stop.load(std::memory_order_relaxed) != 0; }

private:
  TRunTimeContext& FContext;
  std::mutex FLock;
  std::condition_variable FEnded;
  bool FFinished = false;
  std::thread FThread;
};

// Takes --builtin, --seed, --bailout and --stop-after-ms out of the arguments.
Arguments TakeBuiltInOptions(const Arguments& args, TBuiltInOptions& builtIn) {
  Arguments rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a != "--builtin" && a != "--seed" && a != "--bailout" && a != "--stop-after-ms") {
      rest.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
    const std::string& v = args[++i];
    if (a == "--stop-after-ms") {
      const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), builtIn.StopAfterMs);
      if (v.empty() || error != std::errc() || end != v.data() + v.size() || builtIn.StopAfterMs < 0)
        throw UsageError{"--stop-after-ms takes a number of milliseconds"};
    } else if (a == "--builtin") {
      if (v == "mandelbrot") builtIn.Index = biMandelbrot;
      else if (v == "julia") builtIn.Index = biJulia;
      else throw UsageError{"--builtin mandelbrot|julia"};
    } else if (a == "--seed") {
      const size_t comma = v.find(',');
      if (comma == std::string::npos) throw UsageError{"--seed RE,IM"};
      builtIn.Values.Real = v.substr(0, comma);
      builtIn.Values.Imaginary = v.substr(comma + 1);
    } else {
      builtIn.Values.Bailout = v;
    }
  }
  return rest;
}

// Runs a built-in formula on each input pixel, as the fractal formula slot runs it without colourings.
int RunBuiltIn(const TFormulaOptions& options, const TBuiltInOptions& builtIn) {
  TFloatConfiguration configuration;
  configuration.SetFloatType(options.FloatType);
  if (options.FloatType == ftArbitrary) configuration.SetPrecision(options.Digits);
  TRunTimeContext* context = CreateRunTimeContext(configuration);
  auto numbers = std::make_unique<THugeWorkingValues>(*context);
  const bool huge = options.FloatType == ftArbitrary, extended = options.FloatType == ftExtended;
  const TBuiltInFormula& formula = BuiltInManager().Items(builtIn.Index);
  context->Common.MaxIter = options.MaxIter;
  // A pixel of 2048e-12: the normal tolerance is then 1e-12, as for compiled formulas here; every pixel
  // checks from its first iteration.
  context->Common.MappingScale = 2048e-12L;
  PreparePeriodicity(*context, options.Periodicity ? 2 : 0, options.MaxIter);
  formula.PrepareData(*context, builtIn.Values);
  const TStopTimer timer(*context, builtIn.StopAfterMs);
  while (ReadPixel(*context)) {
    context->Common.PeriodicityHint = -1;
    PreparePixelPeriodicity(*context);
    formula.Run(*context);
    if (timer.Stopped()) {
      std::puts("stopped");
      break;
    }
    const int32_t n = context->Common.NumIter;
    const auto part = [&](int32_t i) {
      if (huge) return HugeText(context->Vars.Huge.Z[i]);
      return extended ? ShortestText(context->Vars.Extended.Z[i]) : ShortestText(context->Vars.Double.Z[i]);
    };
    const std::string zre = part(0), zim = part(1);
    std::printf("%d\t%s\t%s\t%s\n", n, n >= options.MaxIter ? "inside" : "outside", zre.c_str(), zim.c_str());
  }
  std::fflush(stdout);
  formula.FreeData(*context);
  numbers.reset();
  FreeRunTimeContext(context);
  return 0;
}

int Run(const Arguments& arguments) {
  TBuiltInOptions builtIn;
  TFormulaOptions options;
  const Arguments args = ParseFormulaOptions(TakeBuiltInOptions(arguments, builtIn), options, true);
  if (builtIn.Index >= 0) {
    if (!args.empty()) throw UsageError{};
    return RunBuiltIn(options, builtIn);
  }
  if (args.size() != 2) throw UsageError{};
  const size_t slash = args[0].find_last_of('/');
  const TRunFolderHooks hooks(slash == std::string::npos ? std::string("./") : args[0].substr(0, slash + 1));
  bool classLibrary = false;
  auto configuration = ConfigurationForFile(args[0], classLibrary);
  if (classLibrary) throw UsageError{"a class library has no sections to run"};
  TFileStream(args[0], fmOpenRead);
  if (FileManager().OpenFile(args[0], false)->IndexOfEntry(args[1], false) < 0)
    throw Exception("Entry not found: " + args[1]);
  TCompiledFormula formula(args[0], args[1], options, std::move(configuration));

  TExecutableCodeAssembler code(formula.FloatConfiguration());
  TIterationSections sections;
  sections.Init = formula.BackEnd().FindRoutine("INIT");
  sections.Loop = formula.BackEnd().FindRoutine("LOOP");
  sections.Bailout = formula.BackEnd().FindRoutine("BAILOUT");
  sections.DataOffset = ctx::FormulaData;
  sections.ColoringCalls = false;
  const bool hasCode = AssembleIterationCode(code, sections);
  TRunTimeContext* context = formula.Context();
  const TStopTimer timer(*context, builtIn.StopAfterMs);
  formula.RunSection("GLOBAL");
  std::fputs(formula.TakeMessages().c_str(), stdout);
  if (timer.Stopped()) {
    std::puts("stopped");
    std::fflush(stdout);
    return 0;
  }

  const bool extended = formula.FloatConfiguration().FloatType() == ftExtended;
  while (ReadPixel(*context)) {
    if (formula.Huge()) {
      context->Vars.Huge.Z[0]->SetZero();
      context->Vars.Huge.Z[1]->SetZero();
    } else if (extended) {
      context->Vars.Extended.Z[0] = context->Vars.Extended.Z[1] = 0;
    } else {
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
    if (timer.Stopped()) {
      std::fputs(formula.TakeMessages().c_str(), stdout);
      std::puts("stopped");
      break;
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
                 "[--periodicity off|on|conservative|normal|rough] [--pixel-size S] [--stop-after-ms MS]; or run --builtin mandelbrot|julia "
                 "[--seed RE,IM] [--bailout B] and the same options",
                 &Run);

}  // namespace
}  // namespace zv::driver
