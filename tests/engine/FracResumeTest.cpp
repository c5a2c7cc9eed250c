/*
 * Covers the binary record that lets an interrupted layer calculation resume. One sample record is
 * the base for most tests: it is written and read back, or damaged in a single place and then
 * expected to be refused. Reading takes the layer's rectangle from the caller and checks the
 * strips against it. Older forms are skipped with their contents ignored, newer ones are refused
 * with a message of their own.
 */
#include "engine/FracResume.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "platform/Stream.h"

namespace zv {
namespace {

const TRect Layer{0, 0, 64, 48};

// The three strips have different roles, and the damage cases change them by index: 0 is finished,
// 1 was interrupted at column 40, row 16 inside its rectangle, and 2 is empty and not started,
// with pass -1. Changing their order or values can make a damage case test something else.
TLayerResumeRecord SampleRecord() {
  TLayerResumeRecord record;
  record.State = lsInterrupted;
  record.Statistics.TotalPixels = 64 * 48;
  record.Statistics.MaxIterations = 500;
  record.Statistics.PixelsDone = 100;
  record.Statistics.Histogram[5] = 3;
  record.Engine.StripWidth = 32;
  record.Engine.Strips = {{{0, 0, 32, 48}, ssDone, 0, 0, 0},
                          {{32, 0, 64, 48}, ssInterrupted, 2, 40, 16},
                          {{32, 0, 32, 0}, ssNotStarted, -1, 0, 0}};
  return record;
}

TEST(LayerResumeRecord, RoundTrips) {
  TMemoryStream stream;
  WriteLayerResumeRecord(stream, SampleRecord());
  // Comes to 1176 bytes: 1065 before the engine part, 12 for its head and 99 for three strips. A
  // change of this sum means a change of the stored format.
  EXPECT_EQ(4 + 1 + 4 + 1056 + 12 + 3 * 33, stream.GetSize());
  stream.SetPosition(0);
  const TLayerResumeRecord read = ReadLayerResumeRecord(stream, Layer);
  // The reader must stop exactly at the end of the record, as other data may follow it in the
  // stream.
  EXPECT_EQ(stream.GetSize(), stream.GetPosition());
  EXPECT_EQ(LayerResumeVersion, read.Version);
  EXPECT_FALSE(read.IsOlderForm());
  EXPECT_EQ(lsInterrupted, read.State);
  EXPECT_EQ(100, read.Statistics.PixelsDone);
  EXPECT_EQ(3u, read.Statistics.Histogram[5]);
  EXPECT_EQ(32, read.Engine.StripWidth);
  EXPECT_EQ(SampleRecord().Engine.Strips, read.Engine.Strips);
}

TEST(LayerResumeRecord, StripRecordsAre33Bytes) {
  TMemoryStream stream;
  WriteStripRecord(stream, {{16, 0, 32, 10}, ssInterrupted, 3, 24, 8});
  EXPECT_EQ(33, stream.GetSize());
  stream.SetPosition(0);
  EXPECT_EQ(TStripRecord({{16, 0, 32, 10}, ssInterrupted, 3, 24, 8}), ReadStripRecord(stream, Layer));
}

TEST(LayerResumeRecord, OnlyInterruptedStripsNeedTheirResumePointInside) {
  TMemoryStream stream;
  // Column 0 lies left of this strip and 99 in the next one lies outside in both directions. Both
  // are accepted, since a strip that was not interrupted has no use for a resume point.
  WriteStripRecord(stream, {{16, 0, 32, 10}, ssNotStarted, -1, 0, 0});
  WriteStripRecord(stream, {{16, 0, 32, 10}, ssDone, 0, 99, 99});
  stream.SetPosition(0);
  EXPECT_NO_THROW(ReadStripRecord(stream, Layer));
  EXPECT_NO_THROW(ReadStripRecord(stream, Layer));
}

TEST(LayerResumeRecord, NewerVersionsAreUnsupported) {
  TMemoryStream stream;
  // 257 is refused while 255 is still read as an older form, so the current version lies between
  // them.
  stream.WriteInt32(257);
  stream.SetPosition(0);
  try {
    ReadLayerResumeRecord(stream, Layer);
    FAIL() << "a newer version was read";
  } catch (const ELayerError& error) {
    EXPECT_STREQ("Unsupported resume state", error.what());
  }
}

TEST(LayerResumeRecord, OlderFormsAreSkipped) {
  for (const int32_t version : {1, 2, 255}) {
    TMemoryStream stream;
    stream.WriteInt32(version);
    // The filler would make no sense as fields. It shows that the 1964 bytes after the version are
    // passed over unread, and the number written next shows that not one byte too many or too few
    // is skipped.
    for (int i = 0; i < 1964; ++i) stream.WriteByte(0xAB);
    stream.WriteInt32(12345);  // what follows the record
    stream.SetPosition(0);
    const TLayerResumeRecord read = ReadLayerResumeRecord(stream, Layer);
    EXPECT_TRUE(read.IsOlderForm());
    // Of the versions tried, only 2 asks for a new calculation.
    EXPECT_EQ(version == 2, read.NeedsRecalculation());
    EXPECT_EQ(lsIdle, read.State);
    EXPECT_TRUE(read.Engine.Strips.empty());
    EXPECT_EQ(12345, stream.ReadInt32());
  }
  TMemoryStream shortened;
  shortened.WriteInt32(2);
  // One byte less than an older form needs, so the skip itself must notice the end of the stream.
  for (int i = 0; i < 1963; ++i) shortened.WriteByte(0);
  shortened.SetPosition(0);
  EXPECT_THROW(ReadLayerResumeRecord(shortened, Layer), EResumeStateError);
}

// A damaged record: its name and the change made to a good one.
struct Damage {
  const char* Name;
  // A case sets either this or Patch and passes nullptr for the other, which makes an empty
  // function that the test skips.
  std::function<void(TLayerResumeRecord&)> Change;
  // Applied to the written bytes instead, for what a writer cannot produce.
  std::function<void(std::string&)> Patch;
};

// Byte offsets in the sample record.
constexpr size_t EngineOffset = 4 + 1 + 4 + 1056;
// Strip 1, for example, starts at 1065 + 12 + 33 = 1110, and its version is the first field there.
constexpr size_t StripOffset(int strip) { return EngineOffset + 12 + 33 * strip; }

void PutInt32(std::string& bytes, size_t offset, int32_t value) {
  // Lowest byte first, as the stream stores it. The cast to unsigned makes the shift well defined
  // for negative values. Bytes are overwritten in place, so the string must already reach past
  // offset + 3.
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
}

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.Name; }

class DamagedResumeRecord : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedResumeRecord, IsInvalidAndReadNoFurther) {
  TLayerResumeRecord record = SampleRecord();
  // The order matters: Change edits the record before it is written, Patch the bytes afterwards.
  if (GetParam().Change) GetParam().Change(record);
  TMemoryStream written;
  WriteLayerResumeRecord(written, record);
  std::string bytes = written.ToString();
  if (GetParam().Patch) GetParam().Patch(bytes);
  TMemoryStream stream;
  stream.WriteString(bytes);
  stream.SetPosition(0);
  try {
    ReadLayerResumeRecord(stream, Layer);
    FAIL() << "the damaged record was read";
  } catch (const EResumeStateError& error) {
    EXPECT_STREQ("Invalid resume state", error.what());
  }
}

