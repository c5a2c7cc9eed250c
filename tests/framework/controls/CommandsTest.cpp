// The command registry and a window's command set: actions made from the definitions, found by id,
// and buttons that follow their action whatever its caption.
#include "framework/controls/Commands.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>
#include <memory>
#include <vector>

#include "framework/controls/AdvButtons.h"
#include "platform/Exception.h"
#include "tests/support/TestApplication.h"

namespace zv {
namespace {

class CommandsTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::EnsureBareApplication();
    // SetUp runs before each test, so these ids are registered again and again in one process;
    // Register has to accept an id it already holds.
    Commands().Register({
        {"Test.Plain", "&Plain", "Runs the plain command.", "Ctrl+Shift+F12"},
        {"Test.Mode", "&Mode", "Sets the mode.", "", true},
    });
  }
  // Made once the application exists.
  std::unique_ptr<QWidget> FOwner = (test::EnsureBareApplication(), std::make_unique<QWidget>());
  // FWindow and FSet are initialised from FOwner, so they must stay declared after it.
  QWidget& FWindow = *FOwner;
  TCommandSet& FSet = *new TCommandSet(FOwner.get());
};

TEST_F(CommandsTest, AnActionTakesItsDefinitionAndRunsItsHandler) {
  int runs = 0;
  QAction* action = FSet.Add("Test.Plain", [&runs] { ++runs; });
  EXPECT_EQ(action->text(), QStringLiteral("&Plain"));
  EXPECT_EQ(action->statusTip(), QStringLiteral("Runs the plain command."));
  EXPECT_EQ(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F12")));
  EXPECT_EQ(CommandIdOf(action), "Test.Plain");
  EXPECT_EQ(FSet.Find("Test.Plain"), action);
  action->trigger();
  EXPECT_EQ(runs, 1);
}

TEST_F(CommandsTest, UnknownAndRepeatedCommandsAreRefused) {
  // "Test.Unknown" was never registered, so there is no definition to make an action from.
  EXPECT_THROW(FSet.Add("Test.Unknown", [] {}), Exception);
  FSet.Add("Test.Plain", [] {});
  EXPECT_THROW(FSet.Add("Test.Plain", [] {}), Exception);
  // The two lookups differ for a command that was not added: Action throws, while Find returns
  // null and leaves the check to the caller.
  EXPECT_THROW(FSet.Action("Test.Mode"), Exception) << "a registered command the window did not add";
  EXPECT_EQ(FSet.Find("Test.Mode"), nullptr);
}

TEST_F(CommandsTest, AButtonFollowsItsActionWhateverItsCaption) {
  int runs = 0;
  QAction* action = FSet.Add("Test.Plain", [&runs] { ++runs; });
  TAdvSpeedButton button(&FWindow);
  // The callback builds the hint from the action. The text is changed only after binding, so the
  // hint checked below proves that it is computed anew on a change and not just once in Bind.
  FSet.Bind(&button, "Test.Plain", [](const QAction& a) { return a.text() + QStringLiteral("|hint"); });
  EXPECT_EQ(CommandIdOf(&button), "Test.Plain");
  action->setText(QStringLiteral("&Renamed"));
  EXPECT_EQ(button.Hint(), QStringLiteral("&Renamed|hint"));
  button.Click();
  EXPECT_EQ(runs, 1);
  action->setEnabled(false);
  EXPECT_FALSE(button.isEnabled());
  button.Click();
  EXPECT_EQ(runs, 1) << "a disabled command does not run from its button";
}

TEST_F(CommandsTest, AGroupedButtonGoesDownWithItsCheckedAction) {
  QAction* mode = FSet.Add("Test.Mode", [] {});
  FSet.Add("Test.Plain", [] {});
  TAdvSpeedButton modeButton(&FWindow), other(&FWindow);
  modeButton.SetGroupIndex(1);
  other.SetGroupIndex(1);
  other.SetDown(true);
  // Binding to an unchecked action leaves the button up and does not disturb the one that is down
  // in its group.
  FSet.Bind(&modeButton, "Test.Mode");
  EXPECT_FALSE(modeButton.Down());
  // Checking the action presses its button, and as both buttons share group 1 this releases the
  // other one.
  mode->setChecked(true);
  EXPECT_TRUE(modeButton.Down());
  EXPECT_FALSE(other.Down());
}

TEST_F(CommandsTest, ListItemsAreBoundToTheirListAndGoWithTheirMenu) {
  Commands().Register({"Test.List", "List", "Picks an item.", "", true});
  QMenu menu;
  std::vector<int> runs;
  // The three items share one id and differ in caption and handler. Each handler takes n by value
  // because it runs after the loop has ended; runs is shared by reference.
  for (int n = 0; n < 3; ++n) FSet.AddItem(&menu, "Test.List", QString::number(n), [&runs, n] { runs.push_back(n); });
  EXPECT_THROW(FSet.AddItem(&menu, "Test.Unlisted", QStringLiteral("x"), {}), Exception);
  const std::vector<QAction*> items = FSet.Items("Test.List");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(menu.actions().size(), 3);
  EXPECT_EQ(items[1]->text(), QStringLiteral("1"));
  EXPECT_EQ(CommandIdOf(items[1]), "Test.List");
  EXPECT_TRUE(items[1]->isCheckable());
  EXPECT_EQ(FSet.Find("Test.List"), items[0]) << "the walk reaches a list through its first item";
  items[2]->trigger();
  EXPECT_EQ(runs, std::vector<int>{2});
  // QMenu::clear deletes the actions the menu owns, so the pointers in items dangle from here on.
  // The set must have dropped them by itself for the two lookups below to come back empty.
  menu.clear();
  EXPECT_TRUE(FSet.Items("Test.List").empty());
  EXPECT_EQ(FSet.Find("Test.List"), nullptr);
}

}  // namespace
}  // namespace zv
