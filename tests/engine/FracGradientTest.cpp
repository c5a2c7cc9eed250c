/*
 * Checks the gradient: two lists of nodes, for colour and opacity, placed on a circle of 400
 * positions, and the colour table filled from them. A change to a node refills part of the table,
 * records an undo step and calls the change handlers, and many tests compare the result with a
 * table filled afresh. Updates and edits group several changes into one report or one undo step.
 * Linking makes the opacity nodes follow the colour nodes. The last test reads published tables on
 * a second thread while the first one keeps changing a node.
 */
#include "engine/FracGradient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/GenRandom.h"
#include "tests/engine/GradientTestSupport.h"

namespace zv {
namespace {

using test::EntryAt;
using test::FreshTableOf;
using test::GradientFromText;
using test::NewGradient;
using test::ReadText;
using test::TableOf;
using test::TextOf;

// Cuts off the entries behind the node entries, which hold the layer's special colours, so two
// tables can be compared by what their nodes filled. The table is taken by value, so the caller's
// copy keeps its length.
std::vector<TPackedColor> NodeEntries(std::vector<TPackedColor> table) {
  table.resize(GradientEntryCount);
  return table;
}

std::vector<int32_t> ColorPositions(TGradient& gradient) { return test::Positions(gradient.ColorNodes()); }

TPackedColor ColorAt(TGradient& gradient, int index) { return gradient.ColorNodes().ColorNodes(index)->GetColor(); }

// Alpha is in the high byte, then red, green and blue. The gradient texts hold the same values in
// decimal: 4294901760 is Red, 4278255360 is Green and 4278190335 is Blue.
constexpr TPackedColor Red = 0xFFFF0000u, Green = 0xFF00FF00u, Blue = 0xFF0000FFu;

// Six nodes, smooth, so that every segment has four distinct neighbours.
const char* const SixNodes =
    "gradient:\r\n  smooth=yes index=0 color=4278190080 index=50 color=4294901760\r\n"
    "  index=120 color=4278255360 index=200 color=4278190335 index=260 color=4294967295\r\n"
    "  index=330 color=4286611584\r\nopacity:\r\n  smooth=yes index=0 opacity=255 index=100 opacity=20\r\n"
    "  index=150 opacity=200 index=300 opacity=90 index=350 opacity=255";

// Counts the calls of the two gradient handlers separately; the sender is ignored.
struct ChangeCounter {
  int Changes = 0;
  int Transparency = 0;
  void Changed(TObject*) { ++Changes; }
  void TransparencyChanged(TObject*) { ++Transparency; }
};

// ---- positions

TEST(GradientPositions, WrapIntoTheCircleOf400) {
  // The result is never negative, unlike that of the % operator: -401 gives 399 and -2147483647
  // gives 353, where % leaves -1 and -47. 2147483647 is 47 past a multiple of 400.
  const struct {
    int64_t Position;
    int32_t Wrapped;
  } cases[] = {{0, 0}, {399, 399}, {400, 0}, {-1, 399}, {-401, 399}, {-400, 0}, {2147483647, 47}, {-2147483647, 353}};
  for (const auto& c : cases) EXPECT_EQ(WrapGradientPosition(c.Position), c.Wrapped) << c.Position;
}

TEST(GradientPositions, ComputedPositionsStayInTheStoredRangeAndKeepTheirWrappedValue) {
  // These sums are 64 bits wide and the first three do not fit the stored 32. Plain truncation
  // would turn 4294967296 into 0, but its place on the circle is 96.
  for (int64_t position : {int64_t{2147483647} + 399, int64_t{-2147483647} - 400, int64_t{4294967296}, int64_t{5}}) {
    const int32_t reduced = ReduceGradientPosition(position);
    EXPECT_GE(reduced, GradientPositionMinimum);
    EXPECT_EQ(WrapGradientPosition(reduced), WrapGradientPosition(position)) << position;
  }
  // A position already in range is returned as it is, not wrapped.
  EXPECT_EQ(ReduceGradientPosition(5), 5);
}

// ---- defaults and the table

TEST(TGradient, StartsWithTheDefaultNodesAndOneOpaqueNode) {
  auto gradient = NewGradient();
  EXPECT_EQ(ColorPositions(*gradient), (std::vector<int32_t>{0, 100, 200, 300}));
  const TPackedColor colors[] = {0xFF000085u, 0xFFFFFFF5u, 0xFFFFB500u, 0xFF9C0000u};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ColorAt(*gradient, i), colors[i]);
    // Even with smooth curves, the table has exactly the node's colour at the node's own position.
    EXPECT_EQ(EntryAt(*gradient, i * 100), colors[i]) << "the table passes through node " << i;
  }
  EXPECT_TRUE(gradient->ColorNodes().IsSmooth());
  EXPECT_TRUE(gradient->ColorNodes().Nodes(0)->IsSelected());
  ASSERT_EQ(gradient->OpacityNodes().Count(), 1);
  EXPECT_EQ(gradient->OpacityNodes().OpacityNodes(0)->GetOpacity(), 255);
  EXPECT_TRUE(gradient->ColorNodes().IsActive());
  EXPECT_FALSE(gradient->OpacityNodes().IsActive());
  EXPECT_FALSE(gradient->IsModified());
  EXPECT_FALSE(gradient->HasTransparency());
  // The starting state is itself the first history entry, so undo has something to go back to
  // after the first change.
  EXPECT_EQ(gradient->History().Count(), 1);
}

