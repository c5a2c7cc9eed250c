// The speed paths of the generator against its plain code: every formula of the table, compiled twice at
// each precision (doubles as SSE2 and as x87 code), gives bit-identical iteration counts, #z values and
// colour indexes on every pixel, with periodicity checking off and on, and stopped after the first turn.
// The formulas read #z in functions, in BAILOUT and in a colouring's LOOP part, write it in a function,
// copy it whole, loop over it within LOOP, and call out to the program inside the loop; BAILOUT calls
// functions, one writing #z, after its norm; colourings with a LOOP part (outside or inside) and without one
// run the loop's two copies.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompBackEnd.h"
#include "compiler/CompIterationCode.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompObjects.h"
#include "compiler/CompX86Classes.h"
#include "compiler/CompX86Generator.h"
#include "foundation/GenUtils.h"
#include "foundation/bigfloat/HugeMath.h"
#include "foundation/entries/CompEntries.h"
#include "tests/compiler/ClassLibraryFixture.h"

namespace zv {
namespace {

constexpr int32_t MaxIter = 60;
constexpr int32_t Digits = 30;

class TNoListener final : public TOwnedParserListener {
public:
  void ResolveFileName(std::string&) override {}
  void ReportWarning(int32_t, int32_t, int32_t, const std::string&) override {}
};

// One entry compiled by its own back end, with its storage block.
struct TCompiledEntry {
  TCompiledEntry(const std::string& text, std::unique_ptr<TCompilerConfiguration> configuration,
                 TFloatConfiguration& floats, TFormulaConstants& constants)
      : Configuration(std::move(configuration)) {
    Reader = TEntryReader::CreateFromText(text, true);
    FrontEnd = CreateFrontEnd(Configuration.get(), nullptr);
    FrontEnd->Compile(*Reader, 0, &Listener);
    Link = std::make_unique<TLinkContext>(&floats, 0, &constants);
    BackEnd = std::make_unique<TCompilerBackEnd>(*Link, nullptr);
    BackEnd->Generate(FrontEnd.get(), nullptr);
  }
  void Prepare(TRunTimeContext* context) {
    Context = context;
    Allocation = AllocAlignedZeroed(static_cast<size_t>(std::max(BackEnd->Globals().StorageSize(), 16)), Block);
    BackEnd->Globals().InitializeStorage(Block, nullptr, context);
  }
  ~TCompiledEntry() {
    if (Context != nullptr) BackEnd->Globals().FinalizeStorage(Block, Context);
    std::free(Allocation);
  }

