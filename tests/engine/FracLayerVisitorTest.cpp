/*
 * Checks that FormulaSlotOf takes a file type to the right formula slot of a layer. One table
 * pairs file types with the slot pointers the layer itself returns, so the lookup is compared by
 * address. Gradients, fractals and, on a bare layer, transformations give null.
 */
#include "engine/FracLayerVisitor.h"

#include <gtest/gtest.h>

#include "engine/FracLayer.h"
#include "foundation/anim/AnimController.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

TEST(FormulaSlotOf, EachSlotKindAndItsPresetFindTheirSlot) {
  TAnimationController controller;
  TAnimationContainer container{TIntfRef<IAnimationController>(&controller)};
  TLayer layer(&container);
  struct Case {
    TFileTypeIndex Kind;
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
    EXPECT_EQ(FormulaSlotOf(layer, FileTypeList().GetFileType(c.Kind)), c.Slot) << KindNumber(c.Kind);
  }
  // Without transformations there is no current one.
  EXPECT_EQ(FormulaSlotOf(layer, FileTypeList().GetFileType(ftTransformation)), nullptr);
  // The table alone would still pass if SlotOfKind returned one shared slot for each kind, so the
  // formula and inside slots must differ.
  EXPECT_NE(layer.SlotOfKind(slFormula), layer.SlotOfKind(slInside));
}

}  // namespace
}  // namespace zv
