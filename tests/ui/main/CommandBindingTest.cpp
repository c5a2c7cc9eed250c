// Every menu item, tool-bar button and pop-up item of the main and fractal windows is a registered
// command's action, shown by id: one action per command, and a changed caption keeps buttons working.
#include <gtest/gtest.h>

#include <QAction>
#include <QMdiArea>
#include <QMenu>
#include <QTest>

#include "framework/GenSetup.h"
#include "framework/controls/AdvButtons.h"
#include "framework/controls/Commands.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "tests/ui/main/MainWindowTest.h"
#include "ui/base/ClipboardManager.h"
#include "ui/main/FractalForm.h"
#include "ui/main/FractalFormMenus.h"
#include "ui/main/MainForm.h"

namespace zv {
namespace {

const char* const Formulas = "Plain {\ninit:\n  z = 0\nloop:\n  z = sqr(z) + #pixel\nbailout:\n  |z| <= 4\n}\n";
const char* const Parameters =
    "Set {\nfractal:\n  title=\"Set\" width=64 height=48 layers=1\nlayer:\n  caption=\"Background\"\n"
    "mapping:\n  center=-0.5/0 magn=1\nformula:\n  filename=\"Plain.zfm\" entry=\"Plain\" maxiter=64\n}\n";

// The command items of a menu and its submenus.
void CollectItems(const QMenu* menu, const std::string& path, std::vector<std::pair<std::string, QAction*>>& items) {
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    const std::string here = path + " > " + action->text().toStdString();
    if (action->menu())
      CollectItems(action->menu(), here, items);
    else
      items.emplace_back(here, action);
  }
}

// Each item and button names a registered command, and the window's set holds that very action.
void ExpectBound(const std::vector<QMenu*>& menus, const QWidget* toolBar, const TCommandSet& commands) {
  std::vector<std::pair<std::string, QAction*>> items;
  for (const QMenu* menu : menus) CollectItems(menu, menu->title().toStdString(), items);
  ASSERT_FALSE(items.empty());
  for (const auto& [path, action] : items) {
    const std::string id = CommandIdOf(action);
    EXPECT_NE(Commands().Find(id), nullptr) << path << " has no registered command";
    EXPECT_EQ(commands.Find(id), action) << path << " is not its command's action";
  }
  const auto buttons = toolBar->findChildren<TAdvSpeedButton*>();
  ASSERT_FALSE(buttons.empty());
  for (const TAdvSpeedButton* button : buttons) {
    const std::string id = CommandIdOf(button);
    EXPECT_NE(Commands().Find(id), nullptr) << button->objectName().toStdString() << " has no registered command";
    EXPECT_NE(commands.Find(id), nullptr) << button->objectName().toStdString() << " names a command the window lacks";
  }
}

class CommandBindingTest : public test::MainWindowTest {
protected:
  void SetUp() override {
    test::WriteFile(FFolder / "Plain.zfm", Formulas);
    test::WriteFile(FFolder / "Set.zpr", Parameters);
    test::MainWindowTest::SetUp();
  }
  void TearDown() override {
    test::MainWindowTest::TearDown();
  }
  TFractalForm* Open() { return OpenParameterEntry(FFolder / "Set.zpr", "Set"); }

};

TEST_F(CommandBindingTest, EveryItemAndButtonOfTheMainWindowIsARegisteredCommand) {
  std::vector<QMenu*> menus = FMain->MainMenus();
  menus.push_back(FMain->BarMenu());
  ExpectBound(menus, FMain->MainToolPanel(), FMain->CommandSet());
  // The Tool Windows submenu and the dock bar's pop-up show one action per tool window; the pop-up
  // ends with Options' Tool Windows (F12).
  QList<QAction*> popup = FMain->BarMenu()->actions();
  ASSERT_EQ(popup.size(), FMain->ToolWindowsMenu()->actions().size() + 2);
  EXPECT_EQ(popup.takeLast(), FMain->CommandSet().Action("Options.ToolWindows"));
  EXPECT_TRUE(popup.takeLast()->isSeparator());
  EXPECT_EQ(FMain->ToolWindowsMenu()->actions(), popup);
}

TEST_F(CommandBindingTest, EveryItemButtonAndPopupItemOfTheFractalWindowIsARegisteredCommand) {
  TFractalForm* form = Open();
  ASSERT_NE(form, nullptr);
  std::vector<QMenu*> menus = form->Menus();
  menus.push_back(form->Tools().GeneralMenu());
  menus.push_back(form->findChild<QMenu*>(QStringLiteral("SelectMenu")));
  ASSERT_NE(menus.back(), nullptr);
  ExpectBound(menus, form->Tools().ToolBar(), form->CommandSet());
  // The pop-up shows the Edit menu's own Undo, not a copy that must be kept in step.
  const QList<QAction*> popup = form->Tools().GeneralMenu()->actions();
  EXPECT_TRUE(popup.contains(form->CommandSet().Action("Edit.Undo")));
}

TEST_F(CommandBindingTest, AChangedCaptionLeavesItsButtonsAndPopupItemsWorking) {
  TFractalForm* form = Open();
  ASSERT_NE(form, nullptr);
  TFractalTools& tools = form->Tools();
  form->CommandSet().Action("Edit.Copy")->setText(QStringLiteral("Parameters to the Clipboard"));
  ClipboardManager().Clear();
  ASSERT_NE(ClipboardManager().Kind(), ckFractal);
  tools.Button("CopyButton")->Click();
  EXPECT_EQ(ClipboardManager().Kind(), ckFractal) << "the renamed Copy still runs from its button";

  form->CommandSet().Action("Fractal.SelectMode")->setText(QStringLiteral("Zoom &Box"));
  tools.Button("SelectButton")->Click();
  EXPECT_EQ(TFractalForm::GetMode(), fmSelect);
  EXPECT_TRUE(tools.Button("SelectButton")->Down());
  EXPECT_TRUE(form->CommandSet().Action("Fractal.SelectMode")->isChecked());
  tools.Button("NormalButton")->Click();
  EXPECT_EQ(TFractalForm::GetMode(), fmNormal);
  EXPECT_TRUE(tools.Button("NormalButton")->Down());

  // A button follows its command's state: Paste without parameters on the clipboard is off.
  ClipboardManager().Clear();
  form->UpdateCommands();
  EXPECT_FALSE(tools.Button("PasteButton")->isEnabled());
  EXPECT_FALSE(form->CommandSet().Action("Edit.Paste")->isEnabled());
}

TEST_F(CommandBindingTest, UndoButtonNamesTheStepOfItsCommand) {
  TFractalForm* form = Open();
  ASSERT_NE(form, nullptr);
  TAdvSpeedButton* undo = form->Tools().Button("UndoButton");
  EXPECT_FALSE(undo->isEnabled());
  form->ZoomInItemClick();
  form->UpdateCommands();
  ASSERT_TRUE(undo->isEnabled());
  EXPECT_TRUE(undo->Hint().startsWith(QStringLiteral("Undo Zoom In (Ctrl+Z)|"))) << undo->Hint().toStdString();
  undo->Click();
  EXPECT_FALSE(form->Document().CanUndo());
}

}  // namespace
}  // namespace zv
