#pragma once
// The dirty rectangles of a document: calculation threads add the rows they are about to compute,
// and the display thread takes the whole list every few hundred milliseconds. Each strip owns one
// TUpdateRect whose current rectangle stays dirty until the strip moves on, so rows still being
// written are merged again at the next take.
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/CommonClasses.h"
#include "foundation/GenUtils.h"  // RectArea
#include "platform/Geometry.h"

namespace zv {

class TUpdateRect;

// Every operation holds the list's lock.
class TUpdateRectList : public TLockedObject {
public:
  // Every strip's TUpdateRect is freed before the list.
  TUpdateRectList() = default;
  TUpdateRectList(const TUpdateRectList&) = delete;
  TUpdateRectList& operator=(const TUpdateRectList&) = delete;

  // A rectangle of zero area is ignored. Otherwise it joins one of the last four entries (newest
  // first) whose union it does not make larger than both areas together, else it is appended.
  void Add(const TRect& rect);
  // Hands over every rectangle and starts again with the current rectangles of the registered
  // strips.
  std::vector<TRect> Take();
  // The rectangles in the list now, without the rows strips still hold for the next take.
  int32_t Count();

private:
  friend class TUpdateRect;
  void AddLocked(const TRect& rect);
  void Register(TUpdateRect* rect);
  void Unregister(TUpdateRect* rect);

  std::vector<TRect> FRects;  // guarded by the lock
  std::vector<TUpdateRect*> FRegistered;  // guarded by the lock
};

// One strip's share of the list; registered while it lives.
class TUpdateRect : public TObject {
public:
  explicit TUpdateRect(TUpdateRectList& list);
  ~TUpdateRect() override;
  TUpdateRect(const TUpdateRect&) = delete;
  TUpdateRect& operator=(const TUpdateRect&) = delete;

  // The rows the strip works on now; they are in the next take, and again at every take while
  // current. Rows that join the strip's earlier ones wait in the strip, so a calculation thread
  // takes the list's lock only when it moves elsewhere, not for every row.
  void SetCurrent(const TRect& rect);
  void AddRect(const TRect& rect);
  TRect GetCurrent();

private:
  friend class TUpdateRectList;

  TUpdateRectList& FList;
  std::mutex FLock;  // taken after the list's lock, never before it
  TRect FCurrent;    // guarded by FLock
  TRect FWaiting;    // guarded by FLock: rows set current since the last take, not yet in the list
};

// Zero area: no pixel inside.
inline bool IsRectEmpty(const TRect& rect) { return rect.Right <= rect.Left || rect.Bottom <= rect.Top; }
// The smallest rectangle holding both; an empty one adds nothing.
TRect UnionRect(const TRect& a, const TRect& b);
// The common part; a rectangle of zero area when they do not meet.
TRect IntersectRect(const TRect& a, const TRect& b);

}  // namespace zv
