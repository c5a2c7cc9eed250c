/*
 * Gives the compiler's constants their comparison, parsing and text output, and builds them at the
 * precision a configuration asks for. Literal text takes one of two routes: for double and
 * extended it is parsed to a machine number and then wrapped, while for arbitrary precision it
 * goes straight into the big number without passing through a machine type. Float and complex
 * constants can also be refilled from a parameter value or written back to one as text. Text that
 * a factory cannot parse ends as EInternalCompilerError.
 */
#include "compiler/CompConstants.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "foundation/anim/GenValues.h"
#include "foundation/bigfloat/HugeMath.h"

namespace zv {

namespace {

// A pointer dynamic_cast gives null on a class mismatch instead of throwing. Each Equals tests for
// that null first, so constants of different type or precision are simply unequal.
template <typename T>
const T* As(const TConstant& constant) {
  return dynamic_cast<const T*>(&constant);
}

// The 80 bits of an extended value; the rest of its 16-byte slot is padding.
bool SameExtendedBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// Compares bits, not values: 0.0 and -0.0 count as different, and a NaN equals another NaN with
// the same bits. The == operator would answer the opposite in both cases.
bool SameDoubleBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// Accepts a text only when from_chars consumes it to the end, so "1.5" passes and "1.5x" fails. An
// empty text or a lone "+" is refused before any parsing.
template <typename T>
bool TextToNumber(const std::string& text, T& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars takes no "+"; a sign after it is not a number either.
  if (first != last && *first == '+') {
    ++first;
    // Without this test "+-1" would lose its plus above and then be parsed as -1.
    if (first != last && (*first == '-' || *first == '+')) return false;
  }
  if (first == last) return false;
  auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // Overflow gives an infinity, underflow a zero, as the arithmetic of compiled code would.
    const bool negative = *first == '-';
    bool big = false;
    // The character after the exponent letter decides the direction: "1e400" read as a double has
    // '4' there and becomes infinity, "-1e-400" has '-' there and becomes -0.0.
    for (const char* p = first; p != last; ++p)
      if (*p == 'e' || *p == 'E') {
        big = p + 1 != last && p[1] != '-';
        break;
      }
    // from_chars leaves value untouched on a range error, so a result has to be stored here before
    // true is returned.
    value = big ? (negative ? -INFINITY : INFINITY) : (negative ? -0.0 : 0.0);
    return true;
  }
  return error == std::errc() && end == last;
}

}  // namespace

bool TextToDouble(const std::string& text, double& value) { return TextToNumber(text, value); }
bool TextToExtended(const std::string& text, long double& value) { return TextToNumber(text, value); }

bool TBoolConstant::Equals(const TConstant& other) const {
  auto* o = As<TBoolConstant>(other);
  return o && o->FValue == FValue;
}

bool TIntConstant::Equals(const TConstant& other) const {
  auto* o = As<TIntConstant>(other);
  return o && o->FValue == FValue;
}

// The four components are compared with ==, not by their bits as in the float and complex
// constants.
bool TColorConstant::Equals(const TConstant& other) const {
  auto* o = As<TColorConstant>(other);
  return o && o->FValue.Red == FValue.Red && o->FValue.Green == FValue.Green && o->FValue.Blue == FValue.Blue &&
         o->FValue.Alpha == FValue.Alpha;
}

bool TNullConstant::Equals(const TConstant& other) const { return As<TNullConstant>(other) != nullptr; }

bool TDoubleFloatConstant::Equals(const TConstant& other) const {
  auto* o = As<TDoubleFloatConstant>(other);
  return o && SameDoubleBits(o->FValue, FValue);
}

bool TExtendedFloatConstant::Equals(const TConstant& other) const {
  auto* o = As<TExtendedFloatConstant>(other);
  return o && SameExtendedBits(o->FValue, FValue);
}

bool TDoubleComplexConstant::Equals(const TConstant& other) const {
  auto* o = As<TDoubleComplexConstant>(other);
  return o && SameDoubleBits(o->FReal, FReal) && SameDoubleBits(o->FImag, FImag);
}

