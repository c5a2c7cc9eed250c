#pragma once
// What the Layer Properties window does to the layers without its controls: the transformation rows
// merged over several selected layers.
#include <cstdint>
#include <string>
#include <vector>

namespace zv {

class TTransform;

// The long names of the slot file kinds, for undo captions ("Select Formula", "Reload Transformation").
// Kinds 3 transformation, 4 formula, 6 inside and 7 outside colouring; empty for others.
std::string SlotLongName(int32_t fileKind);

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
