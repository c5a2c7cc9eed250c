/*
 * Maps pixels of an image to points of the complex plane and back, and runs the list of
 * transformations for a calculation. The animated centre, magnification, angle, stretch and skew
 * are the master values; UpdateScale derives the units per pixel from them and prepares the
 * mapper, while three corner points give a second view that can be edited too. FGuard keeps the
 * two views from updating each other in a circle. Changes are collected as one pending report and
 * delivered when the outermost update ends. A calculation calls PrepareCompute first, then the
 * walks over the transformation block, and FinishCompute last, with the list unchanged in between.
 */
#include "engine/FracMapping.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/anim/AnimComplex.h"
#include "foundation/anim/AnimFloats.h"
#include "foundation/bigfloat/HugeFPU.h"
#include "foundation/GenDataAlloc.h"
#include "foundation/GenUtils.h"

namespace zv {

namespace {

constexpr long double PiL = 3.141592653589793238462643383279502884L;
constexpr long double RadiansPerDegreeL = PiL / 180.0L;
// Taken in double rather than narrowed from the extended constant, so the double mapper and the
// single-point conversions work in one precision.
constexpr double RadiansPerDegree = 3.141592653589793238462643383279502884 / 180.0;

// Integer division truncating toward zero, as the half sizes take it.
int32_t Half(int32_t size) { return size / 2; }

// Arbitrary-precision helpers for single points and corners.
THugeFloatMath HugeFromText(int32_t digits, const std::string& text) {
  THugeFloatMath value(digits);
  value.Parse(text);
  return value;
}

// Takes an extended number into a value of the given digits. It adds no accuracy: the extra digits
// matter once a centre parsed from text is added to it.
THugeFloatMath HugeFromExtended(int32_t digits, long double x) {
  THugeFloatMath value(digits);
  value.SetExtended(x);
  return value;
}

}  // namespace

// ---- precision

int32_t ClampPrecisionDigits(int64_t digits) {
  // Clamped while still 64 bits wide, so that a huge sum of digits cannot wrap when it is
  // narrowed.
  return static_cast<int32_t>(std::clamp<int64_t>(digits, MinimumPrecisionDigits, MaximumPrecisionDigits));
}

// The decimal digits needed to tell neighbouring pixels apart: the magnitude of the longer side
// times the magnification, plus two. 640 x 480 at magnification 1 gives log10(640) = 2.8, rounded
// 3, so 5 digits; at 1e15 it is 17.8, rounded 18, so 20.
int32_t LocationDigits(int32_t width, int32_t height, long double magnification) {
  const long double extent = static_cast<long double>(std::max(width, height)) * magnification;
  // Written as a negated comparison so that NaN is caught as well; it would pass a test for extent
  // <= 0.
  if (!(extent > 0) || !std::isfinite(extent)) return 5;
  // nearbyint rounds half to even in the default rounding mode.
  const long double digits = std::nearbyint(std::log10(extent)) + 2;
  return static_cast<int32_t>(std::clamp<long double>(digits, 5, MaximumPrecisionDigits));
}

// Digits for single points and corners, independent of the image size: ten more than the
// magnification's power of ten. Magnification 1 gives 10 and 1e20 gives 30; below 1 the lower
// bound of 10 holds.
int32_t HugePrecisionForMagnification(long double magnification) {
  if (!(magnification > 0) || !std::isfinite(magnification)) return 10;
  const long double digits = std::nearbyint(std::log10(magnification) + 10);
  return static_cast<int32_t>(std::clamp<long double>(digits, 10, MaximumPrecisionDigits));
}

// The setting apAlways wins over the digits; apNever only rules out the arbitrary type, so what
// extended cannot hold is still calculated in extended. With 25 digits the answer is ftArbitrary
// normally and ftExtended under apNever; 18 digits give ftExtended under both.
TPrecisionChoice ChoosePrecision(int64_t digits, int32_t arbitrarySetting) {
  TPrecisionChoice choice;
  // The digits are returned for the hardware types too, where they tell what the location would
  // need and not what the type delivers.
  choice.Digits = ClampPrecisionDigits(digits);
  if (arbitrarySetting == apAlways) {
    choice.FloatType = ftArbitrary;
  } else if (choice.Digits <= 16) {
    choice.FloatType = ftDouble;
  } else if (choice.Digits <= 20 || arbitrarySetting == apNever) {
    choice.FloatType = ftExtended;
  } else {
    choice.FloatType = ftArbitrary;
  }
  return choice;
}

// ---- mappers
//
// Every mapper computes what the double and extended ones in the header do.

template <>
void THardwareMapper<double>::Prepare(const TLocationValues& values) {
  // The signs differ because screen rows count downwards and imaginary parts upwards: the
  // horizontal offset is x + FW2, the vertical one FH2 - y. For 640 x 480 pixel (0, 0) lies at
  // (-320, 240) from the centre.
  FW2 = -static_cast<double>(Half(values.Width));
  FH2 = static_cast<double>(Half(values.Height));
  const double angle = static_cast<double>(values.Angle) * RadiansPerDegree;
  FSin = std::sin(angle);
  FCos = std::cos(angle);
  FTan = std::tan(-static_cast<double>(values.Skew) * RadiansPerDegree);
  // Kept as a reciprocal so that each pixel costs a multiplication instead of a division. The
  // stretch must not be zero, which the exclusive minimum set in the TMapping constructor ensures.
  FInvStretch = 1.0 / static_cast<double>(values.Stretch);
  FScale = static_cast<double>(values.Scale);
  // The centre arrives as text and is narrowed only here, so digits beyond a double are lost in
  // this mapper alone.
  FCenterReal = static_cast<double>(TextToFloat(values.CenterReal));
  FCenterImag = static_cast<double>(TextToFloat(values.CenterImag));
}

// The same steps as for double, but nothing is narrowed: scale, angle and centre keep the full
// width of long double.
template <>
void THardwareMapper<long double>::Prepare(const TLocationValues& values) {
  FW2 = -static_cast<long double>(Half(values.Width));
  FH2 = static_cast<long double>(Half(values.Height));
  const long double angle = values.Angle * RadiansPerDegreeL;
  FSin = std::sin(angle);
  FCos = std::cos(angle);
  FTan = std::tan(-values.Skew * RadiansPerDegreeL);
  FInvStretch = 1.0L / values.Stretch;
  FScale = values.Scale;
  FCenterReal = TextToFloat(values.CenterReal);
  FCenterImag = TextToFloat(values.CenterImag);
}

// All numbers take their size from the clamped FDigits, not from the argument. Members are
// initialised in the order of their declaration, so FDigits has to stay declared before them.
THugeMapper::THugeMapper(int32_t digits)
    : TLocationMapper(ftArbitrary),
      FDigits(ClampPrecisionDigits(digits)),
      FCenterReal(FDigits),
      FCenterImag(FDigits),
      FW2(FDigits),
      FH2(FDigits),
      FSin(FDigits),
      FCos(FDigits),
      FTan(FDigits),
      FInvStretch(FDigits),
      FScale(FDigits) {}

// The sines, the tangent and the scale are worked out in extended precision only. Their errors
// shrink with the distance from the centre, whereas the centre itself needs every digit and is
// therefore parsed from its text.
void THugeMapper::Prepare(const TLocationValues& values) {
  const long double angle = values.Angle * RadiansPerDegreeL;
  FW2.SetExtended(-static_cast<long double>(Half(values.Width)));
  FH2.SetExtended(static_cast<long double>(Half(values.Height)));
  FSin.SetExtended(std::sin(angle));
  FCos.SetExtended(std::cos(angle));
  FTan.SetExtended(std::tan(-values.Skew * RadiansPerDegreeL));
  FInvStretch.SetExtended(1.0L / values.Stretch);
  FScale.SetExtended(values.Scale);
  FCenterReal.Parse(values.CenterReal);
  FCenterImag.Parse(values.CenterImag);
}

// Calculates on the processor's register stack, whose content the notes on the right give with the
// top first. With u = (dx + dy T) / stretch the result is (u cos - dy sin, dy cos + u sin) * scale
// + centre. The stack must end as it began, since this runs for pixel after pixel; at most four
// registers are in use.
void THugeMapper::Map(TRunTimeContext& context) const {
  THugeProcessor& p = *context.Common.HugeProcessor;
  THugeFractalVars& vars = context.Vars.Huge;
  p.PushValue(vars.ScreenPixel[0]);  // x
  p.PushValue(&FW2);
  p.AddToRegisterPop(1);             // dx
  p.PushValue(&FH2);
  p.PushValue(vars.ScreenPixel[1]);
  p.SubtractToRegisterPop(1);        // dy, dx
  p.PushValue(&FTan);
  p.MultiplyRegister(1);             // dy T, dy, dx
  p.AddToRegisterPop(2);             // dy, dx + dy T
  p.Exchange(1);
  p.PushValue(&FInvStretch);
  p.MultiplyToRegisterPop(1);        // u, dy
  p.PushValue(&FCos);
  p.MultiplyRegister(1);             // u cos, u, dy
  p.PushValue(&FSin);
  // Multiplies the pushed sine by dy, three registers down, and leaves dy where it is. Both u and
  // dy are needed again for the imaginary part, so the real part works on copies.
  p.MultiplyRegister(3);             // dy sin, u cos, u, dy
  p.SubtractToRegisterPop(1);        // u cos - dy sin, u, dy
  p.PushValue(&FScale);
  p.MultiplyToRegisterPop(1);
  p.PushValue(&FCenterReal);
  p.AddToRegisterPop(1);
  p.PopToValue(vars.Pixel[0]);       // u, dy
  // From here u and dy are used for the last time, so they are overwritten in place, and the stack
  // is empty after the final pop.
  p.PushValue(&FSin);
  p.MultiplyToRegisterPop(1);        // u sin, dy
  p.Exchange(1);
  p.PushValue(&FCos);
  p.MultiplyToRegisterPop(1);        // dy cos, u sin
  p.AddToRegisterPop(1);
  p.PushValue(&FScale);
  p.MultiplyToRegisterPop(1);
  p.PushValue(&FCenterImag);
  p.AddToRegisterPop(1);
  p.PopToValue(vars.Pixel[1]);
}

// Any type other than extended and arbitrary gets the double mapper, so the result is never null.
// The digits matter to the arbitrary mapper only. The caller has to Prepare the new mapper before
// it maps a pixel.
std::unique_ptr<TLocationMapper> CreateLocationMapper(uint8_t floatType, int32_t digits) {
  switch (floatType) {
    case ftExtended:
      return std::make_unique<TExtendedMapper>();
    case ftArbitrary:
      return std::make_unique<THugeMapper>(digits);
    default:
      return std::make_unique<TDoubleMapper>();
  }
}

// ---- texts

std::string AngleText(long double angle) {
  // Fixed notation is kept for magnitudes below 1e8, which also bounds the text to a few
  // characters of the buffer; infinities, NaN and larger values go to the general format.
  if (!std::isfinite(angle) || std::fabs(angle) >= 1e8L) return FormatFloatGeneral(angle, 8);
  // Eight significant digits first, then four decimals; never the locale's decimal point.
  char buffer[64];
  // One digit before the point and seven after it make the eight significant digits. 12.3456789
  // becomes 1.2345679e+01 here and 12.3457 in the second pass.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, angle, std::chars_format::scientific, 7);
  long double rounded = 0;
  std::from_chars(buffer, result.ptr, rounded);
  result = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 4);
  std::string text(buffer, result.ptr);
  // The zeros are stripped back to the decimal point at most, so 100.0000 ends as 100 and 30.5000
  // as 30.5.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // A tiny negative angle such as -0.00001 rounds to -0.0000 and would otherwise keep its sign.
  if (text == "-0") text = "0";
  return text;
}

