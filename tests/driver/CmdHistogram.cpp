// histogram W H linear|log COUNT...: the Statistics window's histogram of those bin counts on a panel
// of W x H pixels. Prints "bars" with each bar's "left-right:height" and "ticks" with each scale
// mark's "count:height". Counts may be as large as a layer's pixel count.
#include <charconv>
#include <iostream>
#include <string>

#include "tests/driver/Driver.h"
#include "tests/driver/DriverGeometry.h"
#include "ui/animation/core/Histogram.h"

namespace zv::driver {
namespace {

uint64_t ParseCount(const std::string& text) {
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value > UINT32_MAX)
    throw UsageError{"'" + text + "' is not a bin count (0 to 4294967295)"};
  return value;
}

int Run(const Arguments& args) {
  if (args.size() < 4) throw UsageError{};
  const int width = ParseInt(args[0]), height = ParseInt(args[1]);
  if (width < 1 || height < 1 || width > 100000 || height > 100000) throw UsageError{"the panel is 1 to 100000 pixels a side"};
  bool logScale = false;
  if (args[2] == "log")
    logScale = true;
  else if (args[2] != "linear")
    throw UsageError{"'" + args[2] + "' is not linear or log"};
  std::vector<uint64_t> counts;
  for (size_t i = 3; i < args.size(); ++i) counts.push_back(ParseCount(args[i]));
  uint64_t largest = 0;
  for (uint64_t count : counts) largest = std::max(largest, count);
  const int n = static_cast<int>(counts.size());
  const int64_t plot = HistogramPlotHeight(height);
  std::cout << "bars";
  for (int i = 0; i < n; ++i) {
    const THistogramSpan span = HistogramBarSpan(i, n, HistogramPlotWidth(width));
    std::cout << " " << span.Left << "-" << span.Right << ":" << HistogramBarHeight(counts[i], largest, plot, logScale);
  }
  std::cout << "\nticks";
  for (uint64_t tick : HistogramTicks(largest, logScale))
    std::cout << " " << tick << ":" << HistogramBarHeight(tick, largest, plot, logScale);
  std::cout << "\n";
  return 0;
}

Registration reg("histogram", "histogram W H linear|log COUNT...", &Run);

}  // namespace
}  // namespace zv::driver
