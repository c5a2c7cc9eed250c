#pragma once
// The location of a layer: which part of the complex plane its image shows (centre, magnification,
// rotation, stretch, skew) at the size it is computed for, the mappers that turn a pixel of a run-time
// context into its location in double, extended or arbitrary precision, the image corners kept in step
// with the location, the digits a magnification needs, and the location's parameter text.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "compiler/CompGeneral.h"
#include "compiler/CompRunTimeContext.h"
#include "engine/FracTransforms.h"
#include "foundation/anim/GenValues.h"
#include "foundation/bigfloat/HugeMath.h"
#include "foundation/entries/CompPersistent.h"
#include "platform/Geometry.h"

namespace zv {

// ---- precision

// Digits an arbitrary-precision number may have; every digit count from outside is clamped to this.
constexpr int32_t MinimumPrecisionDigits = 2;
constexpr int32_t MaximumPrecisionDigits = 16384;
int32_t ClampPrecisionDigits(int64_t digits);

// Decimal digits a location needs at this image size and magnification: max(round(log10(max(w, h) x m))
// + 2, 5), rounding half to even.
int32_t LocationDigits(int32_t width, int32_t height, long double magnification);
// Digits of the single-point conversions between pixels and locations: max(round(log10(m) + 10), 10).
int32_t HugePrecisionForMagnification(long double magnification);

// How the arbitrary-precision setting lets a calculation choose its float type.
constexpr int32_t apNever = 0;
constexpr int32_t apWhenNecessary = 1;
constexpr int32_t apAlways = 2;

struct TPrecisionChoice {
  uint8_t FloatType = ftDouble;
  int32_t Digits = 0;  // the clamped digit count the calculation asked for
};
// Up to 16 digits double, up to 20 extended, above that arbitrary when the setting allows it. The sum of
// the demands is clamped to 2..16384 first.
TPrecisionChoice ChoosePrecision(int64_t digits, int32_t arbitrarySetting = apWhenNecessary);

// ---- mappers

// The location values a mapper is prepared from.
struct TLocationValues {
  int32_t Width = 0;
  int32_t Height = 0;
  long double Scale = 0;      // complex units per pixel
  long double Angle = 0;      // degrees
  long double Skew = 0;       // degrees
  long double Stretch = 1;
  std::string CenterReal = "0";
  std::string CenterImag = "0";
};

// Turns the pixel position of a run-time context (screen pixel, which may be fractional and includes the
// offsets) into its location (#pixel) at the float type of the calculation. Map runs on calculation
// threads and only reads the prepared values; Prepare runs on the main thread.
class TLocationMapper {
public:
  virtual ~TLocationMapper() = default;
  virtual void Map(TRunTimeContext& context) const = 0;
  virtual void Prepare(const TLocationValues& values) = 0;
  // The float type it maps at, so that the pixel loop can call the double and extended mappers directly.
  uint8_t FloatType() const { return FFloatType; }

protected:
  explicit TLocationMapper(uint8_t floatType) : FFloatType(floatType) {}

private:
  uint8_t FFloatType;
};

// The double and extended mappers compute, with dx := w2 + x and dy := h2 - y (rows grow downwards):
//   u := (dy T + dx) / stretch; real := (u cos - dy sin) scale + centre real;
//   imaginary := (dy cos + u sin) scale + centre imaginary.
// At the middle pixel dx and dy are 0, so the centre comes out exactly.
template <class T>
class THardwareMapper final : public TLocationMapper {
public:
  using TLocation = std::array<T, 2>;  // real, imaginary
  THardwareMapper() : TLocationMapper(std::is_same_v<T, double> ? ftDouble : ftExtended) {}
  void Map(TRunTimeContext& context) const override {
    const auto& vars = VarsOf(context);
    Place(Locate(vars.ScreenPixel[0], vars.ScreenPixel[1]), context);
  }
  // Map in steps: the terms of a screen row y, the location of a screen position (offsets included)
  // from them, and its placing in the context; for a caller that maps a row of points, each before
  // the context is free for it.
  struct TRow {
    T DyTan, DySin, DyCos;
  };
  TRow RowOf(T y) const {
    const T dy = FH2 - y;
    return {dy * FTan, dy * FSin, dy * FCos};
  }
  TLocation Locate(const TRow& row, T x) const {
    const T dx = FW2 + x;
    const T u = (row.DyTan + dx) * FInvStretch;
    const T re = u * FCos - row.DySin;
    const T im = row.DyCos + u * FSin;
    return {re * FScale + FCenterReal, im * FScale + FCenterImag};
  }
  TLocation Locate(T x, T y) const { return Locate(RowOf(y), x); }
  static void Place(const TLocation& location, TRunTimeContext& context) {
    auto& vars = VarsOf(context);
    vars.Pixel[0] = location[0];
    vars.Pixel[1] = location[1];
  }
  void Prepare(const TLocationValues& values) override;

private:
  static auto& VarsOf(TRunTimeContext& context) {
    if constexpr (std::is_same_v<T, double>)
      return context.Vars.Double;
    else
      return context.Vars.Extended;
  }

