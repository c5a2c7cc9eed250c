#pragma once
// Symmetry of a layer's calculation: when the formula declares a symmetry and the view keeps it
// (no rotation, skew or transformation, the mapping at the layer's size, no colouring that reads
// z), only part of the area is calculated and the rest is copied afterwards by mirroring rows or
// columns, or by a half turn about the origin.
#include <cstdint>

#include "foundation/CommonClasses.h"
#include "platform/Geometry.h"

namespace zv {

class TLayerImage;
class TMapping;

// The symmetry a layer calculates with: the formula's effective symmetry (XAXIS 1, YAXIS 5,
// XYAXIS 7, ORIGIN 9; every other code does nothing) when the mapping's rotation angle and skew are
// each at most 0.001 degrees in size, it has no transformations, its image size is the layer's and
// no colouring uses z; else 0.
uint8_t LayerSymmetryKind(uint8_t formulaSymmetry, TMapping& mapping, int32_t layerWidth, int32_t layerHeight,
                          bool coloringUsesZ);

class TFractalSymmetry : public TObject {
public:
  TFractalSymmetry(TLayerImage& image, TMapping& mapping) : FImage(image), FMapping(mapping) {}

  // Set before each calculation (LayerSymmetryKind).
  void SetKind(uint8_t kind) { FKind = kind; }
  uint8_t Kind() const { return FKind; }

  // The part of r that needs calculating: area A, and for the half turn an area B (else empty).
  // Without the axes the kind needs, area A is r.
  void Reduce(const TRect& r, TRect& areaA, TRect& areaB);
  // After the calculation of the reduced areas: copies the rest of r and returns the regions it
  // filled (empty when nothing was copied; region 2 only for XYAXIS).
  void Mirror(const TRect& r, TRect& region1, TRect& region2);

  // The pixel row and column on which the real and the imaginary axis lie (the image centre moved
  // by the centre's distance from the origin in pixels, rounded halves away from zero).
  int32_t AxisRow();
  int32_t AxisColumn();

private:
  void Run(const TRect& r);
  bool RealAxisCrosses(const TRect& r);
  bool ImaginaryAxisCrosses(const TRect& r);
  // Kind 1 within h; returns whether the real axis crossed it.
  bool Rows(const TRect& h);
  // The column half that kind 5 keeps.
  TRect ColumnHalf(const TRect& r);
  void Columns(const TRect& r);
  void HalfTurn(const TRect& r);
  int32_t AxisOffset(bool real);

  bool FMirrorMode = false;
  TRect FAreaA{};
  TRect FAreaB{};
  TLayerImage& FImage;
  TMapping& FMapping;
  TRect FRegion1{};
  TRect FRegion2{};
  uint8_t FKind = 0;
};

}  // namespace zv
