// The browser's table of document kinds, by the files users have: the list's view of a file's entries
// and which item commands take it.
#include "ui/browser/core/BrowseKinds.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "ui/browser/core/ItemList.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

// One row is a file name and the answers expected for it. The flags are filled by position and are
// all bool, so two swapped values still compile and only show up as a failing or wrongly passing
// row.
struct TKindCase {
  const char* File;
  int ViewKind;
  bool Rated, Rendered, Text, EntryPreview, WholeFile;
};

class BrowseKindsTest : public ::testing::TestWithParam<TKindCase> {};

// No file is created for these names, so the kind has to follow from the name alone. Text is asked
// through OpensAsText, while the other answers are read from the kind that BrowseKindOfFile
// returns.
TEST_P(BrowseKindsTest, AFileOfTheKindShowsAndTakesTheCommandsOfItsKind) {
  const TKindCase& c = GetParam();
  const TBrowseKind& kind = BrowseKindOfFile(c.File);
  EXPECT_EQ(kind.ViewKind, c.ViewKind);
  EXPECT_EQ(kind.Rated, c.Rated);
  EXPECT_EQ(kind.Rendered, c.Rendered);
  EXPECT_EQ(OpensAsText(c.File), c.Text);
  EXPECT_EQ(kind.EntryPreview, c.EntryPreview);
  EXPECT_EQ(kind.WholeFile, c.WholeFile);
}

// OLD.PAR checks that the case of an extension does not matter. fire.map differs from the other
// gradient rows in WholeFile, and shapes.zlb from the other formula rows in EntryPreview. The last
// rows, down to a name without a dot, must come out as vkNone with every flag off.
INSTANTIATE_TEST_SUITE_P(
    Files, BrowseKindsTest,
    ::testing::Values(TKindCase{"view.zfr", vkParameters, false, true, false, false, true},
                      TKindCase{"sets.zpr", vkParameters, false, true, true, true, false},
                      TKindCase{"OLD.PAR", vkParameters, false, true, true, true, false},
                      TKindCase{"ocean.zgr", vkGradient, false, false, true, true, false},
                      TKindCase{"ocean.zal", vkGradient, false, false, true, true, false},
                      TKindCase{"fire.map", vkGradient, false, false, true, true, true},
                      TKindCase{"twist.zxf", vkFormula, true, false, true, true, false},
                      TKindCase{"julia.zfm", vkFormula, true, false, true, true, false},
                      TKindCase{"old.frm", vkFormula, true, false, true, true, false},
                      TKindCase{"sides.zcl", vkFormula, true, false, true, true, false},
                      TKindCase{"shapes.zlb", vkFormula, true, false, true, false, false},
                      TKindCase{"queue.zrj", vkNone, false, false, false, false, false},
                      TKindCase{"layer.zps", vkNone, false, false, false, false, false},
                      TKindCase{"notes.txt", vkNone, false, false, false, false, false},
                      TKindCase{"no extension", vkNone, false, false, false, false, false}),
    [](const ::testing::TestParamInfo<TKindCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name and needs the
      // names to be unique. Here view.zfr becomes viewzfr, so two files that differ in punctuation
      // alone would collide.
      std::string name;
      for (const char* c = info.param.File; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

// A colouring side and a gradient variant answer as their parent kind.
TEST(BrowseKinds, DerivedKindsAnswerAsTheirParent) {
  // Both the type and its parent are dereferenced below, so a type added to this list must have a
  // parent.
  for (const TFileTypeIndex derived : {ftInsideColoring, ftOutsideColoring, ftGradientVariant1}) {
    TFileType* type = FileTypeList().GetFileType(derived);
    const TBrowseKind& own = BrowseKindOf(type);
    const TBrowseKind& parent = BrowseKindOf(type->GetParent());
    EXPECT_EQ(own.ViewKind, parent.ViewKind) << KindNumber(derived);
    EXPECT_EQ(own.Rated, parent.Rated) << KindNumber(derived);
    EXPECT_EQ(type->EditorOpens(), type->GetParent()->EditorOpens()) << KindNumber(derived);
    EXPECT_EQ(own.EntryPreview, parent.EntryPreview) << KindNumber(derived);
  }
  // A missing type is a valid question and gets the kind that shows nothing.
  EXPECT_EQ(BrowseKindOf(nullptr).ViewKind, vkNone);
}

}  // namespace
}  // namespace zv