// Gradients after the first take the built-in default's entries as the first one filled them.
TEST(TGradient, EveryGradientStartsWithTheTableItsDefaultNodesFill) {
  auto first = NewGradient();
  auto second = NewGradient();
  EXPECT_EQ(NodeEntries(TableOf(*second)), NodeEntries(FreshTableOf(*second)));
  // The whole table is compared here, including the entries behind the node entries.
  EXPECT_EQ(TableOf(*second), TableOf(*first));
}

// Going back to the default keeps the layer's colours; a change made after it in the same update
// is in the table.
TEST(TGradient, TheDefaultAndChangesAfterItInOneUpdateAreAllInTheTable) {
  auto gradient = GradientFromText(SixNodes);
  gradient->SetSpecialColor(GradientInsideColorIndex, 0xFF102030u);
  gradient->LoadDefault();
  // Only node entries are compared, because this gradient also holds the inside colour set above
  // and a new one does not.
  EXPECT_EQ(NodeEntries(TableOf(*gradient)), NodeEntries(TableOf(*NewGradient())));
  EXPECT_EQ(gradient->TableEntry(GradientInsideColorIndex), 0xFF102030u);
  gradient->BeginUpdate();
  gradient->LoadDefault();
  // Node 1 of the default stands at 100. Were the ready default table taken over only when the
  // update ends, this colour would be lost and entry 100 would be 0xFFFFFFF5.
  gradient->ColorNodes().ColorNodes(1)->SetColor(Red);
  gradient->EndUpdate();
  EXPECT_EQ(EntryAt(*gradient, 100), Red);
  EXPECT_EQ(NodeEntries(TableOf(*gradient)), NodeEntries(FreshTableOf(*gradient)));
  EXPECT_EQ(gradient->TableEntry(GradientInsideColorIndex), 0xFF102030u);
}

TEST(TGradient, OneColourNodeIsAFlatColourOverTheWholeTable) {
  auto gradient = GradientFromText("gradient:\r\n  index=123 color=4278255360\r\nopacity:\r\n  index=7 opacity=255");
  const auto table = TableOf(*gradient);
  // ASSERT stops at the first wrong entry instead of reporting thousands of them.
  for (int32_t i = 0; i < GradientEntryCount; ++i) ASSERT_EQ(table[i], Green) << "entry " << i;
}

TEST(TGradient, ASegmentBetweenNodesOfOnePositionWritesNothingUnlessItIsTheLast) {
  // The segments run from red to green, from green to blue with no length, and from blue around
  // the circle to red. The middle one must write nothing, or green could stand at 100.
  auto gradient = GradientFromText(
      "gradient:\r\n  smooth=no index=0 color=4294901760 index=100 color=4278255360 index=100 color=4278190335");
  EXPECT_EQ(EntryAt(*gradient, 0), Red);
  EXPECT_EQ(EntryAt(*gradient, 100), Blue) << "the segment from the blue node starts there";
  // A position spans 128 entries, so this index is the last one before position 100. The mask
  // leaves the alpha byte out of the comparison.
  EXPECT_EQ(gradient->TableEntry(100 * 128 - 1) & 0xFFFFFF, 0x0000FF00u) << "red to green ends just before";
  // Red, then green, both at 5: only the last segment, green around the whole circle to red, is
  // written.
  auto allAtOnePlace = GradientFromText("gradient:\r\n  smooth=no index=5 color=4294901760 index=5 color=4278255360");
  EXPECT_EQ(EntryAt(*allAtOnePlace, 5), Green);
  // The fill starts at 5 * 128, runs over the end of the circle, goes on from entry 0 and stops
  // here, where it has reached red.
  EXPECT_EQ(allAtOnePlace->TableEntry(5 * 128 - 1), 0xFFFF0000u | 0x0000) << "red just before it";
}

TEST(TGradient, InsertingANodeKeepsTheColourAtItsPlace) {
  auto gradient = NewGradient();
  const TPackedColor before = EntryAt(*gradient, 150);
  const int index = gradient->ColorNodes().Insert(150);
  EXPECT_EQ(index, 2);
  // The new node takes the colour the table had at 150, made fully opaque, since opacity belongs
  // to the other list.
  EXPECT_EQ(ColorAt(*gradient, 2), 0xFF000000u | (before & 0xFFFFFF));
  EXPECT_EQ(EntryAt(*gradient, 150), before);
  EXPECT_EQ(gradient->History().Items(gradient->History().Current()).Caption, "Insert");
}

