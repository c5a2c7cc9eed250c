#pragma once
// From a colouring's index to a colour. TColoringMapper applies the colouring's density, transfer
// function, offset and repeat setting and yields a gradient position in [0, 1);
// TGradientInterpolator evaluates the gradient at a position as a float colour from cubics built
// once per gradient change. Both are read by every calculation thread and never change while a
// calculation runs: mapping a pixel allocates nothing and takes no lock.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "compiler/CompRunTimeContext.h"
#include "engine/FracImage.h"
#include "foundation/GenColor.h"

namespace zv {

class TGradient;

// Transfer functions by index, as the colouring's choice names them.
constexpr uint8_t tfNone = 0;
constexpr uint8_t tfLinear = 1;
constexpr uint8_t tfSqr = 2;
constexpr uint8_t tfSqrt = 3;
constexpr uint8_t tfCube = 4;
constexpr uint8_t tfCubeRoot = 5;
constexpr uint8_t tfLog = 6;
constexpr uint8_t tfExp = 7;
constexpr uint8_t tfSin = 8;
constexpr uint8_t tfArcTan = 9;
constexpr uint8_t TransferFunctionCount = 10;
constexpr const char* TransferFunctionNames = "none,linear,sqr,sqrt,cube,cuberoot,log,exp,sin,arctan";

// Where a position stops when the gradient does not repeat: just before its end.
constexpr double NonRepeatingEnd = 0.9975;
// Largest index after the density step.
constexpr double MaximumDensityIndex = 1e9;

// The layer image holds it as its gradient evaluator; mappers call it directly.
class TGradientInterpolator final : public TGradientEvaluator {
public:
  // Start position, then the cubic coefficients (t^3, t^2, t, 1) of each channel, in 0..1 units.
  struct TColorSegment {
    float Start = 0;
    float Red[4] = {};
    float Green[4] = {};
    float Blue[4] = {};
  };
  struct TOpacitySegment {
    float Start = 0;
    float Opacity[4] = {};
  };

  // Black with opacity 1 until built.
  TGradientInterpolator();

  void Build(const TGradient& gradient);
  // Not clamped: a curve may overshoot 0..1 a little.
  TFloatColor Evaluate(float position) const override;

  // (next - position) / 400, plus 1 when not above 0: the last segment wraps, one node spans all.
  static float SegmentWidth(int32_t position, int32_t next);
  const std::vector<TColorSegment>& ColorSegments() const { return FColors; }
  const std::vector<TOpacitySegment>& OpacitySegments() const { return FOpacities; }

private:
  std::vector<TColorSegment> FColors;
  std::vector<TOpacitySegment> FOpacities;
};

class TColoringMapper {
public:
  // The colouring's values when the calculation starts; later changes of the colouring do not
  // reach an existing mapper. The offset counts in 1/400 of the gradient.
  TColoringMapper(float density, int32_t offset, uint8_t transfer, bool repeat, uint8_t floatType,
                  const TGradientInterpolator* interpolator);

  // The gradient position of the context's colouring index, read at the mapper's float type:
  // PositionOf (IndexOf).
  float MapIndex(const TRunTimeContext& context) const { return PositionOf(IndexOf(context)); }
  // The context's colouring index as a single.
  float IndexOf(const TRunTimeContext& context) const;
  float PositionOf(float index) const { return ApplyTransfer(ApplyDensity(index)); }
  TFloatColor MapColor(float index) const;
  // The same with the floating-point state of C++ code around the density step, for callers that
  // come from generated code.
  TFloatColor MapColorSafe(float index) const;
  // index x density, 0 for a negative or undefined result and at most 1e9.
  double ApplyDensity(float index) const {
    const double value = static_cast<double>(index) * static_cast<double>(FDensity);
    if (!(value >= 0)) return 0;
    return value > MaximumDensityIndex ? MaximumDensityIndex : value;
  }
  // The transfer function, then the offset and the repeat setting: a position in [0, 1).
  float ApplyTransfer(double value) const {
    return Position(FTransfer <= tfLinear ? value : TransferFunction(value));
  }

  float GetDensity() const { return FDensity; }
  float GetOffset() const { return FOffset; }
  uint8_t GetTransfer() const { return FTransfer; }
  bool GetRepeat() const { return FRepeat; }

private:
  // The transfer functions beyond none and linear (which give the value itself).
  double TransferFunction(double y) const;
  float Position(double r) const {
    const double offset = FOffset;
    if (!FRepeat && r >= NonRepeatingEnd) return static_cast<float>(Fraction(NonRepeatingEnd + offset));
    return static_cast<float>(Fraction(r + offset));
  }
  static double Fraction(double value) { return value - std::trunc(value); }
  static float HugeIndex(const TRunTimeContext& context);

  float FDensity;
  const TGradientInterpolator* FInterpolator;  // the layer image's, not owned
  float FOffset;
  uint8_t FFloatType;
  bool FRepeat;
  uint8_t FTransfer;
};

// Every point comes through here: the float type's index as a single, without the detour through
// extended for double (double to extended is exact, so the single is the same).
inline float TColoringMapper::IndexOf(const TRunTimeContext& context) const {
  switch (FFloatType) {
    case ftExtended: return static_cast<float>(context.Vars.Extended.Index);
    case ftArbitrary: return HugeIndex(context);
    default: return static_cast<float>(context.Vars.Double.Index);
  }
}

// A strip's memory of the gradient positions its mapper gave last, with the index-image code of each.
// The position is a function of the single-precision index alone, and an iteration colouring gives
// one index per iteration count, so most points find theirs here instead of in a chain of
// conversions. Direct-mapped; every slot starts with an index and its true position, so no slot
// needs a mark of its own.
class TPositionCache {
public:
  struct TEntry {
    uint32_t Key;  // the index's bits
    float Position;
    uint16_t Code;  // TLayerImage::MappedCode (Position)
  };

  void Reset(const TColoringMapper& mapper) {
    FMapper = &mapper;
    FSlots.fill(EntryOf(std::numeric_limits<float>::quiet_NaN()));
  }
  const TEntry& Lookup(const TRunTimeContext& context) {
    const float index = FMapper->IndexOf(context);
    const uint32_t key = std::bit_cast<uint32_t>(index);
    TEntry& slot = FSlots[(key * 0x9E3779B1u) >> (32 - SlotBits)];
    if (slot.Key != key) slot = EntryOf(index);
    return slot;
  }
  float Position(const TRunTimeContext& context) { return Lookup(context).Position; }

private:
  static constexpr int32_t SlotBits = 9;
  TEntry EntryOf(float index) const {
    const float position = FMapper->PositionOf(index);
    return TEntry{std::bit_cast<uint32_t>(index), position, TLayerImage::MappedCode(position)};
  }

  const TColoringMapper* FMapper = nullptr;
  std::array<TEntry, size_t{1} << SlotBits> FSlots{};
};

// Lets the colour routines of compiled code reach the mappers (at start-up).
void InstallColoringMapper();

}  // namespace zv
