// The animation adapters bound to the values of several layers of a fractal window's document: what
// the controls show, one undo step per edit, offsets, picks and rebinding.
#include <gtest/gtest.h>

#include <QLabel>

#include "engine/FracColoring.h"
#include "engine/FracLayerItems.h"
#include "engine/FracMapping.h"
#include "tests/ui/tools/ToolsTestSupport.h"
#include "engine/ExploreView.h"
#include "ui/base/Eyedropper.h"
#include "ui/tools/AnimAdapters.h"

namespace zv {
namespace {

std::string FloatText(IAnimatedObject* value) { return QueryIntf<IFloatValue>(value)->GetText(); }
int32_t Ordinal(IAnimatedObject* value) { return QueryIntf<IOrdinalValue>(value)->GetValue(); }

class AnimAdapters : public ::testing::Test {
protected:
  void SetUp() override {
    Doc = std::make_unique<test::TToolsDocument>();
    ASSERT_NE(Doc->Form, nullptr);
    ASSERT_EQ(Doc->LayerCount(), 3);
    HostWidget = std::make_unique<QWidget>();
  }
  void TearDown() override {
    Eyedropper().Cancel();
    HostWidget.reset();
    Doc.reset();
  }
  template <class A>
  void BindAll(A& adapter, const char* name) {
    adapter.BeginUpdate();
    for (int i = 0; i < 3; ++i) adapter.AddObject(Doc->Value(i, name));
    adapter.EndUpdate();
  }
  std::unique_ptr<test::TToolsDocument> Doc;
  std::unique_ptr<QWidget> HostWidget;
  QWidget* Host() { return HostWidget.get(); }
};

TEST_F(AnimAdapters, AnEditOfThreeLayersIsOneUndoStepAndMixedValuesAreWrittenOnlyWhenEdited) {
  auto* edit = new TAnimationEdit(Host());
  auto* label = new QLabel(Host());
  const TIntfRef<TAnimationFloatAdapter> adapter = CreateFloatAdapter(edit, label);
  EXPECT_FALSE(edit->isEnabled()) << "an unbound control is disabled";
  EXPECT_EQ(adapter->GetText(), "");
  BindAll(*adapter, "bail");
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_TRUE(label->isEnabled());
  EXPECT_TRUE(adapter->GetState() & ssDiffer) << "2, 2 and 3 differ";
  EXPECT_EQ(adapter->GetText(), "2") << "the first value's text";
  EXPECT_EQ(edit->text(), "") << "mixed values show nothing while the edit is not focused";

  // Binding again and reading change nothing.
  BindAll(*adapter, "bail");
  EXPECT_EQ(FloatText(Doc->Value(2, "bail")), "3");
  EXPECT_FALSE(Doc->Document().CanUndo()) << "showing mixed values wrote something";

  adapter->SetText("7.5");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FloatText(Doc->Value(i, "bail")), "7.5");
  EXPECT_TRUE(Doc->Document().CanUndo());
  Doc->Document().Undo();
  EXPECT_EQ(FloatText(Doc->Value(0, "bail")), "2");
  EXPECT_EQ(FloatText(Doc->Value(1, "bail")), "2");
  EXPECT_EQ(FloatText(Doc->Value(2, "bail")), "3");
  EXPECT_FALSE(Doc->Document().CanUndo()) << "the edit of three layers was more than one step";
}

TEST_F(AnimAdapters, OrdinalOffsetShowsTheValueLessTheOffsetAndWritesItBack) {
  auto* edit = new TAnimationEdit(Host());
  const TIntfRef<TAnimationOrdinalAdapter> adapter = CreateOrdinalAdapter(edit, nullptr);
  // (value, offset, shown)
  const struct {
    int32_t value, offset;
    const char* shown;
  } cases[] = {{5, 1, "4"}, {0, 1, "0"}, {5, 0, "5"}, {3, 5, "0"}};
  for (const auto& c : cases) {
    QueryIntf<IOrdinalValue>(Doc->Value(0, "steps"))->SetValue(c.value);
    adapter->BeginUpdate();
    adapter->AddObject(Doc->Value(0, "steps"), 0, c.offset);
    adapter->EndUpdate();
    EXPECT_EQ(adapter->GetText(), c.shown) << c.value << " with offset " << c.offset;
  }
  adapter->BeginUpdate();
  adapter->AddObject(Doc->Value(0, "steps"), 0, 1);
  adapter->EndUpdate();
  adapter->SetText("4");
  EXPECT_EQ(Ordinal(Doc->Value(0, "steps")), 5);
  EXPECT_EQ(adapter->GetText(), "4");
  // The range is the value's own, after the offset: 0..100 takes 99 (100) and refuses 100 (101).
  EXPECT_TRUE(adapter->IsValidText("99"));
  EXPECT_FALSE(adapter->IsValidText("100"));
  EXPECT_FALSE(adapter->IsValidText("4x"));
  EXPECT_FALSE(adapter->IsValidText("99999999999"));
}

// A whole-number parameter or a gradient offset below 0 (a power of -2, say) shows as it is: only a
// count from an offset stops at 0.
TEST_F(AnimAdapters, OrdinalWithoutOffsetShowsNegativeValues) {
  auto* edit = new TAnimationEdit(Host());
  const TIntfRef<TAnimationOrdinalAdapter> adapter = CreateOrdinalAdapter(edit, nullptr);
  IOrdinalValue& offset = Doc->Layer(0).GetInside().Offset();
  // (value, offset, shown)
  const struct {
    int32_t value, offset;
    const char* shown;
  } cases[] = {{-2, 0, "-2"}, {-2147483647, 0, "-2147483647"}, {-2, 1, "0"}, {7, 0, "7"}};
  for (const auto& c : cases) {
    offset.SetValue(c.value);
    adapter->BeginUpdate();
    adapter->AddObject(&offset, 0, c.offset);
    adapter->EndUpdate();
    EXPECT_EQ(adapter->GetText(), c.shown) << c.value << " with offset " << c.offset;
  }
  adapter->BeginUpdate();
  adapter->AddObject(&offset);
  adapter->EndUpdate();
  adapter->SetText("-5");
  EXPECT_EQ(offset.GetValue(), -5);
  EXPECT_EQ(adapter->GetText(), "-5");
}

TEST_F(AnimAdapters, ReadOnlyValuesLeaveTheControlDisabledAndNilBindsNothing) {
  auto* edit = new TAnimationEdit(Host());
  const TIntfRef<TAnimationFloatAdapter> adapter = CreateFloatAdapter(edit, nullptr);
  adapter->BeginUpdate();
  adapter->AddObject(nullptr);
  adapter->AddObject(Doc->Value(0, "bail"), afReadOnly);
  adapter->AddObject(Doc->Value(0, "steps"));  // not a float: not bound
  adapter->EndUpdate();
  EXPECT_EQ(adapter->Count(), 1);
  EXPECT_FALSE(adapter->GetState() & ssEnabled);
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_TRUE(adapter->GetState() & ssBound) << "a bound animated value offers the key commands";
}

TEST_F(AnimAdapters, AFloatPickPreviewsFallsBackWhenIdleAndWritesTheFinalValueIntoTheControlItStartedFrom) {
  auto* first = new TAnimationEdit(Host());
  auto* second = new TAnimationEdit(Host());
  const TIntfRef<TAnimationFloatAdapter> a = CreateFloatAdapter(first, nullptr);
  const TIntfRef<TAnimationFloatAdapter> b = CreateFloatAdapter(second, nullptr);
  BindAll(*a, "bail");
  b->AddObject(Doc->Value(0, "bail"));

  a->StartEyedrop();
  EXPECT_EQ(Eyedropper().Mode(), emScalarPick);
  EXPECT_EQ(first->GetEyedropState(), esEyedropper);
  EXPECT_EQ(second->GetEyedropState(), esNone);
  TComplexValue location;
  location.SetTexts("0.625", "-1");
  Eyedropper().PickValue(location, false);
  EXPECT_EQ(a->GetText(), "0.625");
  EXPECT_FALSE(a->GetState() & ssDiffer) << "a preview shows plainly";
  EXPECT_EQ(FloatText(Doc->Value(0, "bail")), "2") << "a preview wrote";
  Eyedropper().IdleCheck();  // the mouse over nothing: the bound value again
  EXPECT_EQ(a->GetText(), "2");
  a->SetText("9");
  EXPECT_EQ(FloatText(Doc->Value(0, "bail")), "2") << "a write during a pick was not dropped";

  location.SetTexts("1.25", "0");
  Eyedropper().PickValue(location, true);
  EXPECT_FALSE(Eyedropper().IsActive());
  EXPECT_EQ(first->GetEyedropState(), esNone);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FloatText(Doc->Value(i, "bail")), "1.25");
  EXPECT_EQ(first->text(), "1.25");
  Doc->Document().Undo();
  EXPECT_EQ(FloatText(Doc->Value(2, "bail")), "3") << "the pick was more than one step";
}

