/*
 * Installs archives and single files into a temporary formula folder and checks the files, the
 * log, the counters and the message boxes that result. Most tests lay out local files with Put,
 * pack the entries into download.zip with Archive and compare what Tree and LogLines return
 * afterwards. Whether a local file is older or newer than the entries decides if the installer
 * asks before replacing it, and answers must be queued before the installation starts. The tests
 * of interrupted runs leave a half-finished state behind, by killing a child process or by writing
 * the files and journal themselves, and then merely construct an installer, since construction is
 * what repairs the folder.
 */
#include "installer/SetupData.h"
#include "update/FormulaInstaller.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "foundation/GenClasses.h"
#include "framework/AdvMessageHook.h"
#include "tests/support/TestSupport.h"
#include "tests/update/ZipBuilder.h"
#include "update/FormulaInstallJournal.h"
#include "update/FormulaZip.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using test::BuildZip;
using test::ReadFile;
using test::TZipFile;

// In the DOS format the high half holds the date: 0x5A8C is year 45 counted from 1980, month 4,
// day 12. The low half holds the time: 0x6000 is hour 12 with no minutes or seconds.
constexpr uint32_t EntryDate = 0x5A8C6000;  // 12 April 2025, 12:00

class FormulaInstaller : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(Public);
    // Mine lies inside the formula folder but outside the public one. Files there are the user's
    // own: an archive must leave them alone, even when it has an entry of the same name.
    fs::create_directories(FFolder / "Mine");
  }

  // A file with a modification time before (-1) or after (+1) the archive's entries.
  std::string Put(const std::string& relative, const std::string& text, int age) {
    const std::string path = FFolder / relative;
    fs::create_directories(fs::path(path).parent_path());
    test::WriteFile(path, text);
    // The entries' date goes through the same conversions that the installed file's time is
    // compared with below, so both sides agree on the time zone.
    const int64_t entry = DateTimeToUnixTime(DosDateTimeToDateTime(EntryDate));
    // UTIME_OMIT leaves the access time as it is. The modification time moves by whole days: an
    // age of -1 is 86400 seconds before the entries.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(entry + age * 86400), 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  }

  // The path is the same on each call, so a later archive overwrites an earlier one.
  std::string Archive(const std::vector<TZipFile>& files) {
    const std::string path = FFolder / "download.zip";
    test::WriteFile(path, BuildZip(files));
    return path;
  }

  // Every file under the formula folder with its bytes, the archive and the log left out.
  std::map<std::string, std::string> Tree() const {
    // The keys are paths relative to the formula folder, such as "Public/Old.zfm". Staging files
    // and a journal are not filtered out, so one left behind makes a comparison with an expected
    // tree fail. Empty folders do not show up.
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(FFolder.Path())) {
      const std::string name = item.path().filename().string();
      if (item.is_regular_file() && name != "download.zip" && name != "Update.log")
        files[fs::relative(item.path(), FFolder.Path()).string()] = ReadFile(item.path().string());
    }
    return files;
  }

  // Splits the log at CR LF and keeps empty lines: "a", an empty line and "b" come back as three
  // strings. In an installation's log the first line is the heading and the second is empty, which
  // is why several tests start comparing at begin() + 2.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    const std::string text = ReadFile(Public + "Update.log");
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find("\r\n", start);
      EXPECT_NE(end, std::string::npos) << "every log line ends in CR LF";
      // Without this break npos + 2 would wrap to 1, and the loop would start over without end.
      if (end == std::string::npos) break;
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  // Constructing the installer already cleans up after an interrupted run, so some tests call this
  // and drop the result.
  TFormulaInstaller Installer() const { return TFormulaInstaller(FFolder.Path(), Public); }

  test::TempFolder FFolder;
  // Built from FFolder, which must therefore be declared before it. The trailing slash lets tests
  // append a file name directly.
  const std::string Public = FFolder / "Public/";
  TRecordingMessageHook FBoxes;
};

