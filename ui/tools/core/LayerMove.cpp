/*
 * Decides where selected layer items may go in a tree of nodes and carries the move out as single
 * list moves. A move takes two passes: Place first judges each item from UniqueSelected while
 * nothing changes, then each item is placed again and performed, because earlier moves shift the
 * indices. The target is held as a node, not as a row number, so it survives those shifts. The
 * name helpers at the end work on digit strings and do not touch the tree.
 */
#include "ui/tools/core/LayerMove.h"

#include <algorithm>
#include <cctype>

namespace zv {

namespace {

int32_t IndexIn(const TMoveNode& list, const TMoveNode* item) {
  const auto it = std::find(list.Items.begin(), list.Items.end(), item);
  return it == list.Items.end() ? -1 : static_cast<int32_t>(it - list.Items.begin());
}

// Counts the unbroken run of masks directly below an item, which has to travel with it. In a list
// of layer, mask, mask, layer the first item gives 2; a mask itself carries none.
int32_t MasksAfter(const TMoveNode& item) {
  if (item.Mask) return 0;
  const TMoveNode& list = *item.Parent;
  int32_t count = 0;
  for (int32_t i = IndexIn(list, &item) + 1; i < static_cast<int32_t>(list.Items.size()) && list.Items[i]->Mask; ++i)
    ++count;
  return count;
}

// The nearest non-mask item above a mask in its list (the item itself when it is no mask).
const TMoveNode* MaskOwner(const TMoveNode& item) {
  const TMoveNode& list = *item.Parent;
  int32_t i = IndexIn(list, &item);
  while (i > 0 && list.Items[i]->Mask) --i;
  // A mask at the top of its list has no owner, so the walk stops at index 0 and returns the mask
  // itself.
  return list.Items[i];
}

void AddRows(const TMoveNode& list, int32_t parentRow, int32_t indent, std::vector<TMoveRow>& rows) {
  for (TMoveNode* item : list.Items) {
    const int32_t row = static_cast<int32_t>(rows.size());
    rows.push_back({item, parentRow, indent});
    if (item->Group && item->Expanded) AddRows(*item, row, indent + 12, rows);
  }
}

void CollectSelected(const TMoveNode& list, std::vector<TMoveNode*>& result) {
  for (TMoveNode* item : list.Items) {
    if (item->Selected) {
      // A mask whose owner is selected too is left out, because Perform takes it along with the
      // owner and would otherwise move it twice.
      const TMoveNode* owner = MaskOwner(*item);
      if (owner == item || !owner->Selected) result.push_back(item);
    }
    if (item->Group) CollectSelected(*item, result);
  }
}

bool IsCentre(TDropPart part) { return part == TDropPart::CentreTop || part == TDropPart::CentreBottom; }

}  // namespace

TMoveTree::TMoveTree() {
  // Each node has its own allocation, so FRoot and the Parent and Items pointers stay valid when
  // FNodes grows or the tree is returned by value.
  FNodes.push_back(std::make_unique<TMoveNode>());
  FRoot = FNodes.back().get();
  FRoot->Group = true;
}

TMoveNode& TMoveTree::Add(TMoveNode& group, const std::string& caption, bool isGroup, bool mask) {
  FNodes.push_back(std::make_unique<TMoveNode>());
  TMoveNode& node = *FNodes.back();
  node.Caption = caption;
  node.Group = isGroup;
  node.Mask = mask && !isGroup;
  node.Parent = &group;
  group.Items.push_back(&node);
  return node;
}

std::vector<TMoveRow> TMoveTree::Rows() const {
  std::vector<TMoveRow> rows;
  AddRows(*FRoot, -1, 0, rows);
  return rows;
}

std::vector<TMoveNode*> TMoveTree::UniqueSelected() const {
  std::vector<TMoveNode*> result;
  CollectSelected(*FRoot, result);
  return result;
}

// Gives the list and the index x would have after its own removal, or nullopt when the drop is not
// allowed or would change nothing.
std::optional<TMoveTree::TPlace> TMoveTree::Place(TMoveNode& x, TMoveNode* y, TDropPart& part) const {
  TMoveNode* list = x.Parent;
  const int32_t index = IndexIn(*list, &x);
  const int32_t masks = MasksAfter(x);
  const bool toEnd = y == nullptr;
  if (toEnd) {
    // After everything at top level, whatever the last item is.
    if (FRoot->Items.empty()) return std::nullopt;
    y = FRoot->Items.back();
    part = TDropPart::Bottom;
  }
  TMoveNode* target = y->Parent;
  const int32_t yIndex = IndexIn(*target, y);
  bool into = false;
  if (IsCentre(part)) {
    // A centre drop enters a group or attaches a mask to a non-mask; otherwise it becomes a drop
    // at the matching edge.
    into = y->Group || (x.Mask && !y->Mask);
    if (!into) part = part == TDropPart::CentreTop ? TDropPart::Top : TDropPart::Bottom;
  }
  int32_t d = part == TDropPart::Bottom ? yIndex + 1 : yIndex;
  const auto isMaskAt = [&](int32_t i) {
    return i >= 0 && i < static_cast<int32_t>(target->Items.size()) && target->Items[i]->Mask;
  };
  if (x.Mask) {
    if (into) {
      // The mask goes behind those y already has: y at index 2 with one mask gives 4.
      d = yIndex + MasksAfter(*y) + 1;
      if (y == MaskOwner(x)) return std::nullopt;
    } else if (!isMaskAt(d - 1) && !isMaskAt(d)) {
      return std::nullopt;
    }
  } else if (into || (part == TDropPart::Bottom && !toEnd && y->Group && y->Expanded && !y->Items.empty())) {
    // Below the header of an open, filled group means above its first item, as the rows show it; a
    // drop into the group appends.
    target = y;
    d = into ? static_cast<int32_t>(y->Items.size()) : 0;
    if (target == list) return std::nullopt;
  } else if (isMaskAt(d)) {
    // Never between a layer and its masks.
    return std::nullopt;
  }
  // Taking x out moves later items up by one: x at 1 dropped below index 3 gives 4, then 3.
  if (target == list && index < d) --d;
  if (into && &x == y) return std::nullopt;
  // A drop at the end of x's own run of masks changes nothing either: x at 1 with masks at 2 and
  // 3, dropped above item 4, gives 3, which lies within 1 to 3.
  if (target == list && d >= index && d <= index + masks) return std::nullopt;
  // A group must not land in itself or in a descendant, which would cut it off from the root.
  if (x.Group)
    for (const TMoveNode* group = target; group; group = group->Parent)
      if (group == &x) return std::nullopt;
  return TPlace{target, d};
}

void TMoveTree::MoveNode(TMoveNode& from, int32_t index, TMoveNode& to, int32_t newIndex,
                         std::vector<TMoveStep>& steps) {
  TMoveNode* item = from.Items[index];
  from.Items.erase(from.Items.begin() + index);
  to.Items.insert(to.Items.begin() + newIndex, item);
  item->Parent = &to;
  steps.push_back({item, &from, index, &to, newIndex});
}

void TMoveTree::Perform(TMoveNode& x, const TPlace& place, std::vector<TMoveStep>& steps) {
  TMoveNode& list = *x.Parent;
  const int32_t index = IndexIn(list, &x);
  const int32_t count = 1 + MasksAfter(x);
  for (int32_t k = 0; k < count; ++k) {
    // Going down within a list, each removal brings the next mask to the same index, so both
    // indices stay fixed: a, m, b with a going to 2 becomes m, b, a and then b, a, m. Going up,
    // the gap is filled from above and both indices advance. Into another list only the target
    // index does.
    if (place.List == &list && place.Index > index)
      MoveNode(list, index, list, place.Index, steps);
    else if (place.List == &list)
      MoveNode(list, index + k, list, place.Index + k, steps);
    else
      MoveNode(list, index, *place.List, place.Index + k, steps);
  }
  if (place.List != FRoot) place.List->Expanded = true;
}

std::optional<std::vector<TMoveStep>> TMoveTree::Move(int32_t targetRow, TDropPart part, bool perform) {
  TMoveNode* y = nullptr;
  if (targetRow >= 0) {
    const std::vector<TMoveRow> rows = Rows();
    if (targetRow >= static_cast<int32_t>(rows.size())) return std::nullopt;
    y = rows[targetRow].Node;
  }
  std::vector<TMoveNode*> items = UniqueSelected();
  if (items.empty()) return std::nullopt;
  // Place may turn a centre part into an edge; the result decides the order of the items below.
  TDropPart checked = part;
  for (TMoveNode* x : items)
    if (!Place(*x, y, checked)) return std::nullopt;
  std::vector<TMoveStep> steps;
  if (!perform) return steps;
  // Items dropped below a row go there last first, so that they keep their order.
  if (checked == TDropPart::Bottom && y) std::reverse(items.begin(), items.end());
  TDropPart current = part;
  for (TMoveNode* x : items)
    if (const std::optional<TPlace> place = Place(*x, y, current)) Perform(*x, *place, steps);
  return steps;
}

std::optional<std::vector<TMoveStep>> TMoveTree::MoveBy(int32_t focusedRow, int32_t direction, bool perform) {
  const int32_t rowCount = static_cast<int32_t>(Rows().size());
  if (focusedRow < 0 || focusedRow >= rowCount || (direction != -1 && direction != 1)) return std::nullopt;
  // The edge facing the focused row comes first, so a shorter move wins over a longer one.
  const TDropPart first = direction < 0 ? TDropPart::Bottom : TDropPart::Top;
  const TDropPart second = direction < 0 ? TDropPart::Top : TDropPart::Bottom;
  for (int32_t row = focusedRow + direction; row >= 0; row += direction) {
    // Past the last row the target becomes -1, the end of the top list, which is tried before the
    // loop stops.
    const int32_t target = row >= rowCount ? -1 : row;
    for (const TDropPart part : {first, second})
      if (Move(target, part, false)) return Move(target, part, perform);
    if (target < 0) break;
  }
  return std::nullopt;
}

namespace {

// The digits of a non-negative decimal number without leading zeros ("0" for zero); nullopt when
// the text is no number or a negative one.
std::optional<std::string> NonNegativeDigits(const std::string& text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size()) return std::nullopt;
  for (size_t k = i; k < text.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) return std::nullopt;
  while (i + 1 < text.size() && text[i] == '0') ++i;
  std::string digits = text.substr(i);
  if (text[0] == '-') return digits == "0" ? std::optional<std::string>("0") : std::nullopt;
  return digits;
}

bool LessNumber(const std::string& a, const std::string& b) {
  // Holds only without leading zeros: 9 is less than 10 by length, and equal lengths compare as
  // text.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::string PlusOne(std::string digits) {
  // A 9 turns to 0 and carries to the left: 199 gives 200, while 99 runs out of digits and gets a
  // 1 in front.
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

std::string UniqueLayerName(const std::vector<std::string>& captions, const std::string& prefix) {
  // Starting from 0 makes the first name end in 1. With the prefix "Layer ", the captions "Layer
  // 2", "layer 10" and "Layer x" give "Layer 11".
  std::string largest = "0";
  for (const std::string& caption : captions) {
    if (!StartsWithNoCase(caption, prefix)) continue;
    if (const std::optional<std::string> number = NonNegativeDigits(caption.substr(prefix.size()));
        number && LessNumber(largest, *number))
      largest = *number;
  }
  return prefix + PlusOne(largest);
}

}  // namespace zv
