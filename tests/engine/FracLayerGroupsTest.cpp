/*
 * Checks that a tree of layers and groups survives parameter text: sections are read into a
 * document's list, the list is written back, and both text and tree shape are compared. ReaderOn
 * and ReadLayers turn a bare run of sections into a read, WriteLayers gives the text, and Describe
 * flattens a tree into one comparable string. Reading into a filled list is covered too, where
 * fitting items are kept and the others replaced. The parameterised cases and the nesting tests
 * make reads fail and check that controller batches begun are also ended.
 */
#include "engine/FracLayerGroups.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/engine/LayerTestSupport.h"

namespace zv {
namespace {

using test::TTestDocument;
using test::TTestLayer;

// A reader standing on the first section label of the text.
std::unique_ptr<TParReader> ReaderOn(const std::string& body) {
  // The sections are wrapped in a complete entry, and reading one token takes the reader past the
  // entry's opening, which ReadFromPar expects to be done already.
  auto reader = TParReader::CreateFromText("Test {\r\n" + body + "\r\n}\r\n");
  std::string name;
  reader->ReadToken(name);
  return reader;
}

// The count covers items of the top list only. The children of a group are counted by that group's
// items key, so "group: items=1" followed by one layer is read with a count of 1.
void ReadLayers(TTestDocument& document, const std::string& body, int32_t count,
                const TLayerReadProgress& progress = nullptr) {
  auto reader = ReaderOn(body);
  document.Layers.ReadFromPar(*reader, count, progress, &document.Listener);
}

std::string WriteLayers(TLayerItemList& list, uint32_t flags) {
  TParWriter writer;
  list.WriteToPar(writer, flags);
  writer.Finish();
  return writer.ToString();
}

// Captions with a mark for groups: "[G" opens a group, "]" closes it.
void Describe(const TLayerItemList& list, std::string& text) {
  // Each item ends with a space and a collapsed group has "-" after its caption, so a collapsed G
  // holding B gives "[G- B ] ".
  for (int i = 0; i < list.Count(); ++i) {
    if (auto* group = dynamic_cast<const TLayerGroup*>(list.Items(i))) {
      text += "[" + group->GetCaption() + (group->IsExpanded() ? "" : "-") + " ";
      Describe(group->GetItems(), text);
      text += "] ";
    } else {
      text += list.Items(i)->GetCaption() + " ";
    }
  }
}

std::string Describe(const TLayerItemList& list) {
  std::string text;
  Describe(list, text);
  return text;
}

TEST(LayerGroup, MergesPassingThroughByDefault) {
  TTestDocument document;
  auto group = document.NewGroup("G");
  EXPECT_EQ(mmPassThrough, group->GetMergeMode());
  EXPECT_TRUE(group->IsExpanded());
  EXPECT_EQ(mkNone, group->HasMask());
  EXPECT_TRUE(group->IsTransparent());
  TParWriter writer;
  group->WriteItem(writer, 0);
  writer.Finish();
  EXPECT_EQ("group:\r\n  caption=\"G\" opacity=100 mergemode=passthrough items=0\r\n", writer.ToString());
}

TEST(LayerGroup, WritesItsKeysThenItsChildren) {
  TTestDocument document;
  auto group = document.NewGroup("Clouds");
  group->SetExpanded(false);
  group->GetItems().Add(document.NewLayer("Low"));
  group->GetItems().Add(document.NewGroup("Empty"));
  document.Layers.Add(std::move(group));
  // The items key counts direct children, whose sections follow the group's own keys. The expanded
  // key appears for the collapsed group and is left out for the open one.
  EXPECT_EQ(
      "group:\r\n  caption=\"Clouds\" opacity=100 mergemode=passthrough expanded=no\r\n  items=2\r\n"
      "layer:\r\n  caption=\"Low\" opacity=100\r\n"
      "group:\r\n  caption=\"Empty\" opacity=100 mergemode=passthrough items=0\r\n",
      WriteLayers(document.Layers, 0));
}

TEST(LayerGroup, TreesRoundTripThroughParameterText) {
  TTestDocument document;
  document.Layers.Add(document.NewLayer("A"));
  auto g = document.NewGroup("G");
  g->SetExpanded(false);
  g->GetItems().Add(document.NewLayer("B"));
  auto h = document.NewGroup("H");
  h->GetItems().Add(document.NewLayer("C"));
  auto mask = document.NewLayer("mask of C");
  mask->MaskKind = mkMask;
  h->GetItems().Add(std::move(mask));
  g->GetItems().Add(std::move(h));
  g->GetItems().Add(document.NewGroup("I"));
  document.Layers.Add(std::move(g));
  document.Layers.Add(document.NewLayer("D"));
  const std::string text = WriteLayers(document.Layers, wfFullState);

  TTestDocument copy;
  std::vector<int32_t> progress;
  // Three top items share 100 percent, so G covers 33 to 66. Its three children split that at 44
  // and 55, and the two children of H split 44 to 55 at 50. The reported numbers may repeat but
  // must not fall.
  ReadLayers(copy, text, 3, [&](int32_t percent) { progress.push_back(percent); });
  EXPECT_EQ("A [G- B [H C mask of C ] [I ] ] D ", Describe(copy.Layers));
  EXPECT_EQ(text, WriteLayers(copy.Layers, wfFullState));
  // Pre-order puts A at 0, G at 1, B at 2, H at 3, C at 4 and the mask at 5.
  EXPECT_EQ(mkMask, static_cast<TTestLayer*>(copy.Layers.GetFlatList().Items(5))->MaskKind);
  EXPECT_EQ(8, copy.Layers.GetFlatList().Count());
  EXPECT_EQ(std::vector<int32_t>({0, 33, 33, 44, 44, 50, 50, 55, 66, 100}), progress);
  EXPECT_EQ(3, copy.Controller.Begins) << "one batch per list that makes items";
  EXPECT_EQ(3, copy.Controller.Ends);
}

TEST(LayerGroup, ItemsOfTheSameKindReadTheirSectionsInPlace) {
  TTestDocument document;
  ReadLayers(document, "layer: caption=A\r\ngroup: items=1\r\nlayer: caption=B\r\nlayer: caption=C", 3);
  const TLayerItem* a = document.Layers.Items(0);
  const TLayerItem* g = document.Layers.Items(1);
  const TLayerItem* b = static_cast<const TLayerGroup*>(g)->GetItems().Items(0);
  const int created = document.Listener.Created;
  const int batches = document.Controller.Begins;

  // The second text has the same kinds in the same places, so the old objects must take the new
  // keys. Here the items key stands before caption, which shows that the group's remaining keys
  // are read before its children.
  ReadLayers(document, "layer: caption=A2\r\ngroup: items=1 caption=G2\r\nlayer: caption=B2\r\nlayer: caption=C2", 3);
  EXPECT_EQ(created, document.Listener.Created);
  EXPECT_EQ(batches, document.Controller.Begins) << "no batch without new items";
  EXPECT_EQ(a, document.Layers.Items(0));
  EXPECT_EQ(g, document.Layers.Items(1));
  EXPECT_EQ(b, static_cast<const TLayerGroup*>(g)->GetItems().Items(0));
  EXPECT_EQ("A2 [G2 B2 ] C2 ", Describe(document.Layers));
}

TEST(LayerGroup, ItemsOfAnotherKindAreReplacedAndTheRestDeleted) {
  TTestDocument document;
  ReadLayers(document, "layer: caption=A\r\nlayer: caption=B\r\nlayer: caption=C", 3);
  const TLayerItem* a = document.Layers.Items(0);
  // A layer stands where the text wants a group, so a new group goes in front of it. A then
  // matches the second section, while B and C are left over and deleted.
  ReadLayers(document, "group: caption=N items=0\r\nlayer: caption=A2", 2);
  EXPECT_EQ("[N ] A2 ", Describe(document.Layers));
  EXPECT_EQ(a, document.Layers.Items(1)) << "the layer moved down behind the new group and read on";
  ReadLayers(document, "", 0);
  EXPECT_EQ(0, document.Layers.Count());
}

struct BadSections {
  const char* Name;
  const char* Body;
  int32_t Count;
};

// GoogleTest finds this overload by argument type and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const BadSections& c, std::ostream* out) { *out << c.Name; }

class LayerGroupErrors : public ::testing::TestWithParam<BadSections> {};

TEST_P(LayerGroupErrors, AreTheReadersErrorAndEndTheBatch) {
  TTestDocument document;
  EXPECT_THROW(ReadLayers(document, GetParam().Body, GetParam().Count), EInvalidParFile);
  // The batch must be ended on the way out of a throw as well, or the controller would stay inside
  // an open batch.
  EXPECT_EQ(document.Controller.Begins, document.Controller.Ends);
}

// The last member is the number of top items asked for. In FewerChildrenThanItems that number is
// right, and the error comes from the group promising three children with one present.
INSTANTIATE_TEST_SUITE_P(
    Sections, LayerGroupErrors,
    ::testing::Values(BadSections{"GroupWithoutItems", "group: caption=G expanded=no", 1},
                      BadSections{"NegativeItems", "group: items=-1", 1},
                      BadSections{"ItemsNoNumber", "group: items=many", 1},
                      BadSections{"UnknownLabel", "layer: caption=A\r\nbackground: caption=B", 2},
                      BadSections{"FewerSectionsThanCount", "layer: caption=A", 2},
                      BadSections{"FewerChildrenThanItems", "group: items=3\r\nlayer: caption=A", 1},
                      BadSections{"KeysBeforeTheLabel", "caption=A", 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(LayerGroup, ALoneGroupSectionNeedsItsLabel) {
  TTestDocument document;
  auto group = document.NewGroup();
  EXPECT_THROW(group->LoadFromText("Test {\r\n  items=0\r\n}\r\n"), EInvalidParFile);
  group->LoadFromText("Test {\r\ngroup: items=0 caption=\"Alone\" opacity=20\r\n}\r\n");
  EXPECT_EQ("Alone", group->GetCaption());
  EXPECT_EQ(20, group->GetOpacity());
  // A new group starts as pass through, so loading has to reset the mode when the key is absent
  // and not keep the old one.
  EXPECT_EQ(mmNormal, group->GetMergeMode()) << "a section without a merge mode gives normal";
}

// Each group holds the next one and the last holds the layer, so the result is one level deeper
// than the argument: 2 gives group, group, layer.
std::string NestedGroups(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "group: items=1\r\n";
  return text + "layer: caption=Deep";
}

TEST(LayerGroup, NestingWithinTheLevelLimitReads) {
  TTestDocument document;
  // One less than the limit in groups plus the layer fills the allowed depth exactly. With one
  // item per level, the flat count equals the depth and the layer comes last.
  ReadLayers(document, NestedGroups(MaxLayerLevels - 1), 1);
  EXPECT_EQ(MaxLayerLevels, document.Layers.GetFlatList().Count());
  EXPECT_EQ("Deep", document.Layers.GetFlatList().Items(MaxLayerLevels - 1)->GetCaption());
}

TEST(LayerGroup, NestingBeyondTheLevelLimitIsTheReadersError) {
  TTestDocument document;
  EXPECT_THROW(ReadLayers(document, NestedGroups(MaxLayerLevels), 1), EInvalidParFile);
  EXPECT_EQ(document.Controller.Begins, document.Controller.Ends);
}

}  // namespace
}  // namespace zv
