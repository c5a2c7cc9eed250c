#pragma once
// What the document's exporter needs of its layers: the description a layered file stores of each
// item, and each item's own rows. The document's provider answers GetLayer and GetLayerLine
// through these over its flat layer list; its merged rows come from the update manager.
#include <cstdint>

#include "document/FracExport.h"

namespace zv {

class TLayerItem;
class TLayerItemRefList;

// Caption, merge mode, opacity, visibility, and transparent when the item is transparent, is a
// group, or has a transparent mask.
TExportLayerInfo ExportLayerInfoOf(const TLayerItem& item);
// The number of items that are not masks: the layers of a layered file.
int32_t ExportLayerCount(const TLayerItemRefList& list);
// Row y of the index-th item that is not a mask, alone, as width B, G, R, A pixels: its own colour
// (a group gives transparent black), alpha 255 unless the layer is transparent, multiplied by the
// alpha of each transparent mask that follows it.
void ReadExportLayerLine(const TLayerItemRefList& list, int32_t index, int32_t y, int32_t width, uint8_t* buffer);

}  // namespace zv
