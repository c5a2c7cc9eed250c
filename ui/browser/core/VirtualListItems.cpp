#include "ui/browser/core/VirtualListItems.h"

#include <utility>

namespace zv {

TVirtualListItem& TVirtualListItems::Add(TFileTypeIndex type) {
  FItems.push_back(std::make_unique<TVirtualListItem>());
  FItems.back()->Type = type;
  return *FItems.back();
}

void TVirtualListItems::Sort() {
  if (!OnCompare || FItems.empty()) return;
  QuickSort(0, Count() - 1);
}

void TVirtualListItems::QuickSort(int left, int right) {
  // Recursion takes the left part only, so the depth stays bounded by the number of left parts.
  while (left < right) {
    int i = left, j = right;
    const TVirtualListItem* pivot = FItems[static_cast<size_t>((left + right) / 2)].get();
    // The pivot is held by pointer, so swapping it keeps comparing against the same item.
    do {
      while (Compare(*FItems[static_cast<size_t>(i)], *pivot) < 0) ++i;
      while (Compare(*FItems[static_cast<size_t>(j)], *pivot) > 0) --j;
      if (i <= j) {
        std::swap(FItems[static_cast<size_t>(i)], FItems[static_cast<size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (left < j) QuickSort(left, j);
    left = i;
  }
}

}  // namespace zv
