/*
 * Extends each item operation to a nested list: numbering, visiting and par input or output handle
 * the group itself first and then pass to its child list, which calls the same methods on its
 * items and so recurses.
 */
#include "engine/FracLayerGroups.h"

namespace zv {

TLayerGroup::TLayerGroup(TAnimationContainer* container, ILayerLoadListener* listener)
    : TLayerItem(container, mmPassThrough), FItems(std::make_unique<TLayerItemList>(this, this)), FListener(listener) {}

// The children go before the group's own parts.
TLayerGroup::~TLayerGroup() { FItems.reset(); }

void TLayerGroup::AssignIndex(int32_t& counter) {
  TLayerItem::AssignIndex(counter);
  FItems->AssignIndexes(counter);
}

void TLayerGroup::Enumerate(TLayerEnumerator& visitor) {
  if (visitor.VisitItem(*this)) FItems->Enumerate(visitor);
}

void TLayerGroup::SetExpanded(bool expanded) {
  if (expanded == FExpanded) return;
  FExpanded = expanded;
  MarkChanged();
}

void TLayerGroup::ReadItem(TParReader& reader, const TLayerReadProgress& progress) {
  if (ReadSectionLabel(reader) != "group") reader.Error();
  ResetPendingValues();
  bool expanded = true;
  // Stays -1 when the "items" key is missing, which the test after the loop rejects; 0 is a valid,
  // empty group.
  int32_t count = -1;
  std::string name;
  for (reader.ReadToken(name); !name.empty(); reader.ReadToken(name)) {
    if (name == "expanded")
      expanded = reader.ValueAsBoolean();
    else if (name == "items")
      count = reader.ValueAsInteger();
    else
      ReadCommonKey(reader, name);
  }
  if (count < 0) reader.Error();
  // One update spans the children, the expanded state and the common values, so the group's own
  // changes are flushed together at its end.
  InsideUpdate(*this, [&] {
    FItems->ReadFromPar(reader, count, progress, FListener);
    SetExpanded(expanded);
    ApplyPendingValues(reader);
  });
}

void TLayerGroup::WriteItem(TParWriter& writer, uint32_t flags) {
  writer.WriteLabel("group");
  WriteCommonKeys(writer, flags);
  if (!FExpanded) writer.WriteBoolean("expanded", false);
  writer.WriteInteger("items", FItems->Count());
  FItems->WriteToPar(writer, flags);
}

}  // namespace zv
