#include "engine/FracLayerVisitor.h"

#include "engine/FracEngine.h"

namespace zv {

void TRetrieveFormulaVisitor::VisitFormula(TFileType*) { FSlot = FLayer.SlotOfKind(slFormula); }
void TRetrieveFormulaVisitor::VisitFormulaPreset(TFileType*) { FSlot = FLayer.SlotOfKind(slFormula); }
void TRetrieveFormulaVisitor::VisitInsideColoring(TFileType*) { FSlot = FLayer.SlotOfKind(slInside); }
void TRetrieveFormulaVisitor::VisitInsideColoringPreset(TFileType*) { FSlot = FLayer.SlotOfKind(slInside); }
void TRetrieveFormulaVisitor::VisitOutsideColoring(TFileType*) { FSlot = FLayer.SlotOfKind(slOutside); }
void TRetrieveFormulaVisitor::VisitOutsideColoringPreset(TFileType*) { FSlot = FLayer.SlotOfKind(slOutside); }
void TRetrieveFormulaVisitor::VisitTransformation(TFileType*) { FSlot = FLayer.SlotOfKind(slTransformation); }
void TRetrieveFormulaVisitor::VisitTransformationPreset(TFileType*) { FSlot = FLayer.SlotOfKind(slTransformation); }

}  // namespace zv
