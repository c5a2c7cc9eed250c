/*
 * Turns the text of literals into values and back, and makes compiler constants from them. Bool
 * and int literals parse at once and keep the number, while float and complex literals keep their
 * checked text and convert it in CreateConstant, when the float configuration is known. A complex
 * literal delegates to two float literals, one for each part. Text that does not fit raises
 * ELiteralError and leaves the old value in place.
 */
#include "compiler/CompLiterals.h"

#include "foundation/anim/GenValues.h"

#include "platform/AsciiText.h"

#include <cfenv>
#include <charconv>

namespace zv {

namespace {

// Strips blanks and tabs at both ends; text made of nothing else gives an empty string, as the
// second loop stops at first.
std::string Trim(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  return text.substr(first, last - first);
}

bool SameTextIgnoringCase(const std::string& a, const char* b) { return SameTextAscii(a, b); }

// Floating-point exceptions stay masked while a constant is made (an overflowing literal gives an
// infinity, not a trap); the previous environment comes back afterwards.
class TMaskedFpu {
public:
  TMaskedFpu() { std::feholdexcept(&FSaved); }
  ~TMaskedFpu() { std::fesetenv(&FSaved); }

private:
  // Holds the exception flags as well as the masks, so flags raised during the conversion are
  // dropped when the destructor restores it.
  std::fenv_t FSaved;
};

}  // namespace

// Passes the parts as text, so no digits are lost to a conversion on the way.
void AssignComplexLiteralToValue(const TComplexLiteral& literal, IComplexValue& value) {
  value.SetTexts(literal.Real().GetText(), literal.Imag().GetText());
}

// TBoolLiteral

std::string TBoolLiteral::GetText() const { return FValue ? "True" : "False"; }

// Case does not matter, so "TRUE" is accepted, but numbers such as "1" are not.
void TBoolLiteral::SetText(const std::string& text) {
  if (SameTextIgnoringCase(text, "True"))
    FValue = 1;
  else if (SameTextIgnoringCase(text, "False"))
    FValue = 0;
  else
    throw ELiteralError("TBoolLiteral.SetText: Invalid value");
}

std::unique_ptr<TConstant> TBoolLiteral::CreateConstant(const TFloatConfiguration&) const {
  return std::make_unique<TBoolConstant>(FValue != 0);
}

void TBoolLiteral::Invert() { throw ELiteralError("TBoolLiteral.Invert: Invalid operation"); }

// TIntLiteral

std::string TIntLiteral::GetText() const { return std::to_string(FValue); }

void TIntLiteral::SetText(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  // std::from_chars accepts a minus sign but no plus, so a leading plus is skipped by hand.
  if (first != last && *first == '+') ++first;
  int32_t value = 0;
  auto [end, error] = std::from_chars(first, last, value, 10);
  // The whole text must be used up: "12x" fails on end, "2147483648" on the range error, and a
  // lone "+" on first == last. FValue is assigned only after these checks.
  if (first == last || error != std::errc() || end != last) throw ELiteralError("TIntLiteral.SetText: Invalid value");
  FValue = value;
}

std::unique_ptr<TConstant> TIntLiteral::CreateConstant(const TFloatConfiguration&) const {
  return std::make_unique<TIntConstant>(FValue);
}

// The negation of INT_MIN wraps, as the 32-bit NEG of compiled code does.
void TIntLiteral::Invert() { FValue = static_cast<int32_t>(0u - static_cast<uint32_t>(FValue)); }

// TFloatLiteral

TFloatLiteral::TFloatLiteral(const std::string& text) : TLiteral(tyFloat), FText("0") { SetText(text); }

void TFloatLiteral::SetText(const std::string& text) {
  if (!IsValidFloatText(text)) throw ELiteralError("TFloatLiteral.SetText: Invalid value");
  FText = text;
}

// The guard must be alive during the conversion, so it is declared before the return expression
// runs.
std::unique_ptr<TConstant> TFloatLiteral::CreateConstant(const TFloatConfiguration& configuration) const {
  TMaskedFpu masked;
  return FloatConstantFromText(configuration, FText);
}

// Negates by editing the sign in the text, which keeps every digit: "1.5" becomes "-1.5", and a
// second call gives "1.5" again.
void TFloatLiteral::Invert() {
  if (FText.empty()) return;
  if (FText[0] == '-')
    FText.erase(0, 1);
  else
    FText.insert(0, "-");
}

// TComplexLiteral

TComplexLiteral::TComplexLiteral()
    : TLiteral(tyComplex), FReal(std::make_unique<TFloatLiteral>()), FImag(std::make_unique<TFloatLiteral>()) {}

TComplexLiteral::TComplexLiteral(const std::string& realText, const std::string& imagText) : TComplexLiteral() {
  FReal->SetText(realText);
  FImag->SetText(imagText);
}

std::string TComplexLiteral::GetText() const { return "(" + FReal->GetText() + "," + FImag->GetText() + ")"; }

// Accepts "(re,im)", an imaginary number ending in i, or a plain real number. Both parts are
// checked before either is stored, so a bad second part cannot leave a half-changed pair.
void TComplexLiteral::SetText(const std::string& text) {
  const std::string error = "TComplexLiteral.SetText: Invalid value";
  try {
    if (text.empty()) throw ELiteralError(error);
    if (text[0] == '(') {
      const size_t comma = text.find(',');
      if (comma == std::string::npos || text.back() != ')' || text.size() < 2) throw ELiteralError(error);
      const std::string real = Trim(text.substr(1, comma - 1));
      // For "(1, -2)" the comma is at 2 and the size is 7, so three characters from position 3 are
      // taken, " -2", and trimmed to "-2".
      const std::string imag = Trim(text.substr(comma + 1, text.size() - comma - 2));
      if (!IsValidFloatText(real) || !IsValidFloatText(imag)) throw ELiteralError(error);
      FReal->SetText(real);
      FImag->SetText(imag);
    } else if (text.back() == 'i' || text.back() == 'I') {
      // "2.5i" gives the imaginary part "2.5" and sets the real part to "0", so nothing of an
      // earlier value remains.
      const std::string imag = text.substr(0, text.size() - 1);
      if (!IsValidFloatText(imag)) throw ELiteralError(error);
      FImag->SetText(imag);
      FReal->SetText("0");
    } else {
      if (!IsValidFloatText(text)) throw ELiteralError(error);
      FReal->SetText(text);
      FImag->SetText("0");
    }
  } catch (const ELiteralError&) {
    // Rethrown with the complex message, so that an error from one of the float parts does not
    // surface under the name of TFloatLiteral.
    throw ELiteralError(error);
  }
}

std::unique_ptr<TConstant> TComplexLiteral::CreateConstant(const TFloatConfiguration& configuration) const {
  TMaskedFpu masked;
  return ComplexConstantFromText(configuration, FReal->GetText(), FImag->GetText());
}

// Negating a complex number flips the sign of both parts.
void TComplexLiteral::Invert() {
  FReal->Invert();
  FImag->Invert();
}

// TNullLiteral

std::unique_ptr<TConstant> TNullLiteral::CreateConstant(const TFloatConfiguration&) const {
  return std::make_unique<TNullConstant>();
}

void TNullLiteral::Invert() { throw ELiteralError("TNullLiteral.Invert: Invalid operation"); }

}  // namespace zv
