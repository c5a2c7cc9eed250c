#pragma once
// The geometry of the Timeline window's key grid, apart from its painting: where a frame lies, which
// row, key or part of a key range is under the mouse, the scroll range, zooming, and how a drag in
// pixels turns into moves by whole frames. The scale (pixels per frame x 1024) is clamped whenever it
// is set, so no zoom can make a division by zero or a coordinate that leaves 32 bits; content
// coordinates are 64-bit.
#include <cstdint>
#include <vector>

namespace zv {

// Frame 1 starts this far into the content, and the range ends as far past the last frame.
constexpr int32_t TimelineMargin = 120;
// The pixel distance within which a click hits a key, and the band on each row border that hits no row.
constexpr int32_t TimelineKeyReach = 4;
constexpr int32_t MinTimelineScale = 8;          // 1/128 pixel per frame
constexpr int32_t MaxTimelineScale = 1 << 20;    // 1024 pixels per frame
constexpr int32_t DefaultTimelineScale = 3072;   // 3 pixels per frame
// The scroll range never passes this, so every client coordinate fits an int.
constexpr int64_t MaxTimelineRange = int64_t{1} << 30;

// A scale within [MinTimelineScale, MaxTimelineScale]; anything outside (a stored setting, a fit to a
// tiny view) takes the nearer bound.
int32_t ClampTimelineScale(int64_t scale);

// Where the mouse is on a row's key range.
enum TRangeHit : uint8_t { rhBody = 0, rhLeftHandle = 1, rhRightHandle = 2, rhNone = 3 };

class TTimelineGeometry {
public:
  int32_t Scale() const { return FScale; }
  int32_t FrameCount() const { return FFrameCount; }
  int32_t ClientWidth() const { return FClientWidth; }
  int64_t HScroll() const { return FHScroll; }
  int32_t VScroll() const { return FVScroll; }
  int32_t RowCount() const { return FRowCount; }
  int32_t RowHeight() const { return FRowHeight; }
  // The first frame shown (1, or row 0's first key when earlier) and the last (the frame count, or
  // row 0's last key when later).
  int32_t Origin() const { return FOrigin; }
  int32_t LastFrame() const { return FLast; }

  // Keeps the frame under the middle of the view in the middle.
  void SetScale(int64_t scale);
  void ZoomIn();
  void ZoomOut();
  // The frames 1..frame count across the view with 16 pixels either side.
  void FitAll();
  void CenterView();
  void SetFrameCount(int32_t count);
  void SetClientWidth(int32_t width);
  void SetRowCount(int32_t count);
  void SetRowHeight(int32_t height);
  // Row 0's key range (last < first: none).
  void SetRange(int32_t firstKey, int32_t lastKey);
  // Clamped to the scroll range.
  void SetHScroll(int64_t position);
  void SetVScroll(int32_t position);

  // X(f): the content x of a frame; the client x subtracts the scroll position.
  int64_t ContentX(int32_t frame) const;
  int64_t ClientX(int32_t frame) const { return ContentX(frame) - FHScroll; }
  // The frame at a client x, saturated to 32 bits.
  int32_t FrameAt(int64_t x) const;
  // The content width the horizontal scroll bar spans (0 without rows).
  int64_t HRange() const;
  int64_t MaxHScroll() const;
  int32_t RowTop(int32_t row) const { return row * FRowHeight - FVScroll; }
  // The row at a client y; -1 outside the rows and in the 4-pixel band on each row border.
  int32_t RowAt(int32_t y) const;
  // The index of the key nearest to client x among the frames given in key order, the earlier one on
  // a tie; -1 when it is further than 4 pixels.
  int32_t KeyAt(const std::vector<int32_t>& keyFrames, int32_t x) const;
  TRangeHit RangeHit(int32_t firstKey, int32_t lastKey, int32_t x) const;

private:
  void Recompute();
  int32_t FScale = DefaultTimelineScale;
  int32_t FFrameCount = 100;
  int32_t FClientWidth = 400;
  int64_t FHScroll = 0;
  int32_t FVScroll = 0;
  int32_t FRowCount = 0;
  int32_t FRowHeight = 18;
  int32_t FOrigin = 1;
  int32_t FLast = 100;
  int32_t FFirstKey = 1, FLastKey = 0;
};

// Turns the mouse positions of a drag into moves by whole frames: each step gives the frames moved
// since the last one, and the pixels left over carry to the next.
class TTimelineDragStepper {
public:
  explicit TTimelineDragStepper(int32_t startX = 0) : FLastX(startX) {}
  // The frames the mouse moved to x at the scale; the last x advances by exactly those frames.
  int32_t Step(int32_t x, int32_t scale);
  int32_t LastX() const { return FLastX; }

private:
  int32_t FLastX;
};

}  // namespace zv
