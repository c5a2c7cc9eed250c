/*
 * Checks how a single layer item reports changes, reads and writes its keys, and how lists of
 * items keep a tree and a flat pre-order list in step. Recorders attached to the item or to the
 * top list collect the callbacks, and the tests compare these with the exact sequence expected.
 * LayerItemChanges covers updates, invalidation and undo flags, and LayerLists covers inserts,
 * deletes and moves on a small fixed tree that the enumerator tests reuse. LayerMasks uses a flat
 * list, where the order of items decides which mask belongs to which item.
 */
#include "engine/FracLayerItems.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/LayerTestSupport.h"

namespace zv {
namespace {

using test::TItemRecorder;
using test::TTestDocument;
using test::TTestLayer;

// Changes go through the animated value's own interface, so the item learns of them from the
// value. The value must support IOrdinalValue.
void SetOrdinal(IAnimatedObject* value, int32_t ordinal) { QueryIntf<IOrdinalValue>(value)->SetValue(ordinal); }

// ---- the change protocol of one item

class LayerItemChanges : public ::testing::Test {
protected:
  // The size is set before the recorder is attached, so that change does not show up in the
  // recorded events. It still counts in the layer's SizeChanges.
  LayerItemChanges() : Layer(Document.NewLayer("Layer")) {
    Layer->SetSize(40, 30);
    Recorder.Attach(*Layer);
  }
  // Document has to be declared before Layer, because the initialiser list makes the layer from it
  // and members are destroyed in reverse order.
  TTestDocument Document;
  std::unique_ptr<TTestLayer> Layer;
  TItemRecorder Recorder;

