#pragma once
// The animation timing of one document: frame count, current frame, time units per frame
// (1/4800 second each), animation mode, the registered animated values and the count of keys
// at every frame. Changes are batched between BeginUpdate and EndUpdate and reported once.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/anim/AnimGeneral.h"

namespace zv {

constexpr int32_t kTimeUnitsPerSecond = 4800;

// Pending kinds of change, and the codes EndUpdate reports.
constexpr uint8_t ckMode = 0;
constexpr uint8_t ckStructure = 1;
constexpr uint8_t ckFrame = 2;

constexpr int32_t ccNothing = 0;
constexpr int32_t ccMode = 1;
constexpr int32_t ccFrame = 2;  // a frame change following a frame change
constexpr int32_t ccStructure = 3;

class TAnimationController : public TWithInterfaces<TOwnedObject, IAnimationController> {
public:
  using TChangeEvent = std::function<int32_t(TAnimationController& sender, uint8_t code, const std::string& caption)>;

  TAnimationController();
  ~TAnimationController() override;
  TAnimationController(const TAnimationController&) = delete;
  TAnimationController& operator=(const TAnimationController&) = delete;

  // IAnimationController
  void AddGlobalKey(int32_t frame) override;
  void RegisterObject(IAnimatedObject* object) override;
  void BeginUpdate() override;
  int32_t EndUpdate(const TCaption& caption = std::nullopt) override;
  int32_t FrameToTime(int32_t frame) override { return FrameToTimeUnits(frame, FTimePerFrame); }
  int32_t GetFrameCount() override { return FFrameCount; }
  int32_t GetCurrentFrame() override { return FCurrentFrame; }
  int32_t GetTimePerFrame() override { return FTimePerFrame; }
  bool IsNotifying() override { return FNotifying; }
  bool IsAnimating() override { return FAnimate && FSuspendCount == 0; }
  void KeysChanged() override;
  int32_t TimeToFrame(int32_t time) override { return TimeUnitsToFrame(time, FTimePerFrame); }
  void RemoveGlobalKey(int32_t frame) override;
  void UnregisterObject(IAnimatedObject* object) override;
  void EndHoldKeys() override { --FHoldCount; }
  void ResumeAnimation() override { --FSuspendCount; }
  void SetCurrentFrame(int32_t frame) override;
  void BeginHoldKeys() override { ++FHoldCount; }
  void SuspendAnimation() override { ++FSuspendCount; }

  void SetFrameCount(int32_t count);
  void SetTimePerFrame(int32_t units);
  void SetFrameRate(double framesPerSecond);
  double GetFrameRate() const { return static_cast<double>(kTimeUnitsPerSecond) / FTimePerFrame; }
  bool GetAnimationMode() const { return FAnimate; }
  void SetAnimationMode(bool on);
  // Maps the key times of every registered value from the old span onto the new one.
  void ScaleKeys(int32_t oldFirst, int32_t oldLast, int32_t newFirst, int32_t newLast);
  // The nearest frame after (before) the current one that holds a key; frame count + 1 (0) when none.
  int32_t NextKeyFrame() { return FindKeyFrame(+1); }
  int32_t PreviousKeyFrame() { return FindKeyFrame(-1); }
  // Keys of all values at a frame (0 when none or out of range).
  int32_t GlobalKeyCount(int32_t frame) const;
  void ClearGlobalKeys();
  void RebuildGlobalKeys();
  int GetObjectCount() const { return static_cast<int>(FObjects.size()); }

  std::function<void(TObject* sender)> OnBeginUpdate;
  TChangeEvent OnChange;

protected:
  void* FindInterface(const TGuid& iid) override;

private:
  void Changed(uint8_t kind, const TCaption& caption);
  void NotifyObjects(uint8_t kind);
  int32_t FindKeyFrame(int direction);

  bool FAnimate = false;
  int32_t FFrameCount = 0;
  int32_t FCurrentFrame = 1;
  int32_t FTimePerFrame = 160;
  // Keys of all values at each frame that holds any: memory follows the keys, not the frame count,
  // which a file or a peer may set to two billion.
  std::map<int32_t, int32_t> FGlobalKeys;
  bool FNotifying = false;
  int32_t FHoldCount = 0;
  uint8_t FLastKind = ckMode;
  std::vector<IAnimatedObject*> FObjects;  // not owned
  int32_t FSuspendCount = 0;
  uint8_t FPendingKind = ckMode;
  bool FPending = false;
  std::string FPendingCaption;
  int32_t FUpdateCount = 0;
};

}  // namespace zv
