// The save dialog's checks: where a typed name goes, the warnings that keep the dialog open, the
// overwrite question and the entry name a save writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "foundation/GenUtils.h"
#include "foundation/entries/CompEntries.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "tests/support/TestSupport.h"
#include "ui/browser/core/SaveValidation.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

const char* const Entries =
    "First {\r\nfractal:\r\n  title=\"My View\"\r\n}\r\n\r\nMyView {\r\nfractal:\r\n  title=\"Other\"\r\n}\r\n";

TSaveInput Input(const std::string& current, const std::string& file, const std::string& title,
                 TFileTypeIndex type = ftParameter) {
  TSaveInput input;
  input.Type = FileTypeList().GetFileType(type);
  input.CurrentPath = current;
  input.FileName = file;
  input.Title = title;
  return input;
}

TEST(SaveValidationTest, ANewFileTakesTheTypesExtensionAndTheTitlesIdentifier) {
  test::TempFolder folder;
  TRecordingMessageHook boxes;
  struct Case {
    std::string typed, file;
  } cases[] = {
      {"new", folder / "new.zpr"},
      {"new.zpr", folder / "new.zpr"},
      // A name that begins like the documents folder's short name is still a name in this folder.
      {"Documents.zpr", folder / "Documents.zpr"},
      {"documents", folder / "documents.zpr"},
      {folder / "abs.zpr", folder / "abs.zpr"},
  };
  for (const Case& c : cases) {
    const TSaveOutcome outcome = ValidateSave(Input(folder.Path(), c.typed, "A \"new\" {view}"));
    ASSERT_TRUE(outcome.Accepted) << c.typed;
    EXPECT_EQ(outcome.SelectedFile, c.file) << c.typed;
    EXPECT_EQ(outcome.Title, "A new view");
    EXPECT_EQ(outcome.SelectedEntry, "ANewView");
    // The probe leaves nothing behind.
    EXPECT_NE(::access(c.file.c_str(), F_OK), 0) << c.typed;
  }
  EXPECT_TRUE(boxes.Calls().empty());
  EXPECT_EQ(ConfigManager().Browser->GetLastFileName(FileTypeList().GetFileType(ftParameter)), folder / "abs.zpr");
}

TEST(SaveValidationTest, ANameTypedWhileAFilesEntriesShowIsTakenFromThatFilesFolder) {
  test::TempFolder folder;
  test::WriteFile(folder / "set.zpr", Entries);
  TRecordingMessageHook boxes;
  const TSaveOutcome outcome = ValidateSave(Input(folder / "set.zpr", "other", "T"));
  ASSERT_TRUE(outcome.Accepted);
  EXPECT_EQ(outcome.SelectedFile, folder / "other.zpr");
}

TEST(SaveValidationTest, AnExistingTitleIsAskedAboutOnceAndKeepsItsEntryName) {
  test::TempFolder folder;
  test::WriteFile(folder / "set.zpr", Entries);
  TRecordingMessageHook boxes;
  boxes.QueueAnswer(mrNo);
  TSaveOutcome outcome = ValidateSave(Input(folder.Path(), "set.zpr", "my view"));
  EXPECT_FALSE(outcome.Accepted);
  EXPECT_EQ(outcome.Focus, scNone);
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text,
            "The entry 'my view' already exists in '" + (folder / "set.zpr") + "'.\nDo you want to overwrite it?");
  EXPECT_EQ(test::ReadFile(folder / "set.zpr"), Entries);

  boxes.QueueAnswer(mrYes);
  outcome = ValidateSave(Input(folder.Path(), "set.zpr", "My View"));
  ASSERT_TRUE(outcome.Accepted);
  EXPECT_EQ(outcome.SelectedEntry, "First");
  EXPECT_EQ(boxes.Calls().size(), 2u);
  // The dialog only asks: the save replaces the entry in its own write.
  EXPECT_EQ(test::ReadFile(folder / "set.zpr"), Entries);

  // A new title whose identifier the file holds already gets a unique name.
  outcome = ValidateSave(Input(folder.Path(), "set.zpr", "My-View"));
  ASSERT_TRUE(outcome.Accepted);
  EXPECT_NE(outcome.SelectedEntry, "MyView");
  EXPECT_NE(outcome.SelectedEntry, "First");
  EXPECT_EQ(boxes.Calls().size(), 2u);
}

