// Finding entries: each criterion through the forms users type, subfolders, comment entries, and the
// class-inheritance walk across files and around a cycle.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <utility>

#include "foundation/entries/CompEntries.h"
#include "framework/GenFileTypes.h"
#include "tests/support/TestSupport.h"
#include "ui/browser/core/FindEntries.h"
#include "ui/browser/core/VirtualListItems.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

// Builds the text of one parameter entry: the comment on a line of its own after a semicolon, then
// title, author, caption and formula. The texts go in unescaped, so a caller must not pass a
// double quote or a line break. The blank line at the end lets several entries be joined into one
// file with +.
std::string ParameterEntry(const std::string& name, const std::string& title, const std::string& author,
                           const std::string& comment, const std::string& formulaFile, const std::string& formula) {
  return name + " {\r\n; " + comment + "\r\nfractal:\r\n  title=\"" + title + "\" author=\"" + author +
         "\"\r\nlayer:\r\n  caption=\"Background\"\r\nformula:\r\n  filename=\"" + formulaFile + "\" entry=\"" +
         formula + "\"\r\n}\r\n\r\n";
}

// A parameter file in the folder, one in a subfolder, and a file of another type beside them; a hidden
// file and a hidden folder, which the browser does not show either.
struct ParameterFixture {
  test::TempFolder folder;
  ParameterFixture() {
    // Two parameter sets that differ in title, author, comment and formula, so that each criterion
    // can pick one of them. The comment entry repeats the words of the first title on purpose: a
    // title search that also looked through comment entries would report it.
    test::WriteFile(folder / "Spirals.zpr",
                    ParameterEntry("Golden", "Golden Spiral", "Ada Lovelace", "A spiral in the seahorse valley",
                                   "Standard.zfm", "Mandelbrot") +
                        ParameterEntry("Julia1", "Dendrite", "Gaston", "Julia set at c = i", "Standard.zfm", "Julia") +
                        "comment {\r\n  Golden spiral notes\r\n}\r\n");
    ::mkdir((folder / "More").c_str(), 0700);
    // The set in the subfolder shares neither its author nor its formula file with the visible
    // sets above, which lets a single box single it out.
    test::WriteFile(folder / "More/Ships.zpr",
                    ParameterEntry("Ship", "Burning Ship", "Michael", "The ship's mast", "Extra.zfm", "BurningShip"));
    // The entry is named like a real one. If files were chosen by content instead of by type, the
    // case without criteria would also report Notes.txt:Golden.
    test::WriteFile(folder / "Notes.txt", "Golden {\r\nfractal:\r\n  title=\"Not a parameter file\"\r\n}\r\n");
    // Has the same author as Golden, so the search for "lovelace" would return two results if
    // hidden files were read.
    test::WriteFile(folder / ".Backup.zpr",
                    ParameterEntry("Hidden", "Golden Copy", "Ada Lovelace", "A backup", "Standard.zfm", "Mandelbrot"));
    ::mkdir((folder / ".trash").c_str(), 0700);
    // Uses Extra.zfm like Ship, so the search for "*extra*" would return a second result if hidden
    // folders were entered.
    test::WriteFile(folder / ".trash/Old.zpr",
                    ParameterEntry("Old", "Old Ship", "Michael", "Thrown away", "Extra.zfm", "BurningShip"));
  }
};

// Runs one search over a folder and returns each hit as "relative path:identifier" in the order it
// was reported. Comparing the returned vector therefore checks the order of the walk as well as
// the hits.
std::vector<std::string> Find(const std::string& folder, TFileTypeIndex type, const TFindCriteria& criteria,
                              const std::vector<std::string>& searchFolders = {}) {
  std::vector<std::string> found;
  TEntrySearch search(FileTypeList().GetFileType(type), criteria);
  // Must be set before the search starts. The base class tests pass the root here so that a name
  // such as base.zlb can be resolved from a file in a subfolder.
  search.SearchFolders = searchFolders;
  search.OnResult = [&](const TFindResult& result) {
    // Cuts off the folder and the slash after it: with folder "/tmp/x", "/tmp/x/More/Ships.zpr"
    // becomes "More/Ships.zpr". The folder must come without a trailing slash, or the first letter
    // of the path would be lost too.
    found.push_back(result.File.substr(folder.size() + 1) + ":" + result.Identifier);
  };
  search.SearchFolder(folder);
  // The search's own count has to agree with the number of callbacks. This has to be an EXPECT, as
  // gtest's ASSERT macros return without a value and do not compile in a function that returns a
  // vector.
  EXPECT_EQ(search.ResultCount(), static_cast<int>(found.size()));
  return found;
}

