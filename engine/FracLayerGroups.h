#pragma once
// A layer group: an item that holds a list of its own and merges it as one layer (pass-through by
// default), with its par section "group".
#include <cstdint>
#include <memory>

#include "engine/FracLayerItems.h"

namespace zv {

class TLayerGroup : public TLayerItem {
public:
  // The listener makes the group's children while it reads its section.
  TLayerGroup(TAnimationContainer* container, ILayerLoadListener* listener);
  ~TLayerGroup() override;

  void AssignIndex(int32_t& counter) override;
  void Enumerate(TLayerEnumerator& visitor) override;
  // The section "group" with "expanded", "items" (the number of child sections that follow, required)
  // and the common keys, then the children.
  void ReadItem(TParReader& reader, const TLayerReadProgress& progress) override;
  void WriteItem(TParWriter& writer, uint32_t flags) override;

  TLayerItemList& GetItems() const { return *FItems; }
  bool IsExpanded() const { return FExpanded; }
  void SetExpanded(bool expanded);

private:
  bool FExpanded = true;
  std::unique_ptr<TLayerItemList> FItems;
  ILayerLoadListener* FListener;
};

}  // namespace zv
