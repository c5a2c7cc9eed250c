// The browser's entry operations and clipboard texts: paste, copy and move of entries between and
// inside files, delete and retitle, the files clipboard and what it refuses, drops and cut marks.
#include "ui/browser/core/EntryOps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/CommonUtils.h"
#include "foundation/entries/CompEntries.h"
#include "framework/GenFileTypes.h"
#include "tests/support/TestSupport.h"
#include "ui/browser/core/BrowseClipboard.h"
#include "ui/browser/core/FileOps.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Builds the text of one entry with a trailing blank line, so that results can be joined with +
// into a file. The title goes in unescaped and must not contain a quote.
std::string Entry(const std::string& name, const std::string& title) {
  return name + " {\r\ndefault:\r\n  title=\"" + title + "\"\r\n}\r\n\r\n";
}

// Returns the names in collection order, so a comparison with the result checks the position of
// the entries as well as their presence.
Names EntryNames(TEntryCollection& collection) {
  Names names;
  for (int i = 0; i < collection.Count(); ++i) names.push_back(collection.GetEntry(i)->GetName());
  return names;
}

Names Titles(TEntryCollection& collection) {
  Names titles;
  for (int i = 0; i < collection.Count(); ++i) titles.push_back(collection.GetEntry(i)->GetTitle());
  return titles;
}

// Source and target share no entry name but clash in titles: Two meets Other under Second, and
// Three meets both More and Again under Third. A question in these tests therefore comes from a
// title, not from a name.
class EntryOpsTest : public ::testing::Test {
protected:
  // Also called by hand inside a loop of cases, to put both files back to their first contents.
  void SetUp() override {
    WriteFile(source, Entry("One", "First") + Entry("Two", "Second") + Entry("Three", "Third"));
    WriteFile(target, Entry("Other", "Second") + Entry("More", "Third") + Entry("Again", "Third"));
  }
  // Keeps the handle in the fixture, so the returned reference stays usable after the call, until
  // the test ends. Opening the same name again simply adds another handle.
  TEntryFile& Open(const std::string& name) {
    handles.push_back(FileManager().OpenFileLoaded(name, false));
    return *handles.back();
  }
  // Must stay the first member: source and target are initialised from it, and because members are
  // destroyed in reverse order the handles are released before the folder goes.
  TempFolder folder;
  std::string source = folder / "source.zfm";
  std::string target = folder / "target.zfm";
  std::vector<TEntryFileHandle> handles;
};

// Three is asked about once although two target entries carry its title, so two questions are the
// most a case can reach. With "ny", Two is refused and Other stays, then Three replaces More and
// Again, which leaves Other, One, Three. The unknown name Missing is passed over without spoiling
// the result.
TEST_F(EntryOpsTest, ConflictingTitlesAskOncePerEntry) {
  struct Case {
    // One letter answers one question: y and n decide for the entry asked about, Y and N for all
    // that follow, and c cancels.
    const char* keys;
    bool result;
    Names targetNames;
    size_t asked;
  } cases[] = {
      {"yy", true, {"One", "Two", "Three"}, 2},  // Yes removes every entry of the title
      {"nn", true, {"Other", "More", "Again", "One"}, 2},
      {"N", true, {"Other", "More", "Again", "One"}, 1},  // No to All keeps all existing entries
      {"Y", true, {"One", "Two", "Three"}, 1},
      {"ny", true, {"Other", "One", "Three"}, 2},
      {"c", false, {"Other", "More", "Again", "One"}, 1},  // entries before the cancel stay done
  };
  for (const Case& c : cases) {
    // Each case changes the target, so both files are written anew. Handles from earlier cases are
    // still held at this point, and the expectations rely on Open showing the rewritten text all
    // the same.
    SetUp();
    TScriptedQuestions questions(c.keys);
    EXPECT_EQ(PasteEntries(Open(source), Open(target), true, {"One", "Two", "Three", "Missing"}, questions), c.result);
    EXPECT_EQ(EntryNames(Open(target)), c.targetNames) << c.keys;
    EXPECT_EQ(questions.Asked().size(), c.asked) << c.keys;
    EXPECT_EQ(EntryNames(Open(source)), (Names{"One", "Two", "Three"})) << "copies keep the source";
  }
  TScriptedQuestions questions("c");
  // The last case was cancelled and left Other, titled Second, in the target, so pasting Two
  // raises its question again without another SetUp.
  PasteEntries(Open(source), Open(target), true, {"Two"}, questions);
  // The question quotes the title of the entry, Second, and not its name, Two.
  EXPECT_EQ(questions.Asked().front(), "The entry 'Second' already exists in '" + target + "'.\rDo you want to overwrite it?");
}

