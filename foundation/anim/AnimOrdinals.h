#pragma once
// Animated integers in a range, or indexes into a list of names (choices and yes/no values).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/anim/AnimClasses.h"
#include "foundation/anim/GenValues.h"

namespace zv {

class EAnimatedOrdinalError : public EAnimatedValueError {
public:
  using EAnimatedValueError::EAnimatedValueError;
};

class TAnimatedOrdinal : public TWithInterfaces<TAnimatedObject, IOrdinalValue> {
public:
  TAnimatedOrdinal(TIntfRef<IAnimationOwner> owner, int32_t value, int32_t minimum, int32_t maximum);
  TAnimatedOrdinal(TIntfRef<IAnimationOwner> owner, int32_t value, std::vector<std::string> names);

  // Named values do not interpolate: they hold until the next key.
  uint8_t GetCapabilities() override { return FNames ? 0 : acInterpolates; }
  std::string GetValueText() override;
  void SetValueText(const std::string& text) override { SetValue(ReadOrdinalText(text)); }
  std::unique_ptr<TAnimationKey> CreateKey() override;

  int32_t GetValue() override { return FValue; }
  bool IsInRange(int32_t value) override { return FMinimum <= value && value <= FMaximum; }
  void SetValue(int32_t value) override;

  // The name at the index (unquoted), or the decimal integer.
  std::string OrdinalToText(int32_t value) const;
  // A name (case-insensitive, without one pair of enclosing double quotes) or a decimal integer;
  // EAnimatedOrdinalError for anything else.
  int32_t ReadOrdinalText(const std::string& text) const;
  bool HasNames() const { return FNames.has_value(); }

protected:
  void* FindInterface(const TGuid& iid) override;
  void Interpolate(const TAnimationSegment& segment) override;

private:
  friend class TOrdinalAnimationKey;
  std::optional<std::vector<std::string>> FNames;
  int32_t FMaximum;
  int32_t FMinimum;
  int32_t FValue;
};

class TOrdinalAnimationKey : public TWithInterfaces<TAnimationKey, IOrdinalValue> {
public:
  explicit TOrdinalAnimationKey(TAnimatedOrdinal& owner);

  // The text form quotes once around the whole text, so the key gives the bare name.
  std::string GetValueText() override { return OrdinalOwner().OrdinalToText(FValue); }
  void SetValueText(const std::string& text) override { SetValue(OrdinalOwner().ReadOrdinalText(text)); }
  void CaptureValue() override { FValue = OrdinalOwner().FValue; }

  int32_t GetValue() override { return FValue; }
  bool IsInRange(int32_t value) override { return OrdinalOwner().IsInRange(value); }
  void SetValue(int32_t value) override;

protected:
  void* FindInterface(const TGuid& iid) override;

private:
  TAnimatedOrdinal& OrdinalOwner() const { return static_cast<TAnimatedOrdinal&>(Owner()); }
  int32_t FValue = 0;
};

TIntfRef<IAnimatedObject> CreateAnimatedOrdinal(TIntfRef<IAnimationOwner> owner, int32_t value, int32_t minimum,
                                                int32_t maximum);
TIntfRef<IAnimatedObject> CreateAnimatedChoice(TIntfRef<IAnimationOwner> owner, int32_t value,
                                               const std::vector<std::string>& names);
// Names separated by commas.
TIntfRef<IAnimatedObject> CreateAnimatedChoiceText(TIntfRef<IAnimationOwner> owner, int32_t value,
                                                   const std::string& names);
// The names "no" and "yes".
TIntfRef<IAnimatedObject> CreateAnimatedBoolean(TIntfRef<IAnimationOwner> owner, bool value);

}  // namespace zv
