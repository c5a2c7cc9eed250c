#pragma once
// The common part of every animated value: keys sorted by time, a static key that holds the value
// while there are none, interpolation between keys (none, linear, smooth; optionally exponential;
// at extended or arbitrary precision), the change protocol towards the owner and the controller,
// and the text form of a value with its keys.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/anim/AnimGeneral.h"

namespace zv {

class TAnimatedObject;

// One key of an animated value. Kinds add the value fields and the three value operations.
class TAnimationKey : public TWithInterfaces<TOwnedObject, IAnimationKey> {
public:
  explicit TAnimationKey(TAnimatedObject& owner);
  ~TAnimationKey() override;
  TAnimationKey(const TAnimationKey&) = delete;
  TAnimationKey& operator=(const TAnimationKey&) = delete;

  int32_t GetFrame() override { return FFrame; }
  uint8_t GetInKind() override { return FInKind; }
  int32_t GetTime() override { return FTime; }
  uint8_t GetOutKind() override { return FOutKind; }
  void SetFrame(int32_t frame) override;
  void SetInKind(uint8_t kind) override;
  void SetTime(int32_t time) override;
  void SetOutKind(uint8_t kind) override;

  int32_t GetIndex() const { return FIndex; }
  // The key's value as the text form writes it (unescaped, unquoted).
  virtual std::string GetValueText() = 0;
  // Raises the kind's error for a text the kind cannot read.
  virtual void SetValueText(const std::string& text) = 0;
  // Copies the owner's current value into the key.
  virtual void CaptureValue() = 0;

protected:
  void* FindInterface(const TGuid& iid) override;
  TAnimatedObject& Owner() const { return FOwner; }

private:
  friend class TAnimatedObject;
  void SetIndex(int32_t index);
  void UpdateFrame();
  void MoveGlobalKey(int32_t oldFrame, int32_t newFrame);
  bool IsListed() const { return FIndex >= 0; }

  int32_t FFrame = 1;
  int32_t FIndex = -1;
  uint8_t FInKind = ikNone;
  TAnimatedObject& FOwner;
  int32_t FTime = 0;
  uint8_t FOutKind = ikNone;
};

// The keys around a frame and the position between "from" and "to" (0 to 1).
struct TAnimationSegment {
  double t = 0;
  TAnimationKey* before = nullptr;
  TAnimationKey* from = nullptr;
  TAnimationKey* to = nullptr;
  TAnimationKey* after = nullptr;
};

// Pending change bits.
constexpr uint8_t pcKeys = 1;
constexpr uint8_t pcValue = 2;
constexpr uint8_t pcEdit = 4;

class TAnimatedObject : public TWithInterfaces<TInterfacedObject, IAnimatedObject> {
public:
  ~TAnimatedObject() override;
  TAnimatedObject(const TAnimatedObject&) = delete;
  TAnimatedObject& operator=(const TAnimatedObject&) = delete;

  // IAnimatedRange
  void ClearKeys() override;
  int32_t GetFirstKeyFrame() override;
  int32_t GetLastKeyFrame() override;
  void ScaleKeyFrames(int32_t oldFirst, int32_t oldLast, int32_t newFirst, int32_t newLast) override;
  void OwnerFreed() override;

  // IAnimatedObject
  void Refresh(uint8_t flags) override;
  void DeleteKey(int32_t index) override;
  IAnimationKey* GetNeighbourKey(uint8_t direction) override;
  TIntfRef<IAnimationController> GetController() override { return FController; }
  bool GetExponential() override { return FExponential; }
  bool IsKeyFrame() override;
  IAnimationKey* GetKey(int32_t index) override;
  int32_t GetKeyCount() override { return static_cast<int32_t>(FKeys.size()); }
  uint8_t GetState() override;
  std::string GetText() override;
  int32_t AddKey(int32_t frame) override;
  void ScaleKeyTimes(int32_t oldFirst, int32_t oldLast, int32_t newFirst, int32_t newLast) override;
  void ScaleSelectedKeyFrames(int32_t oldFirst, int32_t oldLast, int32_t newFirst, int32_t newLast,
                              const std::vector<bool>& selection) override;
  void SetExponential(bool on) override;
  void SetKeyFrame(bool on) override;
  void SetText(const std::string& text) override;

