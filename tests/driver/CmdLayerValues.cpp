// layer-values PAR W H iter|index|z [--threads N] [--arbitrary never|needed|always] [--formulas DIR]:
// calculates the layer of PAR at W x H as layer-render does and prints one value per pixel, H lines
// of W tab-separated fields: the iteration count, the stored colour code (index images), or the
// final z as "RE/IM". Iteration counts and z come from the same strips run once more, on one thread,
// with a recording formula.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/FracColoring.h"
#include "engine/FracFormula.h"
#include "engine/FracMapping.h"
#include "tests/driver/DriverLayer.h"
#include "tests/driver/DriverFormula.h"

namespace zv::driver {
namespace {

// The layer's formula, recording the iterations and the final z of every pixel it runs.
class TRecordingFormula final : public TComputeFormula {
public:
  TRecordingFormula(TFormula& formula, int32_t width, int32_t height)
      : FInner(formula), FWidth(width), Iterations(static_cast<size_t>(width) * height),
        Z(static_cast<size_t>(width) * height) {}
  TFloatConfiguration& FloatConfiguration() override { return FInner.FloatConfiguration(); }
  void PrepareCompute(TRunTimeContext& context) override { FInner.PrepareCompute(context); }
  void RunGlobal(TRunTimeContext& context) override { FInner.RunGlobal(context); }
  void FreeComputeData(TRunTimeContext& context) override { FInner.FreeComputeData(context); }
  void RunPixel(TRunTimeContext& context) override {
    FInner.RunPixel(context);
    const size_t at = static_cast<size_t>(context.Common.PixelY) * FWidth + context.Common.PixelX;
    if (at >= Iterations.size()) return;
    Iterations[at] = context.Common.NumIter;
    switch (context.FloatType) {
      case ftExtended:
        Z[at] = ShortestText(context.Vars.Extended.Z[0]) + "/" + ShortestText(context.Vars.Extended.Z[1]);
        break;
      case ftArbitrary:
        Z[at] = HugeText(context.Vars.Huge.Z[0]) + "/" + HugeText(context.Vars.Huge.Z[1]);
        break;
      default:
        Z[at] = ShortestText(context.Vars.Double.Z[0]) + "/" + ShortestText(context.Vars.Double.Z[1]);
        break;
    }
  }

private:
  TComputeFormula& FInner;
  int32_t FWidth;

public:
  std::vector<int32_t> Iterations;
  std::vector<std::string> Z;
};

int Run(const Arguments& arguments) {
  TLayerOptions options;
  const Arguments args = ParseLayerOptions(arguments, options);
  if (args.size() != 4) throw UsageError{};
  const int32_t width = ParseLayerNumber(args[1], 1, 4096);
  const int32_t height = ParseLayerNumber(args[2], 1, 4096);
  const std::string& kind = args[3];
  if (kind != "iter" && kind != "index" && kind != "z") throw UsageError{"iter, index or z expected"};
  TLayerDocument document(options);
  document.Load(args[0], width, height);
  document.WaitForEnd();
  TLayer& layer = document.Layer();

  TRecordingFormula recorder(layer.GetFormula(), width, height);
  if (kind != "index") {
    // Every pixel once, row by row, into a scratch image.
    TLayerImage scratch;
    scratch.SetFormat(layer.GetImage().GetFormat());
    scratch.SetSize(width, height);
    TUpdateRectList updates;
    TLayerStatistics statistics;
    auto strip = CreateCompute(dmLinear, layer.GetMapping(), recorder, layer.GetInside(), layer.GetOutside(), scratch,
                               updates, statistics);
    strip->SetRect({0, 0, width, height});
    strip->Run();
  }
  const TLayerImage& image = layer.GetImage();
  for (int32_t y = 0; y < height; ++y) {
    std::string line;
    for (int32_t x = 0; x < width; ++x) {
      if (x > 0) line += '\t';
      const size_t at = static_cast<size_t>(y) * width + x;
      if (kind == "iter") {
        line += std::to_string(recorder.Iterations[at]);
      } else if (kind == "z") {
        line += recorder.Z[at];
      } else if (image.GetFormat() == ifIndex) {
        uint16_t code = 0;
        std::memcpy(&code, image.PixelAddress(x, y), sizeof code);
        line += std::to_string(code);
      } else {
        throw Exception("the layer keeps colours, not codes");
      }
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

const Registration registration("layer-values",
                                "layer-values PAR W H iter|index|z [--threads N] "
                                "[--arbitrary never|needed|always] [--formulas DIR]",
                                Run);

}  // namespace
}  // namespace zv::driver
