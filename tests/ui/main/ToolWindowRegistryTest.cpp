// The main window's dock bar, Tool Windows submenu and dock-bar pop-up read the tool-window registry,
// in dock order whichever module registered each window.
#include <gtest/gtest.h>

#include <QAction>
#include <QMdiArea>
#include <QMenu>
#include <QTest>

#include "framework/GenSetup.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvCtrls.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/controls/Commands.h"
#include "platform/SettingsStore.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/main/MainForm.h"
#include "ui/main/ToolDockOrder.h"

namespace zv {
namespace {

// Compares a real main window with the tool-window registry, then checks that a menu item and its
// panel drive each other. SetUp clears the stored tool layout and arranges the registry while no
// window exists yet; a test then calls Show, and FMain is null until it has. Registry entry, dock
// panel and menu item are matched by index, so a wrong order fails like wrong content.
class ToolWindowRegistryTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::EnsureApplication();
    // The panels are compared with the registry's Collapsed flags, so no stored layout may be left
    // when the window is built.
    TSettingsStore::Default().DeleteKey(ConfigManager().GetRootKey() + TConfigManager::ToolsKey);
    ArrangeToolWindows();
  }
  void Show() {
    FMain = std::make_unique<TMainForm>();
    FMain->resize(1000, 700);
    FMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
  }
  std::unique_ptr<TMainForm> FMain;
};

TEST_F(ToolWindowRegistryTest, TheDockBarAndBothMenusFollowTheRegistry) {
  Show();
  const std::vector<TToolWindowInfo>& windows = ToolWindows().Windows();
  // The loop below indexes all three lists up to 8, so a shorter one has to end the test here.
  ASSERT_EQ(windows.size(), 9u);
  const TAdvDockBar* bar = FMain->DockBar();
  ASSERT_EQ(bar->GetToolPanelCount(), 9);
  const QList<QAction*> items = FMain->ToolWindowsMenu()->actions();
  ASSERT_EQ(items.size(), 9);
  for (int i = 0; i < 9; ++i) {
    const TToolWindowInfo& info = windows[static_cast<std::size_t>(i)];
    const TToolPanel* panel = bar->GetToolPanel(i);
    EXPECT_EQ(ToolClassName(panel->ToolFormClass()), info.ClassName());
    EXPECT_EQ(panel->ToolForm()->windowTitle(), info.Title);
    EXPECT_EQ(panel->Expanded(), !info.Collapsed) << info.ClassName();
    EXPECT_EQ(CommandIdOf(items[i]), "Window.Tool." + info.ClassName());
    EXPECT_EQ(WithoutMnemonic(items[i]->text()), info.Title);
    EXPECT_EQ(items[i]->isChecked(), !info.Collapsed) << info.ClassName();
  }
}

TEST_F(ToolWindowRegistryTest, ACheckMarkFollowsItsPanelWhateverTheTitles) {
  Show();
  TToolPanel* statistics = FindToolPanel(*FMain->DockBar(), "TStatisticsToolForm");
  QAction* item = FMain->CommandSet().Action("Window.Tool.TStatisticsToolForm");
  EXPECT_FALSE(item->isChecked());
  // Two windows of one title must not share a check mark.
  statistics->ToolForm()->setWindowTitle(QStringLiteral("Layer Properties"));
  statistics->Expand();
  EXPECT_TRUE(item->isChecked());
  EXPECT_TRUE(FMain->CommandSet().Action("Window.Tool.TLayerToolForm")->isChecked());
  // Now the menu leads: trigger unchecks the item as a click would, and the panel must follow.
  // Before, the panel led and the item followed.
  item->trigger();
  EXPECT_FALSE(statistics->Expanded()) << "unchecking the item collapses its own panel";
  EXPECT_TRUE(FindToolPanel(*FMain->DockBar(), "TLayerToolForm")->Expanded());
}

}  // namespace
}  // namespace zv
