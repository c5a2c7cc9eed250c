/*
 * Checks the table of file kinds and the table of their extensions, which are reached through the
 * one list that FileTypeList returns. An extension leads to the kind named in its row, and a kind
 * leads to its root, its filter texts, its traits, its opener and its formula slot. A visitor is
 * sent to the operation that belongs to the kind. Many tests walk an expected table in kind number
 * order, so a new or moved kind must be entered in these tables as well.
 */
#include "framework/GenFileTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

using namespace zv;
using enum TFileTypeIndex;

namespace {

TEST(GenFileTypes, FindByExtensionGivesTheKindItsRowNamesWithoutCase) {
  struct Case {
    const char* extension;
    TFileTypeIndex kind;  // ftNoType: none
    TFileTypeIndex root;
  };
  // The lookup needs the dot, so "zfr" finds nothing, while a whole path is reduced to its last
  // extension. A dot in a folder name does not count: "folder.zfm/readme" has no extension.
  const Case cases[] = {
      {".zfr", ftFractal, ftFractal},      {".ZFR", ftFractal, ftFractal},
      {".zcl", ftOutsideColoring, ftColoring}, {".zps", ftOutsideColoringPreset, ftOutsideColoringPreset},
      {".zal", ftGradientVariant1, ftGradient}, {".Map", ftGradientVariant2, ftGradient},
      {".par", ftParameter, ftParameter},  {".zrj", ftRenderJob, ftRenderJob},
      {".txt", ftNoType, ftNoType},        {"", ftNoType, ftNoType},
      {"zfr", ftNoType, ftNoType},         {"/data/My.Picture.ZFR", ftFractal, ftFractal},
      {"folder.zfm/readme", ftNoType, ftNoType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    TFileType* type = FileTypeList().FindByExtension(c.extension);
    if (c.kind == ftNoType) {
      EXPECT_EQ(type, nullptr);
      // Without a type there is nothing more to ask, and the checks below would go through a null
      // pointer.
      continue;
    }
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetKind(), c.kind);
    // The root is the parent kind, or the kind itself when it has no parent: .zcl names the
    // outside coloring kind, whose root is coloring, while .zfr is its own root.
    EXPECT_EQ(type->RootType()->GetKind(), c.root);
  }
}

TEST(GenFileTypes, IncludesItselfAndItsDirectChildrenOnly) {
  auto includes = [](TFileTypeIndex a, TFileTypeIndex b) {
    return FileTypeList().GetFileType(a)->Includes(FileTypeList().GetFileType(b));
  };
  EXPECT_TRUE(includes(ftColoring, ftColoring));
  EXPECT_TRUE(includes(ftColoring, ftInsideColoring));
  EXPECT_TRUE(includes(ftColoring, ftOutsideColoring));
  // The relation runs from parent to child only; a child includes neither its parent nor its
  // sibling.
  EXPECT_FALSE(includes(ftInsideColoring, ftColoring));
  EXPECT_FALSE(includes(ftInsideColoring, ftOutsideColoring));
  EXPECT_TRUE(includes(ftGradient, ftGradientVariant1));
  EXPECT_TRUE(includes(ftGradient, ftGradientVariant2));
  EXPECT_FALSE(includes(ftGradient, ftFormula));
}

TEST(GenFileTypes, FilterTextsAndPatterns) {
  const TFileTypeList& list = FileTypeList();
  // The parent's text also gathers the extensions of its variants: .zal and .map belong to the two
  // gradient variants. The text separates patterns with a semicolon and a blank, while GetPatterns
  // uses the semicolon alone.
  EXPECT_EQ(list.GetFileType(ftGradient)->GetFilterText(), "Gradient files (*.zgr; *.zal; *.map)");
  EXPECT_EQ(list.GetFileType(ftParameter)->GetPatterns(), "*.zpr;*.par");
  // Each entry is a pair of shown text and patterns, divided by bars. Child kinds appear through
  // their parent, presets are left out although they have the extension .zps, and the entry for
  // all files closes the list.
  EXPECT_EQ(list.GetFilter(),
            "Fractal files (*.zfr)|*.zfr|Parameter files (*.zpr; *.par)|*.zpr;*.par|"
            "Gradient files (*.zgr; *.zal; *.map)|*.zgr;*.zal;*.map|Transformation files (*.zxf)|*.zxf|"
            "Formula files (*.zfm; *.frm)|*.zfm;*.frm|Coloring files (*.zcl)|*.zcl|"
            "Class Library files (*.zlb)|*.zlb|Render Job files (*.zrj)|*.zrj|All files (*.*)|*.*");
}

TEST(GenFileTypes, KindsAndExtensionsHoldTheirTableData) {
  const TFileTypeList& list = FileTypeList();
  ASSERT_EQ(list.ExtensionCount(), 13);
  // Both arrays follow the order of the extension table, so the same index must be used in each:
  // .zrj is at 11 and has icon 9.
  const char* extensions[] = {".zfr", ".zpr", ".par", ".zgr", ".zal", ".map", ".zxf",
                              ".zfm", ".frm", ".zcl", ".zlb", ".zrj", ".zps"};
  const int icons[] = {8, 2, 0, 3, 3, 0, 4, 5, 0, 6, 10, 9, 0};
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(list.GetExtension(i)->GetExtension(), extensions[i]);
    EXPECT_EQ(list.GetExtension(i)->GetIconIndex(), icons[i]);
  }
  EXPECT_EQ(list.GetExtension(0)->GetDescription(), "Fractal Image");
  // An extension may lack a description; .par gives an empty one.
  EXPECT_EQ(list.GetExtension(2)->GetDescription(), "");
  EXPECT_EQ(list.GetExtension(9)->GetDescription(), "Fractal Coloring Algorithms");