bool TExtendedComplexConstant::Equals(const TConstant& other) const {
  auto* o = As<TExtendedComplexConstant>(other);
  return o && SameExtendedBits(o->FReal, FReal) && SameExtendedBits(o->FImag, FImag);
}

THugeComplex::THugeComplex(int32_t digits)
    : Real(std::make_unique<THugeFloatMath>(digits)), Imag(std::make_unique<THugeFloatMath>(digits)) {}

// Defined here because the header only declares THugeFloatMath, and unique_ptr needs the complete
// type to delete it. The same holds for the destructor of THugeFloatConstant.
THugeComplex::~THugeComplex() = default;

THugeFloatConstant::THugeFloatConstant(int32_t digits)
    : TFloatConstant(ftArbitrary), FValue(std::make_unique<THugeFloatMath>(digits)) {}

THugeFloatConstant::~THugeFloatConstant() = default;

bool THugeFloatConstant::Equals(const TConstant& other) const {
  auto* o = As<THugeFloatConstant>(other);
  return o && o->FValue->Equals(*FValue);
}

// Calls Parse directly, so an exception from it reaches the caller as it is, without the
// translation that ParseHuge makes for literals.
void THugeFloatConstant::ReadValue(IFloatValue& value) { FValue->Parse(value.GetText()); }

void THugeFloatConstant::WriteValue(IFloatValue& value) const { value.SetText(FValue->ToString()); }

bool THugeComplexConstant::Equals(const TConstant& other) const {
  auto* o = As<THugeComplexConstant>(other);
  return o && o->FValue.Real->Equals(*FValue.Real) && o->FValue.Imag->Equals(*FValue.Imag);
}

void THugeComplexConstant::ReadValue(IComplexValue& value) {
  FValue.Real->Parse(value.GetRealText());
  FValue.Imag->Parse(value.GetImagText());
}

void THugeComplexConstant::WriteValue(IComplexValue& value) const {
  value.SetTexts(FValue.Real->ToString(), FValue.Imag->ToString());
}

// Narrows to double, so digits that the parameter value holds beyond that precision are rounded
// away.
void TDoubleFloatConstant::ReadValue(IFloatValue& value) { FValue = static_cast<double>(value.GetValue()); }

void TDoubleFloatConstant::WriteValue(IFloatValue& value) const { value.SetText(FloatToText(FValue)); }

void TExtendedFloatConstant::ReadValue(IFloatValue& value) { FValue = value.GetValue(); }

void TExtendedFloatConstant::WriteValue(IFloatValue& value) const {
  value.SetText(FormatFloatGeneral(FValue, 19));
}

void TDoubleComplexConstant::ReadValue(IComplexValue& value) {
  FReal = static_cast<double>(value.GetReal());
  FImag = static_cast<double>(value.GetImag());
}

void TDoubleComplexConstant::WriteValue(IComplexValue& value) const {
  value.SetTexts(FloatToText(FReal), FloatToText(FImag));
}

void TExtendedComplexConstant::ReadValue(IComplexValue& value) {
  FReal = value.GetReal();
  FImag = value.GetImag();
}

void TExtendedComplexConstant::WriteValue(IComplexValue& value) const {
  value.SetTexts(FormatFloatGeneral(FReal, 19), FormatFloatGeneral(FImag, 19));
}

