/*
 * Animates a packed 32-bit colour by treating it as four independent bytes. A colour set from
 * outside goes into the keys, not straight into the object's own value, which after construction
 * changes only in Interpolate. That method blends the keys around a frame byte by byte and reports
 * a change only if the result differs. New keys start from the object's current colour.
 */
#include "foundation/anim/AnimColors.h"

#include <algorithm>

#include "foundation/GenColor.h"

namespace zv {

namespace {

uint32_t ColorByte(uint32_t color, int shift) { return (color >> shift) & 0xFF; }

// A missing key counts as 0, so segments without a neighbour on one side can be passed on
// unchecked. The cast relies on CreateKey making only colour keys.
int32_t ColorKeyByte(TAnimationKey* key, int shift) {
  return key ? static_cast<int32_t>(ColorByte(static_cast<TColorAnimationKey*>(key)->GetColor(), shift)) : 0;
}

}  // namespace

// ---- TAnimatedColor

TAnimatedColor::TAnimatedColor(TIntfRef<IAnimationOwner> owner, uint32_t color, uint8_t textFlags)
    : TWithInterfaces(std::move(owner)), FTextFlags(textFlags), FColor(color) {
  // Must follow the setting of FColor, because the static key created here copies it.
  Initialize();
}

void* TAnimatedColor::FindInterface(const TGuid& iid) {
  if (iid == IColorValue::IID) return static_cast<IColorValue*>(this);
  return TAnimatedObject::FindInterface(iid);
}

std::unique_ptr<TAnimationKey> TAnimatedColor::CreateKey() { return std::make_unique<TColorAnimationKey>(*this); }

std::string TAnimatedColor::ColorToText(TPackedColor color) const {
  if (FTextFlags & ctPlatformColor) return std::to_string(PackedToColor(color));
  return PackedColorToText(color);
}

TPackedColor TAnimatedColor::TextToColor(const std::string& text) const {
  const TPackedColor bits = TextToPackedColor(text);
  // The platform colour number gets full opacity.
  return (FTextFlags & ctPlatformColor) ? PackColor(bits & 0xFFFFFF, 255) : bits;
}

void TAnimatedColor::SetColor(uint32_t color) {
  NotifyBeforeChange();
  if (color == FColor) return;
  ChangeWithKey([&](TAnimationKey* key) {
    if (key) {
      static_cast<TColorAnimationKey*>(key)->SetColor(color);
      return;
    }
    // Every key moves by the same difference in each of the four bytes.
    for (int i = 0; i < KeyCount(); ++i) {
      auto* colorKey = static_cast<TColorAnimationKey*>(Key(i));
      uint32_t moved = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        // FColor must still hold the old colour until the last key has moved, since each
        // difference is measured from it.
        const int32_t difference = static_cast<int32_t>(ColorByte(color, shift)) - static_cast<int32_t>(ColorByte(FColor, shift));
        // With FColor at 100 and a new byte of 130, a key byte of 240 would become 270 and stops
        // at 255.
        const int32_t byte = std::clamp(static_cast<int32_t>(ColorByte(colorKey->GetColor(), shift)) + difference, 0, 255);
        moved |= static_cast<uint32_t>(byte) << shift;
      }
      colorKey->SetColor(moved);
    }
  });
}

void TAnimatedColor::Interpolate(const TAnimationSegment& segment) {
  uint32_t color = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int32_t byte = InterpolateInteger(segment, ColorKeyByte(segment.before, shift), ColorKeyByte(segment.from, shift),
                                            ColorKeyByte(segment.to, shift), ColorKeyByte(segment.after, shift));
    // Without the clamp, a result outside 0 to 255 would spill into the bits of other channels:
    // 260 is 0x104.
    color |= static_cast<uint32_t>(std::clamp(byte, 0, 255)) << shift;
  }
  if (color == FColor) return;
  FColor = color;
  NotifyValueChanged();
}

// ---- TColorAnimationKey

TColorAnimationKey::TColorAnimationKey(TAnimatedColor& owner) : TWithInterfaces(owner) { CaptureValue(); }

void* TColorAnimationKey::FindInterface(const TGuid& iid) {
  if (iid == IColorValue::IID) return static_cast<IColorValue*>(this);
  return TAnimationKey::FindInterface(iid);
}

void TColorAnimationKey::SetColor(uint32_t color) {
  if (color == FColor) return;
  FColor = color;
  ColorOwner().KeyChanged(nullptr);
}

TIntfRef<IAnimatedObject> CreateAnimatedColor(TIntfRef<IAnimationOwner> owner, uint32_t color, uint8_t textFlags) {
  return TIntfRef<IAnimatedObject>(new TAnimatedColor(std::move(owner), color, textFlags));
}

}  // namespace zv