// ---- TMapping

TMapping::TMapping(TAnimationContainer* owner) : TAnimationPersistentContainer(owner) {
  // Each animated value gets this object as its owner, through which its changes come back to
  // BeforeChange and ValueChanged.
  const TIntfRef<IAnimationOwner> self(static_cast<IAnimationOwner*>(this));
  // The magnification is created before the centre, which takes it as an argument. Its exclusive
  // minimum of 0 keeps the divisions by it in UpdateScale and UpdateCorners defined.
  FMagnification = CreateAnimatedFloat(self, "1", rfMinimum | rfMinimumExclusive | rfMaximum | rfExponential, 0,
                                       1e4000L);
  FMagnificationValue = QueryIntf<IFloatValue>(FMagnification.Get()).Get();
  FCenter = CreateAnimatedCenter(self, QueryIntf<IAnimatedFloatValue>(FMagnification.Get()));
  FCenterValue = QueryIntf<IComplexValue>(FCenter.Get()).Get();
  // The angle has no limits, so an animation can turn the image several times; SetAngleKeepTurns
  // relies on this.
  FAngle = CreateAnimatedFloat(self, "0", 0, 0, 0);
  FAngleValue = QueryIntf<IFloatValue>(FAngle.Get()).Get();
  FStretch = CreateAnimatedFloat(self, "1", rfMinimum | rfMinimumExclusive | rfMaximum | rfExponential, 0, 1e100L);
  FStretchValue = QueryIntf<IFloatValue>(FStretch.Get()).Get();
  // Both ends are excluded because the tangent of the skew has no bound at 90 degrees.
  FSkew = CreateAnimatedFloat(self, "0", rfMinimum | rfMinimumExclusive | rfMaximum | rfMaximumExclusive, -90, 90);
  FSkewValue = QueryIntf<IFloatValue>(FSkew.Get()).Get();
  for (auto& corner : FCorners) {
    corner = std::make_unique<TComplexValue>();
    // The handler keeps a plain pointer to the mapping, so the destructor has to take it away
    // again.
    corner->OnChange = [this](TObject* sender) { CornerChanged(sender); };
  }
  FTransforms = std::make_unique<TTransformList>(this);
  FTransforms->OnUndoableChange = [this](TObject* sender, const std::string& caption) {
    TransformListUndoableChange(sender, caption);
  };
  FTransforms->OnValueChange = [this](TObject* sender) { TransformListValueChange(sender); };
  // The calculation runs the list: it stops before the list or a transformation's code changes.
  FTransforms->OnBeforeChange = [this](TObject* sender) { TransformListBeforeChange(sender); };
  FConstants.OnChange = [this](TObject* sender) { ConstantsChanged(sender); };
  // A mapper exists from the start, because UpdateScale prepares it without asking for one.
  // SetFloatType replaces it.
  FMapper = CreateLocationMapper(ftDouble, 0);
}

