#include "foundation/entries/GenFormulaRatings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/entries/EntryFileHooks.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

class FolderHooks : public TEntryFileHooks {
public:
  std::string User;
  std::string Shared;
  std::string GetFolder(int kind) override { return kind == FormulaFolderKind ? User : kind == PublicFormulaFolderKind ? Shared : ""; }
};

class FormulaRatingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(folder / "user");
    std::filesystem::create_directories(folder / "shared");
    hooks.User = folder / "user/";
    hooks.Shared = folder / "shared/";
    InstallEntryFileHooks(&hooks);
  }
  void TearDown() override { InstallEntryFileHooks(nullptr); }

  TempFolder folder;
  FolderHooks hooks;
  TFormulaRatings ratings;
};

TEST_F(FormulaRatingsTest, UserFileThenDefaultThenSharedFile) {
  WriteFile(folder / "user/Ratings.txt", "f:e=N\r\nf=X\r\n");
  WriteFile(folder / "shared/Ratings.txt", "f:e=R\nf:s=R\nf:a=A\n");
  ratings.Reload();
  struct Case {
    std::string entry;
    int defaultRating;
    int rating;
  };
  const Case cases[] = {
      {"e", 0, 2},  // the user's mark wins
      {"none", 0, 0},
      {"none", 3, 3},
      {"s", 3, 0},  // no default: the shared mark
      {"s", 1, 1},  // an entry's own rating comes before the shared mark
      {"a", 3, 1},
      {"", 0, 1},   // the letter X reads as average
  };
  for (const Case& c : cases) EXPECT_EQ(ratings.GetRating("f", c.entry, c.defaultRating), c.rating) << c.entry;
  EXPECT_EQ(ratings.GetRating("F", "e", 3), 3);  // file names compare exactly: case matters
}

TEST_F(FormulaRatingsTest, SetRatingWritesOnlyTheUserFile) {
  WriteFile(folder / "shared/Ratings.txt", "lib.zfm:E=R\r\n");
  ratings.SetRating(frNotRecommended, "lib.zfm", "E");
  ratings.SetRating(frAverage, "lib.zfm", "");
  EXPECT_EQ(ReadFile(folder / "user/Ratings.txt"), "lib.zfm:E=N\r\nlib.zfm=A\r\n");
  EXPECT_EQ(ratings.GetRating("lib.zfm", "E", 3), 2);
  ratings.SetRating(frNotRated, "lib.zfm", "E");
  EXPECT_EQ(ReadFile(folder / "user/Ratings.txt"), "lib.zfm=A\r\n");
  EXPECT_EQ(ratings.GetRating("lib.zfm", "E", 3), 0);
  EXPECT_EQ(ReadFile(folder / "shared/Ratings.txt"), "lib.zfm:E=R\r\n");
}

// The shipped shared file keys by the file's name alone; the browser asks with the file's full path.
TEST_F(FormulaRatingsTest, SharedMarksKeyedByFileNameShowForAFileInAnyFolder) {
  WriteFile(folder / "shared/Ratings.txt", "Standard.zfm=R\r\nStandard.zfm:Julia=N\r\nOther.zfm=N\r\n");
  const std::string path = folder / "user/Standard.zfm";
  ratings.Reload();
  EXPECT_EQ(ratings.GetRating(path, "", 3), frRecommended);
  EXPECT_EQ(ratings.GetRating(path, "Julia", 3), frNotRecommended);
  EXPECT_EQ(ratings.GetRating(path, "Julia", frAverage), frAverage);  // the entry's own rating first
  EXPECT_EQ(ratings.GetRating("Standard.zfm", "", 3), frRecommended);
  EXPECT_EQ(ratings.GetRating(folder / "user/standard.zfm", "", 3), frNotRated);

  // The user's mark is stored under the same key, overrides the shared one, and gives way to it again
  // when removed.
  ratings.SetRating(frNotRecommended, path, "");
  ratings.SetRating(frRecommended, path, "Julia");
  EXPECT_EQ(ReadFile(folder / "user/Ratings.txt"), "Standard.zfm=N\r\nStandard.zfm:Julia=R\r\n");
  EXPECT_EQ(ratings.GetRating(path, "", 3), frNotRecommended);
  EXPECT_EQ(ratings.GetRating(path, "Julia", 3), frRecommended);
  ratings.SetRating(frNotRated, path, "");
  EXPECT_EQ(ratings.GetRating(path, "", 3), frRecommended);
}

// Earlier versions keyed the user's marks by the full path: those still count, and a new mark for
// the same file or entry replaces them.
TEST_F(FormulaRatingsTest, UserMarksKeyedByFullPathStillCountUntilReplaced) {
  const std::string path = folder / "user/Lib.zfm";
  WriteFile(folder / "user/Ratings.txt", path + "=N\r\n" + path + ":E=A\r\nkeep.zfm=R\r\n");
  WriteFile(folder / "shared/Ratings.txt", "Lib.zfm=R\r\nLib.zfm:E=R\r\n");
  ratings.Reload();
  EXPECT_EQ(ratings.GetRating(path, "", 3), frNotRecommended);
  EXPECT_EQ(ratings.GetRating(path, "E", 3), frAverage);
  EXPECT_EQ(ratings.GetRating(folder / "shared/Lib.zfm", "", 3), frRecommended);  // another file of that name

  ratings.SetRating(frAverage, path, "");
  ratings.SetRating(frNotRated, path, "E");
  EXPECT_EQ(ReadFile(folder / "user/Ratings.txt"), "keep.zfm=R\r\nLib.zfm=A\r\n");
  EXPECT_EQ(ratings.GetRating(path, "", 3), frAverage);
  EXPECT_EQ(ratings.GetRating(path, "E", 3), frRecommended);  // the shared mark shows again
}

TEST_F(FormulaRatingsTest, ReloadNoticesAFileChangedWithinOneSecond) {
  WriteFile(folder / "user/Ratings.txt", "f:e=A\r\n");
  ratings.Reload();
  EXPECT_EQ(ratings.GetRating("f", "e", 3), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  WriteFile(folder / "user/Ratings.txt", "f:e=N\r\n");
  ratings.Reload();
  EXPECT_EQ(ratings.GetRating("f", "e", 3), 2);
  std::filesystem::remove(folder / "user/Ratings.txt");
  ratings.Reload();
  EXPECT_EQ(ratings.GetRating("f", "e", 3), 3);
}

TEST_F(FormulaRatingsTest, UnwritableOrUnsetFolderRaises) {
  hooks.User = folder / "missing/";
  EXPECT_THROW(ratings.SetRating(frAverage, "f", "e"), EStreamError);
  hooks.User.clear();
  EXPECT_EQ(TFormulaRatings::GetFileName(FormulaFolderKind), "");
  EXPECT_THROW(ratings.SetRating(frAverage, "f", "e"), EStreamError);
  EXPECT_FALSE(std::filesystem::exists("Ratings.txt"));
}

}  // namespace
}  // namespace zv
