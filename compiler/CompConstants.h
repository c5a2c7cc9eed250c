/*
 * Declares a small class tree for typed constants, with float and complex branches that split
 * again into double, extended and arbitrary precision. Type() and, in those two branches,
 * FloatKind() are fixed by the constructors and together identify the concrete class. Constants
 * are handed out by the factories as owning base pointers, compared through Equals, and exchanged
 * with parameter values through ReadValue and WriteValue. Bool, integer, color and null constants
 * have no way to change after construction.
 */
#pragma once
// Constants at each precision: made from literals, from parameter values and by the constant evaluator,
// and placed into compiled code by the storage allocators and the byte-code generator.
#include <cstdint>
#include <memory>
#include <string>

#include "compiler/CompGeneral.h"
#include "foundation/GenColor.h"

namespace zv {

// Only declared here, so this header does not pull in their definitions. Classes that own a
// THugeFloatMath therefore need constructors and destructors whose bodies see the full type.
class IComplexValue;
class IFloatValue;
class THugeFloatMath;

// The factories return constants as unique_ptr to this base, so the destructor has to be virtual
// for the derived parts to be freed.
class TConstant {
public:
  explicit TConstant(TVariableType type) : FType(type) {}
  virtual ~TConstant() = default;
  TVariableType Type() const { return FType; }
  // Same type (and float kind) and the same value.
  virtual bool Equals(const TConstant& other) const = 0;

private:
  TVariableType FType;
};

class TBoolConstant : public TConstant {
public:
  explicit TBoolConstant(bool value) : TConstant(tyBool), FValue(value ? 1 : 0) {}
  uint8_t Value() const { return FValue; }
  bool Equals(const TConstant& other) const override;

private:
  // Holds 0 or 1 and nothing else, because the constructor normalizes it; comparing the bytes is
  // thus enough for equality.
  uint8_t FValue;
};

class TIntConstant : public TConstant {
public:
  explicit TIntConstant(int32_t value) : TConstant(tyInt), FValue(value) {}
  int32_t Value() const { return FValue; }
  bool Equals(const TConstant& other) const override;

private:
  int32_t FValue;
};

class TColorConstant : public TConstant {
public:
  explicit TColorConstant(const TFloatColor& value) : TConstant(tyColor), FValue(value) {}
  const TFloatColor& Value() const { return FValue; }
  bool Equals(const TConstant& other) const override;

private:
  TFloatColor FValue;
};

// Carries no value, so two null constants are equal as soon as their classes match.
class TNullConstant : public TConstant {
public:
  TNullConstant() : TConstant(tyObject) {}
  bool Equals(const TConstant& other) const override;
};

// An arbitrary-precision complex number; both parts owned.
struct THugeComplex {
  explicit THugeComplex(int32_t digits);
  ~THugeComplex();
  std::unique_ptr<THugeFloatMath> Real;
  std::unique_ptr<THugeFloatMath> Imag;
};

// The constructor is protected: a subclass passes its own kind, which keeps FloatKind() in step
// with the class that holds the number.
class TFloatConstant : public TConstant {
public:
  uint8_t FloatKind() const { return FFloatKind; }
  // The number of a parameter value: doubles and extendeds read it as a number, arbitrary precision as
  // its text; writing gives text.
  virtual void ReadValue(IFloatValue& value) = 0;
  virtual void WriteValue(IFloatValue& value) const = 0;

protected:
  explicit TFloatConstant(uint8_t kind) : TConstant(tyFloat), FFloatKind(kind) {}

private:
  uint8_t FFloatKind;
};

class TDoubleFloatConstant : public TFloatConstant {
public:
  explicit TDoubleFloatConstant(double value) : TFloatConstant(ftDouble), FValue(value) {}
  double Value() const { return FValue; }
  bool Equals(const TConstant& other) const override;
  void ReadValue(IFloatValue& value) override;
  void WriteValue(IFloatValue& value) const override;

private:
  double FValue;
};

class TExtendedFloatConstant : public TFloatConstant {
public:
  explicit TExtendedFloatConstant(long double value) : TFloatConstant(ftExtended), FValue(value) {}
  long double Value() const { return FValue; }
  bool Equals(const TConstant& other) const override;
  void ReadValue(IFloatValue& value) override;
  void WriteValue(IFloatValue& value) const override;

private:
  long double FValue;
};

// The constructor sets only the number of digits; the number itself arrives afterwards through
// Value() or ReadValue. The unique_ptr member makes the class impossible to copy.
class THugeFloatConstant : public TFloatConstant {
public:
  explicit THugeFloatConstant(int32_t digits);
  ~THugeFloatConstant() override;
  // Gives write access even on a const constant, because the constness of a unique_ptr does not
  // extend to the object it points to. FloatOf and the text factory fill a new constant this way.
  THugeFloatMath& Value() const { return *FValue; }
  bool Equals(const TConstant& other) const override;
  void ReadValue(IFloatValue& value) override;
  void WriteValue(IFloatValue& value) const override;

private:
  std::unique_ptr<THugeFloatMath> FValue;
};

// Complex counterpart of TFloatConstant; ReadValue and WriteValue move the real and imaginary
// parts together, and both parts share one kind.
class TComplexConstant : public TConstant {
public:
  uint8_t FloatKind() const { return FFloatKind; }
  virtual void ReadValue(IComplexValue& value) = 0;
  virtual void WriteValue(IComplexValue& value) const = 0;

protected:
  explicit TComplexConstant(uint8_t kind) : TConstant(tyComplex), FFloatKind(kind) {}

private:
  uint8_t FFloatKind;
};

class TDoubleComplexConstant : public TComplexConstant {
public:
  TDoubleComplexConstant(double re, double im) : TComplexConstant(ftDouble), FReal(re), FImag(im) {}
  double Real() const { return FReal; }
  double Imag() const { return FImag; }
  bool Equals(const TConstant& other) const override;
  void ReadValue(IComplexValue& value) override;
  void WriteValue(IComplexValue& value) const override;

private:
  double FReal, FImag;
};

class TExtendedComplexConstant : public TComplexConstant {
public:
  TExtendedComplexConstant(long double re, long double im) : TComplexConstant(ftExtended), FReal(re), FImag(im) {}
  long double Real() const { return FReal; }
  long double Imag() const { return FImag; }
  bool Equals(const TConstant& other) const override;
  void ReadValue(IComplexValue& value) override;
  void WriteValue(IComplexValue& value) const override;

private:
  long double FReal, FImag;
};

class THugeComplexConstant : public TComplexConstant {
public:
  // Both parts are created with the same number of digits and have to be filled afterwards.
  explicit THugeComplexConstant(int32_t digits) : TComplexConstant(ftArbitrary), FValue(digits) {}
  // The const overload protects the two pointers, not the numbers behind them; those can still be
  // changed through it.
  const THugeComplex& Value() const { return FValue; }
  THugeComplex& Value() { return FValue; }
  bool Equals(const TConstant& other) const override;
  void ReadValue(IComplexValue& value) override;
  void WriteValue(IComplexValue& value) const override;

private:
  THugeComplex FValue;
};

// Decimal text to a number, independent of the locale; false when the text is no number.
bool TextToDouble(const std::string& text, double& value);
// On false, value may still have been written: "1x" stores 1 and then fails because of the
// trailing character. Use it only after a true result.
bool TextToExtended(const std::string& text, long double& value);

// Factories at the configuration's float kind; arbitrary-precision numbers get the configuration's
// digits (clamped). A text that is no number raises EInternalCompilerError.
std::unique_ptr<TConstant> NewConstant(TVariableType type, const TFloatConfiguration& configuration, double number);
// Keeps the full text for arbitrary precision, which NewConstant cannot do because its number is a
// double.
std::unique_ptr<TConstant> FloatConstantFromText(const TFloatConfiguration& configuration, const std::string& text);
// Both texts must be valid numbers; there is no default for an imaginary part that is left empty.
std::unique_ptr<TConstant> ComplexConstantFromText(const TFloatConfiguration& configuration,
                                                   const std::string& realText, const std::string& imagText);
// Reads the value's two texts once and keeps no reference to it, so later changes to the value do
// not reach the constant.
std::unique_ptr<TConstant> ComplexConstantFromValue(const TFloatConfiguration& configuration, IComplexValue& value);

}  // namespace zv