// Many cases sit right at a limit: right edge 65 in a layer 64 wide, pass -2 where -1 is allowed,
// resume column 64 in a strip that ends before 64. The largest count would mean some 70 GB of
// strips, so it has to be checked against the bytes left before memory is reserved; a failed
// allocation would be the wrong exception. An interrupted strip with an empty rectangle is refused
// because no resume point can lie inside it.
INSTANTIATE_TEST_SUITE_P(
    Records, DamagedResumeRecord,
    ::testing::Values(
        Damage{"CountPastTheBytes", nullptr,
               [](std::string& b) { PutInt32(b, EngineOffset + 8, std::numeric_limits<int32_t>::max()); }},
        Damage{"OneStripMoreThanPresent", nullptr, [](std::string& b) { PutInt32(b, EngineOffset + 8, 4); }},
        Damage{"NegativeCount", nullptr, [](std::string& b) { PutInt32(b, EngineOffset + 8, -1); }},
        Damage{"CutShort", nullptr, [](std::string& b) { b.resize(b.size() - 1); }},
        Damage{"RectangleRightOfTheLayer", [](TLayerResumeRecord& r) { r.Engine.Strips[1].Rect.Right = 65; }, nullptr},
        Damage{"RectangleAboveTheLayer", [](TLayerResumeRecord& r) { r.Engine.Strips[0].Rect.Top = -1; }, nullptr},
        Damage{"RectangleInverted", [](TLayerResumeRecord& r) { r.Engine.Strips[0].Rect = {20, 0, 10, 48}; }, nullptr},
        Damage{"StripState4", [](TLayerResumeRecord& r) { r.Engine.Strips[0].State = 4; }, nullptr},
        Damage{"StripState7", [](TLayerResumeRecord& r) { r.Engine.Strips[2].State = 7; }, nullptr},
        Damage{"PassBelowMinusOne", [](TLayerResumeRecord& r) { r.Engine.Strips[0].Pass = -2; }, nullptr},
        Damage{"PassAboveTheLargestLevel", [](TLayerResumeRecord& r) { r.Engine.Strips[1].Pass = 5; }, nullptr},
        Damage{"ResumeColumnOutside", [](TLayerResumeRecord& r) { r.Engine.Strips[1].ResumeColumn = 64; }, nullptr},
        Damage{"ResumeRowOutside", [](TLayerResumeRecord& r) { r.Engine.Strips[1].ResumeRow = -1; }, nullptr},
        Damage{"InterruptedEmptyStrip", [](TLayerResumeRecord& r) { r.Engine.Strips[2].State = ssInterrupted; },
               nullptr},
        Damage{"LayerState3", [](TLayerResumeRecord& r) { r.State = 3; }, nullptr},
        Damage{"LayerState7", [](TLayerResumeRecord& r) { r.State = 7; }, nullptr},
        Damage{"StatisticsVersion2", nullptr, [](std::string& b) { PutInt32(b, 9, 2); }},
        Damage{"EngineVersion1", nullptr, [](std::string& b) { PutInt32(b, EngineOffset, 1); }},
        Damage{"StripVersion1", nullptr, [](std::string& b) { PutInt32(b, StripOffset(1), 1); }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(EngineRecord, StripsAreCheckedAgainstTheCalculationRectangle) {
  TEngineRecord engine;
  engine.StripWidth = 16;
  engine.Strips = {{{0, 10, 16, 20}, ssNotStarted, -1, 0, 0}};
  TMemoryStream stream;
  WriteEngineRecord(stream, engine);
  stream.SetPosition(0);
  EXPECT_EQ(1u, ReadEngineRecord(stream, {0, 10, 16, 20}).Strips.size());
  // The same bytes are read again with the top edge moved from 10 to 11, which leaves row 10 of
  // the strip outside. Only the rectangle passed in decides the outcome.
  stream.SetPosition(0);
  EXPECT_THROW(ReadEngineRecord(stream, {0, 11, 16, 20}), EResumeStateError) << "a band that starts below";
}

}  // namespace
}  // namespace zv
