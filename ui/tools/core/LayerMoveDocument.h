#pragma once
// The layer commands of the Fractal Properties window on a document, free of the window: moves by
// the move rule, unique names for new items, duplicates, masks and the item flags. Each command
// runs in one update of the document, so it forms one undo step (or joins none, as the document
// decides for a change without a caption).
#include <cstdint>
#include <string>

#include "document/FracMain.h"
#include "ui/tools/core/LayerMove.h"

namespace zv {

// A mirror of the document's layer tree: each node's Tag is its TLayerItem.
TMoveTree MirrorLayers(TCustomFractal& fractal);
// The row of an item in the mirror's rows, -1 when it has none (inside a collapsed group).
int32_t RowOfItem(const TMoveTree& tree, const TLayerItem* item);

// Moves the selected items relative to the row (see TMoveTree::Move); true when they moved (or
// could move, with perform false).
bool MoveSelectedLayers(TCustomFractal& fractal, int32_t targetRow, TDropPart part, bool perform = true);
// Move Up (-1) and Move Down (+1) from the active item's row.
bool MoveSelectedLayersBy(TCustomFractal& fractal, int32_t direction, bool perform = true);

std::string UniqueLayerName(TCustomFractal& fractal, const std::string& prefix);
// "Mask ", "Layer " or "Group " by the kind of the item.
std::string NamePrefixFor(const TLayerItem& item);

// The window's commands on the active item; each returns false when it did nothing.
bool DuplicateActiveItem(TCustomFractal& fractal);
bool DuplicateActiveAsMask(TCustomFractal& fractal);
bool NewGroupItem(TCustomFractal& fractal);
// A mask becomes a normal layer, a normal layer a mask of the item above it.
bool ToggleUseAsMask(TCustomFractal& fractal);
// A mask shown alone goes back to a mask; otherwise it shows alone and no other mask does.
bool ToggleShowMaskOnly(TCustomFractal& fractal);
bool CanUseAsMask(TCustomFractal& fractal);

// A new caption for an item, one undo step "Rename"; an empty caption is not taken.
bool RenameItem(TCustomFractal& fractal, TLayerItem& item, const std::string& caption);

enum class TItemFlag { Visible, Editable, Transparent };
bool ItemFlag(const TLayerItem& item, TItemFlag flag);
// Sets the flag of an item; solo (a Shift+click) turns it on for every sibling when the item is the
// only one with it on, else leaves it on for the item alone.
void SetItemFlag(TCustomFractal& fractal, TLayerItem& item, TItemFlag flag, bool on, bool solo = false);

}  // namespace zv
