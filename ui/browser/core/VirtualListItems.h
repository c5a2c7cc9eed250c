#pragma once
// The items behind the browser's list (and the editor's entry list): caption, type, two numeric sort
// keys, icon, rating group and the texts of the other columns, sorted by a compare event.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/GenFileTypes.h"

namespace zv {

struct TVirtualListItem {
  std::string Caption;
  intptr_t Data = 0;
  TFileTypeIndex Type = ftNoType;
  double Value1 = 0;
  double Value2 = 0;
  int ImageIndex = -1;
  int RatingGroup = -1;
  std::vector<std::string> SubItems;
};

class TVirtualListItems {
public:
  // Below 0 when the first item comes before the second.
  using TCompare = std::function<int(const TVirtualListItem&, const TVirtualListItem&)>;

  TVirtualListItem& Add(TFileTypeIndex type);
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TVirtualListItem& Items(int index) { return *FItems.at(static_cast<size_t>(index)); }
  void SetCapacity(int count) { FItems.reserve(static_cast<size_t>(count < 0 ? 0 : count)); }
  // The compare event's answer; 0 without one.
  int Compare(const TVirtualListItem& a, const TVirtualListItem& b) const { return OnCompare ? OnCompare(a, b) : 0; }
  // A quick sort with the compare event (not stable); nothing without an event or items.
  void Sort();

  TCompare OnCompare;

private:
  void QuickSort(int left, int right);
  std::vector<std::unique_ptr<TVirtualListItem>> FItems;
};

}  // namespace zv
