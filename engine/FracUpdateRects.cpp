/*
 * Gathers dirty rectangles from several strips and hands them over in one go. SetCurrent grows the
 * strip's own waiting rectangle and passes it to the list only when the strip jumps elsewhere.
 * Take collects what still waits in the registered strips, empties the list and seeds it again
 * with their current rectangles.
 */
#include "engine/FracUpdateRects.h"

#include <algorithm>

namespace zv {

TRect UnionRect(const TRect& a, const TRect& b) {
  if (IsRectEmpty(a)) return b;
  if (IsRectEmpty(b)) return a;
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

TRect IntersectRect(const TRect& a, const TRect& b) {
  const TRect common{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                     std::min(a.Bottom, b.Bottom)};
  return IsRectEmpty(common) ? TRect{} : common;
}

// ---- TUpdateRectList

namespace {

// True when the union of the two is no larger than both areas together.
bool Joins(const TRect& entry, const TRect& rect) {
  // Rows 0-1 and 1-2 of width 100 have areas 100 + 100 against a union of 200, so they join; rows
  // 0-1 and 5-6 would need 600 and stay apart.
  return RectArea(rect) + RectArea(entry) >= RectArea(UnionRect(entry, rect));
}

}  // namespace

void TUpdateRectList::AddLocked(const TRect& rect) {
  if (IsRectEmpty(rect)) return;
  const size_t count = FRects.size();
  for (size_t k = 0; k < 4 && k < count; ++k) {
    TRect& entry = FRects[count - 1 - k];
    if (Joins(entry, rect)) {
      entry = UnionRect(entry, rect);
      return;
    }
  }
  FRects.push_back(rect);
}

void TUpdateRectList::Add(const TRect& rect) {
  TLocker<TUpdateRectList> lock(*this);
  AddLocked(rect);
}

std::vector<TRect> TUpdateRectList::Take() {
  TLocker<TUpdateRectList> lock(*this);
  std::vector<TRect> currents;
  currents.reserve(FRegistered.size());
  for (TUpdateRect* rect : FRegistered) {
    std::lock_guard<std::mutex> guard(rect->FLock);
    AddLocked(rect->FWaiting);
    rect->FWaiting = TRect{};
    currents.push_back(rect->FCurrent);
  }
  std::vector<TRect> taken;
  taken.swap(FRects);
  // Added after the swap, so they open the next list instead of going out twice in this one.
  for (const TRect& current : currents) AddLocked(current);
  return taken;
}

int32_t TUpdateRectList::Count() {
  TLocker<TUpdateRectList> lock(*this);
  return static_cast<int32_t>(FRects.size());
}

void TUpdateRectList::Register(TUpdateRect* rect) {
  TLocker<TUpdateRectList> lock(*this);
  FRegistered.push_back(rect);
}

void TUpdateRectList::Unregister(TUpdateRect* rect) {
  TLocker<TUpdateRectList> lock(*this);
  FRegistered.erase(std::remove(FRegistered.begin(), FRegistered.end(), rect), FRegistered.end());
}

// ---- TUpdateRect

TUpdateRect::TUpdateRect(TUpdateRectList& list) : FList(list) { FList.Register(this); }

TUpdateRect::~TUpdateRect() {
  TLocker<TUpdateRectList> lock(FList);
  // FCurrent needs no adding: it is part of FWaiting or the last Take put it into the list.
  FList.AddLocked(FWaiting);
  FList.Unregister(this);
}

void TUpdateRect::SetCurrent(const TRect& rect) {
  TRect moved;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FCurrent = rect;
    // An empty rectangle ends the current rows but leaves FWaiting for the next take.
    if (IsRectEmpty(rect)) return;
    if (IsRectEmpty(FWaiting) || Joins(FWaiting, rect)) {
      FWaiting = UnionRect(FWaiting, rect);
      return;
    }
    moved = FWaiting;
    FWaiting = rect;
  }
  // FLock is released by now: Take asks for it while holding the list's lock, so nesting them the
  // other way could deadlock.
  FList.Add(moved);
}

void TUpdateRect::AddRect(const TRect& rect) { FList.Add(rect); }

TRect TUpdateRect::GetCurrent() {
  std::lock_guard<std::mutex> guard(FLock);
  return FCurrent;
}

}  // namespace zv
