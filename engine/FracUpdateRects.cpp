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

int64_t RectArea(const TRect& rect) {
  if (IsRectEmpty(rect)) return 0;
  return (static_cast<int64_t>(rect.Right) - rect.Left) * (static_cast<int64_t>(rect.Bottom) - rect.Top);
}

// ---- TUpdateRectList

void TUpdateRectList::AddLocked(const TRect& rect) {
  if (IsRectEmpty(rect)) return;
  const size_t count = FRects.size();
  for (size_t k = 0; k < 4 && k < count; ++k) {
    TRect& entry = FRects[count - 1 - k];
    const TRect joined = UnionRect(entry, rect);
    if (RectArea(rect) + RectArea(entry) >= RectArea(joined)) {
      entry = joined;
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
  std::vector<TRect> taken;
  taken.swap(FRects);
  for (TUpdateRect* rect : FRegistered) AddLocked(rect->FCurrent);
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

TUpdateRect::~TUpdateRect() { FList.Unregister(this); }

void TUpdateRect::SetCurrent(const TRect& rect) {
  TLocker<TUpdateRectList> lock(FList);
  FCurrent = rect;
  FList.AddLocked(rect);
}

void TUpdateRect::AddRect(const TRect& rect) { FList.Add(rect); }

TRect TUpdateRect::GetCurrent() {
  TLocker<TUpdateRectList> lock(FList);
  return FCurrent;
}

}  // namespace zv
