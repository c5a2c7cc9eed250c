#pragma once
// What the Timeline window does to the keys its rows select: move and stretch them in time, insert,
// delete, and set their frames and interpolation. A key's time is (frame - 1) x time per frame in 32
// bits, so every edit first computes where its keys would land, in 64 bits, and is refused whole when
// one would fall before frame 1 or past the last frame whose time fits; nothing wraps. The caller opens
// the document's update around each edit (one undo step; a drag merges its steps).
#include <cstdint>
#include <functional>
#include <vector>

#include "ui/animation/core/TimelineNodes.h"

namespace zv {

// Runs an edit of the keys inside the update of the model they belong to (the document's guard), so the
// edit is one undo step and a failed one leaves the model as it was; without a model the edit runs alone.
using TTimelineApply = std::function<void(const std::function<void()>& edit)>;

// The last frame whose key time fits 32 bits at the time per frame.
int32_t MaxKeyFrame(int32_t timePerFrame);
bool IsValidKeyFrame(int64_t frame, int32_t timePerFrame);

// The earliest / latest selected key frame of the rows (rows selected whole count with their first /
// last key); 0 when nothing with keys is selected.
int32_t EarliestSelectedFrame(const std::vector<TTimelineNode*>& rows);
int32_t LatestSelectedFrame(const std::vector<TTimelineNode*>& rows);

// Maps the selected keys linearly so that oldFirst goes to newFirst and oldLast to newLast; with equal
// old ends the keys move by the end that moved. A row whose keys an ancestor row already moved is
// skipped, so no key moves twice. False (and nothing changed) when a key would leave the valid frames.
bool ScaleSelection(const std::vector<TTimelineNode*>& rows, int32_t oldFirst, int32_t oldLast, int32_t newFirst,
                    int32_t newLast, int32_t timePerFrame);
// Every selected key by d frames.
bool MoveSelection(const std::vector<TTimelineNode*>& rows, int32_t frames, int32_t timePerFrame);
// A handle of the focus row dragged by d frames: the left handle moves the row's first key and keeps
// the latest selected key, the right one moves its last key and keeps the earliest.
bool StretchSelection(const std::vector<TTimelineNode*>& rows, TTimelineNode& focus, bool rightHandle, int32_t frames,
                      int32_t timePerFrame);
// Rows selected whole lose every key below them; rows with selected keys lose those.
void DeleteSelection(const std::vector<TTimelineNode*>& rows);
// A key of the row's value at the frame; its index, or -1 when refused.
int32_t InsertKey(TTimelineNode& row, int32_t frame, int32_t timePerFrame);
// The row's keys stretched so that its first (or last) key lands on the frame and the other end stays.
bool SetRowBegin(TTimelineNode& row, int32_t frame, int32_t timePerFrame);
bool SetRowEnd(TTimelineNode& row, int32_t frame, int32_t timePerFrame);

// The selected keys of the rows, in row order then key order.
std::vector<IAnimationKey*> SelectedKeys(const std::vector<TTimelineNode*>& rows);
bool SetKeyFrames(const std::vector<IAnimationKey*>& keys, int32_t frame, int32_t timePerFrame);
// Kinds 0..2; side 0 in, 1 out.
void SetKeyKinds(const std::vector<IAnimationKey*>& keys, int32_t side, int32_t kind);

}  // namespace zv