TEST_F(EntryOpsTest, MoveTakesTheEntryOutOfItsFileUnderAFreeName) {
  // The target now has the name One under a title that does not clash. A taken name alone is
  // settled by numbering, so First arrives as One1 and keeps its title.
  WriteFile(target, Entry("One", "Unrelated"));
  TScriptedQuestions questions;
  EXPECT_TRUE(PasteEntries(Open(source), Open(target), false, {"One", "Two"}, questions));
  EXPECT_EQ(EntryNames(Open(target)), (Names{"One", "One1", "Two"}));
  EXPECT_EQ(Titles(Open(target)), (Names{"Unrelated", "First", "Second"}));
  EXPECT_EQ(EntryNames(Open(source)), Names{"Three"});
}

// Within one file the copy flag makes no difference: the first call passes false, as a move would,
// and One still stays where it is. The names count on as One1 and One2, the titles as Copy of
// First and Copy (2) of First.
TEST_F(EntryOpsTest, CopiesInsideOneFileGetFreeNamesAndCopyTitles) {
  TScriptedQuestions questions;
  EXPECT_TRUE(PasteEntries(Open(source), Open(source), false, {"One"}, questions));
  EXPECT_TRUE(PasteEntries(Open(source), Open(source), true, {"One"}, questions));
  EXPECT_EQ(EntryNames(Open(source)), (Names{"One", "Two", "Three", "One1", "One2"}));
  EXPECT_EQ(Titles(Open(source)), (Names{"First", "Second", "Third", "Copy of First", "Copy (2) of First"}));
  // The same file through a link is still the same file.
  fs::create_symlink(source, folder / "link.zfm");
  // Were the link taken for a second file, this move would pull Two out of the source. It has to
  // be recognised as the same file, which turns the move into another copy appended at the end.
  EXPECT_TRUE(PasteEntries(Open(source), Open(folder / "link.zfm"), false, {"Two"}, questions));
  EXPECT_EQ(Titles(Open(source)).back(), "Copy of Second");
  // Saving through the link must write to the file behind it; replacing the path with a new
  // regular file would destroy the link.
  EXPECT_TRUE(fs::is_symlink(folder / "link.zfm"));
  // The pasted entries met their own titles in the file, and that must not count as a conflict.
  EXPECT_TRUE(questions.Asked().empty());
}

TEST_F(EntryOpsTest, CutDeletesAndPasteBringsBack) {
  TClipboardKind kind = ckNone;
  // With the cut flag set the entries leave the file right here, not when they are pasted. From
  // then on the returned text is the only place that holds One and Three.
  const std::string text = EntriesToClipboard(source, {"One", "Three"}, true, kind);
  EXPECT_EQ(kind, ckFormulaEntries);
  EXPECT_EQ(EntryNames(Open(source)), Names{"Two"});
  TScriptedQuestions questions("N");
  // An existing but empty file is enough for a paste, and it has to be there first.
  WriteFile(folder / "empty.zfm", "");
  EXPECT_TRUE(PasteEntriesFromText(text, folder / "empty.zfm", FileTypeList().GetFileType(ftFormula), questions));
  EXPECT_EQ(Titles(Open(folder / "empty.zfm")), (Names{"First", "Third"}));
  // Paste needs the file; a drop makes it.
  EXPECT_THROW(PasteEntriesFromText(text, folder / "missing.zfm", FileTypeList().GetFileType(ftFormula), questions),
               EEntryError);
  EXPECT_FALSE(fs::exists(folder / "missing.zfm"));
  TBrowseDragData drag{source, {"Two"}, ftFormula, false, true};
  // The third argument asks for a copy, so Two arrives in the new file and also remains in the
  // source.
  EXPECT_TRUE(DropItems(drag, folder / "made.zfm", true, questions));
  EXPECT_EQ(Titles(Open(folder / "made.zfm")), Names{"Second"});
  EXPECT_EQ(EntryNames(Open(source)), Names{"Two"}) << "Ctrl kept the source";
  // The result counts the entries really deleted: Two is found, Nothing is not, which makes 1.
  EXPECT_TRUE(DeleteEntries(Open(source), {"Two", "Nothing"}) == 1);
  // Quotes and braces have a meaning in the text of an entry, so they are dropped from a title
  // typed by the user. What is left here is New title.
  EXPECT_TRUE(RetitleEntry(Open(folder / "made.zfm"), "Two", "\"New {title}\""));
  EXPECT_EQ(Titles(Open(folder / "made.zfm")), Names{"New title"});
  // Retitling an entry that is not there reports false instead of throwing.
  EXPECT_FALSE(RetitleEntry(Open(folder / "made.zfm"), "Gone", "x"));
}

