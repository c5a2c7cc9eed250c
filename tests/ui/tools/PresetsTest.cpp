// The preset section of a menu follows the preset file: items in file order between the section's
// separators, rebuilt when the file changes, removed with the separator hidden when it is gone.
#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/CommonUtils.h"
#include "foundation/entries/CompEntries.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/Commands.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/tools/PresetMenus.h"
#include "ui/tools/core/PresetFiles.h"

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace zv {

using enum TFileTypeIndex;

namespace {

// Checks presets at three levels: the menu section built from a preset file, the list that holds
// the file's entries in memory, and the dialog that edits such a list and saves it on OK. The
// tests write a small file into a temporary folder, act on it, and compare captions, entry names
// or the file's bytes. Those with a menu or dialog point the process-wide system folder there and
// put it back at the end. Captions writes a hidden separator as "(-)", so that a hidden section
// can be told from one whose separator is absent.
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
  // The builder is given only the kind, so the file must carry exactly the name that belongs to
  // it.
  const std::string file = folder / "Inside Coloring Algorithm Presets.zps";
  QMenu menu;
  menu.addAction(QStringLiteral("Fixed"));
  // Two separators in a row mark an empty section, and the preset items go between them. Without
  // presets the first is hidden, so that the menu does not show two in succession.
  menu.addSeparator();
  menu.addSeparator();
  menu.addAction(QStringLiteral("D&efine..."));
  // Kept outside the builder and handed to each build, so it carries over what the last build knew
  // of the file.
  TFileAge age;
  // No entry has the index -1, so any value from 0 up proves that an item was clicked.
  int32_t clicked = -1;
  RegisterPresetCommands();
  TCommandSet commands(&menu);
  const auto build = [&] {
    BuildPresetMenu(commands, menu, ftInsideColoringPreset, age, [&](int32_t tag, const std::string&) { clicked = tag; });
  };

  build();
  EXPECT_EQ(Captions(menu), QStringList({"Fixed", "(-)", "-", "D&efine..."})) << "no file: the section is hidden";
  // Entry B has no caption and gets no item, yet it still counts as entry 1. Light is thus the
  // second item but carries the tag 2.
  test::WriteFile(file, "A {\ninside:\n  caption=\"Dark\"\n}\nB {\ninside:\n  x=1\n}\nC {\ninside:\n  caption=\"Light\"\n}\n");
  build();
  EXPECT_EQ(Captions(menu), QStringList({"Fixed", "-", "Select Dark", "Select Light", "-", "D&efine..."}));
  // The items are the kind's list of the command set, in the menu's order.
  const std::vector<QAction*> items = commands.Items("Presets.InsideColoringAlgorithm.Items");
  // Fixed and the first separator take positions 0 and 1, so the two preset items are at 2 and 3.
  EXPECT_EQ(items, (std::vector<QAction*>{menu.actions()[2], menu.actions()[3]}));
  EXPECT_EQ(items[1]->statusTip(), QStringLiteral("Selects the inside coloring algorithm preset 'Light'."));
  items[1]->trigger();
  EXPECT_EQ(clicked, 2) << "the tag is the entry's index in the file";
  build();
  EXPECT_EQ(menu.actions().size(), 6) << "an unchanged file leaves the menu";
  // Light moves from the third entry to the first, and the item of the dropped entry has to go.
  test::WriteFile(file, "C {\ninside:\n  caption=\"Light\"\n}\n");
  build();
  EXPECT_EQ(Captions(menu), QStringList({"Fixed", "-", "Select Light", "-", "D&efine..."}));
  std::filesystem::remove(file);
  build();
  EXPECT_EQ(Captions(menu), QStringList({"Fixed", "(-)", "-", "D&efine..."}));
  ConfigManager().Folder->SetFolder(fkSystem, saved);
}

std::vector<std::string> Names(const TPresetList& list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list.At(i).Name);
  return names;
}