TEST_F(FormulaInstaller, AddsReplacesAndSkipsByTheFileNameAlone) {
  Put("Public/Old.zfm", "old", -1);
  Put("Public/Deep/Moved.zcl", "old deep", -1);
  Put("Mine/Own.zfm", "mine", -1);
  TFormulaInstaller installer = Installer();
  // The folder in an entry's name does not count. Moved.zcl is replaced in Deep, where it already
  // is, although the archive puts it in Elsewhere. Own.zfm is skipped because it is found in Mine,
  // and the entry for the folder Sub counts as nothing. That makes New.zfm and Ratings.txt added,
  // Old.zfm and Moved.zcl replaced and Own.zfm skipped.
  installer.InstallArchive(Archive({{"New.zfm", "new", true},
                                    {"Public/Old.zfm", "updated", true},
                                    {"Elsewhere/Moved.zcl", "moved update", false},
                                    {"Public/Own.zfm", "theirs", true},
                                    {"Public/Sub/", "", false},
                                    {"Ratings.txt", "New.zfm=A\r\n", false}}));
  EXPECT_EQ(installer.GetAdded(), 2);
  EXPECT_EQ(installer.GetReplaced(), 2);
  EXPECT_EQ(installer.GetSkipped(), 1);
  const std::map<std::string, std::string> expected = {{"Public/New.zfm", "new"},
                                                       {"Public/Old.zfm", "updated"},
                                                       {"Public/Deep/Moved.zcl", "moved update"},
                                                       {"Public/Ratings.txt", "New.zfm=A\r\n"},
                                                       {"Mine/Own.zfm", "mine"}};
  EXPECT_EQ(Tree(), expected);
  const std::vector<std::string> log = LogLines();
  // The heading and an empty line, four installed files, another empty line, the heading of the
  // second section and Own.zfm make nine.
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[0].rfind("; Formula update log on ", 0), 0u);
  EXPECT_EQ(log[0].back(), ':');
  const std::vector<std::string> rest(log.begin() + 1, log.end());
  const std::vector<std::string> expectedLog = {
      "", "New.zfm [added]", "Old.zfm [replaced]", "Moved.zcl [replaced]", "Ratings.txt [added]", "",
      "; Files not updated because they are already installed, but not in the public formula folder:", "Own.zfm"};
  EXPECT_EQ(rest, expectedLog);
  // The summary, and nothing asked: no local file was newer.
  ASSERT_EQ(FBoxes.Calls().size(), 1u);
  EXPECT_EQ(FBoxes.Calls()[0].text,
            "Your formulas have been updated successfully.\r\rReplaced: 2 files\rAdded: 2 files\rSkipped: 1 files\r\r"
            "Would you like to see a detailed log file?");
  // Installed files carry the entry's date.
  struct stat info;
  ASSERT_EQ(stat((Public + "New.zfm").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, DateTimeToUnixTime(DosDateTimeToDateTime(EntryDate)));
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(FormulaInstaller, YesOnTheSummaryOpensTheLog) {
  // The local folder holds no newer file, so the summary is the first box to appear and takes this
  // answer.
  FBoxes.QueueAnswer(mrYes);
  TFormulaInstaller installer = Installer();
  std::string opened;
  installer.OnShowLog = [&](const std::string& name) { opened = name; };
  installer.InstallArchive(Archive({{"a.zfm", "a", true}}));
  EXPECT_EQ(opened, Public + "Update.log");
}

TEST_F(FormulaInstaller, YesToAllReplacesEveryLaterNewerFileWithoutAsking) {
  for (const char* name : {"a.zfm", "b.zfm", "c.zfm"}) Put(std::string("Public/") + name, "local", +1);
  // The answers are used in the order of the questions: No keeps a.zfm, Yes to all replaces b.zfm,
  // and c.zfm is then replaced without a question. The summary is the third box and finds no
  // answer queued.
  FBoxes.QueueAnswer(mrNo);
  FBoxes.QueueAnswer(mrYesToAll);
  TFormulaInstaller installer = Installer();
  installer.InstallArchive(Archive({{"a.zfm", "A", true}, {"b.zfm", "B", true}, {"c.zfm", "C", true}}));
  ASSERT_EQ(FBoxes.Calls().size(), 3u) << "two questions and the summary";
  EXPECT_EQ(FBoxes.Calls()[0].buttons, MsgDlgButtons({mbYes, mbNo, mbNoToAll, mbYesToAll}));
  const std::string& question = FBoxes.Calls()[0].text;
  EXPECT_EQ(question.rfind("A formula file on your computer is newer than the corresponding file\rfrom the online "
                           "formula library.\r\rDo you want to replace your file\r\r",
                           0),
            0u);
  // The sizes tell the two files apart in the question: "local" has 5 bytes and the entry "A" has
  // 1.
  EXPECT_NE(question.find("\r5 bytes\r"), std::string::npos) << question;
  EXPECT_NE(question.find("\r\rwith this file from the online formula library?\r\ra.zfm\r1 bytes\r4/12/2025 12:00:00"),
            std::string::npos)
      << question;
  EXPECT_EQ(ReadFile(Public + "a.zfm"), "local");
  EXPECT_EQ(ReadFile(Public + "b.zfm"), "B");
  EXPECT_EQ(ReadFile(Public + "c.zfm"), "C");
  EXPECT_EQ(installer.GetSkipped(), 1);
  EXPECT_EQ(installer.GetReplaced(), 2);
}

TEST_F(FormulaInstaller, NoToAllSkipsEveryLaterNewerFile) {
  for (const char* name : {"a.zfm", "b.zfm", "c.zfm"}) Put(std::string("Public/") + name, "local", +1);
  Put("Public/old.zfm", "older", -1);
  // Yes replaces a.zfm and No to all keeps b.zfm. c.zfm is newer too and is skipped unasked, while
  // old.zfm, which comes between them, is still replaced: the answer covers newer files alone.
  FBoxes.QueueAnswer(mrYes);
  FBoxes.QueueAnswer(mrNoToAll);
  TFormulaInstaller installer = Installer();
  installer.InstallArchive(
      Archive({{"a.zfm", "A", true}, {"b.zfm", "B", true}, {"old.zfm", "new", true}, {"c.zfm", "C", true}}));
  EXPECT_EQ(FBoxes.Calls().size(), 3u);
  EXPECT_EQ(ReadFile(Public + "a.zfm"), "A");
  EXPECT_EQ(ReadFile(Public + "b.zfm"), "local");
  EXPECT_EQ(ReadFile(Public + "c.zfm"), "local");
  EXPECT_EQ(ReadFile(Public + "old.zfm"), "new") << "an older local file is replaced without asking";
  const std::vector<std::string> log = LogLines();
  EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.end()),
            (std::vector<std::string>{"a.zfm [replaced]", "b.zfm [skipped]", "old.zfm [replaced]", "c.zfm [skipped]"}));
}

