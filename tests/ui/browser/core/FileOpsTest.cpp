// The browser's file operations on a real folder tree: copy and move with their questions, delete,
// rename and new, and the checks of where items may go.
#include "ui/browser/core/FileOps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/CommonUtils.h"
#include "foundation/entries/CompEntries.h"
#include "framework/GenFileTypes.h"
#include "tests/support/TestSupport.h"
#include "ui/browser/core/BrowseClipboard.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// A small tree made anew for each test. Foo and Foobar are siblings where one name begins with the
// other, which catches comparisons by prefix, and the one-letter contents tell which file ended up
// where.
class FileOpsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Makes src and Foo on the way to sub, so the lines below can write into them.
    fs::create_directories(folder / "src/Foo/sub");
    fs::create_directories(folder / "src/Foobar");
    fs::create_directories(folder / "dst");
    WriteFile(folder / "src/a.txt", "A");
    WriteFile(folder / "src/b.txt", "B");
    WriteFile(folder / "src/c.txt", "C");
    WriteFile(folder / "src/Foo/f.txt", "F");
  }
  TempFolder folder;
};

TEST_F(FileOpsTest, TargetsByWholeComponents) {
  struct Case {
    const char* container;
    Names items;
    const char* target;
    // True is what a copy asks with, since it can give the item a new name; a move into the folder
    // it came from would have nothing to do.
    bool sameFolderAllowed;
    bool allowed;
  } cases[] = {
      {"src", {"Foo"}, "src/Foobar", false, true},   // a sibling that starts the same is not inside
      {"src", {"Foo"}, "src/Foo/sub", true, false},  // a folder never into itself
      {"src", {"Foo"}, "src/Foo", true, false},
      {"src", {"a.txt", "Foo"}, "dst", false, true},
      {"src", {"a.txt"}, "src", true, true},   // Copy then Paste in the same folder
      {"src", {"a.txt"}, "src", false, false},  // Cut then Paste in the same folder
      {"src", {"a.txt"}, "src/", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsTargetAllowed(folder / c.container, c.items, folder / c.target, c.sameFolderAllowed), c.allowed)
        << c.container << " -> " << c.target;
  // A second way into the item through a link is still inside it; a link among the items moves as a link.
  fs::create_directory_symlink(folder / "src/Foo/sub", folder / "dst/into-foo");
  // By its text the path lies in dst, but the link leads to src/Foo/sub. The target has to be
  // resolved before it is compared, or Foo could be moved into itself.
  EXPECT_FALSE(IsTargetAllowed(folder / "src", {"Foo"}, folder / "dst/into-foo", false));
  fs::create_directory_symlink(folder / "dst", folder / "src/to-dst");
  // Here the item is the link. Resolving it as well would make it dst itself and refuse a harmless
  // move, so items are compared by their own path.
  EXPECT_TRUE(IsTargetAllowed(folder / "src", {"to-dst"}, folder / "dst", false));
  fs::create_directory_symlink(folder / "src", folder / "src-link");
  // The same rule applied to the source folder: src-link resolves to src, so a move there is
  // refused and a copy is allowed on the next line.
  EXPECT_FALSE(IsTargetAllowed(folder / "src", {"a.txt"}, folder / "src-link", false)) << "the same folder";
  EXPECT_TRUE(IsTargetAllowed(folder / "src", {"a.txt"}, folder / "src-link", true));
}

TEST_F(FileOpsTest, MoveIntoASiblingThatStartsTheSameButNeverIntoItself) {
  TScriptedQuestions questions;
  // Foobar begins with Foo yet is not inside it, so this move has to go through.
  EXPECT_TRUE(CopyOrMoveFiles(folder / "src", folder / "src/Foobar", false, {"Foo"}, questions));
  EXPECT_EQ(ReadFile(folder / "src/Foobar/Foo/f.txt"), "F");
  EXPECT_FALSE(fs::exists(folder / "src/Foo"));
  try {
    // Foo is second in the list and a.txt is not in this folder at all. The error expected is
    // still the one about Foo.
    CopyOrMoveFiles(folder / "src/Foobar", folder / "src/Foobar/Foo/sub", false, {"a.txt", "Foo"}, questions);
    ADD_FAILURE() << "a folder moved into itself";
  } catch (const EFileMoveError& error) {
    EXPECT_EQ(error.Message(), "Cannot move the folder '" + (folder / "src/Foobar/Foo") + "' into itself.");
  }
  EXPECT_EQ(ReadFile(folder / "src/Foobar/Foo/f.txt"), "F") << "nothing moved";
  // Moving a file into its own folder is an error, not a silent success.
  EXPECT_THROW(CopyOrMoveFiles(folder / "src", folder / "src", false, {"a.txt"}, questions), EFileMoveError);
  EXPECT_TRUE(questions.Asked().empty());
}

TEST_F(FileOpsTest, CopiesIntoTheSameFolderGetFreeCopyNames) {
  TScriptedQuestions questions;
  EXPECT_TRUE(CopyOrMoveFiles(folder / "src", folder / "src", true, {"a.txt", "Foo"}, questions));
  // The trailing slash must not hide that source and target are the same folder; a.txt then gets
  // its second copy name instead of an overwrite question.
  EXPECT_TRUE(CopyOrMoveFiles(folder / "src", folder / "src/", true, {"a.txt"}, questions));
  EXPECT_EQ(ReadFile(folder / "src/Copy of a.txt"), "A");
  EXPECT_EQ(ReadFile(folder / "src/Copy (2) of a.txt"), "A");
  EXPECT_EQ(ReadFile(folder / "src/Copy of Foo/f.txt"), "F");
  // A folder of the name counts as taken as well as a file.
  fs::create_directory(folder / "src/Copy (3) of a.txt");
  // Copy of a.txt and Copy (2) of a.txt are files made above and number 3 is the folder, so the
  // first free number is 4.
  EXPECT_EQ(FreeCopyName(folder / "src", "a.txt"), "Copy (4) of a.txt");
  EXPECT_TRUE(questions.Asked().empty());
}

// Three items that all exist at the target, answered in turn: what ends up there.
TEST_F(FileOpsTest, OverwriteQuestionsAndTheirAnswers) {
  // A capital letter answers for all remaining items: with "nY", a.txt is kept, b.txt replaced,
  // and c.txt replaced without a third question. Cancel gives false but undoes nothing, so "yc"
  // leaves the new a.txt in place. With no keys left a question counts as cancelled, as the last
  // row shows.
  struct Case {
    const char* keys;
    bool result;
    size_t asked;
    const char* a;  // the target's contents afterwards
    const char* b;
    const char* c;
  } cases[] = {
      {"yny", true, 3, "A", "old b", "C"},
      {"Y", true, 1, "A", "B", "C"},
      {"N", true, 1, "old a", "old b", "old c"},
      {"nY", true, 2, "old a", "B", "C"},
      {"yc", false, 2, "A", "old b", "old c"},
      {"", false, 1, "old a", "old b", "old c"},
  };
  for (const Case& c : cases) {
    // Puts back "old a", "old b" and "old c", because the case before may have replaced them.
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(JoinPath(folder / "dst", name), std::string("old ") + name[0]);
    TScriptedQuestions questions(c.keys);
    EXPECT_EQ(CopyOrMoveFiles(folder / "src", folder / "dst", true, {"a.txt", "b.txt", "c.txt"}, questions), c.result);
    EXPECT_EQ(questions.Asked().size(), c.asked) << c.keys;
    EXPECT_EQ(ReadFile(folder / "dst/a.txt"), c.a) << c.keys;
    EXPECT_EQ(ReadFile(folder / "dst/b.txt"), c.b) << c.keys;
    EXPECT_EQ(ReadFile(folder / "dst/c.txt"), c.c) << c.keys;
  }
  TScriptedQuestions questions("y");
  // The target still has a.txt from the loop, which is what raises the question here. It names the
  // full path at the target, not the source.
  CopyOrMoveFiles(folder / "src", folder / "dst", true, {"a.txt"}, questions);
  EXPECT_EQ(questions.Asked().front(),
            "The file '" + (folder / "dst/a.txt") + "' already exists. Do you want to overwrite it?");
}

TEST_F(FileOpsTest, FolderAtTheTargetIsMergedAndAMoveKeepsWhatItMayNotReplace) {
  fs::create_directories(folder / "dst/Foo");
  WriteFile(folder / "dst/Foo/f.txt", "old f");
  WriteFile(folder / "dst/Foo/other.txt", "other");
  // No to the question about a folder does not skip the folder. It means merging without replacing
  // files, and f.txt, which exists on both sides, is what stops the move.
  TScriptedQuestions questions("n");
  // No: still moved, merged into the folder there; the existing file refuses the move.
  EXPECT_THROW(CopyOrMoveFiles(folder / "src", folder / "dst", false, {"Foo"}, questions), EFileMoveError);
  EXPECT_EQ(questions.Asked().front(), "The folder '" + (folder / "dst/Foo") +
                                           "' already exists. Do you want \rto overwrite existing files and folders "
                                           "in this folder?");
  EXPECT_EQ(ReadFile(folder / "dst/Foo/f.txt"), "old f");
  EXPECT_EQ(ReadFile(folder / "dst/Foo/other.txt"), "other");
  // A move must not remove a source file whose content did not arrive.
  EXPECT_EQ(ReadFile(folder / "src/Foo/f.txt"), "F") << "the file that could not go stays";
  // The same move with Yes finishes the job: f.txt is replaced, other.txt survives because the
  // folder is merged and not swapped, and the emptied source folder goes away.
  TScriptedQuestions yes("y");
  EXPECT_TRUE(CopyOrMoveFiles(folder / "src", folder / "dst", false, {"Foo"}, yes));
  EXPECT_EQ(ReadFile(folder / "dst/Foo/f.txt"), "F");
  EXPECT_EQ(ReadFile(folder / "dst/Foo/other.txt"), "other");
  EXPECT_FALSE(fs::exists(folder / "src/Foo"));
}

// Needs a file system that tells upper from lower case, since dst ends up holding both Docs and
// docs.
TEST_F(FileOpsTest, NamesThatDifferInCaseAreTwoItems) {
  fs::create_directory(folder / "src/Docs");
  fs::create_directory(folder / "dst/docs");
  WriteFile(folder / "src/Docs/x", "upper");
  WriteFile(folder / "dst/docs/x", "lower");
  TScriptedQuestions questions;
  EXPECT_TRUE(CopyOrMoveFiles(folder / "src", folder / "dst", false, {"Docs"}, questions));
  EXPECT_TRUE(questions.Asked().empty()) << "no overwrite question: nothing of that name is there";
  EXPECT_EQ(ReadFile(folder / "dst/Docs/x"), "upper");
  EXPECT_EQ(ReadFile(folder / "dst/docs/x"), "lower");
}

TEST_F(FileOpsTest, LinksMoveAndCopyAsLinksAndTheirTargetsStay) {
  fs::create_directories(folder / "outside");
  WriteFile(folder / "outside/t.txt", "T");
  fs::create_symlink(folder / "outside/t.txt", folder / "src/file-link");
  fs::create_directory_symlink(folder / "outside", folder / "src/folder-link");
  TScriptedQuestions questions;
  // The copy has to run first, as the move after it takes both links out of src.
  EXPECT_TRUE(CopyOrMoveFiles(folder / "src", folder / "dst", true, {"file-link", "folder-link"}, questions));
  EXPECT_TRUE(CopyOrMoveFiles(folder / "src", folder / "src/Foobar", false, {"file-link", "folder-link"}, questions));
  for (const char* place : {"dst", "src/Foobar"}) {
    EXPECT_TRUE(fs::is_symlink(JoinPath(folder / place, "file-link"))) << place;
    // The new link still holds the original path, so it was recreated as a link and not filled
    // with the contents of the folder.
    EXPECT_EQ(fs::read_symlink(JoinPath(folder / place, "folder-link")), folder / "outside") << place;
  }
  // If the move had followed the links, t.txt would have left this folder along with them.
  EXPECT_EQ(ReadFile(folder / "outside/t.txt"), "T");
  EXPECT_EQ(fs::directory_iterator(folder / "outside")->path().filename(), "t.txt");
}

// A good name stands first in the lists, so an implementation that checks names one by one while
// working would already have copied or deleted a.txt. For the rename it is the new name that is
// refused.
TEST_F(FileOpsTest, RefusedNamesChangeNothing) {
  TScriptedQuestions questions("y");
  for (const char* name : {"../x", "a/../../x", "", ".", "..", "dir/", "/etc/passwd"}) {
    EXPECT_THROW(CopyOrMoveFiles(folder / "src", folder / "dst", true, {"a.txt", name}, questions), EFileMoveError)
        << name;
    EXPECT_THROW(DeleteFiles(folder / "src", {"a.txt", name}, questions), EFileMoveError) << name;
    EXPECT_THROW(RenameItem(folder / "src", "a.txt", name), EFileMoveError) << name;
  }
  EXPECT_FALSE(fs::exists(folder / "dst/a.txt"));
  EXPECT_EQ(ReadFile(folder / "src/a.txt"), "A");
  // The script would say yes, so an empty list of questions shows that the names are checked
  // before the user is asked.
  EXPECT_TRUE(questions.Asked().empty());
}

TEST_F(FileOpsTest, DeleteAsksFirst) {
  // The flag says whether the item is a folder, and only then does the question warn about its
  // contents. Several items are counted instead of named.
  EXPECT_EQ(DeleteNodeQuestion("Foo", true),
            "Are you sure you want to permanently delete 'Foo' and all the files and folders it contains?");
  EXPECT_EQ(DeleteNodeQuestion("a.txt", false), "Are you sure you want to permanently delete 'a.txt'?");
  EXPECT_EQ(DeleteItemsQuestion({"a.txt", "Foo"}), "Are you sure you want to permanently delete these 2 items?");
  TScriptedQuestions no("n");
  EXPECT_FALSE(DeleteFiles(folder / "src", {"a.txt", "Foo"}, no));
  EXPECT_TRUE(fs::exists(folder / "src/Foo/f.txt"));
  TScriptedQuestions yes("y");
  EXPECT_TRUE(DeleteFiles(folder / "src", {"a.txt", "Foo"}, yes));
  // One question covers the whole list, and Foo goes with everything in it without a further one.
  EXPECT_EQ(yes.Asked(), Names{"Are you sure you want to permanently delete these 2 items?"});
  EXPECT_FALSE(fs::exists(folder / "src/a.txt"));
  EXPECT_FALSE(fs::exists(folder / "src/Foo"));
  EXPECT_EQ(ReadFile(folder / "src/b.txt"), "B");
}

// Both spellings exist side by side, so any step that folds case could rename or delete the wrong
// file. This too needs a file system that tells case apart.
TEST_F(FileOpsTest, UpperCaseFileIsRenamedAndDeletedByItsOwnName) {
  WriteFile(folder / "src/README.ZPR", "upper");
  WriteFile(folder / "src/readme.zpr", "lower");
  TScriptedQuestions questions("y");
  // The result is the full path under the new name, not the name alone.
  EXPECT_EQ(RenameItem(folder / "src", "README.ZPR", "Notes.ZPR"), folder / "src/Notes.ZPR");
  EXPECT_EQ(ReadFile(folder / "src/Notes.ZPR"), "upper");
  EXPECT_EQ(ReadFile(folder / "src/readme.zpr"), "lower");
  EXPECT_TRUE(DeleteFiles(folder / "src", {"Notes.ZPR"}, questions));
  EXPECT_EQ(ReadFile(folder / "src/readme.zpr"), "lower");
  EXPECT_FALSE(fs::exists(folder / "src/Notes.ZPR"));
}

// The system's rename replaces an existing file without a word, so the refusal has to come from
// RenameItem itself.
TEST_F(FileOpsTest, RenameNeverReplaces) {
  try {
    RenameItem(folder / "src", "a.txt", "b.txt");
    ADD_FAILURE() << "the rename replaced b.txt";
  } catch (const EFileMoveError& error) {
    EXPECT_EQ(error.Message(), "Could not rename '" + (folder / "src/a.txt") + "' to '" + (folder / "src/b.txt") +
                                   "'. A file or folder of that name already exists.");
  }
  // A folder of that name is as much in the way as a file.
  EXPECT_THROW(RenameItem(folder / "src", "a.txt", "Foo"), EFileMoveError);
  EXPECT_EQ(ReadFile(folder / "src/a.txt"), "A");
  EXPECT_EQ(ReadFile(folder / "src/b.txt"), "B");
}

TEST_F(FileOpsTest, CopyAndMoveErrorsSayWhy) {
  // A name one step too long for its copy name, a folder in the way of a file, and a read-only
  // target folder (which only binds a user other than root).
  const std::string longName(248, 'n');
  WriteFile(folder / ("src/" + longName), "L");
  WriteFile(folder / "plain", "not a folder");
  fs::create_directories(folder / "locked");
  ::chmod((folder / "locked").c_str(), 0500);
  // Mode 0500 does not stop root, so the test asks whether the folder is really closed to this
  // user and leaves out the two rows for it if not.
  const bool bound = ::access((folder / "locked").c_str(), W_OK) != 0;
  struct Case {
    const char* what;
    // The trailing slash on plain/ also checks that the path in the message is joined with a
    // single slash.
    const char* target;
    bool copy;
    std::string name;
    std::string message;
  } cases[] = {
      {"a copy whose name is too long", "src", true, longName,
       "Could not copy '" + (folder / ("src/" + longName)) + "' to '" + (folder / ("src/Copy of " + longName)) +
           "'. File name too long"},
      {"a copy into a file", "plain/", true, "a.txt",
       "Could not copy '" + (folder / "src/a.txt") + "' to '" + (folder / "plain/a.txt") + "'. Not a directory"},
      {"a move into a file", "plain/", false, "a.txt",
       "Could not move '" + (folder / "src/a.txt") + "' to '" + (folder / "plain/a.txt") + "'. Not a directory"},
      {"a copy into a read-only folder", "locked", true, "b.txt",
       "Could not copy '" + (folder / "src/b.txt") + "' to '" + (folder / "locked/b.txt") + "'. Permission denied"},
      {"a move into a read-only folder", "locked", false, "b.txt",
       "Could not move '" + (folder / "src/b.txt") + "' to '" + (folder / "locked/b.txt") + "'. Permission denied"},
  };
  for (const Case& c : cases) {
    if (std::string(c.target) == "locked" && !bound) continue;
    TScriptedQuestions questions;
    try {
      CopyOrMoveFiles(folder / "src", folder / c.target, c.copy, {c.name}, questions);
      ADD_FAILURE() << c.what << " succeeded";
    } catch (const EFileMoveError& error) {
      // The whole text is compared, with both full paths and the system's own reason at the end,
      // so a wrong error code shows up as well.
      EXPECT_EQ(error.Message(), c.message) << c.what;
    }
  }
  // A new folder says why it could not be made as well.
  try {
    NewFolder(folder / "plain");
    ADD_FAILURE() << "a folder was made inside a file";
  } catch (const EFileMoveError& error) {
    // The folder is reported under the name it would have received, with a slash at its end.
    EXPECT_EQ(error.Message(), "Could not create the folder '" + (folder / "plain/New Folder/") + "'. Not a directory");
  }
  ::chmod((folder / "locked").c_str(), 0700);
  // The failed moves must leave their files where they were.
  EXPECT_EQ(ReadFile(folder / "src/a.txt"), "A");
  EXPECT_EQ(ReadFile(folder / "src/b.txt"), "B");
}

// The result is the name to rename to, and an empty one means there is nothing to do. Each
// character a file name may not contain becomes a space, so what?.txt turns into "what .txt".
TEST_F(FileOpsTest, InPlaceEditsBecomeFileNames) {
  struct Case {
    const char* oldName;
    const char* text;
    bool folder;
    // Answers the question about a changed extension. With No, b.zpr becomes b.txt, and a.zpr
    // becomes a.txt, which is the old name and so gives an empty result. In .hidden the leading
    // dot starts the name and not an extension, so nothing is asked.
    const char* keys;
    const char* result;
    size_t asked;
  } cases[] = {
      {"a.txt", "what?.txt", false, "", "what .txt", 0},
      {"a.txt", "a\"b*c:d<e>f|g\\h/i.txt", false, "", "a b c d e f g h i.txt", 0},
      {"a.txt", "a.zpr", false, "y", "a.zpr", 1},
      {"a.txt", "b.zpr", false, "n", "b.txt", 1},  // No keeps the old extension
      {"a.txt", "b", false, "n", "b.txt", 1},
      {"Foo", "Foo.d", true, "", "Foo.d", 0},  // folders have no extension to protect
      {"a.txt", "a.txt", false, "", "", 0},
      {"a.txt", "a.zpr", false, "n", "", 1},  // back to the old name: nothing to do
      {".hidden", ".shown", false, "", ".shown", 0},
  };
  for (const Case& c : cases) {
    TScriptedQuestions questions(c.keys);
    EXPECT_EQ(EditedFileName(c.oldName, c.text, c.folder, questions), c.result) << c.text;
    EXPECT_EQ(questions.Asked().size(), c.asked) << c.text;
    // Rows without a question have an empty list, on which front() must not be called.
    if (c.asked) {
      EXPECT_EQ(questions.Asked().front(), ExtensionChangeQuestion);
    }
  }
}

TEST_F(FileOpsTest, NewFoldersAndFilesTakeTheNextFreeName) {
  // NewFolder picks the name itself and returns just that name, without the path.
  EXPECT_EQ(NewFolder(folder / "dst"), "New Folder");
  WriteFile(folder / "dst/New Folder (2)", "a file takes the name too");
  // Number 2 is taken by a plain file, so the count moves on to 3.
  EXPECT_EQ(NewFolder(folder / "dst"), "New Folder (3)");
  EXPECT_TRUE(fs::is_directory(folder / "dst/New Folder (3)"));
  const std::string name = NewFileDefaultName(FileTypeList().GetFileType(ftParameter));
  EXPECT_EQ(name, "New Parameter File.zpr");
  EXPECT_EQ(NewFile(folder / "dst", name), "New Parameter File.zpr");
  // The number goes before the extension, so the second file is still recognised as a parameter
  // file.
  EXPECT_EQ(NewFile(folder / "dst", name), "New Parameter File (2).zpr");
  EXPECT_EQ(ReadFile(folder / "dst/New Parameter File (2).zpr"), "");
  // A dangling link under the name is neither followed nor replaced.
  fs::create_symlink(folder / "outside.zgr", folder / "dst/New Gradient File.zgr");
  // A plain existence check follows the link, finds nothing behind it and would call the name
  // free. The link itself has to count as taken.
  EXPECT_EQ(NewFile(folder / "dst", "New Gradient File.zgr"), "New Gradient File (2).zgr");
  // Creating the file through the link would have made this one, outside the chosen folder.
  EXPECT_FALSE(fs::exists(folder / "outside.zgr"));
  // Types for which no new file is offered, fractals and render jobs, give an empty name. An
  // inside coloring gets the name of the coloring file.
  struct {
    TFileTypeIndex type;
    const char* name;
  } defaults[] = {{ftGradient, "New Gradient File.zgr"},     {ftTransformation, "New Transformation File.zxf"},
                  {ftFormula, "New Fractal Formula File.zfm"}, {ftInsideColoring, "New Coloring Algorithm File.zcl"},
                  {ftClassLibrary, "New Class Library File.zlb"}, {ftFractal, ""}, {ftRenderJob, ""}};
  for (const auto& d : defaults) EXPECT_EQ(NewFileDefaultName(FileTypeList().GetFileType(d.type)), d.name) << KindNumber(d.type);
}

TEST_F(FileOpsTest, BrowsersHearOfEveryChangedFolder) {
  // Subscribes its own address, so it must stay in place while it lives. The destructor takes off
  // the same function and pointer, which ends the subscription before the recorder's memory goes
  // away.
  struct Recorder {
    Recorder() { FileManager().Subscribe(&Record, this); }
    ~Recorder() { FileManager().Unsubscribe(&Record, this); }
    // The file manager takes a plain function, so the recorder comes back as the untyped pointer
    // given to Subscribe. The folders of separate notices are joined into one list.
    static void Record(void* self, TFileManager&, const std::vector<std::string>& changed) {
      for (const auto& name : changed) static_cast<Recorder*>(self)->Changed.push_back(name);
    }
    Names Changed;
  } recorder;
  TScriptedQuestions questions("y");
  CopyOrMoveFiles(folder / "src", folder / "dst", false, {"a.txt"}, questions);
  // A move changes two folders and reports the target first, then the source; the order is part of
  // the comparison.
  EXPECT_EQ(recorder.Changed, (Names{folder / "dst", folder / "src"}));
  // Cleared so that the next comparison sees the rename alone, which reports its one folder a
  // single time.
  recorder.Changed.clear();
  RenameItem(folder / "dst", "a.txt", "z.txt");
  EXPECT_EQ(recorder.Changed, Names{folder / "dst"});
}

}  // namespace
}  // namespace zv
