/*
 * Strips count into their own plain fields and now and then add what changed since their last
 * merge to the shared layer totals. Resetting a layer or reading its record replaces those totals
 * under the layer's lock; a strip's merge takes the same lock to add differences. A strip has to
 * copy the layer's limits with BeginRun before it counts, and its latest counts stay private until
 * another Merge. Two process-wide counters collect the calculated work beside this, and both kinds
 * of statistics can be written to and read from a stream.
 */
#include "engine/FracStatistics.h"

#include <algorithm>
#include <atomic>
#include <climits>

namespace zv {

namespace {

constexpr uint32_t MergeInterval = 100;  // milliseconds

std::atomic<int64_t> CalculatedPoints{0};
std::atomic<int64_t> CalculatedIterations{0};

void ReadHistogram(TStream& stream, THistogram& histogram) {
  for (uint32_t& entry : histogram) entry = stream.ReadUInt32();
}

void WriteHistogram(TStream& stream, const THistogram& histogram) {
  for (const uint32_t entry : histogram) stream.WriteUInt32(entry);
}

// A counter grown by the change of a strip's counter, kept within 0 .. total.
int32_t Grow(int32_t counter, int64_t now, int64_t before, int32_t total) {
  // Widened before the addition, since the sum may not fit 32 bits. The difference is negative
  // when a loaded record lowered the strip's counter, and the layer then shrinks accordingly.
  const int64_t grown = static_cast<int64_t>(counter) + (now - before);
  // With counter 90, a strip going from 30 to 50 and a total of 100, the sum 110 is cut to 100.
  // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
  return static_cast<int32_t>(std::clamp<int64_t>(grown, 0, std::max(total, 0)));
}

}  // namespace

TCalculatedWork CalculatedWork() {
  // The two loads are independent, so a merge running meanwhile may show in one number and not yet
  // in the other.
  return {CalculatedPoints.load(std::memory_order_relaxed), CalculatedIterations.load(std::memory_order_relaxed)};
}

// ---- records

TLayerStatisticsRecord ReadLayerStatisticsRecord(TStream& stream) {
  return ReadResumeRecord([&] {
    TLayerStatisticsRecord record;
    const int32_t version = stream.ReadInt32();
    if (version != 0 && version != 1) throw EResumeStateError();
    record.TotalPixels = stream.ReadInt32();
    record.MaxIterations = stream.ReadInt32();
    record.PixelsDone = stream.ReadInt32();
    record.PixelsWithIterations = stream.ReadInt32();
    record.InsidePixels = stream.ReadInt32();
    if (version >= 1) {
      record.Smallest = stream.ReadInt32();
      record.Largest = stream.ReadInt32();
    }
    ReadHistogram(stream, record.Histogram);
    return record;
  });
}

void WriteLayerStatisticsRecord(TStream& stream, const TLayerStatisticsRecord& record) {
  stream.WriteInt32(1);
  stream.WriteInt32(record.TotalPixels);
  stream.WriteInt32(record.MaxIterations);
  stream.WriteInt32(record.PixelsDone);
  stream.WriteInt32(record.PixelsWithIterations);
  stream.WriteInt32(record.InsidePixels);
  stream.WriteInt32(record.Smallest);
  stream.WriteInt32(record.Largest);
  WriteHistogram(stream, record.Histogram);
}

// ---- bins

int32_t HistogramShift(int32_t maxIterations) {
  // In 64 bits, so that subtracting 1 cannot overflow for the smallest int32. A maximum of 0 gives
  // -1, which ends the loop at once with shift 0.
  const int64_t top = static_cast<int64_t>(maxIterations) - 1;
  int32_t shift = 0;
  while ((top >> shift) >= HistogramBins) ++shift;
  // For a maximum of 1000, top is 999: shifted by 1 it is 499, by 2 it is 249, which fits, so the
  // shift is 2 and a bin spans four iteration counts.
  return shift;
}

int32_t HistogramBinCount(int32_t maxIterations) {
  // With a maximum of 1 or less no count from 1 upwards lies below it, so no bin is in use.
  if (maxIterations <= 1) return 0;
  // For a maximum of 1000 this is (998 >> 2) + 1 = 250 bins.
  return ((maxIterations - 2) >> HistogramShift(maxIterations)) + 1;
}

// ---- TLayerStatistics

void TLayerStatistics::Reset(int32_t totalPixels, int32_t maxIterations) {
  // Fields not set here keep their zero defaults, so going through Assign also clears the counters
  // and the histogram.
  TLayerStatisticsRecord record;
  record.TotalPixels = totalPixels;
  record.MaxIterations = maxIterations;
  Assign(record);
}

void TLayerStatistics::Assign(const TLayerStatisticsRecord& record) {
  std::lock_guard<std::mutex> lock(FLock);
  FTotalPixels = record.TotalPixels;
  FMaxIterations = record.MaxIterations;
  // Shift and bin count are not part of the record; they are derived from its maximum and must
  // change together with it, or the bins would be read with the wrong width.
  FShift = HistogramShift(record.MaxIterations);
  FBinCount = HistogramBinCount(record.MaxIterations);
  FPixelsDone = record.PixelsDone;
  FPixelsWithIterations = record.PixelsWithIterations;
  FInsidePixels = record.InsidePixels;
  FSmallest = record.Smallest;
  FLargest = record.Largest;
  FHistogram = record.Histogram;
}

TLayerStatisticsRecord TLayerStatistics::Record() const {
  // The lock keeps merges out while the fields are copied, so the counters and the histogram
  // belong to the same state.
  std::lock_guard<std::mutex> lock(FLock);
  TLayerStatisticsRecord record;
  record.TotalPixels = FTotalPixels;
  record.MaxIterations = FMaxIterations;
  record.PixelsDone = FPixelsDone;
  record.PixelsWithIterations = FPixelsWithIterations;
  record.InsidePixels = FInsidePixels;
  record.Smallest = FSmallest;
  record.Largest = FLargest;
  record.Histogram = FHistogram;
  return record;
}

double TLayerStatistics::Progress() const {
  // Read once, so that the test for zero and the division use the same value even if a reset comes
  // in between.
  const int32_t total = FTotalPixels;
  return total > 0 ? static_cast<double>(FPixelsDone) / total : 0;
}

uint32_t TLayerStatistics::HistogramBin(int32_t bin) const {
  std::lock_guard<std::mutex> lock(FLock);
  return bin >= 0 && bin < HistogramBins ? FHistogram[bin] : 0;
}

THistogram TLayerStatistics::Histogram() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FHistogram;
}

