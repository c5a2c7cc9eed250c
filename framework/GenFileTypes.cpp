#include "framework/GenFileTypes.h"

#include "platform/AsciiText.h"

namespace zv {

namespace {


// Folder kinds of the configuration's Folder section.
constexpr std::uint8_t kFolderFractal = 1, kFolderExport = 2, kFolderSystem = 3, kFolderParameter = 4,
                       kFolderGradient = 5, kFolderFormula = 6;

}  // namespace

TFileType::TFileType(std::uint8_t index, std::string name, std::string entryNoun, TFileType* parent,
                     std::vector<TFileExtension*> extensions, std::uint8_t defaultFolderKind, std::uint8_t flags)
    : FName(std::move(name)),
      FDefaultFolderKind(defaultFolderKind),
      FEntryNoun(std::move(entryNoun)),
      FExtensions(std::move(extensions)),
      FParent(parent),
      FIndex(index),
      FFlags(flags) {}

bool TFileType::HasExtension(const std::string& extension) const {
  for (const TFileExtension* item : FExtensions)
    if (SameTextAscii(item->GetExtension(), extension)) return true;
  return false;
}

TFileType* TFileType::RootType() {
  TFileType* type = this;
  while (type->FParent) type = type->FParent;
  return type;
}

bool TFileType::Includes(const TFileType* other) const {
  return other && (other == this || other->FParent == this);
}

std::string TFileType::JoinPatterns(const std::string& separator) const {
  std::string result;
  for (std::size_t i = 0; i < FExtensions.size(); ++i) {
    if (i > 0) result += separator;
    result += FExtensions[i]->GetPattern();
  }
  return result;
}

std::string TFileType::GetFilterText() const { return FName + " files (" + JoinPatterns("; ") + ")"; }

void TFileType::Accept(IFileTypeVisitor* visitor) {
  visitor->_AddRef();
  struct TRelease {
    IFileTypeVisitor* Visitor;
    ~TRelease() { Visitor->_Release(); }
  } release{visitor};
  // Each table row has its case; -Wswitch names a kind added to the enumeration without one.
  switch (static_cast<TFileTypeIndex>(FIndex)) {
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
  auto ext = [this](const char* extension, const char* description, std::int32_t icon) {
    FExtensions.push_back(std::make_unique<TFileExtension>(extension, description, icon));
    return FExtensions.back().get();
  };
  TFileExtension* zfr = ext(".zfr", "Fractal Image", 8);
  TFileExtension* zpr = ext(".zpr", "Fractal Parameters", 2);
  TFileExtension* par = ext(".par", "", 0);
  TFileExtension* zgr = ext(".zgr", "Fractal Gradients", 3);
  TFileExtension* zal = ext(".zal", "Fractal Gradients", 3);
  TFileExtension* map = ext(".map", "", 0);
  TFileExtension* zxf = ext(".zxf", "Fractal Transformations", 4);
  TFileExtension* zfm = ext(".zfm", "Fractal Formulas", 5);
  TFileExtension* frm = ext(".frm", "", 0);
  TFileExtension* zcl = ext(".zcl", "Fractal Coloring Algorithms", 6);
  TFileExtension* zlb = ext(".zlb", "Fractal Class Library", 10);
  TFileExtension* zrj = ext(".zrj", "Fractal Render Job", 9);
  TFileExtension* zps = ext(".zps", "Fractal Presets", 0);

  auto type = [this](const char* name, const char* noun, int parent, std::vector<TFileExtension*> extensions,
                     std::uint8_t folder, std::uint8_t flags) {
    TFileType* parentType = parent < 0 ? nullptr : FTypes.at(static_cast<std::size_t>(parent)).get();
    FTypes.push_back(std::make_unique<TFileType>(static_cast<std::uint8_t>(FTypes.size()), name, noun, parentType,
                                                 std::move(extensions), folder, flags));
  };
  type("Fractal", "Fractal", -1, {zfr}, kFolderFractal, ffInFilter);
  type("Parameter", "Parameter Set", -1, {zpr, par}, kFolderParameter, ffInFilter);
  type("Gradient", "Gradient", -1, {zgr, zal, map}, kFolderGradient, ffInFilter);
  type("Transformation", "Transformation", -1, {zxf}, kFolderFormula, ffInFilter);
  type("Formula", "Formula", -1, {zfm, frm}, kFolderFormula, ffInFilter);
  type("Coloring", "Coloring Algorithm", -1, {zcl}, kFolderFormula, ffInFilter);
  type("Inside Coloring", "Inside Coloring Algorithm", ftColoring, {zcl}, kFolderFormula, 0);
  type("Outside Coloring", "Outside Coloring Algorithm", ftColoring, {zcl}, kFolderFormula, 0);
  type("Class Library", "Class", -1, {zlb}, kFolderFormula, ffInFilter);
  type("", "", ftGradient, {zal}, kFolderGradient, 0);
  type("", "", ftGradient, {map}, kFolderGradient, 0);
  type("Render Job", "Render Job", -1, {zrj}, kFolderExport, ffInFilter);
  type("Layer", "Layer", -1, {zps}, kFolderSystem, 0);
  type("Transformation", "Transformation", -1, {zps}, kFolderSystem, 0);
  type("Fractal Formula", "Fractal Formula", -1, {zps}, kFolderSystem, 0);
  type("Inside Coloring Algorithm", "Inside Coloring Algorithm", -1, {zps}, kFolderSystem, 0);
  type("Outside Coloring Algorithm", "Outside Coloring Algorithm", -1, {zps}, kFolderSystem, 0);

  for (const auto& fileType : FTypes) {
    if (!(fileType->GetFlags() & ffInFilter)) continue;
    if (!FFilter.empty()) FFilter += '|';
    FFilter += fileType->GetFilterText() + '|' + fileType->GetPatterns();
  }
  FFilter += "|All files (*.*)|*.*";
}

TFileTypeList::~TFileTypeList() = default;

TFileType* TFileTypeList::FindByExtension(const std::string& extension) const {
  std::string wanted = extension;
  auto dot = wanted.rfind('.');
  auto separator = wanted.find_last_of("/\\");
  if (dot == std::string::npos || (separator != std::string::npos && separator > dot)) return nullptr;
  wanted = wanted.substr(dot);
  for (auto it = FTypes.rbegin(); it != FTypes.rend(); ++it)
    if ((*it)->HasExtension(wanted)) return it->get();
  return nullptr;
}

TFileTypeList& FileTypeList() {
  static TFileTypeList list;
  return list;
}

}  // namespace zv
