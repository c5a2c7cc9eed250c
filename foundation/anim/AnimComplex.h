/*
 * Declares a value and its key that both implement IComplexValue, so callers can read and edit
 * either in the same way. In both, numeric and one-part setters funnel into SetTexts, where the
 * checks and notifications happen. Keys hold their own pair of texts but borrow the limits from
 * the value that owns them, so they are usable only while that value exists. The centre class
 * reuses all of this and overrides just the interpolation.
 */
#pragma once
// Animated complex numbers kept as two decimal texts, and the centre of a location, whose motion
// between keys follows an animated magnification.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/anim/AnimFloats.h"

namespace zv {

// The texts are the value; numbers are parsed from them on request. Editing one part therefore
// leaves the digits of the other exactly as they were.
class TAnimatedComplex : public TWithInterfaces<TAnimatedFloatBase, IComplexValue> {
public:
  TAnimatedComplex(TIntfRef<IAnimationOwner> owner, const std::string& realText, const std::string& imagText,
                   long double minimumReal, long double minimumImag, long double maximumReal,
                   long double maximumImag, uint8_t rangeFlags);

  // Leaves out acExponential, which TAnimatedFloat does report.
  uint8_t GetCapabilities() override { return acInterpolates; }
  // The inverse of SplitComplexText: "1.5" and "-2" become "1.5/-2".
  std::string GetValueText() override { return FRealText + "/" + FImagText; }
  void SetValueText(const std::string& text) override;
  std::unique_ptr<TAnimationKey> CreateKey() override;

  long double GetImag() override { return TextToFloat(FImagText); }
  std::string GetImagText() override { return FImagText; }
  long double GetReal() override { return TextToFloat(FRealText); }
  std::string GetRealText() override { return FRealText; }
  // Each part has its own limits, but one set of range flags serves both, so a minimum or an
  // exclusive bound applies to the two parts alike.
  bool IsValidImagText(const std::string& text) override { return IsValidText(text, FImagMinimum, FImagMaximum); }
  bool IsValidRealText(const std::string& text) override { return IsValidText(text, FRealMinimum, FRealMaximum); }
  // The number is turned into text first and then takes the text route, so it meets the same range
  // check as typed input.
  void SetImag(long double value) override { SetImagText(FormatFloatGeneral(value, 19)); }
  // Passes the field itself by reference: if FRealText changes during SetTexts, the realText
  // argument changes with it. SetTexts must finish reading its arguments before anything can
  // update the fields.
  void SetImagText(const std::string& text) override { SetTexts(FRealText, text); }
  void SetReal(long double value) override { SetRealText(FormatFloatGeneral(value, 19)); }
  void SetRealText(const std::string& text) override { SetTexts(text, FImagText); }
  void SetTexts(const std::string& realText, const std::string& imagText) override;

  // "real/imaginary"; without "/" the imaginary part is "0".
  static void SplitComplexText(const std::string& text, std::string& realText, std::string& imagText);

protected:
  void* FindInterface(const TGuid& iid) override;
  void Interpolate(const TAnimationSegment& segment) override;

private:
  // Lets a key copy the two texts in CaptureValue.
  friend class TComplexAnimationKey;
  // The four limits count only when the range flags ask for them; otherwise IsValidText ignores
  // them.
  long double FImagMaximum;
  long double FRealMaximum;
  long double FImagMinimum;
  long double FRealMinimum;
  // The setters do not assign this field or FRealText. They edit keys, and Interpolate brings the
  // result back here.
  std::string FImagText;
  std::string FRealText;
};

class TComplexAnimationKey : public TWithInterfaces<TAnimationKey, IComplexValue> {
public:
  // Takes the concrete owner type, which is what makes the downcast in ComplexOwner valid.
  explicit TComplexAnimationKey(TAnimatedComplex& owner);

  std::string GetValueText() override { return FRealText + "/" + FImagText; }
  void SetValueText(const std::string& text) override;
  void CaptureValue() override;

  long double GetImag() override { return TextToFloat(FImagText); }
  std::string GetImagText() override { return FImagText; }
  long double GetReal() override { return TextToFloat(FRealText); }
  std::string GetRealText() override { return FRealText; }
  // A key has no limits of its own, so a text is valid for it exactly when it is valid for the
  // owner.
  bool IsValidImagText(const std::string& text) override { return ComplexOwner().IsValidImagText(text); }
  bool IsValidRealText(const std::string& text) override { return ComplexOwner().IsValidRealText(text); }
  void SetImag(long double value) override { SetImagText(FormatFloatGeneral(value, 19)); }
  void SetImagText(const std::string& text) override { SetTexts(FRealText, text); }
  void SetReal(long double value) override { SetRealText(FormatFloatGeneral(value, 19)); }
  void SetRealText(const std::string& text) override { SetTexts(text, FImagText); }
  void SetTexts(const std::string& realText, const std::string& imagText) override;

protected:
  void* FindInterface(const TGuid& iid) override;

private:
  // The static cast is unchecked and relies on the constructor accepting only a TAnimatedComplex.
  TAnimatedComplex& ComplexOwner() const { return static_cast<TAnimatedComplex&>(Owner()); }
  std::string FImagText;
  std::string FRealText;
};

// Starts at "0/0" with no range flags, so any text with valid decimal syntax is accepted for
// either part.
class TAnimatedCenter : public TAnimatedComplex {
public:
  TAnimatedCenter(TIntfRef<IAnimationOwner> owner, TIntfRef<IAnimatedFloatValue> magnification);

  // The position between two keys, reweighted by how much the magnification changes from the
  // "from" key to the frame.
  double CenterPosition(const TAnimationSegment& segment);

protected:
  // Works on a copy of the segment with a new position; the texts, the comparison and the
  // notification stay with the base class.
  void Interpolate(const TAnimationSegment& segment) override;

private:
  // May be null, in which case positions are used unchanged. It is set only after the base
  // constructor has finished, so the Initialize call made there runs without it and with the base
  // version of Interpolate.
  TIntfRef<IAnimatedFloatValue> FMagnification;
};

// Returns the general interface; callers reach the real and imaginary parts by querying for
// IComplexValue.
TIntfRef<IAnimatedObject> CreateAnimatedComplex(TIntfRef<IAnimationOwner> owner, const std::string& realText,
                                                const std::string& imagText, long double minimumReal,
                                                long double minimumImag, long double maximumReal,
                                                long double maximumImag, uint8_t rangeFlags);
TIntfRef<IAnimatedObject> CreateAnimatedCenter(TIntfRef<IAnimationOwner> owner,
                                               TIntfRef<IAnimatedFloatValue> magnification);

}  // namespace zv