TEST_F(FormulaInstaller, ABrokenArchiveInstallsNothingAndLogsOnlyTheHeading) {
  Put("Public/a.zfm", "old a", -1);
  const std::string good = "a formula that is long enough to be deflated into something";
  struct TCase {
    const char* what;
    std::string bytes;
  };
  std::string flipped = BuildZip({{"a.zfm", good, true}, {"b.zfm", good, true}});
  // The first such signature is the start of the central directory, which directly follows the
  // data of the last entry. Three bytes before it is therefore still inside that data, and a
  // single changed bit has to be noticed.
  flipped[flipped.find("PK\x01\x02") - 3] ^= 0x20;  // inside the second entry's data
  const std::string whole = BuildZip({{"a.zfm", good, true}, {"b.zfm", good, true}});
  // In the first four cases a.zfm comes first and is sound, so an installer that wrote entries
  // while reading them would already have replaced it. Flag value 8 is bit 3, which marks sizes
  // and checksum that follow the data. The 30 bytes cut off include the record that ends a zip,
  // which takes 22 bytes when it has no comment.
  const TCase cases[] = {
      {"data descriptor in the last entry", BuildZip({{"a.zfm", good, true}, {"b.zfm", good, true, EntryDate, 8}})},
      {"flipped byte in the last entry", flipped},
      {"cut short", whole.substr(0, whole.size() - 30)},
      {"an entry named ../x", BuildZip({{"a.zfm", good, true}, {"../x", good, true}})},
      {"an HTML page", "<!DOCTYPE html><html><body>Moved</body></html>"},
  };
  const auto before = Tree();
  for (const TCase& c : cases) {
    test::WriteFile(FFolder / "download.zip", c.bytes);
    TFormulaInstaller installer = Installer();
    EXPECT_THROW(installer.InstallArchive(FFolder / "download.zip"), EZipError) << c.what;
    // Each case starts from the same tree, since the one before must have changed nothing.
    EXPECT_EQ(Tree(), before) << c.what;
    const std::vector<std::string> log = LogLines();
    // The heading and the empty line after it. The log is started afresh by each run, so the count
    // does not grow from case to case.
    EXPECT_EQ(log.size(), 2u) << c.what;
    EXPECT_TRUE(FBoxes.Calls().empty()) << c.what;
    for (const auto& item : fs::recursive_directory_iterator(FFolder.Path()))
      EXPECT_EQ(item.path().filename().string().find(".Zvdb-"), std::string::npos) << c.what;
  }
}

