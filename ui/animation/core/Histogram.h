#pragma once
// The geometry of the Statistics window's iteration histogram, apart from its painting: bar spans and
// heights, the scale's ticks, and the bin under the mouse. Bin counts reach the pixel count of a
// layer, so heights are computed in 64 bits.
#include <cstdint>
#include <vector>

namespace zv {

// Panel margins: the axes run from x 16 and down to H - 24; bars start at x 17; the plot is H - 40
// high and W - 34 wide.
constexpr int HistogramLeft = 17;
inline int HistogramPlotHeight(int panelHeight) { return panelHeight - 40; }
inline int HistogramPlotWidth(int panelWidth) { return panelWidth - 34; }

// The height of a bar (or a tick) for a count, of the plot height, when the largest bin holds
// `largest`: count x P div m, or round(ln(count + 1) x P / ln(m + 1)) on the log scale.
int64_t HistogramBarHeight(uint64_t count, uint64_t largest, int64_t plotHeight, bool logScale);

// Bar i of n spans [Left, Right) across a plot of width Q.
struct THistogramSpan {
  int64_t Left;
  int64_t Right;
};
THistogramSpan HistogramBarSpan(int i, int n, int plotWidth);

// The counts the scale marks, up to the largest: linear, 0, s, 2s, ... with s the first power of 2
// for which 10 s >= m; log, 0, 1, ..., 9, 10, 20, ..., 90, 100, 200, ...
std::vector<uint64_t> HistogramTicks(uint64_t largest, bool logScale);

// The bin under panel x: clamp(n x (x - 17) div Q, 0, n - 1); -1 without bins.
int HistogramBinAt(int x, int bins, int plotWidth);

}  // namespace zv
