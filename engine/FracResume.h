#pragma once
// The records that let an interrupted calculation continue: one per strip, the strip list of a
// layer's calculation, and the layer's resume state around them. Fractal files store them and
// render servers return strips in them, so every reader checks the whole record against the layer
// before it returns, and a damaged record changes nothing.
#include <cstdint>
#include <vector>

#include "engine/FracStatistics.h"
#include "platform/Exception.h"
#include "platform/Geometry.h"
#include "platform/Stream.h"

namespace zv {

class ELayerError : public Exception {
public:
  using Exception::Exception;
};

// States of a strip.
constexpr uint8_t ssNotStarted = 0;
constexpr uint8_t ssRunning = 1;
constexpr uint8_t ssInterrupted = 2;
constexpr uint8_t ssDone = 3;

// Calculation states of a layer.
constexpr uint8_t lsIdle = 0;  // idle or done
constexpr uint8_t lsCalculating = 1;
constexpr uint8_t lsInterrupted = 2;

// Passes of a strip: -1 before its first multi-pass run, else a block level, at most the largest
// start level of the multi-pass methods.
constexpr int32_t MaxStripPass = 4;

// One strip: int32 version 0, rectangle (right and bottom exclusive), state byte, pass and resume
// point; 33 bytes.
struct TStripRecord {
  TRect Rect;
  uint8_t State = ssNotStarted;
  int32_t Pass = -1;
  int32_t ResumeColumn = 0;
  int32_t ResumeRow = 0;
  bool operator==(const TStripRecord&) const = default;
};

// EResumeStateError unless the version is 0, the rectangle lies inside the bounds, the state and
// pass are known, and an interrupted strip resumes inside its rectangle.
TStripRecord ReadStripRecord(TStream& stream, const TRect& bounds);
void WriteStripRecord(TStream& stream, const TStripRecord& strip);

// The strips of a layer's calculation: int32 version 0, strip width, strip count, the strips.
struct TEngineRecord {
  int32_t StripWidth = 0;
  std::vector<TStripRecord> Strips;
};

// The strips are read one by one, so a count beyond the data ends with the data.
TEngineRecord ReadEngineRecord(TStream& stream, const TRect& bounds);
void WriteEngineRecord(TStream& stream, const TEngineRecord& engine);

constexpr int32_t LayerResumeVersion = 256;

// A layer's resume state: int32 version 256, the layer's state byte, int32 reserved 0, the layer
// statistics record and the engine record. Versions below 256 are an older form whose 1964 bytes
// are skipped.
struct TLayerResumeRecord {
  int32_t Version = LayerResumeVersion;
  uint8_t State = lsIdle;
  TLayerStatisticsRecord Statistics;
  TEngineRecord Engine;

  bool IsOlderForm() const { return Version < LayerResumeVersion; }
  // An older form of version 2 wants a new calculation.
  bool NeedsRecalculation() const { return Version == 2; }
};

// Strips are checked against the layer's calculation rectangle. A newer version raises ELayerError
// "Unsupported resume state"; a damaged record EResumeStateError.
TLayerResumeRecord ReadLayerResumeRecord(TStream& stream, const TRect& calculationRect);
void WriteLayerResumeRecord(TStream& stream, const TLayerResumeRecord& record);

}  // namespace zv