// A change around one node refills only the segments it reaches; the result must equal a table
// filled from nothing.
struct PartialFillCase {
  const char* Name;
  bool Smooth;
  // Index of the changed colour node. There are six colour nodes but five opacity nodes, so the
  // test takes it modulo 5: node 5 goes with opacity node 0.
  int Node;
};

class PartialFill : public ::testing::TestWithParam<PartialFillCase> {};

// The text is loaded first and the nodes are changed afterwards, one call at a time, so each
// change works on a table that is already filled. A stale segment shows up as a difference from
// the fresh table.
TEST_P(PartialFill, EqualsAWholeFill) {
  auto gradient = GradientFromText(SixNodes);
  gradient->ColorNodes().SetSmooth(GetParam().Smooth);
  gradient->OpacityNodes().SetSmooth(GetParam().Smooth);
  gradient->ColorNodes().ColorNodes(GetParam().Node)->SetChannel(gcGreen, 17);
  gradient->OpacityNodes().OpacityNodes(GetParam().Node % 5)->SetOpacity(3);
  EXPECT_EQ(NodeEntries(TableOf(*gradient)), NodeEntries(FreshTableOf(*gradient)));
}

// The first and last nodes matter because their segments cross from 399 back to 0. Smooth cases
// reach further than linear ones, as a smooth segment also depends on the nodes beyond its two
// ends.
INSTANTIATE_TEST_SUITE_P(TGradient, PartialFill,
                         ::testing::Values(PartialFillCase{"SmoothFirst", true, 0},
                                           PartialFillCase{"SmoothMiddle", true, 2},
                                           PartialFillCase{"SmoothLast", true, 5},
                                           PartialFillCase{"LinearFirst", false, 0},
                                           PartialFillCase{"LinearMiddle", false, 3},
                                           PartialFillCase{"LinearLast", false, 5}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(TGradient, MovingANodePastOthersSortsItAndRefillsTheTable) {
  auto gradient = GradientFromText(SixNodes);
  TGradientNode* moved = gradient->ColorNodes().Nodes(1);
  moved->SetPosition(290);
  // The node goes from 50 to 290, between 260 and 330, and its index from 1 to 4. The pointer
  // still names the same node after the sorting, while an index kept from before would not.
  EXPECT_EQ(moved->Index(), 4);
  EXPECT_EQ(ColorPositions(*gradient), (std::vector<int32_t>{0, 120, 200, 260, 290, 330}));
  EXPECT_EQ(NodeEntries(TableOf(*gradient)), NodeEntries(FreshTableOf(*gradient)));
}

TEST(TGradient, ANodeWithAPositionBeyondTheCircleFillsAsItsWrappedPosition) {
  auto far = GradientFromText("gradient:\r\n  smooth=no index=2147483647 color=4294901760 index=-401 color=4278190335");
  auto near = GradientFromText("gradient:\r\n  smooth=no index=47 color=4294901760 index=399 color=4278190335");
  // 2147483647 wraps to 47 and -401 to 399, so both gradients must fill the same entries.
  EXPECT_EQ(NodeEntries(TableOf(*far)), NodeEntries(TableOf(*near)));
}

TEST(TGradient, TheLayersSpecialColoursSurviveChangesOfTheNodes) {
  auto gradient = NewGradient();
  gradient->SetSpecialColor(GradientInsideColorIndex, 0xFF102030u);
  // The last transform colour, at offset 1023, checks the upper end of the layer's range.
  gradient->SetSpecialColor(GradientTransformColorIndex + GradientMaxTransformColors - 1, 0xFF405060u);
  gradient->SetSpecialColor(GradientTableSize, 1);  // beyond the table: ignored
  gradient->SetSpecialColor(GradientEntryCount - 1, 1);  // a node entry: not the layer's
  // Inverting changes the colour nodes and refills the node entries; the layer's entries must not
  // be touched by that.
  gradient->ColorNodes().Invert();
  EXPECT_EQ(gradient->TableEntry(GradientInsideColorIndex), 0xFF102030u);
  EXPECT_EQ(gradient->TableEntry(GradientTransformColorIndex + 1023), 0xFF405060u);
  EXPECT_NE(gradient->TableEntry(GradientEntryCount - 1), 1u);
}

// ---- node list operations

TEST(TGradientItems, SelectionQueriesTellNoneOneAndDiffering) {
  auto gradient = NewGradient();
  TGradientColorItems& colors = gradient->ColorNodes();
  colors.SelectNone();
  // Two values stand for no single answer: 0x80000000 when nothing is selected and 0x80000001 when
  // the selected nodes differ.
  EXPECT_EQ(colors.SelectedPosition(), static_cast<int32_t>(0x80000000u));
  EXPECT_EQ(colors.SelectedColor(), static_cast<int32_t>(0x80000000u));
  colors.Nodes(2)->SetSelected(true);
  EXPECT_EQ(colors.SelectedPosition(), 200);
  // Node 2 is 0xFFFFB500; red and blue change places and alpha is dropped.
  EXPECT_EQ(colors.SelectedColor(), 0x0000B5FF) << "a platform colour: red in the low byte";
  EXPECT_EQ(colors.SelectedChannel(gcGreen), 181);
  colors.Nodes(3)->SetSelected(true);
  EXPECT_EQ(colors.SelectedPosition(), static_cast<int32_t>(0x80000001u));
  colors.SetSelectedPosition(50);  // two selected: nothing moves
  EXPECT_EQ(ColorPositions(*gradient), (std::vector<int32_t>{0, 100, 200, 300}));
  // Unlike a position, a channel is set on all selected nodes at once. Node 3 had 0x9C of red, so
  // it shows that the change reached it.
  colors.SetSelectedChannel(gcRed, 300);
  EXPECT_EQ(colors.ColorNodes(2)->GetChannel(gcRed), 255) << "clamped";
  EXPECT_EQ(colors.ColorNodes(3)->GetChannel(gcRed), 255);
}

TEST(TGradientItems, SelectNextAndPreviousWrapAround) {
  auto gradient = NewGradient();
  TGradientColorItems& colors = gradient->ColorNodes();
  // Lists the indices of the selected nodes, so that each step below also shows that no other node
  // stayed selected.
  auto selected = [&] {
    std::vector<int> result;
    for (int i = 0; i < colors.Count(); ++i)
      if (colors.Nodes(i)->IsSelected()) result.push_back(i);
    return result;
  };
  colors.SelectNone();
  colors.SelectNext();
  EXPECT_EQ(selected(), std::vector<int>{0});
  // With several nodes selected, SelectNext counts from the last of them and SelectPrevious from
  // the first. Here 0 and 3 are selected, so the next one after 3 wraps to 0.
  colors.Nodes(3)->SetSelected(true);
  colors.SelectNext();
  EXPECT_EQ(selected(), std::vector<int>{0}) << "after the last node comes node 0";
  colors.SelectPrevious();
  EXPECT_EQ(selected(), std::vector<int>{3});
  colors.Nodes(1)->SetSelected(true);
  colors.SelectPrevious();
  EXPECT_EQ(selected(), std::vector<int>{0}) << "before the first selected one";
  colors.InvertSelection();
  EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));
  colors.SelectNone();
  colors.SelectPrevious();
  // With nothing selected, SelectPrevious starts at the last node, as SelectNext above starts at
  // node 0.
  EXPECT_EQ(selected(), std::vector<int>{3});
}

