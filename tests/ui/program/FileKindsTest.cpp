// What each kind of document does across the program, one row per kind: how a file of it opens from
// the history or the Open command and from the browser, with an entry and without, the editor's emblem,
// what Find Entries asks of its entries and which formula slot a file of it fills. A kind added to the
// file-type table leaves this test uncompiled until it has its row.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>

#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/FracEngine.h"
#include "engine/FracLayer.h"
#include "engine/FracLayerVisitor.h"
#include "foundation/anim/AnimController.h"
#include "framework/GenFileTypes.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/base/FileHistory.h"
#include "ui/base/Hooks.h"
#include "ui/browser/Browser.h"
#include "ui/browser/core/FindEntries.h"
#include "ui/editor/EditorArtwork.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

constexpr int NoSlot = -1;

struct TKindRow {
  TFileTypeIndex Kind;
  const char* Name;
  // A file found as this kind by its extension; "" when another kind takes every extension it has.
  const char* File;
  // The openers called, in order: by the history and the Open command (OpenDocumentFile and
  // OpenDocumentEntry), by the browser's default action (OpenBrowsedItem), each without and with an entry.
  const char* Opens;
  const char* OpensEntry;
  const char* Browses;
  const char* BrowsesEntry;
  const char* Emblem;  // the editor's emblem; "" for lines of text
  int Slot;            // the formula slot a file of the kind fills (NoSlot: none)
  const char* Finds;   // Find Entries over the probe text below: identifier, rating and author of each result
};

// Find Entries with an author and a base class asked for: only parameter sets have authors, only class
// libraries classes; parameter sets and gradients skip comment entries and leave ratings to the user,
// a colouring side skips the other side.
constexpr TKindRow Kinds[] = {
    {ftFractal, "Fractal", "view.zfr", "fractal", "gradient", "fractal", "fractal", "", NoSlot,
     "comment 3, Ins 0, Outs 3"},
    {ftParameter, "Parameter", "sets.zpr", "browse", "parameter", "text", "parameter", "parameter", NoSlot,
     "Ins 3 Ada"},
    {ftGradient, "Gradient", "ocean.zgr", "browse", "gradient", "text", "gradient", "gradient", NoSlot,
     "Ins 3, Outs 3"},
    {ftTransformation, "Transformation", "twist.zxf", "text", "gradient", "text", "text at", "transformation",
     slTransformation, "comment 3, Ins 0, Outs 3"},
    {ftFormula, "Formula", "julia.zfm", "text", "gradient", "text", "text at", "formula", slFormula,
     "comment 3, Ins 0, Outs 3"},
    {ftColoring, "Coloring", "", "", "", "", "", "coloring", NoSlot, "comment 3, Ins 0, Outs 3"},
    {ftInsideColoring, "InsideColoring", "", "", "", "", "", "", slInside, "comment 3, Ins 0"},
    {ftOutsideColoring, "OutsideColoring", "sides.zcl", "text", "gradient", "text", "text at", "", slOutside,
     "comment 3, Outs 3"},
    {ftClassLibrary, "ClassLibrary", "shapes.zlb", "text", "gradient", "text", "text at", "class", NoSlot, ""},
    {ftGradientVariant1, "GradientVariant1", "ocean.zal", "browse", "gradient", "text", "gradient", "", NoSlot,
     "comment 3, Ins 0, Outs 3"},
    {ftGradientVariant2, "GradientVariant2", "fire.map", "map", "gradient", "map", "map", "", NoSlot,
     "comment 3, Ins 0, Outs 3"},
    {ftRenderJob, "RenderJob", "queue.zrj", "job", "gradient", "text", "text at", "", NoSlot,
     "comment 3, Ins 0, Outs 3"},
    {ftLayerPreset, "LayerPreset", "", "", "", "", "", "", NoSlot, "comment 3, Ins 0, Outs 3"},
    {ftTransformationPreset, "TransformationPreset", "", "", "", "", "", "", slTransformation,
     "comment 3, Ins 0, Outs 3"},
    {ftFormulaPreset, "FormulaPreset", "", "", "", "", "", "", slFormula, "comment 3, Ins 0, Outs 3"},
    {ftInsideColoringPreset, "InsideColoringPreset", "", "", "", "", "", "", slInside, "comment 3, Ins 0, Outs 3"},
    {ftOutsideColoringPreset, "OutsideColoringPreset", "layer.zps", "text", "gradient", "text", "text at", "",
     slOutside, "comment 3, Ins 0, Outs 3"},
};
constexpr bool RowsInKindOrder() {
  for (int i = 0; i < FileTypeCount; ++i)
    if (KindNumber(Kinds[i].Kind) != i) return false;
  return true;
}
static_assert(std::size(Kinds) == FileTypeCount && RowsInKindOrder(), "every kind has its row, in kind order");

const char* const ProbeText =
    "comment {\n  Notes on the entries below\n}\n\n"
    "Ins(INSIDE) {\nfractal:\n  author=\"Ada\"\ndefault:\n  rating=recommended\n}\n\n"
    "Outs(OUTSIDE) {\n}\n";

// A failing case names its kind, not the row's bytes.
void PrintTo(const TKindRow& row, std::ostream* out) { *out << row.Name; }

TFileType* Type(const TKindRow& row) { return FileTypeList().GetFileType(row.Kind); }

QImage EmblemImage(const TKindRow& row) { return EditorDocumentIcon(Type(row)).pixmap(QSize(16, 16), 2.0).toImage(); }

