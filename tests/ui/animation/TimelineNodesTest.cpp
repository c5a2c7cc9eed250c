// The Timeline window's rows on a real document: selections carried over a rebinding by key
// identity, a replaced layer item getting a node of its class, and a formula's parameter rows let go
// at once when its compiler replaces the parameter list.
#include "compiler/CompParameters.h"
#include "document/FracMain.h"
#include "engine/FracEngine.h"
#include "engine/FracFormula.h"
#include "engine/FracLayerGroups.h"
#include "engine/FracMapping.h"
#include "tests/ui/animation/AnimationTestSupport.h"
#include "ui/animation/core/TimelineNodes.h"

namespace zv {
namespace {

class TimelineNodesTest : public test::FractalWindowTest {
protected:
  TTimelineNode& Layer(TFractalTimelineNode& root) { return *root.GetChild(0); }
  TTimelineNode& Magnification(TFractalTimelineNode& root) { return *Layer(root).GetChild(2)->GetChild(1); }
  TTimelineNode& Formula(TFractalTimelineNode& root) { return *Layer(root).GetChild(4); }
};

TEST_F(TimelineNodesTest, SelectedKeysSurviveARebindingByIdentityAndTheLastGoneSelectsTheRow) {
  TFractalForm* window = Open(100);
  ASSERT_TRUE(window);
  TInteractiveFractal& document = window->Document();
  IAnimatedObject* value = document.GetActiveEngine()->GetMapping().MagnificationObject();
  for (int32_t frame : {10, 20, 30}) value->AddKey(frame);
  TFractalTimelineNode root;
  root.Bind(&document, "Set");
  TTimelineNode& row = Magnification(root);
  ASSERT_EQ("Magnification", row.GetCaption());
  row.SelectKey(0, true);
  row.SelectKey(2, true);
  ASSERT_EQ(tsKeys, row.Selection());

  // The key at 10 goes: the one at 30 is now key 1 and still selected.
  value->DeleteKey(0);
  root.Bind(&document, "Set");
  EXPECT_EQ(tsKeys, row.Selection());
  EXPECT_FALSE(row.IsKeySelected(0));
  EXPECT_TRUE(row.IsKeySelected(1));
  // The last selected key goes too: the row is selected whole.
  value->DeleteKey(1);
  root.Bind(&document, "Set");
  EXPECT_EQ(tsWhole, row.Selection());
}

TEST_F(TimelineNodesTest, ClearingSelectionsBelowARowMakesNoRowThatWasNotMade) {
  TFractalForm* window = Open(100);
  ASSERT_TRUE(window);
  window->Document().GetActiveEngine()->GetMapping().MagnificationObject()->AddKey(5);
  TFractalTimelineNode root;
  root.Bind(&window->Document(), "Set");
  ASSERT_GT(root.GetChildCount(), 0);
  // A collapsed document whose layers were never shown: nothing is made.
  root.ClearSelectionsBelow();
  for (int32_t i = 0; i < root.GetChildCount(); ++i) EXPECT_EQ(nullptr, root.ExistingChild(i)) << "layer " << i;

  // A layer that was shown, with a selected key deep down: that selection goes, the layer's other
  // containers stay unmade, and the collapsed row keeps its own selection.
  auto& layer = static_cast<TContainerTimelineNode&>(Layer(root));
  TTimelineNode& row = Magnification(root);
  row.SelectKey(0, true);
  layer.SetSelection(tsWhole);
  std::vector<int32_t> unmade;
  for (int32_t i = 0; i < layer.GetChildCount(); ++i) {
    auto* child = dynamic_cast<TContainerTimelineNode*>(layer.ExistingChild(i));
    for (int32_t j = 0; child && j < child->GetChildCount(); ++j)
      if (!child->ExistingChild(j)) unmade.push_back(i * 100 + j);
  }
  layer.ClearSelectionsBelow();
  EXPECT_EQ(tsNone, row.Selection());
  EXPECT_EQ(tsWhole, layer.Selection());
  for (int32_t at : unmade) {
    auto* child = dynamic_cast<TContainerTimelineNode*>(layer.ExistingChild(at / 100));
    EXPECT_EQ(nullptr, child ? child->ExistingChild(at % 100) : nullptr) << "row " << at / 100 << "." << at % 100;
  }
}

TEST_F(TimelineNodesTest, DeselectingTheLastSelectedKeyClearsTheRow) {
  TFractalForm* window = Open(100);
  ASSERT_TRUE(window);
  window->Document().GetActiveEngine()->GetMapping().MagnificationObject()->AddKey(5);
  TFractalTimelineNode root;
  root.Bind(&window->Document(), "Set");
  TTimelineNode& row = Magnification(root);
  row.SelectKey(0, true);
  EXPECT_TRUE(row.IsKeySelected(0));
  row.SelectKey(0, false);
  EXPECT_EQ(tsNone, row.Selection());
  // A partial state is only made by keys: asked for, it is stored as none.
  row.SetSelection(tsKeys);
  EXPECT_EQ(tsNone, row.Selection());
}

TEST_F(TimelineNodesTest, AGroupReplacedByALayerAtItsPositionGetsALayerNode) {
  TFractalForm* window = Open(100);
  ASSERT_TRUE(window);
  TInteractiveFractal& document = window->Document();
  document.NewGroup("Group");
  TFractalTimelineNode root;
  root.Bind(&document, "Set");
  TLayerItemList& items = document.GetLayers();
  ASSERT_EQ(2, root.GetChildCount());
  int group = -1;
  for (int i = 0; i < items.Count(); ++i)
    if (dynamic_cast<TLayerGroup*>(items.Items(i))) group = i;
  ASSERT_GE(group, 0);
  ASSERT_EQ("Group", root.GetChild(group)->GetCaption());
  EXPECT_EQ(2, root.GetChild(group)->GetChildCount());  // merge mode and opacity; no items
  {
    TFractalUpdate update(document);
    items.Delete(group);
    document.NewLayer("Replacement");
  }
  root.Bind(&document, "Set");
  ASSERT_EQ(items.Count(), root.GetChildCount());
  for (int i = 0; i < items.Count(); ++i) {
    EXPECT_EQ(items.Items(i)->GetCaption(), root.GetChild(i)->GetCaption());
    // A layer's node shows its location, transformations, formula, colourings and gradient.
    EXPECT_EQ(dynamic_cast<TLayerGroup*>(items.Items(i)) ? 2 : 8, root.GetChild(i)->GetChildCount());
  }
}

TEST_F(TimelineNodesTest, AFormulasParameterRowsLetGoAtOnceWhenItsListIsReplaced) {
  test::WriteFile(FFolder / "Param.zfm",
            "Param {\ninit:\n  z = 0\nloop:\n  z = sqr(z) + #pixel\nbailout:\n  |z| <= @bail\ndefault:\n"
            "  float param bail\n    caption = \"Bailout\"\n    default = 4.0\n  endparam\n}\n");
  TFractalForm* window = Open(100);
  ASSERT_TRUE(window);
  TInteractiveFractal& document = window->Document();
  TFormula& formula = document.GetActiveEngine()->GetFormula();
  {
    TFractalUpdate update(document);
    formula.SelectFormula(FFolder / "Param.zfm", "Param");
  }
  TFractalTimelineNode root;
  int replaced = 0;
  root.OnParamsReplaced = [&] { ++replaced; };
  root.Bind(&document, "Set");
  TTimelineNode& node = Formula(root);
  ASSERT_EQ(3, node.GetChildCount());
  EXPECT_EQ("Bailout", node.GetChild(2)->GetCaption());
  // A reload replaces the list: the row is gone before anything else runs, and the window is told.
  {
    TFractalUpdate update(document);
    formula.Reload();
  }
  EXPECT_GE(replaced, 1);
  EXPECT_EQ(2, node.GetChildCount());
  root.Bind(&document, "Set");
  ASSERT_EQ(3, node.GetChildCount());
  EXPECT_NE(nullptr, node.GetChild(2)->GetAnimatedObject());

  // A value changes, the list stays: the row, bound to the same value, keeps its selected keys.
  TTimelineNode* row = node.GetChild(2);
  IAnimatedObject* bail = row->GetAnimatedObject();
  ASSERT_NE(nullptr, bail);
  for (int32_t frame : {10, 20}) bail->AddKey(frame);
  root.Bind(&document, "Set");
  row->SelectKey(1, true);
  replaced = 0;
  {
    TFractalUpdate update(document);
    formula.Params().Find("bail", nsParameters)->Value()->SetValueText("6");
  }
  EXPECT_EQ(0, replaced) << "a value change was announced as a new list";
  ASSERT_EQ(3, node.GetChildCount());
  ASSERT_EQ(row, node.GetChild(2)) << "the row was made anew";
  root.Bind(&document, "Set");
  ASSERT_EQ(row, node.GetChild(2));
  EXPECT_EQ(bail, row->GetAnimatedObject());
  EXPECT_EQ(tsKeys, row->Selection()) << "the selected key was dropped";
}

}  // namespace
}  // namespace zv