TEST(TGradientItems, DeleteSelectedRemovesEverySelectedNode) {
  auto gradient = NewGradient();
  gradient->ColorNodes().SelectAll();
  gradient->ColorNodes().Nodes(1)->SetSelected(false);
  gradient->ColorNodes().DeleteSelected();
  // Nodes 0, 2 and 3 go in one call; indices shift during the deletion, and no selected node may
  // be skipped because of it.
  EXPECT_EQ(ColorPositions(*gradient), std::vector<int32_t>{100});
  gradient->ColorNodes().Clear();
  EXPECT_EQ(gradient->ColorNodes().Count(), 0);
  EXPECT_EQ(EntryAt(*gradient, 200) & 0xFFFFFF, 0u) << "an empty list is black";
  EXPECT_EQ(gradient->History().Items(gradient->History().Current()).Caption, "Clear");
}

TEST(TGradientItems, InvertTurnsEveryChannelOver) {
  auto gradient = NewGradient();
  gradient->ColorNodes().Invert();
  // Each channel becomes 255 minus itself, so the blue 0x85 turns into 0x7A. Alpha stays 255.
  EXPECT_EQ(ColorAt(*gradient, 0), 0xFFFFFF7Au);
  gradient->OpacityNodes().Invert();
  EXPECT_EQ(gradient->OpacityNodes().OpacityNodes(0)->GetOpacity(), 0);
  EXPECT_TRUE(gradient->HasTransparency());
}

TEST(TGradientItems, ReverseMirrorsPositionsAndTheOrderOfTies) {
  auto gradient = GradientFromText(
      "gradient:\r\n  index=10 color=4294901760 index=10 color=4278255360 index=250 color=4278190335");
  gradient->ColorNodes().Reverse();
  // A position p becomes 399 - p: 10 gives 389 and 250 gives 149. Red stood before green at 10, so
  // green stands before red at 389; otherwise the colours would not be mirrored there.
  EXPECT_EQ(ColorPositions(*gradient), (std::vector<int32_t>{149, 389, 389}));
  EXPECT_EQ(ColorAt(*gradient, 1), Green);
  EXPECT_EQ(ColorAt(*gradient, 2), Red);
  EXPECT_EQ(gradient->History().Items(gradient->History().Current()).Caption, "Reverse");
}

