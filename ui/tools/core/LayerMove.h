#pragma once
// The rule that moves layer items in the Fractal Properties window's layer list, one rule for drag
// and drop, Move Up and Move Down, worked out on a mirror of the document's tree: the mirror knows
// which items are groups and masks, which groups are expanded and which items are selected. A move
// changes the mirror and returns the single list moves that did it, which the document replays on
// its own lists in the same order. Also the unique names of new items.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zv {

// Where a drop lands on the target row.
enum class TDropPart { Top, Bottom, CentreTop, CentreBottom };

struct TMoveNode {
  std::string Caption;
  bool Group = false;
  bool Mask = false;
  bool Expanded = true;
  bool Selected = false;
  // The group whose list holds the item (the root for the top list).
  TMoveNode* Parent = nullptr;
  // A group's own list, index 0 the topmost.
  std::vector<TMoveNode*> Items;
  // The document's item this node stands for.
  void* Tag = nullptr;
};

// One row of the layer list: groups that are expanded are followed by their items, indented by 12.
struct TMoveRow {
  TMoveNode* Node = nullptr;
  int32_t ParentRow = -1;
  int32_t Indent = 0;
};

// One item taken out of a list and inserted into a list at an index of the list after the removal.
struct TMoveStep {
  TMoveNode* Item = nullptr;
  TMoveNode* From = nullptr;
  int32_t FromIndex = 0;
  TMoveNode* To = nullptr;
  int32_t ToIndex = 0;
};

class TMoveTree {
public:
  TMoveTree();

  TMoveNode& Root() { return *FRoot; }
  // Appends a node to a group's list (the root for the top list).
  TMoveNode& Add(TMoveNode& group, const std::string& caption, bool isGroup = false, bool mask = false);
  std::vector<TMoveRow> Rows() const;

  // Moves the selected items relative to the target row (-1: after the last top-level item) with the
  // drop part. Nothing moves unless every item can; nullopt then. With perform false only asks.
  std::optional<std::vector<TMoveStep>> Move(int32_t targetRow, TDropPart part, bool perform);
  // Move Up (-1) or Move Down (+1) from the focused row: the first possible move at the rows that
  // follow in that direction.
  std::optional<std::vector<TMoveStep>> MoveBy(int32_t focusedRow, int32_t direction, bool perform);

  // The selected items that do not move with a selected mask owner, in list order.
  std::vector<TMoveNode*> UniqueSelected() const;

private:
  struct TPlace {
    TMoveNode* List = nullptr;
    int32_t Index = 0;
  };
  // Where item x goes relative to y (nullptr: after the last top-level item); the part may turn
  // from a centre part into top or bottom, and is passed on to the next item.
  std::optional<TPlace> Place(TMoveNode& x, TMoveNode* y, TDropPart& part) const;
  void Perform(TMoveNode& x, const TPlace& place, std::vector<TMoveStep>& steps);
  void MoveNode(TMoveNode& from, int32_t index, TMoveNode& to, int32_t newIndex, std::vector<TMoveStep>& steps);

  std::vector<std::unique_ptr<TMoveNode>> FNodes;
  TMoveNode* FRoot;
};

// The name of a new item: the prefix followed by one more than the largest number that follows the
// prefix (compared without case) in any of the captions; a caption whose rest is no number counts
// as -1. Numbers of any length count, so the name is new whatever the captions hold.
std::string UniqueLayerName(const std::vector<std::string>& captions, const std::string& prefix);

}  // namespace zv