// The question names the entry by its title, or by its name where it sets none; Yes makes the save
// put the new entry in the place of exactly the entries asked about.
TEST(SaveValidationTest, YesReplacesAnEntryKnownOnlyByItsName) {
  test::TempFolder folder;
  test::WriteFile(folder / "set.zpr", Entries + std::string("Nameonly {\r\nfractal:\r\n  x=1\r\n}\r\n"));
  TRecordingMessageHook boxes;
  boxes.QueueAnswer(mrYes);
  const TSaveOutcome outcome = ValidateSave(Input(folder.Path(), "set.zpr", "Nameonly"));
  ASSERT_TRUE(outcome.Accepted);
  EXPECT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(outcome.SelectedEntry, "Nameonly");
  // The save the fractal window makes with the dialog's answer.
  const TEntryFileHandle file = FileManager().OpenFile(folder / "set.zpr", false);
  TMemoryStream body;
  body.WriteString("fractal:\r\n  title=\"Nameonly\" x=2\r\n");
  EXPECT_EQ(file->ReplaceTitledEntries(body, outcome.Title, outcome.SelectedEntry, ecPlain), "Nameonly");
  ASSERT_EQ(file->Count(), 3);
  EXPECT_EQ(file->GetEntry(0)->GetName(), "First");
  EXPECT_EQ(file->GetEntry(1)->GetName(), "MyView");
  EXPECT_EQ(file->GetEntry(2)->GetName(), "Nameonly");
  EXPECT_NE(test::ReadFile(folder / "set.zpr").find("x=2"), std::string::npos);
  EXPECT_EQ(test::ReadFile(folder / "set.zpr").find("x=1"), std::string::npos);
}

TEST(SaveValidationTest, WarningsKeepTheDialogOpenWithTheFocusOnTheBoxToMend) {
  test::TempFolder folder;
  test::WriteFile(folder / "set.zpr", Entries);
  test::WriteFile(folder / "Standard.zgr", "");
  test::WriteFile(folder / "pic.zfr", "");
  ::mkdir((folder / "sub").c_str(), 0700);
  ::symlink("/nonexistent-folder/x.zpr", (folder / "dangling.zpr").c_str());
  struct Case {
    TSaveInput input;
    TSaveControl focus;
    std::string text;
  } cases[] = {
      {Input(folder.Path(), "set.zpr", ""), scTitle, "Please enter a title first."},
      {Input(folder.Path(), "missing/x.zpr", "T"), scFileName,
       "The file name '" + (folder / "missing/x.zpr") + "' is invalid.\nPlease enter a valid file name."},
      // A link that points nowhere is neither read nor written through.
      {Input(folder.Path(), "dangling.zpr", "T"), scFileName,
       "The file name '" + (folder / "dangling.zpr") + "' is invalid.\nPlease enter a valid file name."},
      {Input(folder.Path(), "sub", "T"), scFileName,
       "The file name '" + (folder / "sub") + "' is invalid.\nPlease enter a valid file name."},
      // A file of another type never takes the entry: its type must include the dialog's.
      {Input(folder.Path(), "Standard.zgr", "Leak"), scFileName,
       "Parameter Set entries cannot be written into '" + (folder / "Standard.zgr") + "'."},
      {Input(folder / "Standard.zgr", "Standard.zgr", "Leak"), scFileName,
       "Parameter Set entries cannot be written into '" + (folder / "Standard.zgr") + "'."},
      {Input(folder.Path(), "set.zpr", "Dusk", ftGradient), scFileName,
       "Gradient entries cannot be written into '" + (folder / "set.zpr") + "'."},
      {Input(folder.Path(), "pic.zfr", "T"), scFileName, "Entries cannot be written into '" + (folder / "pic.zfr") + "'."},
      {Input(folder.Path(), "g", "T", ftGradient), scNone, ""},
  };
  Case& noChecks = cases[std::size(cases) - 1];
  noChecks.input.SaveColor = noChecks.input.SaveOpacity = false;
  noChecks.focus = scSaveColor;
  noChecks.text =
      "It is not possible to save no color and no opacity information.\nPlease enable at least one of the Save Color "
      "and Save Opacity check boxes.";
  for (const Case& c : cases) {
    TRecordingMessageHook boxes;
    const TSaveOutcome outcome = ValidateSave(c.input);
    EXPECT_FALSE(outcome.Accepted) << c.text;
    EXPECT_EQ(outcome.Focus, c.focus) << c.text;
    ASSERT_EQ(boxes.Calls().size(), 1u) << c.text;
    EXPECT_EQ(boxes.Calls()[0].text, c.text);
  }
  EXPECT_EQ(test::ReadFile(folder / "Standard.zgr"), "");
  EXPECT_EQ(test::ReadFile(folder / "set.zpr"), Entries);
}

