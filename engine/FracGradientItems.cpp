/*
 * Keeps a gradient's colour and opacity nodes and turns them into the packed entries of its lookup
 * table. Each list owns its nodes in insertion order and points to them again in position order. A
 * changed value goes from node to list to gradient, which calls UpdateTable once no update is
 * open; there each segment between neighbours on the circle becomes a cubic sampled into one byte
 * channel. While linked, the colour list is master: it repeats structural changes on the opacity
 * list and supplies the positions. Bulk edits raise a suppress counter and record one change
 * afterwards.
 */
#include "engine/FracGradientItems.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "engine/FracGradient.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenRandom.h"

namespace zv {

// Maps a position onto the circle, 0 to GradientPositionCount - 1. The remainder of a negative
// number is negative or zero in C++, so one turn is added: -1 becomes the last position.
int32_t WrapGradientPosition(int64_t position) {
  const int64_t remainder = position % GradientPositionCount;
  return static_cast<int32_t>(remainder < 0 ? remainder + GradientPositionCount : remainder);
}

// Takes off or adds just as many whole turns as bring the position back into the allowed range, so
// its place on the circle stays the same. One above the maximum gives a quotient of 1 and comes
// down by one turn; a position inside the range is returned unchanged, even when it lies beyond
// one turn.
int32_t ReduceGradientPosition(int64_t position) {
  if (position > GradientPositionMaximum)
    position -= (position - GradientPositionMaximum + GradientPositionCount - 1) / GradientPositionCount *
                GradientPositionCount;
  else if (position < GradientPositionMinimum)
    position += (GradientPositionMinimum - position + GradientPositionCount - 1) / GradientPositionCount *
                GradientPositionCount;
  return static_cast<int32_t>(position);
}

namespace {

// Values and senders are compared by address, so the conversion to IInterface goes through
// IAnimatedObject to pick one definite base.
IInterface* AsSender(TAnimatedObject* value) { return static_cast<IAnimatedObject*>(value); }

// Raises a counter for a scope.
class TCounterScope {
public:
  // A counter instead of a flag lets scopes nest: the state ends only when the outermost scope has
  // gone.
  explicit TCounterScope(int32_t& counter) : FCounter(counter) { ++FCounter; }
  ~TCounterScope() { --FCounter; }
  TCounterScope(const TCounterScope&) = delete;
  TCounterScope& operator=(const TCounterScope&) = delete;

private:
  int32_t& FCounter;
};

uint8_t ValueState(IAnimatedObject* value) { return value ? value->GetState() : 0; }

class TRedInterpreter : public TGradientInterpreter {
public:
  int32_t ChannelValue(const TGradientNode& node) const override {
    // Red lies in bits 16 to 23. The cast is unchecked, so this interpreter may be given colour
    // nodes only; the green and blue ones have the same condition.
    return static_cast<int32_t>(static_cast<const TGradientColorNode&>(node).GetColor() >> 16 & 0xFF);
  }
};
class TGreenInterpreter : public TGradientInterpreter {
public:
  int32_t ChannelValue(const TGradientNode& node) const override {
    return static_cast<int32_t>(static_cast<const TGradientColorNode&>(node).GetColor() >> 8 & 0xFF);
  }
};
class TBlueInterpreter : public TGradientInterpreter {
public:
  int32_t ChannelValue(const TGradientNode& node) const override {
    return static_cast<int32_t>(static_cast<const TGradientColorNode&>(node).GetColor() & 0xFF);
  }
};
class TOpacityInterpreter : public TGradientInterpreter {
public:
  int32_t ChannelValue(const TGradientNode& node) const override {
    // The unchecked cast needs a node of an opacity list.
    return static_cast<const TGradientOpacityNode&>(node).GetOpacity();
  }
};

// The channels are the bytes of the entries in memory (little-endian: blue first), written one by
// one without reading what was there before.
static_assert(std::endian::native == std::endian::little);
// Byte offsets are 0 for blue, 1 for green, 2 for red and 3 for opacity: the entry 0xFF9C0000 lies
// in memory as 00 00 9C FF.
uint8_t* ChannelBytes(TGradientTable& table, int byteOffset) {
  return reinterpret_cast<uint8_t*>(table.Entries) + byteOffset;
}

// Only the low eight bits are kept, so callers must deliver 0 to 255.
void WriteChannel(uint8_t* channel, int32_t entry, uint32_t value) { channel[entry * 4] = static_cast<uint8_t>(value); }

void FillChannelWith(TGradientTable& table, int byteOffset, uint8_t value) {
  uint8_t* channel = ChannelBytes(table, byteOffset);
  for (int32_t i = 0; i < GradientEntryCount; ++i) WriteChannel(channel, i, value);
}

// Rounding of the table: halves to even, as the processor rounds by default. Adding and taking
// away 1.5 x 2^52 leaves the value rounded by that very rule, without a call; channel values lie
// far inside the range where that holds.
int32_t RoundChannel(double value) {
  constexpr double Shift = 6755399441055744.0;
  // The two operations must stay in this order. If floating-point sums were reassociated, the
  // shift would cancel out and the cast would truncate, giving 3 for 3.5 instead of 4.
  return static_cast<int32_t>((value + Shift) - Shift);
}

}  // namespace

// The interpreters hold no state, so one shared instance, made at the first call, serves every
// list.
const TGradientInterpreter& RedInterpreter() {
  static const TRedInterpreter interpreter;
  return interpreter;
}
const TGradientInterpreter& GreenInterpreter() {
  static const TGreenInterpreter interpreter;
  return interpreter;
}
const TGradientInterpreter& BlueInterpreter() {
  static const TBlueInterpreter interpreter;
  return interpreter;
}
const TGradientInterpreter& OpacityInterpreter() {
  static const TOpacityInterpreter interpreter;
  return interpreter;
}

// ---- TGradientNode

TGradientNode::TGradientNode(TGradientItems& list, int32_t position)
    : TAnimationContainer(&list),
      FList(list),
      FPosition(new TAnimatedOrdinal(TIntfRef<IAnimationOwner>(this), ReduceGradientPosition(position),
                                     GradientPositionMinimum, GradientPositionMaximum)) {}

// A pending change may hold this node's address as the one to refill around. It has to forget it
// here, or UpdateTable would later read a freed node; with the address gone the whole list is
// filled.
TGradientNode::~TGradientNode() {
  FList.Gradient().NodeDestroyed(this);
  FPosition.Reset();
}

// A null sender matches nothing, not even a null value.
bool TGradientNode::IsFrom(IInterface* sender, IInterface* value) const { return sender && sender == value; }

void TGradientNode::ValueChanged(IInterface* sender) {
  if (IsFrom(sender, AsSender(FPosition.Get()))) FList.NodePositionChanged(*this);
}

void TGradientNode::NodeValueChanged() { FList.NodeValueChanged(*this); }

// A linked opacity node answers with the position of the colour node at the same index. The master
// removes a node before its partner does, so this list can briefly be the longer one; the range
// check then falls back to the node's own position.
int32_t TGradientNode::Position() const {
  const TGradientItems* source = FList.FPositionSource;
  if (source && FIndex >= 0 && FIndex < source->Count())
    return source->FNodes[static_cast<size_t>(FIndex)]->FPosition->GetValue();
  return FPosition->GetValue();
}

void TGradientNode::SetSelected(bool on) {
  FList.SetSelectedRaw(FIndex, on);
  FList.NotifyPlain();
}

void TGradientNode::MoveTo(int index) {
  if (index < 0 || index >= FList.Count() || index == FIndex) return;
  FList.MoveNode(FIndex, index);
}

// Acts only within one list and at one shared position. MoveNode takes the node out first, which
// moves previous down by one, so inserting at its old index lands right behind it: with this at 1
// and previous at 3, previous ends at 2 and this at 3.
void TGradientNode::KeepOrderAfter(TGradientNode& previous) {
  if (&previous.FList == &FList && previous.WrappedPosition() == WrappedPosition() && FIndex < previous.FIndex)
    FList.MoveNode(FIndex, previous.FIndex);
}

uint8_t TGradientNode::AnimationFlags() { return ValueState(FPosition.Get()); }

// ---- TGradientColorNode

TGradientColorNode::TGradientColorNode(TGradientItems& list, int32_t position, TPackedColor color)
    : TGradientNode(list, position), FColor(new TAnimatedColor(TIntfRef<IAnimationOwner>(this), color, 0)) {
  RefreshHsl();
}

TGradientColorNode::~TGradientColorNode() { FColor.Reset(); }

// The packed form carries hue in the low 16 bits, saturation in the next eight and lightness in
// the top eight.
void TGradientColorNode::RefreshHsl() {
  const TPackedHsl hsl = PackedToHsl(PackedToColor(GetColor()));
  FHue = static_cast<uint16_t>(hsl & 0xFFFF);
  FSaturation = static_cast<uint8_t>(hsl >> 16);
  FLightness = static_cast<uint8_t>(hsl >> 24);
}

// A colour change refreshes the HSL cache, except while SetChannel is setting the colour from that
// very cache. Other senders are left to the base class, which looks for the position.
void TGradientColorNode::ValueChanged(IInterface* sender) {
  if (IsFrom(sender, AsSender(FColor.Get()))) {
    if (FHslGuard == 0) RefreshHsl();
    NodeValueChanged();
    return;
  }
  TGradientNode::ValueChanged(sender);
}

uint8_t TGradientColorNode::AnimationFlags() { return TGradientNode::AnimationFlags() | ValueState(FColor.Get()); }

// Flips the three colour channels and keeps the node opaque: 0xFF000085 becomes 0xFFFFFF7A.
void TGradientColorNode::Invert() { SetColor(0xFF000000u | (~GetColor() & 0x00FFFFFFu)); }

void TGradientColorNode::Randomize() { SetColor(0xFF000000u | static_cast<uint32_t>(RandInt(0x1000000))); }

int32_t TGradientColorNode::GetChannel(int channel) const {
  const TPackedColor color = GetColor();
  switch (channel) {
    case gcRed: return static_cast<int32_t>(color >> 16 & 0xFF);
    case gcGreen: return static_cast<int32_t>(color >> 8 & 0xFF);
    case gcBlue: return static_cast<int32_t>(color & 0xFF);
    case gcHue: return FHue;
    case gcSaturation: return FSaturation;
    case gcLightness: return FLightness;
    default: return 0;
  }
}

// An unknown channel is ignored, and a value outside the range is clamped, to 359 for hue and 255
// for the others.
void TGradientColorNode::SetChannel(int channel, int32_t value) {
  if (channel < gcRed || channel > gcLightness) return;
  value = ClampInt(value, 0, channel == gcHue ? 359 : 255);
  if (channel <= gcBlue) {
    // Relies on red, green and blue being numbered 0, 1 and 2, which gives shifts of 16, 8 and 0.
    const int shift = 16 - 8 * channel;
    SetColor((GetColor() & ~(0xFFu << shift)) | static_cast<uint32_t>(value) << shift);
    return;
  }
  if (channel == gcHue) FHue = static_cast<uint16_t>(value);
  if (channel == gcSaturation) FSaturation = static_cast<uint8_t>(value);
  if (channel == gcLightness) FLightness = static_cast<uint8_t>(value);
  // The cache keeps the hue of a grey, which the colour alone would lose.
  TCounterScope guard(FHslGuard);
  // The guard keeps ValueChanged from deriving the cache anew from the rounded colour. Saturation
  // can therefore go to 0 and back up and still find the hue it had before.
  SetColor(PackColor(HslToPacked(MakePackedHsl(FHue, FSaturation, FLightness)), 255));
}

// ---- TGradientOpacityNode

TGradientOpacityNode::TGradientOpacityNode(TGradientItems& list, int32_t position, int32_t opacity)
    : TGradientNode(list, position),
      FOpacity(new TAnimatedOrdinal(TIntfRef<IAnimationOwner>(this), ClampInt(opacity, 0, 255), 0, 255)) {}

TGradientOpacityNode::~TGradientOpacityNode() { FOpacity.Reset(); }

void TGradientOpacityNode::ValueChanged(IInterface* sender) {
  if (IsFrom(sender, AsSender(FOpacity.Get()))) {
    NodeValueChanged();
    return;
  }
  TGradientNode::ValueChanged(sender);
}

uint8_t TGradientOpacityNode::AnimationFlags() {
  return TGradientNode::AnimationFlags() | ValueState(FOpacity.Get());
}

void TGradientOpacityNode::Invert() { SetOpacity(255 - GetOpacity()); }

void TGradientOpacityNode::Randomize() { SetOpacity(RandInt(256)); }

// ---- TGradientItems: structure

TGradientItems::TGradientItems(TGradient& gradient)
    : TAnimationContainer(&gradient),
      FGradient(gradient),
      FRotation(new TAnimatedOrdinal(TIntfRef<IAnimationOwner>(this), 0, GradientPositionMinimum,
                                     GradientPositionMaximum)) {}

// The plain pointers go before the nodes they point to, and the nodes before the rotation value.
TGradientItems::~TGradientItems() {
  FNodes.clear();
  FreeOwnedNodes();
  FRotation.Reset();
}

void TGradientItems::FreeOwnedNodes() {
  // Last first: each node leaves the end of its container's children.
  while (!FOwnedNodes.empty()) FOwnedNodes.pop_back();
}

TGradientNode* TGradientItems::Nodes(int index) const { return FNodes.at(static_cast<size_t>(index)); }

TGradientNode* TGradientItems::OwnedNodes(int index) const { return FOwnedNodes.at(static_cast<size_t>(index)).get(); }

// The list whose positions count: the colour list for a linked opacity list, otherwise the list
// itself.
TGradientItems& TGradientItems::Master() { return FPositionSource ? *FPositionSource : *this; }

// True only for the colour list while linked. The opacity list has a position source and so never
// mirrors back, which would make the two lists call each other without end.
bool TGradientItems::MirrorsToPartner() const { return FPartner && !FPositionSource; }

TGradientItems& TGradientItems::OtherList() const {
  TGradientItems& colors = FGradient.ColorNodes();
  return this == &colors ? static_cast<TGradientItems&>(FGradient.OpacityNodes()) : colors;
}

void TGradientItems::RenumberNodes(size_t from) {
  for (size_t i = from; i < FNodes.size(); ++i) FNodes[i]->FIndex = static_cast<int>(i);
}

void TGradientItems::RenumberOwned(size_t from) {
  for (size_t i = from; i < FOwnedNodes.size(); ++i) FOwnedNodes[i]->FOwnedIndex = static_cast<int>(i);
}

// The index must lie in 0 to Count(). Nothing is sorted or recorded here; that is up to the
// caller. CreateNode reads the new node's value from the published table, and the partner gets a
// node at the same index.
TGradientNode& TGradientItems::InsertNodeAt(int index, int32_t position) {
  std::unique_ptr<TGradientNode> owned = CreateNode(position);
  TGradientNode& node = *owned;
  FOwnedNodes.push_back(std::move(owned));
  FNodes.insert(FNodes.begin() + index, &node);
  // Only the nodes from the new one on move: a reader adding at the end numbers one node, not all.
  RenumberNodes(static_cast<size_t>(index));
  RenumberOwned(FOwnedNodes.size() - 1);
  if (MirrorsToPartner()) FPartner->InsertNodeAt(index, position);
  return node;
}

// The owned index is read first, because erasing from FOwnedNodes frees the node. Later entries of
// both vectors move down by one and are numbered again from the gap on. An index outside the list
// is ignored.
void TGradientItems::RemoveNode(int index) {
  if (index < 0 || index >= Count()) return;
  TGradientNode* node = FNodes[static_cast<size_t>(index)];
  const auto owned = static_cast<size_t>(node->FOwnedIndex);
  FNodes.erase(FNodes.begin() + index);
  FOwnedNodes.erase(FOwnedNodes.begin() + static_cast<std::ptrdiff_t>(owned));
  RenumberNodes(static_cast<size_t>(index));
  RenumberOwned(owned);
  if (MirrorsToPartner()) FPartner->RemoveNode(index);
}

void TGradientItems::RemoveAllNodes() {
  FNodes.clear();
  FreeOwnedNodes();
  if (MirrorsToPartner()) FPartner->RemoveAllNodes();
}

// The target index counts after the node has been taken out, as SortedIndexFor delivers it. Only
// nodes from the smaller of the two indices on can have moved, so numbering starts there.
void TGradientItems::MoveNode(int from, int to) {
  TGradientNode* node = FNodes[static_cast<size_t>(from)];
  FNodes.erase(FNodes.begin() + from);
  FNodes.insert(FNodes.begin() + to, node);
  RenumberNodes(static_cast<size_t>(std::min(from, to)));
  if (MirrorsToPartner()) FPartner->MoveNode(from, to);
}

// Entry i of order is the old index of the node that comes to place i. It must name every index
// exactly once; a node left out would stay owned but vanish from the list. Ownership order is not
// touched.
void TGradientItems::ReorderNodes(const std::vector<int>& order) {
  std::vector<TGradientNode*> nodes;
  nodes.reserve(order.size());
  for (int index : order) nodes.push_back(FNodes[static_cast<size_t>(index)]);
  FNodes = std::move(nodes);
  RenumberNodes();
  if (MirrorsToPartner()) FPartner->ReorderNodes(order);
}

// Sorts indices instead of nodes, so that the same permutation can be handed to the partner. Nodes
// of equal position keep their present order unless ranks, indexed by the old place, decides
// between them.
void TGradientItems::SortNodes(const std::vector<int>* ranks) {
  std::vector<int> order(FNodes.size());
  std::iota(order.begin(), order.end(), 0);
  // The positions once, beside each other, rather than through every node at every comparison.
  std::vector<int32_t> positions(FNodes.size());
  for (size_t i = 0; i < FNodes.size(); ++i) positions[i] = FNodes[i]->WrappedPosition();
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const int32_t pa = positions[static_cast<size_t>(a)];
    const int32_t pb = positions[static_cast<size_t>(b)];
    if (pa != pb) return pa < pb;
    return ranks && (*ranks)[static_cast<size_t>(a)] < (*ranks)[static_cast<size_t>(b)];
  });
  ReorderNodes(order);
}

