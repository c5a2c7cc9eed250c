#pragma once
// What a layer's calculation counts: pixels done, pixels with iterations, inside pixels, the
// smallest and largest iteration counts and a histogram of 256 bins; per layer, and per strip with
// the strip's share merged into the layer at most every 100 ms. Both have a record form, the layer's
// in the resume state of fractal files, the strip's in results from render servers.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/CommonClasses.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

namespace zv {

// A resume record from a file or a peer is damaged or of an unknown version.
class EResumeStateError : public Exception {
public:
  EResumeStateError() : Exception("Invalid resume state") {}
};

// Runs a record reader: a stream that ends inside the record makes the record a damaged one.
template <class F>
auto ReadResumeRecord(F&& read) {
  try {
    return read();
  } catch (const EReadError&) {
    throw EResumeStateError();
  }
}

constexpr int32_t HistogramBins = 256;
using THistogram = std::array<uint32_t, HistogramBins>;

// The layer statistics record (1056 bytes in version 1).
struct TLayerStatisticsRecord {
  int32_t TotalPixels = 0;
  int32_t MaxIterations = 0;
  int32_t PixelsDone = 0;
  int32_t PixelsWithIterations = 0;
  int32_t InsidePixels = 0;
  int32_t Smallest = 0;
  int32_t Largest = 0;
  THistogram Histogram{};
};

// Versions 0 (without smallest and largest, which read as 0) and 1; any other version and a record
// cut short raise EResumeStateError.
TLayerStatisticsRecord ReadLayerStatisticsRecord(TStream& stream);
void WriteLayerStatisticsRecord(TStream& stream, const TLayerStatisticsRecord& record);

// Bin b holds the iteration counts (b shl shift) + 1 .. (b + 1) shl shift, shift being the smallest
// that fits maximum - 1 into 256 bins. Only counts below the maximum are binned, the largest being
// maximum - 1, so bins 0 .. ((maximum - 2) shr shift) are in use.
int32_t HistogramShift(int32_t maxIterations);
int32_t HistogramBinCount(int32_t maxIterations);
inline int32_t HistogramBinOf(int32_t iterations, int32_t shift) {
  const int32_t bin = ((iterations > 1 ? iterations : 1) - 1) >> shift;
  return bin < HistogramBins ? bin : HistogramBins - 1;
}

// The points calculated (with iterations) and their iterations, summed over the merges of every strip
// of this process (not what records from files or peers brought): benchmarks check with them that the two sides they compare did the same work.
struct TCalculatedWork {
  int64_t Points = 0;
  int64_t Iterations = 0;
};
TCalculatedWork CalculatedWork();

// The counters are written under the lock by the strips' merges and read without it by the
// windows, hence atomic; the histogram is read under the lock.
class TLayerStatistics : public TObject {
public:
  void Reset(int32_t totalPixels, int32_t maxIterations);
  // Pixels done / total pixels; 0 without pixels.
  double Progress() const;
  uint32_t HistogramBin(int32_t bin) const;
  THistogram Histogram() const;
  int32_t BinIterations(int32_t bin) const { return (bin << FShift) + 1; }

  void ReadResumeState(TStream& stream);
  void WriteResumeState(TStream& stream) const;
  void Assign(const TLayerStatisticsRecord& record);
  TLayerStatisticsRecord Record() const;

  bool IsCountingOff() const { return FCountingOff; }
  void SetCountingOff(bool off) { FCountingOff = off; }
  int32_t GetPixelsWithIterations() const { return FPixelsWithIterations; }
  int32_t GetBinCount() const { return FBinCount; }
  int32_t GetInsidePixels() const { return FInsidePixels; }
  int32_t GetShift() const { return FShift; }
  int32_t GetMaxIterations() const { return FMaxIterations; }
  int32_t GetLargest() const { return FLargest; }
  int32_t GetSmallest() const { return FSmallest; }
  int32_t GetPixelsDone() const { return FPixelsDone; }
  int32_t GetTotalPixels() const { return FTotalPixels; }

private:
  friend class TComputeStatistics;

  std::atomic<bool> FCountingOff{false};  // while the anti-aliasing pass runs
  std::atomic<int32_t> FPixelsWithIterations{0};
  THistogram FHistogram{};  // guarded by FLock
  std::atomic<int32_t> FBinCount{0};
  std::atomic<int32_t> FInsidePixels{0};
  std::atomic<int32_t> FShift{0};
  std::atomic<int32_t> FMaxIterations{0};
  std::atomic<int32_t> FLargest{0};
  std::atomic<int32_t> FSmallest{0};  // 0: none yet
  std::atomic<int32_t> FPixelsDone{0};
  mutable std::mutex FLock;
  std::atomic<int32_t> FTotalPixels{0};
};

// The counters of one strip. They belong to the strip's thread, or to the network job while it
// holds the strip.
class TComputeStatistics : public TObject {
public:
  explicit TComputeStatistics(TLayerStatistics& layer);

