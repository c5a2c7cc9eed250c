// The browser list's rules without a window: size texts from bytes to sizes of 4 GiB and more, the sort
// order by the value a column shows with folders first, and the status texts.
#include "ui/browser/core/ItemList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zv {
namespace {

// One byte count with its text in both formats. Name becomes part of the test's name, so it may
// hold only letters, digits and underscores and must be unique.
struct TSizeCase {
  const char* Name;
  uint64_t Bytes;
  const char* Size;
  const char* Kilobytes;
};

class SizeTextTest : public ::testing::TestWithParam<TSizeCase> {};

TEST_P(SizeTextTest, FormatsEachUnit) {
  EXPECT_EQ(FormatSize(GetParam().Bytes), GetParam().Size);
  // Whole kilobytes are rounded up: 1 byte gives 1KB, 1536 bytes give 2KB, and one byte over 4 GiB
  // gives 4,194,305KB.
  EXPECT_EQ(FormatKilobytes(GetParam().Bytes), GetParam().Kilobytes);
}

// The values sit at the edges between units. 1048575 bytes are 1023.999 KB, which the short format
// cuts to 1023KB while the kilobyte format rounds up to 1,024KB. 4294967296 no longer fits in 32
// bits and would wrap to 0. Gigabytes are the largest unit, so 5 TiB reads 5120GB.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SizeTextTest,
    ::testing::Values(TSizeCase{"Empty", 0, "0KB", "0KB"}, TSizeCase{"OneByte", 1, "0.000977KB", "1KB"},
                      TSizeCase{"OneAndAHalfKilobytes", 1536, "1.5KB", "2KB"},
                      TSizeCase{"ThousandKilobytes", 1024000, "1000KB", "1,000KB"},
                      TSizeCase{"JustBelowOneMegabyte", 1048575, "1023KB", "1,024KB"},
                      TSizeCase{"OneMegabyte", 1048576, "1MB", "1,024KB"},
                      TSizeCase{"FourGibibytes", 4294967296ULL, "4GB", "4,194,304KB"},
                      TSizeCase{"FourGibibytesAndOne", 4294967297ULL, "4GB", "4,194,305KB"},
                      TSizeCase{"FiveTebibytes", 5497558138880ULL, "5120GB", "5,368,709,120KB"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Makes an item as the folder view holds it: the caption is column 0 and the sub-items are the
// columns from 1 on. Value1 carries the size in bytes and Value2 the time of change.
TVirtualListItem Item(const std::string& caption, bool folder, double size, double modified = 0,
                      const std::string& type = "Parameter File") {
  TVirtualListItem item;
  item.Caption = caption;
  item.ImageIndex = folder ? FolderImageIndex : 2;
  item.Value1 = size;
  item.Value2 = modified;
  // Every file gets the same size text "x", so a sort by size can only succeed through Value1.
  item.SubItems = {folder ? "" : "x", folder ? "Folder" : type, ""};
  return item;
}

// Takes the items by value, so a test can sort the same list several times from the same starting
// order.
std::vector<std::string> Sorted(int view, int column, bool ascending, std::vector<TVirtualListItem> items,
                                bool groupByRating = false) {
  // std::sort needs a strict order, so only a result below zero counts as "before"; accepting zero
  // as well would break its rules. It does not keep the order of equal items either, so the tests
  // use items that differ.
  std::sort(items.begin(), items.end(), [&](const TVirtualListItem& a, const TVirtualListItem& b) {
    return CompareListItems(view, column, ascending, a, b, groupByRating) < 0;
  });
  std::vector<std::string> captions;
  for (const auto& item : items) captions.push_back(item.Caption);
  return captions;
}

TEST(ItemListSortTest, FoldersComeFirstAscendingAndLastDescending) {
  const std::vector<TVirtualListItem> items = {Item("b.zpr", false, 10), Item("Zeta", true, 0),
                                               Item("A.zpr", false, 20), Item("alpha", true, 0)};
  // Case is ignored within each group: by character codes "Zeta" would come before "alpha".
  EXPECT_EQ(Sorted(vkFolder, 0, true, items), (std::vector<std::string>{"alpha", "Zeta", "A.zpr", "b.zpr"}));
  EXPECT_EQ(Sorted(vkFolder, 0, false, items), (std::vector<std::string>{"b.zpr", "A.zpr", "Zeta", "alpha"}));
}

TEST(ItemListSortTest, GroupingByRatingPutsRecommendedFirstAndNotRecommendedLast) {
  const auto rated = [](const std::string& caption, int group, bool folder = false) {
    TVirtualListItem item = Item(caption, folder, 0);
    // Group 0 is recommended, 1 is not recommended, and -1 stands for no rating and sorts between
    // the two.
    item.RatingGroup = group;
    return item;
  };
  // Dir has no rating but must still come first, which shows that folders are set apart before the
  // groups are looked at.
  const std::vector<TVirtualListItem> items = {rated("a.zfm", 1), rated("b.zfm", -1), rated("c.zfm", 0),
                                               rated("d.zfm", 0), rated("Dir", -1, true), rated("e.zfm", 1)};
  EXPECT_EQ(Sorted(vkFolder, 0, true, items, true),
            (std::vector<std::string>{"Dir", "c.zfm", "d.zfm", "b.zfm", "a.zfm", "e.zfm"}));
  // Descending turns the whole order round, the groups too.
  EXPECT_EQ(Sorted(vkFolder, 0, false, items, true),
            (std::vector<std::string>{"e.zfm", "a.zfm", "b.zfm", "d.zfm", "c.zfm", "Dir"}));
  // With grouping off the groups have no effect and the captions alone decide.
  EXPECT_EQ(Sorted(vkFolder, 0, true, items, false),
            (std::vector<std::string>{"Dir", "a.zfm", "b.zfm", "c.zfm", "d.zfm", "e.zfm"}));
  // Entries of a formula file group the same way.
  EXPECT_EQ(Sorted(vkFormula, 0, true, items, true)[0], "c.zfm");
}

TEST(ItemListTextTest, AGradientsTypeFollowsItsSections) {
  // Section names count in any case and with spaces before them, and "alpha" means the same as
  // "opacity". Without a colour section the answer is an opacity gradient, even for an empty body.
  const std::pair<const char*, const char*> cases[] = {
      {"gradient:\r\n  index=0 color=1\r\n", "Color Gradient"},
      {"gradient:\n  index=0 color=1\nopacity:\n  index=0 opacity=255\n", "Color/Opacity Gradient"},
      {"  Gradient:\n  index=0 color=1\n  ALPHA:\n  index=0 opacity=9\n", "Color/Opacity Gradient"},
      {"opacity:\n  index=0 opacity=255\n", "Opacity Gradient"},
      // A key that mentions a section is no section.
      {"title=\"gradient:\" \nopacity:\n", "Opacity Gradient"},
      {"", "Opacity Gradient"},
  };
  for (const auto& [body, kind] : cases) EXPECT_EQ(GradientKindText(body), kind) << body;
}

TEST(ItemListTextTest, AMapPalettesCommentsAreTheTextsBesideItsColours) {
  // Only the first three numbers of a line are the colour, so "1 2 3 x 4" leaves "x 4". Tabs
  // separate like spaces, trailing spaces go, and lines without a text add no extra space to the
  // joined result.
  EXPECT_EQ(MapPaletteComments("0 0 0 black  \r\n 255\t255 255\tthe brightest\r\n12 34 56\r\n\r\n1 2 3 x 4\n"),
            "black the brightest x 4");
  EXPECT_EQ(MapPaletteComments("0 0 0\n1 1 1"), "");
  EXPECT_EQ(MapPaletteComments(""), "");
}

TEST(ItemListSortTest, SizeSortsByByteCountNotByItsText) {
  // As text "9KB" > "10KB" > "1,000KB"; as numbers the other way round. Sizes above 4 GiB stay in order.
  const std::vector<TVirtualListItem> items = {Item("big", false, 5e9), Item("nine", false, 9 * 1024.0),
                                               Item("ten", false, 10 * 1024.0), Item("k", false, 1024000),
                                               Item("dir", true, 0)};
  EXPECT_EQ(Sorted(vkFolder, 1, true, items), (std::vector<std::string>{"dir", "nine", "ten", "k", "big"}));
}

TEST(ItemListSortTest, ModifiedSortsByTimeAndTypeByText) {
  const std::vector<TVirtualListItem> items = {Item("a", false, 0, 300, "Gradient File"),
                                               Item("b", false, 0, 100, "Parameter File"),
                                               Item("c", false, 0, 200, "Fractal File")};
  // The times are 100 for b, 200 for c and 300 for a.
  EXPECT_EQ(Sorted(vkFolder, 3, true, items), (std::vector<std::string>{"b", "c", "a"}));
  // The types in alphabetical order are Fractal File, Gradient File and Parameter File, which
  // gives c, a, b.
  EXPECT_EQ(Sorted(vkFolder, 2, true, items), (std::vector<std::string>{"c", "a", "b"}));
}

TEST(ItemListSortTest, ParameterDateSortsByValueOtherColumnsBySubItem) {
  TVirtualListItem a, b;
  a.Caption = "a";
  a.SubItems = {"id_b", "Parameter", "Zed", "1/2/2020", ""};
  // In this view Value1 holds the date, where the folder view keeps the size.
  a.Value1 = 2;
  b.Caption = "b";
  b.SubItems = {"ID_A", "Parameter", "amy", "12/1/2019", ""};
  b.Value1 = 1;
  EXPECT_GT(CompareListItems(vkParameters, 1, true, a, b), 0);  // identifier, case folded
  // Here ignoring case decides the result: by character codes "Zed" would come before "amy".
  EXPECT_GT(CompareListItems(vkParameters, 3, true, a, b), 0);  // author
  EXPECT_GT(CompareListItems(vkParameters, 4, true, a, b), 0);  // date by value, not "1/2" < "12/1"
  EXPECT_LT(CompareListItems(vkParameters, 4, false, a, b), 0);
}

TEST(ItemListStatusTest, Texts) {
  EXPECT_EQ(ItemCountText(0, 0), " 0 item(s)");
  EXPECT_EQ(ItemCountText(12, 0), " 12 item(s)");
  // A selection replaces the total: 3 of 12 items show as 3.
  EXPECT_EQ(ItemCountText(12, 3), " 3 item(s) selected");
  // With the first argument true the free space is left out; with false it follows in brackets.
  EXPECT_EQ(FolderSizeText(true, 1536, 0), " 1.5KB");
  EXPECT_EQ(FolderSizeText(false, 4294967296ULL, 1048576), " 4GB (Disk free space: 1MB)");
}

TEST(ItemListColumnsTest, EachViewHasItsColumns) {
  // The caption and the three sub-items that the folder view's items carry, so the sort tests use
  // columns 0 to 3.
  EXPECT_EQ(ListColumns(vkFolder).size(), 4u);
  EXPECT_STREQ(ListColumns(vkFolder)[1].Caption, "Size");
  EXPECT_TRUE(ListColumns(vkFolder)[1].RightAligned);
  // The caption and five sub-items, as in the items of the parameter date test.
  EXPECT_EQ(ListColumns(vkParameters).size(), 6u);
  EXPECT_TRUE(ListColumns(vkNone).empty());
}

}  // namespace
}  // namespace zv
