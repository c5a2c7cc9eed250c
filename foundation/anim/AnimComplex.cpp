/*
 * Keeps a complex number as a real and an imaginary text, lets callers edit it through animation
 * keys and recomputes it by interpolation. An edit runs from SetValueText or a one-part setter
 * into SetTexts, which changes one key or shifts them all; each changed key then calls KeyChanged
 * on its owner. Evaluation comes the other way: Interpolate works out both texts from the
 * segment's keys, stores them and notifies. After construction that is the one place where the
 * value's own texts are written. The centre variant changes only the position within the segment
 * before handing over to the same path.
 */
#include "foundation/anim/AnimComplex.h"

#include <algorithm>

namespace zv {

namespace {

// The unchecked casts here and below hold because CreateKey gives this kind of value
// TComplexAnimationKey objects. InterpolateText takes these functions to read one part of a key at
// a time.
std::string RealKeyText(TAnimationKey& key) { return static_cast<TComplexAnimationKey&>(key).GetRealText(); }
std::string ImagKeyText(TAnimationKey& key) { return static_cast<TComplexAnimationKey&>(key).GetImagText(); }

}  // namespace

// Splits at the first slash only: "1.5/2" gives "1.5" and "2", "3" gives "3" and "0", and "1/2/3"
// leaves "2/3" as the imaginary text. Nothing is validated here; SetTexts does that later.
void TAnimatedComplex::SplitComplexText(const std::string& text, std::string& realText, std::string& imagText) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) {
    realText = text;
    imagText = std::string(1, '0');
  } else {
    realText = text.substr(0, slash);
    imagText = text.substr(slash + 1);
  }
}

// ---- TAnimatedComplex

TAnimatedComplex::TAnimatedComplex(TIntfRef<IAnimationOwner> owner, const std::string& realText,
                                   const std::string& imagText, long double minimumReal, long double minimumImag,
                                   long double maximumReal, long double maximumImag, uint8_t rangeFlags)
    : TWithInterfaces(std::move(owner), rangeFlags),
      FImagMaximum(maximumImag),
      FRealMaximum(maximumReal),
      FImagMinimum(minimumImag),
      FRealMinimum(minimumReal),
      FImagText(imagText),
      FRealText(realText) {
  // Called from the body, once both texts and all limits are set and virtual calls such as
  // CreateKey reach this class. Inside a base constructor neither would be true yet.
  Initialize();
}

void* TAnimatedComplex::FindInterface(const TGuid& iid) {
  // The cast selects the IComplexValue part of the object, whose address can differ from this; the
  // void pointer must carry exactly that address.
  if (iid == IComplexValue::IID) return static_cast<IComplexValue*>(this);
  return TAnimatedObject::FindInterface(iid);
}

std::unique_ptr<TAnimationKey> TAnimatedComplex::CreateKey() { return std::make_unique<TComplexAnimationKey>(*this); }

void TAnimatedComplex::SetValueText(const std::string& text) {
  std::string realText, imagText;
  SplitComplexText(text, realText, imagText);
  SetTexts(realText, imagText);
}

void TAnimatedComplex::SetTexts(const std::string& realText, const std::string& imagText) {
  // Runs before the comparison, so it is called even when the texts turn out to be equal.
  NotifyBeforeChange();
  if (realText == FRealText && imagText == FImagText) return;
  // The callback receives either the one key to edit or null, which means the change applies to
  // the value as a whole and every key has to move with it.
  ChangeWithKey([&](TAnimationKey* key) {
    if (key) {
      static_cast<TComplexAnimationKey*>(key)->SetTexts(realText, imagText);
    } else if (IsValidRealText(realText) && IsValidImagText(imagText)) {
      // Both changes are worked out before the loop, because editing a key calls KeyChanged, which
      // may alter FRealText and FImagText, the starting point of the calculation.
      std::string realFactor, realOffset, imagFactor, imagOffset;
      RelativeChange(FRealText, realText, realFactor, realOffset);
      RelativeChange(FImagText, imagText, imagFactor, imagOffset);
      for (int i = 0; i < KeyCount(); ++i) {
        auto* complexKey = static_cast<TComplexAnimationKey*>(Key(i));
        // Each key checks its shifted pair again, so a key whose result falls outside the limits
        // keeps both of its old parts while the others move.
        complexKey->SetTexts(MulAddText(complexKey->GetRealText(), realFactor, realOffset),
                             MulAddText(complexKey->GetImagText(), imagFactor, imagOffset));
      }
    }
  });
}