  // Kinds supply GetCapabilities, GetValueText and SetValueText of IAnimatedObject and these:
  virtual std::unique_ptr<TAnimationKey> CreateKey() = 0;

  TAnimationKey* Key(int index) const { return FKeys.at(static_cast<size_t>(index)).get(); }
  TAnimationKey* GetStaticKey() const { return FStaticKey.get(); }
  TAnimationKey* GetCurrentKey() const { return FCurrentKey; }

  // Key lookup: the index of the first key whose frame is at least the frame; found tells
  // whether that key lies at the frame.
  int FindKeyIndex(int32_t frame, bool* found = nullptr) const;
  TAnimationSegment FindSegment(int32_t frame) const;

  // Interpolation of one number from the segment and the values of before, from, to and after.
  long double InterpolateValue(const TAnimationSegment& segment, long double before, long double from,
                               long double to, long double after) const;
  using TKeyText = std::function<std::string(TAnimationKey&)>;
  // Interpolation of numbers kept as decimal text; values that lie within a relative 1e-12 of
  // each other are interpolated at arbitrary precision.
  std::string InterpolateText(const TAnimationSegment& segment, const TKeyText& text) const;
  std::string InterpolateHuge(const TAnimationSegment& segment, const std::string& before, const std::string& from,
                              const std::string& to, const std::string& after) const;
  int32_t InterpolateInteger(const TAnimationSegment& segment, int32_t before, int32_t from, int32_t to,
                             int32_t after) const;

  // Factor and offset that turn the old value into the new one (a factor for exponential values).
  void RelativeChange(const std::string& oldText, const std::string& newText, std::string& factor,
                      std::string& offset) const;
  static std::string MulAddText(const std::string& value, const std::string& factor, const std::string& offset);

  // The change protocol of the kinds' setters.
  void NotifyBeforeChange();
  // Called inside an update.
  TAnimationKey* GetKeyForChange();
  void KeyChanged(TAnimationKey* key);
  void NotifyValueChanged();
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  // On a way out by exception: the pending change waits for the next end.
  void AbandonUpdate() noexcept {
    if (FUpdateCount > 0) --FUpdateCount;
  }

  // The text form: "\" before every "@" and "\", and the quoting of non-plain texts.
  static std::string EscapeValueText(const std::string& text);
  static std::string QuoteText(const std::string& text);
  static bool IsPlainText(const std::string& text);

protected:
  explicit TAnimatedObject(TIntfRef<IAnimationOwner> owner);
  // Called by the kind's constructor once the initial value is set: creates the static key and
  // joins the controller and the owner.
  void Initialize();
  void* FindInterface(const TGuid& iid) override;

  virtual void Interpolate(const TAnimationSegment& segment) = 0;
  void Evaluate();
  void ScaleKeys(int32_t a, int32_t b, int32_t c, int32_t d, const std::vector<bool>& selection);
  IAnimationOwner& Owner() const { return *FOwner; }
  int KeyCount() const { return static_cast<int>(FKeys.size()); }
  // Runs a kind's change, inside an update, with the key GetKeyForChange gives (none: change every key
  // relatively).
  template <class F>
  void ChangeWithKey(F&& work) {
    TUpdateBatch batch(*this);
    work(GetKeyForChange());
    batch.Commit();
  }
  // Kinds that start with exponential interpolation set it before they are initialised.
  void InitExponential(bool on) { FExponential = on; }

private:
  friend class TAnimationKey;
  void SortKeys();
  void RenewIndexes();
  void FindCurrentKey();
  void ApplyChanges();
  void RemoveKeysFrom(int index);
  int32_t CurrentFrame() const;

  TIntfRef<IAnimationController> FController;
  TAnimationKey* FCurrentKey = nullptr;
  bool FExponential = false;
  uint8_t FPending = 0;
  std::vector<std::unique_ptr<TAnimationKey>> FKeys;
  TIntfRef<IAnimationOwner> FOwner;
  std::unique_ptr<TAnimationKey> FStaticKey;
  int32_t FSortSuspension = 0;
  int32_t FUpdateCount = 0;
  bool FInitialized = false;
};

}  // namespace zv
