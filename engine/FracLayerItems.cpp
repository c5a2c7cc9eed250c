/*
 * Keeps layers, groups and masks in a tree of owning lists and mirrors that tree in one flat
 * pre-order list at the root. A structural change sends a notice for each affected item up through
 * the parent lists to the root, which updates the flat list and calls its listeners; a closing
 * structure notice then rebuilds the numbering from the tree. Separately, each item collects
 * repaint areas and value changes and passes them on in Flush once no update is open. Enumerators
 * walk the tree for queries, resizing and copying.
 */
#include "engine/FracLayerItems.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "engine/FracEngine.h"
#include "engine/FracLayerGroups.h"
#include "foundation/anim/AnimOrdinals.h"

namespace zv {

// The names and the captions in MergeModeCaptions stand in the same order, 20 of each, so an entry
// added to one needs its counterpart at the same place in the other.
const char* const MergeModeNames =
    "passthrough,normal,multiply,screen,overlay,softlight,hardlight,darken,lighten,difference,hue,saturation,color,"
    "luminance,addition,subtraction,hsladd,red,green,blue";

std::string MergeModeCaptions() {
  static const char* const captions[] = {"Pass Through", "Normal",     "Multiply",     "Screen",     "Overlay",
                                         "Soft Light",   "Hard Light", "Darken",       "Lighten",    "Difference",
                                         "Hue",          "Saturation", "Color",        "Luminance",  "Addition",
                                         "Subtraction",  "HSL Addition", "Red",        "Green",      "Blue"};
  std::string text;
  for (const std::string caption : captions) {
    if (!text.empty()) text += ',';
    // The result is a comma-separated list, and a caption with a space is put in double quotes: it
    // begins "Pass Through",Normal,Multiply.
    text += caption.find(' ') == std::string::npos ? caption : '"' + caption + '"';
  }
  return text;
}

// The first id is 1, which leaves 0 to mean a change that joins no earlier step. The atomic
// counter gives callers on different threads different ids.
int32_t NewChangeId() {
  static std::atomic<int32_t> counter{0};
  return ++counter;
}

namespace {

TLayerGroup* AsGroup(TLayerItem* item) { return dynamic_cast<TLayerGroup*>(item); }

// The item and its descendants in pre-order, walked without recursion.
std::vector<TLayerItem*> CollectSubtree(TLayerItem* root) {
  std::vector<TLayerItem*> items{root};
  // Each entry is a list being walked and the index of its next item. A group A holding B and a
  // group C with D inside, followed by E, gives A, B, C, D, E.
  std::vector<std::pair<const TLayerItemList*, int>> open;
  if (TLayerGroup* group = AsGroup(root)) open.emplace_back(&group->GetItems(), 0);
  while (!open.empty()) {
    auto& [list, next] = open.back();
    if (next >= list->Count()) {
      open.pop_back();
      continue;
    }
    // The index must advance before the emplace_back below, which may move the vector's storage
    // and leave list and next dangling.
    TLayerItem* item = list->Items(next++);
    items.push_back(item);
    if (TLayerGroup* group = AsGroup(item)) open.emplace_back(&group->GetItems(), 0);
  }
  return items;
}

// The levels the item's subtree spans: 1 for a layer or an empty group.
int32_t SubtreeHeight(TLayerItem* root) {
  int32_t height = 1;
  std::vector<std::pair<const TLayerItemList*, int32_t>> lists;
  if (TLayerGroup* group = AsGroup(root)) lists.emplace_back(&group->GetItems(), 2);
  while (!lists.empty()) {
    const auto [list, level] = lists.back();
    lists.pop_back();
    for (int i = 0; i < list->Count(); ++i) {
      // A level counts only when its list has an item, so a group that holds one empty group spans
      // 2 levels, not 3.
      height = std::max(height, level);
      if (TLayerGroup* group = AsGroup(list->Items(i))) lists.emplace_back(&group->GetItems(), level + 1);
    }
  }
  return height;
}

bool IsEmptyRect(const TRect& rect) { return rect.Right <= rect.Left || rect.Bottom <= rect.Top; }

}  // namespace

// ---- TLayerItem

TLayerItem::TLayerItem(TAnimationContainer* container, int32_t mergeMode)
    : TAnimationPersistentContainer(container->GetController()) {
  const TIntfRef<IAnimationOwner> owner(static_cast<IAnimationOwner*>(this));
  FMergeMode = CreateAnimatedChoiceText(owner, mergeMode, MergeModeNames);
  FMergeModeValue = QueryIntf<IOrdinalValue>(FMergeMode.Get());
  FOpacity = CreateAnimatedOrdinal(owner, 100, 0, 100);
  FOpacityValue = QueryIntf<IOrdinalValue>(FOpacity.Get());
}

TLayerItem::~TLayerItem() = default;

int32_t TLayerItem::OpacityChangeId() {
  // One id serves the opacity of every item and stays the same while the program runs.
  static const int32_t id = NewChangeId();
  return id;
}

void TLayerItem::ValueChanged(IInterface* sender) {
  if (sender == static_cast<IInterface*>(FOpacity.Get())) {
    InvalidateAll();
    // The shared nonzero id lets successive opacity changes of one item join a step: going from
    // 100 to 80 and then to 60 gives cfNewStep and then cfJoinStep. The merge mode below passes 0,
    // so each of its changes starts a new step.
    SignalChange(OpacityChangeId(), "Layer Opacity");
  } else if (sender == static_cast<IInterface*>(FMergeMode.Get())) {
    InvalidateAll();
    SignalChange(0, "Merge Mode");
  }
}

void TLayerItem::SetOwnerList(TLayerItemList* list) {
  FOwnerList = list;
  SetParent(list ? list->GetContainer() : nullptr);
}

void TLayerItem::Changed(uint32_t flags, const std::string& caption) {
  if (OnChange) OnChange(this, flags, caption);
}

void TLayerItem::Enumerate(TLayerEnumerator& visitor) { visitor.VisitItem(*this); }

void TLayerItem::ResolveState(uint32_t flags) {
  // Kind 3 is a value change not yet resolved: bit 0 of flags turns it into 2, which Flush reports
  // with cfResolved, and otherwise it becomes 1, a plain change without step flags. Clearing the
  // last id makes the next value change start a new step.
  if (FPendingKind == 3) FPendingKind = (flags & 1) ? 2 : 1;
  FLastChangeId = 0;
}

// ---- changes

void TLayerItem::EndUpdate(const std::string& caption) {
  // A surplus call leaves the count at 0. Flush is called at every level but returns at once while
  // an outer update is still open.
  if (FUpdateCount > 0) --FUpdateCount;
  if (!caption.empty()) FUndoCaption = caption;
  Flush();
}

void TLayerItem::SignalChange(int32_t id, const std::string& caption) {
  // Two kinds of value change in one batch cannot join an earlier step of either kind.
  if ((FPendingKind == 2 || FPendingKind == 3) && FPendingChangeId != id) id = 0;
  FPendingChangeId = id;
  FUndoCaption = caption;
  FPendingKind = 3;
  Flush();
}

void TLayerItem::MarkChanged() {
  // A value change already waiting keeps its kind, since lowering it to 1 would lose its undo
  // step.
  if (FPendingKind == 0) FPendingKind = 1;
  Flush();
}

void TLayerItem::Invalidate(const TRect& rect) {
  if (!IsEmptyRect(rect)) {
    if (!FDirty) {
      FDirtyRect = rect;
    } else {
      // The area grows to the box around both rectangles: {0,0,10,10} and {20,5,30,15} become
      // {0,0,30,15}.
      FDirtyRect = {std::min(FDirtyRect.Left, rect.Left), std::min(FDirtyRect.Top, rect.Top),
                    std::max(FDirtyRect.Right, rect.Right), std::max(FDirtyRect.Bottom, rect.Bottom)};
    }
    FDirty = true;
  }
  Flush();
}

void TLayerItem::InvalidateAll() {
  FDirtyRect = {0, 0, FWidth, FHeight};
  FDirty = true;
  Flush();
}

void TLayerItem::Flush() {
  if (FUpdateCount > 0) return;
  if (FDirty) {
    // The area is copied and cleared before the call, so that an Invalidate made by the listener
    // starts a new area instead of being wiped afterwards.
    const TRect rect = FDirtyRect;
    FDirty = false;
    FDirtyRect = {};
    if (OnInvalidate) OnInvalidate(this, rect);
  }
  // A change signalled from within Changed comes back here and returns; the loop of the outer call
  // then finds the new pending kind and reports it. Repaint areas are handled above this test and
  // so still go out at once.
  if (FInFlush) return;
  const TRestoreValue flushing(FInFlush, true);
  while (FPendingKind != 0) {
    uint32_t flags = 0;
    if (FPendingKind >= 2) {
      // The step is joined only when the id is nonzero and equals that of the last value change
      // reported. Plain changes of kind 1 in between leave FLastChangeId alone and do not break
      // the chain.
      flags = FPendingChangeId != 0 && FPendingChangeId == FLastChangeId ? cfJoinStep : cfNewStep;
      if (FPendingKind == 2) flags |= cfResolved;
      FLastChangeId = FPendingChangeId;
    }
    FPendingKind = 0;
    Changed(flags, FUndoCaption);
  }
  ApplyPendingChanges();
  // Changes of this item marked while ApplyPendingChanges runs are dropped here without a call of
  // Changed.
  FPendingKind = 0;
}

// ---- properties

void TLayerItem::SetCaption(const std::string& caption) {
  if (caption == FCaption) return;
  FCaption = caption;
  MarkChanged();
}

void TLayerItem::SetEditable(bool editable) {
  if (editable == FEditable) return;
  FEditable = editable;
  MarkChanged();
}

void TLayerItem::SetSelected(bool selected) {
  if (selected == FSelected) return;
  FSelected = selected;
  MarkChanged();
}

void TLayerItem::SetVisible(bool visible) {
  if (visible == FVisible) return;
  FVisible = visible;
  InvalidateAll();
  MarkChanged();
}

void TLayerItem::SetSize(int32_t width, int32_t height) {
  if (width == FWidth && height == FHeight) return;
  InsideUpdate(*this, [&] {
    FWidth = width;
    FHeight = height;
    // A waiting repaint area is cut to the new size: at 150 x 80, {0,0,200,100} becomes
    // {0,0,150,80}, while {160,0,200,50} lies wholly outside and is dropped.
    FDirtyRect = {std::max(FDirtyRect.Left, 0), std::max(FDirtyRect.Top, 0), std::min(FDirtyRect.Right, width),
                  std::min(FDirtyRect.Bottom, height)};
    if (IsEmptyRect(FDirtyRect)) {
      FDirty = false;
      FDirtyRect = {};
    }
    SizeChanged();
  });
}

// ---- masks

TLayerItem& TLayerItem::MaskOwner() {
  // An item in no list is its own owner; otherwise the nearest item before it that is not a mask
  // is taken.
  if (!FOwnerList) return *this;
  return *FOwnerList->Items(FOwnerList->OwnerIndex(FOwnerList->IndexOf(this)));
}

template <class F>
bool TLayerItem::AnyMaskBelow(F&& test) const {
  if (!FOwnerList) return false;
  // The masks of an item are the unbroken run of mask items right after it, so the scan ends at
  // the first item that is not a mask.
  for (int i = FOwnerList->IndexOf(this) + 1; i < FOwnerList->Count() && FOwnerList->IsMask(i); ++i)
    if (test(*FOwnerList->Items(i))) return true;
  return false;
}

bool TLayerItem::HasTransparentMask() const {
  return AnyMaskBelow([](const TLayerItem& mask) { return mask.IsTransparent(); });
}

bool TLayerItem::HasMaskOnly() const {
  return AnyMaskBelow([](const TLayerItem& mask) { return mask.HasMask() == mkMaskOnly; });
}

// ---- parameter text

void TLayerItem::ResetPendingValues() { FPendingValues = TPendingValues(); }

// Values are only stored here and take effect in ApplyPendingValues, except "selected", which is
// set at once. False tells the caller that the key is not a common one.
bool TLayerItem::ReadCommonKey(TParReader& reader, const std::string& name) {
  if (name == "caption")
    FPendingValues.Caption = reader.GetValue();
  else if (name == "opacity")
    FPendingValues.Opacity = reader.GetValue();
  else if (name == "visible")
    FPendingValues.Visible = reader.ValueAsBoolean();
  else if (name == "editable")
    FPendingValues.Editable = reader.ValueAsBoolean();
  else if (name == "mergemode")
    FPendingValues.MergeMode = reader.GetValue();
  else if (name == "selected")
    SetSelected(reader.ValueAsBoolean());
  else
    return false;
  return true;
}

// Every stored value is applied, so a key missing from the section puts the TPendingValues default
// in place of what a reused item had before. The shared update keeps this to one flush.
void TLayerItem::ApplyPendingValues(TParReader& reader) {
  InsideUpdate(*this, [&] {
    SetCaption(FPendingValues.Caption);
    SetEditable(FPendingValues.Editable);
    SetVisible(FPendingValues.Visible);
    reader.TryReadAnimated(FOpacity.Get(), FPendingValues.Opacity);
    reader.TryReadAnimated(FMergeMode.Get(), FPendingValues.MergeMode);
  });
}

void TLayerItem::WriteCommonKeys(TParWriter& writer, uint32_t flags) {
  writer.WriteString("caption", FCaption);
  writer.WriteOrdinalValue("opacity", FOpacity.Get());
  if (!FVisible) writer.WriteBoolean("visible", false);
  // The editable and selected states are written only with wfFullState; without it, reading the
  // text back gives the default for editable and leaves the selection alone.
  if (flags & wfFullState) {
    if (!FEditable) writer.WriteBoolean("editable", false);
    writer.WriteBoolean("selected", FSelected);
  }
  writer.WriteOrdinalValueDefault("mergemode", FMergeMode.Get(), mmNormal);
}

std::string TLayerItem::ReadSectionLabel(TParReader& reader) {
  if (!reader.GetLabel().empty()) return reader.GetLabel();
  std::string name;
  reader.ReadToken(name);
  // An empty token means that the reader has stopped at a label. If a key came instead, the empty
  // result makes the caller's comparison with its label fail.
  return name.empty() ? reader.GetLabel() : std::string();
}

// ---- TLayerItemRefList

int TLayerItemRefList::IndexOf(const TLayerItem* item) const {
  const auto found = std::find(FItems.begin(), FItems.end(), item);
  return found == FItems.end() ? -1 : static_cast<int>(found - FItems.begin());
}

// For a layer, two masks and another layer, index 0 gives 2, and index 1, itself a mask, gives 0.
int TLayerItemRefList::MaskCount(int index) const {
  if (IsMask(index)) return 0;
  int count = 0;
  while (index + 1 + count < Count() && IsMask(index + 1 + count)) ++count;
  return count;
}

int TLayerItemRefList::NextMask(int index) const { return index + 1 < Count() && IsMask(index + 1) ? index + 1 : -1; }

// The search starts after index, so -1 finds the first main item.
int TLayerItemRefList::NextMain(int index) const {
  for (int i = index + 1; i < Count(); ++i)
    if (!IsMask(i)) return i;
  return -1;
}

// Only main items count down n, as the mask test comes first: for a layer, a mask and a layer, n =
// 1 gives index 2.
int TLayerItemRefList::MainIndex(int n) const {
  for (int i = 0; i < Count(); ++i)
    if (!IsMask(i) && n-- == 0) return i;
  return -1;
}

int TLayerItemRefList::MainCount() const {
  int count = 0;
  for (int i = 0; i < Count(); ++i)
    if (!IsMask(i)) ++count;
  return count;
}

int TLayerItemRefList::OwnerIndex(int index) const {
  while (index > 0 && IsMask(index)) --index;
  return index;
}

// ---- TLayerRefList

TLayerEngine* TLayerRefList::Layers(int index) const { return dynamic_cast<TLayerEngine*>(Items(index)); }

// Start with index at -1 to visit every layer. After false, index equals Count().
bool TLayerRefList::NextLayer(int& index) const {
  do {
    ++index;
  } while (index < Count() && !IsLayer(index));
  return index < Count();
}

// ---- TLayerItemList

TLayerItemList::TLayerItemList(TAnimationContainer* container, TLayerGroup* group)
    : FContainer(container), FGroup(group) {}

TLayerItemList::~TLayerItemList() {
  // The list owns its items through plain pointers and deletes them here without sending any
  // notice.
  for (TLayerItem* item : FItems) delete item;
}

TLayerItemList* TLayerItemList::GetParentList() const { return FGroup ? FGroup->GetOwnerList() : nullptr; }

int32_t TLayerItemList::Level() const {
  int32_t level = 1;
  // The root list is level 1 and the list of a group in it is level 2. The list of a group not yet
  // in any list counts as level 2 as well.
  for (const TLayerItemList* list = this; list && list->FGroup; list = list->GetParentList()) ++level;
  return level;
}

int32_t TLayerItemList::FlatIndexAt(int index) const {
  // Past the last item this is the flat index just behind the list's whole subtree, as left by
  // AssignIndexes, which is where an appended item belongs.
  return index < Count() ? Items(index)->GetFlatIndex() : FEndIndex;
}

// The count is the highest index allowed, inclusive: Insert passes Count(), while Delete passes
// Count() - 1, so that deleting from an empty list throws.
void TLayerItemList::CheckIndex(int index, int count) const {
  if (index < 0 || index > count) throw ELayerListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TLayerItemList::CheckNesting(TLayerItem& item) const {
  // This is the level of the deepest list with an item: a group holding one layer has height 2
  // and, put into a level 2 list, reaches level 3.
  if (Level() + SubtreeHeight(&item) - 1 > MaxLayerLevels)
    throw ELayerListError("Layer groups cannot be nested more than " + std::to_string(MaxLayerLevels) +
                          " levels deep");
}

void TLayerItemList::UpdatePositions() {
  for (int i = 0; i < Count(); ++i) FItems[i]->FPosition = i;
}

int TLayerItemList::Add(std::unique_ptr<TLayerItem> item) {
  const int index = Count();
  Insert(index, std::move(item));
  return index;
}

void TLayerItemList::Insert(int index, std::unique_ptr<TLayerItem> item) {
  CheckIndex(index, Count());
  TLayerItem* inserted = item.get();
  // Both checks run before the first notice, so a refused insert changes nothing and tells no
  // listener.
  CheckNesting(*inserted);
  try {
    int32_t flatIndex = FlatIndexAt(index);
    // The notices go out in pre-order with rising positions: a group with two children inserted at
    // flat index 3 gives 3, 4 and 5.
    for (TLayerItem* each : CollectSubtree(inserted)) Notification(lnInsert, each, {}, flatIndex++);
    // Only after the first notice, which pauses the document's merging: a merge reads the items.
    FItems.reserve(FItems.size() + 1);
    inserted->SetOwnerList(this);
    // The reserve above keeps this insert from having to allocate; a failed allocation after
    // release() would leave the item without an owner.
    FItems.insert(FItems.begin() + index, item.release());
    UpdatePositions();
  } catch (...) {
    // The structure notice is needed on failure too: it rebuilds the flat list, which may already
    // name items that never reached the tree, and lets the root close its batch.
    Notification(lnStructure, nullptr, "Add Layer", 0);
    throw;
  }
  Notification(lnStructure, nullptr, "Add Layer", 0);
}

void TLayerItemList::Delete(int index) {
  CheckIndex(index, Count() - 1);
  try {
    // The notices go out while the items still exist and are in the tree. Each one moves the rest
    // of the flat list up, so a group at 3 with children at 4 and 5 sends index 3 three times.
    for (TLayerItem* each : CollectSubtree(Items(index))) Notification(lnDelete, each, {}, each->GetFlatIndex());
    // Takes ownership before the pointer leaves the list; the item is destroyed at the end of this
    // block, before the structure notice.
    std::unique_ptr<TLayerItem> deleted(Items(index));
    FItems.erase(FItems.begin() + index);
    UpdatePositions();
  } catch (...) {
    Notification(lnStructure, nullptr, "Remove Layer", 0);
    throw;
  }
  Notification(lnStructure, nullptr, "Remove Layer", 0);
}

void TLayerItemList::Clear() {
  // The surrounding update makes the root report one change for the whole clearing and not one for
  // each item.
  InsideUpdate(*this, [&] {
    while (Count() > 0) Delete(0);
  });
}

void TLayerItemList::MoveTo(int index, TLayerItemList& target, int newIndex) {
  CheckIndex(index, Count() - 1);
  const bool within = &target == this;
  // Within one list, newIndex is the place after the item has been taken out, so the last valid
  // one is Count() - 1; another list also allows its Count(), to append.
  CheckIndex(newIndex, within ? Count() - 1 : target.Count());
  if (within && index == newIndex) return;
  TLayerItem* moved = Items(index);
  // A group cannot go into its own list or one further down inside it; such a move is silently
  // ignored.
  for (const TLayerItemList* list = &target; list; list = list->GetParentList())
    if (list->FGroup == moved) return;
  if (!within) target.CheckNesting(*moved);
  int32_t flatTarget;
  if (within && newIndex > index) {
    // Flat targets, too, are counted after removal. With A at 0, group G at 1, its child B at 2
    // and C at 3, moving A behind G gives 3 - 1 = 2, for the order G, B, A, C.
    flatTarget = FlatIndexAt(newIndex + 1) - 1;
  } else {
    flatTarget = target.FlatIndexAt(newIndex);
    if (moved->GetFlatIndex() < flatTarget) --flatTarget;
  }
  try {
    for (TLayerItem* each : CollectSubtree(moved)) {
      const int32_t before = each->GetFlatIndex();
      Notification(lnMove, each, {}, flatTarget);
      // An item coming from further back, or already in place, fills the target position, so the
      // next one goes one further. An item from further forward shifts the earlier ones up as it
      // leaves, so the target stays the same.
      if (before >= flatTarget) ++flatTarget;
    }
    // Only after the first notice, which pauses the document's merging: a merge reads the items.
    target.FItems.reserve(target.FItems.size() + 1);
    // Between these two lines the item is in no list; the space reserved in the target keeps the
    // insert from failing on memory and losing it.
    FItems.erase(FItems.begin() + index);
    target.FItems.insert(target.FItems.begin() + newIndex, moved);
    if (!within) moved->SetOwnerList(&target);
    UpdatePositions();
    target.UpdatePositions();
  } catch (...) {
    Notification(lnStructure, nullptr, "Move Layer", 0);
    throw;
  }
  Notification(lnStructure, nullptr, "Move Layer", 0);
}

void TLayerItemList::Enumerate(TLayerEnumerator& visitor) {
  for (int i = 0; i < Count(); ++i) Items(i)->Enumerate(visitor);
}

void TLayerItemList::AssignIndexes(int32_t& counter) {
  for (int i = 0; i < Count(); ++i) {
    FItems[i]->FPosition = i;
    FItems[i]->AssignIndex(counter);
  }
  // This end index covers all descendants too, and FlatIndexAt relies on it for appending.
  FEndIndex = counter;
}

void TLayerItemList::ReadFromPar(TParReader& reader, int32_t count, const TLayerReadProgress& progress,
                                 ILayerLoadListener* listener) {
  // Each nested list makes this test for itself, because a new group is still empty when it is
  // inserted and its final depth is not yet known. An empty group at the limit is accepted.
  if (count > 0 && Level() > MaxLayerLevels) reader.Error();
  TIntfRef<IAnimationController> controller = FContainer->GetController();
  bool batch = false;
  try {
    for (int32_t i = 0; i < count; ++i) {
      const std::string label = reader.GetLabel();
      TLayerItem* item = i < Count() ? Items(i) : nullptr;
      // An existing item of the same kind is kept and reads the section into itself. Otherwise a
      // new one goes in at this place and pushes the old items back, where they may match a later
      // section or be deleted after the loop.
      if (!item || !listener || !listener->IsSameKind(label, item)) {
        if (!batch && controller) {
          controller->BeginUpdate();
          batch = true;
        }
        std::unique_ptr<TLayerItem> created = listener ? listener->CreateItem(label) : nullptr;
        if (!created) reader.Error();
        item = created.get();
        // The item must be in the list before it reads its section, since a group's own level
        // check follows the owner lists upwards.
        Insert(i, std::move(created));
      }
      TLayerReadProgress itemProgress;
      if (progress)
        itemProgress = [&progress, i, count](int32_t percent) {
          // Spreads the item's percentage over the whole list: item index 1 of 4 at 50 percent
          // gives 150 / 4 = 37. The 64-bit product keeps a large index from overflowing.
          progress(static_cast<int32_t>((static_cast<int64_t>(i) * 100 + percent) / count));
        };
      item->ReadItem(reader, itemProgress);
    }
    while (Count() > std::max(count, 0)) Delete(Count() - 1);
  } catch (...) {
    if (batch) controller->EndUpdate();
    throw;
  }
  if (batch) controller->EndUpdate();
}

void TLayerItemList::WriteToPar(TParWriter& writer, uint32_t flags) {
  for (int i = 0; i < Count(); ++i) Items(i)->WriteItem(writer, flags);
}

// Finds the first item that by itself hides whatever follows it; an opacity of 99 or any mask
// rules an item out, and -1 means there is none.
int TLayerItemList::FindOpaqueBase() const {
  for (int i = 0; i < Count(); ++i) {
    const TLayerItem* item = Items(i);
    if (item->GetMergeMode() == mmNormal && item->GetOpacity() == 100 && item->IsVisible() &&
        !item->IsTransparent() && item->HasMask() == mkNone && !item->HasTransparentMask())
      return i;
  }
  return -1;
}

int TLayerItemList::LastVisibleMain() const {
  if (Count() == 0) return -1;
  for (int i = Count() - 1; i > 0; --i)
    if (Items(i)->IsVisible() && !IsMask(i)) return i;
  // Index 0 is returned without a test, so in a non-empty list it may be a hidden item.
  return 0;
}

void TLayerItemList::Notification(int32_t kind, TLayerItem* item, const std::string& text, int32_t index) {
  // A nested list only passes the notice on; the root's override acts on it. In a group that
  // belongs to no list the notice ends here.
  if (TLayerItemList* parent = GetParentList()) parent->Notification(kind, item, text, index);
}

// ---- TLayerList

void TLayerList::Notification(int32_t kind, TLayerItem* item, const std::string& text, int32_t index) {
  switch (kind) {
    case lnBeginUpdate:
      ++FUpdateCount;
      return;
    case lnEndUpdate:
      if (FUpdateCount > 0) --FUpdateCount;
      if (!text.empty()) FCaption = text;
      break;
    case lnStructure:
      // Runs even inside an open update, as the next change in the batch computes its flat indexes
      // from these numbers.
      Renumber();
      FChanged = true;
      if (!text.empty()) FCaption = text;
      break;
    case lnInsert:
    case lnDelete:
    case lnMove: {
      // The first notice of a batch calls OnBeforeChange while the tree is still unchanged; later
      // notices skip it until the batch closes below.
      if (!FBatchOpen) {
        FBatchOpen = true;
        if (OnBeforeChange) OnBeforeChange(this, item);
      }
      std::vector<TLayerItem*>& flat = FFlat.FItems;
      if (kind == lnInsert) {
        const int32_t at = std::clamp<int32_t>(index, 0, FFlat.Count());
        // The listener is called before the flat list changes, so it still sees the old order;
        // deleting and moving do the same.
        if (OnInsert) OnInsert(this, at);
        flat.insert(flat.begin() + at, item);
      } else {
        const int from = FFlat.IndexOf(item);
        if (from < 0) return;
        if (kind == lnDelete) {
          if (OnDelete) OnDelete(this, from);
          flat.erase(flat.begin() + from);
        } else {
          const int32_t to = std::clamp<int32_t>(index, 0, FFlat.Count() - 1);
          if (OnMove) OnMove(this, from, to);
          flat.erase(flat.begin() + from);
          flat.insert(flat.begin() + to, item);
        }
      }
      RenumberFlat();
      ++FStructureChanges;
      return;
    }
    default:
      return;
  }
  if (FUpdateCount == 0) {
    FBatchOpen = false;
    if (FChanged) {
      FChanged = false;
      // Flag and caption are cleared before the call, so a change made by the listener starts a
      // new batch with its own caption.
      const std::string caption = std::exchange(FCaption, {});
      if (OnChange) OnChange(this, caption);
    }
  }
}

// The flat list is made again from the tree, so that it matches the tree also after a listener
// failed in the middle of a change.
void TLayerList::Renumber() {
  std::vector<TLayerItem*>& flat = FFlat.FItems;
  flat.clear();
  for (int i = 0; i < Count(); ++i)
    for (TLayerItem* each : CollectSubtree(Items(i))) flat.push_back(each);
  int32_t counter = 0;
  AssignIndexes(counter);
}

void TLayerList::RenumberFlat() {
  // Only the flat indexes are renewed between notices; positions and end indexes wait for
  // Renumber.
  for (int i = 0; i < FFlat.Count(); ++i) FFlat.FItems[i]->FFlatIndex = i;
}

// ---- enumerators

bool TLayerEnumerator::VisitItem(TLayerItem& item) {
  // False for a locked group also keeps the visitor out of its children, whether or not these are
  // editable.
  if ((FMode & emSkipLocked) && !item.IsEditable()) return false;
  if (auto* layer = dynamic_cast<TLayerEngine*>(&item)) {
    VisitLayer(*layer);
    return true;
  }
  return Accept(item);
}

void TLayerBoolQuery::Combine(bool answer) {
  // The first answer is taken as it is, so the AND and OR modes need no different starting value.
  if (!FAnswered) {
    FResult = answer;
    FAnswered = true;
  } else {
    FResult = FAndMode ? FResult && answer : FResult || answer;
  }
}

void TLayerQueryPreviewMode::VisitLayer(TLayerEngine& layer) { Combine(layer.IsPreviewing()); }

bool TLayerResizeAction::Accept(TLayerItem& item) {
  item.SetSize(FWidth, FHeight);
  return true;
}

void TLayerResizeAction::VisitLayer(TLayerEngine& layer) { layer.SetSize(FWidth, FHeight); }

bool TLayerEnumAction::Accept(TLayerItem& item) {
  FList.push_back(&item);
  return true;
}

void TLayerEnumAction::VisitLayer(TLayerEngine& layer) { FList.push_back(&layer); }

TLayerCopyDataAction::TLayerCopyDataAction(TLayerItem& source) {
  TLayerEnumAction collect(FSource);
  source.Enumerate(collect);
}

TLayerCopyDataAction::TLayerCopyDataAction(TLayerItemList& source) {
  TLayerEnumAction collect(FSource);
  source.Enumerate(collect);
}

bool TLayerCopyDataAction::Accept(TLayerItem&) {
  // Groups are counted as well, to keep the visit number in step with FSource, which lists groups
  // and layers in pre-order.
  ++FVisits;
  return true;
}

void TLayerCopyDataAction::VisitLayer(TLayerEngine& layer) {
  // The nth item visited is paired with the nth source item, so both trees need the same shape. A
  // source that is no layer, or whose image size differs from the target's size, is skipped.
  const size_t n = FVisits++;
  if (n >= FSource.size()) return;
  auto* source = dynamic_cast<TLayerEngine*>(FSource[n]);
  if (source && source->GetImage().GetWidth() == layer.GetWidth() &&
      source->GetImage().GetHeight() == layer.GetHeight())
    layer.CopyLayerData(*source);
}

}  // namespace zv