TMapping::~TMapping() {
  // ConstantsChanged loops over the transformations, so it is unhooked before the list goes.
  FConstants.OnChange = {};
  FTransforms.reset();
  for (auto& corner : FCorners) corner->OnChange = {};
}

// A snapshot for a mapper's Prepare. The centre travels as text so that the arbitrary mapper can
// parse it to its own number of digits; FScale must already be up to date.
TLocationValues TMapping::LocationValues() {
  TLocationValues values;
  values.Width = FWidth;
  values.Height = FHeight;
  values.Scale = FScale;
  values.Angle = FAngleValue->GetValue();
  values.Skew = FSkewValue->GetValue();
  values.Stretch = FStretchValue->GetValue();
  values.CenterReal = FCenterValue->GetRealText();
  values.CenterImag = FCenterValue->GetImagText();
  return values;
}

void TMapping::SetImageWidth(int32_t width) {
  if (width == FWidth) return;
  FWidth = width;
  OnImageSizeChanged();
}

void TMapping::SetImageHeight(int32_t height) {
  if (height == FHeight) return;
  FHeight = height;
  OnImageSizeChanged();
}

// Each setter brings corners and scale up to date and notes a change, so a step from 640 x 480 to
// 800 x 600 passes through 800 x 480. The update around them holds the report back until both
// sides are set, and one is delivered.
void TMapping::SetImageSize(int32_t width, int32_t height) {
  BeginUpdate();
  SetImageWidth(width);
  SetImageHeight(height);
  EndUpdate();
}

// The new mapper knows no location yet and is prepared at once. The transformations already in the
// list take over the type here; later ones get it in CreateTransform. No change is reported.
void TMapping::SetFloatType(uint8_t floatType, int32_t digits) {
  FFloatConfiguration.SetFloatType(floatType);
  FFloatConfiguration.SetPrecision(ClampPrecisionDigits(digits));
  FMapper = CreateLocationMapper(floatType, FFloatConfiguration.Precision());
  FMapper->Prepare(LocationValues());
  for (int32_t i = 0; i < FTransforms->Count(); ++i) {
    FTransforms->Items(i)->FloatConfiguration().Assign(FFloatConfiguration);
  }
}

int32_t TMapping::TransformsPrecision() const {
  // Added up in 64 bits, so a long list cannot overflow before the sum is capped.
  int64_t sum = 0;
  for (int32_t i = 0; i < FTransforms->Count(); ++i) sum += FTransforms->Items(i)->Precision();
  return static_cast<int32_t>(std::min<int64_t>(sum, MaximumPrecisionDigits));
}

// One transformation that cannot be rendered rules out the whole list; an empty list is
// renderable.
bool TMapping::TransformsRenderable() const {
  for (int32_t i = 0; i < FTransforms->Count(); ++i) {
    if (!FTransforms->Items(i)->IsRenderable()) return false;
  }
  return true;
}

// Derives the digits and the units per pixel, then hands all location values to the mapper. It has
// to follow every change of a value or of the size, or the mapper would go on with the old
// location.
void TMapping::UpdateScale() {
  // Without a size there is no scale; the former one stays until the image gets both sides.
  if (FWidth <= 0 || FHeight <= 0) return;
  const long double magnification = FMagnificationValue->GetValue();
  FLocationDigits = LocationDigits(FWidth, FHeight, magnification);
  // Wider than 4:3: the height spans 3 units at magnification 1, else the width spans 4.
  if (static_cast<int64_t>(FHeight) * 4 < static_cast<int64_t>(FWidth) * 3) {
    // For 1920 x 1080, 4320 is less than 5760, so at magnification 1 the scale is 3 / 1080 =
    // 0.00278. 640 x 480 is exactly 4:3 and takes the other branch with 4 / 640 = 0.00625. The
    // products are formed in 64 bits to stay clear of overflow.
    FScale = 3.0L / (magnification * FHeight);
  } else {
    FScale = 4.0L / (magnification * FWidth);
  }
  FMapper->Prepare(LocationValues());
}

// ---- per pixel and per calculation
//
// The transformation data of one calculation is a single block: a header of AlignUp(count + 4, 16)
// bytes (its size, then each transformation's enabled flag as the calculation started), then each
// transformation's block of its data size, in list order.

namespace {

// Four bytes hold the size itself and one more each transformation's flag. Up to 12
// transformations fit in 16 bytes; 13 need 32.
uint32_t TransformHeaderSize(int32_t count) { return static_cast<uint32_t>(AlignUp(static_cast<uint64_t>(count) + 4, 16)); }

}  // namespace

