#include "ui/base/Eyedropper.h"

#include <cmath>

#include "compiler/CompParameters.h"
#include "engine/FracColoring.h"
#include "engine/FracEngine.h"
#include "engine/FracFormula.h"
#include "engine/FracMapping.h"
#include "engine/FracTransforms.h"
#include "foundation/anim/AnimGeneral.h"

namespace zv {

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
  const TIntfRef<I> first = QueryIntf<I>(a), second = QueryIntf<I>(b);
  return first && first.Get() == second.Get();
}

}  // namespace

TNumberHandler::TNumberHandler(IInterface* target) : FTarget(target), FTargetIsKey(IsKey(target)) {}

bool TNumberHandler::CopyIfTarget(IInterface* previewValue, IInterface* activeValue) {
  if (!previewValue || !activeValue || !FTarget) return false;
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
  if (previewList.Count() != activeList.Count()) return;
  for (int32_t i = 0; i < activeList.Count(); ++i) {
    TParam* preview = previewList.GetParam(i);
    TParam* active = activeList.GetParam(i);
    if (preview->Type() != active->Type()) continue;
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

namespace {

template <class V>
void AssignToAnimated(IInterface* previewValue, V& value) {
  if (const TIntfRef<IAnimatedObject> animated = QueryIntf<IAnimatedObject>(previewValue)) value.AssignToAnimated(*animated);
}

}  // namespace

TComplexHandler::TComplexHandler(IInterface* target, TEyedropComplexEvent callback)
    : TNumberHandler(target), FCallback(std::move(callback)) {
  Idle();
}

void TComplexHandler::PickValue(IComplexValue& value, bool final) {
  FPicked.Assign(value);
  FCallback(final ? epFinal : epPreview, &FPicked);
}

bool TComplexHandler::MatchesType(const TParam& param) const { return param.Type() == tyComplex; }

void TComplexHandler::WritePicked(IInterface* previewValue) { AssignToAnimated(previewValue, FPicked); }

void TComplexHandler::MatchLayerFields(TLayerEngine& previewLayer, TLayerEngine& activeLayer) {
  TMapping& preview = previewLayer.GetMapping();
  TMapping& active = activeLayer.GetMapping();
  CopyIfTarget(preview.CenterObject(), active.CenterObject());
  // The corners are plain values the mapping derives from its location: a picked corner moves the
  // preview's location as typing it would. Compared by address only: the target is not read.
  for (int i = 0; i < 3; ++i)
    if (Target() == static_cast<IInterface*>(static_cast<IComplexValue*>(&active.Corner(i)))) {
      preview.UpdateCornersIfStale();
      preview.Corner(i).Assign(FPicked);
    }
}

TFloatHandler::TFloatHandler(IInterface* target, TEyedropFloatEvent callback)
    : TNumberHandler(target), FCallback(std::move(callback)) {
  Idle();
}

void TFloatHandler::PickValue(IComplexValue& value, bool final) {
  TFloatValue real;
  real.SetText(value.GetRealText());
  FPicked.Assign(real);
  FCallback(final ? epFinal : epPreview, &real);
}

bool TFloatHandler::MatchesType(const TParam& param) const { return param.Type() == tyFloat; }

void TFloatHandler::WritePicked(IInterface* previewValue) { AssignToAnimated(previewValue, FPicked); }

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

TIntegerHandler::TIntegerHandler(IInterface* target, TEyedropIntegerEvent callback)
    : TNumberHandler(target), FCallback(std::move(callback)) {
  Idle();
}

bool TIntegerHandler::ToInteger(const std::string& text, int32_t& result) {
  if (!IsValidFloatText(text)) return false;
  long double number;
  try {
    number = TextToFloat(text);
  } catch (const std::exception&) {
    return false;
  }
  if (number <= -2147483648.0L)
    result = INT32_MIN;
  else if (number >= 2147483647.0L)
    result = INT32_MAX;
  else
    result = static_cast<int32_t>(std::nearbyintl(number));  // the default rounding: ties to even
  return true;
}

bool TIntegerHandler::Accepts(IComplexValue& value) {
  int32_t picked;
  return ToInteger(value.GetRealText(), picked);
}

void TIntegerHandler::PickValue(IComplexValue& value, bool final) {
  int32_t picked;
  // A text that is no number reports nothing; the pick goes on.
  if (!ToInteger(value.GetRealText(), picked)) return;
  FPicked = picked;
  FCallback(final ? epFinal : epPreview, picked);
}

bool TIntegerHandler::MatchesType(const TParam& param) const { return param.Type() == tyInt; }

void TIntegerHandler::WritePicked(IInterface* previewValue) {
  if (const TIntfRef<IOrdinalValue> ordinal = QueryIntf<IOrdinalValue>(previewValue))
    if (ordinal->IsInRange(FPicked)) ordinal->SetValue(FPicked);
}

void TIntegerHandler::MatchLayerFields(TLayerEngine& previewLayer, TLayerEngine& activeLayer) {
  CopyIfTarget(&previewLayer.GetFormula().MaxIter(), &activeLayer.GetFormula().MaxIter());
  CopyIfTarget(&previewLayer.GetInside().Offset(), &activeLayer.GetInside().Offset());
  CopyIfTarget(&previewLayer.GetOutside().Offset(), &activeLayer.GetOutside().Offset());
}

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
  if (OnPickStateChanged && !FHandler) OnPickStateChanged(false);
}

void TEyedropper::Cancel(const void* owner) {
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
  std::unique_ptr<TEyedropHandler> detached;
  std::unique_ptr<TExploreView> view;
  if (final) {
    detached = std::move(FHandler);
    view = std::move(FView);
    FOwner = nullptr;
    FMode = emNone;
    Notify();
    if (OnPickStateChanged && !FHandler) OnPickStateChanged(false);
  }
  if (mode == emColorPick)
    static_cast<TColorEyedropHandler*>(handler)->DeliverColor(color, final);
  else
    static_cast<TNumberHandler*>(handler)->PickValue(*value, final);
}

void TEyedropper::IdleCheck() {
  if (FHandler && !IsOverTarget()) FHandler->Idle();
}

TEyedropper& Eyedropper() {
  static TEyedropper eyedropper;
  return eyedropper;
}

}  // namespace zv