// Leaves the process no file descriptor to open, as a full descriptor table does: every open fails
// with EMFILE, also for root, which reads any file whatever its mode.
class TNoFreeDescriptors {
public:
  TNoFreeDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &FOld);
    int highest = 2;
    for (const auto& item : std::filesystem::directory_iterator("/proc/self/fd"))
      highest = std::max(highest, std::atoi(item.path().filename().c_str()));
    rlimit limit = FOld;
    limit.rlim_cur = static_cast<rlim_t>(highest) + 1;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    // The numbers below the limit that are free are taken too.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) FTaken.push_back(fd);
  }
  ~TNoFreeDescriptors() {
    for (const int fd : FTaken) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &FOld);
  }
  TNoFreeDescriptors(const TNoFreeDescriptors&) = delete;
  TNoFreeDescriptors& operator=(const TNoFreeDescriptors&) = delete;

private:
  rlimit FOld {};
  std::vector<int> FTaken;
};

// A file read as empty would lose its entries when the new one is written: an existing file that does
// not open for reading (its mode forbids it, or no descriptor is left) is refused and left alone.
TEST(SaveValidationTest, AnExistingFileThatCannotBeReadIsRefusedAndLeftAlone) {
  test::TempFolder folder;
  test::WriteFile(folder / "locked.zpr", Entries);
  const std::string invalid = "The file name '" + (folder / "locked.zpr") + "' is invalid.\nPlease enter a valid file name.";
  {
    TRecordingMessageHook boxes;
    TSaveOutcome outcome;
    // Whatever the checks read on their first use (the folder settings) is read before.
    ExpandFolder(folder.Path());
    {
      const TNoFreeDescriptors full;
      ASSERT_LT(::open((folder / "locked.zpr").c_str(), O_RDONLY), 0);
      outcome = ValidateSave(Input(folder.Path(), "locked.zpr", "T"));
    }
    EXPECT_FALSE(outcome.Accepted);
    EXPECT_EQ(outcome.Focus, scFileName);
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, invalid);
  }
  EXPECT_EQ(test::ReadFile(folder / "locked.zpr"), Entries);
  // Write-only: refused where the mode holds (not for root).
  ::chmod((folder / "locked.zpr").c_str(), 0200);
  if (::access((folder / "locked.zpr").c_str(), R_OK) != 0) {
    TRecordingMessageHook boxes;
    const TSaveOutcome outcome = ValidateSave(Input(folder.Path(), "locked.zpr", "T"));
    EXPECT_FALSE(outcome.Accepted);
    EXPECT_EQ(outcome.Focus, scFileName);
  }
  ::chmod((folder / "locked.zpr").c_str(), 0600);
  EXPECT_EQ(test::ReadFile(folder / "locked.zpr"), Entries);
}

TEST(SaveValidationTest, AFolderInTheFileNameBoxIsShownOrAsksForAFile) {
  test::TempFolder folder;
  ::mkdir((folder / "sub").c_str(), 0700);
  test::WriteFile(folder / "set.zpr", Entries);
  std::string shown;
  EXPECT_EQ(ClassifySaveName(folder.Path(), "sub", shown), ssNavigate);
  EXPECT_EQ(shown, folder / "sub");
  EXPECT_EQ(ClassifySaveName(folder.Path(), folder / "sub/", shown), ssNavigate);
  EXPECT_EQ(ClassifySaveName(folder.Path(), folder.Path(), shown), ssPickFile);
  EXPECT_EQ(ClassifySaveName(folder.Path(), folder.Path() + "/", shown), ssPickFile);
  EXPECT_EQ(ClassifySaveName(folder.Path(), "", shown), ssPickFile);
  EXPECT_EQ(ClassifySaveName(folder / "set.zpr", "", shown), ssPickFile);
  EXPECT_EQ(ClassifySaveName(folder.Path(), "set.zpr", shown), ssValidate);
  EXPECT_EQ(ClassifySaveName(folder.Path(), "new", shown), ssValidate);
}

}  // namespace
}  // namespace zv
