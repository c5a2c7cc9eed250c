/*
 * Converts between frames and pixels at a scale of pixels per frame x 1024, and answers hit tests
 * from that. The setters store their input and most then call Recompute, which derives the shown
 * frames and brings the horizontal scroll position back into range. Drawing and hit testing share
 * ContentX, less the scroll position.
 */
#include "ui/animation/core/TimelineGeometry.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/CommonUtils.h"

namespace zv {

namespace {

int32_t Saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t ClampTimelineScale(int64_t scale) {
  return static_cast<int32_t>(std::clamp<int64_t>(scale, MinTimelineScale, MaxTimelineScale));
}

// With origin 1 and scale 3072, frame 11 lies at 10 * 3072 / 1024 + 120 = 150.
int64_t TTimelineGeometry::ContentX(int32_t frame) const {
  return MulDiv(int64_t{frame} - FOrigin, FScale, 1024) + TimelineMargin;
}

int32_t TTimelineGeometry::FrameAt(int64_t x) const {
  return Saturate(FOrigin + MulDiv(x + FHScroll - TimelineMargin, 1024, FScale));
}

int64_t TTimelineGeometry::HRange() const {
  if (FRowCount == 0) return 0;
  const int64_t content = MulDiv(int64_t{FLast} - FOrigin, FScale, 1024) + 2 * TimelineMargin;
  // With rows the range is at least a pixel wider than the view. 100 frames at scale 3072 need 297
  // + 240 = 537 pixels, so a view of 400 scrolls up to 137.
  return std::min(std::max<int64_t>(FClientWidth + 1, content), MaxTimelineRange);
}

int64_t TTimelineGeometry::MaxHScroll() const { return std::max<int64_t>(0, HRange() - FClientWidth); }

void TTimelineGeometry::SetHScroll(int64_t position) { FHScroll = std::clamp<int64_t>(position, 0, MaxHScroll()); }

void TTimelineGeometry::SetVScroll(int32_t position) {
  const int32_t most = std::max(0, FRowCount * FRowHeight);
  FVScroll = std::clamp(position, 0, most);
}

void TTimelineGeometry::Recompute() {
  FOrigin = std::min(1, FFirstKey);
  FLast = FLastKey >= FFirstKey ? std::max(FFrameCount, FLastKey) : FFrameCount;
  if (FRowCount == 0) {
    FOrigin = 1;
    FLast = FFrameCount;
  }
  // This comes last because the scroll limit depends on the origin and last frame set above.
  FHScroll = std::clamp<int64_t>(FHScroll, 0, MaxHScroll());
}

void TTimelineGeometry::SetRange(int32_t firstKey, int32_t lastKey) {
  FFirstKey = firstKey;
  FLastKey = lastKey;
  Recompute();
}

void TTimelineGeometry::SetScale(int64_t scale) {
  const int32_t middle = FClientWidth / 2;
  // The middle frame must be read at the old scale. For a view of 400 scrolled by 70 at scale 3072
  // it is 51; at 6144 that frame lies at 420, so the scroll becomes 220.
  const int32_t frame = FrameAt(middle);
  FScale = ClampTimelineScale(scale);
  Recompute();
  SetHScroll(ContentX(frame) - middle);
}

void TTimelineGeometry::ZoomIn() { SetScale(MulDiv(FScale, 4, 3)); }

void TTimelineGeometry::ZoomOut() { SetScale(MulDiv(FScale, 3, 4)); }

void TTimelineGeometry::FitAll() {
  FScale = ClampTimelineScale(MulDiv(int64_t{FClientWidth} - 32, 1024, std::max(FFrameCount, 1)));
  Recompute();
  CenterView();
}

void TTimelineGeometry::CenterView() {
  const int64_t a = ContentX(1), b = ContentX(FFrameCount);
  // Frames too wide for the view start 16 pixels from its left edge; otherwise their middle is
  // centered, as far as the scroll limits allow.
  if (b - a > int64_t{FClientWidth} - 32)
    SetHScroll(a - 16);
  else
    SetHScroll((a + b - FClientWidth) / 2);
}

void TTimelineGeometry::SetFrameCount(int32_t count) {
  FFrameCount = std::max(count, 1);
  Recompute();
}

void TTimelineGeometry::SetClientWidth(int32_t width) {
  FClientWidth = std::max(width, 0);
  Recompute();
}

void TTimelineGeometry::SetRowCount(int32_t count) {
  FRowCount = std::max(count, 0);
  Recompute();
  SetVScroll(FVScroll);
}

void TTimelineGeometry::SetRowHeight(int32_t height) { FRowHeight = std::max(height, 1); }

int32_t TTimelineGeometry::RowAt(int32_t y) const {
  const int64_t at = int64_t{y} + FVScroll;
  if (at < 0) return -1;
  const int64_t row = at / FRowHeight;
  if (row >= FRowCount) return -1;
  // Two pixels on either side of a border hit no row: at height 18 these are 16 to 19.
  if ((at + 2) % FRowHeight < TimelineKeyReach) return -1;
  return static_cast<int32_t>(row);
}

int32_t TTimelineGeometry::KeyAt(const std::vector<int32_t>& keyFrames, int32_t x) const {
  int32_t best = -1;
  int64_t bestDistance = 0;
  for (size_t i = 0; i < keyFrames.size(); ++i) {
    const int64_t distance = std::llabs(ClientX(keyFrames[i]) - x);
    if (best < 0 || distance < bestDistance) {
      best = static_cast<int32_t>(i);
      bestDistance = distance;
    }
  }
  return best >= 0 && bestDistance <= TimelineKeyReach ? best : -1;
}

TRangeHit TTimelineGeometry::RangeHit(int32_t firstKey, int32_t lastKey, int32_t x) const {
  if (lastKey < firstKey) return rhNone;
  const int64_t a = ClientX(firstKey), b = ClientX(lastKey);
  // For keys at 100 and 200 the body is 96..204, the left handle 88..95 and the right one
  // 205..212.
  if (x >= a - 4 && x <= b + 4) return rhBody;
  if (x > b + 4 && x <= b + 12) return rhRightHandle;
  if (x >= a - 12 && x < a - 4) return rhLeftHandle;
  return rhNone;
}

int32_t TTimelineDragStepper::Step(int32_t x, int32_t scale) {
  scale = ClampTimelineScale(scale);
  const int32_t frames = Saturate(MulDiv(int64_t{x} - FLastX, 1024, scale));
  // At scale 3072 a move from 100 to 110 gives 3 frames and a last x of 109; the odd pixel counts
  // in the next step.
  if (frames != 0) FLastX = Saturate(FLastX + MulDiv(frames, scale, 1024));
  return frames;
}

}  // namespace zv
