#include "framework/controls/WrapRowLayout.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QWidget>
#include <string>

#include "tests/framework/controls/ControlTestSupport.h"

namespace zv {
namespace {

// A widget with the size hint and minimum width a test gives it.
class TSizedWidget : public QWidget {
public:
  TSizedWidget(QWidget* parent, int minimum, int hint, QSizePolicy::Policy policy) : QWidget(parent), FHint(hint, 20) {
    setMinimumSize(minimum, 20);
    setSizePolicy(policy, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return FHint; }

private:
  QSize FHint;
};

// Two groups of 94 pixels at least: a box that expands (50 to 80 wide at its hint) with a fixed button
// of 40, and two fixed buttons of 60 and 30; 4 pixels between widgets, groups and lines.
struct TWrapRow : private test::TApplicationFirst {
  QWidget owner;
  TSizedWidget* box;
  TSizedWidget* button;
  TSizedWidget* first;
  TSizedWidget* last;
  TWrapRowLayout* row;
  TWrapRow() {
    row = new TWrapRowLayout(&owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* places = new QHBoxLayout();
    auto* commands = new QHBoxLayout();
    places->setSpacing(4);
    commands->setSpacing(4);
    box = new TSizedWidget(&owner, 50, 80, QSizePolicy::Expanding);
    button = new TSizedWidget(&owner, 40, 40, QSizePolicy::Fixed);
    first = new TSizedWidget(&owner, 60, 60, QSizePolicy::Fixed);
    last = new TSizedWidget(&owner, 30, 30, QSizePolicy::Fixed);
    places->addWidget(box, 1);
    places->addWidget(button);
    commands->addWidget(first);
    commands->addWidget(last);
    row->AddGroup(places);
    row->AddGroup(commands);
  }
  void Arrange(int width) {
    row->setGeometry(QRect(0, 0, width, row->heightForWidth(width)));
  }
};

std::string Place(const QWidget* widget) {
  const QRect r = widget->geometry();
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width());
}

struct TWrapCase {
  const char* name;
  int width;
  int height;  // of the row
  const char* box;
  const char* button;
  const char* first;
  const char* last;
};

class WrapRowLayoutTest : public ::testing::TestWithParam<TWrapCase> {};

TEST_P(WrapRowLayoutTest, GroupsLieSideBySideWhileTheyFitAndWrapOtherwise) {
  const TWrapCase& c = GetParam();
  TWrapRow row;
  row.Arrange(c.width);
  EXPECT_EQ(row.row->heightForWidth(c.width), c.height);
  EXPECT_EQ(Place(row.box), c.box);
  EXPECT_EQ(Place(row.button), c.button);
  EXPECT_EQ(Place(row.first), c.first);
  EXPECT_EQ(Place(row.last), c.last);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, WrapRowLayoutTest,
    ::testing::Values(
        // The box grows to its hint, and then takes the rest as the one group that expands.
        TWrapCase{"Wide", 300, 20, "0,0 158", "162,0 40", "206,0 60", "270,0 30"},
        TWrapCase{"JustWideEnough", 192, 20, "0,0 50", "54,0 40", "98,0 60", "162,0 30"},
        // A pixel less: the second group starts a line of its own, at its natural width.
        TWrapCase{"OnePixelShort", 191, 44, "0,0 147", "151,0 40", "0,24 60", "64,24 30"}),
    [](const ::testing::TestParamInfo<TWrapCase>& info) { return std::string(info.param.name); });

TEST(WrapRowLayout, NeedsTheWidestGroupAndHintsAllSideBySide) {
  TWrapRow row;
  EXPECT_EQ(row.row->minimumSize(), QSize(94, 44));
  EXPECT_EQ(row.row->sizeHint(), QSize(124 + 4 + 94, 20));
  EXPECT_EQ(row.row->expandingDirections(), Qt::Horizontal);
}

TEST(WrapRowLayout, AGroupWiderThanTheRowIsSqueezedToItOnALineOfItsOwn) {
  TWrapRow row;
  row.Arrange(80);
  EXPECT_EQ(row.row->heightForWidth(80), 44);
  EXPECT_EQ(row.row->itemAt(0)->geometry(), QRect(0, 0, 80, 20));
  EXPECT_EQ(row.row->itemAt(1)->geometry(), QRect(0, 24, 80, 20));
}

}  // namespace
}  // namespace zv
