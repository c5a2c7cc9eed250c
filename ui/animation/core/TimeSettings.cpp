/*
 * Holds an edited frame count and frame rate, checks typed text for both, and writes the result to
 * an animation controller. Each setter tests a candidate against the 32-bit limit on key times
 * before storing it, so a refused text leaves the old settings in place. Apply then sets the
 * controller's timing and maps its old key range onto the span that NewKeySpan picks.
 */
#include "ui/animation/core/TimeSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/FracTimer.h"
#include "foundation/CommonUtils.h"
#include "foundation/anim/AnimController.h"

namespace zv {

namespace {

constexpr int64_t MaxKeyTime = INT32_MAX;

// Frame 1 lies at time 0, so N frames end at N - 1 steps. The 64-bit frame keeps the product from
// wrapping at 32 bits.
int64_t KeyTime(int64_t frame, int32_t timePerFrame) { return (frame - 1) * timePerFrame; }

bool ParseWhole(const std::string& text, int64_t& value) {
  std::string_view view = text;
  while (!view.empty() && view.front() == ' ') view.remove_prefix(1);
  while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
  if (!view.empty() && view.front() == '+') view.remove_prefix(1);
  // Parsing must use up the whole text: "12a" stops early and is refused, as is a number too large
  // for 64 bits.
  const auto [ptr, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  return !view.empty() && ec == std::errc() && ptr == view.data() + view.size();
}

}  // namespace

// The old frame count is measured at the new time per frame, so the first two cases keep the old
// number of frames between the ends. Going from 11 to 21 frames at 160 units gives 0 to 1600 at
// the first frame, 1600 to 3200 at the last, and 0 to 3200 when scaled.
TKeySpan NewKeySpan(TKeepKeys keep, int32_t oldFrames, int32_t newFrames, int32_t timePerFrame) {
  const int64_t newEnd = KeyTime(newFrames, timePerFrame);
  switch (keep) {
    case TKeepKeys::AtFirstFrame:
      return {0, KeyTime(oldFrames, timePerFrame)};
    case TKeepKeys::AtLastFrame:
      return {newEnd - KeyTime(oldFrames, timePerFrame), newEnd};
    case TKeepKeys::Scale:
    default:
      return {0, newEnd};
  }
}

int32_t TimePerFrameAt(double framesPerSecond) {
  // The floor of 0.001 keeps a zero or negative rate from reaching the division.
  const double units = std::round(kTimeUnitsPerSecond / std::max(0.001, framesPerSecond));
  return static_cast<int32_t>(std::clamp(units, 1.0, static_cast<double>(INT32_MAX)));
}

bool FramesFit(int64_t frames, int32_t timePerFrame) { return frames >= 1 && KeyTime(frames, timePerFrame) <= MaxKeyTime; }

TTimeSettings::TTimeSettings(int32_t frames, double framesPerSecond)
    : FFrames(std::max(frames, 2)), FRate(framesPerSecond), FTimePerFrame(TimePerFrameAt(framesPerSecond)) {}

bool TTimeSettings::SetFramesText(const std::string& text) {
  int64_t frames = 0;
  // The range tests come before FramesFit, whose 64-bit product could overflow on a huge count.
  if (!ParseWhole(text, frames) || frames < 2 || frames > INT32_MAX || !FramesFit(frames, FTimePerFrame)) return false;
  FFrames = static_cast<int32_t>(frames);
  return true;
}

bool TTimeSettings::SetRateText(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(trimmed.begin());
  if (!IsDecimalFloatText(trimmed)) return false;
  const double rate = StrToFloatDefault(trimmed, 0);
  // The negated form also refuses NaN, which fails both comparisons.
  if (!(rate > 0.001 && rate < 10000)) return false;
  const int32_t timePerFrame = TimePerFrameAt(rate);
  int64_t frames = FFrames;
  // The time stays: the frames that fill the old length at the new whole time per frame.
  if (FLockTime) frames = std::max<int64_t>(MulDiv(GetLength(), 1, timePerFrame), 2);
  if (frames > INT32_MAX || !FramesFit(frames, timePerFrame)) return false;
  FRate = rate;
  FTimePerFrame = timePerFrame;
  FFrames = static_cast<int32_t>(frames);
  return true;
}

std::string TTimeSettings::FramesText() const { return std::to_string(FFrames); }

std::string TTimeSettings::RateText() const { return FloatToRoundTripText(FRate); }

std::string TTimeSettings::TimeText() const {
  const double seconds = static_cast<double>(GetLength()) / kTimeUnitsPerSecond;
  // Dividing by the 86400 seconds of a day turns the length into days.
  return FormatCalculationTime(seconds / 86400);
}

void TTimeSettings::Apply(TAnimationController& controller, TKeepKeys keep) const {
  // The old end has to be read before the controller takes the new timing, since it is the source
  // range for ScaleKeys.
  const int32_t oldFrames = controller.GetFrameCount();
  const int32_t oldEnd = controller.FrameToTime(oldFrames);
  InsideUpdate(controller, [&] {
    controller.SetTimePerFrame(FTimePerFrame);
    controller.SetFrameCount(FFrames);
    // The span starts at T(M) - T(N) >= -(2^31 - 1): both ends fit the controller's 32-bit times.
    const TKeySpan span = NewKeySpan(keep, oldFrames, FFrames, FTimePerFrame);
    // A one-frame animation has no span to map from; its keys all sit at time 0 and stay.
    if (oldEnd > 0) controller.ScaleKeys(0, oldEnd, static_cast<int32_t>(span.First), static_cast<int32_t>(span.Last));
  });
}

}  // namespace zv
