// layer-move TREE ROW top|bottom|centre-top|centre-bottom [--check]
// layer-move TREE up|down ROW [--check]
// layer-move name PREFIX [CAPTION]...
// The layer list's move rule on a tree written as text: items separated by blanks, each a name
// followed by "~" for a mask and "*" when selected, a group's items in "(...)" when it is expanded
// or "[...]" when collapsed. Rows count from 0 over the shown rows, -1 is below the last one.
// Prints "moved TREE" with the tree after the move, "possible" (--check), or "refused". The name
// form prints the unique name for a new item beside items of those captions.
// doc-script gains the window's layer commands through RunLayerMoveCommand.
#include <iostream>
#include <sstream>

#include "tests/driver/Driver.h"
#include "tests/driver/DriverGeometry.h"
#include "tests/driver/DriverLayer.h"
#include "ui/tools/core/LayerMoveDocument.h"

namespace zv::driver {

bool RunLayerMoveCommand(TCustomFractal& fractal, const std::string& command, const std::string& argument);

namespace {

class TTreeParser {
public:
  TTreeParser(TMoveTree& tree, const std::string& text) : FTree(tree), FText(text) {}

  void Parse() {
    ParseList(FTree.Root(), '\0');
    if (FPos != FText.size()) throw UsageError{"unexpected '" + FText.substr(FPos, 1) + "' in the tree"};
  }

private:
  void SkipBlanks() {
    while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == ',')) ++FPos;
  }
  static bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

  void ParseList(TMoveNode& group, char close) {
    for (SkipBlanks(); FPos < FText.size() && FText[FPos] != close; SkipBlanks()) {
      const size_t start = FPos;
      while (FPos < FText.size() && IsNameChar(FText[FPos])) ++FPos;
      if (FPos == start) return;
      const std::string name = FText.substr(start, FPos - start);
      bool mask = false, selected = false;
      for (; FPos < FText.size() && (FText[FPos] == '~' || FText[FPos] == '*'); ++FPos)
        (FText[FPos] == '~' ? mask : selected) = true;
      const bool isGroup = FPos < FText.size() && (FText[FPos] == '(' || FText[FPos] == '[');
      if (mask && isGroup) throw UsageError{"a group is never a mask"};
      TMoveNode& node = FTree.Add(group, name, isGroup, mask);
      node.Selected = selected;
      if (isGroup) {
        const char closing = FText[FPos] == '(' ? ')' : ']';
        node.Expanded = closing == ')';
        ++FPos;
        ParseList(node, closing);
        if (FPos >= FText.size() || FText[FPos] != closing) throw UsageError{"unclosed group " + name};
        ++FPos;
      }
    }
  }

  TMoveTree& FTree;
  const std::string& FText;
  size_t FPos = 0;
};

void PrintList(const TMoveNode& group, std::ostream& out) {
  for (size_t i = 0; i < group.Items.size(); ++i) {
    const TMoveNode& node = *group.Items[i];
    if (i > 0) out << ' ';
    out << node.Caption << (node.Mask ? "~" : "") << (node.Selected ? "*" : "");
    if (node.Group) {
      out << (node.Expanded ? '(' : '[');
      PrintList(node, out);
      out << (node.Expanded ? ')' : ']');
    }
  }
}

TDropPart ParsePart(const std::string& text) {
  if (text == "top") return TDropPart::Top;
  if (text == "bottom") return TDropPart::Bottom;
  if (text == "centre-top") return TDropPart::CentreTop;
  if (text == "centre-bottom") return TDropPart::CentreBottom;
  throw UsageError{"'" + text + "' is not top, bottom, centre-top or centre-bottom"};
}

int Run(const Arguments& args) {
  if (args.size() >= 2 && args[0] == "name") {
    std::cout << UniqueLayerName(Arguments(args.begin() + 2, args.end()), args[1]) << "\n";
    return 0;
  }
  if (args.size() < 3 || args.size() > 4) throw UsageError{};
  const bool check = args.size() == 4;
  if (check && args[3] != "--check") throw UsageError{};
  TMoveTree tree;
  TTreeParser(tree, args[0]).Parse();
  std::optional<std::vector<TMoveStep>> steps;
  if (args[1] == "up" || args[1] == "down")
    steps = tree.MoveBy(ParseInt(args[2]), args[1] == "up" ? -1 : 1, !check);
  else
    steps = tree.Move(ParseInt(args[1]), ParsePart(args[2]), !check);
  if (!steps) {
    std::cout << "refused\n";
  } else if (check) {
    std::cout << "possible\n";
  } else {
    std::cout << "moved ";
    PrintList(tree.Root(), std::cout);
    std::cout << "\n";
  }
  return 0;
}

Registration reg("layer-move",
                 "layer-move TREE ROW top|bottom|centre-top|centre-bottom [--check] | layer-move TREE up|down ROW "
                 "[--check] | layer-move name PREFIX [CAPTION]...",
                 &Run);

// The document's tree in the same text; a mask shown alone is marked "~~".
void PrintItems(TLayerItemList& list, std::ostream& out) {
  for (int i = 0; i < list.Count(); ++i) {
    TLayerItem& item = *list.Items(i);
    if (i > 0) out << ' ';
    out << item.GetCaption() << (item.HasMask() == mkMaskOnly ? "~~" : item.HasMask() == mkMask ? "~" : "")
        << (item.IsSelected() ? "*" : "") << (item.IsVisible() ? "" : "-");
    if (auto* group = dynamic_cast<TLayerGroup*>(&item)) {
      out << (group->IsExpanded() ? '(' : '[');
      PrintItems(group->GetItems(), out);
      out << (group->IsExpanded() ? ')' : ']');
    }
  }
}

}  // namespace

// The window's layer commands for doc-script: duplicate, duplicate-mask, group, mask, mask-only,
// move up|down, solo-visible, and tree (prints "tree" and the document's tree, "-" after a hidden
// item).
bool RunLayerMoveCommand(TCustomFractal& fractal, const std::string& command, const std::string& argument) {
  if (command == "duplicate") {
    DuplicateActiveItem(fractal);
  } else if (command == "duplicate-mask") {
    DuplicateActiveAsMask(fractal);
  } else if (command == "group") {
    NewGroupItem(fractal);
  } else if (command == "mask") {
    ToggleUseAsMask(fractal);
  } else if (command == "mask-only") {
    ToggleShowMaskOnly(fractal);
  } else if (command == "move") {
    if (argument != "up" && argument != "down") throw UsageError{};
    MoveSelectedLayersBy(fractal, argument == "up" ? -1 : 1);
  } else if (command == "solo-visible") {
    if (fractal.GetActiveItem()) SetItemFlag(fractal, *fractal.GetActiveItem(), TItemFlag::Visible, true, true);
  } else if (command == "tree") {
    std::cout << "tree ";
    PrintItems(fractal.GetLayers(), std::cout);
    std::cout << std::endl;
  } else {
    return false;
  }
  return true;
}

}  // namespace zv::driver