// Points the context at each transformation's block in turn; visit (index, transformation, enabled at
// the start) returns true to stop. The context's pointer is back at the block start afterwards.
template <class F>
void TMapping::WalkTransformBlocks(TRunTimeContext& context, F visit) const {
  // The blocks are found by adding up the data sizes in list order, exactly as PrepareCompute laid
  // them out. List and sizes must therefore not change while a calculation runs, which is why the
  // list announces a change beforehand through OnBeforeChange.
  auto* block = static_cast<uint8_t*>(context.Common.TransformData);
  // No block means that the calculation started without transformations, so nothing is visited.
  if (block == nullptr) return;
  uint32_t headerSize = 0;
  std::memcpy(&headerSize, block, sizeof headerSize);
  uint8_t* data = block + headerSize;
  for (int32_t i = 0; i < FTransforms->Count(); ++i) {
    TTransform& transform = *FTransforms->Items(i);
    context.Common.TransformData = data;
    // The flag comes from the header and not from the transformation, so that every pixel of a
    // calculation sees the same set switched on.
    if (visit(i, transform, block[4 + i] != 0)) break;
    data += transform.ComputeDataSize();
  }
  // Restored after an early stop as well, since the next walk reads the header from this pointer.
  context.Common.TransformData = block;
}

// Runs the enabled transformations on the current pixel in list order. As soon as one marks the
// pixel solid the rest are skipped, and the result tells which it was: index 0 gives 51203, index
// 1 gives 51204. 0 means that all of them ran through.
int32_t TMapping::RunTransforms(TRunTimeContext& context) const {
  int32_t result = 0;
  WalkTransformBlocks(context, [&](int32_t index, TTransform& transform, bool enabled) {
    if (!enabled) return false;
    transform.Run(context);
    if (!context.Common.Solid) return false;
    result = 51203 + index;
    return true;
  });
  return result;
}

// Sets up the context for one calculation and allocates the transformation block. A call that
// succeeds has to be matched by FinishCompute, which releases both the memory and the charge.
void TMapping::PrepareCompute(TRunTimeContext& context) {
  const int32_t count = FTransforms->Count();
  context.Common.MappingScale = FScale;
  context.Common.ImageWidth = FWidth;
  context.Common.ImageHeight = FHeight;
  // Cleared before the early return, so that with an empty list the walks and FinishCompute find
  // nothing to do.
  context.Common.TransformData = nullptr;
  if (count == 0) return;
  const uint32_t headerSize = TransformHeaderSize(count);
  uint64_t total = headerSize;
  uint64_t numbers = 0;
  for (int32_t i = 0; i < count; ++i) {
    total += static_cast<uint64_t>(FTransforms->Items(i)->ComputeDataSize());
    numbers += static_cast<uint64_t>(FTransforms->Items(i)->ComputeNumberBytes());
  }
  // The block, and the numbers its blocks refer to, count against the context's storage cap like every
  // other block of the calculation.
  const uint64_t charge = total + numbers;
  // Charged before the allocation, so that a calculation over its cap fails without taking the
  // memory first. The range test keeps the cast to a signed number from turning negative.
  if (charge > static_cast<uint64_t>(INT64_MAX) || !ChargeStorage(context, static_cast<int64_t>(charge)))
    throw std::bad_alloc();
  auto* block = static_cast<uint8_t*>(AllocData(total));
  if (block == nullptr) {
    // The charge is returned here, because the pointer in the context is still null and
    // FinishCompute would do nothing.
    UnchargeStorage(context, static_cast<int64_t>(charge));
    throw std::bad_alloc();
  }
  // WalkTransformBlocks reads the header size back from here to find the first data block.
  std::memcpy(block, &headerSize, sizeof headerSize);
  uint8_t* data = block + headerSize;
  for (int32_t i = 0; i < count; ++i) {
    TTransform* transform = FTransforms->Items(i);
    block[4 + i] = transform->IsEnabled() ? 1 : 0;
    // InitComputeData gets only the context, so the pointer has to stand on the transformation's
    // own block during the call. Disabled transformations are initialised too, which keeps the
    // layout and FinishCompute uniform.
    context.Common.TransformData = data;
    transform->InitComputeData(context);
    data += transform->ComputeDataSize();
  }
  context.Common.TransformData = block;
}

// Uses the same frozen flags as RunTransforms, but does not look at Solid and so reaches each
// enabled transformation.
void TMapping::RunTransformGlobals(TRunTimeContext& context) {
  WalkTransformBlocks(context, [&](int32_t, TTransform& transform, bool enabled) {
    if (enabled) transform.RunGlobal(context);
    return false;
  });
}

void TMapping::FinishCompute(TRunTimeContext& context) {
  void* block = context.Common.TransformData;
  if (block == nullptr) return;
  // Adds up the same parts that PrepareCompute charged: header, data blocks and number bytes. This
  // balances as long as no transformation was added, removed or resized in between.
  int64_t total = TransformHeaderSize(FTransforms->Count());
  WalkTransformBlocks(context, [&](int32_t, TTransform& transform, bool) {
    // Called for the disabled ones as well, since PrepareCompute initialised their blocks too. It
    // must come before FreeData, because it works on the block.
    transform.FinalizeComputeData(context);
    total += transform.ComputeDataSize() + transform.ComputeNumberBytes();
    return false;
  });
  FreeData(block);
  UnchargeStorage(context, static_cast<int64_t>(total));
  // Makes a second call harmless: it returns at the null test.
  context.Common.TransformData = nullptr;
}

// ---- single points

void TMapping::PixelToLocation(IComplexValue& target, double x, double y) {
  // The offset from the centre is small and double suffices for it; only the product with the
  // scale and the sum with the centre are carried to digits that follow the magnification.
  const int32_t digits = HugePrecisionForMagnification(FMagnificationValue->GetValue());
  const double angle = static_cast<double>(FAngleValue->GetValue()) * RadiansPerDegree;
  const double sine = std::sin(angle), cosine = std::cos(angle);
  const double t = std::tan(-static_cast<double>(FSkewValue->GetValue()) * RadiansPerDegree);
  // The offsets shift the picture in pixels. The row offset is subtracted because dy points
  // upwards; LocationToPixel takes both away again with the opposite signs.
  const double dy = Half(FHeight) - y - FYOffset;
  const double dx = FXOffset + x - Half(FWidth);
  const double u = (t * dy + dx) / static_cast<double>(FStretchValue->GetValue());
  const THugeFloatMath scale = HugeFromExtended(digits, FScale);
  // The order matters: skew and stretch have already gone into u, then comes the rotation, then
  // the scale, and the centre last. At magnification 1 and 640 x 480, pixel (0, 0) is (-320, 240)
  // * 0.00625 = (-2, 1.5) from the centre.
  THugeFloatMath re = HugeFromExtended(digits, cosine * u - sine * dy);
  re.Multiply(scale);
  re.Add(HugeFromText(digits, FCenterValue->GetRealText()));
  THugeFloatMath im = HugeFromExtended(digits, cosine * dy + sine * u);
  im.Multiply(scale);
  im.Add(HugeFromText(digits, FCenterValue->GetImagText()));
  target.SetTexts(re.ToString(), im.ToString());
}

