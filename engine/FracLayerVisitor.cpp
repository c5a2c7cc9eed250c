/*
 * Translates the slot of a file kind into a layer's slot number and fetches the formula there;
 * FormulaSlotOf answers null for ksNone before calling EngineSlot, which throws for it.
 */
#include "engine/FracLayerVisitor.h"

#include "engine/FracEngine.h"
#include "platform/Exception.h"

namespace zv {

std::uint8_t EngineSlot(TKindSlot slot) {
  switch (slot) {
    case TKindSlot::ksTransformation: return slTransformation;
    case TKindSlot::ksFormula: return slFormula;
    case TKindSlot::ksInside: return slInside;
    case TKindSlot::ksOutside: return slOutside;
    case TKindSlot::ksNone: break;
  }
  throw Exception("A kind of no formula slot has no slot of a layer");
}

TAbstractFormula* FormulaSlotOf(TLayerEngine& layer, const TFileType* kind) {
  if (!kind || kind->Slot() == TKindSlot::ksNone) return nullptr;
  return layer.SlotOfKind(EngineSlot(kind->Slot()));
}

}  // namespace zv