TEST(TGradientItems, ReverseOfTheLargestPositionStaysInRange) {
  auto gradient =
      GradientFromText("gradient:\r\n  smooth=no index=2147483647 color=4294901760 index=0 color=4278190335");
  gradient->ColorNodes().Reverse();
  for (int32_t position : ColorPositions(*gradient)) EXPECT_GE(position, GradientPositionMinimum);
  // 2147483647 is at 47 on the circle, so its mirror image is 399 - 47 = 352, and 0 becomes 399.
  auto expected = GradientFromText("gradient:\r\n  smooth=no index=352 color=4294901760 index=399 color=4278190335");
  EXPECT_EQ(NodeEntries(TableOf(*gradient)), NodeEntries(TableOf(*expected)));
}

TEST(TGradientItems, RotationShiftsEveryNodeAndConsecutiveTurnsAreOneStep) {
  auto gradient = NewGradient();
  TGradientColorItems& colors = gradient->ColorNodes();
  const int steps = gradient->History().Count();
  colors.SetRotation(10);
  colors.SetRotation(-150);
  EXPECT_EQ(colors.Rotation(), -150);
  // A rotation is absolute, not added to the one before: 0, 100, 200 and 300 move by -150, not by
  // -140. The stored positions stay unwrapped, but -150 counts as 250 and -50 as 350 in the order.
  EXPECT_EQ(ColorPositions(*gradient), (std::vector<int32_t>{50, 150, -150, -50})) << "sorted by wrapped position";
  EXPECT_EQ(gradient->History().Count(), steps + 1);
  EXPECT_EQ(gradient->History().Items(gradient->History().Current()).Caption, "Rotate");
  EXPECT_EQ(NodeEntries(TableOf(*gradient)), NodeEntries(FreshTableOf(*gradient)));
  colors.SetRotation(199);
  colors.SetRotation(200);
  // A half turn either way ends at the same place, so 200 is shown as -200 while 199 stays.
  EXPECT_EQ(colors.Rotation(), -200) << "rotations show as -200..199";
}

TEST(TGradientItems, RandomizeFollowsTheSeedAndItsSpacing) {
  SetRandomSeed(2024);
  auto first = NewGradient();
  first->ColorNodes().Randomize();
  // The same seed is set again before the second gradient is made, so both draw the same random
  // numbers and their texts must agree.
  SetRandomSeed(2024);
  auto second = NewGradient();
  second->ColorNodes().Randomize();
  EXPECT_EQ(TextOf(*first), TextOf(*second));
  for (int seed = 0; seed < 20; ++seed) {
    SetRandomSeed(static_cast<uint64_t>(seed));
    first->ColorNodes().Randomize();
    const auto positions = ColorPositions(*first);
    ASSERT_FALSE(positions.empty());
    EXPECT_LT(positions[0], 40);
    // Neighbours are 40 to 189 positions apart and the first node is below 40. As the positions
    // rise and end below 400, the stored order is also the order on the circle.
    for (size_t i = 1; i < positions.size(); ++i) {
      EXPECT_GE(positions[i] - positions[i - 1], 40);
      EXPECT_LT(positions[i] - positions[i - 1], 190);
    }
    EXPECT_LT(positions.back(), 400);
    EXPECT_TRUE(first->ColorNodes().Nodes(0)->IsSelected());
    // A random gradient starts unrotated, whatever turn the list had before.
    EXPECT_EQ(first->ColorNodes().Rotation(), 0);
  }
}

TEST(TGradientItems, MistyAndBrightColoursFollowTheParityOfTheNode) {
  for (int seed = 0; seed < 10; ++seed) {
    SetRandomSeed(static_cast<uint64_t>(seed));
    auto gradient = NewGradient();
    TGradientColorItems& colors = gradient->ColorNodes();
    colors.RandomizeMisty();
    for (int i = 0; i < colors.Count(); ++i)
      for (int channel = gcRed; channel <= gcBlue; ++channel) {
        const int32_t value = colors.ColorNodes(i)->GetChannel(channel);
        // Odd nodes are the light ones, with each channel at 192 or more; even nodes stay below
        // 128.
        if (i % 2 == 1) {
          EXPECT_GE(value, 192);
        } else {
          EXPECT_LT(value, 128);
        }
      }
    colors.RandomizeBright();
    for (int i = 0; i < colors.Count(); ++i) {
      int dark = 0;
      // Each comparison adds 0 or 1, so dark counts the channels below 64.
      for (int channel = gcRed; channel <= gcBlue; ++channel) dark += colors.ColorNodes(i)->GetChannel(channel) < 64;
      if (i % 2 == 1) {
        EXPECT_GE(dark, 1) << "one channel of a light node is made dark";
      }
      EXPECT_EQ(colors.ColorNodes(i)->GetColor() >> 24, 255u);
    }
  }
}