TEST_F(EntryOpsTest, MapPalettesAreOnlyCopied) {
  std::string colours;
  // Writes 256 lines of three numbers, from "0 0 255" for the first to "255 0 0" for the last. The
  // text is kept to prove later that the file has not changed by a single byte.
  for (int i = 0; i < 256; ++i) colours += std::to_string(i) + " 0 " + std::to_string(255 - i) + "\n";
  WriteFile(folder / "Ramp.map", colours);
  EXPECT_TRUE(TEntrySource::IsReadOnlyContainer(folder / "Ramp.map"));
  // Picture.zfr does not exist yet at this point, so the answer has to come from the name.
  EXPECT_TRUE(TEntrySource::IsReadOnlyContainer(folder / "Picture.zfr"));
  EXPECT_FALSE(TEntrySource::IsReadOnlyContainer(source));
  // A palette file holds no named entries of its own, but TEntrySource presents it as a collection
  // with one. The name is read back from there, because the drag and the cut below address the
  // palette by it.
  TEntrySource palette(folder / "Ramp.map");
  ASSERT_EQ(palette.Collection().Count(), 1);
  const std::string name = palette.Collection().GetEntry(0)->GetName();
  TScriptedQuestions questions;
  TBrowseDragData drag{folder / "Ramp.map", {name}, ftGradientVariant2, true, true};
  // The drop asks for a move into a file that does not exist. The gradient file is created and
  // receives the entry, while the palette stays as it was, so a move out of a read-only container
  // ends as a copy.
  EXPECT_TRUE(DropItems(drag, folder / "Gradients.zgr", false, questions));
  EXPECT_EQ(EntryNames(Open(folder / "Gradients.zgr")), Names{name});
  EXPECT_EQ(ReadFile(folder / "Ramp.map"), colours);
  TClipboardKind kind = ckNone;
  EntriesToClipboard(folder / "Ramp.map", {name}, true, kind);
  EXPECT_EQ(kind, ckGradient);
  EXPECT_EQ(ReadFile(folder / "Ramp.map"), colours) << "a cut from a palette copies";
  // Nothing is written into a palette or a fractal file, whoever asks.
  const std::string fractal = std::string("ZVFR\0\x01binary", 12);
  WriteFile(folder / "Picture.zfr", fractal);
  TBrowseDragData entries{source, {"One"}, ftFormula, false, true};
  // The text is taken before the loop and without cutting, so One is still in the source for the
  // drops and the same text serves both targets.
  const std::string text = EntriesToClipboard(source, {"One"}, false, kind);
  // The loop variable hides the fixture's target path. Both ways of writing are tried on both
  // files, as a drop and a paste might otherwise check their target differently.
  for (const char* target : {"Ramp.map", "Picture.zfr"}) {
    EXPECT_THROW(DropItems(entries, folder / target, true, questions), EEntryError) << target;
    EXPECT_THROW(PasteEntriesFromText(text, folder / target, FileTypeList().GetFileType(ftFormula), questions), EEntryError)
        << target;
  }
  EXPECT_EQ(ReadFile(folder / "Ramp.map"), colours);
  EXPECT_EQ(ReadFile(folder / "Picture.zfr"), fractal);
}

