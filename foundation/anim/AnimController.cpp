/*
 * Runs the clock that animated values share and gathers their changes into single reports. A
 * setter leaves early when nothing would change; otherwise it opens an update, stores the new
 * state, tells the registered values where needed and records the kind of change. The outermost
 * EndUpdate turns that record into a code for OnChange. Beside this, a map counts the keys at each
 * frame and serves the search for the next or previous key. Registered values are plain pointers,
 * so they must unregister before they are destroyed.
 */
#include "foundation/anim/AnimController.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

#include "foundation/CommonClasses.h"

namespace zv {

// The count starts at 0, so this passes the equality test in SetFrameCount. No handler or value is
// attached yet, so nobody is told.
TAnimationController::TAnimationController() { SetFrameCount(100); }

TAnimationController::~TAnimationController() = default;

void* TAnimationController::FindInterface(const TGuid& iid) {
  if (iid == IAnimationController::IID) return static_cast<IAnimationController*>(this);
  return TOwnedObject::FindInterface(iid);
}

// ---- global keys

void TAnimationController::AddGlobalKey(int32_t frame) {
  // Keys outside the range are left uncounted; RebuildGlobalKeys picks them up if the frame count
  // later grows to include them.
  if (frame < 1 || frame > FFrameCount) return;
  ++FGlobalKeys[frame];
}

void TAnimationController::RemoveGlobalKey(int32_t frame) {
  const auto found = FGlobalKeys.find(frame);
  if (found == FGlobalKeys.end()) return;
  // The entry must go when its count reaches zero, because FindKeyFrame treats the mere presence
  // of a frame in the map as a key.
  if (--found->second <= 0) FGlobalKeys.erase(found);
}

int32_t TAnimationController::GlobalKeyCount(int32_t frame) const {
  const auto found = FGlobalKeys.find(frame);
  return found == FGlobalKeys.end() ? 0 : found->second;
}

void TAnimationController::ClearGlobalKeys() { FGlobalKeys.clear(); }

void TAnimationController::RebuildGlobalKeys() {
  // Without clearing first, every key would be counted on top of its old count. Afterwards, two
  // values with a key at frame 10 give that frame a count of 2.
  ClearGlobalKeys();
  for (IAnimatedObject* object : FObjects)
    for (int32_t i = 0; i < object->GetKeyCount(); ++i) AddGlobalKey(object->GetKey(i)->GetFrame());
}

int32_t TAnimationController::FindKeyFrame(int direction) {
  // Only frames 1 .. frame count hold keys, so none found gives frame count + 1 (kept within int32)
  // or 0.
  if (direction > 0) {
    // Strictly after the current frame. With keys at 1, 40 and 80 and frame 40 current, this finds
    // 80, while the backward search below finds 1.
    const auto next = FGlobalKeys.upper_bound(FCurrentFrame);
    if (next != FGlobalKeys.end()) return next->first;
    return FFrameCount < INT32_MAX ? FFrameCount + 1 : INT32_MAX;
  }
  // Finds the first key at or after the current frame, so the entry before it is the nearest
  // earlier one. Being at the beginning means there is none, which also covers an empty map.
  const auto next = FGlobalKeys.lower_bound(FCurrentFrame);
  return next == FGlobalKeys.begin() ? 0 : std::prev(next)->first;
}

// ---- registered values

void TAnimationController::RegisterObject(IAnimatedObject* object) { FObjects.push_back(object); }

void TAnimationController::UnregisterObject(IAnimatedObject* object) {
  const auto found = std::find(FObjects.begin(), FObjects.end(), object);
  if (found != FObjects.end()) FObjects.erase(found);
}

void TAnimationController::NotifyObjects(uint8_t kind) {
  // A value that triggers another round while being refreshed gets no nested one; the request is
  // dropped, not queued.
  if (FNotifying) return;
  const TRestoreValue notifying(FNotifying, true);
  // A value may leave the list while it is told, so the index is checked on every step.
  for (size_t i = 0; i < FObjects.size(); ++i) FObjects[i]->Refresh(kind);
}

// ---- updates and changes

void TAnimationController::BeginUpdate() {
  // Only the step from 0 to 1 raises the event, so nested updates stay silent.
  if (FUpdateCount++ == 0 && OnBeginUpdate) OnBeginUpdate(this);
}

int32_t TAnimationController::EndUpdate(const TCaption& caption) {
  // An end without a begin must not unbalance the next update.
  if (FUpdateCount > 0) --FUpdateCount;
  // Kept even when an inner update ends; of several captions, the last one given is reported.
  if (caption) FPendingCaption = *caption;
  if (FUpdateCount > 0) return ccNothing;
  // Stays ccNothing when no change was recorded, and OnChange is still called with that code.
  int32_t code = ccNothing;
  if (FPending) {
    // Cleared before the handler runs, so an update the handler starts begins with nothing
    // pending.
    FPending = false;
    switch (FPendingKind) {
      case ckMode: code = ccMode; break;
      case ckStructure: code = ccStructure; break;
      // A frame change counts as ccFrame only when the previous reported change was also one. A
      // structure change followed by two frame changes gives 3, 3 and then 2.
      default: code = FLastKind == ckFrame ? ccFrame : ccStructure; break;
    }
    // Must come after the switch, which still needs the previous kind.
    FLastKind = FPendingKind;
  }
  // The caption stays: a later mode change is reported with the caption of the change before it.
  if (OnChange) return OnChange(*this, static_cast<uint8_t>(code), FPendingCaption);
  return code;
}

void TAnimationController::Changed(uint8_t kind, const TCaption& caption) {
  // A mode change never replaces a pending structure or frame change.
  if (!(kind == ckMode && FPending)) FPendingKind = kind;
  FPending = true;
  if (caption) FPendingCaption = *caption;
}

void TAnimationController::KeysChanged() {
  // While keys are held the change is dropped, not remembered, so whoever holds them has to report
  // the result itself.
  if (FHoldCount > 0) return;
  InsideUpdate(*this, [&] { Changed(ckStructure, "Key Change"); });
}

void TAnimationController::SetCurrentFrame(int32_t frame) {
  // Clamps into the valid range: with 100 frames, 500 becomes 100 and -3 becomes 1. The comparison
  // below uses the clamped number, so asking for 500 while at 100 does nothing.
  frame = std::min(std::max(frame, 1), FFrameCount);
  if (frame == FCurrentFrame) return;
  InsideUpdate(*this, [&] {
    // Stored before the values are told, because they read the current frame while evaluating.
    FCurrentFrame = frame;
    NotifyObjects(rfEvaluate);
    Changed(ckFrame, "Frame Change");
  });
}

void TAnimationController::SetFrameCount(int32_t count) {
  if (count == FFrameCount) return;
  InsideUpdate(*this, [&] {
    // Must precede the rebuild, since AddGlobalKey checks frames against the new count.
    FFrameCount = count;
    FCurrentFrame = std::min(std::max(FCurrentFrame, 1), count);
    RebuildGlobalKeys();
    Changed(ckStructure, "Frames");
  });
}

void TAnimationController::SetTimePerFrame(int32_t units) {
  // At least one unit, because GetFrameRate divides by this number.
  units = std::max(units, 1);
  if (units == FTimePerFrame) return;
  InsideUpdate(*this, [&] {
    FTimePerFrame = units;
    NotifyObjects(rfEvaluate | rfKeyFrames);
    Changed(ckStructure, "Frame Rate");
  });
}

void TAnimationController::SetFrameRate(double framesPerSecond) {
  // Frame times are whole units, so rates are rounded: 30 gives 160 units and 24 gives 200, while
  // 29.97 gives 160.16, becomes 160 and reads back as 30. The lower bound of 0.001 avoids dividing
  // by zero or a negative rate.
  const double units = std::round(kTimeUnitsPerSecond / std::max(0.001, framesPerSecond));
  SetTimePerFrame(static_cast<int32_t>(std::min(units, 2147483647.0)));
}

void TAnimationController::SetAnimationMode(bool on) {
  if (on == FAnimate) return;
  InsideUpdate(*this, [&] {
    FAnimate = on;
    Changed(ckMode, std::nullopt);
  });
}

void TAnimationController::ScaleKeys(int32_t oldFirst, int32_t oldLast, int32_t newFirst, int32_t newLast) {
  // One update surrounds the whole loop, so scaling many values produces a single report.
  InsideUpdate(*this, [&] {
    for (size_t i = 0; i < FObjects.size(); ++i) FObjects[i]->ScaleKeyTimes(oldFirst, oldLast, newFirst, newLast);
    Changed(ckStructure, "Scale Keys");
  });
}

}  // namespace zv
