#pragma once
// The arithmetic of the two timed displays of a fractal window: where preview playback goes on each
// tick, the tick interval, and the colour-cycling speed behind the Color Cycling window's track bar.
#include <cstdint>

namespace zv {

// Colour-cycling speed bounds and the configured preview rate's bounds.
constexpr int32_t MinCyclingSpeed = 1, MaxCyclingSpeed = 400;
constexpr double MinPreviewRate = 1, MaxPreviewRate = 50;
// The timer interval while colours cycle, in milliseconds.
constexpr int CyclingInterval = 50;

int32_t ClampCyclingSpeed(int32_t speed);
// The configured preview frames per second within 1..50 (a non-finite value gives the default 10).
double ClampPreviewRate(double rate);
// Milliseconds between playback ticks at a preview rate.
int PlaybackInterval(double previewRate);

// One tick of playback: the frame to show and the position the next tick starts from.
struct TPlaybackStep {
  int32_t Frame;
  double Position;
};
// The frame is the position rounded, wrapped into 1..frameCount by remainder (so a tick that passes
// the end by more than one length still lands inside); the position then advances by the document's
// frame rate over the preview rate, at most 10 frames a tick.
TPlaybackStep NextPlaybackStep(double position, int32_t frameCount, double frameRate, double previewRate);

// The speed a track-bar position gives, round(e^(0.03 x position)), and the position showing a speed.
int32_t CyclingSpeedAt(int position);
int CyclingTrackPosition(int32_t speed);

}  // namespace zv
