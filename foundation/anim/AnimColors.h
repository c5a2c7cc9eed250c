#pragma once
// Animated packed colours (alpha in bits 24-31, red 16-23, green 8-15, blue 0-7).
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/anim/AnimClasses.h"
#include "foundation/GenColor.h"
#include "foundation/anim/GenValues.h"

namespace zv {

// Text flag: the text form is the platform colour number (red in the low byte, no alpha).
constexpr uint8_t ctPlatformColor = 1;

class TAnimatedColor : public TWithInterfaces<TAnimatedObject, IColorValue> {
public:
  TAnimatedColor(TIntfRef<IAnimationOwner> owner, TPackedColor color, uint8_t textFlags);

  uint8_t GetCapabilities() override { return acInterpolates; }
  std::string GetValueText() override { return ColorToText(FColor); }
  void SetValueText(const std::string& text) override { SetColor(TextToColor(text)); }
  std::unique_ptr<TAnimationKey> CreateKey() override;

  TPackedColor GetColor() override { return FColor; }
  void SetColor(TPackedColor color) override;

  // Written unsigned; read as a 64-bit integer cut to 32 bits, so signed texts read too.
  // EConvertError for a text that is no integer.
  std::string ColorToText(TPackedColor color) const;
  TPackedColor TextToColor(const std::string& text) const;

protected:
  void* FindInterface(const TGuid& iid) override;
  void Interpolate(const TAnimationSegment& segment) override;

private:
  friend class TColorAnimationKey;
  uint8_t FTextFlags;
  TPackedColor FColor;
};

class TColorAnimationKey : public TWithInterfaces<TAnimationKey, IColorValue> {
public:
  explicit TColorAnimationKey(TAnimatedColor& owner);

  std::string GetValueText() override { return ColorOwner().ColorToText(FColor); }
  void SetValueText(const std::string& text) override { SetColor(ColorOwner().TextToColor(text)); }
  void CaptureValue() override { FColor = ColorOwner().FColor; }

  TPackedColor GetColor() override { return FColor; }
  void SetColor(TPackedColor color) override;

protected:
  void* FindInterface(const TGuid& iid) override;

private:
  TAnimatedColor& ColorOwner() const { return static_cast<TAnimatedColor&>(Owner()); }
  TPackedColor FColor = 0;
};

TIntfRef<IAnimatedObject> CreateAnimatedColor(TIntfRef<IAnimationOwner> owner, TPackedColor color, uint8_t textFlags);

}  // namespace zv