// Expects all other nodes to be in order and passes only nodes strictly beyond the new position,
// so equal ones are not crossed. With positions 0, 250, 200, 300 the node at index 1 passes 200
// and gets index 2.
int TGradientItems::SortedIndexFor(const TGradientNode& node) const {
  const int32_t position = node.WrappedPosition();
  int index = node.FIndex;
  while (index > 0 && FNodes[static_cast<size_t>(index - 1)]->WrappedPosition() > position) --index;
  if (index == node.FIndex)
    while (index < Count() - 1 && FNodes[static_cast<size_t>(index + 1)]->WrappedPosition() < position) ++index;
  return index;
}

// Marks the node of the same index in the partner too, so linked lists share one selection. It
// notifies nobody and ignores a bad index, which makes selecting node 0 of an empty list harmless.
void TGradientItems::SetSelectedRaw(int index, bool on) {
  if (index < 0 || index >= Count()) return;
  FNodes[static_cast<size_t>(index)]->FSelected = on;
  if (FPartner && index < FPartner->Count()) FPartner->FNodes[static_cast<size_t>(index)]->FSelected = on;
}

// Sorting waits until all nodes have moved: reordering FNodes inside the loop could shift one node
// twice and leave out another. Suppression keeps the nodes from recording an adjustment each.
void TGradientItems::ShiftNodes(int64_t delta) {
  TGradientItems& master = Master();
  TCounterScope suppress(master.FSuppressCount);
  TCounterScope sorting(master.FSortSuspension);
  for (TGradientNode* node : master.FNodes)
    node->SetPosition(ReduceGradientPosition(node->FPosition->GetValue() + delta));
  master.SortNodes(nullptr);
}

