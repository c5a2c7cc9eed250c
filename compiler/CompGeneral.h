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
// left by 16 bits, so a descriptor of 65536 or more means arbitrary-precision numbers.
uint32_t ElementDescriptor(const TFloatConfiguration& configuration, TVariableType type);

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
