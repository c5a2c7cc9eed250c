/*
 * Validates, edits and interpolates a real number held as text. SetFloatText passes a change to
 * one key or spreads it over all of them; a key accepts it only if the owner's range allows, then
 * calls KeyChanged. Interpolate later writes the resulting text back into the value and notifies.
 * GetTextAtFrame uses the same interpolation for a frame of the caller's choice but stores
 * nothing, which is how an animated centre can compare magnifications at two frames.
 */
#include "foundation/anim/AnimFloats.h"

namespace zv {

// ---- TAnimatedFloatBase

TAnimatedFloatBase::TAnimatedFloatBase(TIntfRef<IAnimationOwner> owner, uint8_t rangeFlags)
    : TAnimatedObject(std::move(owner)), FRangeFlags(rangeFlags) {
  InitExponential((rangeFlags & rfExponential) != 0);
}

bool TAnimatedFloatBase::IsValidText(const std::string& text, long double minimum, long double maximum) const {
  if (!IsValidFloatText(text)) return false;
  // Without a limit flag the text is never converted, so its size does not matter. The exclusive
  // flags alone have no effect; they only modify a minimum or maximum that is switched on.
  if (!(FRangeFlags & (rfMinimum | rfMaximum))) return true;
  long double value = 0;
  try {
    value = TextToFloat(text);
  } catch (const EConvertError&) {
    // A text that looks right but cannot be converted counts as invalid instead of letting the
    // exception reach the caller.
    return false;
  }
  if (FRangeFlags & rfMinimum) {
    // With a minimum of 0, "0" passes unless the exclusive flag is set. The negated comparison
    // also rejects NaN, which a plain "less than" test would let through.
    if ((FRangeFlags & rfMinimumExclusive) ? !(value > minimum) : !(value >= minimum)) return false;
  }
  if (FRangeFlags & rfMaximum) {
    if ((FRangeFlags & rfMaximumExclusive) ? !(value < maximum) : !(value <= maximum)) return false;
  }
  return true;
}

// ---- TAnimatedFloat

TAnimatedFloat::TAnimatedFloat(TIntfRef<IAnimationOwner> owner, const std::string& defaultText, uint8_t rangeFlags,
                               long double minimum, long double maximum)
    : TWithInterfaces(std::move(owner), rangeFlags), FMaximum(maximum), FMinimum(minimum), FValueText(defaultText) {
  // Needs the default text and limits in place, so it runs here rather than in the base
  // constructor.
  Initialize();
}

void* TAnimatedFloat::FindInterface(const TGuid& iid) {
  if (iid == IFloatValue::IID) return static_cast<IFloatValue*>(this);
  if (iid == IAnimatedFloatValue::IID) return static_cast<IAnimatedFloatValue*>(this);
  return TAnimatedObject::FindInterface(iid);
}

std::unique_ptr<TAnimationKey> TAnimatedFloat::CreateKey() { return std::make_unique<TFloatAnimationKey>(*this); }

bool TAnimatedFloat::IsValidText(const std::string& text) {
  // The qualified name is required: the one-argument version in this class hides the
  // three-argument one of the base.
  return TAnimatedFloatBase::IsValidText(text, FMinimum, FMaximum);
}

namespace {

std::string FloatKeyText(TAnimationKey& key) { return static_cast<TFloatAnimationKey&>(key).GetValueText(); }

}  // namespace

void TAnimatedFloat::SetFloatText(const std::string& text) {
  NotifyBeforeChange();
  if (text == FValueText) return;
  ChangeWithKey([&](TAnimationKey* key) {
    if (key) {
      // The key does its own validation, so only the branch without a key checks the text here.
      static_cast<TFloatAnimationKey*>(key)->SetText(text);
    } else if (IsValidText(text)) {
      std::string factor, offset;
      // Worked out once, from the value as it was before the edit; the key changes in the loop may
      // already update FValueText.
      RelativeChange(FValueText, text, factor, offset);
      for (int i = 0; i < KeyCount(); ++i) {
        auto* floatKey = static_cast<TFloatAnimationKey*>(Key(i));
        // Every shifted text is checked against the range again, and a key that would leave it
        // keeps its old text.
        floatKey->SetText(MulAddText(floatKey->GetValueText(), factor, offset));
      }
    }
  });
}

std::string TAnimatedFloat::GetTextAtFrame(int32_t frame) { return InterpolateText(FindSegment(frame), FloatKeyText); }

void TAnimatedFloat::Interpolate(const TAnimationSegment& segment) {
  const std::string text = InterpolateText(segment, FloatKeyText);
  // Ends the chain when the frame gives the same text, so listeners hear only of real changes.
  if (text == FValueText) return;
  FValueText = text;
  NotifyValueChanged();
}

// ---- TFloatAnimationKey

TFloatAnimationKey::TFloatAnimationKey(TAnimatedFloat& owner) : TWithInterfaces(owner) { CaptureValue(); }

void* TFloatAnimationKey::FindInterface(const TGuid& iid) {
  if (iid == IFloatValue::IID) return static_cast<IFloatValue*>(this);
  return TAnimationKey::FindInterface(iid);
}

void TFloatAnimationKey::SetText(const std::string& text) {
  // An unchanged or invalid text is ignored without an error; callers who need to know must ask
  // IsValidText first.
  if (text == FText || !FloatOwner().IsValidText(text)) return;
  // Stored before KeyChanged, so anything recomputed from the keys already uses the new text.
  FText = text;
  FloatOwner().KeyChanged(nullptr);
}

// ---- creation

TIntfRef<IAnimatedObject> CreateAnimatedFloat(TIntfRef<IAnimationOwner> owner, const std::string& defaultText,
                                              uint8_t rangeFlags, long double minimum, long double maximum) {
  // The default becomes the value as given, without a range check, so the caller must supply one
  // that fits.
  return TIntfRef<IAnimatedObject>(new TAnimatedFloat(std::move(owner), defaultText, rangeFlags, minimum, maximum));
}

TIntfRef<IAnimatedObject> CreateAnimatedFloatValue(TIntfRef<IAnimationOwner> owner, uint8_t rangeFlags,
                                                   long double defaultValue, long double minimum, long double maximum) {
  return CreateAnimatedFloat(std::move(owner), FloatToText(defaultValue), rangeFlags, minimum, maximum);
}

}  // namespace zv
