/*
 * Describes the four layer slots in a table and keeps the transformations that several layers
 * share as rows. Load takes the first layer and Merge adds each further one, dropping rows the new
 * layer lacks. Both Merge and DeleteRows also write the transformations' own selected flags, so
 * merging changes the layers' selection.
 */
#include "ui/tools/core/LayerProps.h"

#include <algorithm>

#include "engine/FracEngine.h"
#include "engine/FracLayerVisitor.h"
#include "engine/FracTransforms.h"
#include "framework/GenFileTypes.h"

namespace zv {

const std::array<TLayerSlotKind, 4>& LayerSlotKinds() {
  static const std::array<TLayerSlotKind, 4> kinds = [] {
    using enum TKindSlot;
    const TKindSlot tabOrder[] = {ksTransformation, ksFormula, ksInside, ksOutside};
    std::array<TLayerSlotKind, 4> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The table is built once, on the first call, and the result is used unchecked, so the file
      // type list must have an entry kind for each of these slots by then.
      const TFileType* type = FileTypeList().SlotEntryKind(tabOrder[i]);
      rows[i] = {type->GetKind(), EngineSlot(tabOrder[i]), type->SlotClipboard(), type->PresetKind(),
                 type->GetEntryNoun().c_str()};
    }
    return rows;
  }();
  return kinds;
}

const TLayerSlotKind* FindLayerSlotKind(TFileTypeIndex fileKind) {
  for (const TLayerSlotKind& kind : LayerSlotKinds())
    if (kind.FileKind == fileKind) return &kind;
  return nullptr;
}

std::string SlotLongName(TFileTypeIndex fileKind) {
  const TLayerSlotKind* kind = FindLayerSlotKind(fileKind);
  return kind ? kind->LongName : std::string();
}

void TTransformRows::Load(const std::vector<TTransform*>& transforms) {
  FRows.clear();
  for (TTransform* transform : transforms) FRows.push_back({transform});
  FStride = 1;
}

void TTransformRows::Clear() {
  FRows.clear();
  FStride = 0;
}

// Compares by identity, not by entry, so only transformations of the layer given to Load are
// found.
int TTransformRows::IndexOfFirst(const TTransform* transform) const {
  for (size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].front() == transform) return static_cast<int>(i);
  return -1;
}

// Removes rows from up to but not including to, and deselects their transformations in all layers
// merged so far.
void TTransformRows::DeleteRows(size_t from, size_t to) {
  for (size_t r = from; r < to && r < FRows.size(); ++r)
    for (TTransform* transform : FRows[r]) transform->SetSelected(false);
  FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(std::min(from, FRows.size())),
              FRows.begin() + static_cast<std::ptrdiff_t>(std::min(to, FRows.size())));
}

// Rows before p are matched and list entries before i are used up, so matches keep the order of
// both sides. Rows A, B, C merged with B, C: B is not found at row 0, but the next row matches it,
// so A goes; C then matches and two rows remain. With no rows loaded, the whole list is
// deselected.
void TTransformRows::Merge(const std::vector<TTransform*>& list) {
  size_t p = 0, i = 0;
  for (size_t j = 0; j < list.size(); ++j) {
    // A row near the row start naming the same entry; failing that, the first row after the searched
    // ones compared with the list's unconsumed part.
    size_t q = FRows.size(), k = j;
    const size_t searchEnd = std::min(FRows.size(), p + j + 1);
    for (size_t r = p; r < searchEnd; ++r)
      if (FRows[r].front()->SameEntry(*list[j])) {
        q = r;
        break;
      }
    if (q == FRows.size() && searchEnd < FRows.size() && j >= i)
      for (size_t m = i; m <= j; ++m)
        if (FRows[searchEnd].front()->SameEntry(*list[m])) {
          q = searchEnd;
          k = m;
          break;
        }
    if (q == FRows.size()) continue;
    DeleteRows(p, q);
    // After the deletion the matched row has moved from q to p. Its first reference decides the
    // selection for the added layer.
    list[k]->SetSelected(FRows[p].front()->IsSelected());
    FRows[p].push_back(list[k]);
    for (size_t m = i; m < k; ++m) list[m]->SetSelected(false);
    ++p;
    i = k + 1;
  }
  DeleteRows(p, FRows.size());
  for (size_t m = i; m < list.size(); ++m) list[m]->SetSelected(false);
  // Each remaining row has gained exactly one reference, so the stride still equals the row
  // length.
  ++FStride;
}

}  // namespace zv
