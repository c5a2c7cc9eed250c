/*
 * Exercises a list of transformations through inserting, deleting and moving, and checks which
 * notices it sends, then checks how a single transformation is read from and written to parameter
 * text. A fixture connects the list's callbacks to a probe that logs them as strings, so a test
 * compares one vector to verify both the kind and the order of events. Filling and selecting clear
 * that log, which leaves just the events of the step under test. Edits of the list log "before",
 * an undo caption and "after", while a change inside a transformation logs a single entry.
 */
#include "engine/FracTransforms.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/anim/AnimController.h"

namespace zv {
namespace {

// Records the list's events in order.
struct TListProbe {
  std::vector<std::string> Events;
  void Before(TObject*) { Events.push_back("before"); }
  void After(TObject*) { Events.push_back("after"); }
  void Undoable(TObject*, const std::string& caption) { Events.push_back("undo " + caption); }
  void Value(TObject*) { Events.push_back("value"); }
  void Solid(TObject*) { Events.push_back("solid"); }
};

// Member order matters: Container holds a pointer to Controller and List one to Container, so each
// must be built before its user and destroyed after it. The callbacks capture the address of
// Probe, so a copied fixture would still log into the original.
struct TListFixture {
  TAnimationController Controller;
  TAnimationContainer Container{TIntfRef<IAnimationController>(&Controller)};
  TFloatConfiguration Configuration;
  TTransformList List{&Container};
  TListProbe Probe;

