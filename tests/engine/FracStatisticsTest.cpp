/*
 * Checks the pixel and iteration counts of a layer and the strips that feed it. A layer is Reset
 * with its pixel total and maximum, which fix the layout of its histogram. Each TComputeStatistics
 * counts for itself against that layer and hands over its growth in Merge, so strips can run on
 * separate threads. The later tests pass both kinds of counts through streams, where a record is
 * checked as a whole before it changes anything and a strip's record is merged as it is read.
 */
#include "engine/FracStatistics.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "platform/Stream.h"

namespace zv {
namespace {

// One maximum with the histogram layout expected for it. Shift is the number of low bits dropped
// to find a bin, so one bin spans 2 to the power of Shift counts.
struct BinCase {
  const char* Name;
  int32_t MaxIterations;
  int32_t Shift;
  int32_t BinCount;
};

// Found by the test framework through the namespace of its argument; without it, a failing case
// would be printed as raw bytes.
void PrintTo(const BinCase& c, std::ostream* out) { *out << c.Name; }

class HistogramLayout : public ::testing::TestWithParam<BinCase> {};

TEST_P(HistogramLayout, HoldEveryCountBelowTheMaximum) {
  const BinCase& c = GetParam();
  EXPECT_EQ(c.Shift, HistogramShift(c.MaxIterations));
  EXPECT_EQ(c.BinCount, HistogramBinCount(c.MaxIterations));
  // With a maximum of 1 no count from 1 up lies below it, so there are no bins and no largest
  // count to look up.
  if (c.MaxIterations > 1) {
    EXPECT_EQ(c.BinCount - 1, HistogramBinOf(c.MaxIterations - 1, c.Shift)) << "the largest binned count";
    EXPECT_LE(c.BinCount, HistogramBins);
  }
}

// The shift grows by one just past 256, 512, 1024 and so on. At 256 the counts 1 to 255 have a bin
// each; at 257 the counts 1 to 256 share bins in pairs, which halves the number to 128. At 1000
// four counts share a bin, so 999 counts need 250.
INSTANTIATE_TEST_SUITE_P(
    Maxima, HistogramLayout,
    ::testing::Values(BinCase{"One", 1, 0, 0}, BinCase{"Two", 2, 0, 1}, BinCase{"Max256", 256, 0, 255},
                      BinCase{"Max257", 257, 1, 128}, BinCase{"Max258", 258, 1, 129}, BinCase{"Max1000", 1000, 2, 250},
                      BinCase{"Max1024", 1024, 2, 256}, BinCase{"Max1025", 1025, 3, 128},
                      BinCase{"Largest", std::numeric_limits<int32_t>::max(), 23, 256}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(LayerStatistics, BinIterationsGiveTheFirstCountOfEachBin) {
  TLayerStatistics layer;
  layer.Reset(100, 1000);
  // With a shift of 2, bin b starts at 4 * b + 1, as counts begin at 1: bin 0 at 1 and bin 249 at
  // 997.
  EXPECT_EQ(1, layer.BinIterations(0));
  EXPECT_EQ(997, layer.BinIterations(249));
  EXPECT_EQ(250, layer.GetBinCount());
}

TEST(LayerStatistics, TopCountsOfMaxIterations1000LandInTheLastBin) {
  TLayerStatistics layer;
  layer.Reset(10, 1000);
  TComputeStatistics strip(layer);
  // The last bin would span 997 to 1000, but 1000 is the maximum: it counts as an inside pixel,
  // stays out of the histogram and does not become the largest.
  for (int32_t count : {997, 998, 999, 1000, 1}) strip.AddIteration(count);
  strip.Merge();
  EXPECT_EQ(3u, layer.HistogramBin(249));
  EXPECT_EQ(1u, layer.HistogramBin(0));
  EXPECT_EQ(1, layer.GetInsidePixels());
  EXPECT_EQ(5, layer.GetPixelsWithIterations());
  EXPECT_EQ(5, layer.GetPixelsDone());
  EXPECT_EQ(999, layer.GetLargest());
  EXPECT_EQ(1, layer.GetSmallest());
  EXPECT_DOUBLE_EQ(0.5, layer.Progress());
}

// A layer before its first Reset and one with a total of 0 have nothing to divide by and must give
// 0.
TEST(LayerStatistics, ProgressWithoutPixelsIsZero) {
  TLayerStatistics layer;
  EXPECT_EQ(0, layer.Progress());
  layer.Reset(0, 100);
  EXPECT_EQ(0, layer.Progress());
}

TEST(ComputeStatistics, CountingOffCountsOnlyAntiAliasedPixels) {
  TLayerStatistics layer;
  layer.Reset(100, 50);
  layer.SetCountingOff(true);
  TComputeStatistics strip(layer);
  // With counting off these three calls leave the strip untouched; just CountPixel counts.
  strip.AddIteration(10);
  strip.CountGuess();
  strip.CountSolid();
  EXPECT_EQ(0, strip.GetPixels());
  strip.CountPixel();
  EXPECT_EQ(1, strip.GetPixels());
  EXPECT_EQ(0, strip.GetPixelsWithIterations());
  // The strip follows the switch although it was made earlier, so the flag is looked up in the
  // layer as pixels are counted. Guessed and solid pixels then raise the pixel count from 1 to 3
  // but add no iterations.
  layer.SetCountingOff(false);
  strip.CountGuess();
  strip.CountSolid();
  EXPECT_EQ(3, strip.GetPixels());
  EXPECT_EQ(0, strip.GetPixelsWithIterations());
}

TEST(ComputeStatistics, SmallestAndLargestFollowTheCountsBelowTheMaximum) {
  TLayerStatistics layer;
  layer.Reset(100, 50);
  TComputeStatistics strip(layer);
  // 50 is the maximum and 60 lies above it; both count as inside, which leaves 49 as the largest.
  for (int32_t count : {20, 0, 7, 49, 50, 60}) strip.AddIteration(count);
  EXPECT_EQ(49, strip.GetLargest());
  EXPECT_EQ(7, strip.GetSmallest()) << "0 leaves the smallest unset";
  EXPECT_EQ(2, strip.GetInsidePixels());
}

TEST(ComputeStatistics, MergesAddOnlyTheGrowthAndStopAtTheTotal) {
  TLayerStatistics layer;
  layer.Reset(3, 100);
  TComputeStatistics strip(layer);
  strip.AddIteration(5);
  strip.Merge();
  // Nothing was counted since the last merge, so this one must add nothing.
  strip.Merge();
  EXPECT_EQ(1, layer.GetPixelsDone());
  EXPECT_EQ(1u, layer.HistogramBin(4));
  for (int i = 0; i < 4; ++i) strip.AddIteration(5);
  strip.Merge();
  EXPECT_EQ(3, layer.GetPixelsDone());
  EXPECT_EQ(3, layer.GetPixelsWithIterations());
  // The strip has now counted 5 pixels for a layer of 3. The two pixel counts stop at 3, while the
  // histogram takes all 5 entries.
  EXPECT_EQ(5u, layer.HistogramBin(4));
}

TEST(ComputeStatistics, StripsOnManyThreadsMergeEveryPixel) {
  TLayerStatistics layer;
  constexpr int threads = 8;
  constexpr int perThread = 20000;
  layer.Reset(threads * perThread, 1000);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&layer, t] {
      // Each worker counts in a strip of its own and shares the layer, which takes the results in
      // Merge.
      TComputeStatistics strip(layer);
      // 20000 counts run through the values 1 to 1000 exactly 20 times, wherever t makes them
      // start. So 1000 comes up 20 times per thread and 160 times in all.
      for (int i = 0; i < perThread; ++i) strip.AddIteration(1 + (i + t) % 1000);
      strip.Merge();
    });
  // The threads must have ended before the layer is read, or merges could still be missing.
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(threads * perThread, layer.GetPixelsDone());
  EXPECT_EQ(threads * perThread / 1000, layer.GetInsidePixels());
  uint32_t binned = 0;
  for (uint32_t entry : layer.Histogram()) binned += entry;
  EXPECT_EQ(static_cast<uint32_t>(threads * perThread - layer.GetInsidePixels()), binned);
}

// ---- records

TLayerStatisticsRecord SampleRecord() {
  TLayerStatisticsRecord record;
  // The counts keep the order a record needs: inside at most those with iterations, these at most
  // the pixels done. The histogram entries add up to 16 and not to 900, and the record is still
  // accepted.
  record.TotalPixels = 640 * 480;
  record.MaxIterations = 1000;
  record.PixelsDone = 1234;
  record.PixelsWithIterations = 1200;
  record.InsidePixels = 300;
  record.Smallest = 3;
  record.Largest = 998;
  record.Histogram[0] = 7;
  record.Histogram[249] = 9;
  return record;
}

TEST(LayerStatisticsRecord, RoundTripsIn1056Bytes) {
  TLayerStatistics layer;
  layer.Assign(SampleRecord());
  TMemoryStream stream;
  layer.WriteResumeState(stream);
  // Eight 32-bit numbers, the version and seven counts, make 32 bytes; the other 1024 hold 256
  // bins of 4 bytes.
  EXPECT_EQ(1056, stream.GetSize());
  TLayerStatistics copy;
  stream.SetPosition(0);
  copy.ReadResumeState(stream);
  EXPECT_EQ(1234, copy.GetPixelsDone());
  EXPECT_EQ(998, copy.GetLargest());
  EXPECT_EQ(3, copy.GetSmallest());
  EXPECT_EQ(9u, copy.HistogramBin(249));
  EXPECT_EQ(2, copy.GetShift()) << "recomputed from the maximum";
  EXPECT_EQ(250, copy.GetBinCount());
}

TEST(LayerStatisticsRecord, VersionZeroHasNoSmallestOrLargest) {
  TMemoryStream stream;
  stream.WriteInt32(0);
  // Total, maximum, pixels done, pixels with iterations and inside pixels. The histogram follows
  // at once, as this version has no place for smallest and largest, which then read as 0.
  for (int32_t value : {100, 50, 10, 9, 1}) stream.WriteInt32(value);
  for (int i = 0; i < HistogramBins; ++i) stream.WriteInt32(i == 3 ? 4 : 0);
  stream.SetPosition(0);
  TLayerStatistics layer;
  layer.Reset(1, 1);
  layer.ReadResumeState(stream);
  // The whole record must be consumed, so that whatever follows it in a stream is read from the
  // right place.
  EXPECT_EQ(stream.GetSize(), stream.GetPosition());
  EXPECT_EQ(0, layer.GetSmallest());
  EXPECT_EQ(0, layer.GetLargest());
  EXPECT_EQ(10, layer.GetPixelsDone());
  EXPECT_EQ(4u, layer.HistogramBin(3));
}

TEST(LayerStatisticsRecord, OtherVersionsAndShortRecordsAreInvalid) {
  TLayerStatistics layer;
  layer.Assign(SampleRecord());
  for (int32_t version : {2, -1}) {
    TMemoryStream stream;
    stream.WriteInt32(version);
    stream.SetPosition(0);
    EXPECT_THROW(layer.ReadResumeState(stream), EResumeStateError) << version;
  }
  TMemoryStream full;
  layer.WriteResumeState(full);
  TMemoryStream shortened;
  // One byte less than a full record: the counts are intact and just the last bin is cut, so the
  // damage shows at the very end of the read.
  shortened.WriteBuffer(full.GetMemory(), full.GetSize() - 1);
  shortened.SetPosition(0);
  try {
    layer.ReadResumeState(shortened);
    FAIL() << "a record cut short was read";
  } catch (const EResumeStateError& error) {
    EXPECT_STREQ("Invalid resume state", error.what());
  }
  EXPECT_EQ(1234, layer.GetPixelsDone()) << "a damaged record changes nothing";
}

// A strip record as a render server sends it.
std::unique_ptr<TMemoryStream> StripResult(int32_t version, int32_t sequence, int32_t withIterations, int32_t inside,
                                           int32_t bin2) {
  // The fields are version, sequence, pixels with iterations, inside pixels, smallest 4 and
  // largest 40, then the histogram with entries in bin 2 alone. The sequence doubles as the
  // strip's pixel count, and the stream is rewound for the reader.
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteInt32(version);
  for (int32_t value : {sequence, withIterations, inside, 4, 40}) stream->WriteInt32(value);
  for (int i = 0; i < HistogramBins; ++i) stream->WriteInt32(i == 2 ? bin2 : 0);
  stream->SetPosition(0);
  return stream;
}

TEST(ComputeStatisticsRecord, NewerResultsReplaceTheStripsCountsAndMerge) {
  TLayerStatistics layer;
  layer.Reset(1000, 100);
  TComputeStatistics strip(layer);
  strip.AddIteration(5);
  // The pixel counted before is replaced and not added to, giving 30 and not 31. No Merge is
  // called here: a successful read passes the counts on to the layer itself.
  EXPECT_TRUE(strip.ReadResumeState(*StripResult(1, 30, 25, 5, 20)));
  EXPECT_EQ(30, strip.GetPixels());
  EXPECT_EQ(30, layer.GetPixelsDone());
  EXPECT_EQ(25, layer.GetPixelsWithIterations());
  EXPECT_EQ(5, layer.GetInsidePixels());
  EXPECT_EQ(20u, layer.HistogramBin(2));
  EXPECT_EQ(40, layer.GetLargest());
  EXPECT_EQ(4, layer.GetSmallest());
}

TEST(ComputeStatisticsRecord, OlderResultsAreIgnoredAfterTheirSequence) {
  TLayerStatistics layer;
  layer.Reset(1000, 100);
  TComputeStatistics strip(layer);
  ASSERT_TRUE(strip.ReadResumeState(*StripResult(0, 30, 25, 5, 20)));
  auto older = StripResult(0, 29, 1, 1, 1);
  EXPECT_FALSE(strip.ReadResumeState(*older));
  // Version and sequence take 4 bytes each.
  EXPECT_EQ(8, older->GetPosition()) << "nothing beyond the sequence is read";
  EXPECT_EQ(30, strip.GetPixels());
  EXPECT_EQ(20u, layer.HistogramBin(2));
  older->SetPosition(0);
  // LoadResumeState takes the record whatever its sequence. The layer has to go down with the
  // strip, from 30 pixels to 29 and from 20 to 1 in bin 2, so a merge may also subtract.
  strip.LoadResumeState(*older);
  EXPECT_EQ(29, strip.GetPixels());
  EXPECT_EQ(29, layer.GetPixelsDone());
  EXPECT_EQ(1u, layer.HistogramBin(2));
}

TEST(ComputeStatisticsRecord, DamagedResultsChangeNothing) {
  TLayerStatistics layer;
  layer.Reset(1000, 100);
  TComputeStatistics strip(layer);
  strip.AddIteration(5);
  EXPECT_THROW(strip.ReadResumeState(*StripResult(2, 30, 25, 5, 20)), EResumeStateError);
  auto full = StripResult(0, 30, 25, 5, 20);
  TMemoryStream shortened;
  shortened.WriteBuffer(full->GetMemory(), full->GetSize() - 4);
  shortened.SetPosition(0);
  EXPECT_THROW(strip.ReadResumeState(shortened), EResumeStateError);
  // The failed read moved the position, so the stream is rewound to give the second method the
  // same record.
  shortened.SetPosition(0);
  EXPECT_THROW(strip.LoadResumeState(shortened), EResumeStateError);
  EXPECT_EQ(1, strip.GetPixels());
  EXPECT_EQ(1u, strip.GetHistogram()[4]);
}

TEST(ComputeStatisticsRecord, WritesVersionZeroWithThePixelCountAsSequence) {
  TLayerStatistics layer;
  layer.Reset(1000, 100);
  TComputeStatistics strip(layer);
  strip.AddIteration(5);
  // 100 is the maximum, so this pixel is inside and unbinned, while the 5 before it went to bin 4.
  // The sequence written is the pixel count, 2.
  strip.AddIteration(100);
  TMemoryStream stream;
  strip.WriteResumeState(stream);
  EXPECT_EQ(4 * 6 + 4 * HistogramBins, stream.GetSize());
  stream.SetPosition(0);
  EXPECT_EQ(0, stream.ReadInt32());
  EXPECT_EQ(2, stream.ReadInt32());
  TLayerStatistics other;
  other.Reset(1000, 100);
  TComputeStatistics copy(other);
  stream.SetPosition(0);
  ASSERT_TRUE(copy.ReadResumeState(stream));
  EXPECT_EQ(1, copy.GetInsidePixels());
  EXPECT_EQ(1u, copy.GetHistogram()[4]);
}

// The counts must satisfy 0 <= inside <= with iterations <= pixels. The last case holds three
// equal numbers, which pass the comparisons with one another and fail just on the sign.
TEST(ComputeStatisticsRecord, CountsThatDoNotAddUpAreRefused) {
  const struct {
    const char* Name;
    int32_t Sequence, WithIterations, Inside;
  } cases[] = {{"negative pixels", -1, 0, 0},
               {"negative inside", 10, 5, -1},
               {"more with iterations than pixels", 10, 11, 0},
               {"more inside than with iterations", 10, 5, 6},
               {"every count at the int32 minimum", INT32_MIN, INT32_MIN, INT32_MIN}};
  for (const auto& c : cases) {
    TLayerStatistics layer;
    layer.Reset(1000, 100);
    TComputeStatistics strip(layer);
    EXPECT_THROW(strip.LoadResumeState(*StripResult(0, c.Sequence, c.WithIterations, c.Inside, 0)), EResumeStateError)
        << c.Name;
    EXPECT_EQ(0, strip.GetPixels()) << c.Name;
  }
}

TEST(ComputeStatisticsRecord, CountsGoOnPastThirtyTwoBits) {
  // A peer's (or a long strip's) counts at the int32 limit: the next pixel does not wrap.
  TLayerStatistics layer;
  layer.Reset(1000, INT32_MAX);
  TComputeStatistics strip(layer);
  // The record sets all three counts to 2147483647, the most a 32-bit field can hold.
  ASSERT_TRUE(strip.ReadResumeState(*StripResult(0, INT32_MAX, INT32_MAX, INT32_MAX, 0)));
  strip.BeginRun();
  strip.AddIteration(INT32_MAX);
  strip.AddIteration(INT32_MAX - 1);
  strip.CountPixel();
  // Three more pixels follow: one at the maximum, which is inside, one just below it, and one
  // without iterations. Hence 3, 2 and 1 on top of the limit.
  EXPECT_EQ(int64_t{INT32_MAX} + 3, strip.GetPixels());
  EXPECT_EQ(int64_t{INT32_MAX} + 2, strip.GetPixelsWithIterations());
  EXPECT_EQ(int64_t{INT32_MAX} + 1, strip.GetInsidePixels());
  EXPECT_EQ(INT32_MAX - 1, strip.GetLargest());
  strip.Merge();
  EXPECT_EQ(1000, layer.GetPixelsDone()) << "the layer's counts stay within its pixels";
  TMemoryStream written;
  strip.WriteResumeState(written);
  // Skips the version to read the sequence, which is held at the 32-bit limit although the strip
  // has counted 3 more.
  written.SetPosition(4);
  EXPECT_EQ(INT32_MAX, written.ReadInt32()) << "the record keeps the largest count it can hold";
}

}  // namespace
}  // namespace zv