// The entry that fails comes after one that replaces a file and one that adds one.
TEST_F(FormulaInstaller, AnEntryThatCannotBeWrittenInstallsNothing) {
  Put("Public/old.zfm", "old", -1);
  // This also creates the folder Public/Sub, whose name the second case uses for a file.
  Put("Public/Sub/inside.zfm", "inside", -1);
  struct TCase {
    const char* what;
    std::string name;
  };
  // The first name has 304 characters, more than the 255 bytes that common Linux file systems
  // allow. The second is a valid name, but a folder already has it.
  const TCase cases[] = {
      {"a name longer than the file system allows", std::string(300, 'n') + ".zfm"},
      {"a name that is a folder's", "Sub"},
  };
  const auto before = Tree();
  for (const TCase& c : cases) {
    TFormulaInstaller installer = Installer();
    // The archive itself is sound, so the error is one of writing and not EZipError, and it
    // appears only after the two good entries have been handled.
    EXPECT_THROW(installer.InstallArchive(
                     Archive({{"old.zfm", "updated", true}, {"new.zfm", "new", true}, {c.name, "bad", true}})),
                 EWriteError)
        << c.what;
    EXPECT_EQ(Tree(), before) << c.what;
    EXPECT_TRUE(fs::is_directory(Public + "Sub")) << c.what;
    for (const auto& item : fs::recursive_directory_iterator(FFolder.Path()))
      EXPECT_EQ(item.path().filename().string().find(".Zvdb-"), std::string::npos) << c.what;
    const std::vector<std::string> log = LogLines();
    // The heading, an empty line, the entry that failed with its reason, another empty line and
    // the closing remark. old.zfm and new.zfm are not listed, because neither was installed in the
    // end.
    ASSERT_EQ(log.size(), 5u) << c.what;
    EXPECT_EQ(log[2].rfind(c.name + " [not installed] ", 0), 0u) << log[2];
    EXPECT_EQ(log[4], "; No file was installed.");
    EXPECT_TRUE(FBoxes.Calls().empty()) << c.what;
  }
}

TEST_F(FormulaInstaller, AFileNamedTwiceCountsOnceAndGetsTheLaterData) {
  Put("Public/old.zfm", "old", -1);
  TFormulaInstaller installer = Installer();
  // Other/new.zfm is the same file as new.zfm once its folder is dropped, and OLD.zfm matches
  // old.zfm without regard to case. Each pair gives one count and one log line, under the name
  // first used.
  installer.InstallArchive(Archive({{"new.zfm", "first", true},
                                    {"old.zfm", "first", true},
                                    {"Other/new.zfm", "second", true},
                                    {"OLD.zfm", "second", true}}));
  EXPECT_EQ(installer.GetAdded(), 1);
  EXPECT_EQ(installer.GetReplaced(), 1);
  EXPECT_EQ(ReadFile(Public + "new.zfm"), "second");
  EXPECT_EQ(ReadFile(Public + "old.zfm"), "second");
  const std::vector<std::string> log = LogLines();
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()),
            (std::vector<std::string>{"", "new.zfm [added]", "old.zfm [replaced]"}));
}

