/*
 * Applies layer commands to a fractal document. A move copies the layer tree into a TMoveTree,
 * lets it decide and list the steps, and replays those on the document's own lists, so a refused
 * move leaves the document as it was. The mirror is built anew for each move. Mask toggles,
 * renames and item flags go through InsideOwnStep, which starts an undo step when the work reports
 * a change. New items take their names from a search over the captions of the whole tree.
 */
#include "ui/tools/core/LayerMoveDocument.h"

#include <functional>

namespace zv {

namespace {

// Nodes are added in list order, so an index in the mirror is the same index in the document;
// Replay depends on this.
void MirrorList(TMoveTree& tree, TMoveNode& node, TLayerItemList& list) {
  for (int i = 0; i < list.Count(); ++i) {
    TLayerItem* item = list.Items(i);
    auto* group = dynamic_cast<TLayerGroup*>(item);
    TMoveNode& child = tree.Add(node, item->GetCaption(), group != nullptr, item->HasMask() != mkNone);
    child.Selected = item->IsSelected();
    // Stored as a TLayerItem pointer, so a cast back from void has to go through that same type
    // before it goes on to TLayerGroup, as ListOf does.
    child.Tag = item;
    if (group) {
      child.Expanded = group->IsExpanded();
      MirrorList(tree, child, group->GetItems());
    }
  }
}

TLayerItemList& ListOf(TCustomFractal& fractal, TMoveTree& tree, TMoveNode* node) {
  if (node == &tree.Root()) return fractal.GetLayers();
  return static_cast<TLayerGroup*>(static_cast<TLayerItem*>(node->Tag))->GetItems();
}

// The steps have to run in their recorded order, since the indices of each count on the earlier
// ones being done. Groups that received items are then opened, as Perform did in the mirror.
void Replay(TCustomFractal& fractal, TMoveTree& tree, const std::vector<TMoveStep>& steps) {
  InsideFractalUpdate(fractal, {}, [&] {
    for (const TMoveStep& step : steps)
      ListOf(fractal, tree, step.From).MoveTo(step.FromIndex, ListOf(fractal, tree, step.To), step.ToIndex);
    for (const TMoveStep& step : steps)
      if (step.To != &tree.Root()) static_cast<TLayerGroup*>(static_cast<TLayerItem*>(step.To->Tag))->SetExpanded(true);
  });
}

// Flags and masks would otherwise only extend the current undo step, and an undo would take the
// command before them along: each is a step of its own.
template <class F>
void InsideOwnStep(TCustomFractal& fractal, const std::string& caption, F&& work) {
  // The work returns whether it changed anything; on false no new step is started here.
  InsideFractalUpdate(fractal, caption, [&] {
    if (work()) fractal.Changed(clNewStep, caption);
  });
}

TLayer* ActiveLayer(TCustomFractal& fractal) { return dynamic_cast<TLayer*>(fractal.GetActiveItem()); }

// Goes into collapsed groups as well, unlike the mirror's rows, so a new name does not clash with
// that of a hidden item.
void CollectCaptions(TLayerItemList& list, std::vector<std::string>& captions) {
  for (int i = 0; i < list.Count(); ++i) {
    captions.push_back(list.Items(i)->GetCaption());
    if (auto* group = dynamic_cast<TLayerGroup*>(list.Items(i))) CollectCaptions(group->GetItems(), captions);
  }
}

void ForEachLayer(TLayerItemList& list, const std::function<void(TLayer&)>& work) {
  for (int i = 0; i < list.Count(); ++i) {
    if (auto* layer = dynamic_cast<TLayer*>(list.Items(i))) work(*layer);
    if (auto* group = dynamic_cast<TLayerGroup*>(list.Items(i))) ForEachLayer(group->GetItems(), work);
  }
}

}  // namespace

TMoveTree MirrorLayers(TCustomFractal& fractal) {
  TMoveTree tree;
  MirrorList(tree, tree.Root(), fractal.GetLayers());
  return tree;
}

int32_t RowOfItem(const TMoveTree& tree, const TLayerItem* item) {
  // A null item gives -1 too, since each mirrored node has a Tag.
  const std::vector<TMoveRow> rows = tree.Rows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].Node->Tag == item) return static_cast<int32_t>(i);
  return -1;
}

bool MoveSelectedLayers(TCustomFractal& fractal, int32_t targetRow, TDropPart part, bool perform) {
  TMoveTree tree = MirrorLayers(fractal);
  const std::optional<std::vector<TMoveStep>> steps = tree.Move(targetRow, part, perform);
  if (!steps) return false;
  if (perform) Replay(fractal, tree, *steps);
  return true;
}

bool MoveSelectedLayersBy(TCustomFractal& fractal, int32_t direction, bool perform) {
  TMoveTree tree = MirrorLayers(fractal);
  // The active item only sets the starting row; what moves is the selection. When it has no row,
  // MoveBy gets -1 and refuses.
  const std::optional<std::vector<TMoveStep>> steps =
      tree.MoveBy(RowOfItem(tree, fractal.GetActiveItem()), direction, perform);
  if (!steps) return false;
  if (perform) Replay(fractal, tree, *steps);
  return true;
}

std::string UniqueLayerName(TCustomFractal& fractal, const std::string& prefix) {
  std::vector<std::string> captions;
  CollectCaptions(fractal.GetLayers(), captions);
  return UniqueLayerName(captions, prefix);
}

// A mask is tested first, so a masked layer is not named as a plain one. The trailing space
// belongs to the prefix, because the name search expects the number right behind it.
std::string NamePrefixFor(const TLayerItem& item) {
  if (item.HasMask() != mkNone) return "Mask ";
  return dynamic_cast<const TLayerGroup*>(&item) ? "Group " : "Layer ";
}

