/*
 * Turns each time edit of the selected rows into one linear map from an old span of frames to a
 * new one. A row's selection is first reduced to its earliest and latest key; moving, stretching
 * and setting a row's end then pick the two spans and hand them to ScaleSelection, which checks
 * all rows before it changes a key. Deleting, inserting and setting key properties go straight to
 * the animated values and don't use the map.
 */
#include "ui/animation/core/TimelineEdits.h"

#include <algorithm>

#include "foundation/CommonUtils.h"

namespace zv {

namespace {

struct TKeySpanOf {
  int32_t First = 1, Last = 0;  // last < first: none
};

// The span of the keys the row's selection covers.
TKeySpanOf SelectedSpan(TTimelineNode& row) {
  TKeySpanOf span;
  // A row selected whole takes the ends of its range as they are, so a range without keys stays an
  // empty span.
  if (row.Selection() == tsWhole) {
    if (IAnimatedRange* range = row.GetAnimated()) {
      span.First = range->GetFirstKeyFrame();
      span.Last = range->GetLastKeyFrame();
    }
  } else if (row.Selection() == tsKeys) {
    IAnimatedObject* value = row.GetAnimatedObject();
    bool any = false;
    for (int32_t i = 0; value && i < value->GetKeyCount(); ++i) {
      if (!row.IsKeySelected(i)) continue;
      const int32_t frame = value->GetKey(i)->GetFrame();
      // The first selected key sets both ends. Merging it with the default 1..0 would pull the
      // start to 1: a lone key at frame 5 would give 1..5.
      span.First = any ? std::min(span.First, frame) : frame;
      span.Last = any ? std::max(span.Last, frame) : frame;
      any = true;
    }
  }
  return span;
}

// Equal old ends have no slope, so the frame only shifts. Otherwise it keeps its proportion: with
// 10..20 mapped to 10..40, frame 15 goes to 10 + 5 * 30 / 10 = 25.
int64_t MapFrame(int64_t frame, int64_t oldFirst, int64_t oldLast, int64_t newFirst, int64_t newLast) {
  if (oldFirst == oldLast) return frame + (newFirst - oldFirst);
  return newFirst + MulDiv(frame - oldFirst, newLast - newFirst, oldLast - oldFirst);
}

}  // namespace

// The time of a key is (frame - 1) x timePerFrame, hence the + 1. At 160 units per frame the
// quotient is 13421772 and the last frame 13421773.
int32_t MaxKeyFrame(int32_t timePerFrame) { return INT32_MAX / std::max(timePerFrame, 1) + 1; }

bool IsValidKeyFrame(int64_t frame, int32_t timePerFrame) { return frame >= 1 && frame <= MaxKeyFrame(timePerFrame); }

int32_t EarliestSelectedFrame(const std::vector<TTimelineNode*>& rows) {
  int32_t result = 0;
  for (TTimelineNode* row : rows) {
    const TKeySpanOf span = SelectedSpan(*row);
    if (span.Last >= span.First) result = result == 0 ? span.First : std::min(result, span.First);
  }
  return result;
}

int32_t LatestSelectedFrame(const std::vector<TTimelineNode*>& rows) {
  int32_t result = 0;
  // A flag marks the first span found, so a last key at frame 0 or below still counts.
  bool any = false;
  for (TTimelineNode* row : rows) {
    const TKeySpanOf span = SelectedSpan(*row);
    if (span.Last < span.First) continue;
    result = any ? std::max(result, span.Last) : span.Last;
    any = true;
  }
  return result;
}

bool ScaleSelection(const std::vector<TTimelineNode*>& rows, int32_t oldFirst, int32_t oldLast, int32_t newFirst,
                    int32_t newLast, int32_t timePerFrame) {
  if (oldFirst == oldLast) {
    // The end that moved gives the shift: 10..10 to 10..14 shifts by 4, and both new ends become
    // 14. StretchSelection relies on this when its fixed end and its dragged end are the same
    // frame.
    const int64_t shift = newFirst != oldFirst ? int64_t{newFirst} - oldFirst : int64_t{newLast} - oldLast;
    newFirst = newLast = static_cast<int32_t>(std::clamp<int64_t>(oldFirst + shift, INT32_MIN, INT32_MAX));
  }
  // Where the ends of every selection would go: a linear map sends the ends to the extremes.
  struct TRecord {
    TTimelineNode* Row;
    int32_t First, Last;
  };
  // The first pass only checks and records. No key changes until every row has passed, which is
  // what lets a refusal leave them all as they were.
  std::vector<TRecord> records;
  for (TTimelineNode* row : rows) {
    if (row->Selection() == tsNone || row->GetAnimated() == nullptr) continue;
    const TKeySpanOf span = SelectedSpan(*row);
    if (span.Last < span.First) continue;
    for (int32_t end : {span.First, span.Last})
      if (!IsValidKeyFrame(MapFrame(end, oldFirst, oldLast, newFirst, newLast), timePerFrame)) return false;
    // The ends of the row's whole range are kept, not those of its selection. The second pass
    // compares them to see whether an earlier row has already moved these keys.
    records.push_back({row, row->GetAnimated()->GetFirstKeyFrame(), row->GetAnimated()->GetLastKeyFrame()});
  }
  // A pure shift is passed on as a span one frame wide with slope 1, so the old width is not zero:
  // 10 to 14 becomes 10..11 to 14..15.
  const int32_t a = oldFirst, b = oldFirst == oldLast ? oldFirst + 1 : oldLast;
  const int32_t c = newFirst, d = oldFirst == oldLast ? newFirst + 1 : newLast;
  for (const TRecord& record : records) {
    IAnimatedRange* range = record.Row->GetAnimated();
    if (range->GetFirstKeyFrame() != record.First || range->GetLastKeyFrame() != record.Last) continue;
    if (record.Row->Selection() == tsKeys) {
      if (IAnimatedObject* value = record.Row->GetAnimatedObject()) {
        auto* keys = dynamic_cast<TKeysTimelineNode*>(record.Row);
        std::vector<bool> mask = keys ? keys->SelectedMask() : std::vector<bool>();
        // Keys beyond the mask would move too: the mask covers every key.
        mask.resize(static_cast<size_t>(value->GetKeyCount()), false);
        value->ScaleSelectedKeyFrames(a, b, c, d, mask);
      }
    } else {
      range->ScaleKeyFrames(a, b, c, d);
    }
  }
  return true;
}

bool MoveSelection(const std::vector<TTimelineNode*>& rows, int32_t frames, int32_t timePerFrame) {
  return ScaleSelection(rows, 0, 0, frames, frames, timePerFrame);
}

bool StretchSelection(const std::vector<TTimelineNode*>& rows, TTimelineNode& focus, bool rightHandle, int32_t frames,
                      int32_t timePerFrame) {
  IAnimatedRange* range = focus.GetAnimated();
  if (range == nullptr || range->GetLastKeyFrame() < range->GetFirstKeyFrame()) return false;
  // The sum is made in 64 bits and checked before the casts below narrow it.
  const int64_t moved = int64_t{rightHandle ? range->GetLastKeyFrame() : range->GetFirstKeyFrame()} + frames;
  if (!IsValidKeyFrame(moved, timePerFrame)) return false;
  if (rightHandle) {
    // The fixed end comes from all selected rows, the dragged end from the focus row. With the
    // earliest key at 5 and the focus row's last key at 25, a drag by 10 maps 5..25 to 5..35, and
    // a key at 15 lands on 20.
    const int32_t y = EarliestSelectedFrame(rows), b = range->GetLastKeyFrame();
    return ScaleSelection(rows, y, b, y, static_cast<int32_t>(moved), timePerFrame);
  }
  const int32_t a = range->GetFirstKeyFrame(), z = LatestSelectedFrame(rows);
  return ScaleSelection(rows, a, z, static_cast<int32_t>(moved), z, timePerFrame);
}

void DeleteSelection(const std::vector<TTimelineNode*>& rows) {
  for (TTimelineNode* row : rows) {
    if (row->Selection() == tsWhole) {
      if (IAnimatedRange* range = row->GetAnimated()) range->ClearKeys();
    } else if (row->Selection() == tsKeys) {
      IAnimatedObject* value = row->GetAnimatedObject();
      if (value == nullptr) continue;
      const std::vector<bool> mask = dynamic_cast<TKeysTimelineNode&>(*row).SelectedMask();
      // Going from the last index down keeps the indices still to be visited unchanged by a
      // deletion.
      for (size_t i = mask.size(); i-- > 0;)
        if (mask[i]) value->DeleteKey(static_cast<int32_t>(i));
    }
  }
}

int32_t InsertKey(TTimelineNode& row, int32_t frame, int32_t timePerFrame) {
  IAnimatedObject* value = row.GetAnimatedObject();
  if (value == nullptr || !IsValidKeyFrame(frame, timePerFrame)) return -1;
  return value->AddKey(frame);
}

namespace {

// The row's whole range maps, whatever it selects: its first (or last) key to the frame, the other end
// staying; a single key moves.
bool SetRowEnd(TTimelineNode& row, int32_t frame, bool last, int32_t timePerFrame) {
  IAnimatedRange* range = row.GetAnimated();
  if (range == nullptr || range->GetLastKeyFrame() < range->GetFirstKeyFrame()) return false;
  const int32_t first = range->GetFirstKeyFrame(), end = range->GetLastKeyFrame();
  // ScaleSelection maps what is selected, so the row must be selected whole for all its keys to
  // follow. It stays so afterwards, also when the edit is refused.
  if (row.Selection() != tsWhole) row.SetSelection(tsWhole);
  if (first == end) return ScaleSelection({&row}, first, end, frame, frame, timePerFrame);
  return last ? ScaleSelection({&row}, first, end, first, frame, timePerFrame)
              : ScaleSelection({&row}, first, end, frame, end, timePerFrame);
}

}  // namespace

bool SetRowBegin(TTimelineNode& row, int32_t frame, int32_t timePerFrame) { return SetRowEnd(row, frame, false, timePerFrame); }

// The fourth argument picks the helper above, so this does not call itself.
bool SetRowEnd(TTimelineNode& row, int32_t frame, int32_t timePerFrame) { return SetRowEnd(row, frame, true, timePerFrame); }

std::vector<IAnimationKey*> SelectedKeys(const std::vector<TTimelineNode*>& rows) {
  std::vector<IAnimationKey*> keys;
  for (TTimelineNode* row : rows) {
    if (row->Selection() != tsKeys) continue;
    IAnimatedObject* value = row->GetAnimatedObject();
    for (int32_t i = 0; value && i < value->GetKeyCount(); ++i)
      if (row->IsKeySelected(i)) keys.push_back(value->GetKey(i));
  }
  return keys;
}

bool SetKeyFrames(const std::vector<IAnimationKey*>& keys, int32_t frame, int32_t timePerFrame) {
  if (!IsValidKeyFrame(frame, timePerFrame)) return false;
  // Pointers rather than indices keep naming the same keys if a new frame changes their order.
  for (IAnimationKey* key : keys) key->SetFrame(frame);
  return true;
}

void SetKeyKinds(const std::vector<IAnimationKey*>& keys, int32_t side, int32_t kind) {
  // The kind is checked before the cast to 8 bits, which would turn 256 into 0.
  if (kind < ikNone || kind > ikSmooth) return;
  for (IAnimationKey* key : keys) {
    if (side == 0)
      key->SetInKind(static_cast<uint8_t>(kind));
    else
      key->SetOutKind(static_cast<uint8_t>(kind));
  }
}

}  // namespace zv
