#include "engine/FracLayerVisitor.h"

#include <gtest/gtest.h>

#include "engine/FracLayer.h"
#include "foundation/anim/AnimController.h"

namespace zv {
namespace {

TEST(RetrieveFormulaVisitor, EachSlotKindAndItsPresetFindTheirSlot) {
  TAnimationController controller;
  TAnimationContainer container{TIntfRef<IAnimationController>(&controller)};
  TLayer layer(&container);
  struct Case {
    int Kind;
    TAbstractFormula* Slot;
  };
  const Case cases[] = {{ftFormula, layer.SlotOfKind(slFormula)},
                        {ftFormulaPreset, layer.SlotOfKind(slFormula)},
                        {ftInsideColoring, layer.SlotOfKind(slInside)},
                        {ftInsideColoringPreset, layer.SlotOfKind(slInside)},
                        {ftOutsideColoring, layer.SlotOfKind(slOutside)},
                        {ftOutsideColoringPreset, layer.SlotOfKind(slOutside)},
                        {ftGradient, nullptr},
                        {ftFractal, nullptr}};
  for (const Case& c : cases) {
    TAbstractFormula* found = nullptr;
    FileTypeList().GetFileType(c.Kind)->Accept(new TRetrieveFormulaVisitor(layer, found));
    EXPECT_EQ(found, c.Slot) << c.Kind;
  }
  // Without transformations there is no current one.
  TAbstractFormula* found = layer.SlotOfKind(slFormula);
  FileTypeList().GetFileType(ftTransformation)->Accept(new TRetrieveFormulaVisitor(layer, found));
  EXPECT_EQ(found, nullptr);
  EXPECT_NE(layer.SlotOfKind(slFormula), layer.SlotOfKind(slInside));
}

}  // namespace
}  // namespace zv
