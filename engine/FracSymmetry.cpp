/*
 * Halves or quarters the work for a symmetric view in two passes over the same rectangle. Reduce
 * runs before the calculation and yields the areas to calculate; Mirror runs after it and fills
 * the rest through the image's row buffer. Both go through Run, which resets the result fields and
 * branches on the kind, with FMirrorMode choosing between noting areas and copying pixels. The
 * kind, mapping and rectangle must be the same in both passes, or Mirror copies from pixels that
 * were not calculated.
 */
#include "engine/FracSymmetry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/FracFormula.h"
#include "engine/FracImage.h"
#include "engine/FracMapping.h"
#include "foundation/CommonUtils.h"
#include "foundation/anim/GenValues.h"
#include "foundation/bigfloat/HugeMath.h"

namespace zv {

namespace {

// Rotation and skew below this many degrees count as none.
constexpr long double AngleTolerance = 0.001L;

bool IsEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

// The sign of a number's text: -1, 0 or 1.
int32_t TextSign(const std::string& text, int32_t digits) {
  // A value that is not a number gives 0 like a true zero, and both crossing tests take 0 as no
  // crossing.
  THugeFloatMath value(digits);
  value.Parse(text);
  if (value.IsNaN() || value.IsZero()) return 0;
  return value.IsNegative() ? -1 : 1;
}

int32_t ClampToInt(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

uint8_t LayerSymmetryKind(uint8_t formulaSymmetry, TMapping& mapping, int32_t layerWidth, int32_t layerHeight,
                          bool coloringUsesZ) {
  if (std::fabs(mapping.Angle().GetValue()) > AngleTolerance) return 0;
  // A skewed view turns the imaginary axis away from a pixel column, and the real axis's
  // mirror rows would meet other columns.
  if (std::fabs(mapping.Skew().GetValue()) > AngleTolerance) return 0;
  if (mapping.Transforms().Count() != 0) return 0;
  if (mapping.ImageWidth() != layerWidth || mapping.ImageHeight() != layerHeight) return 0;
  // A point and its mirror point share their iteration count but not z, whose parts can differ in
  // sign, so a copied pixel would be coloured wrongly.
  if (coloringUsesZ) return 0;
  switch (formulaSymmetry) {
    case syXAxis:
    case syYAxis:
    case syXYAxis:
    case syOrigin: return formulaSymmetry;
    default: return 0;
  }
}

// ---- axes

// The centre's distance from the origin in pixels along one axis, rounded halves away from zero.
// The real part is measured across columns, which the stretch widens.
int32_t TFractalSymmetry::AxisOffset(bool real) {
  // The precision follows the magnification because the centre is divided by the tiny size of a
  // pixel. With centre -0.5, stretch 1 and scale 0.005 the offset is -100, which puts the axis 100
  // columns right of the centre column.
  const int32_t digits = HugePrecisionForMagnification(FMapping.Magnification().GetValue());
  THugeFloatMath value(digits);
  value.Parse(real ? FMapping.Center().GetRealText() : FMapping.Center().GetImagText());
  if (real) {
    THugeFloatMath stretch(digits);
    stretch.SetExtended(FMapping.Stretch().GetValue());
    value.Multiply(stretch);
  }
  THugeFloatMath scale(digits);
  scale.SetExtended(FMapping.Scale());
  if (scale.IsZero()) return 0;
  value.Divide(scale);
  return value.RoundToInteger().value;
}

int32_t TFractalSymmetry::AxisColumn() {
  return ClampToInt(static_cast<int64_t>(FImage.GetCentreColumn()) - AxisOffset(true));
}

// Added here but subtracted for the column: rows count downwards while the imaginary part grows
// upwards, so a centre above the real axis has that axis at a higher row number.
int32_t TFractalSymmetry::AxisRow() {
  return ClampToInt(static_cast<int64_t>(FImage.GetCentreRow()) + AxisOffset(false));
}

// Strict on both ends: an axis exactly on the first or last row does not count. Column 0 can stand
// for the whole row because a kind other than 0 requires a view without rotation or skew.
bool TFractalSymmetry::RealAxisCrosses(const TRect& r) {
  if (IsEmpty(r)) return false;
  const int32_t digits = HugePrecisionForMagnification(FMapping.Magnification().GetValue());
  TComplexValue top, bottom;
  FMapping.PixelToLocation(top, 0, r.Top);
  FMapping.PixelToLocation(bottom, 0, r.Bottom - 1);
  return TextSign(top.GetImagText(), digits) > 0 && TextSign(bottom.GetImagText(), digits) < 0;
}

bool TFractalSymmetry::ImaginaryAxisCrosses(const TRect& r) {
  if (IsEmpty(r)) return false;
  const int32_t digits = HugePrecisionForMagnification(FMapping.Magnification().GetValue());
  TComplexValue left, right;
  FMapping.PixelToLocation(left, r.Left, 0);
  FMapping.PixelToLocation(right, r.Right - 1, 0);
  return TextSign(left.GetRealText(), digits) < 0 && TextSign(right.GetRealText(), digits) > 0;
}

// ---- reduce and mirror

void TFractalSymmetry::Reduce(const TRect& r, TRect& areaA, TRect& areaB) {
  FMirrorMode = false;
  Run(r);
  areaA = FAreaA;
  areaB = FAreaB;
}

void TFractalSymmetry::Mirror(const TRect& r, TRect& region1, TRect& region2) {
  FMirrorMode = true;
  Run(r);
  region1 = FRegion1;
  region2 = FRegion2;
}

void TFractalSymmetry::Run(const TRect& r) {
  FAreaA = r;
  FAreaB = TRect{};
  FRegion1 = TRect{};
  FRegion2 = TRect{};
  // The mirrored rows and columns must lie inside the image.
  const TRect image{0, 0, FImage.GetWidth(), FImage.GetHeight()};
  if (IsEmpty(r) || r.Left < image.Left || r.Top < image.Top || r.Right > image.Right || r.Bottom > image.Bottom)
    return;
  switch (FKind) {
    case syXAxis: Rows(r); break;
    case syYAxis:
      // Columns does not test for the axis itself, unlike Rows, so the test has to come first.
      if (ImaginaryAxisCrosses(r)) Columns(r);
      break;
    case syXYAxis:
      if (!ImaginaryAxisCrosses(r)) {
        Rows(r);
      } else if (!FMirrorMode) {
        // A quarter when the real axis crosses the kept column half; else all of r.
        Rows(ColumnHalf(r));
      } else {
        // Rows must come first: it completes the kept column half over the full height, and
        // Columns then copies that half across. The other way round, Columns would copy rows not
        // filled yet. Both write FRegion1, hence the saved copy.
        Rows(ColumnHalf(r));
        const TRect rows = FRegion1;
        Columns(r);
        FRegion2 = FRegion1;
        FRegion1 = rows;
      }
      break;
    case syOrigin:
      if (RealAxisCrosses(r) && ImaginaryAxisCrosses(r)) HalfTurn(r);
      break;
    default: break;
  }
}

bool TFractalSymmetry::Rows(const TRect& h) {
  if (!RealAxisCrosses(h)) return false;
  // The first row below the axis. The larger part is kept, together with the axis row, so each
  // source row lies inside h. For rows 0 to 99 with the axis on row 60, r is 61 and rows 0 to 60
  // are calculated; row 61 is then copied from 59 and row 99 from 21.
  const int32_t r = ClampInt(AxisRow() + 1, h.Top, h.Bottom);
  const bool lowerKept = (h.Top + h.Bottom) / 2 >= r;
  if (!FMirrorMode) {
    FAreaA = lowerKept ? TRect{h.Left, r - 1, h.Right, h.Bottom} : TRect{h.Left, h.Top, h.Right, r};
    return true;
  }
  const int32_t width = h.Width();
  if (!lowerKept) {
    for (int32_t d = r; d < h.Bottom; ++d) {
      FImage.CopyToRowBuffer(h.Left, 2 * r - 2 - d, width);
      FImage.CopyFromRowBuffer(h.Left, d);
    }
    FRegion1 = TRect{h.Left, r, h.Right, h.Bottom};
  } else {
    const int32_t a = r - 1;
    for (int32_t d = h.Top; d < a; ++d) {
      FImage.CopyToRowBuffer(h.Left, 2 * a - d, width);
      FImage.CopyFromRowBuffer(h.Left, d);
    }
    FRegion1 = TRect{h.Left, h.Top, h.Right, a};
  }
  // The rounded axis can fall on the edge row, which leaves nothing to copy.
  if (IsEmpty(FRegion1)) FRegion1 = TRect{};
  return true;
}

// Must choose the same side as Columns, which copies from the half kept here.
TRect TFractalSymmetry::ColumnHalf(const TRect& r) {
  const int32_t c = ClampInt(AxisColumn() + 1, r.Left, r.Right);
  if ((r.Left + r.Right) / 2 >= c) return TRect{c - 1, r.Top, r.Right, r.Bottom};
  return TRect{r.Left, r.Top, c, r.Bottom};
}

void TFractalSymmetry::Columns(const TRect& r) {
  const int32_t c = ClampInt(AxisColumn() + 1, r.Left, r.Right);
  const bool rightKept = (r.Left + r.Right) / 2 >= c;
  if (!FMirrorMode) {
    FAreaA = ColumnHalf(r);
    return;
  }
  if (!rightKept) {
    const int32_t count = r.Right - c;
    for (int32_t row = r.Top; row < r.Bottom; ++row) {
      // The source block ends just left of the axis column and is reversed. With c at 61 and the
      // right edge at 100, columns 21 to 59 land on 99 down to 61.
      FImage.CopyToRowBuffer(2 * c - r.Right - 1, row, count);
      FImage.ReverseRowBuffer();
      FImage.CopyFromRowBuffer(c, row);
    }
    FRegion1 = TRect{c, r.Top, r.Right, r.Bottom};
  } else {
    const int32_t a = c - 1;
    const int32_t count = a - r.Left;
    for (int32_t row = r.Top; row < r.Bottom; ++row) {
      FImage.CopyToRowBuffer(a + 1, row, count);
      FImage.ReverseRowBuffer();
      FImage.CopyFromRowBuffer(r.Left, row);
    }
    FRegion1 = TRect{r.Left, r.Top, a, r.Bottom};
  }
  if (IsEmpty(FRegion1)) FRegion1 = TRect{};
}

// Pixel (x, d) is copied from (2f - x, 2y - d), with f the axis column and y the axis row. The
// rows are split as in Rows, but the columns turn about f, so some sources fall beside r.
void TFractalSymmetry::HalfTurn(const TRect& r) {
  const int32_t rowAxis = ClampInt(AxisRow() + 1, r.Top, r.Bottom);
  const int32_t f = AxisColumn();
  const int32_t m = (r.Left + r.Right) / 2;
  TRect kept, extra;
  if ((r.Top + r.Bottom) / 2 < rowAxis) {
    kept = TRect{r.Left, r.Top, r.Right, rowAxis};
    extra = TRect{r.Left, rowAxis, r.Right, r.Bottom};
  } else {
    kept = TRect{r.Left, rowAxis - 1, r.Right, r.Bottom};
    extra = TRect{r.Left, r.Top, r.Right, rowAxis - 1};
  }
  // Columns of the extra rows whose source would lie outside r are calculated (area B).
  TRect outside = extra;
  TRect copied = extra;
  if (f < m) {
    // For columns 0 to 99 with f at 30, column 60 takes column 0 and column 61 would need -1, so
    // 61 to 99 are calculated. The clamp leaves at least one column to area B.
    outside.Left = ClampInt(2 * f - r.Left + 1, r.Left, r.Right - 1);
    copied.Right = outside.Left;
  } else {
    outside.Right = ClampInt(2 * f - r.Right + 1, r.Left + 1, r.Right);
    copied.Left = outside.Right;
  }
  if (!FMirrorMode) {
    FAreaA = kept;
    FAreaB = IsEmpty(outside) ? TRect{} : outside;
    return;
  }
  // FRegion1 stays empty here, as area B already covers the extra rows or there are none.
  if (IsEmpty(copied)) return;
  const int32_t y = rowAxis - 1;
  const int32_t count = copied.Width();
  for (int32_t d = copied.Top; d < copied.Bottom; ++d) {
    FImage.CopyToRowBuffer(2 * f - (copied.Right - 1), 2 * y - d, count);
    FImage.ReverseRowBuffer();
    FImage.CopyFromRowBuffer(copied.Left, d);
  }
  FRegion1 = copied;
}

}  // namespace zv
