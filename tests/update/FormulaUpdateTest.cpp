/*
 * Follows a formula download through its stages: the preselected download, the status texts, the
 * index of addresses, the temporary file and the installation. The tests of the first three pass
 * fixed inputs to functions, so neither the clock nor a network is involved. The others work on
 * real files in a test::TempFolder. The installation test also writes to the shared configuration
 * and sets its value to 0 at the end.
 */
#include "update/FormulaUpdate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "tests/support/TestSupport.h"
#include "tests/update/ZipBuilder.h"
#include "update/FormulaDownload.h"
#include "update/FormulaInstaller.h"
#include "update/FormulaZip.h"

namespace zv {
namespace {

TEST(FormulaUpdateChoices, DaysSinceTheLastUpdatePreselectTheDownload) {
  // A fixed today keeps the rows independent of the real date. Dates count in days, so today - 7.4
  // still gives 7. The rows stand on both sides of each limit: 7 days choose the weekly download,
  // 8 and 30 the monthly one, 31 the full one.
  const TDateTime today = EncodeDate(2026, 12, 14);
  struct TCase {
    TDateTime last;
    // -1 means never updated; a date of 0 or 1 gives it, and so does one after today.
    int days;
    int mode;
    const char* status;
  };
  const TCase cases[] = {
      {0, -1, dmFull, "You have never updated your formulas before."},
      {1, -1, dmFull, "You have never updated your formulas before."},
      {today + 3, -1, dmFull, "You have never updated your formulas before."},
      {today, 0, dmWeekly, "You have last updated your formulas 0 days ago."},
      {today - 1, 1, dmWeekly, "You have last updated your formulas 1 day ago."},
      {today - 7, 7, dmWeekly, "You have last updated your formulas 7 days ago."},
      {today - 7.4, 7, dmWeekly, "You have last updated your formulas 7 days ago."},
      {today - 8, 8, dmMonthly, "You have last updated your formulas 8 days ago."},
      {today - 30, 30, dmMonthly, "You have last updated your formulas 30 days ago."},
      {today - 31, 31, dmFull, "You have last updated your formulas 31 days ago."},
  };
  for (const TCase& c : cases) {
    const int days = DaysSinceFormulaUpdate(today, c.last);
    EXPECT_EQ(days, c.days) << c.last;
    EXPECT_EQ(PreselectedDownloadMode(days), c.mode) << c.last;
    EXPECT_EQ(LastFormulaUpdateText(days), c.status) << c.last;
  }
}

TEST(FormulaUpdateChoices, RemainingTime) {
  // Times round down: past 10 seconds to a multiple of 5, so 59 gives 55, and from 60 on to whole
  // minutes, so 119 is still 1 minute.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 seconds"},    {1, "1 second"},     {2, "2 seconds"},    {10, "10 seconds"}, {11, "10 seconds"},
      {47, "45 seconds"},  {59, "55 seconds"},  {60, "1 minute"},    {119, "1 minute"},  {120, "2 minutes"},
      {3599, "59 minutes"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(RemainingTimeText(seconds), text) << seconds;
}

TEST(FormulaUpdateChoices, TheEstimateShowsOnlyAfterThreeSeconds) {
  // Exactly 3000 ms gives no estimate yet, 3001 ms does. With a fraction of 0 there is nothing to
  // divide the elapsed time by, so even 10 seconds give none.
  EXPECT_EQ(DownloadingStatusText(3000, 0.5), "Downloading formulas...");
  EXPECT_EQ(DownloadingStatusText(10000, 0), "Downloading formulas...");
  // 4 s for 8 %: 50 s in all, 46 s left, shown as 45.
  EXPECT_EQ(DownloadingStatusText(4000, 0.08), "Downloading formulas (45 seconds remaining)...");
  // 3001 ms for 0.03001 make 100000 ms in all; the 96999 ms left show as 1 minute.
  EXPECT_EQ(DownloadingStatusText(3001, 0.03001), "Downloading formulas (1 minute remaining)...");
  EXPECT_EQ(DownloadingStatusText(60000, 1), "Downloading formulas (0 seconds remaining)...");
}

TEST(FormulaIndex, BlankLinesAndSurroundingSpacesStillGiveTheFourAddresses) {
  // CR LF, a lone LF and a lone CR (after week.zip) each end a line. Five lines remain once blank
  // ones are dropped, and their order decides their use: full, monthly, weekly, single file. None
  // of these modes reads the fifth.
  const auto lines = ParseFormulaIndex(
      "\r\n  https://h/full.zip \r\n\r\n\thttps://h/month.zip\n\n   \nhttps://h/week.zip\r"
      "https://h/files/%s  \r\nhttps://h/ignored\r\n");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(DownloadAddress(lines, dmFull, ""), "https://h/full.zip");
  EXPECT_EQ(DownloadAddress(lines, dmMonthly, ""), "https://h/month.zip");
  EXPECT_EQ(DownloadAddress(lines, dmWeekly, ""), "https://h/week.zip");
  EXPECT_EQ(DownloadAddress(lines, dmSingleFile, "Julia Sets.zfm"), "https://h/files/Julia%20Sets.zfm");
}

TEST(FormulaIndex, FewerThanFourLinesHaveNoAddress) {
  // The third text has more than four raw lines, but only a, b and c are not blank.
  for (const char* text : {"", "a\nb\nc", "  a \n\n b\n c\n   \n"}) {
    try {
      ParseFormulaIndex(text);
      ADD_FAILURE() << text;
    } catch (const EDownloadFormulasError& error) {
      EXPECT_EQ(error.Message(), "Formula database URL not found");
    }
  }
}

TEST(FormulaIndex, EveryPercentSInAnyCaseBecomesTheEncodedName) {
  // Both %S and %s are replaced, while %%x stays, so this is no printf format. An unencoded & or #
  // in the name would start a new parameter or a fragment.
  const std::vector<std::string> lines = {"a", "b", "c", "https://h/%S/get?f=%s&pct=%%x"};
  EXPECT_EQ(DownloadAddress(lines, dmSingleFile, "a&b#c.zfm"), "https://h/a%26b%23c.zfm/get?f=a%26b%23c.zfm&pct=%%x");
}

TEST(FormulaIndex, OnlyHttpsOrLoopbackAddressesAreFetched) {
  for (const char* address : {"https://formulas.example.org/a.zip", "HTTPS://h/a", "http://127.0.0.1:8080/x",
                              "http://127.5.0.1/x", "http://localhost:1/x", "http://[::1]:80/x", "https://127.0.0.1/x"})
    EXPECT_TRUE(IsAllowedDownloadAddress(address)) << address;
  for (const char* address : {"http://formulas.example.org/a.zip", "file:///etc/passwd", "ftp://h/a.zip",
                              "ftps://h/a.zip", "gopher://h/", "http://128.0.0.1/x", "http://localhost.evil.org/x",
                              "http://127.0.0.1.evil.org/x", "not an address", "", "scp://h/x"})
    EXPECT_FALSE(IsAllowedDownloadAddress(address)) << address;
}

TEST(PrivateTempFile, IsPrivateAndGoneOnEveryPath) {
  test::TempFolder folder;
  std::string name;
  {
    TPrivateTempFile file(folder.Path(), "Zvdb-");
    name = file.GetFileName();
    struct stat info;
    ASSERT_EQ(lstat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  EXPECT_FALSE(std::filesystem::exists(name));
  {
    TPrivateTempFile file(folder.Path(), "Zvdb-");
    file.Keep(folder / "kept.zip");
  }
  EXPECT_TRUE(std::filesystem::exists(folder / "kept.zip"));
  EXPECT_THROW(TPrivateTempFile(folder / "missing", "Zvdb-"), Exception);
}

// A download killed part-way leaves its file; the next download removes it, but never one in use nor a link.
TEST(PrivateTempFile, TheFilesOfKilledDownloadsGoButNoLiveOneNorLink) {
  test::TempFolder folder;
  test::WriteFile(folder / "Zvdb-abc123.tmp", "left by a kill");
  // Its name fits the pattern RemoveStale looks for, so only the living object tells it from a
  // leftover.
  TPrivateTempFile live(folder.Path(), "Zvdb-");
  live.Close();  // written and closed, not yet installed
  test::WriteFile(folder / "target", "kept");
  ASSERT_EQ(symlink((folder / "target").c_str(), (folder / "Zvdb-link00.tmp").c_str()), 0);
  // Each name misses the pattern in one point: seven characters instead of six, another prefix,
  // another ending.
  for (const char* other : {"Zvdb-toolong.tmp", "Other-abc123.tmp", "Zvdb-abc123.zip"}) test::WriteFile(folder / other, "x");
  TPrivateTempFile::RemoveStale(folder.Path(), "Zvdb-");
  EXPECT_FALSE(std::filesystem::exists(folder / "Zvdb-abc123.tmp"));
  EXPECT_TRUE(std::filesystem::exists(live.GetFileName()));
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "Zvdb-link00.tmp"));
  EXPECT_EQ(test::ReadFile(folder / "target"), "kept");
  for (const char* other : {"Zvdb-toolong.tmp", "Other-abc123.tmp", "Zvdb-abc123.zip"})
    EXPECT_TRUE(std::filesystem::exists(folder / other)) << other;
}

TEST(FormulaUpdateInstall, OnlyASuccessfulArchiveSetsTheDateOfTheLastUpdate) {
  test::TempFolder folder;
  std::filesystem::create_directories(folder / "Public");
  TRecordingMessageHook boxes;
  // A reference into the shared configuration, so the checks below see what an installation wrote.
  // 40000 is a past date, which makes any change visible.
  double& last = ConfigManager().General->LastFormulaUpdate;
  last = 40000;
  test::WriteFile(folder / "broken.zip", "<html></html>");
  {
    TFormulaInstaller installer(folder.Path(), folder / "Public");
    EXPECT_THROW(InstallFormulaDownload(installer, dmWeekly, folder / "broken.zip", ""), EZipError);
  }
  EXPECT_EQ(last, 40000);
  test::WriteFile(folder / "single.zfm", "x");
  {
    TFormulaInstaller installer(folder.Path(), folder / "Public");
    InstallFormulaDownload(installer, dmSingleFile, folder / "single.zfm", "One.zfm");
  }
  EXPECT_EQ(last, 40000) << "a single file is no update of the collection";
  test::WriteFile(folder / "good.zip", test::BuildZip({{"a.zfm", "a", true}}));
  {
    TFormulaInstaller installer(folder.Path(), folder / "Public");
    InstallFormulaDownload(installer, dmMonthly, folder / "good.zip", "");
  }
  EXPECT_EQ(last, TodayDate());
  last = 0;
}

}  // namespace
}  // namespace zv