// ---- TGradientItems: change protocol

void TGradientItems::BeginUpdate() { FGradient.BeginUpdate(); }

void TGradientItems::EndUpdate(const TCaption& caption) { FGradient.EndUpdate(caption); }

// For changes of selection or of the active list: the current undo state's text is replaced, but
// no step is added and, by itself, no table is built.
void TGradientItems::NotifyPlain() { FGradient.NotifyChange(this); }

// A null node asks for a refill of the whole list. Outside an update the first call would be
// applied at once, so callers that pass gmNone must open an update, or linked lists would make two
// undo steps.
void TGradientItems::RecordChange(const std::string& caption, uint8_t mergeKind) {
  FGradient.NotifyUndoableChange(this, nullptr, caption, mergeKind);
  if (FPartner) FGradient.NotifyUndoableChange(FPartner, nullptr, caption, mergeKind);
}

// Runs an edit as one undo step with one table refill. When such edits are nested, the outermost
// update applies them together and the caption recorded last is the one that stays.
template <class F>
void TGradientItems::RecordedChange(const std::string& caption, F&& work) {
  InsideUpdate(FGradient, [&] {
    {
      // The edit is recorded once, as a whole, instead of node by node.
      TCounterScope suppress(FSuppressCount);
      // A counter has to be named even without a partner; this list's own is then raised twice and
      // lowered twice.
      TCounterScope partnerSuppress(FPartner ? FPartner->FSuppressCount : FSuppressCount);
      work();
    }
    RecordChange(caption, gmNone);
  });
}