void TAnimatedComplex::Interpolate(const TAnimationSegment& segment) {
  const std::string realText = InterpolateText(segment, RealKeyText);
  const std::string imagText = InterpolateText(segment, ImagKeyText);
  // Comparing both parts before storing either gives one notification for the pair, and none when
  // the frame yields the same texts.
  if (realText == FRealText && imagText == FImagText) return;
  FRealText = realText;
  FImagText = imagText;
  NotifyValueChanged();
}

// ---- TComplexAnimationKey

TComplexAnimationKey::TComplexAnimationKey(TAnimatedComplex& owner) : TWithInterfaces(owner) { CaptureValue(); }

void* TComplexAnimationKey::FindInterface(const TGuid& iid) {
  if (iid == IComplexValue::IID) return static_cast<IComplexValue*>(this);
  return TAnimationKey::FindInterface(iid);
}

void TComplexAnimationKey::CaptureValue() {
  // Copies the owner's fields directly, without validation or KeyChanged: taking over the current
  // value is not an edit.
  FRealText = ComplexOwner().FRealText;
  FImagText = ComplexOwner().FImagText;
}

void TComplexAnimationKey::SetValueText(const std::string& text) {
  std::string realText, imagText;
  TAnimatedComplex::SplitComplexText(text, realText, imagText);
  SetTexts(realText, imagText);
}

void TComplexAnimationKey::SetTexts(const std::string& realText, const std::string& imagText) {
  if (realText == FRealText && imagText == FImagText) return;
  // Both parts must pass or neither is stored, so a bad imaginary text also blocks a good real
  // one. The refusal is silent.
  if (!ComplexOwner().IsValidRealText(realText) || !ComplexOwner().IsValidImagText(imagText)) return;
  FRealText = realText;
  FImagText = imagText;
  // Must follow both assignments, so that whatever the owner recomputes sees the new pair.
  ComplexOwner().KeyChanged(nullptr);
}

// ---- TAnimatedCenter

TAnimatedCenter::TAnimatedCenter(TIntfRef<IAnimationOwner> owner, TIntfRef<IAnimatedFloatValue> magnification)
    : TAnimatedComplex(std::move(owner), "0", "0", 0, 0, 0, 0, 0), FMagnification(std::move(magnification)) {}

double TAnimatedCenter::CenterPosition(const TAnimationSegment& segment) {
  // Without a magnification or a following key there is nothing to weigh, and the position stays
  // as it is.
  if (!FMagnification || !segment.to) return segment.t;
  const long double atFrom = TextToFloat(FMagnification->GetTextAtFrame(segment.from->GetFrame()));
  // Uses the controller's current frame, not one taken from the segment, so the result only fits a
  // segment found for the current frame.
  const long double atFrame = TextToFloat(FMagnification->GetTextAtFrame(GetController()->GetCurrentFrame()));
  // Written as a negation so that NaN is turned away together with zero and negative values; the
  // ratio below needs two positive numbers.
  if (!(atFrom > 0 && atFrame > 0)) return segment.t;
  const long double ratio = std::min(atFrom, atFrame) / std::max(atFrom, atFrame);
  // The smaller magnification over the larger gives a ratio from 0 to 1, which shrinks the
  // remaining distance to the next key. With t = 0.5 and magnifications 1 and 4, the ratio is 0.25
  // and the result 0.875. Equal magnifications leave t unchanged, and t = 1 stays 1.
  return static_cast<double>((segment.t - 1) * ratio + 1);
}

void TAnimatedCenter::Interpolate(const TAnimationSegment& segment) {
  TAnimationSegment reweighted = segment;
  reweighted.t = CenterPosition(segment);
  TAnimatedComplex::Interpolate(reweighted);
}

// ---- creation

TIntfRef<IAnimatedObject> CreateAnimatedComplex(TIntfRef<IAnimationOwner> owner, const std::string& realText,
                                                const std::string& imagText, long double minimumReal,
                                                long double minimumImag, long double maximumReal,
                                                long double maximumImag, uint8_t rangeFlags) {
  return TIntfRef<IAnimatedObject>(new TAnimatedComplex(std::move(owner), realText, imagText, minimumReal,
                                                        minimumImag, maximumReal, maximumImag, rangeFlags));
}

TIntfRef<IAnimatedObject> CreateAnimatedCenter(TIntfRef<IAnimationOwner> owner,
                                               TIntfRef<IAnimatedFloatValue> magnification) {
  return TIntfRef<IAnimatedObject>(new TAnimatedCenter(std::move(owner), std::move(magnification)));
}

}  // namespace zv
