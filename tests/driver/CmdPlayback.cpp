// playback COUNT RATE [PREVIEW]: preview playback of an animation of COUNT frames at RATE frames per
// second, ticked at PREVIEW per second (default 10). Each input line is one of
//   play F   start at frame F (two steps at once, as the Play command does)
//   at P     set the position to P without a step
//   tick [N] one step, or N steps
// and prints "frames A B ... position P": the frames shown by its steps and the position after them.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/driver/Driver.h"
#include "tests/driver/DriverGeometry.h"
#include "ui/animation/core/AnimationSteps.h"

namespace zv::driver {
namespace {

std::string Number(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10g", value);
  return buffer;
}

int Run(const Arguments& args) {
  if (args.size() != 2 && args.size() != 3) throw UsageError{};
  const int32_t count = ParseInt(args[0]);
  if (count < 1) throw UsageError{"the frame count must be at least 1"};
  const double rate = ParseReal(args[1]);
  if (!(rate > 0)) throw UsageError{"the frame rate must be above 0"};
  const double preview = args.size() == 3 ? ParseReal(args[2]) : 10;
  double position = 1;
  return RunLines({}, [&](const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    long steps = 0;
    if (verb == "play") {
      long frame = 0;
      if (!(words >> frame)) throw LineError{"play needs a frame"};
      position = static_cast<double>(frame);
      steps = 2;
    } else if (verb == "at") {
      if (!(words >> position)) throw LineError{"at needs a position"};
    } else if (verb == "tick") {
      if (!(words >> steps)) steps = 1;
      if (steps < 0 || steps > 1000000) throw LineError{"tick takes 0 to 1000000 steps"};
    } else {
      throw LineError{"'" + verb + "' is not play, at or tick"};
    }
    std::string out = "frames";
    for (long i = 0; i < steps; ++i) {
      const TPlaybackStep step = NextPlaybackStep(position, count, rate, preview);
      position = step.Position;
      out += " " + std::to_string(step.Frame);
    }
    return out + " position " + Number(position);
  });
}

Registration reg("playback", "playback COUNT RATE [PREVIEW] < lines of: play F | at P | tick [N]", &Run);

}  // namespace
}  // namespace zv::driver