void TGradientItems::NodePositionChanged(TGradientNode& node) {
  // While linked an opacity node's own position means nothing: the colour node's counts.
  if (FPositionSource) return;
  // Order is restored before the suppress check, so it holds after silent changes as well. Methods
  // that move many nodes suspend this and sort once when they are done.
  if (FSortSuspension == 0 && !FReading) {
    const int index = SortedIndexFor(node);
    if (index != node.FIndex) MoveNode(node.FIndex, index);
  }
  if (FSuppressCount > 0) return;
  // Values moved by the animation update the table without an undo step. The partner is included
  // because linked opacity segments follow these positions.
  if (GetController()->IsNotifying()) {
    FGradient.NotifyFrameChange(this);
    if (FPartner) FGradient.NotifyFrameChange(FPartner);
    return;
  }
  // A move changes the segments on both sides of its old and its new place: the whole list is
  // filled again.
  RecordChange("Adjust Node", gmNodeAdjustment);
}

// Naming the node lets the table be refilled only around it, since the segment borders stay put.
// Consecutive adjustments share a merge kind and so join one undo step.
void TGradientItems::NodeValueChanged(TGradientNode& node) {
  if (FSuppressCount > 0) return;
  if (GetController()->IsNotifying()) {
    FGradient.NotifyFrameChange(this);
    return;
  }
  FGradient.NotifyUndoableChange(this, &node, "Adjust Node", gmNodeAdjustment);
}

void TGradientItems::ValueChanged(IInterface* sender) {
  if (!sender || sender != AsSender(FRotation.Get())) return;
  const int32_t value = FRotation->GetValue();
  // Widened to 64 bits so that the difference of two far-apart values cannot overflow.
  const int64_t delta = static_cast<int64_t>(value) - FLastRotation;
  // Stored before the early return below, so that the next rotation is measured from this value
  // even when no node moves now. Going from 30 to 50 shifts the nodes by 20.
  FLastRotation = value;
  // Text that is read holds the positions after the rotation; a frame change moves animated
  // positions by their own keys; a linked opacity list has no positions of its own.
  if (FReading || FPositionSource || delta == 0 || GetController()->IsNotifying()) return;
  InsideUpdate(FGradient, [&] {
    ShiftNodes(delta);
    RecordChange("Rotate", gmRotation);
  });
}

// ---- TGradientItems: operations

int TGradientItems::Insert(int32_t position) {
  if (&Master() != this) return Master().Insert(position);
  const int32_t wrapped = WrapGradientPosition(position);
  int index = 0;
  // The search passes nodes at the same position, so the new one comes behind them. It relies on
  // the list being sorted.
  RecordedChange("Insert", [&] {
    while (index < Count() && FNodes[static_cast<size_t>(index)]->WrappedPosition() <= wrapped) ++index;
    InsertNodeAt(index, wrapped);
  });
  return index;
}

void TGradientItems::Delete(int index) {
  if (&Master() != this) return Master().Delete(index);
  if (index < 0 || index >= Count()) return;
  RecordedChange("Delete", [&] { RemoveNode(index); });
}

void TGradientItems::DeleteSelected() {
  if (&Master() != this) return Master().DeleteSelected();
  if (SelectedCount() == 0) return;
  // Runs from the end so that a removal does not change the indices still to be visited.
  RecordedChange("Delete", [&] {
    for (int i = Count() - 1; i >= 0; --i)
      if (FNodes[static_cast<size_t>(i)]->FSelected) RemoveNode(i);
  });
}

