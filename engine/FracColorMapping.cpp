/*
 * Turns gradient nodes into lookup tables of cubics and evaluates them for the positions that the
 * mapper derives from colouring indexes. Build has to run before Evaluate can show a gradient, and
 * it replaces both tables in place, so the two must not overlap. An index passes through density,
 * transfer and offset to a position, then through one segment search for colour and a separate one
 * for opacity. Generated code reaches the same mapper through the installed hooks.
 */
#include "engine/FracColorMapping.h"

#include <xmmintrin.h>

#include <cmath>

#include "compiler/CompColorMapping.h"
#include "compiler/CompRunTimeContext.h"
#include "engine/FracGradient.h"
#include "foundation/bigfloat/HugeMath.h"

namespace zv {

// The layer image names the same codes as the gradient's table.
static_assert(GradientSteps == GradientEntryCount && ciInsideSolid == GradientInsideColorIndex &&
              ciOutsideSolid == GradientOutsideColorIndex && ciUncomputed == GradientUncalculatedIndex &&
              ciTransformSolid == GradientTransformColorIndex);

namespace {

constexpr float PositionCount = static_cast<float>(GradientPositionCount);

// The curve's parameter runs 0..1 across a segment, while Evaluate works with the distance d from
// its start. Dividing each power by the same power of the width converts between them, and 255
// brings channels to 0..1. With width 0.25 and C1 = 255 the linear coefficient is 4, which gives 1
// at d = 0.25.
void ScaleCurve(float (&coefficients)[4], const TGradientCurve& curve, float width) {
  coefficients[0] = curve.C3 / (width * width * width * 255.0f);
  coefficients[1] = curve.C2 / (width * width * 255.0f);
  coefficients[2] = curve.C1 / (width * 255.0f);
  coefficients[3] = curve.C0 / 255.0f;
}

// Entry i + 1 describes the segment that starts at node i; entry 0 repeats the last one a whole
// turn earlier, for positions before the first node.
template <class TSegment, class F>
void BuildSegments(std::vector<TSegment>& segments, const TGradientItems& list, F&& scale) {
  const int count = list.Count();
  segments.assign(static_cast<size_t>(count) + 1, TSegment());
  for (int i = 0; i < count; ++i) {
    const int32_t position = list.Nodes(i)->WrappedPosition();
    const int32_t next = list.Nodes((i + 1) % count)->WrappedPosition();
    TSegment& segment = segments[static_cast<size_t>(i) + 1];
    segment.Start = static_cast<float>(position) / PositionCount;
    scale(segment, i, TGradientInterpolator::SegmentWidth(position, next));
  }
  // A last node at 300 starts at 0.75, so entry 0 starts at -0.25. Position 0.1 then gets distance
  // 0.35, the same as going on from 0.75 across the wrap.
  segments[0] = segments[static_cast<size_t>(count)];
  segments[0].Start -= 1;
}

// The segment of a position: the one before the first that starts behind it, else the last.
template <class TSegment>
const TSegment& FindSegment(const std::vector<TSegment>& segments, float position) {
  // Entry 0 is not counted, so a table holding just that entry skips the loop and returns it.
  // Starts must ascend; where nodes share a position, the last of them wins.
  const size_t count = segments.size() - 1;
  size_t i = 1;
  while (i <= count && !(position < segments[i].Start)) ++i;
  return segments[i - 1];
}

// Holds the SSE state of C++ code (every exception masked, rounding to nearest) for a scope.
class TDefaultFloatState {
public:
  TDefaultFloatState() : FSaved(_mm_getcsr()) { _mm_setcsr(0x1F80); }
  ~TDefaultFloatState() { _mm_setcsr(FSaved); }
  TDefaultFloatState(const TDefaultFloatState&) = delete;
  TDefaultFloatState& operator=(const TDefaultFloatState&) = delete;

private:
  // The caller's control and status word; putting it back also drops exception flags raised inside
  // the scope.
  unsigned FSaved;
};

class TEngineColoringMapperHooks : public TColoringMapperHooks {
public:
  float MapIndex(const TColoringMapper& mapper, const TRunTimeContext& context) override {
    return mapper.MapIndex(context);
  }
  TFloatColor MapColorSafe(const TColoringMapper& mapper, float index) override { return mapper.MapColorSafe(index); }
};

}  // namespace

// ---- TGradientInterpolator

TGradientInterpolator::TGradientInterpolator() : FColors(1), FOpacities(1) { FOpacities[0].Opacity[3] = 1; }

// From 300 to 100 the difference is -0.5, so the width becomes 0.5. The result is above 0, which
// ScaleCurve needs for its divisions.
float TGradientInterpolator::SegmentWidth(int32_t position, int32_t next) {
  float width = static_cast<float>(next - position) / PositionCount;
  if (!(width > 0)) width += 1;
  return width;
}

void TGradientInterpolator::Build(const TGradient& gradient) {
  const TGradientColorItems& colors = gradient.ColorNodes();
  // Both tables keep at least one entry even without nodes, because FindSegment reads entry 0
  // unconditionally.
  if (colors.Count() == 0) {
    FColors.assign(1, TColorSegment());
  } else {
    BuildSegments(FColors, colors, [&](TColorSegment& segment, int i, float width) {
      ScaleCurve(segment.Red, colors.RedCurve(i), width);
      ScaleCurve(segment.Green, colors.GreenCurve(i), width);
      ScaleCurve(segment.Blue, colors.BlueCurve(i), width);
    });
  }
  const TGradientOpacityItems& opacities = gradient.OpacityNodes();
  if (opacities.Count() == 0) {
    FOpacities.assign(1, TOpacitySegment());
    FOpacities[0].Opacity[3] = 1;
  } else {
    BuildSegments(FOpacities, opacities, [&](TOpacitySegment& segment, int i, float width) {
      ScaleCurve(segment.Opacity, opacities.OpacityCurve(i), width);
    });
  }
}

TFloatColor TGradientInterpolator::Evaluate(float position) const {
  // NaN fails the comparisons and becomes 0, as do negative and huge values; infinity minus itself
  // would give NaN. 2.25 becomes 0.25.
  const float p = position > 0 && position < 1e9f ? position - std::trunc(position) : 0.0f;
  TFloatColor color;
  const TColorSegment& segment = FindSegment(FColors, p);
  float d = p - segment.Start;
  float d2 = d * d;
  const float d3 = d * d2;
  color.Red = segment.Red[0] * d3 + segment.Red[1] * d2 + segment.Red[2] * d + segment.Red[3];
  color.Green = segment.Green[0] * d3 + segment.Green[1] * d2 + segment.Green[2] * d + segment.Green[3];
  color.Blue = segment.Blue[0] * d3 + segment.Blue[1] * d2 + segment.Blue[2] * d + segment.Blue[3];
  // Opacity has its own nodes, so the segment and the distance are found anew.
  const TOpacitySegment& opacity = FindSegment(FOpacities, p);
  d = p - opacity.Start;
  d2 = d * d;
  color.Alpha = opacity.Opacity[0] * d * d2 + opacity.Opacity[1] * d2 + opacity.Opacity[2] * d + opacity.Opacity[3];
  return color;
}

// ---- TColoringMapper

TColoringMapper::TColoringMapper(float density, int32_t offset, uint8_t transfer, bool repeat, uint8_t floatType,
                                 const TGradientInterpolator* interpolator)
    : FDensity(density),
      FInterpolator(interpolator),
      // frac(offset / 400), taken from the remainder so that it is exact for every integer.
      FOffset(static_cast<float>(WrapGradientPosition(offset)) / PositionCount),
      FFloatType(floatType),
      FRepeat(repeat),
      FTransfer(transfer) {}

// ApplyDensity delivers 0 to 1e9, so the root and logarithm are defined. The cap at 100 keeps exp
// finite: an infinite result would make Fraction return NaN.
double TColoringMapper::TransferFunction(double y) const {
  switch (FTransfer) {
    case tfSqr: return 2 * y * y;
    case tfSqrt: return 0.5 * std::sqrt(y);
    case tfCube: return 3 * y * y * y;
    case tfCubeRoot: return 0.33 * std::cbrt(y);
    case tfLog: return std::log(1 + y);
    case tfExp: return std::exp(y < 0 ? 0 : y > 100 ? 100 : y);
    case tfSin: return std::fabs(std::sin(y));
    case tfArcTan: return std::fabs(std::atan(y));
    default: return y;  // none and linear
  }
}

// A missing number counts as index 0.
float TColoringMapper::HugeIndex(const TRunTimeContext& context) {
  const long double index = context.Vars.Huge.Index ? context.Vars.Huge.Index->GetExtended() : 0.0L;
  return static_cast<float>(index);
}

TFloatColor TColoringMapper::MapColor(float index) const {
  if (FInterpolator == nullptr) return {};
  return FInterpolator->Evaluate(ApplyTransfer(ApplyDensity(index)));
}

TFloatColor TColoringMapper::MapColorSafe(float index) const {
  double value;
  {
    // The block confines the changed state to the density product; value is declared outside it to
    // outlive the restore.
    TDefaultFloatState state;
    value = ApplyDensity(index);
  }
  if (FInterpolator == nullptr) return {};
  return FInterpolator->Evaluate(ApplyTransfer(value));
}

void InstallColoringMapper() {
  // Static, so the pointer handed over stays valid after this returns, and repeated calls pass the
  // same object.
  static TEngineColoringMapperHooks hooks;
  InstallColoringMapperHooks(&hooks);
}

}  // namespace zv
