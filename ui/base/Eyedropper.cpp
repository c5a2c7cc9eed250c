/*
 * Runs one pick at a time and carries the picked number or colour to whoever started it. StartMode
 * installs a handler, an optional explore view, an owner and a mode, which are set and cleared
 * together. PickColor and PickValue go through DeliverPick to the handler, which turns the input
 * into its own kind of value and calls the starter's callback. PreviewInto walks the active layer
 * and its preview copy side by side and writes the last picked value where the active layer holds
 * the target. A pick that ends is cleared before its callback runs.
 */
#include "ui/base/Eyedropper.h"

#include <cmath>
#include <type_traits>

#include "compiler/CompParameters.h"
#include "engine/FracColoring.h"
#include "engine/FracEngine.h"
#include "engine/FracFormula.h"
#include "engine/FracMapping.h"
#include "engine/FracTransforms.h"
#include "foundation/anim/AnimGeneral.h"

namespace zv {

// The callback hears code 0 from inside the constructor. StartColorPick builds the handler before
// StartMode runs, so this comes before the previous pick hears its cancel.
TColorEyedropHandler::TColorEyedropHandler(TEyedropColorEvent callback) : FCallback(std::move(callback)) { Idle(); }

namespace {

bool IsKey(IInterface* target) {
  IAnimationKey* key = Supports<IAnimationKey>(target);
  if (!key) return false;
  key->_Release();
  return true;
}

// The same object, whatever interfaces the two pointers are of.
template <class I>
bool SameObject(IInterface* a, IInterface* b) {
  if (!a || !b) return false;
  // One object can have a different address for each of its interfaces, so both pointers are asked
  // for the same interface before they are compared.
  const TIntfRef<I> first = QueryIntf<I>(a), second = QueryIntf<I>(b);
  return first && first.Get() == second.Get();
}

}  // namespace

TNumberHandler::TNumberHandler(IInterface* target) : FTarget(target), FTargetIsKey(IsKey(target)) {}

// A target that is a key matches the animated value that holds it, and the picked value then goes
// to the whole preview value, not to one of its keys.
bool TNumberHandler::CopyIfTarget(IInterface* previewValue, IInterface* activeValue) {
  if (!previewValue || !activeValue || !FTarget) return false;
  // The plain address test also finds a target that has no IAnimatedObject, for which SameObject
  // answers false.
  if (SameObject<IAnimatedObject>(activeValue, FTarget) || activeValue == FTarget) {
    WritePicked(previewValue);
    return true;
  }
  if (!FTargetIsKey) return false;
  const TIntfRef<IAnimatedObject> animated = QueryIntf<IAnimatedObject>(activeValue);
  if (!animated) return false;
  for (int32_t i = 0; i < animated->GetKeyCount(); ++i)
    if (SameObject<IAnimationKey>(animated->GetKey(i), FTarget)) {
      WritePicked(previewValue);
      return true;
    }
  return false;
}

void TNumberHandler::MatchParams(TParamList& previewList, TParamList& activeList) {
  // Position is the sole link between the two lists, so lists of different length are not paired
  // at all.
  if (previewList.Count() != activeList.Count()) return;
  for (int32_t i = 0; i < activeList.Count(); ++i) {
    TParam* preview = previewList.GetParam(i);
    TParam* active = activeList.GetParam(i);
    if (preview->Type() != active->Type()) continue;
    // A class parameter has a list of its own, so a target nested two classes deep is still found
    // while counts and types agree.
    if (active->Type() == tyClass)
      MatchParams(static_cast<TClassParam*>(preview)->Params(), static_cast<TClassParam*>(active)->Params());
    else if (MatchesType(*active))
      CopyIfTarget(preview->Value(), active->Value());
  }
}

void TNumberHandler::PreviewInto(TLayerEngine& previewLayer, TLayerEngine& activeLayer) {
  TTransformList& previewTransforms = previewLayer.GetMapping().Transforms();
  TTransformList& activeTransforms = activeLayer.GetMapping().Transforms();
  if (previewTransforms.Count() == activeTransforms.Count())
    for (int32_t i = 0; i < activeTransforms.Count(); ++i)
      MatchParams(previewTransforms.Items(i)->Params(), activeTransforms.Items(i)->Params());
  MatchParams(previewLayer.GetFormula().Params(), activeLayer.GetFormula().Params());
  MatchParams(previewLayer.GetInside().Params(), activeLayer.GetInside().Params());
  MatchParams(previewLayer.GetOutside().Params(), activeLayer.GetOutside().Params());
  MatchLayerFields(previewLayer, activeLayer);
}

// "2.5" gives 2, "3.5" gives 4 and "3000000000" gives 2147483647. When the answer is false, result
// keeps what it held.
bool PickedToInteger(const std::string& text, int32_t& result) {
  if (!IsValidFloatText(text)) return false;
  long double number;
  try {
    number = TextToFloat(text);
  } catch (const std::exception&) {
    return false;
  }
  // The limits are tested before the cast, because converting a floating value outside the range
  // of int32_t is undefined in C++.
  if (number <= -2147483648.0L)
    result = INT32_MIN;
  else if (number >= 2147483647.0L)
    result = INT32_MAX;
  else
    result = static_cast<int32_t>(std::nearbyintl(number));  // the default rounding: ties to even
  return true;
}

namespace {

// Each kind's own part: the picked complex as the kind's value (false when it gives none), the value
// its starter hears, the parameter type it writes, and writing it into a preview value.
bool TakePicked(IComplexValue& picked, TComplexValue& value) {
  value.Assign(picked);
  return true;
}
bool TakePicked(IComplexValue& picked, TFloatValue& value) {
  value.SetText(picked.GetRealText());
  return true;
}
bool TakePicked(IComplexValue& picked, int32_t& value) { return PickedToInteger(picked.GetRealText(), value); }

// Complex and real values are reported by the address of the handler's own FPicked, so the pointer
// lasts no longer than the handler and the next pick overwrites what it points to.
IComplexValue* Reported(TComplexValue& value) { return &value; }
IFloatValue* Reported(TFloatValue& value) { return &value; }
int32_t Reported(int32_t value) { return value; }

uint8_t ParamType(const TComplexValue&) { return tyComplex; }
uint8_t ParamType(const TFloatValue&) { return tyFloat; }
uint8_t ParamType(int32_t) { return tyInt; }

template <class V>
void WriteInto(IInterface* previewValue, V& value) {
  if (const TIntfRef<IAnimatedObject> animated = QueryIntf<IAnimatedObject>(previewValue)) value.AssignToAnimated(*animated);
}
void WriteInto(IInterface* previewValue, int32_t value) {
  // A number outside the ordinal's range leaves the preview value as it was instead of being
  // clamped to the range.
  if (const TIntfRef<IOrdinalValue> ordinal = QueryIntf<IOrdinalValue>(previewValue))
    if (ordinal->IsInRange(value)) ordinal->SetValue(value);
}

}  // namespace

template <class TValue, class TReport>
TValueHandler<TValue, TReport>::TValueHandler(IInterface* target, TEvent callback)
    : TNumberHandler(target), FCallback(std::move(callback)) {
  Idle();
}

template <class TValue, class TReport>
void TValueHandler<TValue, TReport>::Cancel() {
  FCallback(epCancelled, TReport{});
}

template <class TValue, class TReport>
void TValueHandler<TValue, TReport>::Idle() {
  FCallback(epIdle, TReport{});
}

template <class TValue, class TReport>
void TValueHandler<TValue, TReport>::PickValue(IComplexValue& value, bool final) {
  // A text that gives no value of the kind reports nothing; the pick goes on.
  if (!TakePicked(value, FPicked)) return;
  // FPicked is filled before the callback runs and stays filled afterwards, which is what
  // WritePicked copies when a preview is built.
  FCallback(final ? epFinal : epPreview, Reported(FPicked));
}

template <class TValue, class TReport>
bool TValueHandler<TValue, TReport>::Accepts(IComplexValue& value) {
  // Whole numbers are the one kind whose conversion can fail. The trial result goes into a local
  // variable, so asking does not disturb FPicked.
  if constexpr (std::is_same_v<TValue, int32_t>) {
    int32_t picked;
    return PickedToInteger(value.GetRealText(), picked);
  } else {
    return true;
  }
}

template <class TValue, class TReport>
bool TValueHandler<TValue, TReport>::MatchesType(const TParam& param) const {
  return param.Type() == ParamType(FPicked);
}

template <class TValue, class TReport>
void TValueHandler<TValue, TReport>::WritePicked(IInterface* previewValue) {
  WriteInto(previewValue, FPicked);
}

template <>
void TComplexHandler::MatchLayerFields(TLayerEngine& previewLayer, TLayerEngine& activeLayer) {
  TMapping& preview = previewLayer.GetMapping();
  TMapping& active = activeLayer.GetMapping();
  CopyIfTarget(preview.CenterObject(), active.CenterObject());
  // The corners are plain values the mapping derives from its location: a picked corner moves the
  // preview's location as typing it would. Compared by address only: the target is not read.
  for (int i = 0; i < 3; ++i)
    if (Target() == static_cast<IInterface*>(static_cast<IComplexValue*>(&active.Corner(i)))) {
      // The corners are brought up to date before one of them is replaced, since they are derived
      // from the location and may lag behind it.
      preview.UpdateCornersIfStale();
      preview.Corner(i).Assign(FPicked);
    }
}

template <>
void TFloatHandler::MatchLayerFields(TLayerEngine& previewLayer, TLayerEngine& activeLayer) {
  TMapping& preview = previewLayer.GetMapping();
  TMapping& active = activeLayer.GetMapping();
  CopyIfTarget(preview.MagnificationObject(), active.MagnificationObject());
  CopyIfTarget(preview.AngleObject(), active.AngleObject());
  CopyIfTarget(preview.StretchObject(), active.StretchObject());
  CopyIfTarget(preview.SkewObject(), active.SkewObject());
  CopyIfTarget(&previewLayer.GetInside().Density(), &activeLayer.GetInside().Density());
  CopyIfTarget(&previewLayer.GetOutside().Density(), &activeLayer.GetOutside().Density());
}

template <>
void TIntegerHandler::MatchLayerFields(TLayerEngine& previewLayer, TLayerEngine& activeLayer) {
  CopyIfTarget(&previewLayer.GetFormula().MaxIter(), &activeLayer.GetFormula().MaxIter());
  CopyIfTarget(&previewLayer.GetInside().Offset(), &activeLayer.GetInside().Offset());
  CopyIfTarget(&previewLayer.GetOutside().Offset(), &activeLayer.GetOutside().Offset());
}

// The header declares these three extern and the member bodies are in this file, so other units
// link to the code made here.
template class TValueHandler<TComplexValue, IComplexValue*>;
template class TValueHandler<TFloatValue, IFloatValue*>;
template class TValueHandler<int32_t, int32_t>;

// ---- TEyedropper

TEyedropper::~TEyedropper() = default;

void TEyedropper::StartComplexPick(IInterface* target, TEyedropComplexEvent callback, const void* owner) {
  StartMode(emComplexPick, std::make_unique<TComplexHandler>(target, std::move(callback)), nullptr, owner);
}

void TEyedropper::StartFloatPick(IInterface* target, TEyedropFloatEvent callback, const void* owner) {
  StartMode(emScalarPick, std::make_unique<TFloatHandler>(target, std::move(callback)), nullptr, owner);
}

void TEyedropper::StartIntegerPick(IInterface* target, TEyedropIntegerEvent callback, const void* owner) {
  StartMode(emScalarPick, std::make_unique<TIntegerHandler>(target, std::move(callback)), nullptr, owner);
}

void TEyedropper::StartColorPick(TEyedropColorEvent callback, const void* owner) {
  StartMode(emColorPick, std::make_unique<TColorEyedropHandler>(std::move(callback)), nullptr, owner);
}

void TEyedropper::StartComplexExplore(IComplexValue* target, TEyedropComplexEvent callback, const void* owner) {
  auto view = std::make_unique<TComplexExploreView>(target);
  StartMode(emComplexExplore, std::make_unique<TComplexHandler>(target, std::move(callback)), std::move(view), owner);
}

void TEyedropper::StartFloatExplore(IFloatValue* target, TEyedropFloatEvent callback, const void* owner) {
  auto view = std::make_unique<TFloatExploreView>(target);
  StartMode(emScalarExplore, std::make_unique<TFloatHandler>(target, std::move(callback)), std::move(view), owner);
}

void TEyedropper::StartIntegerExplore(IOrdinalValue* target, TEyedropIntegerEvent callback, const void* owner) {
  auto view = std::make_unique<TIntegerExploreView>(target);
  StartMode(emScalarExplore, std::make_unique<TIntegerHandler>(target, std::move(callback)), std::move(view), owner);
}

// The mode must fit the handler: DeliverPick casts to TColorEyedropHandler for emColorPick and to
// TNumberHandler for the other modes, without a check at run time.
void TEyedropper::StartMode(uint8_t mode, std::unique_ptr<TEyedropHandler> handler, std::unique_ptr<TExploreView> view,
                            const void* owner) {
  Cancel();
  FHandler = std::move(handler);
  FView = std::move(view);
  FOwner = owner;
  FMode = mode;
  Notify();
  if (OnPickStateChanged) OnPickStateChanged(true);
}

void TEyedropper::Cancel() {
  if (!FHandler) return;
  // The pick has ended before its owner hears it, so the owner may start another.
  std::unique_ptr<TEyedropHandler> handler = std::move(FHandler);
  const std::unique_ptr<TExploreView> view = std::move(FView);
  FOwner = nullptr;
  FMode = emNone;
  handler->Cancel();
  Notify();
  // If the owner or a listener has started a new pick by now, StartMode has already reported true,
  // and a false here would stop the idle check for it.
  if (OnPickStateChanged && !FHandler) OnPickStateChanged(false);
}

void TEyedropper::Cancel(const void* owner) {
  // A null owner matches nothing, so a pick started without an owner is not ended by this form.
  if (FHandler && owner && FOwner == owner) Cancel();
}

void TEyedropper::PreviewInto(TLayerEngine& previewLayer, TLayerEngine& activeLayer) {
  if (FHandler) FHandler->PreviewInto(previewLayer, activeLayer);
}

void TEyedropper::PickColor(TColorRef color, bool final) {
  if (FMode == emColorPick) DeliverPick(color, nullptr, final);
}

void TEyedropper::PickValue(IComplexValue& value, bool final) {
  if (IsValuePick()) DeliverPick(0, &value, final);
}

void TEyedropper::DeliverPick(TColorRef color, IComplexValue* value, bool final) {
  const uint8_t mode = FMode;
  TEyedropHandler* handler = FHandler.get();
  // A value the handler cannot take reports nothing and ends nothing.
  if (mode != emColorPick && !static_cast<TNumberHandler*>(handler)->Accepts(*value)) return;
  // These locals keep the handler and view alive until the callback has returned, although the
  // eyedropper has already given them up.
  std::unique_ptr<TEyedropHandler> detached;
  std::unique_ptr<TExploreView> view;
  if (final) {
    detached = std::move(FHandler);
    view = std::move(FView);
    FOwner = nullptr;
    FMode = emNone;
    Notify();
    // The state is reported before the value is delivered; a pick that the callback starts then
    // reports true after this false, in the right order.
    if (OnPickStateChanged && !FHandler) OnPickStateChanged(false);
  }
  if (mode == emColorPick)
    static_cast<TColorEyedropHandler*>(handler)->DeliverColor(color, final);
  else
    static_cast<TNumberHandler*>(handler)->PickValue(*value, final);
}

void TEyedropper::IdleCheck() {
  // Without an installed OverTarget the mouse counts as being over no target, so an active pick
  // hears code 0 at each check.
  if (FHandler && !IsOverTarget()) FHandler->Idle();
}

TEyedropper& Eyedropper() {
  static TEyedropper eyedropper;
  return eyedropper;
}

}  // namespace zv