bool DuplicateActiveItem(TCustomFractal& fractal) {
  TLayerItem* active = fractal.GetActiveItem();
  if (!active) return false;
  return fractal.DuplicateLayer(UniqueLayerName(fractal, NamePrefixFor(*active))) != nullptr;
}

bool DuplicateActiveAsMask(TCustomFractal& fractal) {
  TLayer* active = ActiveLayer(fractal);
  if (!active) return false;
  InsideFractalUpdate(fractal, "Duplicate as Mask", [&] {
    std::unique_ptr<TLayerItem> copy;
    InsideFractalUpdate(fractal, {}, [&] { copy = fractal.CopyLayer(*active); });
    copy->SetCaption(UniqueLayerName(fractal, "Mask "));
    copy->SetMask(mkMask);
    // The raw pointer is kept because ownership goes to the list. The flat index is asked for only
    // after the insert, when the copy has its place in the tree. Right after an active layer that
    // is no mask, the copy becomes its first mask.
    TLayerItem* made = copy.get();
    active->GetOwnerList()->Insert(active->GetPosition() + 1, std::move(copy));
    fractal.SetActiveLayer(made->GetFlatIndex());
  });
  return true;
}

bool NewGroupItem(TCustomFractal& fractal) {
  return fractal.NewGroup(UniqueLayerName(fractal, "Group ")) != nullptr;
}

bool CanUseAsMask(TCustomFractal& fractal) {
  TLayer* active = ActiveLayer(fractal);
  // An item at position 0 has nothing above it that it could mask.
  return active && active->GetPosition() > 0;
}

bool ToggleUseAsMask(TCustomFractal& fractal) {
  if (!CanUseAsMask(fractal)) return false;
  TLayer& active = *ActiveLayer(fractal);
  InsideOwnStep(fractal, "Use as Mask", [&] {
    // A mask shown alone (mkMaskOnly) also goes to mkNone here, not back to mkMask.
    active.SetMask(active.HasMask() == mkNone ? mkMask : mkNone);
    return true;
  });
  return true;
}

bool ToggleShowMaskOnly(TCustomFractal& fractal) {
  TLayer* active = ActiveLayer(fractal);
  if (!active || active->HasMask() == mkNone) return false;
  InsideOwnStep(fractal, "Show Mask Only", [&] {
    if (active->HasMask() == mkMaskOnly) {
      active->SetMask(mkMask);
      return true;
    }
    // The others go back first, through all groups, so that the active mask is the one left
    // showing alone when the step ends.
    ForEachLayer(fractal.GetLayers(), [](TLayer& layer) {
      if (layer.HasMask() == mkMaskOnly) layer.SetMask(mkMask);
    });
    active->SetMask(mkMaskOnly);
    return true;
  });
  return true;
}

bool RenameItem(TCustomFractal& fractal, TLayerItem& item, const std::string& caption) {
  // Refused before the update opens, so an unchanged name leaves no undo step.
  if (caption.empty() || caption == item.GetCaption()) return false;
  InsideOwnStep(fractal, "Rename", [&] {
    item.SetCaption(caption);
    return true;
  });
  return true;
}

bool ItemFlag(const TLayerItem& item, TItemFlag flag) {
  switch (flag) {
    case TItemFlag::Visible: return item.IsVisible();
    case TItemFlag::Editable: return item.IsEditable();
    case TItemFlag::Transparent: {
      const auto* layer = dynamic_cast<const TLayer*>(&item);
      return layer && layer->IsTransparent();
    }
  }
  return false;
}

namespace {

bool ApplyFlag(TLayerItem& item, TItemFlag flag, bool on) {
  if (ItemFlag(item, flag) == on) return false;
  switch (flag) {
    case TItemFlag::Visible: item.SetVisible(on); break;
    case TItemFlag::Editable: item.SetEditable(on); break;
    case TItemFlag::Transparent:
      if (auto* layer = dynamic_cast<TLayer*>(&item)) layer->SetTransparent(on);
      break;
  }
  // Read back instead of assumed: a group has no transparency, so switching it on there changes
  // nothing and gives false.
  return ItemFlag(item, flag) == on;
}

const char* FlagCaption(TItemFlag flag) {
  switch (flag) {
    case TItemFlag::Visible: return "Visible";
    case TItemFlag::Editable: return "Editable";
    case TItemFlag::Transparent: return "Transparent";
  }
  return "";
}

}  // namespace

void SetItemFlag(TCustomFractal& fractal, TLayerItem& item, TItemFlag flag, bool on, bool solo) {
  InsideOwnStep(fractal, FlagCaption(flag), [&] {
    TLayerItemList& list = *item.GetOwnerList();
    // Transparent has no solo form; a solo request for it is treated as a plain one.
    if (!solo || flag == TItemFlag::Transparent) return ApplyFlag(item, flag, on);
    // With solo the on argument plays no part. If A is on and its siblings B and C are off, solo
    // on A switches all three on; if A and B are on, it leaves A alone on. Only the item's own
    // list counts, not other groups.
    bool onlyOne = ItemFlag(item, flag);
    for (int i = 0; i < list.Count(); ++i)
      if (list.Items(i) != &item && ItemFlag(*list.Items(i), flag)) onlyOne = false;
    bool changed = false;
    // ApplyFlag stands before the || so that it still runs for the remaining items once one has
    // changed.
    for (int i = 0; i < list.Count(); ++i)
      changed = ApplyFlag(*list.Items(i), flag, onlyOne || list.Items(i) == &item) || changed;
    return changed;
  });
}

}  // namespace zv
