#pragma once
// Adaptive supersampling of a strip. The layer image (float format) holds colour samples at the
// pixel corners, one column and one row more than the result; each result pixel is the cell
// between four corner samples, refined where its corners differ, and goes into the image's
// anti-aliasing buffer. Cells share their top edge with the cell above and their left column with
// the cell to their left, so each sample is calculated once.
#include <cstdint>
#include <vector>

#include "engine/FracCompute.h"
#include "foundation/GenColor.h"

namespace zv {

class TAntiAliasingSettings : public TObject {
public:
  void Assign(const TAntiAliasingSettings& source) {
    Depth = source.Depth;
    PassOn = source.PassOn;
    SubdivideByThree = source.SubdivideByThree;
    Threshold = source.Threshold;
  }

  int32_t Depth = 0;
  bool PassOn = false;           // run the anti-aliasing pass instead of the drawing method
  bool SubdivideByThree = false; // else by two
  double Threshold = 0;
};

// Subdivision weights of a cell's grid points: the centre weighs most, the far corners least.
double AntiAliasingWeight(double distance);

class TComputeAntiAliasing : public TCompute {
public:
  TComputeAntiAliasing(uint8_t drawingMethod, TMapping& mapping, TComputeFormula& formula, TAbstractColoring& inside,
                       TAbstractColoring& outside, TLayerImage& image, TUpdateRectList& updateList,
                       TLayerStatistics& statistics)
      : TCompute(drawingMethod, mapping, formula, inside, outside, image, updateList, statistics) {}

  // Subsamples per pixel side for the settings: 2 or 3 to the power of the depth clamped to 1..4.
  static int32_t SubsamplesPerPixel(const TAntiAliasingSettings& settings);

protected:
  void RunAntiAliasing() override;

private:
  struct TGridPoint {
    TFloatColor Color;
    bool Valid = false;
  };

  void SetUp();
  void LoadCell(int32_t column, int32_t row);
  TFloatColor Sample(int32_t x, int32_t y);
  TFloatColor Subdivide(int32_t x0, int32_t y0, int32_t size);
  void SaveBottomEdge(int32_t column);
  TGridPoint& GridAt(int32_t gx, int32_t gy) { return FGrid[static_cast<size_t>(gy) * (FSubsamples + 1) + gx]; }
  TGridPoint* EdgeOf(int32_t column) { return &FEdgeCache[static_cast<size_t>(column % FBlockWidth) * (FSubsamples + 1)]; }
  static bool Close(const TFloatColor& a, const TFloatColor& b, double threshold);

  int32_t FBlockWidth = 0;
  double FWeights[4][4] = {};
  std::vector<TGridPoint> FEdgeCache;  // per column of a block: the bottom edge of the cell above
  std::vector<TGridPoint> FGrid;       // (S + 1) x (S + 1) points of the cell in hand
  int32_t FBaseColumn = 0;
  int32_t FBaseRow = 0;
  int32_t FSubsamples = 0;  // S
  int32_t FDivisions = 2;   // n
  double FThreshold = 0;
};

}  // namespace zv
