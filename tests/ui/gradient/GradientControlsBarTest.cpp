// The gradient editor's Controls bar on its own: the inputs show none, mixed or a number for the
// selection and report only what is typed.
#include <QSpinBox>
#include <gtest/gtest.h>

#include "tests/support/TestApplication.h"
#include "tests/ui/gradient/GradientTestSupport.h"
#include "ui/gradient/GradientControlsBar.h"

namespace zv {
namespace {

// Shows the bar a two-node gradient under different selections and gathers what OnEdit reports in
// one list. That list must still be empty after the Show calls, which proves that filling the
// inputs is not taken for typing; only then are values set as a user would. TEdit's defaulted
// equality lets the whole list be compared at once.
struct TEdit {
  int Input;
  int Value;
  bool operator==(const TEdit&) const = default;
};

TEST(GradientControlsBar, InputsShowNoneMixedOrANumberAndReportOnlyWhatIsTyped) {
  test::EnsureBareApplication();
  TGradient gradient;
  test::ReadTwoNodes(gradient);
  TGradientControlsBar bar(nullptr);
  std::vector<TEdit> edits;
  bar.OnEdit = [&](int input, int value) { edits.push_back({input, value}); };

  bar.Show(nullptr, false);
  for (int i = 0; i < GradientInputCount; ++i) EXPECT_FALSE(bar.Input(i)->isEnabled()) << "without a gradient " << i;

  TGradientColorItems& colors = gradient.ColorNodes();
  colors.SelectNone();
  colors.Nodes(1)->SetSelected(true);
  bar.Show(&gradient, false);
  EXPECT_EQ(bar.Input(giPosition)->value(), 300);
  EXPECT_EQ(bar.Input(giRed)->value(), 0);
  EXPECT_EQ(bar.Input(giBlue)->value(), 255);
  EXPECT_FALSE(bar.Input(giOpacity)->isEnabled()) << "the opacity of a colour list";
  // With both points selected a common value is still shown as a number, while differing reds
  // leave the input enabled but blank, so that a new common red can be typed.
  colors.SelectAll();
  bar.Show(&gradient, false);
  EXPECT_FALSE(bar.Input(giPosition)->isEnabled()) << "two points have no one position";
  EXPECT_TRUE(bar.Input(giRed)->isEnabled()) << "differing reds";
  EXPECT_EQ(bar.Input(giRed)->text().trimmed(), "");
  EXPECT_EQ(bar.Input(giGreen)->value(), 0) << "a common green";
  EXPECT_TRUE(edits.empty()) << "shown values came back as edits";

  bar.Input(giGreen)->setValue(7);
  // The input's minimum stands for empty text, so it must add no second pair after green 7.
  bar.Input(giGreen)->setValue(bar.Input(giGreen)->minimum());  // emptied: no value to give
  EXPECT_EQ(edits, std::vector<TEdit>({{giGreen, 7}}));
}

}  // namespace
}  // namespace zv
