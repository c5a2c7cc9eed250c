// anim KIND TEXT FRAME...: the value of an animated value at each frame.
// anim-text KIND TEXT: the text form of an animated value read and written again.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/anim/AnimColors.h"
#include "foundation/anim/AnimComplex.h"
#include "foundation/anim/AnimController.h"
#include "foundation/anim/AnimFloats.h"
#include "foundation/anim/AnimOrdinals.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

// RunAnim also uses the largest frame as the controller's frame count, so this bound limits that
// count too; 1000000 passes, 1000001 is refused.
constexpr int32_t kMaxFrames = 1000000;

// A controller with default settings, the container that owns the value, and the value.
struct AnimatedValue {
  // Declared before owner, so it is destroyed after the container that was given an interface to
  // it.
  TAnimationController controller;
  std::unique_ptr<TAnimationContainer> owner;
  // Set only for kind "center", whose value is created from it; null for the other kinds.
  TIntfRef<IAnimatedObject> magnification;
  TIntfRef<IAnimatedObject> value;

  AnimatedValue(const std::string& kind, int32_t frames) {
    controller.SetFrameCount(frames);
    owner = std::make_unique<TAnimationContainer>(TIntfRef<IAnimationController>(&controller));
    if (kind == "float") {
      value = CreateAnimatedFloat(owner.get(), "0", 0, 0, 0);
    } else if (kind == "complex") {
      value = CreateAnimatedComplex(owner.get(), "0", "0", 0, 0, 0, 0, 0);
    } else if (kind == "center") {
      magnification = CreateAnimatedFloat(owner.get(), "1", 0, 0, 0);
      value = CreateAnimatedCenter(owner.get(), QueryIntf<IAnimatedFloatValue>(magnification.Get()));
    } else if (kind == "ordinal") {
      value = CreateAnimatedOrdinal(owner.get(), 0, INT32_MIN, INT32_MAX);
    } else if (kind == "color") {
      value = CreateAnimatedColor(owner.get(), 0, 0);
    } else {
      // The destructor does not run when the constructor throws; the members clean up after
      // themselves, and both values are still null here.
      throw UsageError{"unknown kind '" + kind + "'"};
    }
  }
  ~AnimatedValue() {
    // The values leave the container before it goes.
    value.Reset();
    magnification.Reset();
  }
};

int32_t ParseFrame(const std::string& text) {
  int32_t frame = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), frame);
  // The whole text must be one number: "12x" stops at the x, empty text has no digits, and a value
  // beyond 32 bits gives an error code.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size())
    throw UsageError{"'" + text + "' is not a frame number"};
  if (frame > kMaxFrames) throw UsageError{"frame " + text + " is beyond " + std::to_string(kMaxFrames)};
  return frame;
}

int RunAnim(const Arguments& args) {
  if (args.size() < 3) throw UsageError{};
  std::vector<int32_t> frames;
  for (size_t i = 2; i < args.size(); ++i) frames.push_back(ParseFrame(args[i]));
  // The frames are parsed first, so a bad one ends the command before anything is printed. The
  // size check above guarantees at least one frame for max_element. Frames 5 and 40 give a count
  // of 100, frames 5 and 250 give 250.
  AnimatedValue animated(args[0], std::max(100, *std::max_element(frames.begin(), frames.end())));
  animated.value->SetText(args[1]);
  for (const int32_t frame : frames) {
    // The value text is read after the frame is set, in argument order, so a repeated frame prints
    // again.
    animated.controller.SetCurrentFrame(frame);
    std::printf("%s\n", animated.value->GetValueText().c_str());
  }
  return 0;
}

int RunAnimText(const Arguments& args) {
  if (args.size() != 2) throw UsageError{};
  AnimatedValue animated(args[0], 100);
  animated.value->SetText(args[1]);
  std::printf("%s\n", animated.value->GetText().c_str());
  return 0;
}

Registration anim("anim", "anim float|complex|center|ordinal|color TEXT FRAME [FRAME ...]", &RunAnim);
Registration animText("anim-text", "anim-text float|complex|center|ordinal|color TEXT", &RunAnimText);

}  // namespace
}  // namespace zv::driver