TEST_F(AnimAdapters, RebindingOrDestroyingCancelsOnlyTheOwnersPick) {
  auto* edit = new TAnimationEdit(Host());
  auto* other = new TAnimationEdit(Host());
  const TIntfRef<TAnimationFloatAdapter> adapter = CreateFloatAdapter(edit, nullptr);
  TIntfRef<TAnimationFloatAdapter> bystander = CreateFloatAdapter(other, nullptr);
  BindAll(*adapter, "bail");
  bystander->AddObject(Doc->Value(0, "bail"));

  adapter->StartExplore();
  ASSERT_TRUE(Eyedropper().IsExploring());
  ASSERT_NE(Eyedropper().View(), nullptr);
  EXPECT_EQ(Eyedropper().View()->StartValue().GetRealText(), "2") << "the view starts at the first value";
  bystander->BeginUpdate();
  bystander->EndUpdate();
  EXPECT_TRUE(Eyedropper().IsExploring()) << "another adapter's rebinding ended the pick";
  bystander.Reset();
  EXPECT_TRUE(Eyedropper().IsExploring()) << "another adapter's end ended the pick";

  TComplexValue location;
  location.SetTexts("5", "0");
  Eyedropper().PickValue(location, false);
  BindAll(*adapter, "bail");
  EXPECT_FALSE(Eyedropper().IsActive()) << "rebinding left the pick running";
  EXPECT_EQ(FloatText(Doc->Value(0, "bail")), "2") << "the cancelled pick wrote";
  EXPECT_EQ(adapter->GetText(), "2");

  {
    TIntfRef<TAnimationFloatAdapter> gone = CreateFloatAdapter(other, nullptr);
    gone->AddObject(Doc->Value(0, "bail"));
    gone->StartEyedrop();
    ASSERT_TRUE(Eyedropper().IsActive());
    SetScalarSubject(other, nullptr);
  }
  EXPECT_FALSE(Eyedropper().IsActive()) << "a freed adapter's pick goes on";
}

