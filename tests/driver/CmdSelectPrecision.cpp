// select-precision W H MAGNIFICATION [EXTRA]: the float type a layer of that size and magnification
// calculates in, with EXTRA digits of extra precision (default 0): "double 16", "extended 19" or
// "arbitrary DIGITS".
#include <charconv>
#include <cstdio>
#include <string>

#include "engine/FracMapping.h"
#include "foundation/anim/GenValues.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

// Reads the text as a decimal integer from minimum to maximum, both included, and throws
// UsageError for anything else. The whole text must be used: "12x" stops at the x and is refused,
// as are a leading plus sign or blank, which from_chars does not skip.
int64_t ParseWhole(const std::string& text, int64_t minimum, int64_t maximum) {
  int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The error code has to be tested as well as the range, since a failed conversion leaves value
  // at 0, which the range of EXTRA admits.
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < minimum || value > maximum)
    throw UsageError{"'" + text + "' is out of range"};
  return value;
}

int RunSelectPrecision(const Arguments& args) {
  if (args.size() < 3 || args.size() > 4) throw UsageError{};
  const auto width = static_cast<int32_t>(ParseWhole(args[0], 1, 65535));
  const auto height = static_cast<int32_t>(ParseWhole(args[1], 1, 65535));
  if (!IsValidFloatText(args[2])) throw UsageError{"'" + args[2] + "' is not a number"};
  const long double magnification = TextToFloat(args[2]);
  // Written as a negated comparison so that a NaN is refused along with zero and negative values.
  if (!(magnification > 0)) throw UsageError{"the magnification must be above 0"};
  // A negative EXTRA lowers the digit count that the type is chosen from.
  const int64_t extra = args.size() == 4 ? ParseWhole(args[3], -16384, 16384) : 0;
  const TPrecisionChoice choice = ChoosePrecision(LocationDigits(width, height, magnification) + extra);
  if (choice.FloatType == ftDouble) {
    std::puts("double 16");
  } else if (choice.FloatType == ftExtended) {
    std::puts("extended 19");
  } else {
    std::printf("arbitrary %d\n", choice.Digits);
  }
  return 0;
}

const Registration registration("select-precision", "select-precision W H MAGNIFICATION [EXTRA]",
                                RunSelectPrecision);

}  // namespace
}  // namespace zv::driver
