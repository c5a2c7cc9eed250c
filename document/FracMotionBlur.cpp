/*
 * Averages each pixel with samples taken at whole-pixel steps to both sides along its own motion
 * vector. The length of that vector sets both the width of the Gaussian and the number of steps,
 * so still areas cost almost nothing. Source pixels and results stay in separate buffers, so no
 * pixel is blurred from neighbours that are already blurred.
 */
#include "document/FracMotionBlur.h"

#include <cmath>

#include "foundation/GenColor.h"

namespace zv {

namespace {

// A non-finite motion moves nothing.
double Finite(double value) { return std::isfinite(value) ? value : 0.0; }

}  // namespace

void TMotionBlurEngine::Apply(TLayerImage& image) {
  // The reach to each side is capped at a quarter of the shorter side: 150 steps for 800 x 600.
  const double maxDistance = std::min(Width, Height) * 0.25;
  const int64_t total = int64_t{Width} * Height;
  TMotion c[4];
  for (int i = 0; i < 4; ++i) c[i] = {Finite(CornerMotions[i].X), Finite(CornerMotions[i].Y)};
  const double amount = Finite(Amount);
  // Bilinear sample at (sx, sy), accepted only inside the image; neighbours past the last column or
  // row are the pixel itself.
  const auto sample = [&](double sx, double sy, TFloatColor& color) {
    // The negated test also refuses NaN coordinates. A refused sample adds neither colour nor
    // weight.
    if (!(sx >= 0 && sy >= 0 && sx <= Width - 1 && sy <= Height - 1)) return false;
    const int32_t ix = static_cast<int32_t>(sx), iy = static_cast<int32_t>(sy);
    const double fx = sx - ix, fy = sy - iy;
    const int32_t ix1 = ix + 1 < Width ? ix + 1 : ix, iy1 = iy + 1 < Height ? iy + 1 : iy;
    TColorAccumulator acc;
    InitColorAccumulator(acc, Straight);
    AddToColorAccumulator(acc, image.GetFloatPixel(ix, iy), (1 - fy) * (1 - fx));
    AddToColorAccumulator(acc, image.GetFloatPixel(ix1, iy), (1 - fy) * fx);
    AddToColorAccumulator(acc, image.GetFloatPixel(ix, iy1), fy * (1 - fx));
    AddToColorAccumulator(acc, image.GetFloatPixel(ix1, iy1), fy * fx);
    ColorAccumulatorResult(acc, color);
    return true;
  };
  for (int32_t y = 0; y < Height; ++y) {
    const double v = static_cast<double>(y) / Height;
    for (int32_t x = 0; x < Width; ++x) {
      const double u = static_cast<double>(x) / Width;
      // Corners run clockwise, so the lower edge blends from c[3] on the left to c[2] on the
      // right.
      const double mx = amount * ((1 - v) * ((1 - u) * c[0].X + u * c[1].X) + v * ((1 - u) * c[3].X + u * c[2].X));
      const double my = amount * ((1 - v) * ((1 - u) * c[0].Y + u * c[1].Y) + v * ((1 - u) * c[3].Y + u * c[2].Y));
      const double length = std::sqrt(mx * mx + my * my);
      const double sigma = length / 2;
      // A motion of 4 pixels gives sigma 2 and n = 6. Up to a third of a pixel, n rounds to 0,
      // which also keeps a zero length out of the divisions below.
      const int32_t n = static_cast<int32_t>(std::nearbyint(std::min(maxDistance, 3 * sigma)));
      if (n <= 0) {
        // Only the pixel itself: kept exactly, without the rounding of an average.
        image.SetAAPixel(x, y, image.GetFloatPixel(x, y));
        continue;
      }
      TColorAccumulator acc;
      InitColorAccumulator(acc, Straight);
      AddToColorAccumulator(acc, image.GetFloatPixel(x, y), 1);
      {
        const double dx = mx / length, dy = my / length;
        for (int32_t i = 1; i <= n; ++i) {
          const double w = std::exp(-static_cast<double>(i) * i / (2 * sigma * sigma));
          TFloatColor s;
          if (sample(x + i * dx, y + i * dy, s)) AddToColorAccumulator(acc, s, w);
          if (sample(x - i * dx, y - i * dy, s)) AddToColorAccumulator(acc, s, w);
        }
      }
      TFloatColor result;
      ColorAccumulatorResult(acc, result);
      image.SetAAPixel(x, y, result);
    }
    if (OnProgress) OnProgress(int64_t{y + 1} * Width, total);
  }
}

}  // namespace zv