TEST(PresetsTest, TheListKeepsNamesDistinctAndPlacesAndSavesWhole) {
  test::TempFolder folder;
  const std::string file = folder / "Layer Presets.zps";
  // The caption of Soft stands without quotes, so the list has to read both forms.
  test::WriteFile(file, "Glow {\r\nlayer:\r\n  caption=\"Glow\" opacity=50\r\n}\r\n\r\n"
                        "Soft {\r\nlayer:\r\n  caption=Soft opacity=80\r\n}\r\n\r\n"
                        "Dim {\r\nlayer:\r\n  caption=\"Dim\" opacity=20\r\n}\r\n");
  TPresetList list;
  list.Load(file);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Caption(1), "Soft");
  // Two presets captioned alike get distinct entry names.
  EXPECT_EQ(list.Add("Glow", "\r\nlayer:\r\n  caption=\"Glow\"\r\n"), 3);
  // Names are compared without regard to case: "glow" clashes with Glow, "glow2" with Glow2, so
  // the third becomes glow3. The result is the new entry's index.
  EXPECT_EQ(list.Add("glow", "\r\nlayer:\r\n  caption=\"glow\"\r\n"), 4);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Glow", "Soft", "Dim", "Glow2", "glow3"}));
  // A rename keeps the position; the new name is unique, the caption quoted.
  list.Rename(1, "Dim \"x\"");
  EXPECT_EQ(Names(list)[1], "Dimx");
  EXPECT_EQ(list.Caption(1), "Dim \"x\"");
  // Quotes within a quoted caption are doubled. The opacity after it must survive the rename,
  // although the old caption was unquoted and shorter.
  EXPECT_NE(list.At(1).Body.find("caption=\"Dim \"\"x\"\"\" opacity=80"), std::string::npos) << list.At(1).Body;
  list.Rename(2, "Glow");
  // Glow, Glow2 and glow3 are taken by other entries, so Dim becomes Glow4.
  EXPECT_EQ(Names(list)[2], "Glow4");
  // The move brings glow3 to the front: glow3, Glow, Dimx, Glow4, Glow2. Index 1 is then Glow,
  // which the next call deletes.
  list.Move(4, 0);
  list.Delete(1);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"glow3", "Dimx", "Glow4", "Glow2"}));
  list.Save(file);
  TPresetList again;
  again.Load(file);
  EXPECT_EQ(Names(again), Names(list));
  EXPECT_EQ(again.Text(), list.Text());
  EXPECT_EQ(again.Caption(1), "Dim \"x\"");
}

// A save that cannot be written (a read-only System folder; for root, who writes there anyway, a
// file size limit as a full disk gives) leaves the file's bytes.
TEST(PresetsTest, AFailedSaveLeavesTheFileAsItWas) {
  test::TempFolder folder;
  const std::string file = folder / "Layer Presets.zps";
  const std::string bytes = "Glow {\r\nlayer:\r\n  caption=\"Glow\"\r\n}\r\n";
  test::WriteFile(file, bytes);
  TPresetList list;
  list.Load(file);
  // The longer caption makes the new content exceed the old length. That matters for the size
  // limit below, which a save of equal length would still fit.
  list.Rename(0, "A much longer caption than the file had");
  if (::geteuid() != 0) {
    // Without write permission on the folder no file can be created, replaced or removed in it.
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_ANY_THROW(list.Save(file));
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all);
  } else {
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // By default the signal sent on passing the size limit ends the process. Ignored, it leaves
    // the write to fail with an error the save can report.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again to the saved value
    // afterwards.
    small.rlim_cur = bytes.size();
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_ANY_THROW(list.Save(file));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
  }
  EXPECT_EQ(test::ReadFile(file), bytes);
  // The one entry left is the preset file itself; a leftover of the failed save would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1) << "no temporary file stays";
}