  std::vector<uint32_t> Flags() const {
    std::vector<uint32_t> flags;
    for (const auto& change : Recorder.Changes) flags.push_back(change.Flags);
    return flags;
  }
};

TEST_F(LayerItemChanges, OpacityChangesInARowJoinOneUndoStep) {
  SetOrdinal(Layer->GetOpacityValue(), 50);
  SetOrdinal(Layer->GetOpacityValue(), 40);
  SetOrdinal(Layer->GetOpacityValue(), 30);
  // Outside an update each change is delivered at once. The first opens an undo step, and the next
  // two, being of the same value, ask to join it.
  EXPECT_EQ(std::vector<uint32_t>({cfNewStep, cfJoinStep, cfJoinStep}), Flags());
  EXPECT_EQ("Layer Opacity", Recorder.Changes[0].Caption);
  ASSERT_EQ(3u, Recorder.Invalidations.size());
  EXPECT_EQ((TRect{0, 0, 40, 30}), Recorder.Invalidations[0]);
  EXPECT_EQ(30, Layer->GetOpacity());
}

TEST_F(LayerItemChanges, AnOpacityChangeAfterAnotherChangeOpensANewStep) {
  SetOrdinal(Layer->GetOpacityValue(), 50);
  // The merge mode change breaks the run of opacity changes, so the opacity change to 40 cannot
  // join the step opened at 50.
  SetOrdinal(Layer->GetMergeModeValue(), 2);
  SetOrdinal(Layer->GetOpacityValue(), 40);
  EXPECT_EQ(std::vector<uint32_t>({cfNewStep, cfNewStep, cfNewStep}), Flags());
  EXPECT_EQ("Merge Mode", Recorder.Changes[1].Caption);
  EXPECT_EQ(2, Layer->GetMergeMode());
}

TEST_F(LayerItemChanges, TwoKindsOfValueChangeInOneUpdateJoinNoStep) {
  SetOrdinal(Layer->GetOpacityValue(), 50);
  Layer->BeginUpdate();
  // Taken alone, this change would join the step opened at 50. The merge mode changing in the same
  // update rules that out, and the caption delivered is that of the later change.
  SetOrdinal(Layer->GetOpacityValue(), 40);
  SetOrdinal(Layer->GetMergeModeValue(), 3);
  Layer->EndUpdate();
  EXPECT_EQ(std::vector<uint32_t>({cfNewStep, cfNewStep}), Flags());
  EXPECT_EQ("Merge Mode", Recorder.Changes[1].Caption);
  // After a mixed update there is no single value to continue, so this opacity change opens a step
  // of its own.
  SetOrdinal(Layer->GetOpacityValue(), 30);
  EXPECT_EQ(cfNewStep, Flags().back());
}

TEST_F(LayerItemChanges, AnUpdateDeliversOneInvalidationAndOneChange) {
  Layer->BeginUpdate();
  Layer->Invalidate({0, 0, 2, 2});
  Layer->BeginUpdate();
  Layer->Invalidate({5, 5, 6, 8});
  Layer->SetCaption("Renamed");
  // Ending the inner update delivers nothing, and its caption gives way to that of the outer one.
  Layer->EndUpdate("Inner");
  EXPECT_TRUE(Recorder.Invalidations.empty());
  Layer->EndUpdate("Rename");
  // Pending rectangles are merged into the one that encloses them: {0,0,2,2} and {5,5,6,8} give
  // {0,0,6,8}.
  EXPECT_EQ(std::vector<TRect>({{0, 0, 6, 8}}), Recorder.Invalidations);
  ASSERT_EQ(1u, Recorder.Changes.size());
  // Invalidations and a new caption involve no animated value, so the change carries no undo step
  // flags.
  EXPECT_EQ(0u, Recorder.Changes[0].Flags);
  EXPECT_EQ("Rename", Recorder.Changes[0].Caption);
}

TEST_F(LayerItemChanges, EmptyRectanglesInvalidateNothing) {
  // Right and bottom edges are exclusive: the first rectangle runs from 3 to 3 and has no width,
  // the second from 5 to 5 and has no height.
  Layer->Invalidate({3, 3, 3, 5});
  Layer->Invalidate({3, 5, 4, 5});
  EXPECT_TRUE(Recorder.Invalidations.empty());
  EXPECT_TRUE(Recorder.Changes.empty());
}

TEST_F(LayerItemChanges, ResolvedValueChangesKeepTheChangeSource) {
  Layer->BeginUpdate();
  SetOrdinal(Layer->GetOpacityValue(), 50);
  // A non-zero argument adds cfResolved to the flags of the pending change, while the zero passed
  // further down clears them altogether.
  Layer->ResolveState(1);
  Layer->EndUpdate();
  Layer->BeginUpdate();
  SetOrdinal(Layer->GetOpacityValue(), 40);
  Layer->ResolveState(0);
  Layer->EndUpdate();
  // Directly after another opacity change this would normally join. The settled update before it
  // leaves no step to join, so a new one opens.
  SetOrdinal(Layer->GetOpacityValue(), 30);
  EXPECT_EQ(std::vector<uint32_t>({cfNewStep | cfResolved, 0, cfNewStep}), Flags())
      << "a settled change forgets the last change id";
}

TEST_F(LayerItemChanges, PropertiesReportOnlyRealChanges) {
  // These four calls set what the layer already has, so nothing may be reported.
  Layer->SetCaption("Layer");
  Layer->SetSelected(false);
  Layer->SetEditable(true);
  Layer->SetVisible(true);
  EXPECT_TRUE(Recorder.Changes.empty());
  Layer->SetEditable(false);
  Layer->SetSelected(true);
  EXPECT_EQ(2u, Recorder.Changes.size());
  EXPECT_TRUE(Recorder.Invalidations.empty());
  // Visibility affects the picture, so the full 40 by 30 area is invalidated. Editable and
  // selected report a change without any redraw.
  Layer->SetVisible(false);
  EXPECT_EQ(std::vector<TRect>({{0, 0, 40, 30}}), Recorder.Invalidations);
  EXPECT_EQ(3u, Recorder.Changes.size());
}

TEST_F(LayerItemChanges, ResizingClipsThePendingInvalidation) {
  Layer->BeginUpdate();
  Layer->Invalidate({10, 10, 100, 100});
  // The pending {10,10,100,100} is cut to the new 20 by 15 size and becomes {10,10,20,15}.
  // Repeating the same size must not count as another size change.
  Layer->SetSize(20, 15);
  Layer->SetSize(20, 15);
  Layer->EndUpdate();
  EXPECT_EQ(std::vector<TRect>({{10, 10, 20, 15}}), Recorder.Invalidations);
  EXPECT_EQ(2, Layer->SizeChanges) << "one in the fixture, one here";
  Layer->BeginUpdate();
  Layer->Invalidate({10, 10, 20, 15});
  // The pending area starts at 10,10, outside a 5 by 5 layer, so clipping leaves it empty and no
  // invalidation is sent.
  Layer->SetSize(5, 5);
  Layer->EndUpdate();
  EXPECT_EQ(1u, Recorder.Invalidations.size()) << "nothing left inside the new size";
}

TEST_F(LayerItemChanges, PendingChangesApplyAtEveryFlushOutsideUpdates) {
  // The count is compared with a starting value, because the fixture's own calls may already have
  // applied changes.
  const int before = Layer->Applied;
  Layer->BeginUpdate();
  Layer->MarkChanged();
  Layer->SetCaption("x");
  EXPECT_EQ(before, Layer->Applied);
  Layer->EndUpdate();
  EXPECT_EQ(before + 1, Layer->Applied);
  // An empty rectangle adds nothing to redraw, yet the call still runs a flush, and outside an
  // update that applies pending changes once more.
  Layer->Invalidate({});
  EXPECT_EQ(before + 2, Layer->Applied);
}

// A change made by a change handler is delivered by the running flush, not by a nested one.
struct TRenamingHandler {
  TLayerItem* Item = nullptr;
  std::vector<std::string> Captions;
  void Changed(TLayerItem*, uint32_t, const std::string& caption) {
    Captions.push_back(caption);
    // Only the first call renames. The "returned" mark shows whether SetCaption came back before
    // the next delivery or delivered from inside itself.
    if (Captions.size() == 1) {
      Item->SetCaption("Again");
      Captions.push_back("returned");
    }
  }
};

TEST_F(LayerItemChanges, ChangesFromAChangeHandlerAreDeliveredAfterIt) {
  TRenamingHandler handler{Layer.get(), {}};
  Layer->OnChange = [&handler](TLayerItem* item, uint32_t flags, const std::string& caption) {
    handler.Changed(item, flags, caption);
  };
  Layer->SignalChange(0, "First");
  // A nested delivery would put the second "First" ahead of "returned". The running flush loops
  // instead, and the second round still carries the caption it was started with.
  EXPECT_EQ(std::vector<std::string>({"First", "returned", "First"}), handler.Captions);
  EXPECT_EQ("Again", Layer->GetCaption());
}

// ---- parameter text of an item

std::string EntryOf(const std::string& body) { return "Test {\r\n" + body + "\r\n}\r\n"; }

TEST(LayerItemText, ASectionWithoutOpacityGivesFifty) {
  TTestDocument document;
  auto layer = document.NewLayer();
  layer->LoadFromText(EntryOf("layer:\r\n  caption=\"Sky and sea\" visible=no"));
  // Loading without an opacity key gives 50, although a newly made layer has 100. The other absent
  // keys give editable and the normal merge mode.
  EXPECT_EQ(50, layer->GetOpacity());
  EXPECT_EQ("Sky and sea", layer->GetCaption());
  EXPECT_FALSE(layer->IsVisible());
  EXPECT_TRUE(layer->IsEditable());
  EXPECT_EQ(mmNormal, layer->GetMergeMode());
}

TEST(LayerItemText, CommonKeysInAnyOrderWithUnknownKeysIgnored) {
  TTestDocument document;
  auto layer = document.NewLayer();
  // Values may be quoted or bare, yes and no are read without regard to case, and the unknown key
  // "future" is passed over without an error.
  layer->LoadFromText(
      EntryOf("layer:\r\n  mergemode=\"screen\" future=1 editable=NO opacity=75\r\n  selected=yes caption=Plain"));
  // Modes are numbered from 0 in the order of MergeModeCaptions, so pass through is 0, normal 1,
  // multiply 2 and screen 3.
  EXPECT_EQ(3, layer->GetMergeMode());
  EXPECT_EQ(75, layer->GetOpacity());
  EXPECT_FALSE(layer->IsEditable());
  EXPECT_TRUE(layer->IsSelected());
  EXPECT_EQ("Plain", layer->GetCaption());
  layer->LoadFromText(EntryOf("layer: mergemode=4 opacity=\"10@#0LL20@#160\""));
  EXPECT_EQ(4, layer->GetMergeMode()) << "an ordinal number names the mode";
  EXPECT_EQ(2, layer->GetOpacityValue()->GetKeyCount()) << "opacity may be animated";
}

TEST(LayerItemText, BadValuesAreTheReadersError) {
  TTestDocument document;
  auto layer = document.NewLayer();
  // The cases are a number where yes or no is wanted, a word that is no opacity, an unknown mode
  // name, and the label of another kind of item.
  for (const char* body : {"layer: visible=1", "layer: opacity=half", "layer: mergemode=sideways", "group: items=0"})
    EXPECT_THROW(layer->LoadFromText(EntryOf(body)), EInvalidParFile) << body;
}

std::string WrittenText(TLayerItem& item, uint32_t flags) {
  TParWriter writer;
  item.WriteItem(writer, flags);
  writer.Finish();
  return writer.ToString();
}

TEST(LayerItemText, WritesTheCommonKeysByFlags) {
  TTestDocument document;
  auto layer = document.NewLayer("Say \"hi\"");
  // Quotation marks inside the caption are dropped on writing, since the caption itself is written
  // between quotes. A default layer writes just its caption and opacity.
  EXPECT_EQ("layer:\r\n  caption=\"Say hi\" opacity=100\r\n", WrittenText(*layer, 0));
  layer->SetVisible(false);
  layer->SetEditable(false);
  layer->SetSelected(true);
  SetOrdinal(layer->GetOpacityValue(), 30);
  SetOrdinal(layer->GetMergeModeValue(), 2);
  EXPECT_EQ("layer:\r\n  caption=\"Say hi\" opacity=30 visible=no mergemode=multiply\r\n", WrittenText(*layer, 0));
  // The full state adds the editable and selected keys, which plain writing leaves out even when
  // they differ from the defaults.
  EXPECT_EQ("layer:\r\n  caption=\"Say hi\" opacity=30 visible=no editable=no selected=yes\r\n  mergemode=multiply\r\n",
            WrittenText(*layer, wfFullState));
  layer->SetEditable(true);
  layer->SetSelected(false);
  // Selected is written both ways in the full state, while editable appears only when it is off.
  EXPECT_EQ("layer:\r\n  caption=\"Say hi\" opacity=30 visible=no selected=no\r\n  mergemode=multiply\r\n",
            WrittenText(*layer, wfFullState));
}

TEST(LayerItemText, SaveAndLoadRoundTripTheFullState) {
  TTestDocument document;
  auto layer = document.NewLayer("Moon");
  layer->SetEditable(false);
  layer->SetSelected(true);
  SetOrdinal(layer->GetOpacityValue(), 12);
  SetOrdinal(layer->GetMergeModeValue(), 19);
  // The argument names the entry and does not touch the caption, which comes back as "Moon". No
  // flags are passed, yet the editable and selected states are part of the text.
  const std::string text = layer->SaveToText("Copy");
  auto copy = document.NewLayer();
  copy->LoadFromText(text);
  EXPECT_EQ("Moon", copy->GetCaption());
  EXPECT_FALSE(copy->IsEditable());
  EXPECT_TRUE(copy->IsSelected());
  EXPECT_EQ(12, copy->GetOpacity());
  EXPECT_EQ(19, copy->GetMergeMode());
}

TEST(MergeModes, CaptionsAreACommaTextInModeOrder) {
  // The position in this text is the ordinal of the mode, so the order must not change. Captions
  // with a space are quoted, as usual in comma text.
  EXPECT_EQ(
      "\"Pass Through\",Normal,Multiply,Screen,Overlay,\"Soft Light\",\"Hard Light\",Darken,Lighten,Difference,Hue,"
      "Saturation,Color,Luminance,Addition,Subtraction,\"HSL Addition\",Red,Green,Blue",
      MergeModeCaptions());
}

// ---- lists

// What the top list reports.
struct TListRecorder {
  std::vector<std::string> Events;
  void Changed(TLayerList*, const std::string& caption) { Events.push_back("change " + caption); }
  void BeforeChange(TLayerList*, TLayerItem*) { Events.push_back("before"); }
  void Deleted(TLayerList*, int32_t index) { Events.push_back("delete " + std::to_string(index)); }
  void Inserted(TLayerList*, int32_t index) { Events.push_back("insert " + std::to_string(index)); }
  void Moved(TLayerList*, int32_t from, int32_t to) {
    Events.push_back("move " + std::to_string(from) + " " + std::to_string(to));
  }
  // The handlers capture a pointer to this recorder, so it must not be copied or moved once
  // attached.
  void Attach(TLayerList& list) {
    list.OnChange = [this](TLayerList* sender, const std::string& caption) { Changed(sender, caption); };
    list.OnBeforeChange = [this](TLayerList* sender, TLayerItem* item) { BeforeChange(sender, item); };
    list.OnDelete = [this](TLayerList* sender, int32_t index) { Deleted(sender, index); };
    list.OnInsert = [this](TLayerList* sender, int32_t index) { Inserted(sender, index); };
    list.OnMove = [this](TLayerList* sender, int32_t from, int32_t to) { Moved(sender, from, to); };
  }
  // Returns the events and empties the store, so each expectation sees just what happened since
  // the previous call.
  std::vector<std::string> Take() { return std::exchange(Events, {}); }
};

void CollectTree(const TLayerItemList& list, std::vector<TLayerItem*>& items) {
  for (int i = 0; i < list.Count(); ++i) {
    items.push_back(list.Items(i));
    if (auto* group = dynamic_cast<TLayerGroup*>(list.Items(i))) CollectTree(group->GetItems(), items);
  }
}

// The flat list is the tree in pre-order, numbered by position, and every item knows its place.
void ExpectConsistent(const TLayerList& list) {
  // The tree is walked independently here, so a mistake in how the flat list is maintained cannot
  // hide itself.
  std::vector<TLayerItem*> tree;
  CollectTree(list, tree);
  const TLayerRefList& flat = list.GetFlatList();
  // The sizes must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(static_cast<int>(tree.size()), flat.Count());
  for (int i = 0; i < flat.Count(); ++i) {
    EXPECT_EQ(tree[i], flat.Items(i)) << i;
    EXPECT_EQ(i, flat.Items(i)->GetFlatIndex()) << i;
    const TLayerItemList* owner = flat.Items(i)->GetOwnerList();
    ASSERT_NE(nullptr, owner);
    EXPECT_EQ(flat.Items(i), owner->Items(flat.Items(i)->GetPosition())) << i;
  }
  // The end index is one past the last flat position the list covers, which for the top list is
  // the whole count.
  EXPECT_EQ(flat.Count(), list.GetEndIndex());
}

class LayerLists : public ::testing::Test {
protected:
  // A, G (B, H (C)), D
  LayerLists() {
    Document.Layers.Add(Document.NewLayer("A"));
    auto g = Document.NewGroup("G");
    // The plain pointer is taken before ownership moves into the list. It stays usable as long as
    // the tree keeps the group.
    G = g.get();
    g->GetItems().Add(Document.NewLayer("B"));
    auto h = Document.NewGroup("H");
    H = h.get();
    h->GetItems().Add(Document.NewLayer("C"));
    g->GetItems().Add(std::move(h));
    Document.Layers.Add(std::move(g));
    Document.Layers.Add(Document.NewLayer("D"));
    // Attached after the tree is built, so the tests start without events from the setup.
    Recorder.Attach(Document.Layers);
  }
  TTestDocument Document;
  TLayerGroup* G;
  TLayerGroup* H;
  TListRecorder Recorder;
};

TEST_F(LayerLists, BuildTheFlatListInPreOrder) {
  EXPECT_EQ(std::vector<std::string>({"A", "G", "B", "H", "C", "D"}), Document.FlatCaptions());
  ExpectConsistent(Document.Layers);
  // C is the last item under H and has flat index 4, so the list ends at 5. The top list is level
  // 1, which makes G's list 2 and H's list 3.
  EXPECT_EQ(5, H->GetItems().GetEndIndex());
  EXPECT_EQ(3, H->GetItems().Level());
  EXPECT_EQ(&G->GetItems(), H->GetOwnerList());
  EXPECT_EQ(G, H->GetParent()) << "a child's animated values belong to its group";
}

TEST_F(LayerLists, InsertingASubtreeAnnouncesEachItem) {
  auto group = Document.NewGroup("N");
  group->GetItems().Add(Document.NewLayer("n1"));
  group->GetItems().Add(Document.NewLayer("n2"));
  // The subtree takes flat indexes 1 to 3, parent first. The inserts share one "before" and one
  // final change.
  Document.Layers.Insert(1, std::move(group));
  EXPECT_EQ(std::vector<std::string>({"before", "insert 1", "insert 2", "insert 3", "change Add Layer"}),
            Recorder.Take());
  EXPECT_EQ(std::vector<std::string>({"A", "N", "n1", "n2", "G", "B", "H", "C", "D"}), Document.FlatCaptions());
  ExpectConsistent(Document.Layers);
  H->GetItems().Add(Document.NewLayer("E"));
  // By now C has moved from flat index 4 to 7, so an item added behind it in H gets 8.
  EXPECT_EQ(std::vector<std::string>({"before", "insert 8", "change Add Layer"}), Recorder.Take())
      << "a group's list reports to the top list";
  ExpectConsistent(Document.Layers);
}

TEST_F(LayerLists, DeletingASubtreeAnnouncesEachItemAndFreesIt) {
  Document.Layers.Delete(1);
  // G, B, H and C each leave from index 1, because every removal shifts the next one up into that
  // place.
  EXPECT_EQ(std::vector<std::string>({"before", "delete 1", "delete 1", "delete 1", "delete 1", "change Remove Layer"}),
            Recorder.Take());
  EXPECT_EQ(std::vector<std::string>({"A", "D"}), Document.FlatCaptions());
  ExpectConsistent(Document.Layers);
}

TEST_F(LayerLists, MovesWithinAListCarryTheSubtree) {
  Document.Layers.Move(1, 2);
  EXPECT_EQ(std::vector<std::string>({"A", "D", "G", "B", "H", "C"}), Document.FlatCaptions());
  // Moving down, the front item goes from 1 to the end at 5 each time: A G B H C D becomes A B H C
  // D G, and after four such steps A D G B H C.
  EXPECT_EQ(std::vector<std::string>(
                {"before", "move 1 5", "move 1 5", "move 1 5", "move 1 5", "change Move Layer"}),
            Recorder.Take());
  ExpectConsistent(Document.Layers);
  Document.Layers.Move(2, 0);
  EXPECT_EQ(std::vector<std::string>({"G", "B", "H", "C", "A", "D"}), Document.FlatCaptions());
  // Moving up, both indexes rise by one per item. The item put at the front pushes the rest of the
  // subtree one place on, so the next one is found at 3 and goes to 1.
  EXPECT_EQ(std::vector<std::string>({"before", "move 2 0", "move 3 1", "move 4 2", "move 5 3", "change Move Layer"}),
            Recorder.Take());
  ExpectConsistent(Document.Layers);
  Document.Layers.Move(0, 0);
  EXPECT_TRUE(Recorder.Take().empty()) << "the same place is no move";
}

TEST_F(LayerLists, MovesBetweenListsRebindTheItem) {
  Document.Layers.MoveTo(0, H->GetItems(), 1);
  EXPECT_EQ(std::vector<std::string>({"G", "B", "H", "C", "A", "D"}), Document.FlatCaptions());
  ExpectConsistent(Document.Layers);
  TLayerItem* a = H->GetItems().Items(1);
  EXPECT_EQ(&H->GetItems(), a->GetOwnerList());
  EXPECT_EQ(H, a->GetParent());
  // With A gone, the top list holds G and D, so position 2 is its end.
  H->GetItems().MoveTo(1, Document.Layers, 2);
  EXPECT_EQ(std::vector<std::string>({"G", "B", "H", "C", "D", "A"}), Document.FlatCaptions());
  ExpectConsistent(Document.Layers);
  EXPECT_EQ(&Document.Container, a->GetParent());
  G->GetItems().MoveTo(1, Document.Layers, 0);
  EXPECT_EQ(std::vector<std::string>({"H", "C", "G", "B", "D", "A"}), Document.FlatCaptions());
  ExpectConsistent(Document.Layers);
}

TEST_F(LayerLists, AGroupMovedIntoItsOwnSubtreeStaysWhereItIs) {
  // Both targets lie inside G, H's list indirectly and G's own list directly. Carrying out such a
  // move would cut the group off from the tree, so it is ignored silently and not refused with an
  // exception.
  Document.Layers.MoveTo(1, H->GetItems(), 0);
  Document.Layers.MoveTo(1, G->GetItems(), 0);
  EXPECT_TRUE(Recorder.Take().empty());
  EXPECT_EQ(std::vector<std::string>({"A", "G", "B", "H", "C", "D"}), Document.FlatCaptions());
}

TEST_F(LayerLists, IndexesOutOfRangeAreRefused) {
  // The top list has three items, so an insert may use 0 to 3, while Delete and Move accept only 0
  // to 2. H has one child and accepts 0 or 1 as a target.
  EXPECT_THROW(Document.Layers.Insert(4, Document.NewLayer()), ELayerListError);
  EXPECT_THROW(Document.Layers.Delete(3), ELayerListError);
  EXPECT_THROW(Document.Layers.Move(0, 3), ELayerListError);
  EXPECT_THROW(Document.Layers.MoveTo(0, H->GetItems(), 2), ELayerListError);
  // The index check comes before the first notification, so a refused call does not even report
  // "before".
  EXPECT_TRUE(Recorder.Take().empty());
  ExpectConsistent(Document.Layers);
}

TEST_F(LayerLists, AnUpdateReportsOneChangeWithItsCaption) {
  Document.Layers.BeginUpdate();
  Document.Layers.Add(Document.NewLayer("E"));
  Document.Layers.Delete(0);
  Document.Layers.EndUpdate("Paste Layers");
  // The caption given to EndUpdate replaces "Add Layer" and "Remove Layer", and "before" is sent
  // once for the whole update.
  EXPECT_EQ(std::vector<std::string>({"before", "insert 6", "delete 0", "change Paste Layers"}), Recorder.Take());
  Document.Layers.Clear();
  const std::vector<std::string> events = Recorder.Take();
  EXPECT_EQ("before", events.front());
  EXPECT_EQ("change Remove Layer", events.back());
  EXPECT_EQ(0, Document.Layers.GetFlatList().Count());
  // An empty list gives -1. A list with items but none visible gives 0 instead, as the mask tests
  // show.
  EXPECT_EQ(-1, Document.Layers.LastVisibleMain());
}

// A listener that fails in the middle of a change leaves a consistent flat list.
struct TFailingInsert {
  int Calls = 0;
  void Inserted(TLayerList*, int32_t) {
    // The second call is for the child, so the group has already been announced when the exception
    // comes.
    if (++Calls == 2) throw Exception("refused");
  }
};

TEST_F(LayerLists, AFailingListenerLeavesTheFlatListMatchingTheTree) {
  TFailingInsert failing;
  Document.Layers.OnInsert = [&failing](TLayerList* list, int32_t value) { failing.Inserted(list, value); };
  auto group = Document.NewGroup("N");
  group->GetItems().Add(Document.NewLayer("n1"));
  EXPECT_THROW(Document.Layers.Insert(0, std::move(group)), Exception);
  ExpectConsistent(Document.Layers);
  // The insert is taken back as a whole: neither N nor its child remains in the tree or the flat
  // list.
  EXPECT_EQ(std::vector<std::string>({"A", "G", "B", "H", "C", "D"}), Document.FlatCaptions());
}

TEST_F(LayerLists, GroupsNestAtMostTheLevelLimit) {
  TLayerItemList* list = &H->GetItems();
  // Each pass puts a group into the current list and goes on with that group's own list, one level
  // deeper. The loop ends in a list one level past the limit, which can exist but takes no items.
  for (int32_t level = list->Level(); level <= MaxLayerLevels; ++level) {
    auto group = Document.NewGroup();
    TLayerItemList* inner = &group->GetItems();
    list->Add(std::move(group));
    list = inner;
  }
  EXPECT_EQ(MaxLayerLevels + 1, list->Level());
  EXPECT_THROW(list->Add(Document.NewLayer("too deep")), ELayerListError);
  // A group of two levels fits one level less deep.
  auto outer = Document.NewGroup();
  outer->GetItems().Add(Document.NewGroup());
  TLayerItemList* parent = list->GetParentList();
  // This parent list is at the last permitted level. A single item would fit, but the group brings
  // a child that would lie one level too deep.
  EXPECT_THROW(parent->Add(std::move(outer)), ELayerListError);
  auto twoLevels = Document.NewGroup("two levels");
  twoLevels->GetItems().Add(Document.NewGroup());
  Document.Layers.Add(std::move(twoLevels));
  // The depth is checked for moves too, and before the item leaves its list, so it is still at
  // position 3 afterwards.
  EXPECT_THROW(Document.Layers.MoveTo(3, *parent, 0), ELayerListError);
  EXPECT_EQ("two levels", Document.Layers.Items(3)->GetCaption());
  ExpectConsistent(Document.Layers);
}

// ---- masks and the merge order

class LayerMasks : public ::testing::Test {
protected:
  // A, m1 (mask), m2 (transparent mask), B, m3 (mask shown alone)
  LayerMasks() {
    // The plain pointers are kept in list order, so Layers[i] is also position i in the list while
    // the tests leave the order alone.
    for (const char* caption : {"A", "m1", "m2", "B", "m3"}) {
      auto layer = Document.NewLayer(caption);
      Layers.push_back(layer.get());
      Document.Layers.Add(std::move(layer));
    }
    Layers[1]->MaskKind = mkMask;
    Layers[2]->MaskKind = mkMask;
    Layers[2]->Transparent = true;
    Layers[4]->MaskKind = mkMaskOnly;
  }
  TTestDocument Document;
  std::vector<TTestLayer*> Layers;
};

TEST_F(LayerMasks, MasksBelongToTheNearestItemAboveThem) {
  const TLayerItemList& list = Document.Layers;
  EXPECT_EQ(Layers[0], &Layers[2]->MaskOwner());
  EXPECT_EQ(Layers[3], &Layers[4]->MaskOwner());
  EXPECT_EQ(Layers[3], &Layers[3]->MaskOwner());
  EXPECT_EQ(2, list.MaskCount(0));
  EXPECT_EQ(0, list.MaskCount(1));
  EXPECT_EQ(1, list.MaskCount(3));
  // The search starts behind the given index and stops at the next item that is no mask. From 0 it
  // finds 1 and from 1 it finds 2, but from 2 it meets B and gives -1.
  EXPECT_EQ(1, list.NextMask(0));
  EXPECT_EQ(2, list.NextMask(1));
  EXPECT_EQ(-1, list.NextMask(2));
  EXPECT_EQ(-1, list.NextMask(4));
  EXPECT_EQ(3, list.NextMain(0));
  EXPECT_EQ(-1, list.NextMain(3));
  EXPECT_EQ(0, list.MainIndex(0));
  // MainIndex turns a count of items that are not masks into a list position: number 1 is B at 3,
  // and number 2 does not exist.
  EXPECT_EQ(3, list.MainIndex(1));
  EXPECT_EQ(-1, list.MainIndex(2));
  EXPECT_EQ(2, list.MainCount());
  EXPECT_EQ(0, list.OwnerIndex(2));
  EXPECT_TRUE(Layers[0]->HasTransparentMask());
  EXPECT_FALSE(Layers[0]->HasMaskOnly());
  EXPECT_FALSE(Layers[3]->HasTransparentMask());
  EXPECT_TRUE(Layers[3]->HasMaskOnly());
}

TEST_F(LayerMasks, AMaskAtTheTopOwnsItself) {
  // With A turned into a mask, nothing above can own m1 and m2, so the first item stands in as
  // owner. Its mask count is still 0, because it is a mask itself.
  Layers[0]->MaskKind = mkMask;
  EXPECT_EQ(Layers[0], &Layers[0]->MaskOwner());
  EXPECT_EQ(Layers[0], &Layers[2]->MaskOwner());
  EXPECT_EQ(0, Document.Layers.OwnerIndex(2));
  EXPECT_EQ(0, Document.Layers.MaskCount(0));
}

TEST_F(LayerMasks, TheOpaqueBaseIsTheFirstItemThatHidesWhatLiesBelow) {
  TLayerItemList& list = Document.Layers;
  // Layers are searched from index 0. A would qualify by itself, but its mask m2 is transparent
  // and lets lower items show, so B at 3 is found.
  EXPECT_EQ(3, list.FindOpaqueBase()) << "A has a transparent mask";
  Layers[2]->Transparent = false;
  EXPECT_EQ(0, list.FindOpaqueBase());
  // Any opacity below 100 rules a layer out. The steps after this take B out by merge mode, by
  // visibility and by its own transparency, each leaving no base at all.
  SetOrdinal(Layers[0]->GetOpacityValue(), 99);
  EXPECT_EQ(3, list.FindOpaqueBase());
  SetOrdinal(Layers[3]->GetMergeModeValue(), 2);
  EXPECT_EQ(-1, list.FindOpaqueBase());
  SetOrdinal(Layers[3]->GetMergeModeValue(), mmNormal);
  Layers[3]->SetVisible(false);
  EXPECT_EQ(-1, list.FindOpaqueBase());
  Layers[3]->SetVisible(true);
  Layers[3]->Transparent = true;
  EXPECT_EQ(-1, list.FindOpaqueBase());
}

TEST_F(LayerMasks, LastVisibleMainSkipsMasksAndHiddenItems) {
  TLayerItemList& list = Document.Layers;
  EXPECT_EQ(3, list.LastVisibleMain());
  Layers[3]->SetVisible(false);
  // The search runs upwards from B past the masks m2 and m1 to A.
  EXPECT_EQ(0, list.LastVisibleMain());
  Layers[0]->SetVisible(false);
  EXPECT_EQ(0, list.LastVisibleMain()) << "index 0 whatever it holds";
}

// ---- enumerators

class LayerEnumerators : public LayerLists {};

TEST_F(LayerEnumerators, VisitLayersAndGroupsInPreOrder) {
  std::vector<TLayerItem*> items;
  TLayerEnumAction collect(items);
  Document.Layers.Enumerate(collect);
  EXPECT_EQ(6u, items.size());
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(Document.Layers.GetFlatList().Items(i), items[i]);
}

TEST_F(LayerEnumerators, LockedItemsAreSkippedWithTheirSubtreesOnRequest) {
  // C itself stays editable and is still left out, because a skipped group takes its whole subtree
  // with it.
  H->SetEditable(false);
  Document.Layers.Items(0)->SetEditable(false);
  std::vector<TLayerItem*> items;
  TLayerEnumAction collect(items, emSkipLocked);
  Document.Layers.Enumerate(collect);
  std::vector<std::string> captions;
  for (TLayerItem* item : items) captions.push_back(item->GetCaption());
  EXPECT_EQ(std::vector<std::string>({"G", "B", "D"}), captions);
}

TEST_F(LayerEnumerators, FlatListTellsLayersFromGroups) {
  const TLayerRefList& flat = Document.Layers.GetFlatList();
  std::vector<int> layers;
  // NextLayer moves the index forward to the next layer and returns false when none is left, so
  // starting at -1 includes position 0. The groups at 1 and 3 are passed over.
  for (int index = -1; flat.NextLayer(index);) layers.push_back(index);
  EXPECT_EQ(std::vector<int>({0, 2, 4, 5}), layers);
  EXPECT_EQ(nullptr, flat.Layers(1));
  EXPECT_FALSE(flat.IsLayer(3));
}

TEST_F(LayerEnumerators, BoolQueriesCombineTheirAnswers) {
  TLayerBoolQuery all(true);
  EXPECT_FALSE(all.IsAnswered());
  // A query started with true combines as "and", one started with false as "or". The answer that
  // decides comes in the middle, so a later one must not overwrite it.
  all.Combine(true);
  all.Combine(false);
  all.Combine(true);
  EXPECT_TRUE(all.IsAnswered());
  EXPECT_FALSE(all.GetResult());
  TLayerBoolQuery any(false);
  any.Combine(false);
  any.Combine(true);
  any.Combine(false);
  EXPECT_TRUE(any.GetResult());

  TLayerQueryPreviewMode preview;
  Document.Layers.Enumerate(preview);
  EXPECT_FALSE(preview.GetResult());
  static_cast<TTestLayer*>(H->GetItems().Items(0))->Previewing = true;
  // A new query is needed here, since a query keeps the result it has combined so far.
  TLayerQueryPreviewMode again;
  Document.Layers.Enumerate(again);
  EXPECT_TRUE(again.GetResult());
}

TEST_F(LayerEnumerators, ResizeReachesEveryItem) {
  TLayerResizeAction resize(320, 200);
  Document.Layers.Enumerate(resize);
  // The flat list holds the groups as well, so this also checks that G and H were resized.
  for (int i = 0; i < Document.Layers.GetFlatList().Count(); ++i) {
    EXPECT_EQ(320, Document.Layers.GetFlatList().Items(i)->GetWidth());
    EXPECT_EQ(200, Document.Layers.GetFlatList().Items(i)->GetHeight());
  }
}

TEST_F(LayerEnumerators, CopyDataPairsLayersByVisitingOrderAndSize) {
  TTestDocument target;
  // The target is given the same tree shape as the source, so that the layers of both come up in
  // the same visiting order.
  target.Layers.Add(target.NewLayer("a"));
  auto g = target.NewGroup("g");
  g->GetItems().Add(target.NewLayer("b"));
  auto h = target.NewGroup("h");
  h->GetItems().Add(target.NewLayer("c"));
  g->GetItems().Add(std::move(h));
  target.Layers.Add(std::move(g));
  target.Layers.Add(target.NewLayer("d"));
  TLayerResizeAction resize(8, 6);
  target.Layers.Enumerate(resize);

  const TLayerRefList& source = Document.Layers.GetFlatList();
  // These are the flat positions of A, B and C. Groups have no image to set and are left out, and
  // D gets a height of 5 so that its pair does not match 8 by 6.
  for (int i : {0, 2, 4}) source.Layers(i)->GetImage().SetSize(8, 6);
  source.Layers(5)->GetImage().SetSize(8, 5);

  TLayerCopyDataAction copy(Document.Layers);
  target.Layers.Enumerate(copy);
  const TLayerRefList& flat = target.Layers.GetFlatList();
  EXPECT_EQ(source.Layers(0), static_cast<TTestLayer*>(flat.Layers(0))->CopiedFrom);
  EXPECT_EQ(source.Layers(2), static_cast<TTestLayer*>(flat.Layers(2))->CopiedFrom);
  EXPECT_EQ(source.Layers(4), static_cast<TTestLayer*>(flat.Layers(4))->CopiedFrom);
  EXPECT_EQ(nullptr, static_cast<TTestLayer*>(flat.Layers(5))->CopiedFrom) << "another image size";

  // This layer is in no list, so the action is run on the item directly and takes its data from
  // the one source layer given.
  TTestLayer single(&target.Container);
  single.SetSize(8, 6);
  TLayerCopyDataAction fromOne(*source.Layers(2));
  single.Enumerate(fromOne);
  EXPECT_EQ(source.Layers(2), single.CopiedFrom);
}

}  // namespace
}  // namespace zv
