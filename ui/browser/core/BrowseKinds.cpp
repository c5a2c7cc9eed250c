#include "ui/browser/core/BrowseKinds.h"

#include "ui/browser/core/ItemList.h"

namespace zv {

namespace {

// By kind index: view, rated, rendered, text, entry preview, whole file.
constexpr TBrowseKind Kinds[FileTypeCount] = {
    {vkParameters, false, true, false, false, true},   // fractal file: its parameter set
    {vkParameters, false, true, true, true, false},    // parameter
    {vkGradient, false, false, true, true, false},     // gradient
    {vkFormula, true, false, true, true, false},       // transformation
    {vkFormula, true, false, true, true, false},       // formula
    {vkFormula, true, false, true, true, false},       // colouring
    {vkFormula, true, false, true, true, false},       // inside colouring
    {vkFormula, true, false, true, true, false},       // outside colouring
    {vkFormula, true, false, true, false, false},      // class library: classes do not render
    {vkGradient, false, false, true, true, false},     // gradient variant
    {vkGradient, false, false, true, true, true},      // MAP palette
    {vkNone, false, false, false, false, false},       // render job
    {vkNone, false, false, false, false, false},       // layer preset
    {vkNone, false, false, false, false, false},       // transformation preset
    {vkNone, false, false, false, false, false},       // formula preset
    {vkNone, false, false, false, false, false},       // inside colouring preset
    {vkNone, false, false, false, false, false},       // outside colouring preset
};
constexpr TBrowseKind NoKind = {vkNone, false, false, false, false, false};

}  // namespace

const TBrowseKind& BrowseKindOf(const TFileType* type) {
  if (!type || type->GetIndex() >= FileTypeCount) return NoKind;
  return Kinds[type->GetIndex()];
}

const TBrowseKind& BrowseKindOfFile(const std::string& fileName) {
  return BrowseKindOf(FileTypeList().FindByExtension(fileName));
}

}  // namespace zv
