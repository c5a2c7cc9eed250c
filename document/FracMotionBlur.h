#pragma once
// Motion blur of a rendered animation: every pixel of a layer is blurred along the direction in which
// the layer's content moves between the neighbouring frames, with Gaussian weights. The motion at a
// pixel is the bilinear blend of the motions of the image's four corners.
#include <cstdint>
#include <functional>

#include "engine/FracImage.h"

namespace zv {

class TMotionBlurEngine : public TObject {
public:
  struct TMotion {
    double X = 0;
    double Y = 0;
  };

  bool Straight = false;  // colours averaged without alpha weighting (an opaque layer)
  int32_t Height = 0;
  double Amount = 0;  // 1.0 = 100 %
  // Per-frame motion of the corners: top left, top right, bottom right, bottom left.
  TMotion CornerMotions[4];
  // Pixels done and the total, after each row; may raise to stop.
  std::function<void(int64_t done, int64_t total)> OnProgress;
  int32_t Width = 0;

  // Blurs the first Width x Height pixels of the float image into its anti-aliasing buffer, which the
  // caller prepares (EnsureAABuffer) and commits (CommitAABuffer). The image's own pixels are only read.
  void Apply(TLayerImage& image);
};

}  // namespace zv