  // Indexed by kind number. The gradient variants at 9 and 10 share folder kind 5 with the
  // gradient at 2, and the five presets from 12 on share folder kind 3.
  const int folders[] = {1, 4, 5, 6, 6, 6, 6, 6, 6, 5, 5, 2, 3, 3, 3, 3, 3};
  const std::vector<TFileType*> kinds = list.Kinds();
  ASSERT_EQ(kinds.size(), static_cast<std::size_t>(FileTypeCount));
  for (int i = 0; i < FileTypeCount; ++i) {
    // The list hands out the kinds in number order, which the tables indexed by kind number rely
    // on.
    EXPECT_EQ(KindNumber(kinds[i]->GetKind()), i);
    EXPECT_EQ(kinds[i]->GetDefaultFolderKind(), folders[i]) << "kind " << i;
  }
  EXPECT_EQ(list.GetFileType(ftParameter)->GetEntryNoun(), "Parameter Set");
  EXPECT_EQ(list.GetFileType(ftClassLibrary)->GetEntryNoun(), "Class");
  // Of the gradient's extensions its own .zgr is the default, not one of a variant.
  EXPECT_EQ(list.GetFileType(ftGradient)->DefaultExtension()->GetExtension(), ".zgr");
  EXPECT_TRUE(list.GetFileType(ftFormula)->HasExtension(".FRM"));
  // The extension must match as a whole; one that merely begins with .zfm is not accepted.
  EXPECT_FALSE(list.GetFileType(ftFormula)->HasExtension(".zfm.bak"));
}

