/*
 * Turns timer ticks into preview frames and track-bar positions into cycling speeds. No state is
 * kept here: playback goes on by passing each returned position into the next call. The two
 * track-bar conversions undo each other, apart from rounding and clamping.
 */
#include "ui/animation/core/AnimationSteps.h"

#include <algorithm>
#include <cmath>

namespace zv {

int32_t ClampCyclingSpeed(int32_t speed) { return std::clamp(speed, MinCyclingSpeed, MaxCyclingSpeed); }

double ClampPreviewRate(double rate) {
  if (!std::isfinite(rate)) return 10;
  return std::clamp(rate, MinPreviewRate, MaxPreviewRate);
}

int PlaybackInterval(double previewRate) {
  return static_cast<int>(std::lround(1000 / std::max(ClampPreviewRate(previewRate), 1.0)));
}

TPlaybackStep NextPlaybackStep(double position, int32_t frameCount, double frameRate, double previewRate) {
  const int64_t count = std::max<int32_t>(frameCount, 1);
  // From 0.5 up, rounding gives at least frame 1.
  if (!std::isfinite(position) || position < 0.5) position = 1;
  int64_t n = std::llround(std::min(position, 9.0e15));
  if (n > count) {
    // Whole lengths come off the position too, so the fraction carried to the next tick stays.
    const int64_t wraps = (n - 1) / count;
    // With 5 frames, position 12.7 rounds to 13 and wraps is 2, which leaves frame 3 and position
    // 2.7.
    n -= wraps * count;
    position -= static_cast<double>(wraps * count);
  }
  double advance = frameRate / ClampPreviewRate(previewRate);
  if (!std::isfinite(advance) || advance < 0) advance = 0;
  return {static_cast<int32_t>(n), position + std::min(advance, 10.0)};
}

int32_t CyclingSpeedAt(int position) {
  return ClampCyclingSpeed(static_cast<int32_t>(std::lround(std::exp(0.03 * position))));
}

int CyclingTrackPosition(int32_t speed) {
  return static_cast<int>(std::lround(std::log(static_cast<double>(ClampCyclingSpeed(speed))) / 0.03));
}

}  // namespace zv