namespace {

// Parses into an arbitrary-precision number; a text that is no number is the compiler's fault.
void ParseHuge(THugeFloatMath& number, const std::string& text) {
  // Only Exception and its descendants are translated; others, such as std::bad_alloc, pass
  // through.
  try {
    number.Parse(text);
  } catch (const Exception&) {
    throw EInternalCompilerError("Invalid float text: " + text);
  }
}

// Limits come first because converting a double outside the int32_t range is undefined in C++. NaN
// gives 0, and numbers beyond either end stick to that end.
int32_t RoundHalfEven(double number) {
  if (std::isnan(number)) return 0;
  if (number >= 2147483647.0) return INT32_MAX;
  if (number <= -2147483648.0) return INT32_MIN;
  double rounded = std::round(number);
  // std::round moves halves away from zero, so exact halves are redone on half the number: 2.5
  // gives 2 * round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
  if (std::fabs(number - std::trunc(number)) == 0.5) rounded = 2.0 * std::round(number / 2.0);
  return static_cast<int32_t>(rounded);
}

int32_t DigitsOf(const TFloatConfiguration& configuration) { return ClampHugeDigits(configuration.Precision()); }

// Any kind other than extended and double becomes an arbitrary-precision constant, which holds no
// more than the long double passed in. Literal text of that kind therefore must not come this way.
std::unique_ptr<TConstant> FloatOf(const TFloatConfiguration& configuration, long double number) {
  const uint8_t kind = configuration.FloatType();
  if (kind == ftExtended) return std::make_unique<TExtendedFloatConstant>(number);
  if (kind == ftDouble) return std::make_unique<TDoubleFloatConstant>(static_cast<double>(number));
  auto constant = std::make_unique<THugeFloatConstant>(DigitsOf(configuration));
  constant->Value().SetExtended(number);
  return constant;
}

std::unique_ptr<TConstant> ComplexOf(const TFloatConfiguration& configuration, long double re, long double im) {
  const uint8_t kind = configuration.FloatType();
  if (kind == ftExtended) return std::make_unique<TExtendedComplexConstant>(re, im);
  if (kind == ftDouble)
    return std::make_unique<TDoubleComplexConstant>(static_cast<double>(re), static_cast<double>(im));
  auto constant = std::make_unique<THugeComplexConstant>(DigitsOf(configuration));
  constant->Value().Real->SetExtended(re);
  constant->Value().Imag->SetExtended(im);
  return constant;
}

// Double text is parsed directly as a double. Reading it as an extended and narrowing later would
// round twice and could differ in the last bit. Widening the result to long double is exact, so
// the cast back in FloatOf or ComplexOf restores the same double.
long double ParseOrFail(uint8_t kind, const std::string& text) {
  if (kind == ftDouble) {
    double value;
    if (!TextToDouble(text, value)) throw EInternalCompilerError("Invalid float text: " + text);
    return value;
  }
  long double value;
  if (!TextToExtended(text, value)) throw EInternalCompilerError("Invalid float text: " + text);
  return value;
}

}  // namespace

// The number becomes the real part of a complex with imaginary part 0, or is rounded for an
// integer. The bool case and the default branch ignore it.
std::unique_ptr<TConstant> NewConstant(TVariableType type, const TFloatConfiguration& configuration, double number) {
  switch (type) {
    case tyComplex:
      return ComplexOf(configuration, number, 0);
    case tyFloat:
      return FloatOf(configuration, number);
    case tyInt:
      return std::make_unique<TIntConstant>(RoundHalfEven(number));
    case tyBool:
      return std::make_unique<TBoolConstant>(false);
    default:
      return std::make_unique<TColorConstant>(TFloatColor{});
  }
}

std::unique_ptr<TConstant> FloatConstantFromText(const TFloatConfiguration& configuration, const std::string& text) {
  const uint8_t kind = configuration.FloatType();
  if (kind == ftArbitrary) {
    auto constant = std::make_unique<THugeFloatConstant>(DigitsOf(configuration));
    ParseHuge(constant->Value(), text);
    return constant;
  }
  return FloatOf(configuration, ParseOrFail(kind, text));
}

// If the second text fails, the unique_ptr frees the half-filled constant while the exception
// leaves.
std::unique_ptr<TConstant> ComplexConstantFromText(const TFloatConfiguration& configuration,
                                                   const std::string& realText, const std::string& imagText) {
  const uint8_t kind = configuration.FloatType();
  if (kind == ftArbitrary) {
    auto constant = std::make_unique<THugeComplexConstant>(DigitsOf(configuration));
    ParseHuge(*constant->Value().Real, realText);
    ParseHuge(*constant->Value().Imag, imagText);
    return constant;
  }
  return ComplexOf(configuration, ParseOrFail(kind, realText), ParseOrFail(kind, imagText));
}

// Goes through the texts and not through GetReal and GetImag, so an arbitrary-precision constant
// is not limited to the digits of a long double.
std::unique_ptr<TConstant> ComplexConstantFromValue(const TFloatConfiguration& configuration, IComplexValue& value) {
  return ComplexConstantFromText(configuration, value.GetRealText(), value.GetImagText());
}

}  // namespace zv