// Undoes the steps of PixelToLocation in reverse order: centre, scale, rotation, stretch and skew,
// pixel origin.
void TMapping::LocationToPixel(IComplexValue& location, double& x, double& y) {
  const int32_t digits = HugePrecisionForMagnification(FMagnificationValue->GetValue());
  THugeFloatMath inverse = HugeFromExtended(digits, FScale);
  inverse.Reciprocal();
  THugeFloatMath a = HugeFromText(digits, location.GetRealText());
  // At a deep zoom location and centre share most of their digits, so they must be subtracted in
  // full precision. What remains, in pixels, fits a double.
  a.Subtract(HugeFromText(digits, FCenterValue->GetRealText()));
  a.Multiply(inverse);
  THugeFloatMath b = HugeFromText(digits, location.GetImagText());
  b.Subtract(HugeFromText(digits, FCenterValue->GetImagText()));
  b.Multiply(inverse);
  const double ea = static_cast<double>(a.GetExtended()), eb = static_cast<double>(b.GetExtended());
  const double angle = static_cast<double>(FAngleValue->GetValue()) * RadiansPerDegree;
  const double sine = std::sin(angle), cosine = std::cos(angle);
  const double t = std::tan(-static_cast<double>(FSkewValue->GetValue()) * RadiansPerDegree);
  // Rotation by the negative angle, which is the transposed matrix of the one in PixelToLocation.
  const double dy = cosine * eb - ea * sine;
  const double u = cosine * ea + eb * sine;
  x = static_cast<double>(static_cast<double>(FStretchValue->GetValue()) * u - t * dy) + Half(FWidth) - FXOffset;
  y = Half(FHeight) - dy - FYOffset;
}

// Estimates how far the image moves per frame at the corners of the rectangle, in the order left
// top, right top, right bottom, left bottom. Without a controller both passes see the same values,
// so the motion is zero apart from rounding.
void TMapping::GetCornerLocations(const TRect& rect, TMotion motion[4]) {
  const double points[4][2] = {{double(rect.Left), double(rect.Top)},
                               {double(rect.Right), double(rect.Top)},
                               {double(rect.Right), double(rect.Bottom)},
                               {double(rect.Left), double(rect.Bottom)}};
  TComplexValue before[4], after[4];
  TIntfRef<IAnimationController> controller = GetController();
  const int32_t frame = controller ? controller->GetCurrentFrame() : 0;
  if (controller) controller->SetCurrentFrame(frame - 1);
  for (int i = 0; i < 4; ++i) PixelToLocation(before[i], points[i][0], points[i][1]);
  if (controller) controller->SetCurrentFrame(frame + 1);
  for (int i = 0; i < 4; ++i) PixelToLocation(after[i], points[i][0], points[i][1]);
  // The current frame is restored before the points are turned back into pixels, so that both are
  // measured in the view of this frame.
  if (controller) controller->SetCurrentFrame(frame);
  for (int i = 0; i < 4; ++i) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    LocationToPixel(before[i], x0, y0);
    LocationToPixel(after[i], x1, y1);
    // The two points lie two frames apart, hence the half: x positions of 10 and 16 give 3 pixels
    // per frame.
    motion[i].X = (x1 - x0) * 0.5;
    motion[i].Y = (y1 - y0) * 0.5;
  }
}

// ---- corners

void TMapping::UpdateCorners() {
  // Works out three corners from the location values; the fourth follows because the image area is
  // a parallelogram. Without a size nothing is changed.
  if (FWidth == 0 || FHeight == 0) return;
  const long double magnification = FMagnificationValue->GetValue();
  const int32_t digits = HugePrecisionForMagnification(magnification);
  // Half the width and half the height in units of the plane, by the same 4:3 rule as UpdateScale.
  // At magnification 1, 640 x 480 gives c = 2 and p = 1.5; 1920 x 1080 gives p = 1.5 and c = 2.67.
  long double c, p;
  if (static_cast<int64_t>(FHeight) * 4 < static_cast<int64_t>(FWidth) * 3) {
    p = 1.5L / magnification;
    c = p * FWidth / FHeight;
  } else {
    c = 2.0L / magnification;
    p = c * FHeight / FWidth;
  }
  const long double angle = FAngleValue->GetValue() * RadiansPerDegreeL;
  const long double sine = std::sin(angle), cosine = std::cos(angle);
  const long double t = std::tan(-FSkewValue->GetValue() * RadiansPerDegreeL);
  const long double stretch = FStretchValue->GetValue();
  const THugeFloatMath centreReal = HugeFromText(digits, FCenterValue->GetRealText());
  const THugeFloatMath centreImag = HugeFromText(digits, FCenterValue->GetImagText());
  const long double offsets[3][2] = {{-c, p}, {c, p}, {c, -p}};
  // Setting the texts triggers CornerChanged, which would calculate the location back from corners
  // that are only partly updated.
  ++FGuard;
  for (int i = 0; i < 3; ++i) {
    const long double dx = offsets[i][0], dy = offsets[i][1];
    // The same skew, stretch and rotation as for a pixel, but without the scale, since these
    // offsets are already in units of the plane.
    const long double u = (dy * t + dx) / stretch;
    THugeFloatMath re = HugeFromExtended(digits, u * cosine - dy * sine);
    re.Add(centreReal);
    THugeFloatMath im = HugeFromExtended(digits, dy * cosine + u * sine);
    im.Add(centreImag);
    FCorners[i]->SetTexts(re.ToString(), im.ToString());
  }
  --FGuard;
  FCornersStale = false;
}

// Finds how many digits the corners need so that their differences keep enough significant ones.
// The magnification cannot be asked, because it is about to be derived from these corners.
int32_t TMapping::CornerPrecision() {
  // Enough digits to hold every corner text exactly.
  size_t longest = 0;
  for (auto& corner : FCorners) {
    longest = std::max({longest, corner->GetRealText().size(), corner->GetImagText().size()});
  }
  const int32_t digits = ClampPrecisionDigits(static_cast<int64_t>(longest) + 20);
  auto difference = [&](const std::string& a, const std::string& b) {
    THugeFloatMath d = HugeFromText(digits, a);
    d.Subtract(HugeFromText(digits, b));
    return std::fabs(d.GetExtended());
  };
  TComplexValue& lt = *FCorners[0];
  TComplexValue& rt = *FCorners[1];
  TComplexValue& rb = *FCorners[2];
  const long double imagLtRb = difference(lt.GetImagText(), rb.GetImagText());
  const long double imagRtRb = difference(rt.GetImagText(), rb.GetImagText());
  const long double realLtRb = difference(lt.GetRealText(), rb.GetRealText());
  const long double realRtRb = difference(rt.GetRealText(), rb.GetRealText());
  for (int32_t n = 40; n <= 3960; n += 40) {
    // The factor is the number of bits in a decimal digit, so eps is about 10 to the power of -n.
    const long double eps = std::ldexp(1.0L, -static_cast<int32_t>(n * 3.32192809488));
    // The corners still coincide when both differences of one part are below eps. Both must be,
    // since in an upright image the right edge has equal real parts and still counts as distinct.
    const bool equal = (imagLtRb < eps && imagRtRb < eps) || (realLtRb < eps && realRtRb < eps);
    // 40 digits are added beyond the step that told the corners apart. Corners about 1e-50 apart
    // are equal at n = 40 and distinct at 80, giving 120; ordinary distances give 80.
    if (!equal) return n + 40;
  }
  return 4000;
}

