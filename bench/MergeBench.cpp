// Merging the layers of a 1920 x 1080 document of index layers into display rows, as the display
// thread does: 2 and 8 layers, in a mode of the product tables (multiply) and in an HSL mode (hue),
// each layer above the bottom one at opacity 60. Beside each, the reference: the same merge written
// as a plain loop, with divisions for the table modes and the float HSL conversions for the HSL
// modes. The counter layer_px is layer pixels merged per second (megapixels per second per layer).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/FracEngine.h"
#include "engine/FracMergeEngine.h"
#include "foundation/anim/AnimController.h"

namespace {

using namespace zv;

constexpr int32_t Width = 1920;
constexpr int32_t Height = 1080;
constexpr int32_t Opacity = 60;

class TIndexLayer : public TLayerEngine {
public:
  explicit TIndexLayer(TAnimationContainer* container) : TLayerEngine(container) {}
  bool IsTransparent() const override { return false; }
  void CopyLayerData(TLayerEngine&) override {}
  bool IsPreviewing() const override { return false; }
  void ReadItem(TParReader&, const TLayerReadProgress&) override {}
  void WriteItem(TParWriter&, uint32_t) override {}
};

struct TRowReader {
  void GetLine(TFractalMergeEngine*, TLayerEngine& layer, uint32_t, TPackedColor* buffer, int32_t count, int32_t row,
               int32_t x) {
    layer.GetImage().ReadPackedRow(x, row, buffer, count);
  }
};

// A document of index layers over a smooth colour table: the bottom one normal and opaque, the
// others in the mode at the bench's opacity.
struct TBenchDocument {
  TAnimationController Controller;
  TAnimationContainer Container{TIntfRef<IAnimationController>(&Controller)};
  TLayerList Layers{&Container};
  std::vector<TPackedColor> Colors = std::vector<TPackedColor>(52231);
  TColorTable Table;

  TBenchDocument(int layers, int32_t mode) {
    for (size_t c = 0; c < Colors.size(); ++c)
      Colors[c] = 0xFF000000u | static_cast<uint32_t>((c * 7) & 0xFF) << 16 | static_cast<uint32_t>((c / 200) & 0xFF) << 8 |
                  static_cast<uint32_t>((c * 13 / 7) & 0xFF);
    Table = {Colors.data(), static_cast<int32_t>(Colors.size())};
    for (int n = 0; n < layers; ++n) {
      auto layer = std::make_unique<TIndexLayer>(&Container);
      TLayerImage& image = layer->GetImage();
      image.SetColorTable(&Table);
      image.SetSize(Width, Height);
      for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
          image.SetIndex(x, y, static_cast<uint16_t>((x * 23 + y * 29 + n * 1009) % 51200));
      TIndexLayer& added = *layer;
      Layers.Add(std::move(layer));
      if (n + 1 < layers) {
        QueryIntf<IOrdinalValue>(added.GetMergeModeValue())->SetValue(mode);
        QueryIntf<IOrdinalValue>(added.GetOpacityValue())->SetValue(Opacity);
      }
    }
  }
};

void Count(benchmark::State& state, int layers) {
  state.counters["layer_px"] =
      benchmark::Counter(static_cast<double>(Width) * Height * layers, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Merge(benchmark::State& state) {
  const int layers = static_cast<int>(state.range(0));
  TBenchDocument document(layers, static_cast<int32_t>(state.range(1)));
  TFractalMergeEngine engine;
  TRowReader reader;
  engine.OnGetLine = [&reader](TFractalMergeEngine* sender, TLayerEngine& layer, uint32_t flags, TPackedColor* buffer,
                               int32_t count, int32_t row, int32_t x) {
    reader.GetLine(sender, layer, flags, buffer, count, row, x);
  };
  for (auto _ : state)
    for (int32_t y = 0; y < Height; ++y)
      benchmark::DoNotOptimize(engine.MergeRow(document.Layers, 0, mfShowMaskOnly, mtOverChecker, Width, y));
  Count(state, layers);
}

// ---- the reference: the same merge as one plain loop per row

inline uint32_t Channel(TPackedColor c, int shift) { return c >> shift & 0xFF; }

TPackedColor MultiplyByDivision(TPackedColor below, TPackedColor top, uint32_t v) {
  TPackedColor out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t d = Channel(below, shift), s = Channel(top, shift);
    const uint32_t m = (s * d + 127) / 255;
    out |= (((255 - v) * d + 127) / 255 + (v * m + 127) / 255) << shift;
  }
  return out;
}

TPackedColor HueByFloats(TPackedColor below, TPackedColor top, uint32_t v) {
  const TFloatColor d = PackedToFloatColor(below), s = PackedToFloatColor(top);
  TFloatHsl hsl;
  FloatRgbToHue(s, hsl.Hue);
  FloatRgbToSatLight(d, hsl.Saturation, hsl.Lightness);
  TFloatColor mixed = d;
  FloatHslToRgb(hsl, mixed);
  const float f = static_cast<float>(v) / 255;
  mixed.Red = f * mixed.Red + (1 - f) * d.Red;
  mixed.Green = f * mixed.Green + (1 - f) * d.Green;
  mixed.Blue = f * mixed.Blue + (1 - f) * d.Blue;
  mixed.Alpha = 1;
  return FloatColorToPacked(mixed);
}

template <TPackedColor (*Merge)(TPackedColor, TPackedColor, uint32_t)>
void BM_Reference(benchmark::State& state) {
  const int layers = static_cast<int>(state.range(0));
  TBenchDocument document(layers, mmNormal);
  const uint32_t v = Opacity * 255 / 100;
  std::vector<uint16_t> codes(Width);
  std::vector<TPackedColor> result(Width);
  for (auto _ : state)
    for (int32_t y = 0; y < Height; ++y) {
      for (int n = layers - 1; n >= 0; --n) {
        TLayerImage& image = static_cast<TLayerEngine*>(document.Layers.Items(n))->GetImage();
        std::memcpy(codes.data(), image.PixelAddress(0, y), Width * sizeof(uint16_t));
        for (int32_t x = 0; x < Width; ++x) {
          const TPackedColor top = document.Table.Lookup(codes[x]);
          result[x] = n == layers - 1 ? top : Merge(result[x], top, v);
        }
      }
      benchmark::DoNotOptimize(result.data());
    }
  Count(state, layers);
}

constexpr int32_t Multiply = 2;
constexpr int32_t Hue = 10;

BENCHMARK(BM_Merge)->Args({2, Multiply})->Args({8, Multiply})->Args({2, Hue})->Args({8, Hue})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference<MultiplyByDivision>)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference<HueByFloats>)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