// What each kind answers, by name: the editor opens the parameter, gradient, formula entry and class
// library files (a side or variant as its root), a drop on the editor loads all of those but class
// libraries, the browser keeps the last file of kinds 1 to 5 and previews entries of 3 to 5.
TEST(GenFileTypes, EachKindAnswersItsTraitsByName) {
  struct Case {
    TFileTypeIndex kind;
    bool editorOpens, editorDrop, preset, browsed, previewEntry;
  };
  // The three flags before the last two are asked of the type itself, the last two are read from
  // the lists that KindsWith returns. Both coloring sides open in the editor but are not browsed,
  // as only their parent is.
  const Case cases[] = {
      {ftFractal, false, false, false, false, false},
      {ftParameter, true, true, false, true, false},
      {ftGradient, true, true, false, true, false},
      {ftTransformation, true, true, false, true, true},
      {ftFormula, true, true, false, true, true},
      {ftColoring, true, true, false, true, true},
      {ftInsideColoring, true, true, false, false, false},
      {ftOutsideColoring, true, true, false, false, false},
      {ftClassLibrary, true, false, false, false, false},
      {ftGradientVariant1, true, true, false, false, false},
      {ftGradientVariant2, true, true, false, false, false},
      {ftRenderJob, false, false, false, false, false},
      {ftLayerPreset, false, false, true, false, false},
      {ftTransformationPreset, false, false, true, false, false},
      {ftFormulaPreset, false, false, true, false, false},
      {ftInsideColoringPreset, false, false, true, false, false},
      {ftOutsideColoringPreset, false, false, true, false, false},
  };
  // A kind without a row would otherwise go unnoticed, since the loop visits only the rows.
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(FileTypeCount));
  const std::vector<TFileType*> browsed = FileTypeList().KindsWith(ffBrowsed);
  const std::vector<TFileType*> previewed = FileTypeList().KindsWith(ffPreviewEntry);
  for (const Case& c : cases) {
    const TFileType* type = FileTypeList().GetFileType(c.kind);
    SCOPED_TRACE(KindNumber(c.kind));
    EXPECT_EQ(type->EditorOpens(), c.editorOpens);
    EXPECT_EQ(type->EditorTakesDrop(), c.editorDrop);
    EXPECT_EQ(type->IsPreset(), c.preset);
    // A count of exactly 1 also rejects a kind that is listed twice.
    EXPECT_EQ(std::count(browsed.begin(), browsed.end(), type) == 1, c.browsed);
    EXPECT_EQ(std::count(previewed.begin(), previewed.end(), type) == 1, c.previewEntry);
  }
  EXPECT_TRUE(FileTypeList().GetFileType(ftInsideColoring)->RootIs(ftColoring));
  // RootIs compares with the topmost kind, so a kind that has a parent is not its own root.
  EXPECT_FALSE(FileTypeList().GetFileType(ftInsideColoring)->RootIs(ftInsideColoring));
}

