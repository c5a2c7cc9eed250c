// Scanning entry-file text and packing entry bodies.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompEntryCompression.h"

namespace {

std::string MakeBody() {
  std::string body = "; A formula for the benchmark\r\ninit:\r\n  z = 0\r\n";
  for (int i = 0; i < 60; ++i) body += "  z = z*z + #pixel ; step " + std::to_string(i) + " \"{}\"\r\n";
  return body + "default:\r\n  title = \"Bench\"\r\n";
}

std::string MakeFile(int entries) {
  const std::string body = MakeBody();
  std::string text;
  for (int i = 0; i < entries; ++i) text += "Entry" + std::to_string(i) + " {\r\n" + body + "}\r\n\r\n";
  return text;
}

void BM_ScanWithoutBodies(benchmark::State& state) {
  const std::string text = MakeFile(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(zv::TEntryReader::CreateFromText(text, false)->Count());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScanWithoutBodies)->Arg(500);

void BM_ScanWithBodies(benchmark::State& state) {
  const std::string text = MakeFile(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(zv::TEntryReader::CreateFromText(text, true)->Count());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScanWithBodies)->Arg(500);

void BM_CompressBody(benchmark::State& state) {
  const std::string body = MakeBody();
  for (auto _ : state) {
    std::string packed = body;
    zv::TEntryCompressor::Compress(packed);
    benchmark::DoNotOptimize(packed);
  }
}
BENCHMARK(BM_CompressBody);

void BM_DecompressBody(benchmark::State& state) {
  std::string packed = MakeBody();
  zv::TEntryCompressor::Compress(packed);
  for (auto _ : state) {
    std::string body = packed;
    zv::TEntryDecompressor::Decompress(body);
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_DecompressBody);

void BM_EntryStreamWalk(benchmark::State& state) {
  const std::string body = MakeBody();
  auto stream = zv::TEntryStream::CreateFromBuffer(body.data(), static_cast<int64_t>(body.size()));
  for (auto _ : state) {
    int64_t count = 0;
    for (stream->Reset(); !stream->AtEnd(); stream->Next()) count += stream->CurrentChar();
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_EntryStreamWalk);

}  // namespace

BENCHMARK_MAIN();
