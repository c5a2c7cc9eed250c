#pragma once
// What the fractal window's geometry subcommands share: reading their numbers and printing corner sets.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "engine/FracCorners.h"
#include "tests/driver/Driver.h"

namespace zv::driver {

// An image side 1..100000.
int32_t ParseImageSide(const std::string& text);
int32_t ParseInt(const std::string& text);
double ParseReal(const std::string& text);
// Modifier words "ctrl", "shift", "alt" from args[first] on, as modifier bits.
uint8_t ParseModifiers(const Arguments& args, size_t first);
// The shortest text that reads back as the same double.
std::string RealText(double value);
// "corners X0 Y0 X1 Y1 X2 Y2"
std::string CornersLine(const TAnimatedCorners& corners);

// Runs a subcommand on its arguments; with the single argument "-", once per line of standard input
// (the line's words are the arguments), each answer followed by "end", or "error: MESSAGE" alone.
using TEvaluate = std::function<void(const Arguments& args, std::ostream& out)>;
int RunOnceOrPerLine(const Arguments& args, const TEvaluate& evaluate);

}  // namespace zv::driver
