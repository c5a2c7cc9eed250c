// The controls' own menus offer registered commands: every item of the text boxes' edit pop-up, the
// animated controls' pop-up and the task panel's window menu is its command's action in the menu's
// command set, bound by id and made from the registered definition.
#include "framework/controls/ControlCommands.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <set>
#include <string>
#include <vector>

#include "framework/controls/AdvMenu.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/AnimCtrls.h"
#include "framework/controls/Commands.h"
#include "tests/framework/controls/ControlTestSupport.h"

namespace zv {
namespace {

// The ids of a menu's items in their order, separators left out; each item is checked against its
// registered definition and against the command set's action for the id.
std::vector<std::string> BoundIds(const QMenu& menu, const TCommandSet& commands) {
  std::vector<std::string> ids;
  for (const QAction* item : menu.actions()) {
    if (item->isSeparator()) continue;
    const std::string id = CommandIdOf(item);
    const TCommandInfo* info = Commands().Find(id);
    EXPECT_NE(info, nullptr) << '"' << item->text().toStdString() << "\" is bound to no registered command";
    if (!info) continue;
    EXPECT_EQ(commands.Find(id), item) << id << " is not the action of the menu's command set";
    EXPECT_EQ(item->text(), info->Caption) << id;
    EXPECT_EQ(item->statusTip(), info->Hint) << id;
    EXPECT_EQ(item->isCheckable(), info->Checkable) << id;
    EXPECT_EQ(item->shortcut(), QKeySequence(info->Keys)) << id;
    ids.push_back(id);
  }
  return ids;
}

const std::vector<std::string> EditIds = {"EditBox.Undo",   "EditBox.Cut",    "EditBox.Copy",
                                          "EditBox.Paste",  "EditBox.Delete", "EditBox.SelectAll"};

class ControlCommandsTest : public testing::Test {
protected:
  test::TTestWindow Window;
  TTaskPanel* Panel = new TTaskPanel(&Window);
};

TEST_F(ControlCommandsTest, EveryItemOfTheControlsMenusIsARegisteredCommandBoundById) {
  std::vector<std::string> animated = {
      "AnimatedControl.InsertKey",    "AnimatedControl.RemoveKey",       "AnimatedControl.PreviousKey",
      "AnimatedControl.NextKey",      "AnimatedControl.Explore",         "AnimatedControl.Eyedropper",
      "AnimatedControl.CopyComplex",  "AnimatedControl.PasteComplex",    "AnimatedControl.SelectColor",
      "AnimatedControl.Randomize",    "AnimatedControl.ColorEyedropper", "AnimatedControl.CopyColor",
      "AnimatedControl.PasteColor"};
  // The animated controls' pop-up ends with the edit items.
  animated.insert(animated.end(), EditIds.begin(), EditIds.end());
  const struct {
    const char* menu;
    const QMenu* items;
    const TCommandSet* commands;
    std::vector<std::string> ids;
  } cases[] = {
      {"text box", EditPopupMenuHandler().Menu(), &EditPopupMenuHandler().CommandSet(), EditIds},
      {"animated control", AnimationPopupMenuHandler().Menu(), &AnimationPopupMenuHandler().CommandSet(), animated},
      {"task panel window", Panel->WindowMenu(), &Panel->CommandSet(),
       {"TaskPanel.Restore", "TaskPanel.Minimize", "TaskPanel.Close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menu);
    EXPECT_EQ(BoundIds(*c.items, *c.commands), c.ids);
  }
}

// What the registration holds is what the menus offer: no command of the controls goes unused. The
// task panel's list of the windows it has no room for is filled when it opens (tests of AdvTaskBar).
TEST_F(ControlCommandsTest, TheControlsRegisterNoCommandTheirMenusDoNotOffer) {
  std::set<std::string> offered = {"TaskPanel.Windows"};
  for (const TCommandSet* commands :
       {&EditPopupMenuHandler().CommandSet(), &AnimationPopupMenuHandler().CommandSet(), &Panel->CommandSet()})
    for (const auto& [id, action] : commands->Actions()) offered.insert(id);
  std::set<std::string> registered;
  for (const std::string& id : Commands().Ids())
    for (const char* prefix : {"EditBox.", "AnimatedControl.", "TaskPanel."})
      if (id.starts_with(prefix)) registered.insert(id);
  EXPECT_EQ(offered, registered);
}

}  // namespace
}  // namespace zv
