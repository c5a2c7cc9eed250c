#pragma once
// Which formula slot of a layer a file kind fills: the formula for formulas and their presets, the
// colourings for colourings of their side and their presets, the mapping's current transformation
// for transformations and their presets.
#include "framework/GenFileTypes.h"

namespace zv {

class TAbstractFormula;
class TLayerEngine;

class TRetrieveFormulaVisitor final : public TFileTypeVisitor {
public:
  // slot is set for the kinds above and left as it is for the others.
  TRetrieveFormulaVisitor(TLayerEngine& layer, TAbstractFormula*& slot) : FLayer(layer), FSlot(slot) {}

  void VisitFormula(TFileType*) override;
  void VisitFormulaPreset(TFileType*) override;
  void VisitInsideColoring(TFileType*) override;
  void VisitInsideColoringPreset(TFileType*) override;
  void VisitOutsideColoring(TFileType*) override;
  void VisitOutsideColoringPreset(TFileType*) override;
  void VisitTransformation(TFileType*) override;
  void VisitTransformationPreset(TFileType*) override;
  // Kinds that fill no formula slot.
  void VisitFractal(TFileType*) override {}
  void VisitParameter(TFileType*) override {}
  void VisitGradient(TFileType*) override {}
  void VisitColoring(TFileType*) override {}
  void VisitClassLibrary(TFileType*) override {}
  void VisitGradientVariant1(TFileType*) override {}
  void VisitGradientVariant2(TFileType*) override {}
  void VisitRenderJob(TFileType*) override {}
  void VisitLayerPreset(TFileType*) override {}

private:
  TLayerEngine& FLayer;
  TAbstractFormula*& FSlot;
};

}  // namespace zv
