/*
 * Averages subsamples into result pixels, refining a cell only where its corner colours disagree.
 * The pass walks blocks of columns, each from top to bottom, and runs LoadCell, Subdivide and
 * SaveBottomEdge on a cell in that order, since each relies on the grid the one before left.
 * Sample fills grid points on demand, so points the recursion never visits cost nothing. A stop
 * request ends the pass at a cell, where a later run can take it up again.
 */
#include "engine/FracAntiAliasing.h"

#include <algorithm>
#include <cmath>

#include "foundation/CommonUtils.h"

namespace zv {

namespace {

// The edge cache of a block stays within 512 KB of colours.
constexpr int32_t EdgeCacheBytes = 524288;
constexpr int32_t ColorBytes = 16;

}  // namespace

// Falls from 0.918 at distance 0 to 0 at distance 1; the clamp keeps greater distances from going
// negative. Divided by two, a cell's centre weighs 0.918, an edge midpoint (0.5) about 0.50 and a
// corner (0.707) about 0.25.
double AntiAliasingWeight(double distance) {
  const double falloff = 1.953;
  const double r2 = distance * distance;
  return ClampFloat(0.918 * (1 - (1 - std::exp(-falloff * r2)) / (1 - std::exp(-falloff))), 0, 10);
}

int32_t TComputeAntiAliasing::SubsamplesPerPixel(const TAntiAliasingSettings& settings) {
  const int32_t n = settings.SubdivideByThree ? 3 : 2;
  int32_t s = 1;
  // Depth 0 still gives one level; depth 4 by threes gives 81. A pure power of the divisor lets
  // Subdivide divide down to 1 without remainder.
  for (int32_t d = ClampInt(settings.Depth, 1, 4); d > 0; --d) s *= n;
  return s;
}

void TComputeAntiAliasing::SetUp() {
  const TAntiAliasingSettings& settings = Settings();
  FDivisions = settings.SubdivideByThree ? 3 : 2;
  FSubsamples = SubsamplesPerPixel(settings);
  FThreshold = settings.Threshold * 4 / 3;
  for (int32_t i = 0; i <= FDivisions; ++i)
    for (int32_t j = 0; j <= FDivisions; ++j)
      FWeights[i][j] = AntiAliasingWeight(std::hypot(static_cast<double>(j) / FDivisions - 0.5,
                                                     static_cast<double>(i) / FDivisions - 0.5));
  // With 81 subsamples a block has at most 524288 / (81 * 16) = 404 columns. The minimum of 1
  // matters because the block loop and EdgeOf divide by this width.
  FBlockWidth = std::max(std::min(EdgeCacheBytes / (FSubsamples * ColorBytes), Rect().Width()), 1);
  FEdgeCache.assign(static_cast<size_t>(FBlockWidth) * (FSubsamples + 1), TGridPoint{});
  FGrid.assign(static_cast<size_t>(FSubsamples + 1) * (FSubsamples + 1), TGridPoint{});
}

void TComputeAntiAliasing::RunAntiAliasing() {
  TLayerImage& image = Image();
  image.EnsureAABuffer();
  // Result pixels are the cells between corner samples: one column and one row fewer.
  TRect r = Rect();
  r.Right = std::min(r.Right, image.GetWidth() - 1);
  r.Bottom = std::min(r.Bottom, image.GetHeight() - 1);
  // Read before the flag is cleared, or a resumed pass would start again at the top left.
  const bool resuming = IsInterrupted();
  SetInterrupted(false);
  if (!image.HasAABuffer() || IsRectEmpty(r)) return;
  SetUp();
  // Buffers of a pass live only while it runs.
  struct TRelease {
    std::vector<TGridPoint>& Edge;
    std::vector<TGridPoint>& Grid;
    // Runs on a stop's early return too, so a resumed pass starts with an empty cache and
    // recalculates the shared samples it needs.
    ~TRelease() {
      std::vector<TGridPoint>().swap(Edge);
      std::vector<TGridPoint>().swap(Grid);
    }
  } release{FEdgeCache, FGrid};

  int32_t column = resuming ? ResumeColumn() : r.Left;
  int32_t row = resuming ? ResumeRow() : r.Top;
  const int32_t s = FSubsamples;
  // Begins at the block that holds the resume column: left 0, width 404 and column 1000 give 808.
  // The resume row and column apply to the first block only; the loop steps reset them.
  for (int32_t blockLeft = r.Left + (column - r.Left) / FBlockWidth * FBlockWidth; blockLeft < r.Right;
       blockLeft += FBlockWidth, row = r.Top, column = blockLeft) {
    const int32_t blockRight = std::min(blockLeft + FBlockWidth, r.Right);
    std::fill(FEdgeCache.begin(), FEdgeCache.end(), TGridPoint{});
    for (; row < r.Bottom; ++row, column = blockLeft) {
      SetCurrentRows(row, row + 1);
      // The first cell of a row has no left neighbour in its block; without this it would take
      // over samples from the end of the row above.
      for (int32_t y = 0; y <= s; ++y) GridAt(s, y).Valid = false;
      for (; column < blockRight; ++column) {
        MarkResumePoint(column, row);
        LoadCell(column, row);
        const TFloatColor color = Subdivide(column * s, row * s, s);
        // Leaves before the pixel is stored; the resume point still names this cell, so it is done
        // again.
        if (StopRequested()) return;
        image.SetAAPixel(column, row, color);
        SaveBottomEdge(column);
        Statistics().CountPixel();
      }
    }
  }
}

void TComputeAntiAliasing::LoadCell(int32_t column, int32_t row) {
  const int32_t s = FSubsamples;
  FBaseColumn = column * s;
  FBaseRow = row * s;
  for (int32_t y = 0; y <= s; ++y) {
    // The left column takes what the cell to the left left in its right column.
    if (y > 0 && y < s)
      GridAt(0, y) = GridAt(s, y);
    else
      GridAt(0, y).Valid = false;
    // Column s may be cleared only now that its point in this row has been copied to column 0.
    for (int32_t x = 1; x <= s; ++x) GridAt(x, y).Valid = false;
  }
  const TLayerImage& image = Image();
  GridAt(0, 0) = {image.GetFloatPixel(column, row), true};
  GridAt(s, 0) = {image.GetFloatPixel(column + 1, row), true};
  GridAt(0, s) = {image.GetFloatPixel(column, row + 1), true};
  GridAt(s, s) = {image.GetFloatPixel(column + 1, row + 1), true};
  const TGridPoint* edge = EdgeOf(column);
  // Validity is copied with the colour: points the cell above skipped stay invalid until Sample
  // needs them.
  for (int32_t i = 1; i < s; ++i) GridAt(i, 0) = edge[i];
}

void TComputeAntiAliasing::SaveBottomEdge(int32_t column) {
  TGridPoint* edge = EdgeOf(column);
  for (int32_t i = 1; i < FSubsamples; ++i) edge[i] = GridAt(i, FSubsamples);
}

TFloatColor TComputeAntiAliasing::Sample(int32_t x, int32_t y) {
  TGridPoint& point = GridAt(x - FBaseColumn, y - FBaseRow);
  if (!point.Valid) point = {ComputeSample(x, y, FSubsamples), true};
  return point.Color;
}

bool TComputeAntiAliasing::Close(const TFloatColor& a, const TFloatColor& b, double threshold) {
  const double difference = std::fabs(a.Red - b.Red) + std::fabs(a.Green - b.Green) + std::fabs(a.Blue - b.Blue) +
                            std::fabs(a.Alpha - b.Alpha);
  // The comparison is strict, so with a threshold of 0 even equal colours are refined to full
  // depth.
  return difference < threshold;
}

// Each sub-cell's colour stands in for its top-left grid point, and the last row and column are
// plain samples: divided by two, 4 sub-cells and 5 samples. Size 1 must end the recursion, as the
// next step would be 0.
TFloatColor TComputeAntiAliasing::Subdivide(int32_t x0, int32_t y0, int32_t size) {
  const TFloatColor a = Sample(x0, y0);
  const TFloatColor b = Sample(x0 + size, y0);
  const TFloatColor c = Sample(x0, y0 + size);
  const TFloatColor d = Sample(x0 + size, y0 + size);
  TColorAccumulator acc;
  InitColorAccumulator(acc, IsOpaque());
  if (size == 1 || (Close(a, b, FThreshold) && Close(a, c, FThreshold) && Close(a, d, FThreshold))) {
    for (const TFloatColor& corner : {a, b, c, d}) AddToColorAccumulator(acc, corner, 1);
  } else {
    const int32_t n = FDivisions;
    const int32_t t = size / n;
    for (int32_t i = 0; i <= n; ++i)
      for (int32_t j = 0; j <= n; ++j) {
        const int32_t x = x0 + j * t;
        const int32_t y = y0 + i * t;
        AddToColorAccumulator(acc, i < n && j < n ? Subdivide(x, y, t) : Sample(x, y), FWeights[i][j]);
      }
  }
  TFloatColor result;
  ColorAccumulatorResult(acc, result);
  return result;
}

}  // namespace zv
