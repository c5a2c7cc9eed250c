#include "ui/browser/core/BrowseKinds.h"

#include <iterator>

#include "ui/browser/core/ItemList.h"

namespace zv {

namespace {

// By kind index: view, rated, rendered, text, entry preview, whole file, New's file name, entries on the
// Clipboard; the last two are read from a kind's root row. Class libraries show no previews.
constexpr TBrowseKind Kinds[] = {
    {vkParameters, false, true, false, false, true, "", ckFractal},  // fractal file: its parameter set
    {vkParameters, false, true, true, true, false, "New Parameter File.zpr", ckFractal},  // parameter
    {vkGradient, false, false, true, true, false, "New Gradient File.zgr", ckGradient},  // gradient
    {vkFormula, true, false, true, true, false, "New Transformation File.zxf", ckTransformationEntries},  // transform
    {vkFormula, true, false, true, true, false, "New Fractal Formula File.zfm", ckFormulaEntries},  // formula
    {vkFormula, true, false, true, true, false, "New Coloring Algorithm File.zcl", ckColoringEntries},  // colouring
    {vkFormula, true, false, true, true, false, "New Coloring Algorithm File.zcl", ckColoringEntries},  // inside
    {vkFormula, true, false, true, true, false, "New Coloring Algorithm File.zcl", ckColoringEntries},  // outside
    {vkFormula, true, false, true, false, false, "New Class Library File.zlb", ckEntries},  // classes: no preview
    {vkGradient, false, false, true, true, false, "New Gradient File.zgr", ckGradient},  // gradient variant
    {vkGradient, false, false, true, true, true, "New Gradient File.zgr", ckGradient},  // MAP palette
    {vkNone, false, false, false, false, false, "", ckColoringEntries},  // render job
    {vkNone, false, false, false, false, false, "", ckColoringEntries},  // layer preset
    {vkNone, false, false, false, false, false, "", ckColoringEntries},  // transformation preset
    {vkNone, false, false, false, false, false, "", ckColoringEntries},  // formula preset
    {vkNone, false, false, false, false, false, "", ckColoringEntries},  // inside colouring preset
    {vkNone, false, false, false, false, false, "", ckColoringEntries},  // outside colouring preset
};
// A kind added to the file-type table has no row until it is given one here.
static_assert(std::size(Kinds) == FileTypeCount);
constexpr TBrowseKind NoKind = {vkNone, false, false, false, false, false, "", ckColoringEntries};

}  // namespace

const TBrowseKind& BrowseKindOf(const TFileType* type) {
  if (!type) return NoKind;
  return Kinds[KindNumber(type->GetKind())];
}

const TBrowseKind& BrowseRootKindOf(const TFileType* type) {
  return BrowseKindOf(type ? const_cast<TFileType*>(type)->RootType() : nullptr);
}

const TBrowseKind& BrowseKindOfFile(const std::string& fileName) {
  return BrowseKindOf(FileTypeList().FindByExtension(fileName));
}

}  // namespace zv