// A drop, a paste and a move between files write entries only into a file whose type includes theirs;
// any other target is refused before it is touched, and a refused move keeps its source.
TEST_F(EntryOpsTest, EntriesGoOnlyIntoAFileOfTheirType) {
  const std::string sets = Entry("Leak", "Leak");
  // Written out by hand because Entry makes a default section, whereas a gradient entry needs a
  // gradient section.
  const std::string gradients = "Dusk {\r\ngradient:\r\n  title=\"Dusk\" index=0 color=1\r\n}\r\n";
  const std::string classes = "class Base {\r\npublic:\r\n  func Base()\r\n  endfunc\r\n}\r\n";
  WriteFile(folder / "sets.zpr", sets);
  WriteFile(folder / "grads.zgr", gradients);
  WriteFile(folder / "lib.zlb", classes);
  WriteFile(folder / "inside.zcl", Entry("Ring", "Ring"));
  const std::string fractal = std::string("ZVFR\0\x01binary", 12);
  WriteFile(folder / "pic.zfr", fractal);
  // The rows run in order on the same files, and a taken row is a move that empties its source of
  // the entry. Rows that expect a refusal must therefore stand before the row that moves the same
  // entry away: Leak is refused by three targets before other.zpr takes it.
  struct Case {
    const char* from;
    const char* name;
    const char* into;
    bool taken;
  } cases[] = {
      {"sets.zpr", "Leak", "grads.zgr", false},
      {"grads.zgr", "Dusk", "sets.zpr", false},
      {"source.zfm", "One", "sets.zpr", false},
      {"source.zfm", "One", "inside.zcl", false},
      {"inside.zcl", "Ring", "source.zfm", false},
      {"sets.zpr", "Leak", "lib.zlb", false},
      {"sets.zpr", "Leak", "new.zgr", false},  // a drop that would make its file makes none
      {"lib.zlb", "Base", "sets.zpr", false},
      {"sets.zpr", "Leak", "other.zpr", true},
      {"grads.zgr", "Dusk", "other.zgr", true},
      {"lib.zlb", "Base", "target.zfm", true},  // classes go into any formula-kind file
      {"source.zfm", "Two", "target.zfm", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " into " + c.into);
    const std::string into = folder / c.into;
    // Remembers whether the target was there, since a refused drop has to leave an existing file
    // byte for byte and must not create a missing one.
    const bool existed = fs::exists(into);
    const std::string before = existed ? ReadFile(into) : std::string();
    const std::string sourceBefore = ReadFile(folder / c.from);
    // Y is needed by the last row: Two shares the title Second with Other in target.zfm, and the
    // move goes through by replacing it.
    TScriptedQuestions questions("Y");
    // The drag names no type, so the decision cannot rest on what the drag claims about its
    // entries.
    const TBrowseDragData drag{folder / c.from, {c.name}, ftNoType, false, true};
    TClipboardKind kind = ckNone;
    // Copied, not cut, so the source still has the entry for the drop and for the comparison
    // afterwards.
    const std::string text = EntriesToClipboard(folder / c.from, {c.name}, false, kind);
    // For lib.zlb the kind is ckEntries, which without a current type gives a null type. The paste
    // of Base into sets.zpr below is thus made with null and has to be refused too.
    TFileType* type = EntriesPasteType(kind, nullptr);
    if (c.taken) {
      EXPECT_TRUE(DropItems(drag, into, false, questions));
      // Moved entries go to the end, so the index found must be the last one.
      EXPECT_EQ(Open(into).IndexOf(c.name), Open(into).Count() - 1);
      EXPECT_EQ(Open(folder / c.from).IndexOf(c.name), -1) << "a move takes the entry out";
      continue;
    }
    EXPECT_THROW(DropItems(drag, into, false, questions), EEntryError);
    // Paste and PasteEntries are tried on existing targets only, because a paste into a missing
    // file fails for that reason alone and would prove nothing about types.
    if (existed) {
      EXPECT_THROW(PasteEntriesFromText(text, into, type, questions), EEntryError);
      EXPECT_THROW(PasteEntries(Open(folder / c.from), Open(into), false, {c.name}, questions), EEntryError);
      EXPECT_EQ(ReadFile(into), before);
    } else {
      EXPECT_FALSE(fs::exists(into));
    }
    EXPECT_EQ(ReadFile(folder / c.from), sourceBefore);
    // The refusal comes before any title is compared, so the user is not asked about a write that
    // cannot happen.
    EXPECT_TRUE(questions.Asked().empty());
  }
  TScriptedQuestions none;
  try {
    // Leak has already moved to other.zpr by now. The type of the file still decides, so the
    // refusal and its message do not depend on finding the entry.
    DropItems({folder / "sets.zpr", {"Leak"}, ftNoType, false, true}, folder / "grads.zgr", true, none);
    ADD_FAILURE() << "a parameter set went into a gradient file";
  } catch (const EEntryError& error) {
    EXPECT_STREQ(error.what(), ("Parameter Set entries cannot be written into '" + folder / "grads.zgr" + "'.").c_str());
  }
  EXPECT_EQ(ReadFile(folder / "pic.zfr"), fractal);
}