// Derives centre, angle, stretch, magnification and skew from the three corners. ValueChanged is
// silenced by the guard meanwhile, so the caller has to run UpdateScale and report the change, as
// CornerChanged does.
void TMapping::UpdateFromCorners() {
  if (FWidth == 0 || FHeight == 0) return;
  const int32_t digits = CornerPrecision();
  TComplexValue& lt = *FCorners[0];
  TComplexValue& rt = *FCorners[1];
  TComplexValue& rb = *FCorners[2];
  auto part = [&](const std::string& text) { return HugeFromText(digits, text); };
  auto difference = [&](const std::string& a, const std::string& b) {
    THugeFloatMath d = part(a);
    d.Subtract(part(b));
    return d.GetExtended();
  };
  ++FGuard;
  BeginUpdate();
  // Left top and right bottom are the ends of a diagonal, so their midpoint is the centre whatever
  // the rotation or skew. It is formed in full precision, while the edges below need only extended
  // differences.
  THugeFloatMath centreReal = part(lt.GetRealText());
  centreReal.Add(part(rb.GetRealText()));
  centreReal.Halve();
  THugeFloatMath centreImag = part(lt.GetImagText());
  centreImag.Add(part(rb.GetImagText()));
  centreImag.Halve();
  FCenterValue->SetTexts(centreReal.ToString(), centreImag.ToString());

  const long double topX = difference(rt.GetRealText(), lt.GetRealText());
  const long double topY = difference(rt.GetImagText(), lt.GetImagText());
  SetAngleKeepTurns(*FAngleValue, std::atan2(topY, topX) / RadiansPerDegreeL);
  const long double top = std::hypot(topX, topY);
  const long double right = std::hypot(difference(rt.GetRealText(), rb.GetRealText()),
                                       difference(rt.GetImagText(), rb.GetImagText()));
  const long double diagX = difference(lt.GetRealText(), rb.GetRealText());
  const long double diagY = difference(lt.GetImagText(), rb.GetImagText());
  const long double diagonal2 = diagX * diagX + diagY * diagY;
  long double cosTheta = 0;
  const long double denominator = 2 * top * right;
  // Law of cosines for the angle at the right top corner, with the diagonal opposite to it. Edges
  // of 4 and 3 with a squared diagonal of 25 give 0, a right angle and no skew. An edge of length
  // zero also counts as a right angle.
  if (denominator > 0) cosTheta = (top * top + right * right - diagonal2) / denominator;
  // Rounding can push the cosine slightly beyond 1, for which acos has no result.
  const long double theta = std::acos(std::clamp(cosTheta, -1.0L, 1.0L));
  const double skewRadians = static_cast<double>(theta - PiL / 2);
  // The height of the parallelogram perpendicular to its top edge, which is what magnification and
  // stretch are measured by.
  const long double h = right * std::sin(theta);

  long double stretch = 1;
  // 0.0001 is the smallest value that survives the four decimals of AngleText; anything less could
  // become 0, which the stretch excludes. For 640 x 480 with top 4 and h 3 the result is 1920 /
  // 1920 = 1.
  if (top != 0) stretch = std::max(FWidth * h / (FHeight * top), 0.0001L);
  FStretchValue->SetText(AngleText(stretch));

  long double magnification = 1;
  // The reverse of UpdateScale: a wide image is measured by its height of 3 units, a narrow one by
  // its width of 4. At exactly 4:3 both ways agree, so it does not matter which side takes the
  // equality.
  if (static_cast<int64_t>(FWidth) * 3 >= static_cast<int64_t>(FHeight) * 4) {
    if (h != 0) magnification = 3 / h;
  } else {
    // Read back rather than reused, so that the magnification fits the stretch as it was rounded
    // into its text.
    const long double readStretch = FStretchValue->GetValue();
    if (readStretch * top != 0) magnification = 4 / (readStretch * top);
  }
  FMagnificationValue->SetText(FormatFloatGeneral(magnification, 8));
  // The mapping applies the skew before it divides by the stretch, so the slant seen at the
  // corners is the tangent divided by the stretch. Multiplying by the stretch recovers the value
  // to store, which is why the stretch must be set first.
  SetAngleKeepTurns(*FSkewValue,
                    std::atan(std::tan(static_cast<long double>(skewRadians)) * FStretchValue->GetValue()) /
                        RadiansPerDegreeL);
  EndUpdate();
  --FGuard;
}

// Corners give an angle within half a turn only, so the whole turns of the present value are added
// back. With 725 stored, 725 / 360 rounds to 2, and a new angle of 10 becomes 730. For the skew,
// which stays within 90 degrees, the turns are 0.
void TMapping::SetAngleKeepTurns(IFloatValue& value, long double angle) {
  const long double turns = std::nearbyint(std::clamp(value.GetValue() / 360, -1e9L, 1e9L));
  value.SetText(AngleText(angle + 360 * turns));
}

// ---- changes

void TMapping::EndUpdate(const std::optional<std::string>& caption) {
  if (FUpdateCount > 0) --FUpdateCount;
  // With the count already at zero this delivers the report itself, and the call below then finds
  // nothing pending. Within an outer update it only replaces the caption.
  if (caption) NotifyUndoableChange(*caption);
  if (FUpdateCount == 0) ApplyPendingChange();
}

void TMapping::NotifyChange() {
  // A plain change does not replace a pending undoable one, which would lose its undo step.
  if (FPendingKind == 0) FPendingKind = 1;
  if (FUpdateCount == 0) ApplyPendingChange();
}

void TMapping::NotifyUndoableChange(const std::string& caption) {
  // Outranks a plain change, and the latest caption wins: several changes in one update are
  // reported under the last one.
  FPendingKind = 2;
  FPendingCaption = caption;
  if (FUpdateCount == 0) ApplyPendingChange();
}