using Names = std::vector<std::string>;

// Criteria with the given boxes filled.
TFindCriteria With(std::initializer_list<std::pair<std::string TFindCriteria::*, const char*>> boxes) {
  // Boxes that are not named keep their defaults, and by default subfolders are searched, as the
  // cases that find More/Ships.zpr show.
  TFindCriteria criteria;
  // Each box is a pointer to a string member, so {&C::Title, "two"} assigns criteria.Title. If a
  // box is named twice, the later text wins.
  for (const auto& [box, text] : boxes) criteria.*box = text;
  return criteria;
}
using C = TFindCriteria;

// Stands apart from With, which can only fill string members, while this setting is a bool.
TFindCriteria NoSubfolders() {
  TFindCriteria criteria;
  criteria.IncludeSubfolders = false;
  return criteria;
}

// Several boxes must all match the same entry. "mandel" fits only Golden and "extra" fits only
// Ship, so both together find nothing. The title part "d" fits Golden Spiral and Dendrite, and the
// author "gaston" then leaves Julia1.
TEST(FindEntriesTest, EachCriterionNarrowsTheParameterSetsFound) {
  ParameterFixture fixture;
  const std::string& root = fixture.folder.Path();
  struct Case {
    const char* what;
    TFindCriteria criteria;
    Names found;
  } cases[] = {
      // Subfolders first, then the folder's own files; comment entries and hidden files never.
      {"all", {}, {"More/Ships.zpr:Ship", "Spirals.zpr:Golden", "Spirals.zpr:Julia1"}},
      {"title in another case", With({{&C::Title, "golden SPIRAL"}}), {"Spirals.zpr:Golden"}},
      {"comments", With({{&C::Comments, "Seahorse"}}), {"Spirals.zpr:Golden"}},
      {"identifier part", With({{&C::Identifier, "ia1"}}), {"Spirals.zpr:Julia1"}},
      {"author", With({{&C::Author, "lovelace"}}), {"Spirals.zpr:Golden"}},
      {"formula used", With({{&C::Formulas, "julia"}}), {"Spirals.zpr:Julia1"}},
      {"formula file with asterisks", With({{&C::FormulaFile, "*extra*"}}), {"More/Ships.zpr:Ship"}},
      {"formula and file together", With({{&C::Formulas, "mandel"}, {&C::FormulaFile, "extra"}}), {}},
      {"files with asterisks", With({{&C::Files, "*SHIP*"}}), {"More/Ships.zpr:Ship"}},
      {"no subfolders", NoSubfolders(), {"Spirals.zpr:Golden", "Spirals.zpr:Julia1"}},
      {"two criteria", With({{&C::Title, "d"}, {&C::Author, "gaston"}}), {"Spirals.zpr:Julia1"}},
  };
  // The case's name is printed on a mismatch, as all cases share this one line.
  for (const Case& c : cases) EXPECT_EQ(Find(root, ftParameter, c.criteria), c.found) << c.what;
}

