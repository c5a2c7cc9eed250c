#pragma once
// The interfaces through which animated values, their keys, their owners and a document's
// animation timing talk to each other; the container that owns animated values and caches their
// key range; the adapter through which a single parameter owns its value; the dummy controller.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/CommonClasses.h"

namespace zv {

// A held interface reference: takes a reference on construction and copy, releases it at the end.
template <class I>
class TIntfRef {
public:
  TIntfRef() = default;
  TIntfRef(I* pointer) : FPointer(pointer) {
    if (FPointer) FPointer->_AddRef();
  }
  TIntfRef(const TIntfRef& other) : TIntfRef(other.FPointer) {}
  TIntfRef(TIntfRef&& other) noexcept : FPointer(std::exchange(other.FPointer, nullptr)) {}
  ~TIntfRef() { Reset(); }
  TIntfRef& operator=(TIntfRef other) noexcept {
    std::swap(FPointer, other.FPointer);
    return *this;
  }
  // Takes over a reference already counted (as QueryInterface gives one).
  static TIntfRef Adopt(I* pointer) {
    TIntfRef result;
    result.FPointer = pointer;
    return result;
  }
  void Reset() {
    if (FPointer) std::exchange(FPointer, nullptr)->_Release();
  }
  I* Get() const { return FPointer; }
  I* operator->() const { return FPointer; }
  I& operator*() const { return *FPointer; }
  explicit operator bool() const { return FPointer != nullptr; }

private:
  I* FPointer = nullptr;
};

// Interface I of any object, or an empty reference.
template <class I>
TIntfRef<I> QueryIntf(IInterface* object) {
  return TIntfRef<I>::Adopt(Supports<I>(object));
}

// Opens an update of any object with BeginUpdate and EndUpdate and closes it on every way out.
// EndUpdate may report and so raise; it is called outside the destructor.
template <class T, class F>
auto InsideUpdate(T& object, F&& work) {
  object.BeginUpdate();
  bool ending = false;
  try {
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      ending = true;
      object.EndUpdate();
    } else {
      auto result = work();
      ending = true;
      object.EndUpdate();
      return result;
    }
  } catch (...) {
    if (!ending) object.EndUpdate();
    throw;
  }
}

class IAnimationController;
class IAnimationKey;

// Times and frames stay 32-bit: what lies beyond saturates instead of wrapping.
inline int32_t SaturateInt32(int64_t value) {
  return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}
inline int32_t FrameToTimeUnits(int32_t frame, int32_t timePerFrame) {
  return SaturateInt32((static_cast<int64_t>(frame) - 1) * timePerFrame);
}
inline int32_t TimeUnitsToFrame(int32_t time, int32_t timePerFrame) {
  return SaturateInt32(static_cast<int64_t>(time) / timePerFrame + 1);
}

// Interpolation kinds of a key's two sides.
constexpr uint8_t ikNone = 0;
constexpr uint8_t ikLinear = 1;
constexpr uint8_t ikSmooth = 2;

// Something that has keys, alone or as a tree. Without keys the first frame is 1 and the last 0.
class IAnimatedRange : public IInterface {
public:
  static constexpr TGuid IID{0x567ACBCF, 0xF85A, 0x4E6A, {0xA7, 0x47, 0x1A, 0xF5, 0x8D, 0x16, 0xCC, 0x07}};
  virtual void ClearKeys() = 0;
  virtual int32_t GetFirstKeyFrame() = 0;
  virtual int32_t GetLastKeyFrame() = 0;
  // Maps every key frame linearly: oldFirst onto newFirst, oldLast onto newLast.
  virtual void ScaleKeyFrames(int32_t oldFirst, int32_t oldLast, int32_t newFirst, int32_t newLast) = 0;
  // The owner is being freed while the child lives on (a tool still holds a counted reference to it):
  // the child leaves its owner and controller now and never reaches them again.
  virtual void OwnerFreed() {}

protected:
  ~IAnimatedRange() = default;
};

class IAnimationKey : public IInterface {
public:
  static constexpr TGuid IID{0xB0DF7F8F, 0x346C, 0x43BB, {0x9F, 0xEB, 0x48, 0x2A, 0x61, 0xEA, 0xFB, 0x9E}};
  virtual int32_t GetFrame() = 0;
  virtual uint8_t GetInKind() = 0;
  virtual int32_t GetTime() = 0;
  virtual uint8_t GetOutKind() = 0;
  virtual void SetFrame(int32_t frame) = 0;
  virtual void SetInKind(uint8_t kind) = 0;
  virtual void SetTime(int32_t time) = 0;
  virtual void SetOutKind(uint8_t kind) = 0;

protected:
  ~IAnimationKey() = default;
};