TEST_F(FormulaInstaller, AnEntryNamedLikeTheLogLeavesTheLog) {
  // Once before the log exists and once after, when it is one of the public files.
  for (int round = 0; round < 2; ++round) {
    TFormulaInstaller installer = Installer();
    const std::string added = "a" + std::to_string(round) + ".zfm";
    // The entry is skipped in both rounds, so its text never reaches the log. The second entry has
    // a new name each time and is therefore added in both.
    installer.InstallArchive(Archive({{"Update.log", "forged\r\n", true}, {added, "a", true}}));
    EXPECT_EQ(installer.GetSkipped(), 1) << round;
    const std::vector<std::string> log = LogLines();
    // The heading, an empty line, the skipped entry and the added one. The second round does not
    // append to the first round's log.
    ASSERT_EQ(log.size(), 4u) << round;
    EXPECT_EQ(log[0].rfind("; Formula update log on ", 0), 0u) << round;
    EXPECT_EQ(log[2], "Update.log [skipped]") << round;
    EXPECT_EQ(log[3], added + " [added]") << round;
  }
}

TEST_F(FormulaInstaller, ANameThatDiffersOnlyInCaseIsReplacedUnderItsSpellingOnDisk) {
  Put("Public/Sub/Julia.ZFM", "old", -1);
  TFormulaInstaller installer = Installer();
  installer.InstallArchive(Archive({{"julia.zfm", "new", true}}));
  // Comparing the whole tree shows that no second file named julia.zfm appeared beside the old
  // one.
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"Public/Sub/Julia.ZFM", "new"}}));
}

TEST_F(FormulaInstaller, TwoSpellingsOnDiskAreNoMatchForAThird) {
  Put("Public/A/x.zfm", "one", -1);
  Put("Public/B/X.zfm", "two", -1);
  TFormulaInstaller installer = Installer();
  // X.zfm has an exact match in B. x.ZFM matches both files on disk if case is ignored and neither
  // exactly, so there is no telling which is meant, and it is added to the public folder as a new
  // file.
  installer.InstallArchive(Archive({{"X.zfm", "new", true}, {"x.ZFM", "third", true}}));
  EXPECT_EQ(ReadFile(Public + "B/X.zfm"), "new") << "the exact name wins";
  EXPECT_EQ(ReadFile(Public + "A/x.zfm"), "one");
  EXPECT_EQ(ReadFile(Public + "x.ZFM"), "third");
}

TEST_F(FormulaInstaller, ALinkAtTheTargetIsReplacedNotFollowed) {
  test::TempFolder outside;
  test::WriteFile(outside / "victim.zfm", "keep");
  // Opening the link for writing would overwrite the file outside the formula folder. The link
  // itself has to give way to a regular file.
  ASSERT_EQ(symlink((outside / "victim.zfm").c_str(), (Public + "a.zfm").c_str()), 0);
  TFormulaInstaller installer = Installer();
  installer.InstallArchive(Archive({{"a.zfm", "new", true}}));
  EXPECT_EQ(ReadFile(outside / "victim.zfm"), "keep");
  // symlink_status looks at the name itself. Plain status would follow a link and report its
  // target as a regular file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Public + "a.zfm")));
  EXPECT_EQ(ReadFile(Public + "a.zfm"), "new");
}

TEST_F(FormulaInstaller, HiddenFilesAndFoldersAreNotSeen) {
  // In a visible folder under Mine this file would cause the entry to be skipped, as happens with
  // Own.zfm above. Under a hidden folder it does not count, so the entry is added.
  Put("Mine/.hidden/a.zfm", "hidden", -1);
  TFormulaInstaller installer = Installer();
  installer.InstallArchive(Archive({{"a.zfm", "new", true}}));
  EXPECT_EQ(ReadFile(Public + "a.zfm"), "new");
  EXPECT_EQ(installer.GetAdded(), 1);
}

