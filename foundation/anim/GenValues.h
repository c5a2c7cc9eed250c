#pragma once
// Values exchanged between controls, parameters and animated values: an integer in a range, a
// colour, a real number and a complex number. Reals are kept as their decimal text, so that what
// the user typed or a parameter file held survives at any number of digits.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/CommonClasses.h"
#include "foundation/GenColor.h"

namespace zv {

class IAnimatedObject;

class IOrdinalValue : public IInterface {
public:
  static constexpr TGuid IID{0x21E538A9, 0x4CDE, 0x4A3D, {0x9B, 0x69, 0x89, 0x86, 0xD8, 0x82, 0x25, 0xFB}};
  virtual int32_t GetValue() = 0;
  virtual bool IsInRange(int32_t value) = 0;
  virtual void SetValue(int32_t value) = 0;

protected:
  ~IOrdinalValue() = default;
};

class IColorValue : public IInterface {
public:
  static constexpr TGuid IID{0x61BE9CCE, 0xE258, 0x48A5, {0x94, 0x60, 0xA7, 0xD1, 0x2B, 0x62, 0x95, 0x3E}};
  virtual TPackedColor GetColor() = 0;
  virtual void SetColor(TPackedColor color) = 0;

protected:
  ~IColorValue() = default;
};

class IFloatValue : public IInterface {
public:
  static constexpr TGuid IID{0xCAB665C3, 0xF6D1, 0x44EB, {0xB6, 0xD0, 0x49, 0x31, 0x6C, 0x22, 0x49, 0xF7}};
  virtual long double GetValue() = 0;
  virtual std::string GetText() = 0;
  virtual bool IsValidText(const std::string& text) = 0;
  virtual void SetValue(long double value) = 0;
  virtual void SetText(const std::string& text) = 0;

protected:
  ~IFloatValue() = default;
};

class IComplexValue : public IInterface {
public:
  static constexpr TGuid IID{0xA840DD72, 0x1754, 0x4700, {0xB1, 0xF0, 0x60, 0xEA, 0x8E, 0xCF, 0x66, 0x46}};
  virtual long double GetImag() = 0;
  virtual std::string GetImagText() = 0;
  virtual long double GetReal() = 0;
  virtual std::string GetRealText() = 0;
  virtual bool IsValidImagText(const std::string& text) = 0;
  virtual bool IsValidRealText(const std::string& text) = 0;
  virtual void SetImag(long double value) = 0;
  virtual void SetImagText(const std::string& text) = 0;
  virtual void SetReal(long double value) = 0;
  virtual void SetRealText(const std::string& text) = 0;
  virtual void SetTexts(const std::string& realText, const std::string& imagText) = 0;

protected:
  ~IComplexValue() = default;
};

// ---- decimal text

// An optional sign, a mantissa of digits with at most one point and at least one digit, and an
// optional exponent ("E" or "e", optional sign, digits). No blanks.
bool IsValidFloatText(std::string_view text);
// The text as an extended number; EConvertError for anything IsValidFloatText refuses and for a
// magnitude beyond the extended range. Never depends on the locale.
long double TextToFloat(std::string_view text);
// General format with the given significant digits, trailing zeros dropped; exponent form
// ("1E-7", "1.5E20") below 1e-5 and from 10^digits. 15 digits is the platform's default text
// of a number, 19 the full text of an extended number.
std::string FormatFloatGeneral(long double value, int digits);
inline std::string FloatToText(long double value) { return FormatFloatGeneral(value, 15); }

// ---- value objects

class TOrdinalValue : public TWithInterfaces<TOwnedObject, IOrdinalValue> {
public:
  TOrdinalValue(int32_t minimum, int32_t maximum, int32_t value);

  int32_t GetValue() override { return FValue; }
  bool IsInRange(int32_t value) override { return FMinimum <= value && value <= FMaximum; }
  void SetValue(int32_t value) override;
  void Assign(IOrdinalValue& other) { SetValue(other.GetValue()); }

  int32_t GetMinimum() const { return FMinimum; }
  int32_t GetMaximum() const { return FMaximum; }

  std::function<void(TObject* sender)> OnChange;

protected:
  void* FindInterface(const TGuid& iid) override;

private:
  int32_t FMaximum;
  int32_t FMinimum;
  int32_t FValue;
};

// OnValidate may refuse a text that passed the syntax check by clearing valid.
using TFloatValidateEvent = std::function<void(TObject* sender, const std::string& text, bool& valid)>;

class TFloatValue : public TWithInterfaces<TOwnedObject, IFloatValue> {
public:
  TFloatValue() = default;

  long double GetValue() override { return TextToFloat(FText); }
  std::string GetText() override { return FText; }
  bool IsValidText(const std::string& text) override;
  void SetValue(long double value) override;
  void SetText(const std::string& text) override;

  void Assign(IFloatValue& other) { SetText(other.GetText()); }
  // Writes the text into the animated value: its key at the current frame, else the value itself.
  void AssignToAnimated(IAnimatedObject& animated);

  std::function<void(TObject* sender)> OnChange;
  TFloatValidateEvent OnValidate;

protected:
  void* FindInterface(const TGuid& iid) override;

private:
  std::string FText = "0";
};

class TComplexValue : public TWithInterfaces<TOwnedObject, IComplexValue> {
public:
  TComplexValue() = default;

  long double GetImag() override;
  std::string GetImagText() override;
  long double GetReal() override;
  std::string GetRealText() override;
  bool IsValidImagText(const std::string& text) override { return IsValidFloatText(text); }
  bool IsValidRealText(const std::string& text) override { return IsValidFloatText(text); }
  void SetImag(long double value) override;
  void SetImagText(const std::string& text) override;
  void SetReal(long double value) override;
  void SetRealText(const std::string& text) override;
  void SetTexts(const std::string& realText, const std::string& imagText) override;

  void Assign(IComplexValue& other) { SetTexts(other.GetRealText(), other.GetImagText()); }
  // Writes both texts into the animated value: its key at the current frame, else the value itself.
  void AssignToAnimated(IAnimatedObject& animated);

  std::function<void(TObject* sender)> OnChange;
  // Lets an owner refresh both texts just before they are read.
  std::function<void(TObject* sender)> OnRequestValue;

protected:
  void* FindInterface(const TGuid& iid) override;

private:
  void RequestValue();

  std::string FImagText = "0";
  std::string FRealText = "0";
};

}  // namespace zv
