/*
 * Checks, with one test per table row, how the folder part is cut from a file name.
 */
#include "platform/FilePaths.h"

#include <gtest/gtest.h>

#include <string>

namespace zv {
namespace {

// Name becomes part of the generated test name, so it must be unique and hold only letters, digits
// and underscores.
struct TFolderCase {
  const char* Name;
  const char* FileName;
  const char* Folder;
};

class FolderOfTest : public ::testing::TestWithParam<TFolderCase> {};

TEST_P(FolderOfTest, GivesTheFolderWithoutTrailingSlash) {
  EXPECT_EQ(FolderOf(GetParam().FileName), GetParam().Folder) << GetParam().FileName;
}

// The root keeps its slash because cutting it would leave an empty name, and "/tmp/folder/" gives
// "/tmp/folder" because only the text after the last slash is dropped.
INSTANTIATE_TEST_SUITE_P(Paths, FolderOfTest,
                         ::testing::Values(TFolderCase{"Nested", "/home/user/.config/registry", "/home/user/.config"},
                                           TFolderCase{"AtTheRoot", "/registry", "/"},
                                           TFolderCase{"BareName", "registry", "."},
                                           TFolderCase{"Relative", "data/file.zfr", "data"},
                                           TFolderCase{"TrailingSlash", "/tmp/folder/", "/tmp/folder"}),
                         [](const ::testing::TestParamInfo<TFolderCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace zv