TEST_F(FormulaInstaller, ASingleFileGoesWhereItsNameIsOrIntoThePublicFolder) {
  Put("Public/Deep/Known.zfm", "old", -1);
  Put("Mine/Own.zcl", "mine", -1);
  const std::string download = FFolder / "download.zip";
  // A single file is downloaded as it is and not as a zip, so its bytes are installed unchanged
  // under the name given.
  test::WriteFile(download, "fresh");
  // Known.zfm is replaced in Deep, where it is found. The name with a space is found nowhere and
  // goes into the public folder itself. Own.zcl exists in Mine, so it stays as it is and a warning
  // takes the place of the success message.
  Installer().InstallSingleFile(download, "Known.zfm");
  Installer().InstallSingleFile(download, "Brand New.zxf");
  Installer().InstallSingleFile(download, "Own.zcl");
  EXPECT_EQ(ReadFile(Public + "Deep/Known.zfm"), "fresh");
  EXPECT_EQ(ReadFile(Public + "Brand New.zxf"), "fresh");
  EXPECT_EQ(ReadFile(FFolder / "Mine/Own.zcl"), "mine");
  ASSERT_EQ(FBoxes.Calls().size(), 3u);
  EXPECT_EQ(FBoxes.Calls()[0].text, "The file 'Known.zfm' has been installed successfully.");
  EXPECT_EQ(FBoxes.Calls()[2].text,
            "The file 'Own.zcl' could not be updated because it is\ralready installed, but not in the public "
            "formula folder.");
  EXPECT_EQ(FBoxes.Calls()[2].type, mtWarning);
  EXPECT_FALSE(fs::exists(Public + "Update.log")) << "a single file writes no log";
}

TEST_F(FormulaInstaller, ASingleFileNeedsAPlainFormulaFileName) {
  const std::string download = FFolder / "download.zip";
  test::WriteFile(download, "fresh");
  const auto before = Tree();
  // The names cover paths with either kind of slash, an empty name, the two dot names, a folder, a
  // foreign extension and control characters. The last one is built with its length of 6, because
  // a plain literal would end at the zero byte and leave just "x".
  for (const std::string& name : std::vector<std::string>{"../x.zfm", "/etc/x.zfm", "a/../../x.zfm", "a\\..\\..\\x.zfm", "", ".", "..",
                                 "dir/", "x.sh", "x\n.zfm", std::string("x\0.zfm", 6)}) {
    EXPECT_FALSE(IsFormulaFileName(name)) << name;
    // The installer must refuse the name by itself, even if its caller did not ask
    // IsFormulaFileName first.
    EXPECT_THROW(Installer().InstallSingleFile(download, name), Exception) << name;
  }
  EXPECT_EQ(Tree(), before);
}

TEST_F(FormulaInstaller, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  const std::string target = Put("Public/a.zfm", "old", -1);
  // The callback fails in the middle of the write. The target must not have been touched by then,
  // and the error must reach the caller after the temporary file is removed.
  EXPECT_THROW(WriteFileInFolder(Public, "a.zfm", 0, [](int) { throw EWriteError("disk full"); }), EWriteError);
  EXPECT_EQ(ReadFile(target), "old");
  for (const auto& item : fs::directory_iterator(Public)) EXPECT_EQ(item.path().filename(), "a.zfm");
}

// The step at which a child installing an archive kills itself.
int killAtStep = 0;
// SIGKILL cannot be caught, so no destructor or handler of the installer gets to tidy up. With
// killAtStep at 0 nothing is killed, as the steps tested count from 1.
void KillAtStep(int step) {
  if (step == killAtStep) ::raise(SIGKILL);
}

// Returns full paths, so a failed comparison shows which folder still holds a staging file.
std::vector<std::string> StagingLeftovers(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.path().filename().string().rfind(".Zvdb-", 0) == 0) found.push_back(item.path().string());
  return found;
}