void TMapping::ApplyPendingChange() {
  const uint8_t kind = FPendingKind;
  // Cleared before the handler runs, as is the caption below, so that a change made inside the
  // handler becomes a report of its own instead of being wiped out.
  FPendingKind = 0;
  if (kind == 1) {
    if (OnChange) OnChange(this);
  } else if (kind == 2) {
    const std::string caption = std::move(FPendingCaption);
    FPendingCaption.clear();
    if (OnUndoableChange) OnUndoableChange(this, caption);
  }
}

void TMapping::BeforeChange(IInterface*) {
  if (OnBeforeChange) OnBeforeChange(this);
}

void TMapping::ValueChanged(IInterface* sender) {
  // Set while this object itself writes the values or refreshes the centre; whoever raised the
  // guard takes care of scale and report.
  if (FGuard > 0) return;
  // The position in this array selects the caption, so its order has to match
  // MappingValueCaptions.
  const IInterface* values[] = {FCenter.Get(), FMagnification.Get(), FAngle.Get(), FStretch.Get(), FSkew.Get()};
  for (size_t i = 0; i < std::size(values); ++i) {
    if (sender != values[i]) continue;
    // The centre's path between keys depends on the magnification.
    if (sender == FMagnification.Get() && FCenter->GetKeyCount() > 0) {
      // The refresh can report the centre as changed, which would come back here and be reported
      // under the centre's caption.
      ++FGuard;
      FCenter->Refresh(1);
      --FGuard;
    }
    // The corners are only marked here and not recalculated; UpdateCorners clears the mark.
    FCornersStale = true;
    UpdateScale();
    NotifyUndoableChange(MappingValueCaptions[i]);
    return;
  }
}

void TMapping::TransformListBeforeChange(TObject*) {
  if (OnBeforeChange) OnBeforeChange(this);
}

// An edited corner becomes the new location. The listener is warned before any value changes, and
// the report follows when values and scale agree again, with the caption of the corner that was
// edited.
void TMapping::CornerChanged(TObject* sender) {
  if (FGuard > 0) return;
  static const char* const captions[] = {"Left Top", "Right Top", "Right Bottom"};
  if (OnBeforeChange) OnBeforeChange(this);
  ++FGuard;
  UpdateFromCorners();
  UpdateScale();
  --FGuard;
  for (int i = 0; i < 3; ++i) {
    if (sender == FCorners[i].get()) NotifyUndoableChange(captions[i]);
  }
}

void TMapping::OnImageSizeChanged() {
  if (OnBeforeChange) OnBeforeChange(this);
  // Centre and magnification stay as they are, so a new aspect ratio moves the corners. The guard
  // keeps those corner changes from rewriting the location.
  ++FGuard;
  UpdateCorners();
  UpdateScale();
  --FGuard;
  NotifyUndoableChange("Image Size");
}

// ---- text

void TMapping::ReadFromPar(TParReader& reader, TPackedColor solidColor) {
  // Mapping is a complete section, LocationOnly a location without transformations, TransformsOnly
  // a run of transformation sections.
  enum { Mapping, LocationOnly, TransformsOnly } form = Mapping;
  // A key missing from the text gives these defaults and does not keep the present value.
  std::string center = "0/0", magnification = "1", angle = "0", stretch = "1", skew = "0";
  int32_t count = 0;
  TUpdateBatch batch(*this);
  std::string key = reader.ReadToken();
  // No key means that the reader stands on a label, which decides the form. If a key comes at
  // once, the label was taken earlier and the text is read as a mapping.
  if (key.empty()) {
    const std::string& label = reader.GetLabel();
    if (label == "mapping") {
      form = Mapping;
    } else if (label == "location") {
      form = LocationOnly;
    } else if (label == "transform") {
      form = TransformsOnly;
    } else {
      reader.Error();
    }
    // In the transform form the next token belongs to the transformation, which reads its section
    // itself.
    if (form != TransformsOnly) key = reader.ReadToken();
  }
  if (form != TransformsOnly) {
    for (; !key.empty(); key = reader.ReadToken()) {
      if (key == "center") center = reader.GetValue();
      else if (key == "magn") magnification = reader.GetValue();
      else if (key == "angle") angle = reader.GetValue();
      else if (key == "stretch") stretch = reader.GetValue();
      else if (key == "skew") skew = reader.GetValue();
      else if (key == "numtransforms" || key == "transforms") {
        // Both spellings of the key are accepted. The count is checked against the sections of a
        // mapping; a location alone ignores it.
        count = reader.ValueAsNumber();
        if (count < 0) reader.Error();
      }
    }
  }
  if (form != LocationOnly) {
    // Fetched once, because TransformListChanged moves FCurrentIndex along with the current
    // transformation when others are inserted before it.
    const int32_t first = std::max(FCurrentIndex, 0);
    // Pasting at the current frame (value-only) fills the selected transformations in list order.
    std::vector<TTransform*> selected;
    // The pointers are gathered before the first section is read, since inserting can change the
    // selection.
    const bool intoSelected = form == TransformsOnly && reader.GetValueOnly();
    if (intoSelected) {
      for (int32_t i = 0; i < FTransforms->Count(); ++i) {
        if (FTransforms->Items(i)->IsSelected()) selected.push_back(FTransforms->Items(i));
      }
    }
    TIntfRef<IAnimationController> controller = GetController();
    if (controller) controller->SuspendAnimation();
    try {
      int32_t read = 0;
      // In the transform form the first section's label has already been taken.
      bool inSection = form == TransformsOnly;
      while (inSection || reader.GetLabel() == "transform") {
        inSection = false;
        if (form == Mapping) {
          // The sections must match the announced count exactly: with a count of 2 a third section
          // stops here, and a single one fails at the check after the loop.
          if (read >= count) reader.Error();
          // Transformations already in the list are loaded in place; new ones are appended only
          // where the list is too short, and the surplus is deleted from the end afterwards.
          if (read >= FTransforms->Count()) FTransforms->Insert(FTransforms->Count(), CreateTransform());
          FTransforms->Items(read)->LoadFromParWithSolid(reader, solidColor, true);
        } else if (intoSelected && read < static_cast<int32_t>(selected.size())) {
          selected[static_cast<size_t>(read)]->LoadFromParWithSolid(reader, solidColor, true);
        } else {
          // Loaded before it is inserted, so that a section that fails to read does not leave a
          // half-filled transformation in the list.
          std::unique_ptr<TTransform> transform = CreateTransform();
          transform->LoadFromParWithSolid(reader, solidColor, true);
          // With the current index at 2, three sections land at 2, 3 and 4 and keep their order.
          // Sections left over after filling the selected transformations go to the end.
          FTransforms->Insert(intoSelected ? FTransforms->Count() : first + read, std::move(transform));
        }
        ++read;
      }
      if (form == Mapping) {
        if (read < count) reader.Error();
        while (FTransforms->Count() > count) FTransforms->Delete(FTransforms->Count() - 1);
      }
    } catch (...) {
      // The animation was suspended for the loading and has to be resumed on the way out by
      // exception too.
      if (controller) controller->ResumeAnimation();
      throw;
    }
    if (controller) controller->ResumeAnimation();
  }
  // The location is applied after the transformations, so an exception from one of their sections
  // leaves the old location in place.
  if (form != TransformsOnly) {
    IInterface* objects[] = {FCenter.Get(), FMagnification.Get(), FAngle.Get(), FStretch.Get(), FSkew.Get()};
    const std::string* texts[] = {&center, &magnification, &angle, &stretch, &skew};
    for (size_t i = 0; i < std::size(objects); ++i) {
      if (!reader.TryReadAnimated(objects[i], *texts[i])) reader.Error();
    }
  }
  batch.Commit();
}