void TGradientItems::Clear() {
  if (&Master() != this) return Master().Clear();
  RecordedChange("Clear", [&] { RemoveAllNodes(); });
}

// Not forwarded to the master: called on either linked list, it inverts the values of both.
void TGradientItems::Invert() {
  RecordedChange("Invert", [&] {
    for (TGradientNode* node : FNodes) node->Invert();
    if (FPartner)
      for (TGradientNode* node : FPartner->FNodes) node->Invert();
  });
}

// Position i belongs to the node at index i when the call begins, so sorting waits until all are
// set. Surplus positions or nodes are left alone. The update joins the nodes' own changes into
// one.
void TGradientItems::SetNodePositions(const std::vector<int32_t>& positions) {
  TGradientItems& master = Master();
  InsideUpdate(FGradient, [&] {
    TCounterScope sorting(master.FSortSuspension);
    const size_t count = std::min(positions.size(), master.FNodes.size());
    for (size_t i = 0; i < count; ++i) master.FNodes[i]->SetPosition(ReduceGradientPosition(positions[i]));
    master.SortNodes(nullptr);
  });
}

void TGradientItems::Reverse() {
  if (&Master() != this) return Master().Reverse();
  RecordedChange("Reverse", [&] {
    // Reversed first, so that nodes of equal position end in reversed order too.
    std::vector<int> order(FNodes.size());
    // Filling through reverse iterators yields descending indices, for three nodes 2, 1, 0.
    std::iota(order.rbegin(), order.rend(), 0);
    ReorderNodes(order);
    std::vector<int32_t> positions;
    // Read after the reordering, so that each position goes back to its own node. Mirroring sends
    // position 0 to the last one and the last to 0.
    for (TGradientNode* node : FNodes)
      positions.push_back(ReduceGradientPosition(int64_t{GradientPositionCount - 1} - node->FPosition->GetValue()));
    SetNodePositions(positions);
  });
}

void TGradientItems::Randomize() {
  if (&Master() != this) return Master().Randomize();
  TAnimationSuspension suspension(GetController());
  RecordedChange("Randomize", [&] {
    RemoveAllNodes();
    // Reset only after the nodes are gone, so the shift that a changed rotation causes has nothing
    // to move.
    FRotation->SetValue(0);
    if (FPartner) FPartner->FRotation->SetValue(0);
    // Positions only rise, so appending keeps the list sorted. InsertNodeAt has already made the
    // partner's node at the same index, which is then given its own random value.
    for (int32_t position = RandInt(40); position < GradientPositionCount; position += 40 + RandInt(150)) {
      TGradientNode& node = InsertNodeAt(Count(), position);
      node.Randomize();
      if (FPartner) FPartner->FNodes[static_cast<size_t>(node.FIndex)]->Randomize();
    }
    SetSelectedRaw(0, true);
  });
}

void TGradientItems::SelectAll() {
  for (int i = 0; i < Count(); ++i) SetSelectedRaw(i, true);
  NotifyPlain();
}

void TGradientItems::SelectNone() {
  for (int i = 0; i < Count(); ++i) SetSelectedRaw(i, false);
  NotifyPlain();
}

void TGradientItems::InvertSelection() {
  for (int i = 0; i < Count(); ++i) SetSelectedRaw(i, !FNodes[static_cast<size_t>(i)]->FSelected);
  NotifyPlain();
}

void TGradientItems::SelectOnly(int index) {
  for (int i = 0; i < Count(); ++i) SetSelectedRaw(i, i == index);
  NotifyPlain();
}

// Continues after the last selected node and wraps to the first: with 1 and 3 of five nodes
// selected, 4 is next, and after 4 comes 0. Without a selection it starts at 0.
void TGradientItems::SelectNext() {
  if (Count() == 0) return;
  int last = -1;
  for (int i = 0; i < Count(); ++i)
    if (FNodes[static_cast<size_t>(i)]->FSelected) last = i;
  SelectOnly(last < 0 || last == Count() - 1 ? 0 : last + 1);
}

void TGradientItems::SelectPrevious() {
  if (Count() == 0) return;
  int first = -1;
  for (int i = Count() - 1; i >= 0; --i)
    if (FNodes[static_cast<size_t>(i)]->FSelected) first = i;
  // Covers both no selection (-1) and a selection that begins at the first node: either way the
  // last node is next.
  SelectOnly(first <= 0 ? Count() - 1 : first - 1);
}

int TGradientItems::SelectedCount() const {
  return static_cast<int>(
      std::count_if(FNodes.begin(), FNodes.end(), [](const TGradientNode* node) { return node->FSelected; }));
}

int32_t TGradientItems::SelectedPosition() const {
  return SelectedValue([](const TGradientNode& node) { return node.Position(); });
}

// Does nothing unless exactly one node is selected, since several would end up on one spot. The
// position is set on the master's node, because a linked opacity node's own position is not used.
void TGradientItems::SetSelectedPosition(int32_t position) {
  if (SelectedCount() != 1) return;
  for (TGradientNode* node : FNodes)
    if (node->FSelected)
      Master().FNodes[static_cast<size_t>(node->FIndex)]->SetPosition(ReduceGradientPosition(position));
}

// Shows the rotation as the shorter way round, from minus half a turn to just below half a turn;
// one position short of a full turn reads as -1.
int32_t TGradientItems::Rotation() const {
  const TGradientItems& master = FPositionSource ? *FPositionSource : *this;
  const int32_t wrapped = WrapGradientPosition(master.FRotation->GetValue());
  return wrapped >= GradientPositionCount / 2 ? wrapped - GradientPositionCount : wrapped;
}

// Adds only the difference from the shown rotation, so whole turns held in the value survive: one
// turn plus 10, set to 25, becomes one turn plus 25. The nodes follow through ValueChanged.
void TGradientItems::SetRotation(int32_t rotation) {
  TGradientItems& master = Master();
  const int64_t value = master.FRotation->GetValue();
  master.FRotation->SetValue(ReduceGradientPosition(value + (int64_t{rotation} - Rotation())));
}

void TGradientItems::SetSmooth(bool on) {
  if (FSmooth == on && (!FPartner || FPartner->FSmooth == on)) return;
  RecordedChange(on ? "Smooth Curves" : "Linear Curves", [&] {
    FSmooth = on;
    if (FPartner) FPartner->FSmooth = on;
  });
}

