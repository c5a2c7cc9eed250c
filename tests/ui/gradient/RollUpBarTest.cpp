// A roll-up bar: rolled down and up again it gives back the height it took, and a roll while its
// window is laid out changes no height.
#include "ui/gradient/RollUpBar.h"

#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include "tests/support/TestApplication.h"

namespace zv {
namespace {

TEST(RollUpBar, RollingDownAndUpGivesBackTheHeightItTook) {
  test::EnsureBareApplication();
  QWidget window;
  TRollUpBar bar(&window, QStringLiteral("Bar"), QStringLiteral("Bar"), true);
  auto* layout = new QVBoxLayout(bar.Content());
  layout->setContentsMargins(0, 0, 0, 0);
  auto* inside = new QWidget(bar.Content());
  inside->setFixedHeight(50);
  layout->addWidget(inside);
  bool resizes = false;
  bar.Resizes = [&] { return resizes; };
  std::vector<std::pair<bool, int>> rolls;
  bar.OnRolled = [&](bool shown, int change) { rolls.emplace_back(shown, change); };

  bar.SetRolledUp(true);  // while the window is laid out: no height to give
  resizes = true;
  bar.SetRolledUp(false);
  bar.SetRolledUp(true);
  bar.SetRolledUp(true);  // already up: no roll
  EXPECT_TRUE(bar.IsRolledUp());
  EXPECT_TRUE(bar.Content()->isHidden());
  EXPECT_EQ(bar.Header()->arrowType(), Qt::RightArrow);
  ASSERT_EQ(rolls.size(), 3u);
  EXPECT_EQ(rolls[0], std::make_pair(false, 0));
  EXPECT_TRUE(rolls[1].first);
  EXPECT_EQ(rolls[1].second, 50);
  EXPECT_EQ(rolls[2], std::make_pair(false, -rolls[1].second)) << "rolling up gave back another height";
}

}  // namespace
}  // namespace zv
