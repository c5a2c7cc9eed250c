/*
 * Answers a control's questions about keys and text from a real animated value and passes its
 * edits on to that value. Modes travel the other way: Stop, StartExplore and StartEyedrop only
 * report the new mode to Control, and nothing is picked. Tests set Control and Differ and read
 * Sent directly.
 */
#pragma once
// The part of an animation adapter the animation-aware controls need, for tests and demos: one
// animated float of a document with a real controller, bound to one control, with the eyedropper
// and explore modes.
#include <string>
#include <vector>

#include "foundation/anim/AnimController.h"
#include "foundation/anim/AnimFloats.h"
#include "framework/controls/AnimCtrls.h"

namespace zv::test {

class TFloatSubject : public TInterfacedObject, public IAnimationScalarSubject, public IEyedropSubject {
public:
  TFloatSubject(TAnimationController& controller, IAnimationOwner* owner, const std::string& text)
      : FController(controller), FValue(CreateAnimatedFloat(TIntfRef<IAnimationOwner>(owner), text, 0, 0, 0)) {}

  int32_t QueryInterface(const TGuid& iid, void** object) override { return TInterfacedObject::QueryInterface(iid, object); }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }

  bool IsKeyFrame() override { return FValue->IsKeyFrame(); }
  // The value's bits 1 to 8 move one place up, as the adapters report them.
  std::uint8_t GetState() override {
    // Masking keeps the low four bits and the shift turns 1, 2, 4 and 8 into 2, 4, 8 and 16; a
    // value state of 5 is reported as 10, plus the flags.
    return ssEnabled | ssBound | static_cast<std::uint8_t>((FValue->GetState() & 0x0F) << 1) | (Differ ? ssDiffer : 0);
  }
  void GoToNextKey() override { GoTo(nkNext); }
  void GoToPreviousKey() override { GoTo(nkPrevious); }
  void SetKeyFrame(bool on) override {
    InsideUpdate(FController, [&] { FValue->SetKeyFrame(on); });
  }
  std::string GetText() override { return FValue->GetValueText(); }
  // Looks at the characters only, not at their order; empty text is refused.
  bool IsValidText(const std::string& text) override {
    return !text.empty() && text.find_first_not_of("-.0123456789e") == std::string::npos;
  }
  void SetText(const std::string& text) override {
    Sent.push_back(text);
    FValue->SetValueText(text);
  }

  void Stop() override { Report(esNone); }
  void StartExplore() override { Report(esExplore); }
  void StartEyedrop() override { Report(esEyedropper); }

  IAnimatedObject& Value() { return *FValue; }
  // Not owned. While it is null, mode reports are dropped.
  IEyedropControl* Control = nullptr;
  bool Differ = false;
  std::vector<std::string> Sent;

protected:
  void* FindInterface(const TGuid& iid) override {
    if (iid == IAnimationSubject::IID || iid == IAnimationScalarSubject::IID)
      return static_cast<IAnimationScalarSubject*>(this);
    if (iid == IEyedropSubject::IID) return static_cast<IEyedropSubject*>(this);
    return nullptr;
  }

private:
  void GoTo(std::uint8_t direction) {
    // No neighbour, or a key outside the frames 1 to GetFrameCount, leaves the current frame as it
    // is.
    if (IAnimationKey* key = FValue->GetNeighbourKey(direction)) {
      const int32_t frame = key->GetFrame();
      if (frame >= 1 && frame <= FController.GetFrameCount()) FController.SetCurrentFrame(frame);
    }
  }
  void Report(std::uint8_t mode) {
    if (Control) Control->SetEyedropState(mode);
  }
  // Held by reference, so the controller must outlive the subject.
  TAnimationController& FController;
  TIntfRef<IAnimatedObject> FValue;
};

}  // namespace zv::test