// Linked lists are both active, so the argument has no effect then. Unlinked, exactly one of the
// two is active.
void TGradientItems::SetActive(bool on) {
  if (FPartner) {
    FActive = true;
  } else {
    FActive = on;
    OtherList().FActive = !on;
  }
  NotifyPlain();
}

// ---- TGradientItems: curves and the table

TGradientCurve TGradientItems::SegmentCurve(int segment, const TGradientInterpreter& interpreter) const {
  const int count = Count();
  if (count == 0) return {};
  // Indices wrap round the circle in both directions. With a single node all four neighbours are
  // that node and the curve is constant.
  auto node = [&](int offset) -> const TGradientNode& {
    return *FNodes[static_cast<size_t>(((segment + offset) % count + count) % count)];
  };
  const int32_t p0 = interpreter.ChannelValue(node(-1)), p1 = interpreter.ChannelValue(node(0));
  const int32_t p2 = interpreter.ChannelValue(node(1)), p3 = interpreter.ChannelValue(node(2));
  // Coefficients run from the cubic term down to the constant; a straight line needs only the last
  // two.
  if (!FSmooth) return {0, 0, static_cast<float>(p2 - p1), static_cast<float>(p1)};
  int32_t x0 = node(-1).WrappedPosition(), x1 = node(0).WrappedPosition();
  int32_t x2 = node(1).WrappedPosition(), x3 = node(2).WrappedPosition();
  // Unrolls the circle so that the four positions ascend: the previous node moves back a turn and
  // the following ones forward a turn where they cross the seam.
  if (x0 > x1) x0 -= GradientPositionCount;
  if (x2 < x1) x2 += GradientPositionCount;
  if (x3 < x2) x3 += GradientPositionCount;
  // Control values of the Bezier through p1 and p2: the slope follows the neighbouring segments
  // wherever the curve rises or falls through a node, and is flat at a node that is a peak.
  int32_t b = p1, c = p2;
  if (x2 > x1) {
    auto between = [](int32_t value, int32_t a, int32_t z) {
      return (a < value && value < z) || (z < value && value < a);
    };
    // Strictly between means both differences have the same sign, so the divisor below is not zero
    // and b stays between p1 and p2. The matching test does the same for c, which keeps the whole
    // cubic between the two node values, inside 0 to 255.
    if (between(p1, p0, p2)) {
      // Two nodes may share a position; the floor of 1 prevents a division by zero.
      const int32_t f = std::max(x1 - x0, 1);
      // The previous segment's rise, scaled to the length of this one. Values 0, 50, 100, 150 at
      // equal distances give d = 50 and b = 50 + 50 * 50 / 100 = 75, and c = 75 likewise.
      const int32_t d = (p1 - p0) * (x2 - x1) / f;
      b = p1 + d * (p2 - p1) / ((p2 - p1) + d);
    }
    if (between(p2, p1, p3)) {
      const int32_t g = std::max(x3 - x2, 1);
      const int32_t e = (p3 - p2) * (x2 - x1) / g;
      c = p2 - (p2 - p1) * e / ((p2 - p1) + e);
    }
  }
  // The Bezier multiplied out into powers of s: it is p1 at s = 0 and p2 at s = 1. With 50, 75,
  // 75, 100 the coefficients are 50, -75, 75 and 50, which gives 75 halfway.
  return {static_cast<float>(3 * b - p1 - 3 * c + p2), static_cast<float>(3 * p1 - 6 * b + 3 * c),
          static_cast<float>(3 * b - 3 * p1), static_cast<float>(p1)};
}

void TGradientItems::FillChannel(TGradientTable& table, int segment, const TGradientInterpreter& interpreter,
                                 int byteOffset) const {
  const int count = Count();
  if (count == 0) return;
  int32_t p = FNodes[static_cast<size_t>(segment)]->WrappedPosition();
  int32_t q = FNodes[static_cast<size_t>((segment + 1) % count)]->WrappedPosition();
  // Nodes at one position enclose nothing, so their segment is skipped. In a sorted list the last
  // segment has equal ends only when all nodes coincide or there is just one; it then covers the
  // full circle, so every entry is still written.
  if (p == q && segment != count - 1) return;
  if (q <= p) q += GradientPositionCount;
  // Each step writes two entries, which requires an even number of entries per position.
  const int32_t steps = (q - p) * (GradientEntriesPerPosition / 2);
  const TGradientCurve curve = SegmentCurve(segment, interpreter);
  const double c3 = curve.C3, c2 = curve.C2, c1 = curve.C1, c0 = curve.C0;
  // Every second entry is the curve, the one between the mean of its neighbours.
  uint8_t* channel = ChannelBytes(table, byteOffset);
  int32_t entry = p * GradientEntriesPerPosition;
  int32_t g = RoundChannel(c0);
  double s = 0;
  for (int32_t i = 0; i < steps; ++i) {
    WriteChannel(channel, entry, static_cast<uint32_t>(g));
    s += 1.0 / steps;
    const double s2 = s * s;
    const int32_t u = RoundChannel(c3 * (s2 * s) + c2 * s2 + c1 * s + c0);
    // The mean is rounded down: 100 and 103 give 101.
    WriteChannel(channel, entry + 1, static_cast<uint32_t>(g + u) >> 1);
    g = u;
    entry += 2;
    // The segment across the seam goes on at the start of the table. Entries advance in pairs from
    // an even start, so the end is met exactly and not jumped over.
    if (entry == GradientEntryCount) entry = 0;
  }
}

void TGradientItems::FillAll(TGradientTable& table) const {
  for (int segment = 0; segment < Count(); ++segment) FillChannels(table, segment);
}

// Suits a changed value only, not a moved node. A straight segment depends on its two end nodes,
// so a node touches the segment before and after it.
void TGradientItems::FillAround(TGradientTable& table, int index) const {
  const int count = Count();
  auto fill = [&](int segment) { FillChannels(table, ((segment % count) + count) % count); };
  if (!FSmooth) {
    if (count >= 2) fill(index - 1);
    fill(index);
  } else if (count < 4) {
    FillAll(table);
  } else {
    for (int offset = -2; offset <= 1; ++offset) fill(index + offset);
  }
}

