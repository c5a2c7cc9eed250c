#pragma once
// Where a document's image lies in its view while the view is zoomed, moved, rotated, stretched or
// skewed: three corners of the image in view coordinates (the view is `aspect` wide and 1 high,
// centred on the origin), and the mapping of view pixels back onto image pixels that the display
// draws transitions with.
#include <cstdint>
#include <functional>

#include "platform/Objects.h"

namespace zv {

struct TViewPoint {
  double X = 0;
  double Y = 0;
};

// The parts of a corner set: the image, `aspect` x scale wide and scale high, skewed (x += tan
// (skew) y), stretched (x x stretch), rotated and moved to the centre.
struct TCornerParts {
  double CentreX = 0;
  double CentreY = 0;
  double Skew = 0;
  double Stretch = 1;
  double Rotation = 0;
  double Scale = 1;
};

// Corners 0 top left, 1 top right, 2 bottom right. Every change fires OnChange.
class TAnimatedCorners : public TObject {
public:
  explicit TAnimatedCorners(double aspect = 1);

  std::function<void(TObject* sender)> OnChange;

  // The untransformed view: (-aspect / 2, -0.5), (aspect / 2, -0.5), (aspect / 2, 0.5).
  void Reset();
  void Assign(const TAnimatedCorners& source);
  void SetAspect(double aspect) { FAspect = aspect; }
  double GetAspect() const { return FAspect; }
  TViewPoint GetCorner(int index) const { return FCorners[index]; }
  void SetCorner(int index, const TViewPoint& point);

  void Scale(double factor);
  void Translate(double dx, double dy);
  void Rotate(double radians);
  void Skew(double radians);
  void Stretch(double factor);
  // Every coordinate within 0.001 of the untransformed view.
  bool IsIdentity() const;
  TCornerParts Decompose() const;
  // The transformation that undoes this one.
  void Invert();

private:
  template <class F>
  void Transform(F f);
  void Changed();

  double FAspect;
  TViewPoint FCorners[3];
};

// The pixels of a run of view pixels that see the image, and the image pixel each one sees: run
// pixel k (First <= k < Last) sees column (U + (k - First) DU) >> 32 and row (V + (k - First) DV)
// >> 32 of the image, positions in 32.32 fixed point.
struct TSampleRun {
  int32_t First = 0;
  int32_t Last = 0;
  int64_t U = 0;
  int64_t V = 0;
  int64_t DU = 0;
  int64_t DV = 0;
  int32_t Width = 0;
  int32_t Height = 0;

  int32_t ColumnAt(int32_t k) const { return Clamp((U + (k - First) * DU) >> 32, Width); }
  int32_t RowAt(int32_t k) const { return Clamp((V + (k - First) * DV) >> 32, Height); }

private:
  static int32_t Clamp(int64_t value, int32_t size) {
    return static_cast<int32_t>(value < 0 ? 0 : value >= size ? size - 1 : value);
  }
};

// Image sides up to this many pixels keep their positions exact in 32.32 fixed point; larger
// images are not seen.
constexpr int32_t MaxMappedSide = 1 << 30;

// How an image seen through the corners covers a view of viewWidth x viewHeight pixels. The skew
// is held within 81 degrees. Corners that are not finite, or that make the image flat, show nothing.
class TViewMapping {
public:
  // Shows nothing.
  TViewMapping() = default;
  TViewMapping(const TAnimatedCorners& corners, int32_t viewWidth, int32_t viewHeight);
  // The image seen without a transformation, scaled to the view.
  static TViewMapping Untransformed(int32_t viewWidth, int32_t viewHeight);

  // count pixels from (x, row) of a grid whose pixels are step x step view pixels, onto an image
  // of imageWidth x imageHeight; the centre of each grid pixel samples the image.
  TSampleRun MapRun(int32_t x, int32_t row, int32_t count, int32_t step, int32_t imageWidth, int32_t imageHeight) const;
  bool IsValid() const { return FValid; }

private:
  void Build(const TCornerParts& parts, double aspect, int32_t viewWidth, int32_t viewHeight);

  double FInverse[2][2] = {};  // view offsets from the centre to image fractions
  double FCentreX = 0;
  double FCentreY = 0;
  double FAspect = 1;
  int32_t FViewWidth = 0;
  int32_t FViewHeight = 0;
  bool FValid = false;
};

// The aspect of a view: width / height, 1 when either is 0.
double ViewAspect(int32_t width, int32_t height);

}  // namespace zv
