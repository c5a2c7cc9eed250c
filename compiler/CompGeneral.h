#pragma once
// What every stage of the compiler shares about values: the variable types of the formula language, the
// float precision of a compilation, and the errors that no source text should cause.
#include <cstdint>

#include "foundation/CommonClasses.h"
#include "platform/Exception.h"

namespace zv {

enum TVariableType : uint8_t {
  tyComplex,
  tyFloat,
  tyInt,
  tyBool,
  tyArray,
  tyString,
  tyColor,
  tyClass,
  tyObject,
  tyPointer,
  tyFunction,
  tyColorFunction,
  tyHeading,
  tyUnknown
};

constexpr int32_t VariableTypeCount = 14;

// The built-in function codes. The checker, the generators and the lowering all name them from here; the
// values are stored (a function parameter's default) and index the lowering's tables, so they never move.
enum class TBuiltInCode : uint8_t {
  Sin, Sinh, ArcSin, ArcSinh, Cos, Cosh, ArcCos, ArcCosh, Tan, Tanh, ArcTan, ArcTanh, Cotan, Cotanh,
  Sqr, Sqrt, Log, Exp, Abs,
  CabsParameter,  // what a function parameter stores for its default "CABS"
  Conj, Flip,
  Ident,          // emits nothing; "IDENT" and its old name "SRAND"
  Zero, Recip, Ceil, Floor, Trunc, Round,
  MergeNormal, MergeMultiply, MergeScreen, MergeOverlay, MergeSoftLight, MergeHardLight, MergeDarken,
  MergeLighten, MergeDifference, MergeHue, MergeSaturation, MergeColor, MergeLuminance, MergeAddition,
  MergeSubtraction, MergeHslAddition, MergeRed, MergeGreen, MergeBlue,
  Cabs, Real, Imag, Atan2, Random, Print, Length, SetLength, IsInf, IsNaN, Rgb, Rgba, Hsl, Hsla,
  Red, Green, Blue, Alpha, Hue, Sat, Lum, Blend, Compose, Gradient,
  ToInt, ToFloat, ToComplex,  // the implicit conversions the checker inserts (ToComplex also from the generator)
  Times2, TimesI, TimesMinusI, Cube, FourthPower,  // emitted only by the generator
  Choose,                     // made only by function handlers
  CheckedCast                 // emitted only by the generator
};
static_assert(static_cast<int>(TBuiltInCode::Ident) == 22 && static_cast<int>(TBuiltInCode::Cabs) == 48 &&
              static_cast<int>(TBuiltInCode::Gradient) == 71 && static_cast<int>(TBuiltInCode::ToComplex) == 74 &&
              static_cast<int>(TBuiltInCode::Choose) == 80 && static_cast<int>(TBuiltInCode::CheckedCast) == 81);

constexpr TBuiltInCode LastComplexFunction = TBuiltInCode::Round;  // codes 0 to 28: complex functions
constexpr TBuiltInCode FirstMergeFunction = TBuiltInCode::MergeNormal;
constexpr TBuiltInCode LastMergeFunction = TBuiltInCode::MergeBlue;

constexpr int32_t CodeOf(TBuiltInCode code) { return static_cast<int32_t>(code); }

// The predefined symbols, by the codes of the tokenizer; sets of them are 32-bit masks (SymbolBit).
enum class TPredefinedSymbol : int32_t {
  Pixel, LastSqr, Random, Pi, E, MaxIter, NumIter, ScreenMax, ScreenPixel, WhiteSq, Width, Height, X, Y,
  Center, Magn, Angle, Stretch, Skew, Index, Z, Solid, RandomRange, Color, CalculationPurpose
};
static_assert(static_cast<int>(TPredefinedSymbol::Z) == 20 &&
              static_cast<int>(TPredefinedSymbol::CalculationPurpose) == 24);

constexpr int32_t CodeOf(TPredefinedSymbol symbol) { return static_cast<int32_t>(symbol); }

// Float types of TFloatConfiguration.
enum TFloatType : uint8_t { ftDouble = 0, ftExtended = 1, ftArbitrary = 2 };

// The precision of one compilation or calculation.
class TFloatConfiguration : public TUpdatedObject {
public:
  int32_t Precision() const { return FPrecision; }
  uint8_t FloatType() const { return FFloatType; }
  // 8 for double, 16 for extended (a long double slot), 8 for arbitrary (a reference to a number object).
  int32_t FloatSize() const { return FFloatSize; }

  void SetFloatType(uint8_t floatType);
  void SetPrecision(int32_t digits);
  void Assign(const TFloatConfiguration& other);

private:
  int32_t FPrecision = 0;
  uint8_t FFloatType = ftDouble;
  int32_t FFloatSize = 8;
};

int32_t FloatSizeOf(uint8_t floatType);

// Bytes of one stored value of the type.
int32_t ElementSize(const TFloatConfiguration& configuration, TVariableType type);
// The element size; for float and complex values at arbitrary precision the digits are added shifted
// left by 16 bits, so a descriptor of 65536 or more means arbitrary-precision numbers. Object references
// carry DescriptorObjectFlag: their empty array is one of their own, which only ever holds null.
uint32_t ElementDescriptor(const TFloatConfiguration& configuration, TVariableType type);
constexpr uint32_t DescriptorObjectFlag = 0x8000;
inline int64_t DescriptorElementSize(uint32_t descriptor) { return descriptor & 0x7FFF; }
inline bool DescriptorHoldsNumbers(uint32_t descriptor) { return descriptor >= 0x10000; }
inline bool DescriptorHoldsObjects(uint32_t descriptor) { return (descriptor & DescriptorObjectFlag) != 0; }
inline int32_t DescriptorDigits(uint32_t descriptor) { return static_cast<int32_t>(descriptor >> 16); }

// The type of a predefined symbol (codes of the tokenizer); tyUnknown for any other code.
TVariableType PredefinedType(int32_t code);

// An error inside the compiler that no source text should cause; reported like a program fault.
class EInternalCompilerError : public Exception {
public:
  using Exception::Exception;
};

class ICodeGeneratorContext;

// Gives the context through which code that uses a class is linked.
class TCodeContextProvider : public TOwnedObject {
public:
  virtual ICodeGeneratorContext* GetCodeContext() = 0;
};

}  // namespace zv
