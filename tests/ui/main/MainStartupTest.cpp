#include "ui/main/MainStartup.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zv