// Writes only this list's channels; BuildTable has already copied the others. An empty list gets
// its reset value, and a node of another list counts as none.
void TGradientItems::UpdateTable(TGradientTable& table, const TGradientNode* node) const {
  if (Count() == 0)
    ResetTable(table);
  else if (node && &node->FList == this)
    FillAround(table, node->FIndex);
  else
    FillAll(table);
}

// ---- TGradientColorItems

TGradientColorItems::TGradientColorItems(TGradient& gradient) : TGradientItems(gradient) {}

std::unique_ptr<TGradientNode> TGradientColorItems::CreateNode(int32_t position) {
  // The colour the table shows there, so that a new node changes nothing.
  const TPackedColor entry = FGradient.TableEntry(WrapGradientPosition(position) * GradientEntriesPerPosition);
  return std::make_unique<TGradientColorNode>(*this, position, 0xFF000000u | (entry & 0x00FFFFFFu));
}

// RecordChange clears the pending BuiltInDefault flag, which is why LoadDefault sets it only after
// both lists have been filled.
void TGradientColorItems::SetDefaultNodes() {
  static constexpr TPackedColor colors[4] = {0xFF000085u, 0xFFFFFFF5u, 0xFFFFB500u, 0xFF9C0000u};
  InsideUpdate(FGradient, [&] {
    {
      TCounterScope suppress(FSuppressCount);
      RemoveAllNodes();
      for (int i = 0; i < 4; ++i) ColorNodes(InsertNodeAt(i, i * 100).Index())->SetColor(colors[i]);
      FSmooth = true;
      if (FPartner) FPartner->FSmooth = true;
      SetSelectedRaw(0, true);
    }
    RecordChange(std::string(), gmNone);
  });
}

// Without nodes the colour is black; the opacity byte is left as it is.
void TGradientColorItems::ResetTable(TGradientTable& table) const {
  for (int byteOffset = 0; byteOffset < 3; ++byteOffset) FillChannelWith(table, byteOffset, 0);
}

void TGradientColorItems::FillChannels(TGradientTable& table, int segment) const {
  FillChannel(table, segment, RedInterpreter(), 2);
  FillChannel(table, segment, GreenInterpreter(), 1);
  FillChannel(table, segment, BlueInterpreter(), 0);
}

int32_t TGradientColorItems::SelectedChannel(int channel) const {
  return SelectedValue(
      [&](const TGradientNode& node) { return static_cast<const TGradientColorNode&>(node).GetChannel(channel); });
}

int32_t TGradientColorItems::SelectedColor() const {
  return SelectedValue([](const TGradientNode& node) {
    return static_cast<int32_t>(PackedToColor(static_cast<const TGradientColorNode&>(node).GetColor()));
  });
}

// One update makes one undo step of all selected nodes. As soon as a second node reports, the
// pending change drops the single node and the whole list is refilled.
void TGradientColorItems::SetSelectedChannel(int channel, int32_t value) {
  InsideUpdate(FGradient, [&] {
    for (int i = 0; i < Count(); ++i)
      if (Nodes(i)->IsSelected()) ColorNodes(i)->SetChannel(channel, value);
  });
}

void TGradientColorItems::SetSelectedColor(TColorRef color) {
  InsideUpdate(FGradient, [&] {
    for (int i = 0; i < Count(); ++i)
      if (Nodes(i)->IsSelected()) ColorNodes(i)->SetColor(PackColor(color, 255));
  });
}

// Walks the palette once and places a node only where a straight line from the last node can no
// longer follow the entries.
void TGradientColorItems::ImportPalette(const TPackedColor (&colors)[256]) {
  auto channel = [&](int index, int c) { return static_cast<double>(colors[index] >> (16 - 8 * c) & 0xFF); };
  InsideUpdate(FGradient, [&] {
    {
      TCounterScope suppress(FSuppressCount);
      RemoveAllNodes();
      auto addNode = [&](int32_t position, TPackedColor color) {
        ColorNodes(InsertNodeAt(Count(), position).Index())->SetColor(0xFF000000u | color);
      };
      addNode(0, colors[0]);
      int last = 0;
      // The slopes from the last node that pass every entry since it within 4 in every channel.
      double low[3], high[3];
      auto restart = [&](int i) {
        for (int c = 0; c < 3; ++c) {
          low[c] = (channel(i, c) - channel(last, c) - 4) / (i - last);
          high[c] = (channel(i, c) - channel(last, c) + 4) / (i - last);
        }
      };
      restart(1);
      for (int i = 1; i < 256; ++i) {
        bool outside = false;
        for (int c = 0; c < 3 && !outside; ++c) {
          // Values 10 and 20 allow slopes from 6 to 14; a next value of 40 needs 15, so the line
          // has to end at the entry before it.
          const double slope = (channel(i, c) - channel(last, c)) / (i - last);
          outside = !(slope >= low[c] && slope <= high[c]);
        }
        if (outside) {
          // Palette entries 0 to 255 are spread over positions 0 to 399, rounded down: entry 128
          // comes to 200.
          addNode((i - 1) * 399 / 255, colors[i - 1]);
          last = i - 1;
          // Bounds taken from entry i alone always admit it, so the walk goes on without testing
          // it again.
          restart(i);
        } else {
          // Each accepted entry can only narrow the range, so a slope inside it suits all entries
          // since the last node.
          for (int c = 0; c < 3; ++c) {
            low[c] = std::max(low[c], (channel(i, c) - channel(last, c) - 4) / (i - last));
            high[c] = std::min(high[c], (channel(i, c) - channel(last, c) + 4) / (i - last));
          }
        }
      }
      addNode(399, colors[255]);
      SetSelectedRaw(0, true);
      // The tolerance was measured against straight lines, so the curves must be linear.
      FSmooth = false;
      if (FPartner) FPartner->FSmooth = false;
    }
    RecordChange(std::string(), gmNone);
  });
}

// Randomize makes the nodes and positions, then the colours are replaced silently. Its own record
// and the one here fall into the same update and give one undo step.
template <class F>
void TGradientColorItems::RandomizeColors(F&& color) {
  TAnimationSuspension suspension(GetController());
  InsideUpdate(FGradient, [&] {
    Randomize();
    {
      TCounterScope suppress(FSuppressCount);
      for (int i = 0; i < Count(); ++i) ColorNodes(i)->SetColor(color(i));
    }
    RecordChange("Randomize", gmNone);
  });
}

