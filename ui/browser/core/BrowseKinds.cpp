#include "ui/browser/core/BrowseKinds.h"

#include <iterator>

#include "ui/browser/core/ItemList.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

// A kind's row: its view, rated, rendered, entry preview, whole file, New's file name, entries on the
// Clipboard; the last two are read from a kind's root row. Class libraries show no previews.
struct TKindRow {
  TFileTypeIndex Kind;
  TBrowseKind Traits;
};
constexpr TKindRow Kinds[] = {
    {ftFractal, {vkParameters, false, true, false, true, "", ckFractal}},  // its parameter set
    {ftParameter, {vkParameters, false, true, true, false, "New Parameter File.zpr", ckFractal}},
    {ftGradient, {vkGradient, false, false, true, false, "New Gradient File.zgr", ckGradient}},
    {ftTransformation, {vkFormula, true, false, true, false, "New Transformation File.zxf", ckTransformationEntries}},
    {ftFormula, {vkFormula, true, false, true, false, "New Fractal Formula File.zfm", ckFormulaEntries}},
    {ftColoring, {vkFormula, true, false, true, false, "New Coloring Algorithm File.zcl", ckColoringEntries}},
    {ftInsideColoring, {vkFormula, true, false, true, false, "New Coloring Algorithm File.zcl", ckColoringEntries}},
    {ftOutsideColoring, {vkFormula, true, false, true, false, "New Coloring Algorithm File.zcl", ckColoringEntries}},
    {ftClassLibrary, {vkFormula, true, false, false, false, "New Class Library File.zlb", ckEntries}},  // no preview
    {ftGradientVariant1, {vkGradient, false, false, true, false, "New Gradient File.zgr", ckGradient}},
    {ftGradientVariant2, {vkGradient, false, false, true, true, "New Gradient File.zgr", ckGradient}},  // MAP palette
    {ftRenderJob, {vkNone, false, false, false, false, "", ckColoringEntries}},
    {ftLayerPreset, {vkNone, false, false, false, false, "", ckColoringEntries}},
    {ftTransformationPreset, {vkNone, false, false, false, false, "", ckColoringEntries}},
    {ftFormulaPreset, {vkNone, false, false, false, false, "", ckColoringEntries}},
    {ftInsideColoringPreset, {vkNone, false, false, false, false, "", ckColoringEntries}},
    {ftOutsideColoringPreset, {vkNone, false, false, false, false, "", ckColoringEntries}},
};
constexpr bool RowsInKindOrder() {
  for (int i = 0; i < FileTypeCount; ++i)
    if (KindNumber(Kinds[i].Kind) != i) return false;
  return true;
}
// A kind added to the file-type table has no row until it is given one here, in kind order.
static_assert(std::size(Kinds) == FileTypeCount && RowsInKindOrder(),
              "every kind has its browser row, in kind order");
constexpr TBrowseKind NoKind = {vkNone, false, false, false, false, "", ckColoringEntries};

}  // namespace

const TBrowseKind& BrowseKindOf(const TFileType* type) {
  if (!type) return NoKind;
  return Kinds[KindNumber(type->GetKind())].Traits;
}

const TBrowseKind& BrowseRootKindOf(const TFileType* type) {
  return BrowseKindOf(type ? const_cast<TFileType*>(type)->RootType() : nullptr);
}

const TBrowseKind& BrowseKindOfFile(const std::string& fileName) {
  return BrowseKindOf(FileTypeList().FindByExtension(fileName));
}

bool OpensAsText(const std::string& fileName) {
  const TFileType* type = FileTypeList().FindByExtension(fileName);
  return type && type->EditorOpens();
}

}  // namespace zv
