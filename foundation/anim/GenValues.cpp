/*
 * Converts between real numbers and locale-independent decimal text, and implements the value
 * objects built on it. The float and complex objects store only text: a number set into them is
 * formatted first and then takes the same path as typed text, and a number read from them is
 * parsed anew. Setters drop unchanged or invalid input silently and call OnChange only after the
 * new state is stored. The complex object also asks its owner for fresh texts before it reads or
 * compares them.
 */
#include "foundation/anim/GenValues.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "foundation/CommonUtils.h"
#include "foundation/anim/AnimGeneral.h"

namespace zv {

namespace {


// The C locale, so that number text never follows the user's decimal separator.
locale_t CLocale() {
  // Created once at first use and kept for the life of the process.
  static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

std::string NotAFloat(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid floating point value";
}

}  // namespace

bool IsValidFloatText(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  // Counts digits on both sides of the point together, so "5." and ".5" pass while "." does not.
  size_t digits = 0;
  while (i < n && IsDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
  }
  // A mantissa needs a digit: a lone point is no number.
  if (digits == 0) return false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++exponentDigits;
    // An exponent mark must be followed by digits: "1e" and "1e+" are refused.
    if (exponentDigits == 0) return false;
  }
  return i == n;
}

long double TextToFloat(std::string_view text) {
  // The syntax check comes first because strtold by itself would also take leading blanks,
  // hexadecimal numbers, "inf" and "nan".
  if (!IsValidFloatText(text)) throw EConvertError(NotAFloat(text));
  // A string_view need not end in a null character, which strtold_l relies on.
  const std::string copy(text);
  char* end = nullptr;
  const long double value = strtold_l(copy.c_str(), &end, CLocale());
  // An underflow gives zero or a denormal; only an overflow is an error.
  if (end != copy.c_str() + copy.size() || std::isinf(value)) throw EConvertError(NotAFloat(text));
  return value;
}

std::string FormatFloatGeneral(long double value, int digits) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Negative zero also compares equal to 0 and so loses its sign.
  if (value == 0) return "0";
  char buffer[128];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  std::string text(buffer, result.ptr);
  const size_t e = text.find('e');
  if (e == std::string::npos) return text;
  // "1.5e+20" becomes "1.5E20", "1e-05" becomes "1E-5".
  int exponent = 0;
  // from_chars reads a minus but no plus, so the start skips "e+" or only "e". In "1e-05" it reads
  // "-05" as -5, which also drops the padding zero.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  return text.substr(0, e) + "E" + std::to_string(exponent);
}

// ---- TOrdinalValue

TOrdinalValue::TOrdinalValue(int32_t minimum, int32_t maximum, int32_t value)
    : FMaximum(maximum), FMinimum(minimum), FValue(value < minimum ? minimum : value) {
  // The maximum wins when the bounds cross.
  if (FValue > maximum) FValue = maximum;
}

void TOrdinalValue::SetValue(int32_t value) {
  // The early return for an equal value also ends the recursion when an OnChange handler writes
  // the same value back.
  if (value == FValue || !IsInRange(value)) return;
  FValue = value;
  if (OnChange) OnChange(this);
}

void* TOrdinalValue::FindInterface(const TGuid& iid) {
  if (iid == IOrdinalValue::IID) return static_cast<IOrdinalValue*>(this);
  return TOwnedObject::FindInterface(iid);
}

// ---- TFloatValue

bool TFloatValue::IsValidText(const std::string& text) {
  bool valid = IsValidFloatText(text);
  // The handler is asked only about texts with valid syntax, and can therefore rely on
  // TextToFloat's grammar.
  if (valid && OnValidate) OnValidate(this, text, valid);
  return valid;
}

// A NaN or an infinity formats as "NAN" or "INF", which IsValidText refuses, so the old text
// stays.
void TFloatValue::SetValue(long double value) { SetText(FormatFloatGeneral(value, 19)); }

void TFloatValue::SetText(const std::string& text) {
  // Texts are compared, not numbers: going from "1" to "1.0" is a change and fires OnChange.
  if (text == FText || !IsValidText(text)) return;
  FText = text;
  if (OnChange) OnChange(this);
}

void TFloatValue::AssignToAnimated(IAnimatedObject& animated) {
  // Direction 2 is nkCurrentOrNext, which on a key frame asks for the key at the current frame.
  IAnimationKey* key = animated.IsKeyFrame() ? animated.GetNeighbourKey(2) : nullptr;
  auto target = key ? QueryIntf<IFloatValue>(key) : QueryIntf<IFloatValue>(&animated);
  // A target that does not offer IFloatValue is left untouched.
  if (target) target->SetText(FText);
}

void* TFloatValue::FindInterface(const TGuid& iid) {
  if (iid == IFloatValue::IID) return static_cast<IFloatValue*>(this);
  return TOwnedObject::FindInterface(iid);
}

// ---- TComplexValue

void TComplexValue::RequestValue() {
  // May replace both texts through the handler, so callers must read the fields after this call,
  // not before.
  if (OnRequestValue) OnRequestValue(this);
}

long double TComplexValue::GetImag() {
  RequestValue();
  return TextToFloat(FImagText);
}

std::string TComplexValue::GetImagText() {
  RequestValue();
  return FImagText;
}

long double TComplexValue::GetReal() {
  RequestValue();
  return TextToFloat(FRealText);
}

std::string TComplexValue::GetRealText() {
  RequestValue();
  return FRealText;
}

void TComplexValue::SetImag(long double value) { SetImagText(FormatFloatGeneral(value, 19)); }
void TComplexValue::SetReal(long double value) { SetRealText(FormatFloatGeneral(value, 19)); }
// The other part is read through its getter, so it is refreshed before being passed on unchanged.
void TComplexValue::SetImagText(const std::string& text) { SetTexts(GetRealText(), text); }
void TComplexValue::SetRealText(const std::string& text) { SetTexts(text, GetImagText()); }

void TComplexValue::SetTexts(const std::string& realText, const std::string& imagText) {
  // Refreshing first makes the comparison below run against the owner's present texts, not stale
  // ones.
  RequestValue();
  if (realText == FRealText && imagText == FImagText) return;
  // Both texts are checked before either is stored: SetTexts("1", "x") changes neither part.
  if (!IsValidFloatText(realText) || !IsValidFloatText(imagText)) return;
  FRealText = realText;
  FImagText = imagText;
  if (OnChange) OnChange(this);
}

void TComplexValue::AssignToAnimated(IAnimatedObject& animated) {
  RequestValue();
  IAnimationKey* key = animated.IsKeyFrame() ? animated.GetNeighbourKey(2) : nullptr;
  auto target = key ? QueryIntf<IComplexValue>(key) : QueryIntf<IComplexValue>(&animated);
  // Both parts go over in one call, so the target never has to take a new real part with an old
  // imaginary one.
  if (target) target->SetTexts(FRealText, FImagText);
}

void* TComplexValue::FindInterface(const TGuid& iid) {
  if (iid == IComplexValue::IID) return static_cast<IComplexValue*>(this);
  return TOwnedObject::FindInterface(iid);
}

}  // namespace zv