  T FW2 = 0, FH2 = 0, FSin = 0, FCos = 1, FTan = 0, FInvStretch = 1, FScale = 0, FCenterReal = 0, FCenterImag = 0;
};

// Prepared at each type's own precision, as the type's calculation would.
template <>
void THardwareMapper<double>::Prepare(const TLocationValues& values);
template <>
void THardwareMapper<long double>::Prepare(const TLocationValues& values);

using TDoubleMapper = THardwareMapper<double>;
using TExtendedMapper = THardwareMapper<long double>;

// Runs on the context's register processor and writes the context's arbitrary-precision location. The
// centre is parsed from its decimal texts so that no digit is lost; the other values come from extended
// numbers.
class THugeMapper final : public TLocationMapper {
public:
  explicit THugeMapper(int32_t digits);
  void Map(TRunTimeContext& context) const override;
  void Prepare(const TLocationValues& values) override;
  int32_t Digits() const { return FDigits; }

private:
  int32_t FDigits;
  THugeFloatMath FCenterReal, FCenterImag;
  THugeFloatMath FW2, FH2, FSin, FCos, FTan, FInvStretch, FScale;
};

std::unique_ptr<TLocationMapper> CreateLocationMapper(uint8_t floatType, int32_t digits);

// ---- the mapping

// "45.5" and "90" rather than "45.5000" and "90.0000": fixed with 4 decimals, trailing zeros and point
// dropped.
std::string AngleText(long double angle);

// Undo captions of value changes.
inline constexpr const char* MappingValueCaptions[] = {"Center", "Magnification", "Rotation Angle", "Stretch",
                                                       "Skew Angle"};

// Flags of WriteToPar.
constexpr uint32_t mwLocationOnly = 1;
constexpr uint32_t mwSelectedTransforms = 2;
constexpr uint32_t mwFileNamesWithoutFolder = 4;
constexpr uint32_t mwExpandedStates = 8;

class TMapping : public TAnimationPersistentContainer {
public:
  using TUndoableChangeEvent = std::function<void(TObject* sender, const std::string& caption)>;

  explicit TMapping(TAnimationContainer* owner);
  ~TMapping() override;

  // ---- values
  IComplexValue& Center() { return *FCenterValue; }
  IFloatValue& Magnification() { return *FMagnificationValue; }
  IFloatValue& Angle() { return *FAngleValue; }
  IFloatValue& Stretch() { return *FStretchValue; }
  IFloatValue& Skew() { return *FSkewValue; }
  IAnimatedObject* CenterObject() { return FCenter.Get(); }
  IAnimatedObject* MagnificationObject() { return FMagnification.Get(); }
  IAnimatedObject* AngleObject() { return FAngle.Get(); }
  IAnimatedObject* StretchObject() { return FStretch.Get(); }
  IAnimatedObject* SkewObject() { return FSkew.Get(); }
  TComplexValue& Corner(int index) { return *FCorners[index]; }

  int32_t ImageWidth() const { return FWidth; }
  int32_t ImageHeight() const { return FHeight; }
  void SetImageWidth(int32_t width);
  void SetImageHeight(int32_t height);
  void SetImageSize(int32_t width, int32_t height);
  int32_t XOffset() const { return FXOffset; }
  int32_t YOffset() const { return FYOffset; }
  void SetOffsets(int32_t x, int32_t y) {
    FXOffset = x;
    FYOffset = y;
  }
  long double Scale() const { return FScale; }
  int32_t GetLocationDigits() const { return FLocationDigits; }
  TLocationValues LocationValues();

  // ---- precision
  const TFloatConfiguration& FloatConfiguration() const { return FFloatConfiguration; }
  // Replaces the mapper by the one of the float type (arbitrary with the digits, clamped) and prepares it.
  void SetFloatType(uint8_t floatType, int32_t digits);
  const TLocationMapper& Mapper() const { return *FMapper; }

  // ---- transformations
  // The values of the predefined symbols the transformations compile against; every change is copied
  // into each of them, and a new one starts with a copy.
  TFormulaConstants& Constants() { return FConstants; }
  TTransformList& Transforms() { return *FTransforms; }
  int32_t TransformsPrecision() const;
  bool TransformsRenderable() const;
  // A transformation with copies of the mapping's float configuration and constants, not yet in the list.
  std::unique_ptr<TTransform> CreateTransform();
  // Inserts at max(current index, 0) in one update and makes it current; undo caption "Add Transformation".
  void AddTransform(std::unique_ptr<TTransform>&& transform);
  // A new transformation on the entry, added as AddTransform adds; on any failure it is freed and the
  // failure passes on.
  void AddTransformEntry(const std::string& fileName, const std::string& entryName);
  int32_t CurrentTransformIndex() const { return FCurrentIndex; }
  TTransform* CurrentTransform() const { return FCurrent; }
  void SelectTransformIndex(int32_t index);
  void SelectTransform(TTransform* transform) { SelectTransformIndex(FTransforms->IndexOf(transform)); }

