#include "engine/FracCompute.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "compiler/CompErrors.h"
#include "compiler/CompExecutable.h"
#include "compiler/CompObjects.h"
#include "compiler/CompParameters.h"
#include "engine/FracAntiAliasing.h"
#include "engine/FracBuiltinLoops.h"
#include "engine/FracColoring.h"
#include "engine/FracMapping.h"
#include "engine/FracSlots.h"
#include "foundation/CommonUtils.h"
#include "foundation/bigfloat/HugeMath.h"

namespace zv {

namespace {

// The two random numbers of a point come from a generator seeded by the point itself, so that
// they depend neither on the thread nor on the order in which the strips run.
uint64_t NextRandom(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double RandomUnit(uint64_t& state) { return static_cast<double>(NextRandom(state) >> 11) * 0x1.0p-53; }

// Points whose random numbers nothing reads keep these zeros for the run.
void ClearRandoms(TRunTimeContext& context) {
  switch (context.FloatType) {
    case ftExtended:
      context.Vars.Extended.Random[0] = context.Vars.Extended.Random[1] = 0;
      break;
    case ftArbitrary:
      for (THugeFloatMath* number : context.Vars.Huge.Random) HugeNumberHooks().SetZero(number);
      break;
    default:
      context.Vars.Double.Random[0] = context.Vars.Double.Random[1] = 0;
      break;
  }
}

// A class parameter at the top of the list: the class it selects is compiled apart from the slot.
bool HasClassParams(const TParamList& list) {
  for (int32_t i = 0; i < list.Count(); ++i)
    if (dynamic_cast<const TClassParam*>(list.GetParam(i)) != nullptr) return true;
  return false;
}

// A class of the list that is compiled from a formula file, not one of the program's own.
bool UsesCompiledClass(const TClassDeclarationList* classes) {
  if (classes == nullptr) return false;
  const std::vector<TClassDeclaration*>& own = SystemClasses();
  for (int32_t i = 0; i < classes->Count(); ++i)
    if (std::find(own.begin(), own.end(), classes->Item(i)) == own.end()) return true;
  return false;
}

// The numbers of THugeFractalVars in field order.
constexpr int32_t HugeVarCount = 11;
static_assert(sizeof(THugeFractalVars) == HugeVarCount * sizeof(THugeFloatMath*));

}  // namespace

int32_t MultiPassStartLevel(int32_t imageHeight) { return ClampInt(imageHeight / 300 + 3, 2, 4); }

TCompute::TCompute(uint8_t drawingMethod, TMapping& mapping, TComputeFormula& formula, TAbstractColoring& inside,
                   TAbstractColoring& outside, TLayerImage& image, TUpdateRectList& updateList,
                   TLayerStatistics& statistics)
    : FSettings(std::make_unique<TAntiAliasingSettings>()),
      FFormula(formula),
      FImage(image),
      FInside(inside),
      FMapping(mapping),
      FDrawingMethod(drawingMethod),
      FOutside(outside),
      FStatistics(std::make_unique<TComputeStatistics>(statistics)),
      FUpdateRect(std::make_unique<TUpdateRect>(updateList)),
      FContext(CreateRunTimeContext(formula.FloatConfiguration())) {
  try {
    CreateHugeVars();
  } catch (...) {
    FreeHugeVars();
    throw;
  }
}

TCompute::~TCompute() { FreeHugeVars(); }

void TCompute::CreateHugeVars() {
  if (FContext->FloatType != ftArbitrary) return;
  const int32_t digits = ClampPrecisionDigits(FContext->Precision);
  auto** vars = reinterpret_cast<THugeFloatMath**>(&FContext->Vars.Huge);
  for (int32_t i = 0; i < HugeVarCount; ++i) {
    FHugeVars[i] = HugeNumberHooks().CreateNumber(digits);
    vars[i] = FHugeVars[i];
  }
}

void TCompute::FreeHugeVars() noexcept {
  for (THugeFloatMath*& number : FHugeVars) {
    if (number != nullptr) HugeNumberHooks().FreeNumber(number);
    number = nullptr;
  }
}

void TCompute::SetResumePoint(int32_t pass, int32_t column, int32_t row) {
  FPass = pass;
  FResumeColumn = column;
  FResumeRow = row;
}

void TCompute::Stop() {
  // Ordered with the copy in Prepare: a stop that comes while a run starts is never overwritten.
  FStop.store(true);
  FContext->Common.Stop.store(1);
}

// ---- a run

void TCompute::Run() {
  FTimer.Reset();
  FMultiPassStartLevel = zv::MultiPassStartLevel(FImage.GetHeight());
  const bool resuming = FInterrupted;
  // A failure before the first block leaves a fresh strip resuming at its start.
  if (!resuming) MarkResumePoint(FRect.Left, FRect.Top);
  FStatistics->BeginRun();
  try {
    Prepare();
    FMapping.RunTransformGlobals(*FContext);
    FFormula.RunGlobal(*FContext);
    FInside.RunGlobal(*FContext);
    FOutside.RunGlobal(*FContext);
    FPreparationTime = FTimer.Elapsed();
    // A stop leaves GLOBAL code at its next call or loop pass, before it has made every object the
    // points use: no point may run on what it left. The flag is the one the code reads; the next run
    // starts GLOBAL again.
    if (FContext->Common.Stop.load() != 0)
      FInterrupted = true;
    else if (FSettings->PassOn)
      RunAntiAliasing();
    else
      RunMethod();
    FStatistics->Merge();
  } catch (const std::bad_alloc&) {
    FInterrupted = true;
    ErrorManager().AddRunTimeError(nullptr, reOutOfMemory, TSourcePosition{}, std::string());
  } catch (const EOutOfMemory&) {
    FInterrupted = true;
    ErrorManager().AddRunTimeError(nullptr, reOutOfMemory, TSourcePosition{}, std::string());
  } catch (const EStackOverflow&) {
    FInterrupted = true;
    ErrorManager().AddRunTimeError(nullptr, reStackOverflow, TSourcePosition{}, std::string());
  } catch (...) {
    FInterrupted = true;
    ReleaseRunData();
    throw;
  }
  ReleaseRunData();
}

void TCompute::Prepare() {
  PrepareMappers();
  FMapping.PrepareCompute(*FContext);
  FFormula.PrepareCompute(*FContext);
  FInside.AllocateComputeData(*FContext);
  FOutside.AllocateComputeData(*FContext);
  TCommonFractalVars& common = FContext->Common;
  // Compiled code gets both mappers whatever its colouring gives: one that gives colours may call gradient().
  common.InsideMapper = FInsideMapperOwned.get();
  common.OutsideMapper = FOutsideMapperOwned.get();
  // A stop may come between the load and the store: the second look finds it, as Stop writes the
  // flag before the context.
  common.Stop.store(FStop.load() ? 1 : 0);
  if (FStop.load()) common.Stop.store(1);
  if (FInsideEnabled) common.PeriodicityMode = pmOff;
  PreparePeriodicity();
  const uint8_t floatType = FContext->FloatType;
  const bool sameType = FMapping.Mapper().FloatType() == floatType;
  FPointType = sameType && (floatType == ftDouble || floatType == ftExtended) ? floatType : uint8_t{ftArbitrary};
  FPixelRoutine = FFormula.PixelRoutine(*FContext);
  FDirectPixelRoutine = DirectRoutineOf(FPixelRoutine);
  FDrawRandoms = SlotsMayReadRandom();
  if (!FDrawRandoms) ClearRandoms(*FContext);
}

// Only code reads a point's random numbers: the entries of the slots, and the classes they use or
// their class parameters select, which are compiled apart (a slot with any of them counts as reading).
// Every compile knows the program's own classes, which are no code and read none. A formula that is
// not a slot is asked nothing, so its points get them.
bool TCompute::SlotsMayReadRandom() {
  auto mayRead = [](const TAbstractFormula* slot) {
    if (slot == nullptr) return true;
    if (slot->NoFormula()) return false;
    ICompilerFrontEnd& frontEnd = slot->FrontEnd();
    if (frontEnd.IsSymbolUsed(TPredefinedSymbol::Random)) return true;
    return UsesCompiledClass(frontEnd.GetClassDeclarations()) || HasClassParams(slot->Params());
  };
  if (mayRead(dynamic_cast<const TAbstractFormula*>(&FFormula)) || mayRead(&FInside) || mayRead(&FOutside))
    return true;
  TTransformList& transforms = FMapping.Transforms();
  for (int32_t i = 0; i < transforms.Count(); ++i)
    if (mayRead(transforms.Items(i))) return true;
  return false;
}

void TCompute::PrepareMappers() {
  const auto* interpolator = dynamic_cast<const TGradientInterpolator*>(FImage.GetInterpolator());
  auto make = [&](TAbstractColoring& coloring, std::unique_ptr<TColoringMapper>& owned, TColoringMapper*& inUse,
                  TPositionCache& positions, bool& enabled) {
    const int32_t transfer = coloring.Transfer().GetValue();
    owned = std::make_unique<TColoringMapper>(
        static_cast<float>(coloring.Density().GetValue()), coloring.Offset().GetValue(),
        static_cast<uint8_t>(std::clamp<int32_t>(transfer, 0, TransferFunctionCount - 1)),
        coloring.RepeatGradient().GetValue() != 0, coloring.FloatConfiguration().FloatType(), interpolator);
    inUse = coloring.IsDirectColoring() ? nullptr : owned.get();
    if (inUse != nullptr) positions.Reset(*inUse);
    enabled = transfer != tfNone;
  };
  make(FInside, FInsideMapperOwned, FInsideMapper, FInsidePositions, FInsideEnabled);
  make(FOutside, FOutsideMapperOwned, FOutsideMapper, FOutsidePositions, FOutsideEnabled);
}

// The loops check a point for a cycle with the fields start, mask and save counters, which every
// point sets afresh from what is prepared here: start := the hint (0 never checks, -1 at once),
// mask := 2^k - 1 for the interval k, saves left := reload := the bound 2k + 1. The base tolerance
// is the size of a pixel in the plane.
void TCompute::PreparePeriodicity() {
  TCommonFractalVars& common = FContext->Common;
  zv::PreparePeriodicity(*FContext, common.PeriodicityMode, common.MaxIter);
  FPeriodicityInterval = common.PeriodicityInterval;
  FPeriodicityBound = common.PeriodicityBound;
  FPeriodicityMask = FPeriodicityInterval >= 31 ? 0x7FFFFFFFu : (1u << FPeriodicityInterval) - 1;
}

void TCompute::ReleaseRunData() noexcept {
  TRunTimeContext& context = *FContext;
  // Each release stands alone: a failing one must not keep the next from running.
  auto release = [](auto action) {
    try {
      action();
    } catch (...) {
    }
  };
  release([&] { FInside.FreeComputeData(context); });
  release([&] { FOutside.FreeComputeData(context); });
  release([&] { FFormula.FreeComputeData(context); });
  release([&] { FMapping.FinishCompute(context); });
  ReleaseRunTimeObjects(&context);
  context.Common.InsideMapper = nullptr;
  context.Common.OutsideMapper = nullptr;
  FInsideMapper = nullptr;
  FOutsideMapper = nullptr;
  FInsideMapperOwned.reset();
  FOutsideMapperOwned.reset();
  FPixelRoutine = nullptr;
  FDirectPixelRoutine = nullptr;
  FDrawRandoms = true;
  FPointType = ftArbitrary;
  FStop.store(false, std::memory_order_relaxed);
  context.Common.Stop.store(0, std::memory_order_relaxed);
}

// ---- one point
//
// The steps of a point are forced inline into the drawing loops: for pixels that leave after a few
// iterations, the calls and reloads around a point weigh as much as the iterations.

namespace {

// The working values (z, the saved point, the location, the index) start at 0; the screen position
// and, when drawn, the random numbers are set.
template <class TVars, class TFloat>
void StartPoint(TVars& vars, TFloat x, TFloat y, const double* randoms) {
  std::memset(static_cast<void*>(&vars), 0, offsetof(TVars, ScreenPixel));
  vars.Index = 0;
  vars.ScreenPixel[0] = x;
  vars.ScreenPixel[1] = y;
  if (randoms != nullptr) {
    vars.Random[0] = randoms[0];
    vars.Random[1] = randoms[1];
  }
}

void StartHugePoint(THugeFractalVars& vars, long double x, long double y, const double* randoms) {
  IHugeNumberHooks& hooks = HugeNumberHooks();
  for (THugeFloatMath* number :
       {vars.Z[0], vars.Z[1], vars.SavedPoint[0], vars.SavedPoint[1], vars.Pixel[0], vars.Pixel[1], vars.Index})
    hooks.SetZero(number);
  vars.ScreenPixel[0]->SetExtended(x);
  vars.ScreenPixel[1]->SetExtended(y);
  if (randoms != nullptr) {
    vars.Random[0]->SetExtended(randoms[0]);
    vars.Random[1]->SetExtended(randoms[1]);
  }
}

}  // namespace

template <class M>
__attribute__((always_inline)) inline void TCompute::SetPointPosition(int32_t column, int32_t row, int32_t divisor) {
  TRunTimeContext& context = *FContext;
  double randomValues[2];
  const double* randoms = nullptr;
  if (FDrawRandoms) {
    uint64_t seed = (static_cast<uint64_t>(static_cast<uint32_t>(column)) << 32) ^ static_cast<uint32_t>(row);
    seed ^= static_cast<uint64_t>(divisor) * 0xD6E8FEB86659FD93ull;
    randomValues[0] = RandomUnit(seed);
    randomValues[1] = RandomUnit(seed);
    randoms = randomValues;
  }
  auto store = [&](auto x, auto y) {
    // A mapper of its own class maps at the context's float type (the run chose it so).
    if constexpr (std::is_same_v<M, TDoubleMapper>) {
      StartPoint(context.Vars.Double, static_cast<double>(x), static_cast<double>(y), randoms);
    } else if constexpr (std::is_same_v<M, TExtendedMapper>) {
      StartPoint(context.Vars.Extended, static_cast<long double>(x), static_cast<long double>(y), randoms);
    } else {
      switch (context.FloatType) {
        case ftExtended:
          StartPoint(context.Vars.Extended, static_cast<long double>(x), static_cast<long double>(y), randoms);
          break;
        case ftArbitrary:
          StartHugePoint(context.Vars.Huge, static_cast<long double>(x), static_cast<long double>(y), randoms);
          break;
        default:
          StartPoint(context.Vars.Double, static_cast<double>(x), static_cast<double>(y), randoms);
          break;
      }
    }
  };
  const int32_t xOffset = FMapping.XOffset();
  const int32_t yOffset = FMapping.YOffset();
  if (divisor == 1) {
    // A whole pixel's position is an integer that double and extended hold exactly: it is converted
    // straight from the integer.
    context.Common.PixelX = column + xOffset;
    context.Common.PixelY = row + yOffset;
    store(static_cast<int64_t>(column) + xOffset, static_cast<int64_t>(row) + yOffset);
  } else {
    // A subsample divides in extended precision first.
    long double x = static_cast<long double>(column) / divisor;
    long double y = static_cast<long double>(row) / divisor;
    context.Common.PixelX = static_cast<int32_t>(std::floor(x)) + xOffset;
    context.Common.PixelY = static_cast<int32_t>(std::floor(y)) + yOffset;
    x += xOffset;
    y += yOffset;
    store(x, y);
  }
  context.Common.WhiteSqParity = static_cast<uint8_t>((column ^ row) & 1);
}

template <class F>
__attribute__((always_inline)) inline auto TCompute::WithPointMapper(F action) {
  const TLocationMapper& mapper = FMapping.Mapper();
  switch (FPointType) {
    case ftDouble: return action(static_cast<const TDoubleMapper&>(mapper));
    case ftExtended: return action(static_cast<const TExtendedMapper&>(mapper));
    default: return action(mapper);
  }
}

template <class M, bool BothMapped, class L>
__attribute__((always_inline)) inline bool TCompute::CalculatePoint(int32_t column, int32_t row, int32_t divisor,
                                                                    L placeLocation) {
  TRunTimeContext& context = *FContext;
  TCommonFractalVars& common = context.Common;
  SetPointPosition<M>(column, row, divisor);
  const int32_t hint = common.PeriodicityMode == pmOff ? 0 : common.PeriodicityHint;
  common.PeriodicityHint = hint;
  common.PeriodicityInterval = FPeriodicityInterval;
  common.PeriodicityBound = FPeriodicityBound;
  common.PeriodicityStart = static_cast<uint32_t>(hint);
  common.PeriodicityMask = FPeriodicityMask;
  common.PeriodicitySavesLeft = static_cast<uint32_t>(FPeriodicityBound);
  common.PeriodicityReload = static_cast<uint32_t>(FPeriodicityBound);
  std::memset(common.Color, 0, sizeof(common.Color));
  common.Solid = 0;
  common.NumIter = 0;

  placeLocation(context);
  const int32_t transformCode = FMapping.TransformPixel(context);
  if (transformCode != 0) {
    FPointCode = static_cast<uint16_t>(transformCode);
    FPointInside = false;
    if (IsStopped()) return false;
    FStatistics->CountSolid();
    return true;
  }
  if (FDirectPixelRoutine != nullptr)
    FDirectPixelRoutine(&context);
  else if (FPixelRoutine != nullptr)
    RunCompiledCode(FPixelRoutine, &context);
  else
    FFormula.RunPixel(context);
  const int32_t iterations = common.NumIter;
  // Stop is read once: a point counted here is the point the drawing loop stores.
  const bool complete = !IsStopped();
  if (complete) FStatistics->AddIteration(iterations);
  FPointInside = iterations >= common.MaxIter;
  if (FPointInside) {
    common.PeriodicityHint = -1;
    FPointCode = (common.Solid != 0 || !FInsideEnabled) ? ciInsideSolid : 0;
  } else {
    common.PeriodicityHint = std::max(common.MaxIter - iterations - 10, 0);
    FPointCode = (common.Solid != 0 || !FOutsideEnabled) ? ciOutsideSolid : 0;
  }
  // Colours of colourings that give them directly are stored as they are only when both sides map
  // indexes; otherwise they are kept within 0..1 (an undefined channel becomes 0).
  if (!BothMapped && (FInsideMapper == nullptr || FOutsideMapper == nullptr))
    for (float& channel : common.Color) channel = ClampUnitSingle(channel);
  return complete;
}

__attribute__((always_inline)) inline void TCompute::StorePixel(int32_t column, int32_t row) {
  if (FPointCode != 0) {
    FImage.SetIndex(column, row, FPointCode);
    return;
  }
  const TColoringMapper* mapper = FPointInside ? FInsideMapper : FOutsideMapper;
  if (mapper != nullptr) {
    const TPositionCache::TEntry& position = PointPosition();
    FImage.SetMapped(column, row, position.Position, position.Code);
  } else {
    const float* c = FContext->Common.Color;
    FImage.SetColor(column, row, TFloatColor{c[0], c[1], c[2], c[3]});
  }
}

template <class M>
__attribute__((always_inline)) inline bool TCompute::CalculatePoint(const M& mapper, int32_t column, int32_t row,
                                                                    int32_t divisor) {
  return CalculatePoint<M, false>(column, row, divisor, [&](TRunTimeContext& context) { mapper.Map(context); });
}

__attribute__((always_inline)) inline bool TCompute::CalculatePoint(int32_t column, int32_t row, int32_t divisor) {
  return WithPointMapper([&](const auto& mapper) { return CalculatePoint(mapper, column, row, divisor); });
}

__attribute__((always_inline)) inline bool TCompute::ComputeOrStop(int32_t column, int32_t row) {
  return CalculatePoint(column, row, 1) || !StopRequested();
}

template <class M>
__attribute__((always_inline)) inline auto& TCompute::NextLocation() {
  if constexpr (std::is_same_v<M, TDoubleMapper>)
    return FNextDouble;
  else
    return FNextExtended;
}

// A row chooses the way of its points once, not at every point.
template <class M>
bool TCompute::ComputeRowWith(const M& mapper, int32_t row, int32_t x) {
  if constexpr (std::is_same_v<M, TLocationMapper>) {
    for (const int32_t right = FRect.Right; x < right; ++x) {
      MarkResumePoint(x, row);
      if (!CalculatePoint(mapper, x, row, 1) && StopRequested()) return false;
      StorePixel(x, row);
    }
    return true;
  } else {
    if (FImage.GetFormat() == ifIndex && FInsideMapper != nullptr && FOutsideMapper != nullptr)
      return ComputeMappedRow<M, true>(mapper, row, x);
    return ComputeMappedRow<M, false>(mapper, row, x);
  }
}

// Each point's location is mapped while the point before it runs: the loops start from the location
// at once, so mapped in between it would hold up every point by the length of the mapping's chain of
// operations. The terms of the row are mapped once; the locations are the ones Map gives. An index
// image whose points all map to gradient positions (the usual layer) stores each code without asking
// StorePixel which way the point is coloured.
template <class M, bool IndexRow>
__attribute__((always_inline)) inline bool TCompute::ComputeMappedRow(const M& mapper, int32_t row, int32_t x) {
  using TFloat = typename M::TLocation::value_type;
  // The positions SetPointPosition gives a whole pixel.
  const int64_t xOffset = FMapping.XOffset();
  const typename M::TRow rowTerms =
      mapper.RowOf(static_cast<TFloat>(static_cast<int64_t>(row) + FMapping.YOffset()));
  auto& next = NextLocation<M>();
  next = mapper.Locate(rowTerms, static_cast<TFloat>(x + xOffset));
  for (const int32_t right = FRect.Right; x < right; ++x) {
    MarkResumePoint(x, row);
    const bool complete = CalculatePoint<M, IndexRow>(x, row, 1, [&](TRunTimeContext& context) {
      M::Place(next, context);
      next = mapper.Locate(rowTerms, static_cast<TFloat>(x + 1 + xOffset));
    });
    if (!complete && StopRequested()) return false;
    if constexpr (IndexRow) {
      FImage.SetIndex(x, row, FPointCode != 0 ? FPointCode : PointPosition().Code);
    } else {
      StorePixel(x, row);
    }
  }
  return true;
}

bool TCompute::ComputeRow(int32_t row, int32_t x) {
  return WithPointMapper([&](const auto& mapper) { return ComputeRowWith(mapper, row, x); });
}

bool TCompute::ComputePoint(int32_t column, int32_t row, int32_t divisor) { return CalculatePoint(column, row, divisor); }

TFloatColor TCompute::ComputeSample(int32_t column, int32_t row, int32_t divisor) {
  CalculatePoint(column, row, divisor);
  if (FPointCode != 0) return FImage.ColorOfIndex(FPointCode);
  const TColoringMapper* mapper = FPointInside ? FInsideMapper : FOutsideMapper;
  if (mapper != nullptr) return FImage.MappedToFloat(PointPosition().Position);
  const float* c = FContext->Common.Color;
  return TFloatColor{c[0], c[1], c[2], c[3]};
}

// ---- resume state

void TCompute::WriteResumeState(TStream& stream) const {
  WriteStripRecord(stream, TStripRecord{FRect, FState, FPass, FResumeColumn, FResumeRow});
}

void TCompute::ReadResumeState(TStream& stream) {
  ReadResumeState(stream, TRect{0, 0, FImage.GetWidth(), FImage.GetHeight()});
}

void TCompute::ReadResumeState(TStream& stream, const TRect& bounds) {
  const TStripRecord record = ReadStripRecord(stream, bounds);
  FRect = record.Rect;
  FState = record.State;
  FPass = record.Pass;
  FResumeColumn = record.ResumeColumn;
  FResumeRow = record.ResumeRow;
  FInterrupted = record.State == ssInterrupted;
}

// ---- drawing methods

namespace {

class TComputeLinear final : public TComputeAntiAliasing {
public:
  using TComputeAntiAliasing::TComputeAntiAliasing;

protected:
  void RunMethod() override;
};

class TComputeMultiPass : public TComputeAntiAliasing {
public:
  using TComputeAntiAliasing::TComputeAntiAliasing;

protected:
  void RunMethod() override;
  // Refines the block row at row with blocks of size s, from column x; false when stopped.
  virtual bool RefineRow(int32_t row, int32_t size, int32_t x);
  // Calculates the point, stores it and, in blocks above 2 pixels, fills its quarter block; false,
  // storing nothing, when stop was set meanwhile (the point's result is then incomplete).
  bool RefinePoint(int32_t column, int32_t row, int32_t half, int32_t size);
};

class TComputeGuessing final : public TComputeMultiPass {
public:
  using TComputeMultiPass::TComputeMultiPass;

protected:
  bool RefineRow(int32_t row, int32_t size, int32_t x) override;
};

void TComputeLinear::RunMethod() {
  const TRect r = Rect();
  SetPass(0);
  int32_t row = r.Top;
  int32_t x = r.Left;
  if (IsInterrupted()) {
    row = ResumeRow();
    x = ResumeColumn();
  }
  SetInterrupted(false);
  for (; row < r.Bottom; ++row, x = r.Left) {
    SetCurrentRows(row, row + 1);
    if (!ComputeRow(row, x)) return;
  }
}

void TComputeMultiPass::RunMethod() {
  const TRect r = Rect();
  const int32_t level = MultiPassStartLevel();
  if (Pass() < 0 || Pass() > level) SetPass(level);
  const bool resuming = IsInterrupted();
  SetInterrupted(false);
  int32_t row = r.Top;
  int32_t x = r.Left;
  if (resuming) {
    row = ResumeRow();
    x = ResumeColumn();
  } else {
    SetPass(level);
  }
  if (Pass() == level) {
    const int32_t size = 1 << level;
    for (; row < r.Bottom; row += size, x = r.Left) {
      const int32_t bottom = std::min(row + size, r.Bottom);
      SetCurrentRows(row, bottom);
      for (; x < r.Right; x += size) {
        MarkResumePoint(x, row);
        if (!ComputeOrStop(x, row)) return;
        StorePixel(x, row);
        Image().FillFromPixel(x, row, bottom, std::min(x + size, r.Right));
      }
    }
    row = r.Top;
    x = r.Left;
  }
  for (int32_t a = Pass() + 1 > level ? level : Pass() + 1; a >= 1; --a) {
    SetPass(a - 1);
    const int32_t size = 1 << a;
    for (; row < r.Bottom; row += size, x = r.Left)
      if (!RefineRow(row, size, x)) return;
    row = r.Top;
    x = r.Left;
  }
}

bool TComputeMultiPass::RefinePoint(int32_t column, int32_t row, int32_t half, int32_t size) {
  if (!ComputeOrStop(column, row)) return false;
  StorePixel(column, row);
  if (size > 2)
    Image().FillFromPixel(column, row, std::min(row + half, Rect().Bottom), std::min(column + half, Rect().Right));
  return true;
}

bool TComputeMultiPass::RefineRow(int32_t row, int32_t size, int32_t x) {
  const TRect r = Rect();
  const int32_t half = size / 2;
  SetCurrentRows(row, std::min(row + size, r.Bottom));
  for (; x < r.Right; x += size) {
    MarkResumePoint(x, row);
    const int32_t c = x + half;
    const int32_t m = row + half;
    if (c < r.Right && m < r.Bottom && !RefinePoint(c, m, half, size)) return false;
    if (c < r.Right && !RefinePoint(c, row, half, size)) return false;
    if (m < r.Bottom && !RefinePoint(x, m, half, size)) return false;
  }
  return true;
}

// A point is guessed only when the next block lies inside the strip and the point's value (from
// the coarser pass) equals every listed neighbour. Neighbours left of the strip and the row above
// it belong to other strips, which other threads write: they count as different, so points at
// every edge of a strip are calculated and the image does not depend on the order of the strips.
// It does depend on where the strips are cut, and a halving cuts them wherever the threads stand
// when one runs short: a point on such an edge is calculated where another calculation of the same
// layer guessed it. Two calculations thus differ only at points that guessing gets wrong in at
// least one of them.
bool TComputeGuessing::RefineRow(int32_t row, int32_t size, int32_t x) {
  const TRect r = Rect();
  const TLayerImage& image = Image();
  const int32_t half = size / 2;
  SetCurrentRows(row, std::min(row + size, r.Bottom));
  struct TNeighbour {
    int32_t X, Y;
  };
  auto agrees = [&](int32_t px, int32_t py, std::initializer_list<TNeighbour> neighbours) {
    for (const TNeighbour& n : neighbours)
      if (n.X < r.Left || n.Y < r.Top || !image.SamePixel(px, py, n.X, n.Y)) return false;
    return true;
  };
  for (; x < r.Right; x += size) {
    MarkResumePoint(x, row);
    const int32_t c = x + half;
    const int32_t m = row + half;
    const int32_t x2 = x + size;
    const int32_t y2 = row + size;
    const int32_t above = row - half;  // at the strip's top edge: outside, so different
    const bool guessable = x2 < r.Right && y2 < r.Bottom;
    bool centreOpen = c < r.Right && m < r.Bottom;
    bool topOpen = c < r.Right;
    bool leftOpen = m < r.Bottom;
    auto centreNeeded = [&] {
      return centreOpen && !(guessable && agrees(c, m, {{x2, y2}, {x2, row}, {x, y2}, {c, row}, {x, m}}));
    };
    auto topNeeded = [&] {
      return topOpen &&
             !(guessable && agrees(c, row, {{c, m}, {x2, row}, {c, above}, {x, above}, {x2, above}, {x, m}}));
    };
    auto leftNeeded = [&] {
      return leftOpen && !(guessable && agrees(x, m, {{c, m}, {x, y2}, {x - half, m}, {x - half, row}, {c, row}}));
    };
    for (;;) {
      if (centreNeeded()) {
        if (!RefinePoint(c, m, half, size)) return false;
        centreOpen = false;
      }
      if (topNeeded()) {
        if (!RefinePoint(c, row, half, size)) return false;
        topOpen = false;
      } else if (leftNeeded()) {
        if (!RefinePoint(x, m, half, size)) return false;
        leftOpen = false;
      } else {
        break;
      }
    }
    for (const bool guessed : {centreOpen, topOpen, leftOpen})
      if (guessed) Statistics().CountGuess();
  }
  return true;
}

}  // namespace

std::unique_ptr<TCompute> CreateCompute(uint8_t drawingMethod, TMapping& mapping, TComputeFormula& formula,
                                        TAbstractColoring& inside, TAbstractColoring& outside, TLayerImage& image,
                                        TUpdateRectList& updateList, TLayerStatistics& statistics) {
  switch (drawingMethod) {
    case dmGuessing:
      return std::make_unique<TComputeGuessing>(drawingMethod, mapping, formula, inside, outside, image, updateList,
                                                statistics);
    case dmMultiPass:
      return std::make_unique<TComputeMultiPass>(drawingMethod, mapping, formula, inside, outside, image, updateList,
                                                 statistics);
    default:
      return std::make_unique<TComputeLinear>(dmLinear, mapping, formula, inside, outside, image, updateList,
                                              statistics);
  }
}

}  // namespace zv
