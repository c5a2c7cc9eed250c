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
  EXPECT_EQ(ratings.GetRating("F", "e", 3), 3);  // keys are file paths: case matters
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