// Directions of GetNeighbourKey.
constexpr uint8_t nkNext = 0;
constexpr uint8_t nkPrevious = 1;
constexpr uint8_t nkCurrentOrNext = 2;

// Bits of GetState.
constexpr uint8_t asHasKeys = 1;
constexpr uint8_t asAnimating = 2;
constexpr uint8_t asKeyBefore = 4;
constexpr uint8_t asKeyAfter = 8;

// Bits of GetCapabilities.
constexpr uint8_t acInterpolates = 1;
constexpr uint8_t acExponential = 2;

// Bits of Refresh.
constexpr uint8_t rfEvaluate = 1;
constexpr uint8_t rfKeyFrames = 2;

class IAnimatedObject : public IAnimatedRange {
public:
  static constexpr TGuid IID{0xBF8A865B, 0xF9BA, 0x4B6D, {0xAC, 0x9F, 0xE0, 0x8D, 0x52, 0xF5, 0x9C, 0xF4}};
  virtual void Refresh(uint8_t flags) = 0;
  virtual void DeleteKey(int32_t index) = 0;
  virtual IAnimationKey* GetNeighbourKey(uint8_t direction) = 0;
  virtual uint8_t GetCapabilities() = 0;
  virtual TIntfRef<IAnimationController> GetController() = 0;
  virtual bool GetExponential() = 0;
  virtual bool IsKeyFrame() = 0;
  virtual IAnimationKey* GetKey(int32_t index) = 0;
  virtual int32_t GetKeyCount() = 0;
  virtual uint8_t GetState() = 0;
  virtual std::string GetText() = 0;
  virtual std::string GetValueText() = 0;
  virtual int32_t AddKey(int32_t frame) = 0;
  virtual void ScaleKeyTimes(int32_t oldFirst, int32_t oldLast, int32_t newFirst, int32_t newLast) = 0;
  // Keys whose index has a true entry, and keys beyond the selection's end.
  virtual void ScaleSelectedKeyFrames(int32_t oldFirst, int32_t oldLast, int32_t newFirst, int32_t newLast,
                                      const std::vector<bool>& selection) = 0;
  virtual void SetExponential(bool on) = 0;
  virtual void SetKeyFrame(bool on) = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual void SetValueText(const std::string& text) = 0;

protected:
  ~IAnimatedObject() = default;
};

// A caption of a change for undo, or none.
using TCaption = std::optional<std::string>;

class IAnimationController : public IInterface {
public:
  static constexpr TGuid IID{0xC88A5182, 0x008C, 0x4C9B, {0xA1, 0xDC, 0x8E, 0xA3, 0x42, 0x34, 0x82, 0xEF}};
  virtual void AddGlobalKey(int32_t frame) = 0;
  virtual void RegisterObject(IAnimatedObject* object) = 0;
  virtual void BeginUpdate() = 0;
  virtual int32_t EndUpdate(const TCaption& caption = std::nullopt) = 0;
  virtual int32_t FrameToTime(int32_t frame) = 0;
  virtual int32_t GetFrameCount() = 0;
  virtual int32_t GetCurrentFrame() = 0;
  virtual int32_t GetTimePerFrame() = 0;
  virtual bool IsNotifying() = 0;
  virtual bool IsAnimating() = 0;
  virtual void KeysChanged() = 0;
  virtual int32_t TimeToFrame(int32_t time) = 0;
  virtual void RemoveGlobalKey(int32_t frame) = 0;
  virtual void UnregisterObject(IAnimatedObject* object) = 0;
  virtual void EndHoldKeys() = 0;
  virtual void ResumeAnimation() = 0;
  virtual void SetCurrentFrame(int32_t frame) = 0;
  virtual void BeginHoldKeys() = 0;
  virtual void SuspendAnimation() = 0;

protected:
  ~IAnimationController() = default;
};

// What an animated value reports to.
class IAnimationOwner : public IInterface {
public:
  static constexpr TGuid IID{0xAB968A55, 0x7329, 0x4943, {0x97, 0x14, 0x38, 0xEB, 0xEE, 0x3C, 0xC1, 0x3F}};
  virtual void AddChild(IAnimatedRange* child) = 0;
  virtual TIntfRef<IAnimationController> GetController() = 0;
  // The cached key range is stale.
  virtual void Invalidate() = 0;
  virtual void RemoveChild(IAnimatedRange* child) = 0;
  // A value is about to change.
  virtual void BeforeChange(IInterface* sender) = 0;
  virtual void ValueChanged(IInterface* sender) = 0;

protected:
  ~IAnimationOwner() = default;
};

class EAnimationError : public Exception {
public:
  using Exception::Exception;
};