TEST(FindEntriesTest, ResultsCarryTheColumnsAndAStopEndsTheSearch) {
  ParameterFixture fixture;
  std::vector<TFindResult> results;
  TEntrySearch search(FileTypeList().GetFileType(ftParameter), {});
  search.OnResult = [&](const TFindResult& result) {
    results.push_back(result);
    // Stops from inside the callback, while the search is still running. Two more sets in
    // Spirals.zpr would match, so a second result would show that the stop came too late.
    search.Stop();
  };
  search.SearchFolder(fixture.folder.Path());
  // Has to be an ASSERT, because the lines below read results[0]. The one result is Ship, since
  // subfolders are searched before the folder's own files.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Title, "Burning Ship");
  EXPECT_EQ(results[0].Author, "Michael");
  // The description comes from the entry's comment line, without the semicolon and the space after
  // it.
  EXPECT_EQ(results[0].Description, "The ship's mast");
  EXPECT_EQ(results[0].File, fixture.folder / "More/Ships.zpr");
  EXPECT_TRUE(search.Stopped());
}

TEST(FindEntriesTest, TheEditorsTextIsSearchedWithoutAFile) {
  TEntrySearch search(FileTypeList().GetFileType(ftFormula), With({{&C::Title, "two"}}));
  std::vector<TFindResult> results;
  search.OnResult = [&](const TFindResult& result) { results.push_back(result); };
  // Only the second title contains "two". With no file behind the text, the result's File stays
  // empty.
  search.SearchText("One {\r\ndefault:\r\n  title = \"First one\"\r\n}\r\nTwo {\r\ndefault:\r\n  title = \"Second two\"\r\n}\r\n");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Identifier, "Two");
  EXPECT_EQ(results[0].File, "");
}

// What each kind asks of its entries beyond the texts: a colouring of one side leaves out those written
// for the other, gradients leave out comment entries, formulas and colourings keep them; only parameter sets
// carry their author.
TEST(FindEntriesTest, EachKindKeepsTheEntriesThatBelongToIt) {
  // One text serves every kind: an entry without a side, one for each side and a comment entry.
  // INSIDE and outside are written in different case, so the side must be recognised in either.
  const std::string text =
      "Both {\r\ndefault:\r\n  title = \"Both sides\"\r\n}\r\n"
      "Inner(INSIDE) {\r\ndefault:\r\n  title = \"Inner\"\r\n}\r\n"
      "Outer(outside) {\r\ndefault:\r\n  title = \"Outer\"\r\n}\r\n"
      "comment {\r\n  notes\r\n}\r\n";
  struct Case {
    TFileTypeIndex type;
    Names found;
  } cases[] = {
      {ftInsideColoring, {"Both", "Inner", "comment"}},
      {ftOutsideColoring, {"Both", "Outer", "comment"}},
      {ftColoring, {"Both", "Inner", "Outer", "comment"}},
      {ftFormula, {"Both", "Inner", "Outer", "comment"}},
      {ftGradient, {"Both", "Inner", "Outer"}},
  };
  for (const Case& c : cases) {
    // A new search for each kind, so that neither results nor the callback carry over from the
    // last one.
    TEntrySearch search(FileTypeList().GetFileType(c.type), {});
    Names found;
    search.OnResult = [&](const TFindResult& result) {
      found.push_back(result.Identifier);
      EXPECT_EQ(result.Author, "") << result.Identifier;
    };
    search.SearchText(text);
    EXPECT_EQ(found, c.found) << FileTypeList().GetFileType(c.type)->GetName();
  }
}

// Class libraries: Shape in base.zlb; Circle derives from it in the same file; Disc in shapes/more.zlb
// derives from base.zlb:Circle; Untitled has no title; A and B derive from each other.
struct ClassFixture {
  test::TempFolder folder;
  ClassFixture() {
    test::WriteFile(folder / "base.zlb",
                    "class Shape {\r\ndefault:\r\n  title = \"Shape\"\r\n}\r\n"
                    "class Circle(Shape) {\r\ndefault:\r\n  title = \"Circle\"\r\n}\r\n"
                    "class Untitled(Shape) {\r\n}\r\n"
                    "class A(B) {\r\ndefault:\r\n  title = \"A\"\r\n}\r\n"
                    "class B(A) {\r\ndefault:\r\n  title = \"B\"\r\n}\r\n");
    ::mkdir((folder / "shapes").c_str(), 0700);
    // Disc names its base with a file in the folder above its own, so it is found only through the
    // search folders. Lost names a library that the fixture does not write.
    test::WriteFile(folder / "shapes/more.zlb",
                    "class Disc(base.zlb:Circle) {\r\ndefault:\r\n  title = \"Disc\"\r\n}\r\n"
                    "class Lost(gone.zlb:Shape) {\r\ndefault:\r\n  title = \"Lost\"\r\n}\r\n");
  }
};

