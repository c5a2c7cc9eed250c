// Scanning entry-file text and packing entry bodies; reading a large formula collection from its
// file as "zvdriver entries" does, beside a plain line counter over the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompEntryCompression.h"

namespace {

// Builds one entry body of 2,166 bytes: three opening lines, sixty step lines and a default
// section with a title. In each step line the quoted braces come after the semicolon, so scanned
// text holds braces that do not delimit an entry.
std::string MakeBody() {
  std::string body = "; A formula for the benchmark\r\ninit:\r\n  z = 0\r\n";
  for (int i = 0; i < 60; ++i) body += "  z = z*z + #pixel ; step " + std::to_string(i) + " \"{}\"\r\n";
  return body + "default:\r\n  title = \"Bench\"\r\n";
}

// Repeats one body under the names Entry0, Entry1 and so on, so entries differ only in name. With
// 500 entries the text is a little over 1 MB.
std::string MakeFile(int entries) {
  const std::string body = MakeBody();
  std::string text;
  for (int i = 0; i < entries; ++i) text += "Entry" + std::to_string(i) + " {\r\n" + body + "}\r\n\r\n";
  return text;
}

void BM_ScanWithoutBodies(benchmark::State& state) {
  const std::string text = MakeFile(static_cast<int>(state.range(0)));
  // The reader is a temporary, so each pass times building it, counting its entries and destroying
  // it again.
  for (auto _ : state) benchmark::DoNotOptimize(zv::TEntryReader::CreateFromText(text, false)->Count());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScanWithoutBodies)->Arg(500);

void BM_ScanWithBodies(benchmark::State& state) {
  const std::string text = MakeFile(static_cast<int>(state.range(0)));
  // Scans the same text as BM_ScanWithoutBodies, so the gap between the two results comes from the
  // flag alone.
  for (auto _ : state) benchmark::DoNotOptimize(zv::TEntryReader::CreateFromText(text, true)->Count());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScanWithBodies)->Arg(500);

void BM_CompressBody(benchmark::State& state) {
  const std::string body = MakeBody();
  for (auto _ : state) {
    // Compress works in place, so each pass needs a fresh copy; otherwise the second pass would be
    // given text that is already packed. The copy is part of the measured time.
    std::string packed = body;
    zv::TEntryCompressor::Compress(packed);
    benchmark::DoNotOptimize(packed);
  }
}
BENCHMARK(BM_CompressBody);

void BM_DecompressBody(benchmark::State& state) {
  std::string packed = MakeBody();
  // Packed once before the timing starts; the loop then unpacks a new copy on each pass, as
  // Decompress overwrites its argument.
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
    // Reset lets one stream serve all passes: without it the second pass would find the stream at
    // its end and walk nothing. The total is a sum of character codes, which keeps each read from
    // being optimised away.
    for (stream->Reset(); !stream->AtEnd(); stream->Next()) count += stream->CurrentChar();
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_EntryStreamWalk);

// A collection of 20,000 formulas, about 50 MB: comments, sections, strings with braces, parameters,
// and a default section with title and rating, each entry of a different length.
class TCollectionFile {
public:
  TCollectionFile() : FPath((std::filesystem::temp_directory_path() / "zv-bench-collection.zfm").string()) {
    // The fixed seed gives the same step counts, and so the same file, on every run, which keeps
    // results comparable.
    std::mt19937 generator(19);
    const char* const ratings[] = {"recommended", "average", "notRecommended", "none"};
    std::ofstream out(FPath, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 20000; ++i) {
      // Every seventh name carries a suffix, as in Formula_0(XAXIS) and Formula_7(XAXIS);
      // Formula_1 stays plain, and BM_CollectionMemory looks it up by that name.
      std::string text = "Formula_" + std::to_string(i) + (i % 7 == 0 ? "(XAXIS)" : "") + " {\r\n";
      text += "; A formula for the collection, number " + std::to_string(i) + ".\r\n";
      text += "; Written to test how fast a large file is read; \"quoted {braces}\" in comments.\r\n";
      text += "init:\r\n  complex z = #pixel\r\n  float r = 0.0 ; the radius\r\nloop:\r\n";
      // Between 24 and 38 steps, since the remainder runs from 0 to 14.
      const int steps = 24 + static_cast<int>(generator() % 15);
      for (int k = 0; k < steps; ++k)
        text += "  z = z * z + @seed" + std::to_string(k % 5) + " * sin(z) - cos(#pixel / " + std::to_string(k + 1) +
                ".5) ; step " + std::to_string(k) + "\r\n";
      // The closing brace and the semicolon stand inside a quoted string, so a scanner that
      // ignores quotes would end the entry too early.
      text += "  s = \"a string with } and ; inside\"\r\nbailout:\r\n  |z| < @bailout\r\ndefault:\r\n";
      text += "  title = \"Formula number " + std::to_string(i) + " of the collection\"\r\n";
      text += std::string("  rating = ") + ratings[i % 4] + "\r\n";
      text += "  param seed0\r\n    caption = \"Seed\"\r\n    default = (0.25, 0.5)\r\n  endparam\r\n";
      text += "  float param bailout\r\n    caption = \"Bailout value\"\r\n    default = 128.0\r\n  endparam\r\n";
      text += "}\r\n\r\n";
      out << text;
      // Adds up to the file's exact size because the stream is binary and leaves the line ends as
      // written.
      FSize += static_cast<int64_t>(text.size());
    }
  }
  ~TCollectionFile() { std::remove(FPath.c_str()); }
  const std::string& Path() const { return FPath; }
  int64_t Size() const { return FSize; }

private:
  std::string FPath;
  int64_t FSize = 0;
};

// The file is written on the first call and removed when the program's statics are destroyed.
// Callers fetch it before their timing loop, so writing it is not measured, and a run that selects
// none of them never creates it.
const TCollectionFile& CollectionFile() {
  static const TCollectionFile file;
  return file;
}

// The reference: the file's bytes read in large blocks and their lines counted.
void BM_CountLinesOfCollection(benchmark::State& state) {
  const TCollectionFile& file = CollectionFile();
  const std::unique_ptr<char[]> block(new char[1 << 20]);
  for (auto _ : state) {
    const int handle = open(file.Path().c_str(), O_RDONLY | O_CLOEXEC);
    int64_t lines = 0;
    // Counts only the n bytes just read, as the last block is usually short; the loop ends when
    // read returns 0 at the end of the file.
    for (ssize_t n; (n = read(handle, block.get(), 1 << 20)) > 0;) lines += std::count(block.get(), block.get() + n, '\n');
    close(handle);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * file.Size());
}
BENCHMARK(BM_CountLinesOfCollection)->Unit(benchmark::kMillisecond);

// What "zvdriver entries" does: the file read with its bodies, then each entry's line with its
// title and rating.
void BM_ReadCollectionFile(benchmark::State& state) {
  const TCollectionFile& file = CollectionFile();
  char line[512];
  for (auto _ : state) {
    auto reader = zv::TEntryReader::CreateFromFile(file.Path(), true);
    int64_t written = 0;
    for (int i = 0; i < reader->Count(); ++i) {
      zv::TEntryData& entry = *reader->GetEntry(i);
      // snprintf returns the length the full line would have, even where the buffer cuts it off,
      // so the total does not depend on the buffer's size.
      written += std::snprintf(line, sizeof line, "%d\t%s\t%s\t%d\t%d\t%d\t%d\n", entry.GetIndex(), entry.GetName().c_str(),
                               entry.GetTitle().c_str(), entry.GetStartLine(), entry.GetStartColumn(),
                               entry.IsCompressed() ? 1 : 0, entry.GetRating());
    }
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(state.iterations() * file.Size());
}
BENCHMARK(BM_ReadCollectionFile)->Unit(benchmark::kMillisecond);

// Adds the bytes in use within malloc's arenas to those in blocks it mapped separately, which is
// where very large allocations go.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The memory a read collection holds beside its text (which is the file's bytes): heap bytes per
// entry once every entry's line was written as "zvdriver entries" writes it, and what the index of
// names adds on the first look-up by name.
void BM_CollectionMemory(benchmark::State& state) {
  const TCollectionFile& file = CollectionFile();
  char line[512];
  double perEntry = 0;
  double indexPerEntry = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    auto reader = zv::TEntryReader::CreateFromFile(file.Path(), true);
    for (int i = 0; i < reader->Count(); ++i) {
      zv::TEntryData& entry = *reader->GetEntry(i);
      // The line itself is discarded; the getters are called so that whatever an entry allocates
      // when asked for its name, title or rating is counted in the snapshot that follows.
      std::snprintf(line, sizeof line, "%s\t%s\t%d", entry.GetName().c_str(), entry.GetTitle().c_str(), entry.GetRating());
    }
    const size_t read = HeapInUse();
    // Must come after the previous snapshot and be the reader's first look-up by name, or the
    // index would be charged to the entries.
    benchmark::DoNotOptimize(reader->IndexOf("Formula_1"));
    const size_t indexed = HeapInUse();
    perEntry = static_cast<double>(read - before) / reader->Count();
    indexPerEntry = static_cast<double>(indexed - read) / reader->Count();
  }
  state.counters["HeapPerEntry"] = perEntry;
  state.counters["IndexPerEntry"] = indexPerEntry;
}
// A single pass is enough, because the counters hold heap sizes from the last pass and not an
// average over time.
BENCHMARK(BM_CollectionMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