TEST(TGradientColorNode, HueSaturationAndLightnessKeepTheirCacheForGreys) {
  auto gradient = NewGradient();
  TGradientColorNode& node = *gradient->ColorNodes().ColorNodes(0);
  node.SetChannel(gcHue, 500);
  // A hue too large is clamped to 359, not wrapped to 140.
  EXPECT_EQ(node.GetChannel(gcHue), 359);
  // Without saturation the colour is a grey, whose red, green and blue hold no hue. The node must
  // remember it, or the 120 set next would be lost.
  node.SetChannel(gcSaturation, 0);
  node.SetChannel(gcHue, 120);
  EXPECT_EQ(node.GetChannel(gcHue), 120) << "a grey keeps the hue the user set";
  node.SetChannel(gcSaturation, 255);
  node.SetChannel(gcLightness, 128);
  EXPECT_EQ(node.GetChannel(gcGreen), 255);
  // Hue 120 is green. A lightness of 128 lies just above the middle of 0 to 255, so rounding may
  // leave a 1 in red.
  EXPECT_LE(node.GetChannel(gcRed), 1);
  node.SetColor(Red);
  EXPECT_EQ(node.GetChannel(gcHue), 0) << "a colour set directly refreshes the cache";
}

// ---- linked lists

TEST(LinkedGradientLists, OpacityNodesFollowTheColourNodes) {
  auto gradient = NewGradient();
  gradient->SetLinked(true);
  TGradientColorItems& colors = gradient->ColorNodes();
  TGradientOpacityItems& opacities = gradient->OpacityNodes();
  // The default has a single opacity node; linking gives the list one node for each of the four
  // colour nodes.
  ASSERT_EQ(opacities.Count(), 4);
  EXPECT_TRUE(opacities.IsActive());
  EXPECT_TRUE(colors.IsActive());
  opacities.OpacityNodes(2)->SetOpacity(0);
  // The transparent node moves from index 2 to 1 because the opacity node of the deleted colour
  // node goes too.
  colors.Delete(1);
  ASSERT_EQ(opacities.Count(), 3);
  EXPECT_EQ(opacities.OpacityNodes(1)->GetOpacity(), 0) << "the node of the deleted colour node went with it";
  // The node moves from 200 past the one at 300, so both lists must be sorted alike or the opacity
  // would end up with the wrong colour.
  colors.Nodes(1)->SetPosition(350);
  EXPECT_EQ(opacities.OpacityNodes(2)->GetOpacity(), 0);
  EXPECT_EQ(opacities.Nodes(2)->Position(), 350);
  EXPECT_EQ(EntryAt(*gradient, 350) >> 24, 0u) << "opacity follows the colour node's new place";
  // It works the other way as well: inserting or selecting through one list changes the other.
  opacities.Insert(50);
  EXPECT_EQ(colors.Count(), 4);
  colors.Nodes(3)->SetSelected(true);
  EXPECT_TRUE(opacities.Nodes(3)->IsSelected());
  EXPECT_EQ(NodeEntries(TableOf(*gradient)), NodeEntries(FreshTableOf(*gradient)));

  gradient->SetLinked(false);
  EXPECT_FALSE(opacities.IsActive());
  EXPECT_EQ(opacities.Nodes(3)->Position(), 350) << "unlinked nodes keep the colour node's position";
  EXPECT_EQ(gradient->History().Items(gradient->History().Current()).Caption, "Unlink Color and Opacity");
}

TEST(LinkedGradientLists, ShareSmoothnessAndCanBeActiveTogether) {
  auto gradient = NewGradient();
  gradient->SetLinked(true);
  gradient->OpacityNodes().SetSmooth(false);
  EXPECT_FALSE(gradient->ColorNodes().IsSmooth());
  // While the lists are linked this request has no effect. Once they are unlinked, switching one
  // list off makes the other active.
  gradient->OpacityNodes().SetActive(false);
  EXPECT_TRUE(gradient->OpacityNodes().IsActive()) << "a linked list stays active";
  gradient->SetLinked(false);
  gradient->ColorNodes().SetActive(false);
  EXPECT_TRUE(gradient->OpacityNodes().IsActive());
  EXPECT_FALSE(gradient->ColorNodes().IsActive());
}

