#pragma once
// The built-in formulas (Mandelbrot and Julia, z = z^2 + c) and the routine that runs when a formula has
// no loop at all. The routines are built once, at start-up, into the code arena with our own encoder, one
// per formula and float type; they are entry routines that run through RunCompiledCode and call the
// colourings' parts through the context, as the compiled per-pixel routine does.
//
// Double and extended precision iterate on the x87 stack with 64-bit mantissas; they differ only in the
// width of z, c and the saved point in memory. Every step's bailout test is made in registers against a
// threshold (BailoutThreshold) that sends the few steps near it to the exact test, so a pixel leaves at
// the step that exceeded. Without LOOP parts and without periodicity checking the steps run in unrolled
// chunks of eight, and the stop flag is read once per chunk (once per step where steps run one at a
// time). A pixel whose colourings give no INIT or LOOP code and an x87 index runs a plain routine that
// leaves MXCSR as it finds it. Arbitrary
// precision runs the same loop with one call of the program's arithmetic per step.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompRunTimeContext.h"

namespace zv {

class THugeFloatMath;
class TParamInfoList;

constexpr int32_t biMandelbrot = 0;
constexpr int32_t biJulia = 1;

// Bytes of a built-in formula's data block.
constexpr int32_t BuiltInDataSize = 128;

// The parameter values of a built-in formula as their decimal texts: the start (Mandelbrot) or seed
// (Julia) and the bailout. An empty text gives 0.
struct TBuiltInValues {
  std::string Real, Imaginary;
  std::string Bailout = "4";
};

class TBuiltInFormula {
public:
  TBuiltInFormula(int32_t index, std::string title, std::vector<std::string> paramNames);
  ~TBuiltInFormula();
  TBuiltInFormula(TBuiltInFormula&&) noexcept;

  int32_t Index() const { return FIndex; }
  const std::string& Title() const { return FTitle; }
  // "start" or "seed", then "bailout".
  const std::vector<std::string>& ParamNames() const { return FParamNames; }
  // The same as declarations, for a slot whose entry declares no parameters: the complex start or seed
  // (default 0) and the float bailout (default 4).
  const TParamInfoList& ParamInfos() const { return *FParamInfos; }
  int32_t ComputeDataSize() const { return BuiltInDataSize; }

  // The data block at the context's formula data pointer, filled from the values at the context's float
  // type (at arbitrary precision with numbers at the processor's digits).
  void PrepareData(TRunTimeContext& context, const TBuiltInValues& values) const;
  // Frees the numbers and the block; nothing when there is none.
  void FreeData(TRunTimeContext& context) const;
  // Runs the routine of the context's float type on the pixel location in the context.
  void Run(TRunTimeContext& context) const;
  const void* Routine(uint8_t floatType) const;
  // The routine Run runs on this context: the plain one when the colourings' parts let it.
  const void* RoutineFor(const TRunTimeContext& context) const;

private:
  int32_t FIndex;
  std::string FTitle;
  std::vector<std::string> FParamNames;
  std::unique_ptr<TParamInfoList> FParamInfos;
};

class TBuiltInManager {
public:
  TBuiltInManager();
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const TBuiltInFormula& Items(int32_t index) const { return FItems[static_cast<size_t>(index)]; }
  // The formula without loop: outside after one iteration, z = 0.
  void RunEmpty(uint8_t floatType, TRunTimeContext& context) const;
  const void* EmptyRoutine(uint8_t floatType) const;

private:
  std::vector<TBuiltInFormula> FItems;
};

// A bound for the loops' bailout test (s rounded to a double has its upper word above the bailout's,
// unsigned): no s below it exceeds, and every s that exceeds is above it, within half a unit of a double
// when the bailout's upper word is below that of +inf; +inf otherwise, where no finite s exceeds.
double BailoutThreshold(double bailout);

// Start-up: builds the routines. The programs call it once before calculation threads exist; the manager
// calls it too, so it is never missing.
void StartBuiltInLoops();
const TBuiltInManager& BuiltInManager();

// The numbers behind z, the saved point and the pixel location of an arbitrary-precision context, which
// the loops and the mapping read and write: made at the processor's digits, freed (and the context's
// pointers cleared) with this object. Nothing at the other float types.
class THugeWorkingValues {
public:
  explicit THugeWorkingValues(TRunTimeContext& context);
  ~THugeWorkingValues();
  THugeWorkingValues(const THugeWorkingValues&) = delete;
  THugeWorkingValues& operator=(const THugeWorkingValues&) = delete;

private:
  TRunTimeContext& FContext;
  std::vector<std::unique_ptr<THugeFloatMath>> FNumbers;
};

// ---- periodicity checking
//
// A calculation prepares the working interval k, the bound and the tolerances once (periodicity modes
// 1 conservative, 2 normal, 3 rough; 0 off); each pixel then turns the hint left by the pixel before it
// (0: never check, -1: check at once, else the remaining count below which checking begins) into the
// fields the loops read:
//   start := hint; mask := 2^k - 1, so a point is saved every 2^k iterations at first and every other
//   iteration is compared with it; saves left := reload := the bound 2k + 1, after which the mask widens
//   to 2 mask + 1 and longer cycles get their chance.
// The tolerance is the size of one pixel (the mapping's scale) over 1024, times 0.25, 0.5 or 1 by mode.
void PreparePeriodicity(TRunTimeContext& context, uint8_t mode, int32_t maxIter);
void PreparePixelPeriodicity(TRunTimeContext& context);
// The hint for the next pixel after one that took `iterations`: -1 after an inside point, else the
// remaining count where this one left, less a margin of 10.
int32_t NextPeriodicityHint(int32_t iterations, int32_t maxIter);

}  // namespace zv