  std::unique_ptr<TCompilerConfiguration> Configuration;
  std::unique_ptr<TEntryReader> Reader;
  std::shared_ptr<ICompilerFrontEnd> FrontEnd;
  TNoListener Listener;
  std::unique_ptr<TLinkContext> Link;
  std::unique_ptr<TCompilerBackEnd> BackEnd;
  TRunTimeContext* Context = nullptr;
  void* Block = nullptr;
  void* Allocation = nullptr;
};

// A colouring's INIT, LOOP or FINAL part as a callable routine over the colouring's own data.
void* AssemblePart(TExecutableCodeAssembler& code, const TRoutineAssembler* routine, int32_t dataOffset) {
  if (routine == nullptr || routine->Size() == 0) return nullptr;
  code.Reset();
  code.EmitFrameEnter(dataOffset);
  code.AppendRoutine(*routine);
  code.EmitFrameLeave();
  code.EmitReturn();
  code.Assembler().FinishLabels();
  return code.GetCode();
}

enum TPrecision { pSSE2Double, pX87Double, pExtended, pArbitrary };

// A formula and an outside (or inside) colouring compiled at one precision, the per-pixel routine calling
// the colouring.
class TFormulaRun {
public:
  TFormulaRun(const std::string& formula, const std::string& coloring, TPrecision precision, bool inside) {
    Float.SetFloatType(precision == pExtended ? ftExtended : precision == pArbitrary ? ftArbitrary : ftDouble);
    Float.SetPrecision(Digits);
    Constants.SetMaxIter(MaxIter);
    Formula = std::make_unique<TCompiledEntry>("F {\n" + formula + "\n}\n", CreateFormulaConfiguration(), Float,
                                               Constants);
    if (!coloring.empty())
      Coloring = std::make_unique<TCompiledEntry>("C {\n" + coloring + "\n}\n", CreateColoringConfiguration(),
                                                  Float, Constants);
    TIterationSections sections;
    sections.Init = Formula->BackEnd->FindRoutine("INIT");
    sections.Loop = Formula->BackEnd->FindRoutine("LOOP");
    sections.Bailout = Formula->BackEnd->FindRoutine("BAILOUT");
    sections.DataOffset = ctx::FormulaData;
    sections.ColoringCalls = Coloring != nullptr;
    if (!AssembleIterationCode(Code, sections)) throw std::runtime_error("the formula has no code");
    Context = CreateRunTimeContext(Float);
    Context->Common.MaxIter = MaxIter;
    Formula->Prepare(Context);
    Context->Common.FormulaData = Formula->Block;
    if (Coloring != nullptr) {
      Coloring->Prepare(Context);
      TCommonFractalVars& common = Context->Common;
      const int32_t data = inside ? ctx::InsideData : ctx::OutsideData;
      (inside ? common.InsideData : common.OutsideData) = Coloring->Block;
      (inside ? common.InsideInit : common.OutsideInit) = AssemblePart(Init, Coloring->BackEnd->FindRoutine("INIT"), data);
      (inside ? common.InsideLoop : common.OutsideLoop) = AssemblePart(Loop, Coloring->BackEnd->FindRoutine("LOOP"), data);
      (inside ? common.InsideFinal : common.OutsideFinal) =
          AssemblePart(Final, Coloring->BackEnd->FindRoutine("FINAL"), data);
    }
    if (precision == pArbitrary) {
      THugeFractalVars& vars = Context->Vars.Huge;
      for (THugeFloatMath** field : {&vars.Z[0], &vars.Z[1], &vars.SavedPoint[0], &vars.SavedPoint[1],
                                     &vars.Pixel[0], &vars.Pixel[1], &vars.Index}) {
        Numbers.push_back(std::make_unique<THugeFloatMath>(Digits));
        *field = Numbers.back().get();
      }
    }
  }
  ~TFormulaRun() {
    // Objects go while their classes' code still exists.
    ReleaseRunTimeObjects(Context);
    Formula.reset();
    Coloring.reset();
    FreeRunTimeContext(Context);
  }

  // "numiter z.re z.im index", the floats by their bits (at arbitrary precision, their digits). With
  // periodicity, checking starts after five iterations and saves a point every other one; a stopped run
  // ends where the first turn's tail tests the stop flag.
  std::string Run(double re, double im, bool periodicity, bool stopped = false) {
    TCommonFractalVars& common = Context->Common;
    common.Stop = stopped ? 1 : 0;
    // A function's prologue ends a stopped run before the loop writes the count.
    common.NumIter = -1;
    common.PeriodicityStart = periodicity ? MaxIter - 5 : 0;
    common.PeriodicityMask = 1;
    common.PeriodicitySavesLeft = 4;
    common.PeriodicityReload = 4;
    common.PeriodicityTolerance = 1e-3f;
    common.PeriodicityToleranceHuge = 1e-3L;
    switch (Context->FloatType) {
      case ftArbitrary:
        Context->Vars.Huge.Pixel[0]->SetExtended(re);
        Context->Vars.Huge.Pixel[1]->SetExtended(im);
        break;
      case ftExtended:
        Context->Vars.Extended.Pixel[0] = re;
        Context->Vars.Extended.Pixel[1] = im;
        break;
      default:
        Context->Vars.Double.Pixel[0] = re;
        Context->Vars.Double.Pixel[1] = im;
        break;
    }
    RunCompiledCode(Code.CodeAddress(), Context);
    std::string result = std::to_string(Context->Common.NumIter);
    switch (Context->FloatType) {
      case ftArbitrary:
        for (const THugeFloatMath* v : {Context->Vars.Huge.Z[0], Context->Vars.Huge.Z[1], Context->Vars.Huge.Index})
          result += " " + v->ToString();
        break;
      case ftExtended:
        for (const long double v : {Context->Vars.Extended.Z[0], Context->Vars.Extended.Z[1],
                                    Context->Vars.Extended.Index})
          result += " " + Bits(&v, 10);
        break;
      default:
        for (const double v : {Context->Vars.Double.Z[0], Context->Vars.Double.Z[1], Context->Vars.Double.Index})
          result += " " + Bits(&v, 8);
        break;
    }
    return result;
  }

private:
  static std::string Bits(const void* value, size_t bytes) {
    static const char* const hex = "0123456789abcdef";
    std::string text;
    for (size_t i = bytes; i-- > 0;) {
      const auto byte = static_cast<const uint8_t*>(value)[i];
      text += hex[byte >> 4];
      text += hex[byte & 15];
    }
    return text;
  }