TEST(TGradient, ConvertOpacityToGrayMakesGreyColourNodes) {
  auto gradient = GradientFromText(SixNodes);
  gradient->ConvertOpacityToGray();
  ASSERT_EQ(gradient->ColorNodes().Count(), 5);
  EXPECT_EQ(ColorPositions(*gradient), (std::vector<int32_t>{0, 100, 150, 300, 350}));
  // The opacity 20, or 0x14, becomes all three channels of an opaque grey. Positions come from the
  // opacity nodes, and the old colours are gone.
  EXPECT_EQ(ColorAt(*gradient, 1), 0xFF141414u);
  EXPECT_EQ(gradient->OpacityNodes().Count(), 0);
  // An empty opacity list counts as fully opaque.
  EXPECT_EQ(EntryAt(*gradient, 100) >> 24, 255u);
}

// ---- changes, undo and edits

TEST(TGradient, DraggingANodeIsOneUndoStepUntilTheDragEnds) {
  auto gradient = NewGradient();
  THistoryList& history = gradient->History();
  const int steps = history.Count();
  TGradientNode& node = *gradient->ColorNodes().Nodes(1);
  // Forty moves and the channel change after them add one step together, since all adjust the same
  // node with no CloseUndoStep between them.
  for (int32_t position = 101; position <= 140; ++position) node.SetPosition(position);
  gradient->ColorNodes().ColorNodes(1)->SetChannel(gcRed, 1);
  EXPECT_EQ(history.Count(), steps + 1);
  EXPECT_EQ(history.Items(history.Current()).Caption, "Adjust Node");
  gradient->CloseUndoStep();
  node.SetPosition(150);
  EXPECT_EQ(history.Count(), steps + 2);
  gradient->SetComments("a");
  // Successive changes of the comments join into one step too, but not with the node change before
  // them.
  gradient->SetComments("ab");
  EXPECT_EQ(history.Count(), steps + 3);
  EXPECT_EQ(history.Items(history.Current()).Caption, "Comments");
}

TEST(TGradient, UndoAndRedoRestoreTheNodesAndTheTable) {
  auto gradient = NewGradient();
  const std::string before = TextOf(*gradient);
  const auto table = TableOf(*gradient);
  gradient->ColorNodes().Delete(2);
  const std::string after = TextOf(*gradient);
  gradient->History().Undo();
  EXPECT_EQ(TextOf(*gradient), before);
  EXPECT_EQ(TableOf(*gradient), table);
  // The start and the deletion make two entries. Undo reads an old state back, and recording that
  // as a change would add a third and spoil the redo below.
  EXPECT_EQ(gradient->History().Count(), 2) << "reading a state records nothing";
  gradient->History().Redo();
  EXPECT_EQ(TextOf(*gradient), after);
}

TEST(TGradient, AnEditEitherBecomesOneStepOrIsCancelled) {
  auto gradient = NewGradient();
  const std::string before = TextOf(*gradient);
  const int steps = gradient->History().Count();
  gradient->BeginEdit();
  gradient->ColorNodes().Randomize();
  gradient->ColorNodes().Invert();
  EXPECT_EQ(gradient->History().Count(), steps) << "no step while editing";
  // Goes back to the state at BeginEdit but leaves the edit open, so the Invert that follows is
  // still part of it.
  gradient->RevertToSaved();
  EXPECT_EQ(TextOf(*gradient), before);
  gradient->ColorNodes().Invert();
  // Cancelling restores the nodes and records nothing, so the caption given here appears nowhere
  // in the history.
  gradient->EndEdit(geCancel, "Invert");
  EXPECT_EQ(TextOf(*gradient), before);
  EXPECT_EQ(gradient->History().Count(), steps);

  gradient->BeginEdit();
  gradient->BeginEdit();
  gradient->ColorNodes().Invert();
  // Edits nest: the inner end neither records a step nor closes the edit. The outermost end makes
  // the single step, with its own caption.
  gradient->EndEdit(geApply, "inner");
  EXPECT_TRUE(gradient->IsEditing());
  gradient->ColorNodes().Reverse();
  gradient->EndEdit(geApply, "Adjust Colors");
  EXPECT_FALSE(gradient->IsEditing());
  EXPECT_EQ(gradient->History().Count(), steps + 1);
  EXPECT_EQ(gradient->History().Items(gradient->History().Current()).Caption, "Adjust Colors");
}

TEST(TGradient, UpdatesReportOnceWithTheLastCaption) {
  auto gradient = NewGradient();
  ChangeCounter counter;
  gradient->OnChange = [&counter](TObject* sender) { counter.Changed(sender); };
  gradient->BeginUpdate();
  gradient->ColorNodes().Invert();
  gradient->ColorNodes().Insert(20);
  // The caption given here replaces those of Invert and Insert, and the handler is called once,
  // for both changes.
  gradient->EndUpdate(std::string("Paste"));
  EXPECT_EQ(counter.Changes, 1);
  EXPECT_EQ(gradient->History().Items(gradient->History().Current()).Caption, "Paste");
  EXPECT_TRUE(gradient->IsModified());
  gradient->SetModified(false);
  gradient->ColorNodes().Nodes(0)->SetSelected(false);
  // Selecting still calls the handler, because the display depends on it, but it leaves the
  // modified flag alone.
  EXPECT_EQ(counter.Changes, 2);
  EXPECT_FALSE(gradient->IsModified()) << "selecting is no modification";
}