class EAnimatedValueError : public EAnimationError {
public:
  using EAnimationError::EAnimationError;
};

// Base of every object that owns animated values; keeps their key range cached.
class TAnimationContainer : public TWithInterfaces<TOwnedObject, IAnimatedRange, IAnimationOwner> {
public:
  explicit TAnimationContainer(TIntfRef<IAnimationController> controller);
  explicit TAnimationContainer(TAnimationContainer* parent);
  ~TAnimationContainer() override;
  TAnimationContainer(const TAnimationContainer&) = delete;
  TAnimationContainer& operator=(const TAnimationContainer&) = delete;

  // IAnimatedRange
  void ClearKeys() override;
  int32_t GetFirstKeyFrame() override;
  int32_t GetLastKeyFrame() override;
  void ScaleKeyFrames(int32_t oldFirst, int32_t oldLast, int32_t newFirst, int32_t newLast) override;
  void OwnerFreed() override { FParent = nullptr; }

  // IAnimationOwner
  void AddChild(IAnimatedRange* child) override;
  TIntfRef<IAnimationController> GetController() override { return FController; }
  void Invalidate() override;
  void RemoveChild(IAnimatedRange* child) override;
  void BeforeChange(IInterface*) override {}
  void ValueChanged(IInterface*) override {}

  void SetParent(TAnimationContainer* parent);
  TAnimationContainer* GetParent() const { return FParent; }
  int GetChildCount() const { return static_cast<int>(FChildren.size()); }
  IAnimatedRange* GetChild(int index) const { return FChildren.at(static_cast<size_t>(index)); }

protected:
  void* FindInterface(const TGuid& iid) override;
  void UpdateKeyRange();

private:
  int32_t FFirstKeyFrame = 1;
  TIntfRef<IAnimationController> FController;
  int32_t FLastKeyFrame = 0;
  bool FRangeValid = false;
  std::vector<IAnimatedRange*> FChildren;  // not owned
  TAnimationContainer* FParent = nullptr;
};

// Lets a single parameter own its animated value while keys and timing go to the target
// (the parameter's container).
class TAnimationOwner : public TWithInterfaces<TOwnedObject, IAnimationOwner> {
public:
  explicit TAnimationOwner(TIntfRef<IAnimationOwner> target) : FTarget(std::move(target)) {}

  void AddChild(IAnimatedRange* child) override { FTarget->AddChild(child); }
  TIntfRef<IAnimationController> GetController() override { return FTarget->GetController(); }
  void Invalidate() override { FTarget->Invalidate(); }
  void RemoveChild(IAnimatedRange* child) override { FTarget->RemoveChild(child); }
  void BeforeChange(IInterface* sender) override { SetModified(sender); }
  void ValueChanged(IInterface* sender) override { Changed(sender); }

protected:
  void* FindInterface(const TGuid& iid) override;
  virtual void SetModified(IInterface*) {}
  virtual void Changed(IInterface*) {}

private:
  TIntfRef<IAnimationOwner> FTarget;
};

// Timing for values that belong to no document: 100 frames, frame 1, 160 time units per frame,
// never animating.
class TDummyAnimationController : public TWithInterfaces<TInterfacedObject, IAnimationController> {
public:
  void AddGlobalKey(int32_t) override {}
  void RegisterObject(IAnimatedObject*) override {}
  void BeginUpdate() override {}
  int32_t EndUpdate(const TCaption& = std::nullopt) override { return 0; }
  int32_t FrameToTime(int32_t frame) override { return FrameToTimeUnits(frame, 160); }
  int32_t GetFrameCount() override { return 100; }
  int32_t GetCurrentFrame() override { return 1; }
  int32_t GetTimePerFrame() override { return 160; }
  bool IsNotifying() override { return false; }
  bool IsAnimating() override { return false; }
  void KeysChanged() override {}
  int32_t TimeToFrame(int32_t time) override { return TimeUnitsToFrame(time, 160); }
  void RemoveGlobalKey(int32_t) override {}
  void UnregisterObject(IAnimatedObject*) override {}
  void EndHoldKeys() override {}
  void ResumeAnimation() override {}
  void SetCurrentFrame(int32_t) override {}
  void BeginHoldKeys() override {}
  void SuspendAnimation() override {}

protected:
  void* FindInterface(const TGuid& iid) override;
};

// The shared dummy controller, created at first use.
TIntfRef<IAnimationController> DummyAnimationController();

// The text form of any animated value (EAnimationError when the object is none).
std::string GetAnimatedObjectText(IInterface* value);
void SetAnimatedObjectText(IInterface* value, const std::string& text);

}  // namespace zv
