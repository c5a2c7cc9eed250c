#pragma once
// The eyedropper: one program-wide pick in progress, started by a control that wants a value (a colour,
// a complex, real or whole number) and filled by pointing at a window that can give one. The pick's
// handler turns what was picked into the control's type and reports it back with a code: 0 idle (the
// mouse is over nothing to pick from), 1 preview, 2 final (the pick has ended), 3 cancelled.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/GenClasses.h"
#include "foundation/anim/GenValues.h"
#include "engine/ExploreView.h"

namespace zv {

class TLayerEngine;
class TParam;
class TParamList;

// Pick modes.
constexpr uint8_t emNone = 0;
constexpr uint8_t emComplexPick = 1;
constexpr uint8_t emScalarPick = 2;
constexpr uint8_t emColorPick = 3;
constexpr uint8_t emComplexExplore = 4;
constexpr uint8_t emScalarExplore = 5;

// Report codes.
constexpr uint8_t epIdle = 0;
constexpr uint8_t epPreview = 1;
constexpr uint8_t epFinal = 2;
constexpr uint8_t epCancelled = 3;

// What the starter of a pick hears. A value passed belongs to the eyedropper: copy it before returning.
// A colour is a platform colour (red in the low byte); nullptr and 0 go with codes 0 and 3.
using TEyedropColorEvent = std::function<void(uint8_t code, TColorRef color)>;
using TEyedropComplexEvent = std::function<void(uint8_t code, IComplexValue* value)>;
using TEyedropFloatEvent = std::function<void(uint8_t code, IFloatValue* value)>;
using TEyedropIntegerEvent = std::function<void(uint8_t code, int32_t value)>;

// A window the user can pick from answers whether a screen point is one it gives values for.
class IEyedropTarget {
public:
  virtual bool AcceptsPoint(int screenX, int screenY) = 0;

protected:
  ~IEyedropTarget() = default;
};

class TEyedropHandler {
public:
  virtual ~TEyedropHandler() = default;
  virtual void Cancel() = 0;
  virtual void Idle() = 0;
  // Writes the value under the mouse into the preview layer (a copy of the active layer) at the place
  // the bound value has in the active layer; nothing for colours.
  virtual void PreviewInto(TLayerEngine&, TLayerEngine&) {}
};

class TColorEyedropHandler : public TEyedropHandler {
public:
  explicit TColorEyedropHandler(TEyedropColorEvent callback);
  void Cancel() override { FCallback(epCancelled, 0); }
  void Idle() override { FCallback(epIdle, 0); }
  void DeliverColor(TColorRef color, bool final) { FCallback(final ? epFinal : epPreview, color); }

private:
  TEyedropColorEvent FCallback;
};

// Real and whole-number picks arrive as complex values too; their handlers take the real part.
class TNumberHandler : public TEyedropHandler {
public:
  // The target is the value the starting control is bound to (not owned).
  explicit TNumberHandler(IInterface* target);
  virtual void PickValue(IComplexValue& value, bool final) = 0;
  // Whether the value gives one of the handler's type; a final pick of one that does not leaves the
  // pick in progress.
  virtual bool Accepts(IComplexValue&) { return true; }
  IInterface* Target() const { return FTarget; }
  // Whether the bound value is a key of an animated value rather than a plain value.
  bool TargetIsKey() const { return FTargetIsKey; }
  void PreviewInto(TLayerEngine& previewLayer, TLayerEngine& activeLayer) override;

protected:
  // The parameter kind the handler writes, and the typed places of a layer outside its parameters.
  virtual bool MatchesType(const TParam& param) const = 0;
  virtual void MatchLayerFields(TLayerEngine& previewLayer, TLayerEngine& activeLayer) = 0;
  // Writes the picked value into the preview value when the active value is the target, or holds it
  // as a key; true when written.
  bool CopyIfTarget(IInterface* previewValue, IInterface* activeValue);
  virtual void WritePicked(IInterface* previewValue) = 0;

private:
  void MatchParams(TParamList& previewList, TParamList& activeList);

