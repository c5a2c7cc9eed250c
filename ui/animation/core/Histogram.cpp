/*
 * Maps bin counts to pixels and a panel x back to its bin. Bars and ticks share the largest count
 * as their scale, so a tick value can go through the same height function as a bar. Nothing is
 * stored between calls.
 */
#include "ui/animation/core/Histogram.h"

#include <algorithm>
#include <cmath>

namespace zv {

int64_t HistogramBarHeight(uint64_t count, uint64_t largest, int64_t plotHeight, bool logScale) {
  if (largest == 0 || plotHeight <= 0) return 0;
  count = std::min(count, largest);
  if (logScale)
    return std::llround(std::log(static_cast<double>(count) + 1) * static_cast<double>(plotHeight) /
                        std::log(static_cast<double>(largest) + 1));
  // The 128-bit product cannot overflow before the division.
  return static_cast<int64_t>(static_cast<unsigned __int128>(count) * static_cast<uint64_t>(plotHeight) / largest);
}

THistogramSpan HistogramBarSpan(int i, int n, int plotWidth) {
  if (n <= 0) return {HistogramLeft, HistogramLeft};
  const int64_t q = std::max(plotWidth, 0);
  // A bar's right edge uses the formula of the next bar's left, so no gaps open: 3 bars over 10
  // pixels span 17-20, 20-23 and 23-27.
  return {HistogramLeft + int64_t{i} * q / n, HistogramLeft + (int64_t{i} + 1) * q / n};
}

std::vector<uint64_t> HistogramTicks(uint64_t largest, bool logScale) {
  std::vector<uint64_t> ticks;
  if (logScale) {
    ticks.push_back(0);
    for (uint64_t decade = 1; decade <= largest; decade *= 10) {
      for (uint64_t digit = 1; digit <= 9 && decade * digit <= largest; ++digit) ticks.push_back(decade * digit);
      if (decade > UINT64_MAX / 10) break;
    }
    return ticks;
  }
  // For a largest count of 100 the step ends at 16, with ticks 0 to 96.
  uint64_t step = 1;
  while (step * 10 < largest) step *= 2;
  for (uint64_t value = 0; value <= largest; value += step) ticks.push_back(value);
  return ticks;
}

int HistogramBinAt(int x, int bins, int plotWidth) {
  if (bins <= 0) return -1;
  if (plotWidth <= 0) return 0;
  const int64_t bin = int64_t{bins} * (x - HistogramLeft) / plotWidth;
  // div truncates toward zero: a point left of the plot still lands on bin 0, as the clamp wants.
  return static_cast<int>(std::clamp<int64_t>(bin, 0, bins - 1));
}

}  // namespace zv
