/*
 * Builds small folder trees, hands them to the package writer and checks the entries read back,
 * the inputs that make the writer throw ESetupError, and what a failed write leaves on disk. Each
 * case works in a TempFolder of its own, so one tree cannot disturb the next.
 */
#include "installer/SetupWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/SetupPackage.h"
#include "tests/installer/SetupTestSupport.h"

namespace zv {
namespace {

using test::TempFolder;

TEST(SetupWriter, WritesFoldersBeforeTheirContentsInNameOrder) {
  TempFolder folder;
  test::MakeTree(folder.Path(), {{"b/z.txt", "z"}, {"b/a/", ""}, {"a.txt", "a"}, {"B.txt", "B"}});
  TSetupPackage package(test::SourceOf(test::PackTree(folder.Path())));
  std::vector<std::string> names;
  for (const TSetupEntry& entry : package.GetEntries())
    names.push_back(std::string(static_cast<size_t>(entry.Depth), ' ') + entry.Name);
  // A leading space stands for one level of depth. Names sort by byte value, so B.txt (0x42) comes
  // before a.txt (0x61), and a folder is followed at once by its contents.
  EXPECT_EQ(names, (std::vector<std::string>{"B.txt", "a.txt", "b", " a", " z.txt"}));
  EXPECT_EQ(package.GetHeader().FileCount, 3u);
  // The entries are 0 B.txt, 1 a.txt, 2 b, 3 a and 4 z.txt, so the subtree of b ends at 5, one
  // past z.txt.
  EXPECT_EQ(package.GetEntries()[2].SubtreeEnd, 5u);
  // An empty folder's skip is its end record alone: its list ends where the next entry starts.
  EXPECT_EQ(package.GetEntries()[3].SubtreeEnd, 4u);
}

TEST(SetupWriter, RefusesWhatTheFormatCannotCarry) {
  struct Case {
    const char* label;
    std::function<void(const std::string& root)> make;
  };
  const Case cases[] = {
      {"a link", [](const std::string& root) { ASSERT_EQ(::symlink("/etc/passwd", (root + "/link").c_str()), 0); }},
      {"a pipe", [](const std::string& root) { ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0); }},
      {"a name of 64 bytes", [](const std::string& root) { test::WriteFile(root + "/" + std::string(64, 'n'), "x"); }},
      {"a name with a backslash", [](const std::string& root) { test::WriteFile(root + "/a\\b", "x"); }},
      {"folders 65 deep",
       [](const std::string& root) {
         std::string path = root;
         for (int i = 0; i < 65; ++i) path += "/d";
         std::filesystem::create_directories(path);
       }},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    c.make(folder.Path());
    TMemoryStream stream;
    EXPECT_THROW(WriteSetupData(folder.Path(), stream, TProgramVersion(5, 4, 0), 0), ESetupError) << c.label;
  }
}

TEST(SetupWriter, APackageFileIsWrittenThroughASafeSave) {
  TempFolder folder;
  test::MakeTree(folder.Path(), {{"src/a.txt", "a"}, {"src/link-target/", ""}});
  ASSERT_EQ(::symlink("x", (folder / "src/link").c_str()), 0);
  test::WriteFile(folder / "out.dat", "old package");
  // The link makes the writer fail while out.dat already holds a package: the old bytes must
  // survive, and no out.$00 may stay beside them.
  EXPECT_THROW(WriteSetupPackage(folder / "src", folder / "out.dat", TProgramVersion(5, 4, 0), 0), ESetupError);
  EXPECT_EQ(test::ReadFile(folder / "out.dat"), "old package");
  EXPECT_EQ(test::Snapshot(folder.Path()).count("out.$00"), 0u);
}

}  // namespace
}  // namespace zv