namespace {

// Odd nodes get channels from 192 up and even ones low channels, so light and dark alternate round
// the gradient.
TPackedColor RandomStartColor(int index) {
  uint32_t channels[3];
  for (uint32_t& value : channels)
    value = static_cast<uint32_t>(index % 2 == 1 ? 192 + RandInt(64) : RandInt(128));
  return 0xFF000000u | channels[0] << 16 | channels[1] << 8 | channels[2];
}

// Replaces one randomly chosen channel and keeps the rest: shift 8 with the value 0x10 turns
// 0xFFC8D0E0 into 0xFFC810E0.
TPackedColor WithDarkChannel(TPackedColor color) {
  const int shift = 16 - 8 * RandInt(3);
  return (color & ~(0xFFu << shift)) | static_cast<uint32_t>(RandInt(64)) << shift;
}

}  // namespace

void TGradientColorItems::RandomizeBright() {
  RandomizeColors([](int i) {
    TPackedColor color = WithDarkChannel(RandomStartColor(i));
    // The second pass may pick the same channel again, so one or two channels end up dark.
    if (RandInt(2) == 0) color = WithDarkChannel(color);
    return color;
  });
}

void TGradientColorItems::RandomizeMisty() { RandomizeColors([](int i) { return RandomStartColor(i); }); }

// ---- TGradientOpacityItems

TGradientOpacityItems::TGradientOpacityItems(TGradient& gradient) : TGradientItems(gradient) {}

std::unique_ptr<TGradientNode> TGradientOpacityItems::CreateNode(int32_t position) {
  // Opacity is the top byte of an entry, so a new node starts with what the table shows at its
  // place.
  const TPackedColor entry = FGradient.TableEntry(WrapGradientPosition(position) * GradientEntriesPerPosition);
  return std::make_unique<TGradientOpacityNode>(*this, position, static_cast<int32_t>(entry >> 24));
}

void TGradientOpacityItems::SetDefaultNodes() {
  InsideUpdate(FGradient, [&] {
    {
      TCounterScope suppress(FSuppressCount);
      RemoveAllNodes();
      OpacityNodes(InsertNodeAt(0, 0).Index())->SetOpacity(255);
      SetSelectedRaw(0, true);
    }
    RecordChange(std::string(), gmNone);
  });
}

// Without nodes the gradient is fully opaque.
void TGradientOpacityItems::ResetTable(TGradientTable& table) const { FillChannelWith(table, 3, 255); }

void TGradientOpacityItems::FillChannels(TGradientTable& table, int segment) const {
  FillChannel(table, segment, OpacityInterpreter(), 3);
}

int32_t TGradientOpacityItems::SelectedOpacity() const {
  return SelectedValue(
      [](const TGradientNode& node) { return static_cast<const TGradientOpacityNode&>(node).GetOpacity(); });
}

void TGradientOpacityItems::SetSelectedOpacity(int32_t opacity) {
  InsideUpdate(FGradient, [&] {
    for (int i = 0; i < Count(); ++i)
      if (Nodes(i)->IsSelected()) OpacityNodes(i)->SetOpacity(ClampInt(opacity, 0, 255));
  });
}

void TGradientOpacityItems::LinkTo(TGradientColorItems* colors) {
  // Nothing to do when already linked to this list, or when unlinking a list that has no partner.
  if (colors ? FPartner == colors : !FPartner) return;
  if (colors) {
    InsideUpdate(FGradient, [&] {
      {
        TCounterScope suppress(FSuppressCount);
        TCounterScope sorting(FSortSuspension);
        // The partner is not set yet, so emptying this list leaves the colour nodes alone.
        RemoveAllNodes();
        // One node per colour node, made in the colour list's insertion order.
        std::vector<TGradientNode*> partnerOf(static_cast<size_t>(colors->Count()));
        for (int i = 0; i < colors->Count(); ++i) {
          const TGradientNode& color = *colors->OwnedNodes(i);
          TGradientNode& node = InsertNodeAt(Count(), color.Position());
          SetAnimatedObjectText(node.GetPositionValue(), color.GetPositionValue()->GetText());
          partnerOf[static_cast<size_t>(color.Index())] = &node;
        }
        // Puts the pointers into the colour list's position order, while ownership keeps its
        // insertion order. From here on an index means the same node pair in both lists.
        for (size_t i = 0; i < partnerOf.size(); ++i) FNodes[i] = partnerOf[i];
        RenumberNodes();
        // The lists become partners only now that their length and order agree, because mirrored
        // edits address both by index.
        FPartner = colors;
        colors->FPartner = this;
        FPositionSource = colors;
        for (int i = 0; i < Count(); ++i) SetSelectedRaw(i, colors->Nodes(i)->IsSelected());
        FSmooth = colors->FSmooth;
        FActive = true;
        colors->FActive = true;
        FGradient.FLinked = true;
      }
      RecordChange("Link Color and Opacity", gmNone);
    });
  } else {
    InsideUpdate(FGradient, [&] {
      {
        TCounterScope suppress(FSuppressCount);
        TCounterScope sorting(FSortSuspension);
        TGradientItems& source = *FPositionSource;
        // Gives the opacity nodes the positions they have been shown at, so they stay in place
        // once their own count again. The position source is still set, so these changes neither
        // sort nor record.
        for (int i = 0; i < Count() && i < source.Count(); ++i)
          SetAnimatedObjectText(Nodes(i)->GetPositionValue(), source.Nodes(i)->GetPositionValue()->GetText());
        const bool reading = FReading;
        FReading = true;  // copying the rotation moves no node
        SetAnimatedObjectText(GetRotationValue(), source.GetRotationValue()->GetText());
        FReading = reading;
        // Recorded while both lists are still partners, so that both tables are refreshed.
        RecordChange("Unlink Color and Opacity", gmNone);
        source.FPartner = nullptr;
        FPartner = nullptr;
        FPositionSource = nullptr;
        // The colour list stays active, which restores the rule that one of two unlinked lists is
        // active.
        FActive = false;
        FGradient.FLinked = false;
      }
    });
  }
}

}  // namespace zv
