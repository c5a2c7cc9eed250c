/*
 * Builds the fixed table of file kinds and their extensions and answers lookups in it. The list's
 * constructor makes the extensions first, then the kinds that point to them, then checks that both
 * agree, and last joins the file dialog filter. The list owns the objects, and kinds, parents and
 * extensions refer to each other by plain pointers into it. A lookup by file name goes from
 * extension to kind, and from a kind Root leads to its parent or Accept to the visitor's method
 * for it.
 */
#include "framework/GenFileTypes.h"

#include <iterator>

#include "platform/AsciiText.h"
#include "platform/Exception.h"

namespace zv {
using enum TFileTypeIndex;

namespace {

// Folder kinds of the configuration's Folder section.
constexpr std::uint8_t kFolderFractal = 1, kFolderExport = 2, kFolderSystem = 3, kFolderParameter = 4,
                       kFolderGradient = 5, kFolderFormula = 6;

}  // namespace

TFileType::TFileType(TFileTypeIndex kind, std::string name, std::string entryNoun, TFileType* parent,
                     std::vector<TFileExtension*> extensions, std::uint8_t defaultFolderKind, std::uint8_t flags,
                     TKindOpener opener, TKindSlotTraits slot)
    : FName(std::move(name)),
      FDefaultFolderKind(defaultFolderKind),
      FEntryNoun(std::move(entryNoun)),
      FExtensions(std::move(extensions)),
      FParent(parent),
      FKind(kind),
      FFlags(flags),
      FOpener(opener),
      FSlot(slot) {}

// The extension is given with its dot, as the table holds it.
bool TFileType::HasExtension(const std::string& extension) const {
  for (const TFileExtension* item : FExtensions)
    if (SameTextAscii(item->GetExtension(), extension)) return true;
  return false;
}

// A kind without a parent is its own root; ftInsideColoring and ftOutsideColoring both give
// ftColoring.
const TFileType* TFileType::Root() const {
  const TFileType* type = this;
  while (type->FParent) type = type->FParent;
  return type;
}

// The same walk for callers that need the kind without const.
TFileType* TFileType::RootType() {
  TFileType* type = this;
  while (type->FParent) type = type->FParent;
  return type;
}

// Looks one level down, which is enough while no child in the table has children. It works in one
// direction: ftColoring includes ftInsideColoring, but not the other way round. A null kind is not
// included.
bool TFileType::Includes(const TFileType* other) const {
  return other && (other == this || other->FParent == this);
}

std::string TFileType::JoinPatterns(const std::string& separator) const {
  std::string result;
  for (std::size_t i = 0; i < FExtensions.size(); ++i) {
    // The separator goes between patterns, so a kind with one extension shows none.
    if (i > 0) result += separator;
    result += FExtensions[i]->GetPattern();
  }
  return result;
}

std::string TFileType::GetFilterText() const { return FName + " files (" + JoinPatterns("; ") + ")"; }

// The visitor must not be null. The kind itself selects the method, not its parent:
// ftInsideColoring calls VisitInsideColoring, so a visitor that treats all colourings alike has to
// handle each of them.
void TFileType::Accept(IFileTypeVisitor* visitor) {
  // Holds a reference during the visit, so the visitor stays alive even if its other references
  // are given up meanwhile.
  visitor->_AddRef();
  // Its destructor gives the reference back on every way out, also when a visit method throws.
  struct TRelease {
    IFileTypeVisitor* Visitor;
    ~TRelease() { Visitor->_Release(); }
  } release{visitor};
  // Each table row has its case; -Wswitch names a kind added to the enumeration without one.
  switch (FKind) {
    case ftFractal: visitor->VisitFractal(this); break;
    case ftParameter: visitor->VisitParameter(this); break;
    case ftGradient: visitor->VisitGradient(this); break;
    case ftTransformation: visitor->VisitTransformation(this); break;
    case ftFormula: visitor->VisitFormula(this); break;
    case ftColoring: visitor->VisitColoring(this); break;
    case ftInsideColoring: visitor->VisitInsideColoring(this); break;
    case ftOutsideColoring: visitor->VisitOutsideColoring(this); break;
    case ftClassLibrary: visitor->VisitClassLibrary(this); break;
    case ftGradientVariant1: visitor->VisitGradientVariant1(this); break;
    case ftGradientVariant2: visitor->VisitGradientVariant2(this); break;
    case ftRenderJob: visitor->VisitRenderJob(this); break;
    case ftLayerPreset: visitor->VisitLayerPreset(this); break;
    case ftTransformationPreset: visitor->VisitTransformationPreset(this); break;
    case ftFormulaPreset: visitor->VisitFormulaPreset(this); break;
    case ftInsideColoringPreset: visitor->VisitInsideColoringPreset(this); break;
    case ftOutsideColoringPreset: visitor->VisitOutsideColoringPreset(this); break;
  }
}

TFileTypeList::TFileTypeList() {
  // Adds the extension to the list, which owns it, and returns the plain pointer for the rows
  // below. The object is allocated on its own, so the pointer stays valid when the vector grows.
  auto ext = [this](const char* extension, const char* description, std::int32_t icon, TFileTypeIndex kind) {
    FExtensions.push_back(std::make_unique<TFileExtension>(extension, description, icon, kind));
    return FExtensions.back().get();
  };
  // Each extension names in its row the kind a file of it is found as (FindByExtension). Where kinds
  // share an extension, the rule: a child kind before its parent (a ".zal" or ".map" file is read as its
  // gradient variant), and among kinds alike the outside colouring's, the side a colouring takes when
  // nothing names one (".zcl": its root, the colouring, for the browser and the editor; ".zps": the
  // outside colouring preset). The kinds' order decides nothing.
  TFileExtension* zfr = ext(".zfr", "Fractal Image", 8, ftFractal);
  TFileExtension* zpr = ext(".zpr", "Fractal Parameters", 2, ftParameter);
  TFileExtension* par = ext(".par", "", 0, ftParameter);
  TFileExtension* zgr = ext(".zgr", "Fractal Gradients", 3, ftGradient);
  TFileExtension* zal = ext(".zal", "Fractal Gradients", 3, ftGradientVariant1);
  TFileExtension* map = ext(".map", "", 0, ftGradientVariant2);
  TFileExtension* zxf = ext(".zxf", "Fractal Transformations", 4, ftTransformation);
  TFileExtension* zfm = ext(".zfm", "Fractal Formulas", 5, ftFormula);
  TFileExtension* frm = ext(".frm", "", 0, ftFormula);
  // Three rows list this extension, but it names a single kind: a ".zcl" file is found as
  // ftOutsideColoring, and its Root gives ftColoring.
  TFileExtension* zcl = ext(".zcl", "Fractal Coloring Algorithms", 6, ftOutsideColoring);
  TFileExtension* zlb = ext(".zlb", "Fractal Class Library", 10, ftClassLibrary);
  TFileExtension* zrj = ext(".zrj", "Fractal Render Job", 9, ftRenderJob);
  // Shared by the five preset kinds, so the extension alone does not tell which preset a file
  // holds.
  TFileExtension* zps = ext(".zps", "Fractal Presets", 0, ftOutsideColoringPreset);

  // One row per kind, in kind order; a parent stands before its children. A row names every trait up to
  // its opener (a row that leaves one out is a -Wmissing-field-initializers warning); the slot traits
  // only the kinds of a formula slot name.
  struct TRow {
    TFileTypeIndex Kind;
    const char* Name;
    const char* Noun;
    // ftNoType marks a kind without a parent.
    TFileTypeIndex Parent;
    // Not owned, and the same extension may stand in several rows.
    std::vector<TFileExtension*> Extensions;
    std::uint8_t Folder;
    std::uint8_t Flags;
    TKindOpener Opener;
    TKindSlotTraits Slot = {};  // the only trait a row may leave out
  };
  using enum TKindSlot;
  using enum TKindOpener;
  // Flag sets that several rows share. "browsed" contains ffInFilter, so each kind with it also
  // gets an entry in the filter built below.
  constexpr std::uint8_t editor = ffEditorText | ffEditorDrop, browsed = ffBrowsed | ffInFilter;
  // A kind for a slot's entries names the slot, its preset kind and a third trait; the matching
  // preset row names the slot alone. The preset is given as an enumerator, not a pointer, so
  // ftTransformation can name ftTransformationPreset, whose row comes much later.
  const TRow rows[] = {
      {ftFractal, "Fractal", "Fractal", ftNoType, {zfr}, kFolderFractal, ffInFilter, koFractal},
      {ftParameter, "Parameter", "Parameter Set", ftNoType, {zpr, par}, kFolderParameter, browsed | editor,
       koParameterSet},
      {ftGradient, "Gradient", "Gradient", ftNoType, {zgr, zal, map}, kFolderGradient, browsed | editor, koGradient},
      {ftTransformation, "Transformation", "Transformation", ftNoType, {zxf}, kFolderFormula,
       browsed | editor | ffPreviewEntry, koByParent, {ksTransformation, ftTransformationPreset, ckTransformation}},
      {ftFormula, "Formula", "Formula", ftNoType, {zfm, frm}, kFolderFormula, browsed | editor | ffPreviewEntry,
       koByParent, {ksFormula, ftFormulaPreset, ckFormula}},
      {ftColoring, "Coloring", "Coloring Algorithm", ftNoType, {zcl}, kFolderFormula,
       browsed | editor | ffPreviewEntry, koByParent},
      {ftInsideColoring, "Inside Coloring", "Inside Coloring Algorithm", ftColoring, {zcl}, kFolderFormula, 0,
       koByParent, {ksInside, ftInsideColoringPreset, ckColoring}},
      {ftOutsideColoring, "Outside Coloring", "Outside Coloring Algorithm", ftColoring, {zcl}, kFolderFormula, 0,
       koByParent, {ksOutside, ftOutsideColoringPreset, ckColoring}},
      {ftClassLibrary, "Class Library", "Class", ftNoType, {zlb}, kFolderFormula, ffInFilter | ffEditorText,
       koByParent},
      {ftGradientVariant1, "", "", ftGradient, {zal}, kFolderGradient, 0, koByParent},
      {ftGradientVariant2, "", "", ftGradient, {map}, kFolderGradient, 0, koMapPalette},
      {ftRenderJob, "Render Job", "Render Job", ftNoType, {zrj}, kFolderExport, ffInFilter, koRenderJob},
      {ftLayerPreset, "Layer", "Layer", ftNoType, {zps}, kFolderSystem, ffPreset, koByParent},
      {ftTransformationPreset, "Transformation", "Transformation", ftNoType, {zps}, kFolderSystem, ffPreset,
       koByParent, {ksTransformation}},
      {ftFormulaPreset, "Fractal Formula", "Fractal Formula", ftNoType, {zps}, kFolderSystem, ffPreset, koByParent,
       {ksFormula}},
      {ftInsideColoringPreset, "Inside Coloring Algorithm", "Inside Coloring Algorithm", ftNoType, {zps},
       kFolderSystem, ffPreset, koByParent, {ksInside}},
      {ftOutsideColoringPreset, "Outside Coloring Algorithm", "Outside Coloring Algorithm", ftNoType, {zps},
       kFolderSystem, ffPreset, koByParent, {ksOutside}},
  };
  // Catches a missing or surplus row when building; rows in the wrong order are caught by the loop
  // below.
  static_assert(std::size(rows) == FileTypeCount, "every kind has its row");
  for (const TRow& row : rows) {
    // The next free position has to equal the kind's number: the first row is number 0, and with
    // five kinds stored the next has to be number 5. Two swapped rows would otherwise make a
    // lookup by number return the wrong kind.
    if (KindNumber(row.Kind) != static_cast<int>(FTypes.size())) throw Exception("File kinds out of order");
    // Works only because the parent's row came earlier: when ftInsideColoring is reached,
    // ftColoring is already stored.
    TFileType* parent = row.Parent == ftNoType ? nullptr : GetFileType(row.Parent);
    FTypes.push_back(std::make_unique<TFileType>(row.Kind, row.Name, row.Noun, parent, row.Extensions, row.Folder,
                                                 row.Flags, row.Opener, row.Slot));
  }
  // The extensions name a kind and the kinds list extensions, two statements that have to agree.
  // For ".zal" the named kind is ftGradientVariant1, whose row does list it. Without the check,
  // FindByExtension could return a kind that does not know the extension.
  for (const auto& extension : FExtensions)
    if (!GetFileType(extension->GetKind())->HasExtension(extension->GetExtension()))
      throw Exception("The kind of " + extension->GetExtension() + " does not list it");

  // Builds pairs of label and patterns, all joined by "|". Child and preset kinds lack ffInFilter,
  // so ".zcl" appears once, under ftColoring, and ".zps" not at all.
  for (const auto& fileType : FTypes) {
    if (!(fileType->GetFlags() & ffInFilter)) continue;
    if (!FFilter.empty()) FFilter += '|';
    FFilter += fileType->GetFilterText() + '|' + fileType->GetPatterns();
  }
  // Starts with "|" because entries of the table always stand before it.
  FFilter += "|All files (*.*)|*.*";
}

TFileTypeList::~TFileTypeList() = default;

// Takes a bare extension or a whole file name, and uses the part from the last dot: "a/b.zcl" is
// looked up as ".zcl". Returns null when there is no dot or the extension is unknown.
TFileType* TFileTypeList::FindByExtension(const std::string& extension) const {
  std::string wanted = extension;
  auto dot = wanted.rfind('.');
  auto separator = wanted.find_last_of("/\\");
  // A separator after the last dot means the dot belongs to a folder, as in "v1.2/readme", and the
  // file has no extension.
  if (dot == std::string::npos || (separator != std::string::npos && separator > dot)) return nullptr;
  wanted = wanted.substr(dot);
  // Each extension stands once in this list, so its order does not affect the result.
  for (const auto& item : FExtensions)
    if (SameTextAscii(item->GetExtension(), wanted)) return GetFileType(item->GetKind());
  return nullptr;
}

// A slot is named by two kinds, the one for its entries and the one for its presets, so the slot
// alone is not enough: for ksFormula both ftFormula and ftFormulaPreset match, and IsSlotEntryKind
// tells them apart.
TFileType* TFileTypeList::SlotEntryKind(TKindSlot slot) const {
  if (slot == TKindSlot::ksNone) return nullptr;
  for (const auto& type : FTypes)
    if (type->Slot() == slot && type->IsSlotEntryKind()) return type.get();
  return nullptr;
}

// In the order of the table. The vector is the caller's, the kinds stay the list's.
std::vector<TFileType*> TFileTypeList::Kinds() const {
  std::vector<TFileType*> kinds;
  for (const auto& type : FTypes) kinds.push_back(type.get());
  return kinds;
}

// With several bits in the flag, a kind that has one of them is enough.
std::vector<TFileType*> TFileTypeList::KindsWith(std::uint8_t flag) const {
  std::vector<TFileType*> kinds;
  for (const auto& type : FTypes)
    if (type->GetFlags() & flag) kinds.push_back(type.get());
  return kinds;
}

TFileTypeList& FileTypeList() {
  // Built at the first call, and threads that arrive meanwhile wait for it. An exception from the
  // table checks comes out of that call, and the next call tries again.
  static TFileTypeList list;
  return list;
}

}  // namespace zv
