// The browser's clipboard bridge, drag object, message-box questions and operation runner, offscreen.
#include "ui/browser/FileOperations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QStringList>
#include <filesystem>

#include "foundation/CommonUtils.h"
#include "foundation/entries/CompEntries.h"
#include "framework/AdvMessageHook.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/base/ClipboardManager.h"

namespace zv {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Checks the browser's file operations against real files in a temporary folder and the
// application's clipboard. The clipboard tests write through the static CopyFiles or CopyEntries
// and read back through a TBrowseClipboard object, so data has to pass through the shared
// clipboard and not through the object. Pastes take their answers from scripted questions, and
// message boxes are caught by a recording hook, so no test waits for a user. Every test starts
// from the same small tree: src with a.zpr and Foo/f.txt, beside an empty dst.
class FileOperationsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Qt's clipboard and message boxes need an application object, so it must exist before a test
    // body runs.
    test::EnsureApplication();
    fs::create_directories(folder / "src/Foo");
    fs::create_directories(folder / "dst");
    WriteFile(folder / "src/a.zpr", "A");
    WriteFile(folder / "src/Foo/f.txt", "F");
  }
  TempFolder folder;
};

TEST_F(FileOperationsTest, CutFilesArePastedOnceAndTheClipboardEmptied) {
  int changes = 0;
  TBrowseClipboard clipboard([&] { ++changes; });
  TBrowseClipboard::CopyFiles(folder / "src", {"a.zpr", "Foo"}, true);
  // At least one, since the number of notifications for a single copy is not part of what is
  // promised.
  EXPECT_GE(changes, 1);
  EXPECT_EQ(clipboard.Kind(), ckFiles);
  EXPECT_EQ(clipboard.Files(), (TFilesClipboard{folder / "src", {"a.zpr", "Foo"}, true}));
  // The cut list names only Foo, yet a file inside it counts as cut too.
  EXPECT_TRUE(IsCutPath(clipboard.Files(), folder / "src/Foo/f.txt"));
  TScriptedQuestions questions;
  EXPECT_TRUE(clipboard.PasteFiles(folder / "dst", questions));
  EXPECT_EQ(ReadFile(folder / "dst/a.zpr"), "A");
  EXPECT_EQ(ReadFile(folder / "dst/Foo/f.txt"), "F");
  EXPECT_FALSE(fs::exists(folder / "src/a.zpr"));
  EXPECT_EQ(clipboard.Kind(), ckNone) << "a cut is pasted once";
  EXPECT_TRUE(clipboard.Files().IsEmpty());
  // The first paste used up the cut, so a second one has nothing to do and returns false.
  EXPECT_FALSE(clipboard.PasteFiles(folder / "src", questions));
}

TEST_F(FileOperationsTest, CopiedFilesStayOnTheClipboard) {
  TBrowseClipboard clipboard;
  TBrowseClipboard::CopyFiles(folder / "src", {"a.zpr"}, false);
  TScriptedQuestions questions;
  // Pasting into the source folder meets the original's own name, so the first copy becomes "Copy
  // of a.zpr" and the second, finding that taken as well, "Copy (2) of a.zpr".
  EXPECT_TRUE(clipboard.PasteFiles(folder / "src", questions));
  EXPECT_TRUE(clipboard.PasteFiles(folder / "src", questions));
  EXPECT_EQ(ReadFile(folder / "src/Copy of a.zpr"), "A");
  EXPECT_EQ(ReadFile(folder / "src/Copy (2) of a.zpr"), "A");
  EXPECT_EQ(clipboard.Kind(), ckFiles);
}

TEST_F(FileOperationsTest, AnotherProgramsFilesTextIsRefused) {
  TBrowseClipboard clipboard;
  // What any program can put there: a files entry naming an item outside its container.
  QApplication::clipboard()->setText(QString::fromStdString(
      "fileinfo {\r\nfiles:\r\n  cut=yes container=\"" + folder / "src" + "\" item=\"../dst\"\r\n}\r\n"));
  // The text was set through Qt directly, so the manager is refreshed before the kind is read.
  ClipboardManager().Refresh();
  // The kind still says files although the list is refused as empty; a caller can't take ckFiles
  // to mean there is something to paste.
  EXPECT_EQ(clipboard.Kind(), ckFiles);
  EXPECT_TRUE(clipboard.Files().IsEmpty());
  TScriptedQuestions questions;
  EXPECT_FALSE(clipboard.PasteFiles(folder / "src/Foo", questions));
  // "../dst" under src resolves to the fixture's dst. Had the cut been carried out, dst would have
  // moved into src/Foo, so both ends are checked.
  EXPECT_TRUE(fs::exists(folder / "dst"));
  EXPECT_FALSE(fs::exists(folder / "src/Foo/dst"));
}