// Killed at every step of an archive's installation, the next installer leaves all the old files or all the
// new ones, and nothing of its own.
TEST_F(FormulaInstaller, AKilledInstallationEndsAllOldOrAllNewAtTheNextRun) {
  const std::vector<TZipFile> files = {{"old.zfm", "updated", true}, {"new.zfm", "new", true}, {"deep.zcl", "deep 2", true}};
  const std::string archive = BuildZip(files);
  // Three files give six steps: 1 to 3 write them aside, 4 to 6 put them in place.
  const int steps = 2 * static_cast<int>(files.size());  // each written aside, then each put in place
  for (int step = 1; step <= steps; ++step) {
    SCOPED_TRACE("killed after step " + std::to_string(step));
    // Each round starts from the same two files, since the round before may have ended with the
    // new ones.
    fs::remove_all(Public);
    Put("Public/old.zfm", "old", -1);
    Put("Public/Deep/deep.zcl", "deep", -1);
    const auto before = Tree();
    test::WriteFile(FFolder / "download.zip", archive);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The step and the hook are set after the fork, in the child's own memory, so the installers
      // the parent makes later are not killed.
      killAtStep = step;
      TFormulaInstaller::AfterInstallStep = KillAtStep;
      // An exception must not carry the child back into the test runner. It ends in _exit, which
      // skips the cleanup inherited from the parent, and a normal exit then fails the parent's
      // check for SIGKILL.
      try {
        Installer().InstallArchive(FFolder / "download.zip");
      } catch (...) {
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that ended in another way never reached the step, and the checks below would then
    // prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(StagingLeftovers(Public).empty()) << "the kill left its files";
    // The repair happens in this constructor. No archive is installed again, so new contents can
    // come only from the files the killed process had written aside.
    Installer();
    std::map<std::string, std::string> expected = before;
    // After step 3 the files are all aside but none is in place yet, and the old ones are
    // expected. From step 4 on the first has been put in place, and the remaining ones must
    // follow.
    if (step > static_cast<int>(files.size())) {
      // Once every file was written aside, the installation was bound to complete.
      expected = {{"Public/old.zfm", "updated"}, {"Public/new.zfm", "new"}, {"Public/Deep/deep.zcl", "deep 2"}};
    }
    EXPECT_EQ(Tree(), expected);
    EXPECT_EQ(StagingLeftovers(Public), std::vector<std::string>());
  }
}

// A commit that was being undone when the process died is undone by the next installer.
TEST_F(FormulaInstaller, AnUndoCutShortIsFinishedAtTheNextRun) {
  Put("Public/old.zfm", "old", -1);
  const std::string backup = ".Zvdb-0000000b.old", replaced = ".Zvdb-0000000r.tmp", added = ".Zvdb-0000000a.tmp",
                    waiting = ".Zvdb-0000000w.tmp";
  // old.zfm was replaced and is not back yet; new.zfm was added; later.zfm never got its turn.
  ASSERT_EQ(::rename((Public + "old.zfm").c_str(), (Public + backup).c_str()), 0);
  test::WriteFile(Public + "old.zfm", "updated");
  test::WriteFile(Public + "new.zfm", "new");
  test::WriteFile(Public + waiting, "later");
  {
    // The inner block releases the lock before the installer below is made. Still held, it would
    // keep that installer from working on the folder.
    const TInstallFolderLock lock(Public);
    ASSERT_TRUE(lock.Held());
    // Back tells the next installer to undo instead of completing. The last value of each entry is
    // true just for old.zfm, which existed before and has to be restored from its backup. The
    // other two did not exist, and the backup names listed for them belong to no file.
    WriteInstallJournal(lock, TInstallDirection::Back,
                        {{"", "old.zfm", replaced, backup, true},
                         {"", "new.zfm", added, ".Zvdb-0000000c.old", false},
                         {"", "later.zfm", waiting, ".Zvdb-0000000d.old", false}});
  }
  Installer();
  // new.zfm is gone, old.zfm has its first contents again and the waiting file was dropped. A
  // journal left in the folder would show up here too.
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"Public/old.zfm", "old"}}));
  EXPECT_EQ(StagingLeftovers(Public), std::vector<std::string>());
}