// Writes what ReadFromPar accepts: a mapping, a location alone, or just the selected
// transformations without a heading of their own.
void TMapping::WriteToPar(TParWriter& writer, uint32_t flags) {
  if (!(flags & mwSelectedTransforms)) {
    writer.WriteLabel((flags & mwLocationOnly) ? "location" : "mapping");
    writer.WriteComplexValue("center", FCenter.Get());
    writer.WriteFloatValue("magn", FMagnification.Get());
    // The defaults passed here and below equal those ReadFromPar starts with, so a key left out
    // reads back as the same value.
    writer.WriteFloatValueDefault("angle", FAngle.Get(), 0);
    writer.WriteFloatValueDefault("stretch", FStretch.Get(), 1);
    writer.WriteFloatValueDefault("skew", FSkew.Get(), 0);
    // Left out for an empty list, which the reader takes as 0. Otherwise it must equal the number
    // of sections written below, or reading fails.
    if (FTransforms->Count() > 0 && !(flags & mwLocationOnly)) writer.WriteInteger("transforms", FTransforms->Count());
  }
  if (flags & mwLocationOnly) return;
  const uint32_t options = ((flags & mwFileNamesWithoutFolder) ? woFileNamesWithoutFolder : 0) |
                           ((flags & mwExpandedStates) ? woExpandedStates : 0);
  for (int32_t i = 0; i < FTransforms->Count(); ++i) {
    TTransform* transform = FTransforms->Items(i);
    if ((flags & mwSelectedTransforms) && !transform->IsSelected()) continue;
    transform->WriteSection(writer, options);
  }
}

// ---- transformations

std::unique_ptr<TTransform> TMapping::CreateTransform() {
  // The transformation starts with the mapping's float type and constants, as if it had been in
  // the list when those were last set. It belongs to the caller until it is inserted.
  auto transform = std::make_unique<TTransform>(FTransforms.get(), FFloatConfiguration);
  transform->Constants().Assign(FConstants);
  return transform;
}

void TMapping::ConstantsChanged(TObject*) {
  TUpdateBatch batch(*this);
  // Every transformation holds its own copy of the constants, so each one has to be brought up to
  // date.
  for (int32_t i = 0; i < FTransforms->Count(); ++i) FTransforms->Items(i)->Constants().Assign(FConstants);
  batch.Commit();
}

void TMapping::AddTransform(std::unique_ptr<TTransform>&& transform) {
  TUpdateBatch batch(*this);
  // The new transformation goes before the current one and takes its index; in an empty list the
  // index of -1 becomes 0.
  const int32_t index = std::max(FCurrentIndex, 0);
  TTransform* added = transform.get();
  FTransforms->Insert(index, std::move(transform));
  // Set after the insertion, because the list's own report makes TransformListChanged hold on to
  // the former current transformation.
  FCurrent = added;
  FCurrentIndex = index;
  // Null as the previous one makes sure that the new transformation is examined and selected.
  UpdateSelection(nullptr);
  batch.Commit("Add Transformation");
}

void TMapping::AddTransformEntry(const std::string& fileName, const std::string& entryName) {
  std::unique_ptr<TTransform> transform = CreateTransform();
  // Opened before it joins the list, so an exception here leaves the mapping unchanged.
  transform->OpenFormula(fileName, entryName);
  AddTransform(std::move(transform));
}

void TMapping::SelectTransformIndex(int32_t index) {
  // An index out of range and the present index are ignored without a report.
  if (index == FCurrentIndex || index < 0 || index >= FTransforms->Count()) return;
  TTransform* previous = FCurrent;
  BeginUpdate();
  FCurrentIndex = index;
  FCurrent = FTransforms->Items(index);
  EndUpdate();
  UpdateSelection(previous);
  // Reported as a plain change, so choosing a transformation makes no undo step.
  NotifyChange();
}

void TMapping::UpdateSelection(TTransform* previous) {
  // A current transformation that is already selected leaves a multiple selection alone; otherwise
  // it becomes the only selected one. The previous one is merely compared, so it may point to an
  // item that is already gone.
  if (FCurrent == previous || FCurrent == nullptr || FCurrent->IsSelected()) return;
  for (int32_t i = 0; i < FTransforms->Count(); ++i) FTransforms->Items(i)->SetSelected(false);
  FCurrent->SetSelected(true);
}

// The current transformation keeps its place in the list when others come and go; when it is gone, the
// old index (clamped) becomes current.
void TMapping::TransformListChanged() {
  TTransform* previous = FCurrent;
  // Looked up by identity, since insertions, deletions and moves shift the index while the object
  // stays the same.
  const int32_t index = FTransforms->IndexOf(FCurrent);
  if (index >= 0) {
    FCurrentIndex = index;
  } else if (FTransforms->Count() > 0) {
    // If the last of three transformations was current and is deleted, index 2 is clamped to 1 and
    // the new last one takes over.
    FCurrentIndex = std::clamp(FCurrentIndex, 0, FTransforms->Count() - 1);
    FCurrent = FTransforms->Items(FCurrentIndex);
  } else {
    FCurrentIndex = -1;
    FCurrent = nullptr;
  }
  UpdateSelection(previous);
}

void TMapping::TransformListUndoableChange(TObject*, const std::string& caption) {
  // Runs before the report, so that a handler already finds a valid current transformation and
  // index.
  TransformListChanged();
  NotifyUndoableChange(caption);
}

void TMapping::TransformListValueChange(TObject*) {
  TransformListChanged();
  NotifyChange();
}

}  // namespace zv
