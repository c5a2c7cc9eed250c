#pragma once
// Animated real numbers kept as decimal text, with an optional range, and the base they share
// with animated complex values.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/anim/AnimClasses.h"
#include "foundation/anim/GenValues.h"

namespace zv {

class IAnimatedFloatValue : public IFloatValue {
public:
  static constexpr TGuid IID{0x24D0C120, 0x26B4, 0x4436, {0x87, 0x79, 0x3F, 0x13, 0xEC, 0xF6, 0xE4, 0x3C}};
  // The value text interpolation gives at the frame; the value itself does not change.
  virtual std::string GetTextAtFrame(int32_t frame) = 0;

protected:
  ~IAnimatedFloatValue() = default;
};

// Range flags.
constexpr uint8_t rfMinimum = 1;
constexpr uint8_t rfMinimumExclusive = 2;
constexpr uint8_t rfMaximum = 4;
constexpr uint8_t rfMaximumExclusive = 8;
constexpr uint8_t rfExponential = 16;

class TAnimatedFloatBase : public TAnimatedObject {
public:
  uint8_t GetRangeFlags() const { return FRangeFlags; }
  // Decimal syntax, and the range where the flags ask for one.
  bool IsValidText(const std::string& text, long double minimum, long double maximum) const;

protected:
  TAnimatedFloatBase(TIntfRef<IAnimationOwner> owner, uint8_t rangeFlags);

private:
  uint8_t FRangeFlags;
};

// IFloatValue's GetText and SetText mean the value's text, IAnimatedObject's the text form with
// keys; this layer gives the former their own names so one class can implement both.
class TFloatValueSlots : public IAnimatedFloatValue {
public:
  std::string GetText() final { return GetFloatText(); }
  void SetText(const std::string& text) final { SetFloatText(text); }
  virtual std::string GetFloatText() = 0;
  virtual void SetFloatText(const std::string& text) = 0;

protected:
  ~TFloatValueSlots() = default;
};

class TAnimatedFloat : public TWithInterfaces<TAnimatedFloatBase, TFloatValueSlots> {
public:
  TAnimatedFloat(TIntfRef<IAnimationOwner> owner, const std::string& defaultText, uint8_t rangeFlags,
                 long double minimum, long double maximum);

  using TAnimatedObject::GetText;
  using TAnimatedObject::SetText;

  // IAnimatedObject slots of the kind
  uint8_t GetCapabilities() override { return acInterpolates | acExponential; }
  std::string GetValueText() override { return FValueText; }
  void SetValueText(const std::string& text) override { SetFloatText(text); }
  std::unique_ptr<TAnimationKey> CreateKey() override;

  // IFloatValue on the value
  long double GetValue() override { return TextToFloat(FValueText); }
  std::string GetFloatText() override { return FValueText; }
  bool IsValidText(const std::string& text) override;
  void SetValue(long double value) override { SetFloatText(FormatFloatGeneral(value, 19)); }
  void SetFloatText(const std::string& text) override;
  std::string GetTextAtFrame(int32_t frame) override;

  long double GetMinimum() const { return FMinimum; }
  long double GetMaximum() const { return FMaximum; }

protected:
  void* FindInterface(const TGuid& iid) override;
  void Interpolate(const TAnimationSegment& segment) override;

private:
  friend class TFloatAnimationKey;
  long double FMaximum;
  long double FMinimum;
  std::string FValueText;
};

class TFloatAnimationKey : public TWithInterfaces<TAnimationKey, IFloatValue> {
public:
  explicit TFloatAnimationKey(TAnimatedFloat& owner);

  std::string GetValueText() override { return FText; }
  void SetValueText(const std::string& text) override { SetText(text); }
  void CaptureValue() override { FText = FloatOwner().FValueText; }

  long double GetValue() override { return TextToFloat(FText); }
  std::string GetText() override { return FText; }
  bool IsValidText(const std::string& text) override { return FloatOwner().IsValidText(text); }
  void SetValue(long double value) override { SetText(FormatFloatGeneral(value, 19)); }
  void SetText(const std::string& text) override;

protected:
  void* FindInterface(const TGuid& iid) override;

private:
  TAnimatedFloat& FloatOwner() const { return static_cast<TAnimatedFloat&>(Owner()); }
  std::string FText;
};

TIntfRef<IAnimatedObject> CreateAnimatedFloat(TIntfRef<IAnimationOwner> owner, const std::string& defaultText,
                                              uint8_t rangeFlags, long double minimum, long double maximum);
// The default is formatted with the platform's text of a number first.
TIntfRef<IAnimatedObject> CreateAnimatedFloatValue(TIntfRef<IAnimationOwner> owner, uint8_t rangeFlags,
                                                   long double defaultValue, long double minimum, long double maximum);

}  // namespace zv
