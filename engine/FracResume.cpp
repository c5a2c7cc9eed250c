/*
 * Reads and writes the resume records as flat sequences of fields, so each writer must keep
 * exactly the order its reader expects. The public readers run their work inside ReadResumeRecord;
 * the nested records are read by the ReadChecked functions directly, so one such call surrounds a
 * whole record. Values are checked as they are read, and a record is returned only once it is
 * complete.
 */
#include "engine/FracResume.h"

#include <algorithm>

namespace zv {

namespace {

constexpr int32_t OlderFormBytes = 1964;

bool Inside(const TRect& rect, const TRect& bounds) {
  // Empty rectangles pass, and edges may touch the bounds, since right and bottom are exclusive.
  return rect.Left <= rect.Right && rect.Top <= rect.Bottom && rect.Left >= bounds.Left && rect.Top >= bounds.Top &&
         rect.Right <= bounds.Right && rect.Bottom <= bounds.Bottom;
}

bool ResumesInside(const TStripRecord& strip) {
  // Strict at the right and bottom: a strip with columns 0 to 64 may resume at 63 but not at 64,
  // and an empty strip has no valid resume point.
  return strip.ResumeColumn >= strip.Rect.Left && strip.ResumeColumn < strip.Rect.Right &&
         strip.ResumeRow >= strip.Rect.Top && strip.ResumeRow < strip.Rect.Bottom;
}

TStripRecord ReadCheckedStrip(TStream& stream, const TRect& bounds) {
  if (stream.ReadInt32() != 0) throw EResumeStateError();
  TStripRecord strip;
  strip.Rect.Left = stream.ReadInt32();
  strip.Rect.Top = stream.ReadInt32();
  strip.Rect.Right = stream.ReadInt32();
  strip.Rect.Bottom = stream.ReadInt32();
  strip.State = stream.ReadByte();
  strip.Pass = stream.ReadInt32();
  strip.ResumeColumn = stream.ReadInt32();
  strip.ResumeRow = stream.ReadInt32();
  // The resume point is checked only for an interrupted strip; in other states its values pass
  // unchecked and must not be relied on.
  if (!Inside(strip.Rect, bounds) || strip.State > ssDone || strip.Pass < -1 || strip.Pass > MaxStripPass ||
      (strip.State == ssInterrupted && !ResumesInside(strip)))
    throw EResumeStateError();
  return strip;
}

TEngineRecord ReadCheckedEngine(TStream& stream, const TRect& bounds) {
  if (stream.ReadInt32() != 0) throw EResumeStateError();
  TEngineRecord engine;
  engine.StripWidth = stream.ReadInt32();
  const int32_t count = stream.ReadInt32();
  if (count < 0) throw EResumeStateError();
  for (int32_t i = 0; i < count; ++i) engine.Strips.push_back(ReadCheckedStrip(stream, bounds));
  return engine;
}

void SkipBytes(TStream& stream, int32_t count) {
  uint8_t buffer[512];
  while (count > 0) {
    // For 1964 bytes this reads three chunks of 512 and a last one of 428.
    const int32_t chunk = std::min<int32_t>(count, sizeof buffer);
    stream.ReadBuffer(buffer, chunk);
    count -= chunk;
  }
}

}  // namespace

TStripRecord ReadStripRecord(TStream& stream, const TRect& bounds) {
  return ReadResumeRecord([&] { return ReadCheckedStrip(stream, bounds); });
}

void WriteStripRecord(TStream& stream, const TStripRecord& strip) {
  stream.WriteInt32(0);
  stream.WriteInt32(strip.Rect.Left);
  stream.WriteInt32(strip.Rect.Top);
  stream.WriteInt32(strip.Rect.Right);
  stream.WriteInt32(strip.Rect.Bottom);
  stream.WriteByte(strip.State);
  stream.WriteInt32(strip.Pass);
  stream.WriteInt32(strip.ResumeColumn);
  stream.WriteInt32(strip.ResumeRow);
}

TEngineRecord ReadEngineRecord(TStream& stream, const TRect& bounds) {
  return ReadResumeRecord([&] { return ReadCheckedEngine(stream, bounds); });
}

void WriteEngineRecord(TStream& stream, const TEngineRecord& engine) {
  stream.WriteInt32(0);
  stream.WriteInt32(engine.StripWidth);
  stream.WriteInt32(static_cast<int32_t>(engine.Strips.size()));
  for (const TStripRecord& strip : engine.Strips) WriteStripRecord(stream, strip);
}

TLayerResumeRecord ReadLayerResumeRecord(TStream& stream, const TRect& calculationRect) {
  return ReadResumeRecord([&] {
    TLayerResumeRecord record;
    record.Version = stream.ReadInt32();
    if (record.Version > LayerResumeVersion) throw ELayerError("Unsupported resume state");
    if (record.IsOlderForm()) {
      // Skipping leaves the stream just after the old record; apart from Version, the caller gets
      // default values and no strips.
      SkipBytes(stream, OlderFormBytes);
      return record;
    }
    record.State = stream.ReadByte();
    if (record.State > lsInterrupted) throw EResumeStateError();
    stream.ReadInt32();  // reserved
    record.Statistics = ReadLayerStatisticsRecord(stream);
    record.Engine = ReadCheckedEngine(stream, calculationRect);
    return record;
  });
}

void WriteLayerResumeRecord(TStream& stream, const TLayerResumeRecord& record) {
  // Writes the current version rather than record.Version, because the fields that follow are in
  // the current layout.
  stream.WriteInt32(LayerResumeVersion);
  stream.WriteByte(record.State);
  stream.WriteInt32(0);
  WriteLayerStatisticsRecord(stream, record.Statistics);
  WriteEngineRecord(stream, record.Engine);
}

}  // namespace zv