class FileKindsTest : public ::testing::TestWithParam<TKindRow> {
protected:
  // Opens the row's file as open does, without an entry and then at entry "E", and checks the openers
  // called each time ("fractal", "text at"); each opener checks the names it is given.
  void ExpectOpeners(const std::function<void(const std::string& file, const std::string& entry)>& open,
                     const char* withoutEntry, const char* withEntry) {
    FFile = GetParam().File;
    for (const auto& [entry, expected] : {std::pair{"", withoutEntry}, std::pair{"E", withEntry}}) {
      FEntry = entry;
      open(FFile, FEntry);
      std::string called;
      for (const std::string& name : FCalled) called += (called.empty() ? "" : " ") + name;
      FCalled.clear();
      EXPECT_EQ(called, expected) << (*entry ? "with an entry" : "without an entry");
    }
  }

private:
  using TFileOpener = void(const std::string&);
  using TEntryOpener = void(const std::string&, const std::string&);
  std::function<void(const std::string&)> FileRecorder(const char* name) {
    return [this, name](const std::string& file) {
      EXPECT_EQ(file, FFile) << name;
      FCalled.push_back(name);
    };
  }
  std::function<void(const std::string&, const std::string&)> EntryRecorder(const char* name) {
    return [this, name](const std::string& file, const std::string& entry) {
      EXPECT_EQ(file + ":" + entry, FFile + ":" + FEntry) << name;
      FCalled.push_back(name);
    };
  }
  std::string FFile, FEntry;
  std::vector<std::string> FCalled;
  TModuleHooks& FHooks = Hooks();
  TScopedModuleHook<TFileOpener> FFractal{FHooks.OpenFractalFile, FileRecorder("fractal")},
      FBrowse{FHooks.BrowseToFile, FileRecorder("browse")}, FMap{FHooks.OpenMapPalette, FileRecorder("map")},
      FJob{FHooks.RestoreRenderJob, FileRecorder("job")}, FText{FHooks.OpenTextDocument, FileRecorder("text")};
  TScopedModuleHook<TEntryOpener> FParameters{FHooks.OpenParameterEntry, EntryRecorder("parameter")},
      FGradients{FHooks.OpenGradientEntry, EntryRecorder("gradient")}, FAt{FHooks.GoToEditorEntry, EntryRecorder("at")};
};

TEST(FileKinds, EachRowsFileIsFoundAsItsKind) {
  for (const TKindRow& row : Kinds) {
    if (*row.File == 0) continue;
    ASSERT_NE(FileTypeList().FindByExtension(row.File), nullptr) << row.File;
    EXPECT_EQ(FileTypeList().FindByExtension(row.File)->GetKind(), row.Kind) << row.File;
  }
}

TEST_P(FileKindsTest, AFileOfTheKindOpensFromTheHistoryAndTheOpenCommand) {
  const TKindRow& row = GetParam();
  if (*row.File == 0) return;  // reached only as the parent of the kind its files are found as
  ExpectOpeners(
      [](const std::string& file, const std::string& entry) {
        entry.empty() ? OpenDocumentFile(file) : OpenDocumentEntry(file, entry);
      },
      row.Opens, row.OpensEntry);
}

TEST_P(FileKindsTest, TheBrowsersDefaultActionOpensAFileOfTheKind) {
  const TKindRow& row = GetParam();
  if (*row.File == 0) return;  // reached only as the parent of the kind its files are found as
  ExpectOpeners(OpenBrowsedItem, row.Browses, row.BrowsesEntry);
}

// Kinds of one emblem share its image, kinds of different emblems differ, and lines of text are what
// a window of no kind shows.
TEST_P(FileKindsTest, TheEditorShowsTheKindsEmblem) {
  const TKindRow& row = GetParam();
  const QImage image = EmblemImage(row);
  ASSERT_FALSE(image.isNull());
  if (*row.Emblem == 0) {
    EXPECT_EQ(image, EditorDocumentIcon(nullptr).pixmap(QSize(16, 16), 2.0).toImage()) << "not lines of text";
  }
  for (const TKindRow& other : Kinds) {
    if (other.Kind == row.Kind) continue;
    EXPECT_EQ(image == EmblemImage(other), std::string(row.Emblem) == other.Emblem) << "beside " << other.Name;
  }
}

TEST_P(FileKindsTest, FindEntriesAsksWhatTheKindAsksOfAnEntry) {
  const TKindRow& row = GetParam();
  TFindCriteria criteria;
  criteria.Author = "Ada";
  criteria.BaseClass = "none.zlb:None";
  TEntrySearch search(Type(row), criteria);
  std::string found;
  search.OnResult = [&](const TFindResult& result) {
    found += (found.empty() ? "" : ", ") + result.Identifier + " " + std::to_string(result.Rating) +
             (result.Author.empty() ? "" : " " + result.Author);
  };
  search.SearchText(ProbeText);
  EXPECT_EQ(found, row.Finds);
}

// Without a transformation the transformation slot is none: a kind that fills it leaves no slot.
TEST_P(FileKindsTest, AFileOfTheKindFillsItsFormulaSlot) {
  const TKindRow& row = GetParam();
  TAnimationController controller;
  TAnimationContainer container{TIntfRef<IAnimationController>(&controller)};
  TLayer layer(&container);
  EXPECT_EQ(FormulaSlotOf(layer, Type(row)),
            row.Slot == NoSlot ? nullptr : layer.SlotOfKind(static_cast<uint8_t>(row.Slot)));
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileKindsTest, ::testing::ValuesIn(Kinds),
                         [](const ::testing::TestParamInfo<TKindRow>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace zv
