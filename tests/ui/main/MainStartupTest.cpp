#include "ui/main/MainStartup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/AdvMessageHook.h"
#include "framework/controls/GuiHooksQt.h"
#include "platform/SettingsStore.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/main/MainForm.h"

namespace zv {
namespace {

TEST(InstanceNamesTest, VersionSuffixAndModeSeparateInstances) {
  EXPECT_EQ(InstanceVersionSuffix(TProgramVersion(5, 0, 0)), "50");
  EXPECT_EQ(InstanceVersionSuffix(TProgramVersion(5, 0, 0, 3)), "50b3");
  EXPECT_EQ(InstanceVersionSuffix(TProgramVersion(5, 12, 1)), "512");
  EXPECT_EQ(InstanceBaseName(TProgramVersion(5, 0, 0), false), "Zarvex_Orbita_Private_50");
  EXPECT_EQ(InstanceBaseName(TProgramVersion(5, 0, 0, 3), true), "Zarvex_Orbita_Server_Private_50b3");
}

TEST(HandOffArgumentsTest, DocumentPathsBecomeAbsolute) {
  EXPECT_EQ(HandOffArguments({"./Zv5", "a.zfr", "", "/x", "sub/b c.zfr", "../up.zfr"}, "/home/u/docs"),
            (std::vector<std::string>{"./Zv5", "/home/u/docs/a.zfr", "", "/x", "/home/u/docs/sub/b c.zfr",
                                      "/home/u/docs/../up.zfr"}));
  EXPECT_EQ(HandOffArguments({"Zv5", "a.zfr"}, "/"), (std::vector<std::string>{"Zv5", "/a.zfr"}));
}

TEST(ErrorBoxTextTest, EndsWithExactlyOneFullStop) {
  EXPECT_EQ(ErrorBoxText("File not found..."), "File not found.");
  EXPECT_EQ(ErrorBoxText("File not found"), "File not found.");
  EXPECT_EQ(ErrorBoxText("Version 5.0 required."), "Version 5.0 required.");
  EXPECT_EQ(ErrorBoxText("..."), ".");
}

// The reporter the program's start-up installs: a damaged settings file set aside is told to the user in a
// box over the window the program hands over, naming the file it was set aside as. The box comes from the
// event loop, never from inside the save; before the window the problems wait, after it standard error
// alone has them.
TEST(SettingsProblemsTest, ASetAsideFileIsToldOverTheProgramWindowWithItsNewName) {
  test::EnsureApplication();
  TRecordingMessageHook boxes;
  test::TempFolder folder;
  const std::string file = folder.Path() + "/zarvex-orbita/registry";
  std::filesystem::create_directories(folder.Path() + "/zarvex-orbita");
  const auto damage = [&file] { std::ofstream(file, std::ios::binary) << "[General]\nTabSize=4\n"; };
  const auto asideNames = [&folder] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path() + "/zarvex-orbita"))
      if (entry.path().filename().string().find("registry.damaged-") == 0) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    return names;
  };
  TSettingsStore store(file);
  damage();
  EXPECT_FALSE(store.ReadInteger("General", "TabSize"));  // read as damaged
  store.WriteInteger("General", "TabSize", 4);             // set aside
  QCoreApplication::processEvents();
  EXPECT_TRUE(boxes.Calls().empty()) << "a box before the program's window";

  auto window = std::make_unique<QWidget>();
  window->show();
  ShowSettingsProblems(*window);
  EXPECT_TRUE(boxes.Calls().empty()) << "a box from inside the hand-over";
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.Calls().size(), 1u) << "the problems before the window come in one box";
  ASSERT_EQ(asideNames().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].type, mtWarning);
  EXPECT_NE(boxes.Calls()[0].text.find("could not be read and was set aside as '" + asideNames()[0] + "'."),
            std::string::npos)
      << boxes.Calls()[0].text;

  // Damaged again while the window shows: the box follows the save, once the event loop runs.
  damage();
  store.WriteInteger("General", "TabSize", 5);
  EXPECT_EQ(boxes.Calls().size(), 1u) << "a box from inside the save";
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.Calls().size(), 2u);
  ASSERT_EQ(asideNames().size(), 2u);
  EXPECT_NE(boxes.Calls()[1].text.find(asideNames()[1]), std::string::npos) << boxes.Calls()[1].text;

  // The window gone (the program ending): no box.
  window.reset();
  damage();
  store.WriteInteger("General", "TabSize", 6);
  QCoreApplication::processEvents();
  EXPECT_EQ(boxes.Calls().size(), 2u);
}

}  // namespace
}  // namespace zv