TEST_F(AnimAdapters, PreviewIntoWritesThePickedValueAtTheTargetsPlaceOnly) {
  // Layer 1 stands for the preview copy of layer 0: same formula, same structure.
  TLayerEngine& active = Doc->Layer(0);
  TLayerEngine& preview = Doc->Layer(1);
  Eyedropper().StartFloatPick(Doc->Value(0, "bail"), [](uint8_t, IFloatValue*) {});
  TComplexValue location;
  location.SetTexts("7.25", "3");
  Eyedropper().PickValue(location, false);
  Eyedropper().PreviewInto(preview, active);
  EXPECT_EQ(FloatText(Doc->Value(1, "bail")), "7.25");
  EXPECT_EQ(FloatText(Doc->Value(0, "bail")), "2") << "the active layer changed";
  EXPECT_EQ(FloatText(Doc->Value(2, "bail")), "3");
  // A place outside the parameters: the magnification.
  Eyedropper().StartFloatPick(active.GetMapping().MagnificationObject(), [](uint8_t, IFloatValue*) {});
  location.SetTexts("16", "0");
  Eyedropper().PickValue(location, false);
  Eyedropper().PreviewInto(preview, active);
  EXPECT_EQ(preview.GetMapping().Magnification().GetText(), "16");
  EXPECT_EQ(FloatText(Doc->Value(1, "bail")), "7.25") << "the magnification pick wrote a parameter";
  // A complex pick finds the seed, an integer pick the steps.
  Eyedropper().StartIntegerPick(Doc->Value(0, "steps"), [](uint8_t, int32_t) {});
  location.SetTexts("41.5", "0");
  Eyedropper().PickValue(location, false);
  Eyedropper().PreviewInto(preview, active);
  EXPECT_EQ(Ordinal(Doc->Value(1, "steps")), 42);
  EXPECT_EQ(Ordinal(Doc->Value(0, "steps")), 5);
}