// Files a killed installation of an older version left (with no journal) go; a link under such a name,
// and names of another pattern, stay.
TEST_F(FormulaInstaller, TheNextRunRemovesStagingFilesButNoLinkNorOtherName) {
  Put("Public/a.zfm", "a", -1);
  // Both names have eight characters between the prefix and the ending, and both endings, .tmp and
  // .old, are covered. One file lies in a subfolder, so the clean-up has to look below the public
  // folder as well.
  for (const char* left : {"Public/.Zvdb-abcdefgh.tmp", "Public/Deep/.Zvdb-0123zzzz.old"}) Put(left, "left", -1);
  Put("Public/.Zvdb-short.tmp", "not ours", -1);
  // The name fits the pattern, so being a link is the one thing that protects it.
  ASSERT_EQ(::symlink((FFolder / "Public/a.zfm").c_str(), (Public + ".Zvdb-linklink.tmp").c_str()), 0);
  Installer();
  EXPECT_FALSE(fs::exists(Public + ".Zvdb-abcdefgh.tmp"));
  EXPECT_FALSE(fs::exists(Public + "Deep/.Zvdb-0123zzzz.old"));
  EXPECT_TRUE(fs::exists(Public + ".Zvdb-short.tmp"));
  EXPECT_TRUE(fs::is_symlink(Public + ".Zvdb-linklink.tmp"));
  EXPECT_EQ(ReadFile(Public + "a.zfm"), "a");
}

TEST_F(FormulaInstaller, AnotherInstallerAtWorkRefusesTheSecond) {
  // The lock is held by this very process, so it must also keep out a second holder within the
  // same process.
  const TInstallFolderLock other(Public);
  ASSERT_TRUE(other.Held());
  // Construction succeeds although the folder is locked. Only the installation is refused, and
  // nothing is written.
  TFormulaInstaller installer = Installer();
  EXPECT_THROW(installer.InstallArchive(Archive({{"a.zfm", "a", true}})), Exception);
  EXPECT_FALSE(fs::exists(Public + "a.zfm"));
}

// As the editor does, the installer does not replace a file the user made read-only; a replaced file keeps
// its permissions.
TEST_F(FormulaInstaller, AReadOnlyFileIsNotReplacedAndOthersKeepTheirPermissions) {
  const std::string readOnly = Put("Public/ro.zfm", "mine", -1);
  const std::string privateFile = Put("Public/private.zfm", "old", -1);
  ::chmod(readOnly.c_str(), 0444);
  ::chmod(privateFile.c_str(), 0600);
  TFormulaInstaller installer = Installer();
  // Unlike an entry that cannot be written, a read-only file does not stop the archive: it is
  // skipped, and the others are installed. Both local files are older than the entries, so no
  // question is asked.
  installer.InstallArchive(Archive({{"ro.zfm", "theirs", true}, {"private.zfm", "new", true}}));
  EXPECT_EQ(ReadFile(readOnly), "mine");
  EXPECT_EQ(ReadFile(privateFile), "new");
  struct stat info;
  ASSERT_EQ(::stat(readOnly.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0444u);
  ASSERT_EQ(::stat(privateFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(installer.GetSkipped(), 1);
  EXPECT_EQ(installer.GetReplaced(), 1);
  const std::vector<std::string> log = LogLines();
  // The reason follows the mark on the same line, so the user can see from the log why the file
  // was left out.
  EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.end()),
            (std::vector<std::string>{"ro.zfm [skipped] Could not save '" + readOnly + "': the file is read-only.",
                                      "private.zfm [replaced]"}));

  const std::string download = FFolder / "download.zip";
  test::WriteFile(download, "fresh");
  // Alone, the same file raises an error instead of being skipped. It is caught here by hand
  // because the message is compared too, which EXPECT_THROW could not do.
  try {
    Installer().InstallSingleFile(download, "ro.zfm");
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const ESafeSaveError& error) {
    EXPECT_EQ(error.Message(), "Could not save '" + readOnly + "': the file is read-only.");
  }
  EXPECT_EQ(ReadFile(readOnly), "mine");
}

}  // namespace
}  // namespace zv
