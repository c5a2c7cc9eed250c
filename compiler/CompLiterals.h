/*
 * Declares one literal class for each kind of constant the compiler reads, behind a common
 * interface. A literal is filled from text by its constructor or SetText, may be negated in place
 * by Invert, and at last yields a TConstant for a given float configuration. The literal stays
 * unchanged by CreateConstant, so the same one can serve several configurations.
 */
#pragma once
// Literals as they appear in source text; made by the tokenizer and the settings parser.
#include <cstdint>
#include <memory>
#include <string>

#include "compiler/CompConstants.h"
#include "compiler/CompGeneral.h"

namespace zv {

class IComplexValue;

// Misuse inside the compiler: text that the tokenizer should not have produced.
class ELiteralError : public EInternalCompilerError {
public:
  using EInternalCompilerError::EInternalCompilerError;
};

// The type is fixed at construction; SetText changes the value but cannot turn one kind of literal
// into another.
class TLiteral {
public:
  explicit TLiteral(TVariableType type) : FType(type) {}
  virtual ~TLiteral() = default;
  TVariableType Type() const { return FType; }

  virtual std::string GetText() const = 0;
  virtual void SetText(const std::string& text) = 0;
  // The caller owns the result. Float and complex literals depend on the configuration; the others
  // ignore it.
  virtual std::unique_ptr<TConstant> CreateConstant(const TFloatConfiguration& configuration) const = 0;
  // Arithmetic negation in place. Bool and null literals have no negative and throw ELiteralError.
  virtual void Invert() = 0;

private:
  TVariableType FType;
};

class TBoolLiteral : public TLiteral {
public:
  explicit TBoolLiteral(bool value = false) : TLiteral(tyBool), FValue(value ? 1 : 0) {}
  uint8_t Value() const { return FValue; }
  std::string GetText() const override;
  void SetText(const std::string& text) override;
  std::unique_ptr<TConstant> CreateConstant(const TFloatConfiguration& configuration) const override;
  void Invert() override;

private:
  // Holds 0 or 1 and nothing else, as both the constructor and SetText normalise it.
  uint8_t FValue;
};

class TIntLiteral : public TLiteral {
public:
  explicit TIntLiteral(int32_t value = 0) : TLiteral(tyInt), FValue(value) {}
  int32_t Value() const { return FValue; }
  std::string GetText() const override;
  void SetText(const std::string& text) override;
  std::unique_ptr<TConstant> CreateConstant(const TFloatConfiguration& configuration) const override;
  void Invert() override;

private:
  int32_t FValue;
};

class TFloatLiteral : public TLiteral {
public:
  TFloatLiteral() : TLiteral(tyFloat), FText("0") {}
  explicit TFloatLiteral(const std::string& text);
  std::string GetText() const override { return FText; }
  void SetText(const std::string& text) override;
  std::unique_ptr<TConstant> CreateConstant(const TFloatConfiguration& configuration) const override;
  void Invert() override;

private:
  // The number as written, not a double, so precision is decided when the constant is made. It
  // starts as "0" and changes through checked text or a sign edit.
  std::string FText;
};

class TComplexLiteral : public TLiteral {
public:
  TComplexLiteral();
  TComplexLiteral(const std::string& realText, const std::string& imagText);
  TFloatLiteral& Real() { return *FReal; }
  TFloatLiteral& Imag() { return *FImag; }
  const TFloatLiteral& Real() const { return *FReal; }
  const TFloatLiteral& Imag() const { return *FImag; }
  std::string GetText() const override;
  void SetText(const std::string& text) override;
  std::unique_ptr<TConstant> CreateConstant(const TFloatConfiguration& configuration) const override;
  void Invert() override;

private:
  // Both parts are created by the default constructor, to which the other one delegates, so the
  // accessors can dereference them without a check.
  std::unique_ptr<TFloatLiteral> FReal;
  std::unique_ptr<TFloatLiteral> FImag;
};

// Carries no value: its text is empty and SetText ignores its argument instead of rejecting it.
class TNullLiteral : public TLiteral {
public:
  TNullLiteral() : TLiteral(tyObject) {}
  std::string GetText() const override { return ""; }
  void SetText(const std::string&) override {}
  std::unique_ptr<TConstant> CreateConstant(const TFloatConfiguration& configuration) const override;
  void Invert() override;
};

// Sets a complex parameter value from the literal's two part texts.
void AssignComplexLiteralToValue(const TComplexLiteral& literal, IComplexValue& value);

}  // namespace zv
