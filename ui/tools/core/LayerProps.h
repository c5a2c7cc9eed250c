#pragma once
// What the Layer Properties window does to the layers without its controls: the transformation rows
// merged over several selected layers.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/entries/ClipboardKinds.h"
#include "framework/GenFileTypes.h"

namespace zv {

class TTransform;

// What a slot of a layer that Layer Properties edits is, read from the row of the kind of its entries
// (framework/GenFileTypes): the file kind of its entries, the layer's slot (slTransformation: the current
// transformation), the clipboard kind of its copies, the kind of its presets and its long name for undo
// captions (the kind's entry noun).
struct TLayerSlotKind {
  TFileTypeIndex FileKind;
  uint8_t Slot;
  TClipboardKind Clipboard;
  TFileTypeIndex PresetKind;
  const char* LongName;
};

// The transformation, the fractal formula, the inside and the outside colouring, in the window's tab order.
const std::array<TLayerSlotKind, 4>& LayerSlotKinds();
// The slot whose entries are of the file kind; null for other kinds.
const TLayerSlotKind* FindLayerSlotKind(TFileTypeIndex fileKind);

// The long names of the slot file kinds, for undo captions ("Select Formula", "Reload Transformation");
// empty for other kinds.
std::string SlotLongName(TFileTypeIndex fileKind);

// Transformation rows: row r holds one reference per merged layer (the stride), the r-th transformation
// the layers have in common, compared by file and entry.
class TTransformRows {
public:
  // The rows of one layer's transformations, stride 1.
  void Load(const std::vector<TTransform*>& transforms);
  // Merges another layer's transformations into the rows: rows the list lacks go, transformations the rows
  // lack are deselected, the stride grows by one.
  void Merge(const std::vector<TTransform*>& list);
  void Clear();

  int Count() const { return static_cast<int>(FRows.size()); }
  int Stride() const { return FStride; }
  const std::vector<TTransform*>& Row(int index) const { return FRows.at(static_cast<size_t>(index)); }
  // The row whose first reference is the transformation; -1 when none.
  int IndexOfFirst(const TTransform* transform) const;

private:
  void DeleteRows(size_t from, size_t to);
  std::vector<std::vector<TTransform*>> FRows;
  int FStride = 0;
};

}  // namespace zv