  // ---- per pixel and per calculation
  // Maps the context's pixel; 0, or 51203 + the index of the transformation that made the pixel solid.
  // It runs for every point: the usual mappers are called directly, and the transformations only
  // when there are any.
  int32_t MapPixel(TRunTimeContext& context) const {
    switch (FMapper->FloatType()) {
      case ftDouble: return MapPixelWith(static_cast<const TDoubleMapper&>(*FMapper), context);
      case ftExtended: return MapPixelWith(static_cast<const TExtendedMapper&>(*FMapper), context);
      default: return MapPixelWith(*FMapper, context);
    }
  }
  // The same through Mapper, which a strip looks up once per run (M: the mapper's own class).
  template <class M>
  int32_t MapPixelWith(const M& mapper, TRunTimeContext& context) const {
    mapper.Map(context);
    return TransformPixel(context);
  }
  // The second half of MapPixel, for a context whose location is already placed.
  int32_t TransformPixel(TRunTimeContext& context) const {
    return context.Common.TransformData != nullptr ? RunTransforms(context) : 0;
  }
  void PrepareCompute(TRunTimeContext& context);
  void RunTransformGlobals(TRunTimeContext& context);
  void FinishCompute(TRunTimeContext& context);

  // ---- single points at arbitrary precision
  void PixelToLocation(IComplexValue& target, double x, double y);
  void LocationToPixel(IComplexValue& location, double& x, double& y);
  struct TMotion {
    double X = 0;
    double Y = 0;
  };
  // Per-frame motion in pixels of the rectangle's corners (left top, right top, right bottom, left
  // bottom): half the way from where each lies one frame earlier to where it lies one frame later.
  void GetCornerLocations(const TRect& rect, TMotion motion[4]);

  // ---- corners
  void UpdateCorners();
  void UpdateCornersIfStale() {
    if (FCornersStale) UpdateCorners();
  }
  bool CornersStale() const { return FCornersStale; }
  void UpdateFromCorners();
  int32_t CornerPrecision();

  // ---- change batching
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate(const std::optional<std::string>& caption = std::nullopt);
  // On a way out by exception: the pending change waits for the next end.
  void AbandonUpdate() noexcept {
    if (FUpdateCount > 0) --FUpdateCount;
  }
  void NotifyChange();
  void NotifyUndoableChange(const std::string& caption);

  // ---- text
  // Reads a "mapping", "location" or "transform" section.
  void ReadFromPar(TParReader& reader, TPackedColor solidColor);
  void WriteToPar(TParWriter& writer, uint32_t flags);
  void LoadFromPar(TParReader& reader) override { ReadFromPar(reader, OpaqueBlack); }
  void SaveToPar(TParWriter& writer) override { WriteToPar(writer, 0); }

  // IAnimationOwner
  void BeforeChange(IInterface* sender) override;
  void ValueChanged(IInterface* sender) override;

  // A value of the location is about to change: the layer stops its calculation here, before the mapper
  // is prepared again.
  std::function<void(TObject* sender)> OnBeforeChange;
  std::function<void(TObject* sender)> OnChange;
  TUndoableChangeEvent OnUndoableChange;

  static constexpr TPackedColor OpaqueBlack = 0xFF000000u;

private:
  void UpdateScale();
  template <class F>
  void WalkTransformBlocks(TRunTimeContext& context, F visit) const;
  int32_t RunTransforms(TRunTimeContext& context) const;
  void OnImageSizeChanged();
  void ApplyPendingChange();
  void CornerChanged(TObject* sender);
  void SetAngleKeepTurns(IFloatValue& value, long double angle);
  void TransformListBeforeChange(TObject* sender);
  void TransformListUndoableChange(TObject* sender, const std::string& caption);
  void TransformListValueChange(TObject* sender);
  void TransformListChanged();
  void UpdateSelection(TTransform* previous);
  void ConstantsChanged(TObject* sender);

  TFloatConfiguration FFloatConfiguration;
  TFormulaConstants FConstants;
  std::unique_ptr<TTransformList> FTransforms;
  std::unique_ptr<TLocationMapper> FMapper;
  TIntfRef<IAnimatedObject> FMagnification, FCenter, FAngle, FStretch, FSkew;
  IComplexValue* FCenterValue = nullptr;
  IFloatValue* FMagnificationValue = nullptr;
  IFloatValue* FAngleValue = nullptr;
  IFloatValue* FStretchValue = nullptr;
  IFloatValue* FSkewValue = nullptr;
  std::unique_ptr<TComplexValue> FCorners[3];
  bool FCornersStale = true;
  int32_t FWidth = 0, FHeight = 0, FXOffset = 0, FYOffset = 0;
  long double FScale = 0;
  int32_t FLocationDigits = 5;
  int32_t FUpdateCount = 0;
  uint8_t FPendingKind = 0;
  std::string FPendingCaption;
  int32_t FGuard = 0;
  int32_t FCurrentIndex = -1;
  TTransform* FCurrent = nullptr;
};

}  // namespace zv
