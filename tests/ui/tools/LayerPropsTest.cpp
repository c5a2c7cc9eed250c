// The slots Layer Properties edits, each described once: the kind of file its entries come from, the
// layer's slot, the clipboard kind of its copies, its preset kind and the long name of its undo captions.
#include <gtest/gtest.h>

#include "engine/FracEngine.h"
#include "framework/GenFileTypes.h"
#include "ui/tools/core/LayerProps.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

struct TSlotCase {
  const char* Name;
  TFileTypeIndex FileKind;
  uint8_t Slot;
  TClipboardKind Clipboard;
  TFileTypeIndex PresetKind;
  const char* LongName;
};

class LayerSlotKind : public ::testing::TestWithParam<TSlotCase> {};

TEST_P(LayerSlotKind, DescribeTheSlotOfTheirFileKind) {
  const TSlotCase& c = GetParam();
  const TLayerSlotKind* kind = FindLayerSlotKind(c.FileKind);
  ASSERT_NE(kind, nullptr) << "file kind " << KindNumber(c.FileKind) << " names no slot";
  EXPECT_EQ(kind->FileKind, c.FileKind);
  EXPECT_EQ(kind->Slot, c.Slot);
  EXPECT_EQ(kind->Clipboard, c.Clipboard);
  EXPECT_EQ(kind->PresetKind, c.PresetKind);
  EXPECT_EQ(SlotLongName(c.FileKind), c.LongName);
}

// In the window's tab order: Mapping, Formula, Inside, Outside. Both colourings share a clipboard kind,
// so a colouring copied on one tab pastes on the other.
INSTANTIATE_TEST_SUITE_P(
    TabOrder, LayerSlotKind,
    ::testing::Values(
        TSlotCase{"Transformation", ftTransformation, slTransformation, ckTransformation, ftTransformationPreset,
                  "Transformation"},
        TSlotCase{"Formula", ftFormula, slFormula, ckFormula, ftFormulaPreset, "Formula"},
        TSlotCase{"Inside", ftInsideColoring, slInside, ckColoring, ftInsideColoringPreset, "Inside Coloring Algorithm"},
        TSlotCase{"Outside", ftOutsideColoring, slOutside, ckColoring, ftOutsideColoringPreset,
                  "Outside Coloring Algorithm"}),
    [](const ::testing::TestParamInfo<TSlotCase>& info) { return std::string(info.param.Name); });

TEST(LayerSlotKindList, HoldsTheFourSlotsInTabOrder) {
  const std::array<TLayerSlotKind, 4>& kinds = LayerSlotKinds();
  const TFileTypeIndex order[] = {ftTransformation, ftFormula, ftInsideColoring, ftOutsideColoring};
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(kinds[i].FileKind, order[i]) << i;
}

// Kinds whose entries no layer slot holds: the generic colouring kind included, which a slot never names.
TEST(LayerSlotKindList, OtherFileKindsNameNoSlot) {
  for (TFileTypeIndex kind : {ftFractal, ftParameter, ftColoring, ftClassLibrary, ftFormulaPreset, ftNoType,
                              static_cast<TFileTypeIndex>(FileTypeCount)}) {
    EXPECT_EQ(FindLayerSlotKind(kind), nullptr) << KindNumber(kind);
    EXPECT_EQ(SlotLongName(kind), "") << KindNumber(kind);
  }
}

}  // namespace
}  // namespace zv
