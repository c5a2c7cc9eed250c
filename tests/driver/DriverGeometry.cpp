/*
 * Turns command-line words into checked numbers and modifier bits, formats numbers and corners,
 * and runs a subcommand's evaluator once or per input line. The parsers report bad input by
 * throwing UsageError. In the per-line form that error becomes an answer and the loop goes on to
 * the next line; in the single form it passes through to the caller.
 */
#include "tests/driver/DriverGeometry.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <sstream>

#include "document/FracMain.h"
#include "platform/Exception.h"
#include "document/FractalGeometry.h"

namespace zv::driver {

int32_t ParseInt(const std::string& text) {
  int32_t value = 0;
  // from_chars skips no leading blanks and stops at the first character it cannot use, so ptr must
  // also reach the end: "12x" parses 12 but leaves ptr at the x and is refused. A value too large
  // for int32_t sets ec.
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
    throw UsageError{"'" + text + "' is not a whole number"};
  return value;
}

int32_t ParseImageSide(const std::string& text) {
  const int32_t value = ParseInt(text);
  if (value < 1 || value > MaxDocumentSide)
    throw UsageError{"'" + text + "' is not an image side (1.." + std::to_string(MaxDocumentSide) + ")"};
  return value;
}

double ParseReal(const std::string& text) {
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts "inf" and "nan" as numbers, so these need the isfinite test.
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value))
    throw UsageError{"'" + text + "' is not a number"};
  return value;
}

uint8_t ParseModifiers(const Arguments& args, size_t first) {
  uint8_t modifiers = 0;
  for (size_t i = first; i < args.size(); ++i) {
    if (args[i] == "ctrl")
      modifiers |= kmCtrl;
    else if (args[i] == "shift")
      modifiers |= kmShift;
    else if (args[i] == "alt")
      modifiers |= kmAlt;
    else
      throw UsageError{"'" + args[i] + "' is not ctrl, shift or alt"};
  }
  return modifiers;
}

std::string RealText(double value) {
  char buffer[64];
  // The shortest form of a double takes at most 24 characters, so the buffer always suffices. No
  // terminating zero is written, hence the string is built up to result.ptr.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string CornersLine(const TAnimatedCorners& corners) {
  std::string line = "corners";
  for (int i = 0; i < 3; ++i) {
    const TViewPoint point = corners.GetCorner(i);
    line += " " + RealText(point.X) + " " + RealText(point.Y);
  }
  return line;
}

int RunOnceOrPerLine(const Arguments& args, const TEvaluate& evaluate) {
  if (args.size() != 1 || args[0] != "-") {
    evaluate(args, std::cout);
    return 0;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    Arguments lineArgs;
    // Words split at white space without any quoting, so an argument cannot contain a blank here;
    // an empty line calls evaluate with no arguments.
    for (std::string word; words >> word;) lineArgs.push_back(word);
    // The answer is collected first, so an evaluator that throws halfway leaves no partial output
    // ahead of its error line.
    std::ostringstream out;
    try {
      evaluate(lineArgs, out);
      std::cout << out.str() << "end\n";
    } catch (const UsageError& error) {
      std::cout << "error: " << (error.text.empty() ? "wrong arguments" : error.text) << "\n";
    } catch (const Exception& error) {
      std::cout << "error: " << error.Message() << "\n";
    }
  }
  return 0;
}

}  // namespace zv::driver