TEST_F(AnimAdapters, PreviewIntoReachesTheColouringDensitiesOffsetsAndMaximumIterations) {
  TLayerEngine& active = Doc->Layer(0);
  TLayerEngine& preview = Doc->Layer(1);
  auto text = [](IInterface* value) {
    if (const TIntfRef<IFloatValue> f = QueryIntf<IFloatValue>(value)) return f->GetText();
    return std::to_string(QueryIntf<IOrdinalValue>(value)->GetValue());
  };
  const struct {
    const char* Place;
    IInterface* (*Of)(TLayerEngine&);
    bool Integer;
    const char* Picked;
    const char* Expected;
  } cases[] = {
      {"inside density", [](TLayerEngine& l) -> IInterface* { return &l.GetInside().Density(); }, false, "2.5", "2.5"},
      {"outside density", [](TLayerEngine& l) -> IInterface* { return &l.GetOutside().Density(); }, false, "0.75", "0.75"},
      {"maximum iterations", [](TLayerEngine& l) -> IInterface* { return &l.GetFormula().MaxIter(); }, true, "300.5", "300"},
      {"inside offset", [](TLayerEngine& l) -> IInterface* { return &l.GetInside().Offset(); }, true, "12", "12"},
      {"outside offset", [](TLayerEngine& l) -> IInterface* { return &l.GetOutside().Offset(); }, true, "7", "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Place);
    const std::string before = text(c.Of(active));
    if (c.Integer)
      Eyedropper().StartIntegerPick(c.Of(active), [](uint8_t, int32_t) {});
    else
      Eyedropper().StartFloatPick(c.Of(active), [](uint8_t, IFloatValue*) {});
    TComplexValue location;
    location.SetTexts(c.Picked, "0");
    Eyedropper().PickValue(location, false);
    Eyedropper().PreviewInto(preview, active);
    EXPECT_EQ(text(c.Of(preview)), c.Expected);
    EXPECT_EQ(text(c.Of(active)), before) << "the active layer changed";
    Eyedropper().Cancel();
  }
}

// The location of a layer as texts: centre, magnification, angle, stretch, skew and the three corners.
std::vector<std::string> Location(TMapping& mapping) {
  std::vector<std::string> texts = {mapping.Center().GetRealText(), mapping.Center().GetImagText(),
                                    mapping.Magnification().GetText(), mapping.Angle().GetText(),
                                    mapping.Stretch().GetText(), mapping.Skew().GetText()};
  mapping.UpdateCornersIfStale();
  for (int i = 0; i < 3; ++i) {
    texts.push_back(mapping.Corner(i).GetRealText());
    texts.push_back(mapping.Corner(i).GetImagText());
  }
  return texts;
}

long double Re(IComplexValue& value) { return TextToFloat(value.GetRealText()); }
long double Im(IComplexValue& value) { return TextToFloat(value.GetImagText()); }

TEST_F(AnimAdapters, ACornerOfTwoLayersShowsMixedAndAnEditIsOneStepThatUndoRestoresExactly) {
  auto* re = new TAnimationRealEdit(Host());
  auto* im = new TAnimationImagEdit(Host());
  const TIntfRef<TAnimationComplexAdapter> adapter = CreateComplexAdapter(re, im, nullptr, nullptr);
  TMapping& first = Doc->Layer(0).GetMapping();
  TMapping& third = Doc->Layer(2).GetMapping();
  QueryIntf<IFloatValue>(third.MagnificationObject())->SetText("2");
  const std::vector<std::string> firstBefore = Location(first), thirdBefore = Location(third);
  const std::vector<std::string> secondBefore = Location(Doc->Layer(1).GetMapping());
  adapter->BeginUpdate();
  for (TMapping* mapping : {&first, &third}) adapter->AddObject(CreateMappingCorner(*mapping, 0)->Value());
  adapter->EndUpdate();
  ASSERT_EQ(adapter->Count(), 2);
  EXPECT_TRUE(re->isEnabled());
  EXPECT_TRUE(adapter->GetState() & ssDiffer) << "the left top corners of magnification 1 and 2 differ";
  EXPECT_TRUE(adapter->GetState() & ssBound) << "a corner has the location's keys";
  // A 32 x 24 view of magnification 1 spans 4 x 3 around 0.
  EXPECT_EQ(adapter->GetRealText(), firstBefore[6]);
  EXPECT_DOUBLE_EQ(static_cast<double>(TextToFloat(adapter->GetRealText())), -2.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(TextToFloat(adapter->GetImagText())), 1.5);

  const int steps = Doc->Document().GetHistoryIndex();
  adapter->SetTexts("-1", "1");
  EXPECT_EQ(Doc->Document().GetHistoryIndex(), steps + 1) << "the edit of two layers' corners was not one step";
  EXPECT_FALSE(adapter->GetState() & ssDiffer);
  // Each layer keeps its right bottom corner, so its centre is the middle of the new diagonal.
  const struct {
    TMapping* Mapping;
    double Re, Im;
  } centres[] = {{&first, 0.5, -0.25}, {&third, 0, 0.125}};
  for (const auto& c : centres) {
    EXPECT_NEAR(static_cast<double>(Re(c.Mapping->Center())), c.Re, 1e-12);
    EXPECT_NEAR(static_cast<double>(Im(c.Mapping->Center())), c.Im, 1e-12);
    c.Mapping->UpdateCornersIfStale();
    EXPECT_NEAR(static_cast<double>(Re(c.Mapping->Corner(0))), -1, 1e-12);
    EXPECT_NEAR(static_cast<double>(Im(c.Mapping->Corner(0))), 1, 1e-12);
  }
  EXPECT_EQ(Location(Doc->Layer(1).GetMapping()), secondBefore) << "an unbound layer moved";

  Doc->Document().Undo();
  EXPECT_EQ(Doc->Document().GetHistoryIndex(), steps);
  EXPECT_EQ(Location(first), firstBefore);
  EXPECT_EQ(Location(third), thirdBefore);
}

TEST_F(AnimAdapters, CornerKeysAreTheLocationsKeys) {
  auto* re = new TAnimationRealEdit(Host());
  const TIntfRef<TAnimationComplexAdapter> adapter = CreateComplexAdapter(re, nullptr, nullptr, nullptr);
  TMapping& mapping = Doc->Layer(0).GetMapping();
  adapter->AddObject(CreateMappingCorner(mapping, 1)->Value());
  EXPECT_FALSE(adapter->IsKeyFrame());
  adapter->SetKeyFrame(true);
  EXPECT_TRUE(adapter->IsKeyFrame());
  for (IAnimatedObject* value : {mapping.CenterObject(), mapping.MagnificationObject(), mapping.AngleObject(),
                                 mapping.StretchObject(), mapping.SkewObject()})
    EXPECT_TRUE(value->IsKeyFrame());
  adapter->SetKeyFrame(false);
  EXPECT_FALSE(adapter->IsKeyFrame());
  EXPECT_FALSE(mapping.CenterObject()->IsKeyFrame());
}

TEST_F(AnimAdapters, ACornerOutlivesItsLayerWithoutReadingIt) {
  auto* re = new TAnimationRealEdit(Host());
  auto* im = new TAnimationImagEdit(Host());
  const TIntfRef<TAnimationComplexAdapter> adapter = CreateComplexAdapter(re, im, nullptr, nullptr);
  adapter->AddObject(CreateMappingCorner(Doc->Layer(1).GetMapping(), 2)->Value());
  const std::string shown = adapter->GetRealText();
  Doc->DeleteLayer(1);
  ASSERT_EQ(Doc->LayerCount(), 2);
  // Read, written and picked after the layer went: the last texts, nothing written, no pick.
  EXPECT_EQ(adapter->GetRealText(), shown);
  EXPECT_FALSE(adapter->IsValidRealText("1"));
  const int steps = Doc->Document().GetHistoryIndex();
  adapter->SetTexts("1", "1");
  EXPECT_EQ(Doc->Document().GetHistoryIndex(), steps);
  EXPECT_EQ(adapter->PickTarget(), nullptr);
  adapter->BeginUpdate();
  adapter->EndUpdate();
}

TEST_F(AnimAdapters, PreviewIntoMovesThePreviewsLocationByThePickedCorner) {
  TLayerEngine& active = Doc->Layer(0);
  TLayerEngine& preview = Doc->Layer(1);
  auto* re = new TAnimationRealEdit(Host());
  auto* im = new TAnimationImagEdit(Host());
  const TIntfRef<TAnimationComplexAdapter> adapter = CreateComplexAdapter(re, im, nullptr, nullptr);
  for (int corner = 0; corner < 3; ++corner) {
    SCOPED_TRACE(corner);
    const std::vector<std::string> activeBefore = Location(active.GetMapping());
    adapter->BeginUpdate();
    adapter->AddObject(CreateMappingCorner(active.GetMapping(), corner)->Value());
    adapter->EndUpdate();
    // The last corner is explored: the explorer starts around the corner's value.
    if (corner == 2) {
      adapter->StartExplore();
      ASSERT_TRUE(Eyedropper().IsExploring());
      ASSERT_TRUE(Eyedropper().View());
      EXPECT_EQ(Eyedropper().View()->StartValue().GetRealText(), activeBefore[10]);
      EXPECT_EQ(Eyedropper().View()->StartValue().GetImagText(), activeBefore[11]);
    } else {
      adapter->StartEyedrop();
    }
    ASSERT_TRUE(Eyedropper().IsActive());
    TComplexValue location;
    location.SetTexts("3", "-2.5");
    Eyedropper().PickValue(location, false);
    EXPECT_EQ(adapter->GetRealText(), "3") << "the control shows the previewed corner";
    Eyedropper().PreviewInto(preview, active);
    TMapping& moved = preview.GetMapping();
    moved.UpdateCornersIfStale();
    EXPECT_NEAR(static_cast<double>(Re(moved.Corner(corner))), 3, 1e-12);
    EXPECT_NEAR(static_cast<double>(Im(moved.Corner(corner))), -2.5, 1e-12);
    EXPECT_NE(Location(moved), activeBefore) << "the preview did not move";
    EXPECT_EQ(Location(active.GetMapping()), activeBefore) << "the active layer changed";
    Eyedropper().Cancel();
    // The next corner starts from the same location.
    moved.Center().SetTexts(active.GetMapping().Center().GetRealText(), active.GetMapping().Center().GetImagText());
    moved.Magnification().SetText(active.GetMapping().Magnification().GetText());
    moved.Angle().SetText(active.GetMapping().Angle().GetText());
    moved.Stretch().SetText(active.GetMapping().Stretch().GetText());
    moved.Skew().SetText(active.GetMapping().Skew().GetText());
  }
}

TEST_F(AnimAdapters, ComplexAndColourAdaptersWriteEveryValue) {
  auto* re = new TAnimationRealEdit(Host());
  auto* im = new TAnimationImagEdit(Host());
  const TIntfRef<TAnimationComplexAdapter> complex = CreateComplexAdapter(re, im, nullptr, nullptr);
  BindAll(*complex, "seed");
  complex->SetTexts("0.5", "-0.25");
  complex->SetImagText("0.75");
  for (int i = 0; i < 3; ++i) {
    const TIntfRef<IComplexValue> value = QueryIntf<IComplexValue>(Doc->Value(i, "seed"));
    EXPECT_EQ(value->GetRealText() + "/" + value->GetImagText(), "0.5/0.75");
  }
  EXPECT_EQ(re->text(), "0.5");

  auto* selector = new TAnimationColorSelector(Host());
  const TIntfRef<TAnimationColorAdapter> color = CreateColorAdapter(selector, nullptr);
  BindAll(*color, "tint");
  color->SetColor(0x0000FF, 128);  // red in the low byte of a screen colour
  for (int i = 0; i < 3; ++i) EXPECT_EQ(QueryIntf<IColorValue>(Doc->Value(i, "tint"))->GetColor(), 0x80FF0000u);
  EXPECT_EQ(color->GetColor(), 0x0000FFu);
  EXPECT_EQ(color->GetOpacity(), 128);
}

TEST_F(AnimAdapters, DirectAdapterReportsThroughItsCallbackAndShowsMixed) {
  auto* edit = new TAnimationEdit(Host());
  std::vector<int32_t> sent;
  const TIntfRef<TAnimationOrdinalDirectAdapter> adapter = CreateOrdinalDirectAdapter(
      edit, nullptr, -5, 5, [&](IAnimationScalarSubject*, int32_t value) { sent.push_back(value); });
  EXPECT_EQ(adapter->GetText(), "");
  adapter->BeginUpdate();
  adapter->AddValue(3);
  adapter->AddValue(4);
  adapter->EndUpdate();
  EXPECT_EQ(adapter->GetState(), ssEnabled | ssDiffer);
  EXPECT_EQ(adapter->GetText(), "3");
  EXPECT_FALSE(adapter->IsValidText("6"));
  adapter->SetText("6");
  adapter->SetText("-5");
  EXPECT_EQ(sent, std::vector<int32_t>{-5});
}

}  // namespace
}  // namespace zv