  TFloatConfiguration Float;
  TFormulaConstants Constants;
  std::unique_ptr<TCompiledEntry> Formula;
  std::unique_ptr<TCompiledEntry> Coloring;
  TExecutableCodeAssembler Code{Float};
  TExecutableCodeAssembler Init{Float};
  TExecutableCodeAssembler Loop{Float};
  TExecutableCodeAssembler Final{Float};
  TRunTimeContext* Context = nullptr;
  std::vector<std::unique_ptr<THugeFloatMath>> Numbers;
};

struct TSpeedCase {
  const char* Name;
  const char* Formula;
  const char* Coloring;
  bool InsideColoring = false;
};

// The colourings set #index in FINAL; the first reads #z in LOOP, the second has no LOOP part.
const char* const SumOfSizes = "init:\nfloat sum = 0\nloop:\nsum = sum + |#z|\nfinal:\n#index = sum * 0.01";
const char* const LastAngle = "init:\nloop:\nfinal:\n#index = real(#z) * 0.25 + imag(#z)";

const TSpeedCase SpeedCases[] = {
    {"Mandelbrot", "init:\nz = 0\nloop:\nz = sqr(z) + #pixel\nbailout:\n|z| <= 4", SumOfSizes},
    // Without colourings #z can stay in registers from one turn of the loop to the next.
    {"MandelbrotAlone", "init:\nz = 0\nloop:\nz = sqr(z) + #pixel\nbailout:\n|z| <= 4", ""},
    // BAILOUT starts with the norm of #z, whose squares the next turn may take over, and goes on deeper on
    // the stack, with a second way out.
    {"NormThenMoreAlone",
     "init:\nz = 0\nloop:\nz = sqr(z) + #pixel\nbailout:\n|z| <= 4 && |#pixel * #pixel + 0.5| * (1 + |#pixel|) < 40",
     ""},
    // #pixel read in LOOP and, after the norm, in BAILOUT, which leaves the loop by either condition.
    {"PixelInBailoutAlone",
     "init:\nz = 0\nloop:\nz = sqr(z) + #pixel\nbailout:\n|z| <= 4 && real(#pixel) < 0.3 + imag(#pixel)", ""},
    // A product of two complex values in BAILOUT, below a complex value, reaches eight x87 registers deep.
    {"DeepBailoutAlone",
     "init:\nz = 0\nloop:\nz = sqr(z) + #pixel\nbailout:\n|z| <= 4 && |#pixel + (#pixel + 1) * (#pixel - 0.5)| < 40",
     ""},
    {"TwoConditionsAlone", "init:\nz = #pixel\nloop:\nz = z * z * 0.9 + #pixel\nbailout:\nreal(z) < 2 && |z| < 8",
     ""},
    {"TypedStartAndCubic", "init:\ncomplex w = #pixel\nz = w\nloop:\nz = z * z * z + w\nbailout:\n|z| < 16",
     LastAngle},
    // A function reads #z between the loop's statements; another writes it, so the registers must come back.
    {"FunctionsReadAndWriteZ",
     "init:\nfloat func size()\nreturn real(#z)\nendfunc\nfloat func shrink(float f)\n#z = #z * f\nreturn f\nendfunc\n"
     "z = 0\nloop:\nz = sqr(z) + #pixel\nif size() > 1.5\nshrink(0.5)\nendif\nz = z + 0.001 * size()\n"
     "bailout:\n|z| <= 4",
     SumOfSizes},
    // Transcendental routines, a comparison on a part of #z and branches that meet again.
    {"BranchesAndRoutines",
     "init:\nz = #pixel\nloop:\nif real(z) > 0\nz = sin(z) * 1.5 + #pixel\nelse\nz = exp(z) - 1 + #pixel\nendif\n"
     "bailout:\n|z| < 50 && imag(z) > -40",
     SumOfSizes},
    // Parts of #z written one by one, and #z copied whole to and from a variable.
    {"PartsAndCopies",
     "init:\ncomplex keep = 0\nz = #pixel\nloop:\nkeep = z\nz = sqr(keep) + #pixel\nz = real(z) + flip(imag(z))\n"
     "bailout:\n|keep| <= 4",
     LastAngle},
    // Out-calls in the loop: an array grows and shrinks each iteration.
    {"OutCallsInTheLoop",
     "init:\nfloat a[]\nz = 0\nloop:\nsetlength(a, 3)\na[1] = real(z)\nz = sqr(z) + #pixel + a[1] * 0.01\n"
     "setlength(a, 0)\nbailout:\n|z| <= 4",
     SumOfSizes},
    {"OutCallsWithoutLoopColoring",
     "init:\nfloat a[]\nz = 0\nloop:\nsetlength(a, 3)\na[1] = real(z)\nz = sqr(z) + #pixel + a[1] * 0.01\n"
     "setlength(a, 0)\nbailout:\n|z| <= 4",
     LastAngle},
    // The loop without the colourings' calls, FINAL reading the #z that the loop's exits leave in memory.
    {"MandelbrotInsideColoring", "init:\nz = 0\nloop:\nz = sqr(z) + #pixel\nbailout:\n|z| <= 4", SumOfSizes, true},
    {"MandelbrotFinalColoring", "init:\nz = 0\nloop:\nz = sqr(z) + #pixel\nbailout:\n|z| <= 4", LastAngle},
    // BAILOUT reads #z again after its first load, and through a function.
    {"BailoutReadsZAgain", "init:\nz = 0\nloop:\nz = sqr(z) + #pixel\nbailout:\n|z| <= 4 && real(z) > -1.6",
     LastAngle},
    {"BailoutReadsZInAFunction",
     "init:\nfloat func size()\nreturn |#z|\nendfunc\nz = 0\nloop:\nz = sqr(z) + #pixel\nbailout:\nsize() <= 4",
     ""},
    // LOOP reads #z once in its code, and again in the function it calls after that read.
    {"LoopCallsAFunctionReadingZ",
     "init:\nfloat func size()\nreturn real(#z)\nendfunc\ncomplex w = 0\nz = 0\nloop:\nw = sqr(z) + #pixel\n"
     "z = w + 0.01 * size()\nbailout:\n|z| <= 4",
     LastAngle},
    // BAILOUT calls a function after the norm of #z, or one that writes #z; the modulus in place of the
    // norm; a LOOP that squares #z where BAILOUT opens otherwise.
    {"NormThenFunctionAlone",
     "init:\nfloat func size()\nreturn real(#z)\nendfunc\nz = 0\nloop:\nz = sqr(z) + #pixel\n"
     "bailout:\n|z| <= 4 && size() > -3",
     ""},
    {"NormThenFunctionWritingZAlone",
     "init:\nbool func shrink()\n#z = #z * 0.75\nreturn true\nendfunc\nz = 0\nloop:\nz = sqr(z) + #pixel\n"
     "bailout:\n|z| <= 4 && shrink()",
     ""},
    {"ModulusAlone", "init:\nz = 0\nloop:\nz = sqr(z) + #pixel\nbailout:\ncabs(z) <= 2", ""},
    {"SquareThenOtherBailoutAlone", "init:\nz = 0\nloop:\nz = sqr(z) + #pixel\nbailout:\nreal(z) < 1.5 && |z| <= 4",
     ""},
    // LOOP squares #z, then writes it twice, reads it and squares it again.
    {"SquareTwiceAlone", "init:\nz = 0\nloop:\nz = sqr(z) + #pixel\nz = z * 0.5\nz = sqr(z) + z + #pixel\n"
     "bailout:\n|z| <= 4",
     ""},
    // LOOP's one load of #z starts a loop of its own, whose jump back reads #z again.
    // Constants of exactly 0 and 1, beside their neighbours and -0, in every section and the colouring.
    {"ZeroAndOneConstants",
     "init:\nz = (1, -0)\nloop:\nz = sqr(z) * (1, 0) + #pixel * (1.0000000000000000001084202172485504434007452800869941711425781250, -0)"
     " - (0, 1) * 0.001\nbailout:\n|z| <= 4 && real(z) != 1 && imag(z) != -0",
     "init:\nfloat sum = 0\nloop:\nsum = sum * 1 + |#z| - 0\nfinal:\n#index = sum * 0.01 + 1"},
    {"LoopLoopsOverZ",
     "init:\nint n = 0\ncomplex w = 0\nz = 0.1\nloop:\nwhile |z| < 0.01 * n\nn = n - 1\nendwhile\nn = n + 3\n"
     "w = sqr(w) + #pixel + 0.001 * n\nz = w * 1\nbailout:\n|z| <= 4",
     ""},
};

// Pixels inside, on the edge and outside of the sets; -0.2 settles on its fixed point within a few turns.
const double Pixels[][2] = {{0, 0},      {-0.75, 0.1}, {0.25, 0.5}, {-1.5, 0},   {0.3, -0.02},   {-0.1, 0.9},
                            {1.2, 1.2},  {-2.1, 0.4},  {0.4, 0.35}, {-0.16, 1.04}, {-0.2, 0}};

std::string CaseName(const std::tuple<TSpeedCase, TPrecision>& param) {
  static const char* const precisions[] = {"SSE2Double", "X87Double", "Extended", "Arbitrary"};
  return std::string(std::get<0>(param).Name) + "_" + precisions[std::get<1>(param)];
}

class SpeedPaths : public ::testing::TestWithParam<std::tuple<TSpeedCase, TPrecision>> {};

std::vector<std::string> RunAll(const TSpeedCase& c, TPrecision precision, bool speed) {
  const bool saved = SpeedPathsEnabled();
  SetSpeedPaths(speed);
  SetSSE2CodeGeneration(precision != pX87Double);
  std::unique_ptr<TFormulaRun> run;
  try {
    run = std::make_unique<TFormulaRun>(c.Formula, c.Coloring, precision, c.InsideColoring);
  } catch (...) {
    SetSpeedPaths(saved);
    SetSSE2CodeGeneration(true);
    throw;
  }
  SetSpeedPaths(saved);
  SetSSE2CodeGeneration(true);
  std::vector<std::string> results;
  for (const bool periodicity : {false, true})
    for (const auto& pixel : Pixels) results.push_back(run->Run(pixel[0], pixel[1], periodicity));
  for (const auto& pixel : Pixels) results.push_back(run->Run(pixel[0], pixel[1], false, true));
  return results;
}

TEST_P(SpeedPaths, GiveThePlainCodesResults) {
  const auto& [c, precision] = GetParam();
  const std::vector<std::string> plain = RunAll(c, precision, false);
  const std::vector<std::string> fast = RunAll(c, precision, true);
  ASSERT_EQ(plain.size(), 3 * std::size(Pixels));
  ASSERT_EQ(fast.size(), plain.size());
  static const char* const passes[] = {"", " with periodicity", " stopped"};
  int32_t iterations = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    const auto& pixel = Pixels[i % std::size(Pixels)];
    EXPECT_EQ(fast[i], plain[i]) << "pixel " << pixel[0] << ", " << pixel[1] << passes[i / std::size(Pixels)];
    if (i < 2 * std::size(Pixels)) iterations += std::atoi(plain[i].c_str());
    // A stopped run ends after its first turn, unless its bailout ended it first.
    else EXPECT_LE(std::atoi(plain[i].c_str()), 1) << "pixel " << pixel[0] << ", " << pixel[1];
  }
  // The table's pixels run the loop, not only INIT, and periodicity ends some loops early.
  EXPECT_GT(iterations, 2 * static_cast<int32_t>(std::size(Pixels)));
  EXPECT_FALSE(std::equal(plain.begin(), plain.begin() + std::ssize(Pixels), plain.begin() + std::ssize(Pixels)));
}

INSTANTIATE_TEST_SUITE_P(
    Formulas, SpeedPaths,
    ::testing::Combine(::testing::ValuesIn(SpeedCases), ::testing::Values(pSSE2Double, pX87Double, pExtended, pArbitrary)),
    [](const testing::TestParamInfo<std::tuple<TSpeedCase, TPrecision>>& info) { return CaseName(info.param); });

// Methods of a class from a library read #z between the loop's statements (classes may not write it).
class SpeedPathsWithClasses : public test::ClassLibraryTest {};

TEST_F(SpeedPathsWithClasses, MethodsThatReadZGiveThePlainCodesResults) {
  Write("probe.zlb",
        "class Probe {\npublic:\n  float func size()\n    return real(#z)\n  endfunc\n"
        "  complex func half()\n    return #z * 0.5\n  endfunc\n}\n");
  const TSpeedCase c{"MethodsReadZ",
                     "global:\n  import \"probe.zlb\"\ninit:\n  Probe p = new Probe\n  z = 0\nloop:\n"
                     "  z = sqr(z) + #pixel\n  if p.size() > 1.5\n    z = p.half()\n  endif\n"
                     "  z = z + 0.001 * p.size()\nbailout:\n  |z| <= 4",
                     SumOfSizes};
  for (const TPrecision precision : {pSSE2Double, pX87Double, pExtended, pArbitrary}) {
    const std::vector<std::string> plain = RunAll(c, precision, false);
    EXPECT_EQ(RunAll(c, precision, true), plain) << CaseName({c, precision});
  }
}

// The registers are loaded where LOOP starts and trusted from there on: the SSE2 code of a LOOP section reads
// #z from XMM8 and XMM9, and loads them from memory again after a call.
TEST(SpeedPaths, LoopReadsZFromRegistersAndReloadsAfterACall) {
  const auto loop = [](const char* text, bool speed) {
    const bool saved = SpeedPathsEnabled();
    SetSpeedPaths(speed);
    TFloatConfiguration floats;
    TFormulaConstants constants;
    TCompiledEntry entry(std::string("F {\n") + text + "\n}\n", CreateFormulaConfiguration(), floats, constants);
    SetSpeedPaths(saved);
    const TRoutineAssembler* routine = entry.BackEnd->FindRoutine("LOOP");
    return std::make_pair(routine->IterateLoadSize(),
                          std::string(reinterpret_cast<const char*>(routine->Bytes()), routine->Size()));
  };
  // MOVSD XMM8,[R15+disp32] is F2 45 0F 10 87; MOVAPD XMMn,XMM8 is 66 41 0F 28.
  const auto count = [](const std::string& code, const std::string& pattern) {
    int32_t n = 0;
    for (size_t at = code.find(pattern); at != std::string::npos; at = code.find(pattern, at + 1)) ++n;
    return n;
  };
  const std::string reloadRe("\xF2\x45\x0F\x10\x87", 5);
  const std::string fromRe("\x66\x41\x0F\x28", 4);
  const auto [plainSize, plain] = loop("init:\nz = 0\nloop:\nz = sqr(z) + #pixel", false);
  EXPECT_EQ(plainSize, 0);
  EXPECT_EQ(count(plain, reloadRe), 0);
  const auto [fastSize, fast] = loop("init:\nz = 0\nloop:\nz = sqr(z) + #pixel", true);
  EXPECT_EQ(fastSize, 18);  // two 9-byte loads
  EXPECT_EQ(count(fast, reloadRe), 1);
  EXPECT_GE(count(fast, fromRe), 1);
  const auto [callSize, call] =
      loop("init:\nfloat func f()\nreturn 1\nendfunc\nz = 0\nloop:\nz = z * f()\nz = sqr(z) + #pixel", true);
  EXPECT_EQ(callSize, 18);
  EXPECT_GE(count(call, reloadRe), 2);
}

// Extended LOOP code hands #z to BAILOUT on the x87 stack only where its last statement stores #z and no
// jump arrives after that store.
TEST(SpeedPaths, ExtendedLoopLeavesZOnTheStackOnlyAfterAFinalStore) {
  const struct {
    const char* Loop;
    bool Leaves;
  } cases[] = {{"z = sqr(z) + #pixel", true},
               {"if real(z) > 0\nz = sqr(z)\nelse\nz = z + #pixel\nendif", false},
               {"z = sqr(z) + #pixel\nfloat t = real(z)", false}};
  for (const auto& c : cases) {
    TFloatConfiguration floats;
    floats.SetFloatType(ftExtended);
    TFormulaConstants constants;
    TCompiledEntry entry(std::string("F {\ninit:\nz = 0\nloop:\n") + c.Loop + "\nbailout:\n|z| < 4\n}\n",
                         CreateFormulaConfiguration(), floats, constants);
    EXPECT_EQ(entry.BackEnd->FindRoutine("LOOP")->LeavesIterateOnFpu(), c.Leaves) << c.Loop;
  }
}

// Extended LOOP and BAILOUT code may hold #z on the x87 stack alone only where it reads #z by one load
// that runs once, writes it only by LOOP's last statement, and calls nothing.
TEST(SpeedPaths, ExtendedSectionsTouchZOnlyAtTheirEnds) {
  const struct {
    const char* Loop;
    const char* Bailout;
    bool LoopAtEnds;
    bool BailoutAtEnds;
  } cases[] = {
      {"z = sqr(z) + #pixel", "|z| <= 4", true, true},
      {"z = sqr(z)\nz = z + #pixel", "|z| <= 4 && real(z) > -1.6", false, false},
      {"w = sqr(z) + #pixel\nz = w + 0.01 * size()", "size() <= 4", false, false},
      {"while |z| < 0.01 * n\nn = n - 1\nendwhile\nz = #pixel * n", "|#pixel| < 2 && |z| <= 4", false, true},
  };
  for (const auto& c : cases) {
    TFloatConfiguration floats;
    floats.SetFloatType(ftExtended);
    TFormulaConstants constants;
    TCompiledEntry entry(std::string("F {\ninit:\nfloat func size()\nreturn |#z|\nendfunc\nint n = 0\ncomplex w = 0\nz = 0\nloop:\n") +
                             c.Loop + "\nbailout:\n" + c.Bailout + "\n}\n",
                         CreateFormulaConfiguration(), floats, constants);
    EXPECT_EQ(entry.BackEnd->FindRoutine("LOOP")->IterateOnlyAtEnds(), c.LoopAtEnds) << c.Loop;
    EXPECT_EQ(entry.BackEnd->FindRoutine("BAILOUT")->IterateOnlyAtEnds(), c.BailoutAtEnds) << c.Bailout;
  }
}

// The loop joins extended LOOP and BAILOUT by what their code noted as it was written: the loads of #z that
// open both, the run-time routine copied right after them (the complex square opens with the squares of
// #z's parts, the norm with their sum), and BAILOUT's last jump, to its end. Where a section opens
// otherwise, no opening is noted and the loop copies the section whole.
TEST(SpeedPaths, ExtendedSectionsNoteWhereTheLoopMayJoinThem) {
  const struct {
    const char* Loop;
    const char* Bailout;
    TRoutineOpening LoopOpens;
    TRoutineOpening BailoutOpens;
  } cases[] = {{"z = sqr(z) + #pixel", "|z| <= 4", roSquares, roNorm},
               {"z = exp(z) + #pixel", "|z| <= 4", roOther, roNorm}};
  for (const auto& c : cases) {
    TFloatConfiguration floats;
    floats.SetFloatType(ftExtended);
    TFormulaConstants constants;
    TCompiledEntry entry(std::string("F {\ninit:\nz = 0\nloop:\n") + c.Loop + "\nbailout:\n" + c.Bailout + "\n}\n",
                         CreateFormulaConfiguration(), floats, constants);
    for (const auto& [name, opening] : {std::pair{"LOOP", c.LoopOpens}, std::pair{"BAILOUT", c.BailoutOpens}}) {
      const TRoutineAssembler::TLoopJoints& joints = entry.BackEnd->FindRoutine(name)->LoopJoints();
      EXPECT_EQ(joints.IterateFpuLoadSize, 2 * TRoutineAssembler::ContextLoadSize) << name << " of " << c.Loop;
      const bool copiedAfterLoads = joints.FirstCopyId >= 0 && joints.FirstCopyPosition == joints.IterateFpuLoadSize;
      const TRoutineOpening noted = copiedAfterLoads ? RunTimeRoutines().Item(joints.FirstCopyId).Opening : roOther;
      EXPECT_EQ(static_cast<int>(noted), static_cast<int>(opening))
          << name << " of " << c.Loop << " opens with " << RoutineName(joints.FirstCopyId);
    }
    const TRoutineAssembler& bailout = *entry.BackEnd->FindRoutine("BAILOUT");
    EXPECT_EQ(bailout.LoopJoints().ExitBranchField, bailout.Size() - 4) << c.Bailout;
  }
}

// Extended constants of 0 and 1 come from FLDZ and FLD1, other constants from the pool: each keeps its exact
// value and sign, including the neighbours of 1 that differ from it only in the last bit.
TEST(SpeedPaths, ExtendedConstantsKeepTheirExactValues) {
  const char* const one = "1";
  const char* const aboveOne = "1.0000000000000000001084202172485504434007452800869941711425781250";  // 1 + 2^-63
  const char* const belowOne = "0.99999999999999999994578989137572477829962735995650291442871093750";  // 1 - 2^-64
  const struct {
    const char* Real;
    const char* Imag;
  } cases[] = {{"0", one}, {"-0", "-1"}, {aboveOne, belowOne}, {"-0.5", "2"}, {one, "0"}};
  const auto bits = [](long double value) {
    std::string text;
    for (size_t i = 10; i-- > 0;) {
      char byte[3];
      std::snprintf(byte, sizeof(byte), "%02x", reinterpret_cast<const uint8_t*>(&value)[i]);
      text += byte;
    }
    return text;
  };
  const bool saved = SpeedPathsEnabled();
  for (const auto& c : cases) {
    SetSpeedPaths(true);
    TFormulaRun run(std::string("init:\nz = (") + c.Real + ", " + c.Imag + ")\nloop:\nbailout:\nfalse", "", pExtended,
                    false);
    SetSpeedPaths(saved);
    // "numiter z.re z.im index": the loop ends in its first turn.
    const std::string result = run.Run(0.25, 0.5, false);
    const std::string expected = "0 " + bits(std::strtold(c.Real, nullptr)) + " " + bits(std::strtold(c.Imag, nullptr));
    EXPECT_EQ(result.substr(0, expected.size()), expected) << c.Real << ", " << c.Imag;
  }
  // (0, 1) and (1, 0) load nothing from the pool: no FLD TBYTE [RIP + disp32] (DB 2D) in INIT.
  for (const char* start : {"(0, 1)", "(1, 0)"}) {
    SetSpeedPaths(true);
    TFloatConfiguration floats;
    floats.SetFloatType(ftExtended);
    TFormulaConstants constants;
    TCompiledEntry entry(std::string("F {\ninit:\nz = ") + start + "\nloop:\nbailout:\nfalse\n}\n",
                         CreateFormulaConfiguration(), floats, constants);
    SetSpeedPaths(saved);
    const TRoutineAssembler& init = *entry.BackEnd->FindRoutine("INIT");
    const std::string code(reinterpret_cast<const char*>(init.Bytes()), init.Size());
    EXPECT_EQ(code.find("\xDB\x2D"), std::string::npos) << start;
  }
}

}  // namespace
}  // namespace zv