TEST(FindEntriesTest, ABaseClassKeepsOnlyTitledClassesThatDeriveFromItAcrossFiles) {
  ClassFixture fixture;
  const std::string& root = fixture.folder.Path();
  const std::vector<std::string> search = {root + "/"};
  // Disc reaches Shape in two steps, through Circle in the other file. Shape counts as its own
  // match, while Untitled derives from it but is left out for want of a title.
  EXPECT_EQ(Find(root, ftClassLibrary, With({{&C::BaseClass, "base.zlb:Shape"}}), search),
            (Names{"shapes/more.zlb:Disc", "base.zlb:Shape", "base.zlb:Circle"}));
  // File and class names match in any case. Shape is missing here because it is the ancestor of
  // Circle, not a descendant.
  EXPECT_EQ(Find(root, ftClassLibrary, With({{&C::BaseClass, "BASE.ZLB:circle"}}), search),
            (Names{"shapes/more.zlb:Disc", "base.zlb:Circle"}));
  // A cycle ends the walk; A and B match only themselves.
  EXPECT_EQ(Find(root, ftClassLibrary, With({{&C::BaseClass, "base.zlb:Shape2"}}), search), Names{});
  // A matches itself, and B matches because its base is A.
  EXPECT_EQ(Find(root, ftClassLibrary, With({{&C::BaseClass, "base.zlb:A"}}), search), (Names{"base.zlb:A", "base.zlb:B"}));
  // Without a base class every class is found, titled or not.
  EXPECT_EQ(Find(root, ftClassLibrary, {}, search).size(), 7u);
}

TEST(FindEntriesTest, AncestorsThatCannotBeFoundMakeTheTestFalse) {
  ClassFixture fixture;
  auto reader = TEntryReader::CreateFromFile(fixture.folder / "shapes/more.zlb", true);
  const int lost = reader->IndexOfEntry("Lost", true);
  // Guards the GetEntry calls below, which need a valid index.
  ASSERT_GE(lost, 0);
  // The missing library's class is also called Shape, so a test that compared class names without
  // their files would wrongly answer true.
  EXPECT_FALSE(EntryDerivesFrom(*reader->GetEntry(lost), fixture.folder / "shapes/more.zlb", "base.zlb:Shape",
                                {fixture.folder.Path() + "/"}));
  // An empty base class asks for nothing, so even an entry with an unknown ancestor passes, and no
  // search folders are needed.
  EXPECT_TRUE(EntryDerivesFrom(*reader->GetEntry(lost), fixture.folder / "shapes/more.zlb", "", {}));
}

TEST(VirtualListItemsTest, SortsWithTheCompareEventAndNeverWithoutOne) {
  TVirtualListItems items;
  int calls = 0;
  items.OnCompare = [&](const TVirtualListItem& a, const TVirtualListItem& b) {
    ++calls;
    return a.Value1 < b.Value1 ? -1 : a.Value1 > b.Value1 ? 1 : 0;
  };
  // Sorting an empty list must not call the event, as there is no pair to compare.
  items.Sort();
  EXPECT_EQ(calls, 0);
  // The value 3 occurs twice, so the compare event also has to deal with equal items, and the
  // check below allows equal neighbours.
  const double values[] = {5, 3, 9, 1, 3, 7, 2, 8, 0, 6};
  for (double v : values) items.Add(ftParameter).Value1 = v;
  items.Sort();
  for (int i = 1; i < items.Count(); ++i) EXPECT_LE(items.Items(i - 1).Value1, items.Items(i).Value1);
  items.OnCompare = nullptr;
  // The first two items now hold 0 and 1. They differ, yet without an event they compare as equal.
  EXPECT_EQ(items.Compare(items.Items(0), items.Items(1)), 0);
}

}  // namespace
}  // namespace zv