void TLayerStatistics::ReadResumeState(TStream& stream) { Assign(ReadLayerStatisticsRecord(stream)); }

// Record has released the lock before the writing starts, so a slow stream does not hold up the
// strips' merges.
void TLayerStatistics::WriteResumeState(TStream& stream) const { WriteLayerStatisticsRecord(stream, Record()); }

// ---- TComputeStatistics

// The merge clock is read every few pixels, so it is the coarse one: its resolution is ample for a
// 100 ms interval.
TComputeStatistics::TComputeStatistics(TLayerStatistics& layer) : FLayer(layer), FLastMerge(CoarseMillisecondCounter()) {
  BeginRun();
}

void TComputeStatistics::BeginRun() {
  // Under the lock, so that maximum and shift come from the same Assign; a mixed pair would put
  // counts into wrong bins.
  std::lock_guard<std::mutex> lock(FLayer.FLock);
  FRunCounting = IsCounting();
  FRunMaxIterations = FLayer.FMaxIterations;
  FRunShift = FLayer.FShift;
}

void TComputeStatistics::CountPixel() {
  ++FPixels;
  Tick();
}

void TComputeStatistics::CountGuess() {
  // No Tick here: guessed pixels reach the layer with a merge that some other call sets off.
  if (IsCounting()) ++FPixels;
}

void TComputeStatistics::CountSolid() {
  if (!IsCounting()) return;
  ++FPixels;
  Tick();
}

void TComputeStatistics::LookAtClock() {
  // Both counts restart even when no merge follows, so the next look again waits for a full quota
  // of pixels or iterations.
  FPixelsSinceLook = 0;
  FIterationsSinceLook = 0;
  const uint32_t now = CoarseMillisecondCounter();
  // The first test catches a counter that wrapped or went back; without it the unsigned difference
  // alone would decide.
  if (now < FLastMerge || now - FLastMerge > MergeInterval) Merge();
}