TEST_F(FileOperationsTest, EntriesTravelWithTheirKind) {
  WriteFile(folder / "a.zfm", "One {\r\ndefault:\r\n  title=\"First\"\r\n}\r\n");
  WriteFile(folder / "b.zfm", "");
  TBrowseClipboard clipboard;
  TBrowseClipboard::CopyEntries(folder / "a.zfm", {"One"}, false);
  EXPECT_EQ(clipboard.Kind(), ckFormulaEntries);
  TScriptedQuestions questions;
  TFileType* formulas = EntriesPasteType(clipboard.Kind(), nullptr);
  EXPECT_TRUE(clipboard.PasteEntries(folder / "b.zfm", formulas, questions));
  // b.zfm was empty, so the pasted entry is its first, at index 0.
  EXPECT_EQ(FileManager().OpenFile(folder / "b.zfm", false)->IndexOf("One"), 0);
  // Formulas never go into a parameter file, whoever asks: the file stays as it was.
  WriteFile(folder / "c.zpr", "");
  // A target of the wrong type throws, while a clipboard of the wrong kind, below, just returns
  // false.
  EXPECT_THROW(clipboard.PasteEntries(folder / "c.zpr", formulas, questions), EEntryError);
  EXPECT_EQ(ReadFile(folder / "c.zpr"), "");
  TBrowseClipboard::CopyFiles(folder / "src", {"a.zpr"}, false);
  EXPECT_FALSE(clipboard.PasteEntries(folder / "b.zfm", formulas, questions)) << "files are no entries";
}

TEST_F(FileOperationsTest, MessageBoxAnswers) {
  TRecordingMessageHook boxes;
  TMessageBoxQuestions questions;
  // Answers are used up in the order queued, one per AskOverwrite below; mrNone stands for a box
  // closed without a button and must come out as Cancel, not as a Yes.
  for (const int result : {mrYes, mrNo, mrCancel, mrNoToAll, mrYesToAll, mrNone}) boxes.QueueAnswer(result);
  EXPECT_EQ(questions.AskOverwrite("q"), TOverwriteAnswer::Yes);
  EXPECT_EQ(questions.AskOverwrite("q"), TOverwriteAnswer::No);
  EXPECT_EQ(questions.AskOverwrite("q"), TOverwriteAnswer::Cancel);
  EXPECT_EQ(questions.AskOverwrite("q"), TOverwriteAnswer::NoToAll);
  EXPECT_EQ(questions.AskOverwrite("q"), TOverwriteAnswer::YesToAll);
  EXPECT_EQ(questions.AskOverwrite("q"), TOverwriteAnswer::Cancel) << "closed without a button";
  EXPECT_EQ(boxes.Calls().front().buttons, MsgDlgButtons({mbYes, mbNo, mbCancel, mbNoToAll, mbYesToAll}));
  EXPECT_EQ(boxes.Calls().front().type, mtConfirmation);
  boxes.QueueAnswer(mrYes);
  EXPECT_TRUE(questions.Confirm("delete?"));
  // No answer is queued for this second call, and whatever is not a Yes must not confirm a
  // deletion.
  EXPECT_FALSE(questions.Confirm("delete?")) << "Escape is No";
  EXPECT_EQ(boxes.Calls().back().buttons, MsgDlgButtons({mbYes, mbNo}));
}

TEST_F(FileOperationsTest, ErrorsOfAnOperationReachTheErrorBox) {
  TRecordingMessageHook boxes;
  // Foo is a folder, but its name still blocks renaming a file to it. The runner turns the failure
  // into one error box and a false result, so the exception does not reach the caller.
  EXPECT_FALSE(RunBrowseOperation([&] { RenameItem(folder / "src", "a.zpr", "Foo"); }));
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].type, mtError);
  EXPECT_NE(boxes.Calls()[0].text.find("already exists"), std::string::npos);
  EXPECT_TRUE(RunBrowseOperation([&] { RenameItem(folder / "src", "a.zpr", "b.zpr"); }));
  EXPECT_EQ(ReadFile(folder / "src/b.zpr"), "A");
}

TEST_F(FileOperationsTest, DragObjectCarriesItsDataToOtherWindows) {
  // The last two flags are read-only and entries, in that order; they differ here so that swapping
  // them would fail the property checks below.
  TBrowseDragObject drag({folder / "src/a.zpr", {"One", "Two"}, TFileTypeIndex::ftParameter, false, true});
  QObject* source = &drag;
  // The object is recognised from a plain QObject pointer, and a null source gives null.
  ASSERT_EQ(BrowseDragObjectOf(source), &drag);
  EXPECT_EQ(BrowseDragObjectOf(nullptr), nullptr);
  EXPECT_EQ(source->property("browseSource").toString().toStdString(), folder / "src/a.zpr");
  EXPECT_EQ(source->property("browseNames").toStringList(), (QStringList{"One", "Two"}));
  // The type travels as its number, and ftParameter is 1.
  EXPECT_EQ(source->property("browseFileType").toInt(), 1);
  EXPECT_TRUE(source->property("browseEntries").toBool());
  EXPECT_FALSE(source->property("browseReadOnly").toBool());
}

}  // namespace
}  // namespace zv
