/*
 * Checks when two file names count as one file: names that reach the same file on disk match
 * however they are spelled, while a name that reaches no file matches only itself, case included.
 */
#include "platform/FileIdentity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/TestSupport.h"

namespace zv {
namespace {

TEST(SameFileTest, NamesThatDifferOnlyInCaseAreTwoFiles) {
  test::TempFolder folder;
  test::WriteFile(folder / "whole.zfr", "lower");
  test::WriteFile(folder / "WHOLE.zfr", "upper");
  EXPECT_FALSE(SameFile(folder / "whole.zfr", folder / "WHOLE.zfr"));
  EXPECT_TRUE(SameFile(folder / "whole.zfr", folder / "whole.zfr"));
}

TEST(SameFileTest, OtherNamesOfOneFileAreTheSameFile) {
  test::TempFolder folder;
  test::WriteFile(folder / "whole.zfr", "x");
  // A symbolic link has an inode of its own and must be followed to match; a hard link shares the
  // inode of the original.
  ASSERT_EQ(::symlink((folder / "whole.zfr").c_str(), (folder / "link.zfr").c_str()), 0);
  ASSERT_EQ(::link((folder / "whole.zfr").c_str(), (folder / "hard.zfr").c_str()), 0);
  EXPECT_TRUE(SameFile(folder / "whole.zfr", folder / "link.zfr"));
  EXPECT_TRUE(SameFile(folder / "hard.zfr", folder / "whole.zfr"));
  EXPECT_TRUE(SameFile(folder / "whole.zfr", folder.Path() + "/./whole.zfr"));
}

TEST(SameFileTest, AMissingFileMatchesOnlyItsOwnName) {
  test::TempFolder folder;
  test::WriteFile(folder / "whole.zfr", "x");
  EXPECT_TRUE(SameFile(folder / "gone.zfr", folder / "gone.zfr")) << "a window of a deleted file still knows its name";
  EXPECT_FALSE(SameFile(folder / "gone.zfr", folder / "whole.zfr"));
  EXPECT_FALSE(SameFile(folder / "GONE.zfr", folder / "gone.zfr"));
  // An empty name reaches no file, so it must not match an existing one.
  EXPECT_FALSE(SameFile("", folder / "whole.zfr"));
}

}  // namespace
}  // namespace zv
