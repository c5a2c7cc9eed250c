// The preset section of a menu follows the preset file: items in file order between the section's
// separators, rebuilt when the file changes, removed with the separator hidden when it is gone.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <filesystem>

#include "foundation/entries/CompEntries.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/tools/Presets.h"

namespace zv {
namespace {

QStringList Captions(const QMenu& menu) {
  QStringList captions;
  for (const QAction* action : menu.actions())
    captions << (action->isSeparator() ? (action->isVisible() ? QStringLiteral("-") : QStringLiteral("(-)")) : action->text());
  return captions;
}

TEST(PresetsTest, TheMenuSectionFollowsThePresetFile) {
  test::EnsureApplication();
  test::TempFolder folder;
  const std::string saved = ConfigManager().Folder->GetFolder(fkSystem);
  ConfigManager().Folder->SetFolder(fkSystem, folder.Path());
  const std::string file = folder / "Inside Coloring Algorithm Presets.zps";
  QMenu menu;
  menu.addAction(QStringLiteral("Fixed"));
  menu.addSeparator();
  menu.addSeparator();
  menu.addAction(QStringLiteral("D&efine..."));
  TFileAge age;
  int32_t clicked = -1;
  const auto build = [&] { BuildPresetMenu(menu, ftInsideColoringPreset, age, [&](int32_t tag) { clicked = tag; }); };

  build();
  EXPECT_EQ(Captions(menu), QStringList({"Fixed", "(-)", "-", "D&efine..."})) << "no file: the section is hidden";
  test::WriteFile(file, "A {\ninside:\n  caption=\"Dark\"\n}\nB {\ninside:\n  x=1\n}\nC {\ninside:\n  caption=\"Light\"\n}\n");
  build();
  EXPECT_EQ(Captions(menu), QStringList({"Fixed", "-", "Select Dark", "Select Light", "-", "D&efine..."}));
  menu.actions()[3]->trigger();
  EXPECT_EQ(clicked, 2) << "the tag is the entry's index in the file";
  build();
  EXPECT_EQ(menu.actions().size(), 6) << "an unchanged file leaves the menu";
  test::WriteFile(file, "C {\ninside:\n  caption=\"Light\"\n}\n");
  build();
  EXPECT_EQ(Captions(menu), QStringList({"Fixed", "-", "Select Light", "-", "D&efine..."}));
  std::filesystem::remove(file);
  build();
  EXPECT_EQ(Captions(menu), QStringList({"Fixed", "(-)", "-", "D&efine..."}));
  ConfigManager().Folder->SetFolder(fkSystem, saved);
}

}  // namespace
}  // namespace zv