// The window each kind opens in and the formula slot it fills: a kind without a window of its own is
// tried as its parent, a preset fills the slot of its entries' kind, and only an entries' kind names
// the kind of its presets and the clipboard kind of a copied slot.
TEST(GenFileTypes, EachKindNamesItsOpenerAndSlot) {
  using enum TKindOpener;
  using enum TKindSlot;
  struct Case {
    TFileTypeIndex kind;
    TKindOpener opener;
    TKindSlot slot;
    TFileTypeIndex presetKind;
    TClipboardKind clipboard;
  };
  // Formula shows a full row: it fills the formula slot, its presets are of kind ftFormulaPreset
  // and a copied slot goes to the clipboard as ckFormula. Both coloring sides share ckColoring
  // though their slots differ. The second gradient variant has an opener of its own, while the
  // first is tried as its parent.
  const Case cases[] = {
      {ftFractal, koFractal, ksNone, ftNoType, ckNone},
      {ftParameter, koParameterSet, ksNone, ftNoType, ckNone},
      {ftGradient, koGradient, ksNone, ftNoType, ckNone},
      {ftTransformation, koByParent, ksTransformation, ftTransformationPreset, ckTransformation},
      {ftFormula, koByParent, ksFormula, ftFormulaPreset, ckFormula},
      {ftColoring, koByParent, ksNone, ftNoType, ckNone},
      {ftInsideColoring, koByParent, ksInside, ftInsideColoringPreset, ckColoring},
      {ftOutsideColoring, koByParent, ksOutside, ftOutsideColoringPreset, ckColoring},
      {ftClassLibrary, koByParent, ksNone, ftNoType, ckNone},
      {ftGradientVariant1, koByParent, ksNone, ftNoType, ckNone},
      {ftGradientVariant2, koMapPalette, ksNone, ftNoType, ckNone},
      {ftRenderJob, koRenderJob, ksNone, ftNoType, ckNone},
      {ftLayerPreset, koByParent, ksNone, ftNoType, ckNone},
      {ftTransformationPreset, koByParent, ksTransformation, ftNoType, ckNone},
      {ftFormulaPreset, koByParent, ksFormula, ftNoType, ckNone},
      {ftInsideColoringPreset, koByParent, ksInside, ftNoType, ckNone},
      {ftOutsideColoringPreset, koByParent, ksOutside, ftNoType, ckNone},
  };
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(FileTypeCount));
  for (const Case& c : cases) {
    const TFileType* type = FileTypeList().GetFileType(c.kind);
    SCOPED_TRACE(type->GetName());
    EXPECT_EQ(type->GetKind(), c.kind);
    EXPECT_EQ(type->Opener(), c.opener);
    EXPECT_EQ(type->Slot(), c.slot);
    EXPECT_EQ(type->PresetKind(), c.presetKind);
    EXPECT_EQ(type->SlotClipboard(), c.clipboard);
  }
  // Two kinds fill the inside slot, the coloring and its preset; the answer must be the kind of
  // the entries. The empty slot belongs to no kind and gives null, so callers must be ready for
  // that.
  EXPECT_EQ(FileTypeList().SlotEntryKind(ksInside)->GetKind(), ftInsideColoring);
  EXPECT_EQ(FileTypeList().SlotEntryKind(ksNone), nullptr);
}

// A number that names no kind finds none: a stored or passed kind is checked, never indexed blindly.
TEST(GenFileTypes, FindFileTypeTakesOnlyTheKindsNumbers) {
  EXPECT_EQ(FileTypeList().FindFileType(KindNumber(ftRenderJob))->GetKind(), ftRenderJob);
  EXPECT_EQ(FileTypeList().FindFileType(0)->GetKind(), ftFractal);
  EXPECT_EQ(FileTypeList().FindFileType(FileTypeCount - 1)->GetKind(), ftOutsideColoringPreset);
  // These are the numbers just outside the range on both sides, and the edges of one byte. Cut to
  // a byte, 256 would become 0 and pass for the fractal kind, so the range has to be checked on
  // the full number.
  for (int number : {-1, FileTypeCount, FileTypeCount + 1, 255, 256}) {
    EXPECT_EQ(FileKindOf(number), std::nullopt) << number;
    EXPECT_EQ(FileTypeList().FindFileType(number), nullptr) << number;
  }
  EXPECT_EQ(FileKindOf(KindNumber(ftGradientVariant2)), ftGradientVariant2);
  EXPECT_EQ(FileTypeList().FindFileType(ftNoType), nullptr);
}

// A shared extension finds the kind its own row names; each extension's kind lists it.
TEST(GenFileTypes, EachExtensionFindsTheKindItsRowNames) {
  const TFileTypeList& list = FileTypeList();
  for (int i = 0; i < list.ExtensionCount(); ++i) {
    const TFileExtension* extension = list.GetExtension(i);
    SCOPED_TRACE(extension->GetExtension());
    // The two tables must agree in both directions: the kind named by the row lists the extension,
    // and a search for the extension returns to that kind.
    EXPECT_TRUE(list.GetFileType(extension->GetKind())->HasExtension(extension->GetExtension()));
    EXPECT_EQ(list.FindByExtension(extension->GetExtension())->GetKind(), extension->GetKind());
  }
}

