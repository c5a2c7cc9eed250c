#pragma once
// Which formula slot of a layer a file kind fills, read from the kind's row: the formula for formulas and
// their presets, the colourings for colourings of their side and their presets, the mapping's current
// transformation for transformations and their presets.
#include <cstdint>

#include "framework/GenFileTypes.h"

namespace zv {

class TAbstractFormula;
class TLayerEngine;

// The layer's slot number (slFormula, slInside, slOutside, slTransformation) of a kind's slot; ksNone
// has none and raises.
std::uint8_t EngineSlot(TKindSlot slot);
// The slot the kind's entries or presets fill; null for a kind of no slot, and for the transformations
// while the layer has none.
TAbstractFormula* FormulaSlotOf(TLayerEngine& layer, const TFileType* kind);

}  // namespace zv
