// Speeds of the gradient: filling a whole smooth table from its nodes, and mapping one colouring
// index to a colour, each beside a plain loop that does the same arithmetic without the gradient's
// structure around it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/FracColorMapping.h"
#include "engine/FracGradient.h"
#include "foundation/entries/CompPersistent.h"
#include "framework/GenSetup.h"

namespace {

const char* const SmoothGradient =
    "Bench {\r\ngradient:\r\n  smooth=yes index=0 color=4278190213 index=50 color=4294967285\r\n"
    "  index=100 color=4294948096 index=160 color=4288413696 index=210 color=4278255360\r\n"
    "  index=270 color=4278190335 index=330 color=4294901760 index=380 color=4286611584\r\n"
    "opacity:\r\n  smooth=yes index=0 opacity=255 index=120 opacity=40 index=250 opacity=200\r\n"
    "  index=320 opacity=90\r\n}\r\n";

std::unique_ptr<zv::TGradient> BenchGradient() {
  zv::ConfigManager().Gradient->DefaultFile.clear();
  auto gradient = std::make_unique<zv::TGradient>();
  auto reader = zv::TParReader::CreateFromText(SmoothGradient);
  gradient->ReadFromPar(*reader, 0);
  return gradient;
}

// Ours: the red, green, blue and opacity channels of every segment into one table.
void BM_FillSmoothTable(benchmark::State& state) {
  auto gradient = BenchGradient();
  auto table = std::make_unique<zv::TGradientTable>();
  for (auto _ : state) {
    gradient->ColorNodes().FillAll(*table);
    gradient->OpacityNodes().FillAll(*table);
    benchmark::DoNotOptimize(table->Entries[12345]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * zv::GradientEntryCount);
}
BENCHMARK(BM_FillSmoothTable);

// The reference: the same cubics evaluated at every entry of the table, four channels at once.
void BM_FillSmoothTableReference(benchmark::State& state) {
  auto gradient = BenchGradient();
  struct Segment {
    int32_t First, Count;
    double C[4][4];
  };
  std::vector<Segment> segments;
  const zv::TGradientColorItems& colors = gradient->ColorNodes();
  for (int a = 0; a < colors.Count(); ++a) {
    const int32_t p = colors.Nodes(a)->WrappedPosition();
    int32_t q = colors.Nodes((a + 1) % colors.Count())->WrappedPosition();
    if (q <= p) q += zv::GradientPositionCount;
    Segment segment{p * 128, (q - p) * 128, {}};
    const zv::TGradientCurve curves[4] = {colors.BlueCurve(a), colors.GreenCurve(a), colors.RedCurve(a),
                                          gradient->OpacityNodes().OpacityCurve(0)};
    for (int c = 0; c < 4; ++c) {
      segment.C[c][0] = curves[c].C3;
      segment.C[c][1] = curves[c].C2;
      segment.C[c][2] = curves[c].C1;
      segment.C[c][3] = curves[c].C0;
    }
    segments.push_back(segment);
  }
  std::vector<uint32_t> table(zv::GradientTableSize);
  for (auto _ : state) {
    for (const Segment& segment : segments) {
      const double step = 1.0 / segment.Count;
      for (int32_t i = 0; i < segment.Count; ++i) {
        const double s = i * step;
        uint32_t value = 0;
        for (int c = 0; c < 4; ++c) {
          const double* k = segment.C[c];
          value |= (static_cast<uint32_t>(std::nearbyint(((k[0] * s + k[1]) * s + k[2]) * s + k[3])) & 0xFF) << (8 * c);
        }
        table[static_cast<size_t>((segment.First + i) % zv::GradientEntryCount)] = value;
      }
    }
    benchmark::DoNotOptimize(table[12345]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * zv::GradientEntryCount);
}
BENCHMARK(BM_FillSmoothTableReference);

constexpr int IndexCount = 4096;

std::vector<float> Indexes() {
  std::vector<float> indexes(IndexCount);
  for (int i = 0; i < IndexCount; ++i)
    indexes[static_cast<size_t>(i)] = static_cast<float>((i * 7919) % 10007) / 997.0f;
  return indexes;
}

// Ours: density, transfer, offset and repeat, then the cubic of the segment.
void BM_MapIndexToColor(benchmark::State& state) {
  auto gradient = BenchGradient();
  zv::TGradientInterpolator interpolator;
  interpolator.Build(*gradient);
  const zv::TColoringMapper mapper(1.3f, 17, zv::tfLinear, true, 0, &interpolator);
  const std::vector<float> indexes = Indexes();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mapper.MapColor(indexes[i]));
    i = (i + 1) & (IndexCount - 1);
  }
}
BENCHMARK(BM_MapIndexToColor);

// The reference: the position scaled into the table and the entry there unpacked, no curves.
void BM_MapIndexToColorReference(benchmark::State& state) {
  auto gradient = BenchGradient();
  const zv::TGradientTableRef table = gradient->Table();
  const std::vector<float> indexes = Indexes();
  const double density = 1.3, offset = 17.0 / 400;
  size_t i = 0;
  for (auto _ : state) {
    const double value = indexes[i] * density + offset;
    const double position = value - std::trunc(value);
    const uint32_t entry = table->Entries[static_cast<int32_t>(position * zv::GradientEntryCount)];
    const zv::TFloatColor color{static_cast<float>(entry >> 16 & 0xFF) / 255,
                                static_cast<float>(entry >> 8 & 0xFF) / 255, static_cast<float>(entry & 0xFF) / 255,
                                static_cast<float>(entry >> 24) / 255};
    benchmark::DoNotOptimize(color);
    i = (i + 1) & (IndexCount - 1);
  }
}
BENCHMARK(BM_MapIndexToColorReference);

// Reading a text of n colour nodes and as many opacity nodes: linear in n, so that 10x the nodes take about 10x
// the time (the per-node figure stays flat across the arguments).
std::string ManyNodesText(int64_t count) {
  std::string text = "Bench {\r\ngradient:\r\n  smooth=yes\r\n";
  for (int64_t i = 0; i < count; ++i)
    text += "  index=" + std::to_string((i * 37) % 400) +
            " color=" + std::to_string(0xFF000000u | (i * 2654435761u & 0xFFFFFF)) + "\r\n";
  text += "opacity:\r\n  smooth=yes\r\n";
  for (int64_t i = 0; i < count; ++i)
    text += "  index=" + std::to_string((i * 53) % 400) + " opacity=" + std::to_string(i % 256) + "\r\n";
  return text + "}\r\n";
}

void BM_ReadNodes(benchmark::State& state) {
  zv::ConfigManager().Gradient->DefaultFile.clear();
  const std::string text = ManyNodesText(state.range(0));
  for (auto _ : state) {
    zv::TGradient gradient;
    auto reader = zv::TParReader::CreateFromText(text);
    gradient.ReadFromPar(*reader, 0);
    benchmark::DoNotOptimize(gradient.ColorNodes().Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadNodes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