TEST(TGradient, TransparencyIsReportedWhenItComesAndGoes) {
  auto gradient = NewGradient();
  ChangeCounter counter;
  gradient->OnTransparencyChanged = [&counter](TObject* sender) { counter.TransparencyChanged(sender); };
  gradient->OpacityNodes().OpacityNodes(0)->SetOpacity(254);
  EXPECT_TRUE(gradient->HasTransparency());
  // Going from 254 to 200 keeps the gradient transparent, so only the first and the last change
  // are reported.
  gradient->OpacityNodes().OpacityNodes(0)->SetOpacity(200);
  gradient->OpacityNodes().OpacityNodes(0)->SetOpacity(255);
  EXPECT_FALSE(gradient->HasTransparency());
  EXPECT_EQ(counter.Transparency, 2);
}

// Two windows may show one gradient: when the later one stops showing it, the earlier one is still told
// when it goes, and the one that stopped is not.
TEST(TGradient, EveryWindowStillShowingAGradientHearsItGoWhileItIsWhole) {
  struct TWindow {
    TGradient* Shown = nullptr;
    int Heard = 0;
    // Starts at -1, a count no list can have, so a handler that was never called can be told from
    // one that saw an empty list.
    int NodesSeen = -1;
    void Gone(TObject*) {
      ++Heard;
      // Reads the gradient from inside its own announcement, which works only if observers are
      // called before the node lists are destroyed.
      NodesSeen = Shown->ColorNodes().Count();
      Shown = nullptr;
    }
  } earlier, later;
  auto gradient = NewGradient();
  const int nodes = gradient->ColorNodes().Count();
  earlier.Shown = later.Shown = gradient.get();
  gradient->DestroyObservers.Add(MakeMethod<&TWindow::Gone>(&earlier));
  gradient->DestroyObservers.Add(MakeMethod<&TWindow::Gone>(&later));
  // The method is built anew, so Remove has to match it by function and object. It must take out
  // the later window's entry and leave the earlier one's, though both use the same function.
  gradient->DestroyObservers.Remove(MakeMethod<&TWindow::Gone>(&later));
  gradient.reset();
  EXPECT_EQ(earlier.Heard, 1) << "the window that still shows it";
  EXPECT_EQ(earlier.NodesSeen, nodes) << "the gradient is whole while it is announced";
  EXPECT_EQ(later.Heard, 0) << "a window that let it go before";
}

// ---- the table across threads

TEST(TGradientTable, ReadersOnlyEverSeeWholePublishedTables) {
  // One flat colour per edit: a table that mixed two edits, or a buffer that was still being
  // written, would not be flat or would hold a colour never published.
  auto gradient = GradientFromText("gradient:\r\n  index=0 color=4278190080\r\nopacity:\r\n  index=0 opacity=255");
  TGradientColorNode& node = *gradient->ColorNodes().ColorNodes(0);
  constexpr uint32_t Edits = 300;
  // Number of the last edit the writer has finished. The reader only counts its faults in atomics,
  // and the checks are made on the test's own thread after the join.
  std::atomic<uint32_t> published{0};
  std::atomic<bool> done{false};
  std::atomic<int64_t> reads{0};
  std::atomic<int64_t> faults{0};
  std::thread reader([&] {
    while (!done.load()) {
      // The reference is held until the whole table is checked; its entries must not change while
      // the writer goes on publishing.
      const TGradientTableRef table = gradient->Table();
      // The writer notes an edit after publishing it: the table can be at most one ahead.
      const uint32_t limit = published.load();
      const TPackedColor first = table->Entries[0];
      // The low 24 bits of the colour are the edit's number, and the black of the start counts as
      // edit 0.
      const uint32_t edit = first & 0xFFFFFF;
      if (edit > limit + 1) ++faults;
      // Looks at a sample of entries to keep each read short. The step of 97 shares no factor with
      // the 128 entries of a position, so the samples fall at changing places within the
      // positions.
      for (int32_t i = 0; i < GradientEntryCount; i += 97)
        if (table->Entries[i] != first) ++faults;
      ++reads;
    }
  });
  for (uint32_t edit = 1; edit <= Edits; ++edit) {
    node.SetColor(0xFF000000u | edit);
    published = edit;
    // Keep the writer near the readers' pace, so that the two really overlap.
    if (edit % 16 == 0) std::this_thread::yield();
  }
  // Has to come before the join, since the reader loops until it sees this flag.
  done = true;
  reader.join();
  EXPECT_EQ(faults.load(), 0);
  // Without a single read the count of faults would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(EntryAt(*gradient, 0), 0xFF000000u | Edits);
}

}  // namespace
}  // namespace zv