  TListFixture() {
    List.OnBeforeChange = [probe = &Probe](TObject* sender) { probe->Before(sender); };
    List.OnAfterChange = [probe = &Probe](TObject* sender) { probe->After(sender); };
    List.OnUndoableChange = [probe = &Probe](TObject* sender, const std::string& caption) {
      probe->Undoable(sender, caption);
    };
    List.OnValueChange = [probe = &Probe](TObject* sender) { probe->Value(sender); };
    List.OnSolidColorChange = [probe = &Probe](TObject* sender) { probe->Solid(sender); };
  }
  // The new transformation knows its list but is not in it; the caller owns it until Insert takes
  // it.
  std::unique_ptr<TTransform> New() { return std::make_unique<TTransform>(&List, Configuration); }
  // count transformations, captions "0", "1", ...; the probe starts empty.
  void Fill(int count) {
    for (int i = 0; i < count; ++i) {
      auto transform = New();
      transform->SetCaption(std::to_string(i));
      // Inserting at Count() appends, so each caption equals the starting index.
      List.Insert(List.Count(), std::move(transform));
    }
    Probe.Events.clear();
  }
  std::string Order() const {
    std::string order;
    // Joined captions show the order at a glance, but are unambiguous only while each has one
    // digit, that is up to ten items.
    for (int32_t i = 0; i < List.Count(); ++i) order += List.Items(i)->Caption();
    return order;
  }
  void Select(const std::vector<int>& indexes) {
    // Selecting fires value events, which the clear below drops. Selections add up: items selected
    // earlier stay selected.
    for (int i : indexes) List.Items(i)->SetSelected(true);
    Probe.Events.clear();
  }
};

TEST(TransformList, InsertionFiresItsEventsInOrder) {
  TListFixture f;
  f.List.Insert(0, f.New());
  EXPECT_EQ(f.Probe.Events, (std::vector<std::string>{"before", "undo Add Transformation", "after"}));
}

TEST(TransformList, TheBatchClosesEvenWhenAHandlerRaises) {
  TListFixture f;
  f.Fill(2);
  // Logs the call before throwing, so the log proves that the undo notice was reached and that
  // "after" followed it.
  struct TRaiser {
    TListProbe* Probe;
    void Undoable(TObject*, const std::string& caption) {
      Probe->Events.push_back("undo " + caption);
      throw Exception("refused");
    }
  } raiser{&f.Probe};
  // Installed after Fill, whose own insertions would otherwise throw.
  f.List.OnUndoableChange = [&raiser](TObject* sender, const std::string& caption) {
    raiser.Undoable(sender, caption);
  };
  EXPECT_THROW(f.List.Insert(1, f.New()), Exception);
  EXPECT_THROW(f.List.Delete(0), Exception);
  // Each failed call still logs "after". Without it, a listener that began a batch on "before"
  // would never see it end.
  EXPECT_EQ(f.Probe.Events, (std::vector<std::string>{"before", "undo Add Transformation", "after", "before",
                                                      "undo Delete Transformation", "after"}));
  // Select also empties the log, so the check below sees the move alone.
  f.Select({0});
  EXPECT_THROW(f.List.MoveSelected(0, 1), Exception);
  EXPECT_EQ(f.Probe.Events, (std::vector<std::string>{"before", "undo Move Transformation", "after"}));
}

TEST(TransformList, TheTransformationPastTheLimitIsRefusedAndNothingChanges) {
  TListFixture f;
  f.Fill(MaxTransformCount);
  TTransform* last = f.List.Items(MaxTransformCount - 1);
  auto extra = f.New();
  TTransform* kept = extra.get();
  try {
    // std::move only casts; the pointer changes hands when the list takes it. The refusal must
    // come before that, which is why extra can still be compared with kept below.
    f.List.Insert(0, std::move(extra));
    FAIL() << "the 1025th transformation was taken";
  } catch (const ETransformListError& error) {
    EXPECT_STREQ(error.what(), "Cannot add more than 1024 transformations");
  }
  EXPECT_EQ(f.List.Count(), MaxTransformCount);
  // The same object in the last slot shows that the refused insertion at 0 shifted nothing.
  EXPECT_EQ(f.List.Items(MaxTransformCount - 1), last);
  EXPECT_EQ(f.List.IndexOf(kept), -1);
  EXPECT_EQ(extra.get(), kept) << "the creator keeps and frees it";
  EXPECT_TRUE(f.Probe.Events.empty()) << "no event fires";
}

TEST(TransformList, DeleteSelectedCaptionsByCount) {
  TListFixture f;
  f.Fill(5);
  f.List.DeleteSelected();
  EXPECT_TRUE(f.Probe.Events.empty()) << "nothing selected: no event, no undo step";
  f.Select({1, 3});
  f.List.DeleteSelected();
  EXPECT_EQ(f.Order(), "024");
  EXPECT_EQ(f.Probe.Events, (std::vector<std::string>{"before", "undo Delete 2 Transformations", "after"}));
  // Index 0 is now the item captioned "0" in "024". A single deletion gets the caption without a
  // number, the same as Delete below.
  f.Select({0});
  f.List.DeleteSelected();
  EXPECT_EQ(f.Order(), "24");
  EXPECT_EQ(f.Probe.Events, (std::vector<std::string>{"before", "undo Delete Transformation", "after"}));
  f.Probe.Events.clear();
  f.List.Delete(1);
  EXPECT_EQ(f.Order(), "2");
  EXPECT_EQ(f.Probe.Events, (std::vector<std::string>{"before", "undo Delete Transformation", "after"}));
}

// One drag: the item at From is dropped at To while the items in Selected are marked. Order is the
// expected sequence of captions afterwards.
struct TMoveCase {
  const char* Name;
  std::vector<int> Selected;
  int From, To;
  const char* Order;
  const char* Caption;  // empty: no event
};

class TransformListMove : public testing::TestWithParam<TMoveCase> {};

TEST_P(TransformListMove, GathersTheSelectedAtTheDrop) {
  const TMoveCase& c = GetParam();
  TListFixture f;
  f.Fill(6);
  f.Select(c.Selected);
  // Moving up, the selected items at or below the drop line up from To onwards; moving down, the
  // last of them ends at To. With 0 and 2 dropped from 0 to 4, the result 134025 has 2 at index 4
  // and 0 just before it.
  f.List.MoveSelected(c.From, c.To);
  EXPECT_EQ(f.Order(), c.Order);
  if (*c.Caption == 0) {
    EXPECT_TRUE(f.Probe.Events.empty());
  } else {
    EXPECT_EQ(f.Probe.Events, (std::vector<std::string>{"before", std::string("undo ") + c.Caption, "after"}));
  }
}

// The caption counts items that change place, not selected ones. In UpThreeOneInPlace item 1
// already sits at the drop, so 3 and 5 make two; in OtherSideStays item 0 lies above the drop and
// stays, so one moves. AllInPlace moves nothing and expects no event. The lambda turns Name into
// the test name suffix, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransformListMove,
    testing::Values(TMoveCase{"UpOne", {4}, 4, 1, "041235", "Move Transformation"},
                    TMoveCase{"DownOne", {1}, 1, 4, "023415", "Move Transformation"},
                    TMoveCase{"UpThreeOneInPlace", {1, 3, 5}, 5, 1, "013524", "Move 2 Transformations"},
                    TMoveCase{"AllInPlace", {2, 3}, 4, 2, "012345", ""},
                    TMoveCase{"DownKeepsOrder", {0, 2}, 0, 4, "134025", "Move 2 Transformations"},
                    TMoveCase{"OtherSideStays", {0, 5}, 5, 2, "015234", "Move Transformation"}),
    [](const testing::TestParamInfo<TMoveCase>& info) { return std::string(info.param.Name); });

TEST(TransformList, TransformationChangesReachTheList) {
  TListFixture f;
  f.Fill(2);
  f.List.Items(0)->SetEnabled(false);
  f.List.Items(0)->SetEnabled(true);
  f.List.Items(1)->SetSelected(true);
  f.List.Items(1)->SolidColor().SetColor(0xFF00FF00u);
  // Enabling and disabling are undoable, whereas selecting and recolouring report through their
  // own callbacks without an undo caption.
  EXPECT_EQ(f.Probe.Events, (std::vector<std::string>{"undo Disable Transformation", "undo Enable Transformation",
                                                      "value", "solid"}));
}

// ---- the transformation's keys

std::unique_ptr<TParReader> TransformsReaderOf(const std::string& body) {
  // Wraps the body in a named entry with braces, so a test supplies just the section and its keys.
  return TParReader::CreateFromText("Test {\r\n" + body + "\r\n}\r\n");
}

std::string Written(TTransform& transform) {
  TParWriter writer;
  transform.SaveToPar(writer);
  writer.Finish();
  return writer.ToString();
}

TEST(Transform, EnabledIsWrittenOnlyWhenOff) {
  TListFixture f;
  f.Fill(1);
  TTransform& t = *f.List.Items(0);
  t.LoadFromPar(*TransformsReaderOf("transform:\r\n  caption=\"Twist\""));
  EXPECT_TRUE(t.IsEnabled()) << "a section without enabled reads as enabled";
  // Leaving the key out works only because reading a missing key gives the same default; changing
  // one side alone would alter saved transformations.
  EXPECT_EQ(Written(t).find("enabled"), std::string::npos);
  EXPECT_EQ(Written(t).find("solid"), std::string::npos) << "opaque black is not written";
  f.Probe.Events.clear();
  t.LoadFromPar(*TransformsReaderOf("transform:\r\n  enabled=NO"));
  EXPECT_FALSE(t.IsEnabled());
  // Loading reports the change just as SetEnabled does. The value is read without regard to case
  // here, NO, and written in lower case.
  EXPECT_EQ(f.Probe.Events, std::vector<std::string>{"undo Disable Transformation"});
  EXPECT_NE(Written(t).find("enabled=no"), std::string::npos) << Written(t);
}

TEST(Transform, BadValuesAreReaderErrors) {
  TListFixture f;
  f.Fill(1);
  TTransform& t = *f.List.Items(0);
  // Three ways to fail: a value that is neither yes nor no, text without the transform section,
  // and a colour that is not a number.
  EXPECT_THROW(t.LoadFromPar(*TransformsReaderOf("transform:\r\n  enabled=maybe")), EInvalidParFile);
  EXPECT_THROW(t.LoadFromPar(*TransformsReaderOf("formula:\r\n  enabled=no")), EInvalidParFile);
  EXPECT_THROW(t.LoadFromPar(*TransformsReaderOf("transform:\r\n  solid=red")), EInvalidParFile);
}

TEST(Transform, TheSolidDefaultIsTheReadersAndIsRestored) {
  TListFixture f;
  f.Fill(1);
  TTransform& t = *f.List.Items(0);
  // The text has no solid key, so the colour passed in becomes the transformation's colour.
  t.LoadFromParWithSolid(*TransformsReaderOf("transform:\r\n  enabled=yes"), 0xFF0000FFu);
  EXPECT_EQ(t.SolidColor().GetColor(), 0xFF0000FFu);
  EXPECT_EQ(t.DefaultSolidColor(), TTransform::OpaqueBlack);
  // Colours are written in decimal: 4278190335 is 0xFF0000FF. It is written because it differs
  // from opaque black, the default restored after loading.
  EXPECT_NE(Written(t).find("solid=4278190335"), std::string::npos) << Written(t);
  // The default must also be restored when reading throws, or later loads and saves would use the
  // wrong one.
  EXPECT_THROW(t.LoadFromParWithSolid(*TransformsReaderOf("transform:\r\n  enabled=x"), 0xFF00FF00u), EInvalidParFile);
  EXPECT_EQ(t.DefaultSolidColor(), TTransform::OpaqueBlack);
}

}  // namespace
}  // namespace zv
