// Saving and loading a 4000 x 3000 fractal file of two layers, beside zlib compressing and inflating
// the same image bytes at the same level (the reference). The save includes the parameter text, the
// resume states, the temporary file, its fsync and the rename; the load the text, the states and
// the streams. The layer images hold a smooth banded pattern, as calculated images do. The counter
// bytes_per_second is image bytes per second.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "document/FracFile.h"
#include "document/FracMain.h"
#include "foundation/entries/CompPersistent.h"
#include "platform/Stream.h"

namespace {

using namespace zv;

constexpr int32_t Width = 4000;
constexpr int32_t Height = 3000;

const char* DocumentText =
    "Bench {\nfractal:\n  width=4000 height=3000 layers=2\nlayer:\n  caption=\"A\"\nlayer:\n  caption=\"B\"\n}\n";

std::string FileName() { return "/tmp/zv-bench-" + std::to_string(::getpid()) + ".zfr"; }

// A document of two layers with filled images; the image bytes of both layers in file order.
struct TBenchDocument {
  TCustomFractal Fractal{fpPreview};
  std::string Bytes;

  TBenchDocument() {
    auto reader = TParReader::CreateFromText(DocumentText);
    Fractal.LoadFromParReader(*reader, lfImageSize);
    // The layers calculate their default view once; afterwards nothing resumes and competes with a load.
    const TLayerRefList& flat = Fractal.GetFlatList();
    const auto complete = [&] {
      for (int i = -1; flat.NextLayer(i);)
        if (flat.Layers(i)->GetCalculationState() != lsIdle || !flat.Layers(i)->IsComplete()) return false;
      return true;
    };
    while (!complete()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int32_t k = 0;
    for (int i = -1; flat.NextLayer(i); ++k) {
      TLayerImage& image = flat.Layers(i)->GetImage();
      const int32_t bpp = image.GetBytesPerPixel();
      for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) {
          const double dx = x - Width * (0.4 + 0.2 * k), dy = y - Height * 0.5;
          const auto band = static_cast<uint32_t>(std::sqrt(dx * dx + dy * dy) * 7 + 300 * std::sin(x * 0.01));
          uint8_t* pixel = image.PixelAddress(x, y);
          for (int32_t b = 0; b < bpp; ++b) pixel[b] = static_cast<uint8_t>(band >> (8 * (b % 2)));
        }
      Bytes.append(reinterpret_cast<const char*>(image.PixelAddress(0, 0)), static_cast<size_t>(image.PixelBytes()));
    }
  }
};

TBenchDocument& Document() {
  static TBenchDocument document;
  return document;
}

void BM_SaveFile(benchmark::State& state) {
  TBenchDocument& document = Document();
  const std::string name = FileName();
  for (auto _ : state) TFractalWriter(document.Fractal, name).Execute();
  std::remove(name.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(document.Bytes.size()));
}

void BM_ZlibCompress(benchmark::State& state) {
  const std::string& bytes = Document().Bytes;
  std::string output(compressBound(bytes.size()), '\0');
  for (auto _ : state) {
    // One stream per layer, as the file has.
    const size_t half = bytes.size() / 2;
    for (size_t start : {size_t{0}, half}) {
      uLongf size = static_cast<uLongf>(output.size());
      compress2(reinterpret_cast<Bytef*>(output.data()), &size, reinterpret_cast<const Bytef*>(bytes.data() + start),
                static_cast<uLong>(half), Z_DEFAULT_COMPRESSION);
      benchmark::DoNotOptimize(size);
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_LoadFile(benchmark::State& state) {
  TBenchDocument& document = Document();
  const std::string name = FileName();
  TFractalWriter(document.Fractal, name).Execute();
  TCustomFractal target(fpPreview);
  for (auto _ : state) {
    TFractalReader(target, name).Execute();
    target.StopLayers();
  }
  std::remove(name.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(document.Bytes.size()));
}

void BM_ZlibInflate(benchmark::State& state) {
  const std::string& bytes = Document().Bytes;
  const size_t half = bytes.size() / 2;
  std::string streams[2];
  for (int k = 0; k < 2; ++k) {
    uLongf size = compressBound(half);
    streams[k].resize(size);
    compress2(reinterpret_cast<Bytef*>(streams[k].data()), &size,
              reinterpret_cast<const Bytef*>(bytes.data() + k * half), static_cast<uLong>(half), Z_DEFAULT_COMPRESSION);
    streams[k].resize(size);
  }
  std::string output(half, '\0');
  for (auto _ : state)
    for (const std::string& stream : streams) {
      uLongf size = static_cast<uLongf>(output.size());
      uncompress(reinterpret_cast<Bytef*>(output.data()), &size, reinterpret_cast<const Bytef*>(stream.data()),
                 static_cast<uLong>(stream.size()));
      benchmark::DoNotOptimize(size);
    }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