  IInterface* FTarget;
  bool FTargetIsKey;
};

// The handler of one kind of number: the value it holds (a complex, real or whole number) and what its
// starter hears. What differs between the kinds (turning a picked complex into the value, the parameter
// type written, the layer's own fields of that type) is written once per kind beside the template.
template <class TValue, class TReport>
class TValueHandler final : public TNumberHandler {
public:
  using TEvent = std::function<void(uint8_t code, TReport value)>;
  TValueHandler(IInterface* target, TEvent callback);
  void Cancel() override;
  void Idle() override;
  void PickValue(IComplexValue& value, bool final) override;
  bool Accepts(IComplexValue& value) override;

protected:
  bool MatchesType(const TParam& param) const override;
  void MatchLayerFields(TLayerEngine& previewLayer, TLayerEngine& activeLayer) override;
  void WritePicked(IInterface* previewValue) override;

private:
  TEvent FCallback;
  TValue FPicked{};
};

// The whole number of a picked real text: nearest, ties to even, clamped to 32 bits; false when the
// text is not a number.
bool PickedToInteger(const std::string& text, int32_t& result);

using TComplexHandler = TValueHandler<TComplexValue, IComplexValue*>;
using TFloatHandler = TValueHandler<TFloatValue, IFloatValue*>;
using TIntegerHandler = TValueHandler<int32_t, int32_t>;
// The layer's own fields each kind writes, outside its parameters.
template <>
void TComplexHandler::MatchLayerFields(TLayerEngine& previewLayer, TLayerEngine& activeLayer);
template <>
void TFloatHandler::MatchLayerFields(TLayerEngine& previewLayer, TLayerEngine& activeLayer);
template <>
void TIntegerHandler::MatchLayerFields(TLayerEngine& previewLayer, TLayerEngine& activeLayer);
// The three are made in Eyedropper.cpp only.
extern template class TValueHandler<TComplexValue, IComplexValue*>;
extern template class TValueHandler<TFloatValue, IFloatValue*>;
extern template class TValueHandler<int32_t, int32_t>;

class TEyedropper : public TNotificationManager {
public:
  TEyedropper() = default;
  ~TEyedropper() override;

  // The owner, when given, is whoever started the pick (an adapter, an editor): Cancel(owner) ends
  // the pick only when it is that owner's, as a control being rebound or destroyed does.
  void StartComplexPick(IInterface* target, TEyedropComplexEvent callback, const void* owner = nullptr);
  void StartFloatPick(IInterface* target, TEyedropFloatEvent callback, const void* owner = nullptr);
  void StartIntegerPick(IInterface* target, TEyedropIntegerEvent callback, const void* owner = nullptr);
  void StartColorPick(TEyedropColorEvent callback, const void* owner = nullptr);
  // Exploring: the explorer window shows a plane of values around the target's value.
  void StartComplexExplore(IComplexValue* target, TEyedropComplexEvent callback, const void* owner = nullptr);
  void StartFloatExplore(IFloatValue* target, TEyedropFloatEvent callback, const void* owner = nullptr);
  void StartIntegerExplore(IOrdinalValue* target, TEyedropIntegerEvent callback, const void* owner = nullptr);
  // Cancels a pick in progress first, takes the handler and the view, sets the mode and notifies.
  void StartMode(uint8_t mode, std::unique_ptr<TEyedropHandler> handler, std::unique_ptr<TExploreView> view = nullptr,
                 const void* owner = nullptr);
  // Reports code 3 to the pick in progress and ends it; nothing without one.
  void Cancel();
  // The same, only when the pick in progress was started by the owner.
  void Cancel(const void* owner);
  const void* Owner() const { return FOwner; }
  // The explore view while exploring, else null.
  TExploreView* View() const { return FView.get(); }
  // While a number pick is in progress: the value under the mouse into the preview layer.
  void PreviewInto(TLayerEngine& previewLayer, TLayerEngine& activeLayer);

  uint8_t Mode() const { return FMode; }
  bool IsActive() const { return FMode != emNone; }
  bool IsValuePick() const { return FMode == emComplexPick || FMode == emScalarPick || IsExploring(); }
  bool IsExploring() const { return FMode == emComplexExplore || FMode == emScalarExplore; }
  bool IsEyedropping() const { return FMode >= emComplexPick && FMode <= emColorPick; }

  // Only in colour mode, and only value modes: anything else is ignored. A final pick ends the pick
  // before the value is delivered, so the callback may start the next one.
  void PickColor(TColorRef color, bool final);
  void PickValue(IComplexValue& value, bool final);

  // Whether the mouse is over a target that accepts it; the windows install the test.
  std::function<bool()> OverTarget;
  bool IsOverTarget() const { return IsActive() && OverTarget && OverTarget(); }
  // Run when the program is idle: outside every target the pick hears code 0, again and again.
  void IdleCheck();
  // Told when a pick starts (true) and when none is left in progress (false), so that the idle check
  // runs only while there is a pick to check.
  std::function<void(bool inProgress)> OnPickStateChanged;

private:
  void DeliverPick(TColorRef color, IComplexValue* value, bool final);

  std::unique_ptr<TEyedropHandler> FHandler;
  std::unique_ptr<TExploreView> FView;
  const void* FOwner = nullptr;
  uint8_t FMode = emNone;
};

TEyedropper& Eyedropper();

}  // namespace zv
