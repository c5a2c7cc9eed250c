// layer-render PAR W H OUT.png [--threads N] [--servers N] [--arbitrary never|needed|always]
// [--formulas DIR] [--sse2 on|off]: reads the first entry of PAR as one "layer" section, calculates it at W x H and
// writes the layer's colours as an RGBA PNG. Prints one line of figures (float type, digits, pixels,
// calculated points, inside points, smallest and largest iteration count, final state), then one
// line per run-time message.
#include <cstdio>
#include <vector>

#include "platform/Stream.h"
#include "tests/driver/DriverImages.h"
#include "tests/driver/DriverLayer.h"

namespace zv::driver {
namespace {

int Run(const Arguments& arguments) {
  TLayerOptions options;
  const Arguments args = ParseLayerOptions(arguments, options);
  if (args.size() != 4) throw UsageError{};
  const int32_t width = ParseLayerNumber(args[1], 1, 16384);
  const int32_t height = ParseLayerNumber(args[2], 1, 16384);
  TLayerDocument document(options);
  document.Load(args[0], width, height);
  document.WaitForEnd();

  TLayerImage& image = document.Layer().GetImage();
  WritePackedPng(args[3], width, height, [&](int32_t y, TPackedColor* pixels) {
    for (int32_t x = 0; x < width; ++x) pixels[x] = image.GetPackedPixel(x, y);
  });
  std::printf("%s\n%s", document.Figures().c_str(), document.Messages().c_str());
  return 0;
}

const Registration registration("layer-render",
                                "layer-render PAR W H OUT.png [--threads N] [--servers N] "
                                "[--arbitrary never|needed|always] [--formulas DIR] [--sse2 on|off]",
                                Run);

}  // namespace
}  // namespace zv::driver
