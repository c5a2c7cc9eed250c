// The gradient editor's status texts: the points of the active list, and the colour under the mouse
// cleared once.
#include <gtest/gtest.h>

#include "tests/ui/gradient/GradientTestSupport.h"
#include "ui/gradient/GradientStatus.h"

namespace zv {
namespace {

TEST(GradientStatus, TextsCountTheActiveListAndClearTheColourOnce) {
  TGradient gradient;
  test::ReadTwoNodes(gradient);
  TGradientStatusTexts status;
  gradient.ColorNodes().SelectNone();
  status.ShowList(&gradient);
  EXPECT_EQ(status.Text(0), " 2 control point(s)");
  EXPECT_EQ(status.Text(1), " Color");
  EXPECT_TRUE(status.ShowColor(0x0080FF));
  EXPECT_EQ(status.Text(3) + status.Text(4) + status.Text(5), " R: 255 G: 128 B: 0") << "red is the low byte";
  EXPECT_TRUE(status.ShowColor(std::nullopt));
  EXPECT_FALSE(status.ShowColor(std::nullopt)) << "clearing an empty colour changed something";
  status.ShowList(nullptr);
  EXPECT_EQ(status.Text(0), "");
}

}  // namespace
}  // namespace zv