  // Counting is off while the layer's anti-aliasing pass runs; CountPixel counts in any case.
  // AddIteration runs for every point, so it lives here, where the strip's loops can inline it, and
  // works from the copies that BeginRun takes.
  void AddIteration(int32_t iterations) {
    if (!FRunCounting) return;
    ++FPixels;
    ++FPixelsWithIterations;
    ++FWork.Points;
    FWork.Iterations += iterations > 0 ? iterations : 0;
    if (iterations < FRunMaxIterations) {
      if (iterations > FLargest) FLargest = iterations;
      if (iterations < FSmallest || FSmallest == 0) FSmallest = iterations;
      ++FHistogram[HistogramBinOf(iterations, FRunShift)];
    } else {
      ++FInsidePixels;
    }
    // A negative count (formula code may set one) takes a look at once, as a very large one does.
    FIterationsSinceLook += static_cast<int32_t>(std::min(static_cast<uint32_t>(iterations), uint32_t{LookIterations}));
    Tick();
  }
  // Copies the layer's counting switch, maximum iterations and bin shift for AddIteration: the layer
  // sets them before a calculation starts and keeps them while strips run. A strip takes them at the
  // start of every run; a new one takes them at once.
  void BeginRun();
  void CountPixel();
  void CountGuess();
  void CountSolid();
  // Merges when 100 ms passed since the last merge (or the clock went back), looking at the clock
  // only every few pixels.
  void Tick() {
    if (++FPixelsSinceLook < LookPixels && FIterationsSinceLook < LookIterations) return;
    LookAtClock();
  }
  void Merge();

  // The strip record: int32 version 0, the pixel count as sequence, pixels with iterations,
  // inside pixels, smallest, largest, 256 histogram entries; counts beyond int32 are written as its
  // largest value. Reading accepts versions 0 and 1. A sequence below the current pixel count is an
  // older result: false, and nothing more is read. Otherwise the values replace these and are merged
  // into the layer. A damaged record (also a negative count, more pixels with iterations than
  // pixels, more inside pixels than pixels with iterations) raises EResumeStateError and changes
  // nothing.
  bool ReadResumeState(TStream& stream);
  // The same, whatever the sequence.
  void LoadResumeState(TStream& stream);
  void WriteResumeState(TStream& stream) const;

  int64_t GetPixels() const { return FPixels; }
  // The pixel count at the last merge, for other threads while the strip runs.
  int64_t GetMergedPixels() const { return FSharedPixels.load(std::memory_order_relaxed); }
  int64_t GetPixelsWithIterations() const { return FPixelsWithIterations; }
  int64_t GetInsidePixels() const { return FInsidePixels; }
  int32_t GetLargest() const { return FLargest; }
  int32_t GetSmallest() const { return FSmallest; }
  const THistogram& GetHistogram() const { return FHistogram; }
  TLayerStatistics& GetLayerStatistics() const { return FLayer; }

private:
  // The clock is looked at after this many pixels or iterations since the last look, whichever comes
  // first: a look costs about as much as a short pixel, so it comes rarely, and even slow arithmetic
  // (arbitrary precision at thousands of digits) does this much well within the merge interval.
  static constexpr int32_t LookPixels = 64;
  static constexpr int32_t LookIterations = 2048;

  void LookAtClock();
  bool ReadRecord(TStream& stream, bool always);
  bool IsCounting() const { return !FLayer.IsCountingOff(); }

  // Counted in 64 bits: a strip of a large image at a high iteration count, or counts read from a
  // peer, pass two billion.
  int64_t FPixelsWithIterations = 0;
  THistogram FHistogram{};
  int64_t FInsidePixels = 0;
  // What this strip calculated itself (never what a record brought), for CalculatedWork.
  TCalculatedWork FWork;
  TCalculatedWork FMergedWork;
  int32_t FLargest = 0;
  int32_t FSmallest = 0;
  // The values at the last merge.
  int64_t FMergedPixelsWithIterations = 0;
  THistogram FMergedHistogram{};
  int64_t FMergedInsidePixels = 0;
  int64_t FMergedPixels = 0;
  int64_t FPixels = 0;
  std::atomic<int64_t> FSharedPixels{0};
  TLayerStatistics& FLayer;
  uint32_t FLastMerge;
  int32_t FPixelsSinceLook = 0;
  int32_t FIterationsSinceLook = 0;
  bool FRunCounting = true;
  int32_t FRunMaxIterations = 0;
  int32_t FRunShift = 0;
};

}  // namespace zv
