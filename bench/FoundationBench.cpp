// Speeds the foundation promises: name look-ups by hash, per-pixel colour conversions, checksums
// and large data blocks.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <memory>
#include <string>

#include "foundation/CommonClasses.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenColor.h"
#include "foundation/GenDataAlloc.h"
#include "foundation/GenUtils.h"

namespace {

class Named : public zv::TObject {
public:
  explicit Named(std::string name) : Name(std::move(name)) {}
  std::string Name;
};

class NamedList : public zv::THashedObjectListOf<Named> {
protected:
  // The cast is unchecked, so the list may hold nothing but Named items.
  std::string GetKey(const zv::TObject* item) const override { return static_cast<const Named*>(item)->Name; }
};

void BM_HashedListIndexOfKey(benchmark::State& state) {
  NamedList list;
  const int count = static_cast<int>(state.range(0));
  // Filled before the timed loop, so only look-ups are measured; for 100 the keys run from
  // "variable0" to "variable99".
  for (int i = 0; i < count; ++i) list.Add(std::make_unique<Named>("variable" + std::to_string(i)));
  int i = 0;
  for (auto _ : state) {
    // Building the key string is part of the measured time.
    benchmark::DoNotOptimize(list.IndexOfKey("variable" + std::to_string(i)));
    // 7 shares no factor with 100 or 10000, so every key is looked up once before one repeats:
    // with 100 items, 0, 7, ..., 98, then 105 % 100 = 5.
    i = (i + 7) % count;
  }
}
BENCHMARK(BM_HashedListIndexOfKey)->Arg(100)->Arg(10000);

void BM_FloatHslRoundTrip(benchmark::State& state) {
  zv::TFloatColor color{0.8f, 0.3f, 0.1f, 1};
  zv::TFloatHsl hsl;
  for (auto _ : state) {
    // Each turn converts the colour the last turn produced, so the conversions form a chain and
    // rounding errors carry over.
    zv::FloatRgbToHsl(color, hsl);
    hsl.Hue += 0.001f;
    // Keeps the hue below 6 as it creeps up: 5.9995 + 0.001 passes 6 and restarts at 0.
    if (hsl.Hue >= 6) hsl.Hue = 0;
    zv::FloatHslToRgb(hsl, color);
    benchmark::DoNotOptimize(color);
  }
}
BENCHMARK(BM_FloatHslRoundTrip);

void BM_Crc32(benchmark::State& state) {
  const std::string data(1 << 20, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(zv::UpdateCrc32(0, data.data(), data.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Crc32);

// The reference: zlib's own CRC-32 over the same bytes.
void BM_ZlibCrc32(benchmark::State& state) {
  // Same size and content as in BM_Crc32, so the two byte rates compare directly.
  const std::string data(1 << 20, 'x');
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_ZlibCrc32);

void BM_Adler32(benchmark::State& state) {
  const std::string data(1 << 20, 'x');
  // An Adler-32 checksum starts from 1, where CRC-32 starts from 0.
  for (auto _ : state) benchmark::DoNotOptimize(zv::UpdateAdler32(1, data.data(), data.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Adler32);

void BM_AllocData(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* block = zv::AllocData(size);
    // Makes the pointer count as used, so the compiler cannot drop the allocation and release as a
    // pair without effect.
    benchmark::DoNotOptimize(block);
    zv::FreeData(block);
  }
}
// Sizes are in bytes: 4 KiB and 4 MiB.
BENCHMARK(BM_AllocData)->Arg(4096)->Arg(4 << 20);

}  // namespace

BENCHMARK_MAIN();