// ---- the files clipboard

TEST(FilesClipboard, TextReadsBackAsWritten) {
  TempFolder folder;
  // The names hold a space, a semicolon, an equals sign and 90 letters in a row, to show that the
  // text format neither splits nor shortens them.
  const TFilesClipboard files{folder.Path(), {"a b.zpr", "Folder", "semi;colon", "x=y", std::string(90, 'L')}, true};
  const std::string text = FilesClipboardText(files);
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(text.rfind("fileinfo {", 0), 0u) << text;
  EXPECT_EQ(ParseFilesClipboard(text), files);
  // A trailing slash on the container is dropped on the way, so both spellings of a folder compare
  // equal after reading.
  EXPECT_EQ(ParseFilesClipboard(FilesClipboardText({folder.Path() + "/", {"a"}, false})).Container, folder.Path());
  // A quote or a line break would end the item early in the text. The writer throws rather than
  // produce a list that reads back as other files.
  EXPECT_THROW(FilesClipboardText({folder.Path(), {"quote\"d"}, false}), Exception);
  EXPECT_THROW(FilesClipboardText({folder.Path(), {"line\nbreak"}, false}), Exception);
}

TEST(FilesClipboard, CutItemsAndWhatLiesInsideThemAreCutPaths) {
  const TFilesClipboard cut{"/data/Docs", {"Foo", "a.zpr"}, true};
  // A match has to end at a path separator or at the end of the path: Foo covers Foo/sub/x.zpr but
  // not Foobar, and a.zpr does not cover a.zpr.bak. Case counts, and neither the container itself
  // nor an empty path is cut.
  const struct {
    const char* path;
    bool expected;
  } cases[] = {
      {"/data/Docs/Foo", true},          {"/data/Docs/Foo/", true},       {"/data/Docs/Foo/sub/x.zpr", true},
      {"/data/Docs/a.zpr", true},        {"/data/Docs/Foobar", false},    {"/data/Docs/foo", false},
      {"/data/Docs", false},             {"/data/Docs/b.zpr", false},     {"/data/Docs/a.zpr.bak", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCutPath(cut, c.path), c.expected) << c.path;
  // Copied items are not shown cut; items of the root folder are.
  EXPECT_FALSE(IsCutPath({"/data/Docs", {"Foo"}, false}, "/data/Docs/Foo"));
  // The root already ends in a slash, so joining it with tmp must give /tmp and not //tmp, or
  // nothing in the root would ever match.
  EXPECT_TRUE(IsCutPath({"/", {"tmp"}, true}, "/tmp/x"));
  EXPECT_FALSE(IsCutPath({"/", {"tmp"}, true}, "/tmpx"));
}

TEST(FilesClipboard, RefusesWhatIsNotAPlainNameInAnExistingFolder) {
  TempFolder folder;
  WriteFile(folder / "file", "x");
  // Builds the text by hand so that names reach the parser which a list of plain names would not
  // contain. The clipboard can be filled by any program, so the parser has to check for itself.
  auto text = [&](const std::string& container, const std::string& item) {
    return "fileinfo {\r\nfiles:\r\n  cut=yes container=\"" + container + "\" item=\"" + item + "\"\r\n}\r\n";
  };
  // The same text with a good name and folder is accepted. Without this line the empty results
  // below could come from a mistake in the text itself.
  EXPECT_FALSE(ParseFilesClipboard(text(folder.Path(), "ok")).IsEmpty());
  // Anything that is not one plain component is refused: paths that climb out, absolute paths, the
  // dot names, an empty name and a trailing slash.
  for (const char* item : {"../x", "/etc/x", "a/../../x", "", ".", "..", "dir/"})
    EXPECT_TRUE(ParseFilesClipboard(text(folder.Path(), item)).IsEmpty()) << item;
  // The explicit length keeps the zero byte inside the name; file system calls would stop at it
  // and act on the file "a" instead.
  EXPECT_TRUE(ParseFilesClipboard(text(folder.Path(), std::string("a\0b", 3))).IsEmpty());
  // The container has to be an absolute path to a folder that exists, so a plain file is refused
  // like a missing folder.
  for (const std::string& container : {std::string("relative"), folder / "missing", folder / "file", std::string()})
    EXPECT_TRUE(ParseFilesClipboard(text(container, "ok")).IsEmpty()) << container;
  EXPECT_TRUE(ParseFilesClipboard("just text").IsEmpty());
  // The entry has the right name but no files section, and a container and an item found under
  // another section do not count.
  EXPECT_TRUE(ParseFilesClipboard("fileinfo {\r\nfractal:\r\n  container=\"/\" item=\"x\"\r\n}\r\n").IsEmpty());
}

TEST(FilesClipboard, CutMarksByWholeComponents) {
  const TFilesClipboard cut{"/data/src", {"Foo", "a.zpr"}, true};
  EXPECT_TRUE(IsCutPath(cut, "/data/src/Foo"));
  EXPECT_TRUE(IsCutPath(cut, "/data/src/Foo/"));
  EXPECT_TRUE(IsCutPath(cut, "/data/src/Foo/sub/x.zpr"));
  EXPECT_TRUE(IsCutPath(cut, "/data/src/a.zpr"));
  EXPECT_FALSE(IsCutPath(cut, "/data/src/Foobar"));
  EXPECT_FALSE(IsCutPath(cut, "/data/src/foo"));
  EXPECT_FALSE(IsCutPath(cut, "/data/src"));
  EXPECT_FALSE(IsCutPath({"/data/src", {"Foo"}, false}, "/data/src/Foo")) << "copied items are not dimmed";
}

// The mapping does not run both ways. Fractals and parameter sets share ckFractal, which pastes
// back as ftParameter, and a class library gives the general ckEntries.
TEST(EntriesClipboard, KindsByContainerTypeAndBack) {
  TFileTypeList& types = FileTypeList();
  struct {
    TFileTypeIndex type;
    TClipboardKind kind;
  } kinds[] = {{ftFractal, ckFractal},       {ftParameter, ckFractal},          {ftGradient, ckGradient},
               {ftGradientVariant2, ckGradient}, {ftTransformation, ckTransformationEntries},
               {ftFormula, ckFormulaEntries}, {ftClassLibrary, ckEntries},        {ftColoring, ckColoringEntries},
               {ftInsideColoring, ckColoringEntries}};
  for (const auto& k : kinds) EXPECT_EQ(EntriesClipboardKind(types.GetFileType(k.type)), k.kind) << KindNumber(k.type);
  EXPECT_EQ(EntriesPasteType(ckFractal, nullptr), types.GetFileType(ftParameter));
  EXPECT_EQ(EntriesPasteType(ckFormulaEntries, nullptr), types.GetFileType(ftFormula));
  // ckEntries does not settle the type by itself, so the current type passed as second argument is
  // taken if it can hold such entries. Coloring can, parameter sets cannot, and with no current
  // type there is no answer.
  EXPECT_EQ(EntriesPasteType(ckEntries, types.GetFileType(ftColoring)), types.GetFileType(ftColoring));
  EXPECT_EQ(EntriesPasteType(ckEntries, types.GetFileType(ftParameter)), nullptr);
  EXPECT_EQ(EntriesPasteType(ckEntries, nullptr), nullptr);
  EXPECT_EQ(EntriesPasteType(ckText, nullptr), nullptr);
  EXPECT_FALSE(IsEntriesClipboardKind(ckFiles));
  EXPECT_TRUE(IsEntriesClipboardKind(ckColoringEntries));
}

}  // namespace
}  // namespace zv