// The dialog: Cancel after deleting every preset leaves the file's bytes; OK saves; an OK whose save
// fails shows the error and keeps the dialog and the file.
// The dialog's rows stand 24 high, as the list's owner-drawn items, also once the list is rebuilt.
TEST(PresetsTest, TheDialogsRowsAreTwentyFourHigh) {
  test::EnsureApplication();
  test::TempFolder folder;
  const std::string saved = ConfigManager().Folder->GetFolder(fkSystem);
  ConfigManager().Folder->SetFolder(fkSystem, folder.Path());
  test::WriteFile(folder / "Transformation Presets.zps",
                  "A {\ntransformation:\n  caption=\"Twist\"\n}\nB {\ntransformation:\n  caption=\"Fold\"\n}\n");
  {
    TPresetsForm form(ftTransformationPreset);
    // The rows' rectangles are measured on a list that has been laid out, hence the dialog is
    // shown first.
    form.show();
    // The first step changes nothing and measures the list as it was opened; the second moves the
    // selected preset down and measures the list again.
    for (const auto& [what, change] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"as opened", [] {}}, {"after a move", [&] { form.MoveSelected(1); }}}) {
      change();
      ASSERT_EQ(form.List()->count(), 2) << what;
      for (int row = 0; row < 2; ++row)
        EXPECT_EQ(form.List()->visualItemRect(form.List()->item(row)).height(), ScaleForDpi(24)) << what << " row " << row;
    }
  }
  ConfigManager().Folder->SetFolder(fkSystem, saved);
}

TEST(PresetsTest, TheDialogSavesOnOkOnly) {
  test::EnsureApplication();
  test::TempFolder folder;
  const std::string saved = ConfigManager().Folder->GetFolder(fkSystem);
  ConfigManager().Folder->SetFolder(fkSystem, folder.Path());
  const std::string file = folder / "Transformation Presets.zps";
  const std::string bytes = "A {\r\ntransformation:\r\n  caption=\"Twist\"\r\n}\r\n\r\n"
                            "B {\r\ntransformation:\r\n  caption=\"Fold\"\r\n}\r\n";
  test::WriteFile(file, bytes);
  {
    TPresetsForm form(ftTransformationPreset);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Edit Transformation Presets"));
    ASSERT_EQ(form.List()->count(), 2);
    EXPECT_EQ(form.List()->item(1)->text(), QStringLiteral("Fold"));
    // No row is chosen here: the dialog opens with one selected and selects a remaining one after
    // a deletion, so two calls empty the list.
    form.DeleteSelected();
    form.DeleteSelected();
    EXPECT_EQ(form.List()->count(), 0);
    form.show();
    form.reject();
    EXPECT_EQ(test::ReadFile(file), bytes);
  }
  {
    TPresetsForm form(ftTransformationPreset);
    form.List()->setCurrentRow(1);
    form.RenameSelected("Fold again");
    EXPECT_EQ(form.List()->currentRow(), 1) << "a renamed preset keeps its place";
    // Moves the renamed preset from row 1 to row 0, so the saved file must show both the new
    // caption and the new order.
    form.MoveSelected(-1);
    form.show();
    form.accept();
    EXPECT_FALSE(form.isVisible());
    TPresetList list;
    list.Load(file);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Caption(0), "Fold again");
    // The entry name follows the rename: the blank goes and the next word gets a capital.
    EXPECT_EQ(list.At(0).Name, "FoldAgain");
  }
  // The file was saved anew by the dialog above, so the failing save is measured against this
  // content and not against the first bytes.
  const std::string now = test::ReadFile(file);
  {
    TPresetsForm form(ftTransformationPreset);
    form.RenameSelected("A caption long enough to need more room than the file had");
    form.show();
    // Records message boxes in place of showing them, so the error raised by the failed save does
    // not block the test.
    TRecordingMessageHook boxes;
    // The limit is read and the signal ignored for either user, so that the restoring after the
    // accept needs no branch.
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    if (::geteuid() != 0) {
      std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    } else {
      struct rlimit small = limit;
      small.rlim_cur = now.size();
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    form.accept();
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, handler);
    // Undone before the file is read back, and harmless for root, whose folder permissions were
    // not changed.
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all);
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].type, mtError);
    // An accept that saved would have hidden the dialog, as in the block above; staying open keeps
    // the user's edits.
    EXPECT_TRUE(form.isVisible()) << "the dialog stays open";
    EXPECT_EQ(test::ReadFile(file), now);
  }
  ConfigManager().Folder->SetFolder(fkSystem, saved);
}

}  // namespace
}  // namespace zv