// Records which operation each kind reached.
class TRecordingVisitor final : public TFileTypeVisitor {
public:
  // One text per visit, in the order of arrival, so that the test can compare order and number of
  // calls as well.
  std::vector<std::string> Calls;
  void VisitFractal(TFileType* type) override { Record("Fractal", type); }
  void VisitParameter(TFileType* type) override { Record("Parameter", type); }
  void VisitGradient(TFileType* type) override { Record("Gradient", type); }
  void VisitTransformation(TFileType* type) override { Record("Transformation", type); }
  void VisitFormula(TFileType* type) override { Record("Formula", type); }
  void VisitColoring(TFileType* type) override { Record("Coloring", type); }
  void VisitInsideColoring(TFileType* type) override { Record("InsideColoring", type); }
  void VisitOutsideColoring(TFileType* type) override { Record("OutsideColoring", type); }
  void VisitClassLibrary(TFileType* type) override { Record("ClassLibrary", type); }
  void VisitGradientVariant1(TFileType* type) override { Record("GradientVariant1", type); }
  void VisitGradientVariant2(TFileType* type) override { Record("GradientVariant2", type); }
  void VisitRenderJob(TFileType* type) override { Record("RenderJob", type); }
  void VisitLayerPreset(TFileType* type) override { Record("LayerPreset", type); }
  void VisitTransformationPreset(TFileType* type) override { Record("TransformationPreset", type); }
  void VisitFormulaPreset(TFileType* type) override { Record("FormulaPreset", type); }
  void VisitInsideColoringPreset(TFileType* type) override { Record("InsideColoringPreset", type); }
  void VisitOutsideColoringPreset(TFileType* type) override { Record("OutsideColoringPreset", type); }

private:
  // Joins the name of the operation reached with the number the type itself reports. A formula
  // that arrives correctly gives "Formula 4"; a kind sent to the wrong operation gives a pair that
  // does not fit.
  void Record(const char* operation, TFileType* type) {
    Calls.push_back(std::string(operation) + " " + std::to_string(KindNumber(type->GetKind())));
  }
};

TEST(GenFileTypes, AVisitorReceivesEachKindInItsOwnOperation) {
  auto* visitor = new TRecordingVisitor;
  // The test holds a reference of its own. Without it the first Accept would bring the count back
  // to zero when it gives up its reference, and the visitor would be freed during the loop.
  visitor->_AddRef();
  for (TFileType* type : FileTypeList().Kinds()) type->Accept(visitor);
  // The names stand in kind number order, because the comparison below expects name i together
  // with number i.
  const char* const operations[] = {"Fractal",          "Parameter",           "Gradient",
                                    "Transformation",   "Formula",             "Coloring",
                                    "InsideColoring",   "OutsideColoring",     "ClassLibrary",
                                    "GradientVariant1", "GradientVariant2",    "RenderJob",
                                    "LayerPreset",      "TransformationPreset", "FormulaPreset",
                                    "InsideColoringPreset", "OutsideColoringPreset"};
  // The length is checked at compile time, so a new kind stops the build until its operation is
  // named here.
  static_assert(std::size(operations) == FileTypeCount);
  ASSERT_EQ(visitor->Calls.size(), 17u);
  // The inner brackets make a std::string first; adding the blank directly to the name would add
  // two character pointers, which does not compile.
  for (int i = 0; i < FileTypeCount; ++i) EXPECT_EQ(visitor->Calls[i], operations[i] + (" " + std::to_string(i)));
  EXPECT_EQ(visitor->GetRefCount(), 1);  // Accept gave back the reference it took
  visitor->_Release();
}

TEST(GenFileTypes, TheVisitorAnswersItsInterface) {
  auto* visitor = new TRecordingVisitor;
  visitor->_AddRef();
  void* found = nullptr;
  EXPECT_EQ(visitor->TInterfacedObject::QueryInterface(IFileTypeVisitor::IID, &found), S_OK);
  // The cast matters because an interface pointer can differ in address from the pointer to the
  // object that implements it.
  EXPECT_EQ(found, static_cast<IFileTypeVisitor*>(visitor));
  // Two references are given back, the one QueryInterface added for the found pointer and the one
  // taken at the start.
  visitor->_Release();
  visitor->_Release();
}

}  // namespace
