// The gradient editor's status texts: the points of the active list, and the colour under the mouse
// cleared once.
#include <gtest/gtest.h>

#include "document/FracParReaders.h"
#include "engine/FracGradient.h"
#include "ui/gradient/GradientStatus.h"

namespace zv {
namespace {

// Red at 100 and blue at 300, one opaque opacity point.
const char* const TwoNodes =
    "Test {\r\ngradient:\r\n  title=\"Two\" smooth=no index=100 color=4294901760 index=300 color=4278190335\r\n"
    "opacity:\r\n  smooth=no index=0 opacity=255\r\n}\r\n";

void ReadTwoNodes(TGradient& gradient) {
  auto reader = TCollectionParReader::CreateFromText(TwoNodes);
  gradient.ReadFromPar(*reader, grEntryComments | grClearHistory | grMarkUnmodified);
}

TEST(GradientStatus, TextsCountTheActiveListAndClearTheColourOnce) {
  TGradient gradient;
  ReadTwoNodes(gradient);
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