void TComputeStatistics::Merge() {
  {
    std::lock_guard<std::mutex> lock(FLayer.FLock);
    const int32_t total = FLayer.FTotalPixels;
    // Only the change since the last merge is added, because other strips add to the same counter.
    FLayer.FPixelsDone = Grow(FLayer.FPixelsDone, FPixels, FMergedPixels, total);
    FLayer.FPixelsWithIterations =
        Grow(FLayer.FPixelsWithIterations, FPixelsWithIterations, FMergedPixelsWithIterations, total);
    FLayer.FInsidePixels = Grow(FLayer.FInsidePixels, FInsidePixels, FMergedInsidePixels, total);
    if (FLargest > FLayer.FLargest) FLayer.FLargest = FLargest;
    // 0 means no count yet on both sides: a strip without one must not overwrite the layer's
    // value, and a layer without one takes whatever the strip has.
    if (FSmallest != 0 && (FSmallest < FLayer.FSmallest || FLayer.FSmallest == 0)) FLayer.FSmallest = FSmallest;
    const int32_t binCount = FLayer.FBinCount;
    const int32_t bins = std::clamp(binCount, 0, HistogramBins);
    // Unsigned arithmetic wraps, so a strip bin that fell from 10 to 4 through a loaded record
    // still lowers the layer's bin by 6.
    for (int32_t bin = 0; bin < bins; ++bin) FLayer.FHistogram[bin] += FHistogram[bin] - FMergedHistogram[bin];
  }
  // The work counters are atomic and need no lock. ReadRecord leaves FWork alone, so a merge after
  // a loaded record adds only points calculated here.
  CalculatedPoints.fetch_add(FWork.Points - FMergedWork.Points, std::memory_order_relaxed);
  CalculatedIterations.fetch_add(FWork.Iterations - FMergedWork.Iterations, std::memory_order_relaxed);
  FMergedWork = FWork;
  FMergedPixels = FPixels;
  // FPixels itself is a plain field of the strip's thread; this atomic copy is what other threads
  // may read.
  FSharedPixels.store(FPixels, std::memory_order_relaxed);
  FMergedPixelsWithIterations = FPixelsWithIterations;
  FMergedInsidePixels = FInsidePixels;
  FMergedHistogram = FHistogram;
  FLastMerge = CoarseMillisecondCounter();
}

bool TComputeStatistics::ReadRecord(TStream& stream, bool always) {
  // Values are collected here first, so a record that turns out damaged halfway leaves the strip's
  // counters as they were.
  struct TValues {
    int64_t Sequence, PixelsWithIterations, InsidePixels;
    int32_t Smallest, Largest;
    THistogram Histogram;
  } values;
  const bool current = ReadResumeRecord([&] {
    const int32_t version = stream.ReadInt32();
    if (version != 0 && version != 1) throw EResumeStateError();
    values.Sequence = stream.ReadInt32();
    // An equal sequence is accepted. On an older one the stream stays just behind the sequence,
    // with the rest of the record unread.
    if (!always && values.Sequence < FPixels) return false;
    values.PixelsWithIterations = stream.ReadInt32();
    values.InsidePixels = stream.ReadInt32();
    values.Smallest = stream.ReadInt32();
    values.Largest = stream.ReadInt32();
    ReadHistogram(stream, values.Histogram);
    // Counts from a file or a peer: every pixel with iterations is a pixel, every inside pixel one
    // with iterations.
    if (values.Sequence < 0 || values.InsidePixels < 0 || values.PixelsWithIterations < values.InsidePixels ||
        values.Sequence < values.PixelsWithIterations)
      throw EResumeStateError();
    return true;
  });
  if (!current) return false;
  FPixels = values.Sequence;
  FPixelsWithIterations = values.PixelsWithIterations;
  FInsidePixels = values.InsidePixels;
  FSmallest = values.Smallest;
  FLargest = values.Largest;
  FHistogram = values.Histogram;
  // The merged copies still hold the old values, so this merge moves the layer by the difference
  // between the old and the loaded counts, not by the full record.
  Merge();
  return true;
}

bool TComputeStatistics::ReadResumeState(TStream& stream) { return ReadRecord(stream, false); }

void TComputeStatistics::LoadResumeState(TStream& stream) { ReadRecord(stream, true); }

void TComputeStatistics::WriteResumeState(TStream& stream) const {
  // Capping all three counts at the same limit keeps their order, so the checks in ReadRecord
  // still hold: 3000000000 pixels are written as 2147483647.
  const auto count = [](int64_t value) { return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX)); };
  stream.WriteInt32(0);
  stream.WriteInt32(count(FPixels));
  stream.WriteInt32(count(FPixelsWithIterations));
  stream.WriteInt32(count(FInsidePixels));
  stream.WriteInt32(FSmallest);
  stream.WriteInt32(FLargest);
  WriteHistogram(stream, FHistogram);
}

}  // namespace zv
