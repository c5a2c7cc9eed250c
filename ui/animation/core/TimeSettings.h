#pragma once
// The Time Settings dialog without its widgets: frames, frame rate and length of an animation, which
// of frames and time stays when the rate changes, and how the keys follow a new length. Time is
// counted as the controller counts it, in whole units of 1/4800 s per frame, so the rate the dialog
// shows and computes with is the one the controller will play at. Every input is checked in 64-bit
// arithmetic: a frame whose key time would pass 2^31 - 1 units is refused.
#include <cstdint>
#include <string>

namespace zv {

class TAnimationController;

// How the existing keys follow a new length.
enum class TKeepKeys { Scale, AtFirstFrame, AtLastFrame };

// The span [First, Last] (in time units) the keys of [0, old end] move to.
struct TKeySpan {
  int64_t First;
  int64_t Last;
};
// N old frames, M new frames, the new time per frame.
TKeySpan NewKeySpan(TKeepKeys keep, int32_t oldFrames, int32_t newFrames, int32_t timePerFrame);

// The controller's time per frame for a rate: 4800 / rate rounded, at least 1.
int32_t TimePerFrameAt(double framesPerSecond);
// Whether every frame 1..frames has a key time within 32 bits at that time per frame.
bool FramesFit(int64_t frames, int32_t timePerFrame);

class TTimeSettings {
public:
  TTimeSettings(int32_t frames, double framesPerSecond);

  // Each takes the edit's text and answers whether it was valid; an invalid text changes nothing.
  // Frames: an integer of at least 2. Rate: a number with 0.001 < rate < 10000; under Lock Time the
  // frames follow so the time stays, else the time follows.
  bool SetFramesText(const std::string& text);
  bool SetRateText(const std::string& text);
  void SetLockTime(bool on) { FLockTime = on; }
  bool GetLockTime() const { return FLockTime; }

  int32_t GetFrames() const { return FFrames; }
  double GetRate() const { return FRate; }
  int32_t GetTimePerFrame() const { return FTimePerFrame; }
  // Frames x time per frame, in time units.
  int64_t GetLength() const { return static_cast<int64_t>(FFrames) * FTimePerFrame; }

  std::string FramesText() const;
  std::string RateText() const;
  // "h:mm:ss.hh" of frames / rate.
  std::string TimeText() const;

  // Sets the rate, then the frame count, then moves the keys of every animated value.
  void Apply(TAnimationController& controller, TKeepKeys keep) const;

private:
  int32_t FFrames;
  double FRate;
  int32_t FTimePerFrame;
  bool FLockTime = false;
};

}  // namespace zv
